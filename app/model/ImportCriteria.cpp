/*
 * Filters scanned files for an import, and turns the filter into a display summary, JSON and a
 * hash. An unset optional field sets no limit, and a file must pass all the set ones. Decoding is
 * strict: a known field with a bad value discards the whole filter instead of widening what it
 * lets in. fromJSON also turns a filter that limits nothing into none, so its callers get one form
 * for both.
 */
#include "ImportCriteria.h"

#include "Branwick/MediaFormat.h"
#include "Branwick/PathForm.h"

#include "JsonNumbers.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>

namespace Trovella {

using Branwick::MediaKind;

// An empty name fragment is no limit, but an empty kinds set is one: it admits no file. A minimum
// size of 0 also counts, since admits then still turns away files of unknown size.
bool ImportCriteria::isUnrestricted() const
{
    return (!nameContains || nameContains->isEmpty()) && !kinds && !minFileSize && !modifiedAfter && includeSubfolders;
}

std::optional<QString> ImportCriteria::summary() const
{
    if (isUnrestricted())
        return std::nullopt;
    QStringList parts;
    if (kinds) {
        QStringList titles;
        for (MediaKind kind : Branwick::allMediaKinds) {
            if (kinds->contains(kind))
                titles.append(Branwick::singularTitle(kind));
        }
        parts.append(titles.isEmpty() ? QStringLiteral("no kinds (imports nothing)")
                                      : titles.join(QLatin1Char('/')) + QStringLiteral(" only"));
    }
    if (nameContains && !nameContains->isEmpty())
        parts.append(QStringLiteral("name contains \u201C") + *nameContains + QStringLiteral("\u201D"));
    if (minFileSize)
        parts.append(QStringLiteral("\u2265 ") + Branwick::MediaFormat::fileSize(minFileSize).value_or(QString()));
    if (modifiedAfter) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(modifiedAfter->secondsSince1970 * 1000)));
        parts.append(QStringLiteral("modified after ") + QLocale().toString(when.date(), QStringLiteral("MMM d, yyyy")));
    }
    if (!includeSubfolders)
        parts.append(QStringLiteral("this folder only"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

bool ImportCriteria::admits(const Branwick::ScannedFile& file) const
{
    // A slash in the relative path marks a file in a subfolder: a/b.jpg is turned away, b.jpg goes
    // on to the other tests.
    if (!includeSubfolders && file.relativePath.contains(QLatin1Char('/')))
        return false;
    // Both sides in NFC, so a decomposed fragment still finds a precomposed name.
    if (nameContains && !nameContains->isEmpty()
        && !Branwick::PathForm::nfc(file.name).contains(Branwick::PathForm::nfc(*nameContains), Qt::CaseInsensitive))
        return false;
    if (kinds && !kinds->contains(file.kind))
        return false;
    // The bound is inclusive: with a minimum of 1000, a file of 1000 bytes passes and one of 999
    // fails. An unknown size fails too.
    if (minFileSize && (!file.fileSize || *file.fileSize < *minFileSize))
        return false;
    // A time equal to the limit passes, and a missing one fails.
    if (modifiedAfter && (!file.modifiedAt || *file.modifiedAt < *modifiedAfter))
        return false;
    return true;
}

QString ImportCriteria::toJSON() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (nameContains)
        object["nameContains"] = nameContains->toStdString();
    // Unset kinds are left out while an empty set is written as [], so decode can tell "no limit"
    // from "nothing admitted".
    if (kinds) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (MediaKind kind : *kinds)
            array.push_back(Branwick::rawValue(kind));
        object["kinds"] = array;
    }
    if (minFileSize)
        object["minFileSize"] = *minFileSize;
    // decode reads this with fromSecondsSinceReferenceDate, so both sides must keep the same epoch
    // or the date shifts.
    if (modifiedAfter)
        object["modifiedAfter"] = modifiedAfter->secondsSinceReferenceDate();
    object["includeSubfolders"] = includeSubfolders;
    return QString::fromStdString(object.dump());
}

std::optional<ImportCriteria> ImportCriteria::decode(const QByteArray& json)
{
    // With exceptions turned off, malformed text gives a discarded value, which the object check
    // then refuses.
    const nlohmann::json value = nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    ImportCriteria criteria;
    // A null counts as absent. The contains test must come first, because operator[] on a const
    // object requires the key to exist.
    auto present = [&](const char* key) { return value.contains(key) && !value[key].is_null(); };
    // The one required key: {} is refused, not read as a filter without limits.
    if (!present("includeSubfolders") || !value["includeSubfolders"].is_boolean())
        return std::nullopt;
    criteria.includeSubfolders = value["includeSubfolders"].get<bool>();
    if (present("nameContains")) {
        if (!value["nameContains"].is_string())
            return std::nullopt;
        criteria.nameContains = QString::fromStdString(value["nameContains"].get<std::string>());
    }
    if (present("kinds")) {
        if (!value["kinds"].is_array())
            return std::nullopt;
        std::set<MediaKind> kinds;
        for (const auto& element : value["kinds"]) {
            const auto raw = JsonNumbers::integerIn(element, INT64_MIN, INT64_MAX, true);
            const auto kind = raw ? Branwick::mediaKindFromRaw(*raw) : std::nullopt;
            if (!kind)
                return std::nullopt;
            kinds.insert(*kind);
        }
        criteria.kinds = std::move(kinds);
    }
    if (present("minFileSize")) {
        // No file has a negative size.
        const auto size = JsonNumbers::integerIn(value["minFileSize"], 0, INT64_MAX, true);
        if (!size)
            return std::nullopt;
        criteria.minFileSize = *size;
    }
    if (present("modifiedAfter")) {
        if (!value["modifiedAfter"].is_number())
            return std::nullopt;
        const auto when = Branwick::Date::fromSecondsSinceReferenceDate(value["modifiedAfter"].get<double>());
        if (!Branwick::Date::inRange(when.secondsSince1970))
            return std::nullopt;
        criteria.modifiedAfter = when;
    }
    return criteria;
}

std::optional<ImportCriteria> ImportCriteria::fromJSON(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    auto criteria = decode(text->toUtf8());
    if (!criteria || criteria->isUnrestricted())
        return std::nullopt;
    return criteria;
}

// An unset fragment and an empty one compare unequal here, though both admit the same files.
bool ImportCriteria::operator==(const ImportCriteria& other) const
{
    if (nameContains.has_value() != other.nameContains.has_value())
        return false;
    if (nameContains && !Branwick::PathForm::equivalent(*nameContains, *other.nameContains))
        return false;
    return kinds == other.kinds && minFileSize == other.minFileSize && modifiedAfter == other.modifiedAfter
        && includeSubfolders == other.includeSubfolders;
}

size_t qHash(const ImportCriteria& criteria, size_t seed)
{
    // Equal criteria must hash alike, so the fragment goes in as NFC, in step with the comparison
    // in operator==. Mixing in has_value keeps an unset field distinct from a set one.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, criteria.nameContains.has_value());
    if (criteria.nameContains)
        seed = combine(seed, Branwick::PathForm::nfc(*criteria.nameContains));
    seed = combine(seed, criteria.kinds.has_value());
    if (criteria.kinds) {
        // One bit per kind, so the set becomes one number: raw values 0 and 2 give 1 + 4 = 5.
        int mask = 0;
        for (MediaKind kind : *criteria.kinds)
            mask |= 1 << Branwick::rawValue(kind);
        seed = combine(seed, mask);
    }
    seed = combine(seed, criteria.minFileSize.has_value());
    if (criteria.minFileSize)
        seed = combine(seed, qint64(*criteria.minFileSize));
    seed = combine(seed, criteria.modifiedAfter.has_value());
    if (criteria.modifiedAfter)
        seed = combine(seed, criteria.modifiedAfter->secondsSince1970);
    return combine(seed, criteria.includeSubfolders);
}

} // namespace Trovella
