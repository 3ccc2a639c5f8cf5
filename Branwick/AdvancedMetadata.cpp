/*
 * Parses stored metadata JSON and turns it into two forms: typed values under dotted keys, for a
 * MetadataTable, and titled, sorted groups of texts for display. Both treat the top level, groups
 * and one further level alike, but the typed path goes through addFlattened and value, while
 * groups uses displayText and so also shows nulls. flatten and Flattener share addFlattened, which
 * keeps their results in step. JSON that doesn't parse to an object gives an empty result on
 * either path.
 */
#include "AdvancedMetadata.h"

#include "DoubleText.h"
#include "FinderCollator.h"

#include <QStringList>

#include <algorithm>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

namespace Branwick::AdvancedMetadata {

namespace {
// The size is passed along so that a NUL inside the string doesn't cut it short.
QString text(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The last line relies on a text being the one kind left; std::get throws if another kind is ever
// added to the variant without a case here.
QString textOf(const MetadataFieldValue& value)
{
    if (const double* number = std::get_if<double>(&value.value))
        return doubleText(*number);
    if (const bool* flag = std::get_if<bool>(&value.value))
        return *flag ? QStringLiteral("Yes") : QStringLiteral("No");
    if (const QStringList* texts = std::get_if<QStringList>(&value.value))
        return texts->join(QStringLiteral(", "));
    return std::get<QString>(value.value);
}

// Booleans are tested before numbers so that they never become 1 and 0. An array of one element
// is that element (ISO [400] is the number 400, for rules that compare numbers); a longer one is
// the texts of its elements, leaving out those that give nothing.
std::optional<MetadataFieldValue> value(const nlohmann::json& json)
{
    if (json.is_boolean())
        return MetadataFieldValue { json.get<bool>() };
    if (json.is_number())
        return MetadataFieldValue { json.get<double>() };
    if (json.is_string())
        return MetadataFieldValue { text(json.get_ref<const std::string&>()) };
    if (!json.is_array() || json.empty())
        return std::nullopt;
    // The element goes through value again, so [[5]] also gives the number 5, and [null] gives
    // nothing.
    if (json.size() == 1)
        return value(json.front());
    // The single-element rule looks at the JSON array, not at what is left of it: [1, null]
    // becomes a list holding one text, not a number. A nested array is joined into one text of the
    // outer list.
    QStringList texts;
    for (const nlohmann::json& element : json) {
        if (const std::optional<MetadataFieldValue> converted = value(element))
            texts.append(textOf(*converted));
    }
    if (texts.isEmpty())
        return std::nullopt;
    return MetadataFieldValue { texts };
}

// Strips every brace from both ends, so "{GPS}" gives "GPS"; braces in the middle stay, and a key
// of braces alone gives an empty name.
QString groupName(const std::string& key)
{
    QString name = text(key);
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && (name[begin] == u'{' || name[begin] == u'}'))
        ++begin;
    while (end > begin && (name[end - 1] == u'{' || name[end - 1] == u'}'))
        --end;
    return name.mid(begin, end - begin);
}

// Appends UTF-8 (valid: the parser checks it) as UTF-16 without a temporary for plain ASCII, as
// nearly every key and most texts are.
void appendUtf8(std::u16string& out, const std::string& utf8)
{
    // Plain ASCII has the same numbers in UTF-16, so the bytes can be widened one by one. Any byte
    // from 0x80 on is part of a longer sequence and needs real decoding.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.append(utf8.begin(), utf8.end());
        return;
    }
    const QString wide = text(utf8);
    out.append(QStringView(wide).utf16(), std::size_t(wide.size()));
}

// Adds the item's values to the builder, beginning the item with its first value only. Returns
// whether the item gave any.
bool addFlattened(MetadataTable::Builder& builder, std::int64_t id, const QString& json)
{
    const QByteArray utf8 = json.toUtf8();
    // The last argument turns exceptions off: damaged text yields a discarded value, which the
    // object test below refuses.
    const nlohmann::json object = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!object.is_object())
        return false;
    bool begun = false;
    std::u16string key;
    std::u16string scratch;
    // Called just before a value is added, so an item whose members are all null or empty never
    // reaches the builder.
    const auto begin = [&] {
        if (!begun)
            builder.beginItem(id);
        begun = true;
    };
    // key holds the whole key when this is called.
    const auto store = [&](const nlohmann::json& member) {
        const QStringView keyView(key);
        if (member.is_boolean()) {
            begin();
            builder.addBoolean(keyView, member.get<bool>());
        } else if (member.is_number()) {
            begin();
            builder.addNumber(keyView, member.get<double>());
        } else if (member.is_string()) {
            // One buffer is reused for the texts of the whole item; it must be cleared, as
            // appendUtf8 only adds to it.
            scratch.clear();
            appendUtf8(scratch, member.get_ref<const std::string&>());
            begin();
            builder.addText(keyView, QStringView(scratch));
        } else if (std::optional<MetadataFieldValue> converted = value(member)) {
            begin();
            builder.add(keyView, *converted);
        }
    };
    for (const auto& [outerKey, member] : object.items()) {
        key.clear();
        if (!member.is_object()) {
            appendUtf8(key, outerKey);
            store(member);
            continue;
        }
        const QString group = groupName(outerKey);
        key.append(QStringView(group).utf16(), std::size_t(group.size()));
        key.push_back(u'.');
        // The key buffer is cut back to this length for each member: "GPS." is kept, "Latitude" is
        // added, then cut off again before "Longitude".
        const std::size_t prefix = key.size();
        for (const auto& [innerKey, inner] : member.items()) {
            key.resize(prefix);
            appendUtf8(key, innerKey);
            if (!inner.is_object()) {
                store(inner);
                continue;
            }
            // One level further ("IPTC.Contact.City"); objects below that are left out.
            key.push_back(u'.');
            const std::size_t innerPrefix = key.size();
            for (const auto& [deepKey, deep] : inner.items()) {
                key.resize(innerPrefix);
                appendUtf8(key, deepKey);
                // An object at this depth reaches value, which returns nothing for it; that is
                // what ends the descent.
                store(deep);
            }
        }
    }
    return begun;
}
} // namespace

namespace {
// Unlike value, this gives a text for whatever it is handed: a null shows as "null" and an object
// inside an array as compact JSON. Arrays recurse, so nested ones run together into one
// comma-separated text.
QString displayText(const nlohmann::json& json, const QLocale& locale)
{
    if (json.is_array()) {
        QStringList parts;
        for (const nlohmann::json& element : json)
            parts.append(displayText(element, locale));
        return parts.join(QStringLiteral(", "));
    }
    if (json.is_boolean())
        return json.get<bool>() ? QStringLiteral("Yes") : QStringLiteral("No");
    // Whole numbers are written from their integer form, because a double can't hold each one
    // beyond 2^53 exactly. The signed and unsigned forms are kept apart so that large unsigned
    // values don't turn negative.
    if (json.is_number_integer())
        return json.is_number_unsigned() ? QString::number(json.get<std::uint64_t>())
                                         : QString::number(json.get<std::int64_t>());
    if (json.is_number()) {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        // Six decimals, then zeros and a bare decimal point are removed: 0.5 goes from "0.500000"
        // to "0.5", and 400.0 ends as "400".
        QString number = plain.toString(json.get<double>(), 'f', 6);
        const QString point = plain.decimalPoint();
        if (number.contains(point)) {
            while (number.endsWith(plain.zeroDigit()))
                number.chop(plain.zeroDigit().size());
            if (number.endsWith(point))
                number.chop(point.size());
        }
        return number;
    }
    if (json.is_string())
        return text(json.get_ref<const std::string&>());
    return text(json.dump());
}

// A stable sort, so that keys the collator holds equal keep the order in which the JSON object
// gave them.
void sortEntries(std::vector<AdvancedMetadataEntry>& entries)
{
    const FinderCollator& collator = FinderCollator::forThisThread();
    std::stable_sort(entries.begin(), entries.end(),
        [&](const auto& left, const auto& right) { return collator.compare(left.key, right.key) < 0; });
}
} // namespace

std::vector<AdvancedMetadataGroup> groups(const QString& json, const QLocale& locale)
{
    const QByteArray utf8 = json.toUtf8();
    const nlohmann::json object = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!object.is_object())
        return {};
    AdvancedMetadataGroup general { QStringLiteral("General"), {} };
    std::vector<AdvancedMetadataGroup> named;
    for (const auto& [key, member] : object.items()) {
        if (!member.is_object()) {
            general.entries.push_back({ text(key), displayText(member, locale) });
            continue;
        }
        // Groups aren't merged by title: "{GPS}" and "GPS" in one object give two groups with the
        // same title, and a stored "{General}" stays apart from the general entries.
        AdvancedMetadataGroup group { groupName(key), {} };
        for (const auto& [innerKey, inner] : member.items()) {
            if (!inner.is_object()) {
                group.entries.push_back({ text(innerKey), displayText(inner, locale) });
                continue;
            }
            for (const auto& [deepKey, deep] : inner.items())
                group.entries.push_back({ text(innerKey) + u'.' + text(deepKey), displayText(deep, locale) });
        }
        // A group without entries, such as one holding only empty objects, would otherwise show as
        // a bare title.
        if (group.entries.empty())
            continue;
        sortEntries(group.entries);
        named.push_back(std::move(group));
    }
    const FinderCollator& collator = FinderCollator::forThisThread();
    std::stable_sort(named.begin(), named.end(),
        [&](const auto& left, const auto& right) { return collator.compare(left.title, right.title) < 0; });
    std::vector<AdvancedMetadataGroup> result;
    if (!general.entries.empty()) {
        sortEntries(general.entries);
        result.push_back(std::move(general));
    }
    // The general entries are already in place, so they stay first whatever the other titles are.
    std::move(named.begin(), named.end(), std::back_inserter(result));
    return result;
}

// Builds a table of one item under the id 0 and takes its values out again, so that the result
// follows the same rules as the tables Flattener builds.
MetadataValues flatten(const QString& json)
{
    MetadataTable::Builder builder;
    if (!addFlattened(builder, 0, json))
        return {};
    return builder.take().values(0);
}

std::map<std::int64_t, MetadataValues> flattenAll(const std::map<std::int64_t, QString>& jsonByItem)
{
    std::map<std::int64_t, MetadataValues> all;
    for (const auto& [id, json] : jsonByItem) {
        MetadataValues values = flatten(json);
        // The map is walked in rising id order, so the end is the right hint for each insertion.
        if (!values.isEmpty())
            all.emplace_hint(all.end(), id, std::move(values));
    }
    return all;
}

void Flattener::add(const std::map<std::int64_t, QString>& jsonByItem)
{
    // A std::map gives its ids in rising order, so a batch is ordered in itself and the caller has
    // to watch the order only between calls. The result of addFlattened can be ignored, as an item
    // without values was never begun.
    for (const auto& [id, json] : jsonByItem)
        addFlattened(m_builder, id, json);
}

} // namespace Branwick::AdvancedMetadata
