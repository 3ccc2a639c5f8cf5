/*
 * Builds the records of an export in two steps. First an item, its annotations, terms, stored
 * metadata and thumbnail are gathered into a plain record, with ids and label numbers resolved to
 * names through the shared context. Then the record becomes a JSON object, where small helpers
 * leave out the key of an absent value. Dates and numbers are checked in that second step, so a
 * record can hold a value that its JSON omits. Nothing is shared between calls, so records can be
 * made independently of one another.
 */
#include "ExportedItem.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace Trovella {

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The image text stands after the switch, so a value outside the enumeration is also written as
// "image".
QString kindText(Branwick::MediaKind kind)
{
    switch (kind) {
    case Branwick::MediaKind::video:
        return QStringLiteral("video");
    case Branwick::MediaKind::audio:
        return QStringLiteral("audio");
    case Branwick::MediaKind::image:
        break;
    }
    return QStringLiteral("image");
}

// The finite test comes first, so the range check is asked about real numbers alone.
bool writable(const std::optional<Branwick::Date>& date)
{
    return date && std::isfinite(date->secondsSince1970) && Branwick::Date::inRange(date->secondsSince1970);
}

bool writable(const std::optional<double>& number)
{
    return number && std::isfinite(*number);
}

nlohmann::json strings(const std::vector<QString>& texts)
{
    // Starts as an explicit array, so an empty list becomes [] and not null, which is what a
    // default json value would be.
    nlohmann::json array = nlohmann::json::array();
    for (const QString& t : texts)
        array.push_back(utf8(t));
    return array;
}

// An empty text that is present is still written, as ""; absence alone drops the key.
void putText(nlohmann::json& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object[key] = utf8(*value);
}

// The check also keeps item dates on the fast path of exportDateText, whose cast to an integer
// needs a finite value.
void putDate(nlohmann::json& object, const char* key, const std::optional<Branwick::Date>& value)
{
    if (writable(value))
        object[key] = utf8(exportDateText(*value));
}

void putList(nlohmann::json& object, const char* key, const std::optional<std::vector<QString>>& value)
{
    if (value)
        object[key] = strings(*value);
}

} // namespace

std::optional<RawJSON> RawJSON::validating(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    // With exceptions turned off, text that does not parse comes back as a discarded value. So
    // "{}" is kept, while "[1]" and broken text give none.
    nlohmann::json parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return RawJSON { std::move(parsed) };
}

// Keys are computed once per text rather than in each comparison. Upper case comes first because
// "Z" is 0x5A and "a" is 0x61.
void sortByCodePoints(std::vector<QString>& texts)
{
    // UTF-8 bytes order like code points; UTF-16 units would not past U+FFFF.
    std::vector<std::pair<QByteArray, QString>> keyed;
    keyed.reserve(texts.size());
    // std::move is just a cast here: the text is moved inside emplace_back, after the key has been
    // made from it.
    for (QString& t : texts)
        keyed.emplace_back(t.normalized(QString::NormalizationForm_C).toUtf8(), std::move(t));
    // For example U+FF21 (EF BC A1) sorts before U+1F600 (F0 9F 98 80), though its UTF-16 unit is
    // greater than the surrogate D83D. The stable sort keeps texts with equal NFC forms in their
    // given order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        texts[i] = std::move(keyed[i].second);
}

// Returns none rather than an empty list, so that putList leaves the key out.
std::optional<std::vector<QString>> exportedTerms(TermField field, const ItemTerms& terms)
{
    const TermValues found = terms.values(field);
    if (found.empty())
        return std::nullopt;
    std::vector<QString> values(found.begin(), found.end());
    sortByCodePoints(values);
    return values;
}

void appendExportDate(std::string& out, Branwick::Date date)
{
    // Civil date from a day count (proleptic Gregorian, as QDateTime), without a calendar object
    // per date: a million-item export writes up to four dates an item.
    const auto seconds = static_cast<std::int64_t>(std::floor(date.secondsSince1970));
    // Integer division truncates towards zero, so negative seconds are shifted first to round
    // down: -1 gives day -1 and, below, second 86399 of that day.
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t daySeconds = seconds - days * 86400;
    // Moves day 0 to 1 March of year 0. Years that start in March have the leap day at their end,
    // so it cannot shift the months before it. For 2024-05-01, day 19844 becomes 739312.
    const std::int64_t shifted = days + 719468;
    // A Gregorian cycle of 400 years has 146097 days. 739312 lies in era 5, at day 8827 of it.
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    // Takes out the leap days before dividing by 365: (8827 - 6 + 0 - 0) / 365 is year 24 of the
    // era, and the next line leaves day 61 of that year.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months from March on follow a pattern of 153 days in five months. Day 61 gives (305 + 2) /
    // 153 = 2, which is May, and then day 61 - 61 + 1 = 1.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February, indexes 10 and 11, close the March-based year and so belong to the
    // next calendar year. The example gives 24 + 5 * 400 + 0 = 2024.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[20];
    // Writes from the last digit back and pads with zeros, so 5 in two places is "05". The value
    // must not be negative, and digits beyond the count are dropped, which is why the year has to
    // fit in four.
    auto digits = [&text](int at, std::int64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            text[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    digits(0, year, 4);
    text[4] = '-';
    digits(5, month, 2);
    text[7] = '-';
    digits(8, day, 2);
    text[10] = 'T';
    digits(11, daySeconds / 3600, 2);
    text[13] = ':';
    digits(14, daySeconds / 60 % 60, 2);
    text[16] = ':';
    digits(17, daySeconds % 60, 2);
    text[19] = 'Z';
    // The buffer has exactly 20 characters and no terminator, so the length must be passed.
    out.append(text, sizeof text);
}

// Dates in range share the writer above, so both give identical text. Others go through QDateTime,
// which the header's date can reach because exportJSON writes it unchecked.
QString exportDateText(Branwick::Date date)
{
    if (Branwick::Date::inRange(date.secondsSince1970)) {
        std::string text;
        appendExportDate(text, date);
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    }
    const auto seconds = static_cast<qint64>(std::floor(date.secondsSince1970));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Optional inputs that are absent leave their fields absent: null annotations skip the whole group
// from event to country.
ExportedItem makeExportedItem(const MediaItem& item, const ItemAnnotations* annotations, const ItemTerms& terms,
    const ExportContext& context, const std::optional<QString>& metadataText,
    const std::optional<ThumbnailRecord>& thumbnail)
{
    ExportedItem record;
    record.id = item.id;
    record.name = item.name;
    record.relativePath = item.relativePath;
    // An item whose source is not in the context keeps its relative path but gets neither
    // sourcePath nor path.
    if (const auto source = context.sourcePaths.find(item.rootID); source != context.sourcePaths.end()) {
        record.sourcePath = source->second;
        // An empty relative path means the source itself, so no slash is added. A source that ends
        // in a slash gets no second one: "/" and "a.jpg" give "/a.jpg".
        if (item.relativePath.isEmpty())
            record.path = source->second;
        else if (source->second.endsWith(QLatin1Char('/')))
            record.path = source->second + item.relativePath;
        else
            record.path = source->second + QLatin1Char('/') + item.relativePath;
    }
    record.kind = kindText(item.kind);
    record.uti = item.contentTypeIdentifier;
    record.bytes = item.fileSize;
    record.created = item.createdAt;
    record.modified = item.modifiedAt;
    record.captureDate = item.captureDate;
    // An odd rotation swaps the sides, so 4000 by 3000 with rotation 1 is recorded as 3000 by
    // 4000. The unsigned cast makes the low bit right for negative values too.
    const bool quarterTurned = (static_cast<unsigned>(item.rotation) & 1U) != 0;
    record.pixels.width = quarterTurned ? item.pixelHeight : item.pixelWidth;
    record.pixels.height = quarterTurned ? item.pixelWidth : item.pixelHeight;
    record.duration = item.duration;
    record.isMissing = item.isMissing;
    record.isHidden = item.isHidden;
    record.rotation = item.rotation;
    record.contentHash = item.contentHash;
    record.pixelHash = item.pixelHash;

    if (!item.labels.empty()) {
        std::vector<QString> names;
        for (int number : item.labels) {
            // Label numbers count from 1 and the names from 0. A number without a name still
            // appears: 7 with five names becomes "Label 7".
            if (number >= 1 && std::size_t(number) <= context.labelNames.size())
                names.push_back(context.labelNames[std::size_t(number) - 1]);
            else
                names.push_back(QStringLiteral("Label %1").arg(number));
        }
        record.labels = std::move(names);
    }
    if (item.rating >= 1)
        record.rating = item.rating;
    // Tags keep the item's order, unlike the terms below, which are sorted.
    if (!item.tags.empty()) {
        std::vector<QString> names;
        for (const Branwick::FinderTag& tag : item.tags)
            names.push_back(tag.name);
        record.tags = std::move(names);
    }
    record.keywords = exportedTerms(TermField::keywords, terms);
    record.people = exportedTerms(TermField::people, terms);
    record.categories = exportedTerms(TermField::categories, terms);
    if (annotations) {
        record.event = annotations->event;
        record.eventDate = annotations->eventDate;
        record.creator = annotations->creator;
        record.copyright = annotations->copyright;
        record.location = annotations->location;
        record.city = annotations->city;
        record.country = annotations->country;
    }
    // Half a position is of no use, so both values must be present.
    if (item.latitude && item.longitude)
        record.coordinates = ExportedItem::Coordinates { *item.latitude, *item.longitude };

    std::vector<QString> albums;
    // Asks each album whether it holds the item, so the cost per record grows with the number of
    // albums. A membership whose album has no name is skipped.
    for (const auto& [albumID, members] : context.albumMembership) {
        if (!members.contains(item.id))
            continue;
        if (const auto name = context.albumNames.find(albumID); name != context.albumNames.end())
            albums.push_back(name->second);
    }
    if (!albums.empty()) {
        // Sorted by name, so the order in which the memberships are walked does not show in the
        // export.
        sortByCodePoints(albums);
        record.albums = std::move(albums);
    }
    record.metadata = RawJSON::validating(metadataText);
    if (thumbnail)
        record.thumbnail = ExportedItem::Thumbnail { thumbnail->width, thumbnail->height, thumbnail->jpeg };
    return record;
}

// nlohmann::json keeps object keys sorted by default, so the order of the assignments has no
// effect on the output.
nlohmann::json exportJSON(const ExportHeader& header)
{
    nlohmann::json object = nlohmann::json::object();
    object["schemaVersion"] = header.schemaVersion;
    object["application"] = utf8(header.application);
    object["applicationVersion"] = utf8(header.applicationVersion);
    object["exportedAt"] = utf8(exportDateText(header.exportedAt));
    putText(object, "catalogue", header.catalogue);
    object["scope"] = utf8(header.scope);
    object["itemCount"] = header.itemCount;
    object["includesThumbnails"] = header.includesThumbnails;
    return object;
}

nlohmann::json exportJSON(const ExportedItem& item)
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = item.id;
    object["name"] = utf8(item.name);
    putText(object, "path", item.path);
    object["relativePath"] = utf8(item.relativePath);
    putText(object, "sourcePath", item.sourcePath);
    object["kind"] = utf8(item.kind);
    putText(object, "uti", item.uti);
    if (item.bytes)
        object["bytes"] = *item.bytes;
    putDate(object, "created", item.created);
    putDate(object, "modified", item.modified);
    putDate(object, "captureDate", item.captureDate);
    // The pixels object is written even when both sides are unknown, as {}.
    nlohmann::json pixels = nlohmann::json::object();
    if (item.pixels.width)
        pixels["width"] = *item.pixels.width;
    if (item.pixels.height)
        pixels["height"] = *item.pixels.height;
    object["pixels"] = std::move(pixels);
    // JSON has no form for NaN or infinity, and the library would write null, so such a duration
    // loses its key instead.
    if (writable(item.duration))
        object["duration"] = *item.duration;
    object["isMissing"] = item.isMissing;
    object["isHidden"] = item.isHidden;
    object["rotation"] = item.rotation;
    putText(object, "contentHash", item.contentHash);
    putText(object, "pixelHash", item.pixelHash);
    putList(object, "labels", item.labels);
    if (item.rating)
        object["rating"] = *item.rating;
    putList(object, "tags", item.tags);
    putList(object, "keywords", item.keywords);
    putList(object, "people", item.people);
    putList(object, "categories", item.categories);
    putText(object, "event", item.event);
    putDate(object, "eventDate", item.eventDate);
    putText(object, "creator", item.creator);
    putText(object, "copyright", item.copyright);
    putText(object, "location", item.location);
    putText(object, "city", item.city);
    putText(object, "country", item.country);
    // One value that is not finite drops the whole pair. The nested braces become an object
    // because each inner pair starts with a string.
    if (item.coordinates && std::isfinite(item.coordinates->latitude) && std::isfinite(item.coordinates->longitude))
        object["coordinates"]
            = { { "latitude", item.coordinates->latitude }, { "longitude", item.coordinates->longitude } };
    putList(object, "albums", item.albums);
    // Nested as parsed JSON, not as a quoted string, so readers need no second parse.
    if (item.metadata)
        object["metadata"] = item.metadata->object;
    if (item.thumbnail) {
        // The image bytes are encoded here, as JSON strings must be valid text; base64 makes them
        // about a third longer.
        object["thumbnail"] = { { "base64", item.thumbnail->jpeg.toBase64().toStdString() },
            { "height", item.thumbnail->height }, { "width", item.thumbnail->width } };
    }
    return object;
}

} // namespace Trovella
