#pragma once

// The records of the JSON export and the rules that make them: the header that describes an export,
// one record per item (its file facts, user data, stored metadata and, on request, its stored
// thumbnail), and their JSON form with sorted keys and absent values left out.
// Plain values and pure functions; any thread.

#include "app/model/AnnotationField.h"
#include "app/model/CatalogueStore.h"
#include "app/model/ItemAnnotations.h"
#include "app/model/MediaItem.h"

#include "Branwick/Date.h"

#include "AlbumMembers.h"
#include "TermsByID.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Trovella {

struct ExportHeader {
    int schemaVersion = 1;
    QString application = QStringLiteral("Trovella");
    QString applicationVersion = QStringLiteral("?");
    Branwick::Date exportedAt;
    std::optional<QString> catalogue;
    QString scope;
    std::int64_t itemCount = 0;
    bool includesThumbnails = false;
    bool operator==(const ExportHeader&) const = default;
};

// An item's stored metadata, kept only when its text holds a JSON object; parsed once, as the
// record writes it (integers as the text wrote them, not rounded through a double).
struct RawJSON {
    nlohmann::json object;
    // None for an absent or empty text, one that does not parse, or one whose top level is not an object.
    static std::optional<RawJSON> validating(const std::optional<QString>& text);
    bool operator==(const RawJSON&) const = default;
};

struct ExportedItem {
    struct Pixels {
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
        bool operator==(const Pixels&) const = default;
    };
    struct Coordinates {
        double latitude = 0;
        double longitude = 0;
        bool operator==(const Coordinates&) const = default;
    };
    struct Thumbnail {
        int width = 0;
        int height = 0;
        QByteArray jpeg; // written as base64
        bool operator==(const Thumbnail&) const = default;
    };

    ItemID id = 0;
    QString name;
    std::optional<QString> path;
    QString relativePath;
    std::optional<QString> sourcePath;
    QString kind;
    std::optional<QString> uti;
    std::optional<std::int64_t> bytes;
    std::optional<Branwick::Date> created;
    std::optional<Branwick::Date> modified;
    std::optional<Branwick::Date> captureDate;
    Pixels pixels;
    std::optional<double> duration;
    bool isMissing = false;
    bool isHidden = false;
    int rotation = 0;
    std::optional<QString> contentHash;
    std::optional<QString> pixelHash;
    std::optional<std::vector<QString>> labels;
    std::optional<int> rating;
    std::optional<std::vector<QString>> tags;
    std::optional<std::vector<QString>> keywords;
    std::optional<std::vector<QString>> people;
    std::optional<std::vector<QString>> categories;
    std::optional<QString> event;
    std::optional<Branwick::Date> eventDate;
    std::optional<QString> creator;
    std::optional<QString> copyright;
    std::optional<QString> location;
    std::optional<QString> city;
    std::optional<QString> country;
    std::optional<Coordinates> coordinates;
    std::optional<std::vector<QString>> albums;
    std::optional<RawJSON> metadata;
    std::optional<Thumbnail> thumbnail;

    bool operator==(const ExportedItem&) const = default;
};

// What one item's record is made from besides the item itself; the catalogue-wide parts are shared
// by every record of an export.
struct ExportContext {
    std::vector<QString> labelNames; // in definition order
    std::map<std::int64_t, QString> sourcePaths; // by source id
    std::map<std::int64_t, QString> albumNames; // by album id
    MembersByAlbum albumMembership; // album id to its items
};

ExportedItem makeExportedItem(const MediaItem& item, const ItemAnnotations* annotations, const ItemTerms& terms,
    const ExportContext& context, const std::optional<QString>& metadataText,
    const std::optional<ThumbnailRecord>& thumbnail);

// The field's values sorted by code point after NFC (upper case before lower case); none when empty.
std::optional<std::vector<QString>> exportedTerms(TermField field, const ItemTerms& terms);
// Sorts texts by the code points of their NFC forms.
void sortByCodePoints(std::vector<QString>& texts);

// "2024-05-01T12:34:56Z": UTC, whole seconds.
QString exportDateText(Branwick::Date date);
// The same text appended as UTF-8. Requires: Branwick::Date::inRange(date.secondsSince1970).
void appendExportDate(std::string& out, Branwick::Date date);

// The JSON form of a record: keys sorted, absent values left out. A number that is not finite, or
// a date outside years 1 to 9999, is left out like an absent value rather than failing the export.
nlohmann::json exportJSON(const ExportHeader& header);
nlohmann::json exportJSON(const ExportedItem& item);

} // namespace Trovella
