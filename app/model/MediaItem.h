#pragma once

// One catalogued file as loaded from the catalogue. A plain value: two items are equal only when
// every field is equal, which is how the session notices changed items.

#include "Branwick/Date.h"
#include "Branwick/FinderTag.h"
#include "Branwick/MediaKind.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace Trovella {

struct MediaItem {
    std::int64_t id = 0;
    std::int64_t rootID = 0;
    QString relativePath; // NFC, relative to the source
    QString name;
    Branwick::MediaKind kind = Branwick::MediaKind::image;
    std::optional<QString> contentTypeIdentifier;
    std::optional<std::int64_t> fileSize;
    std::optional<Branwick::Date> createdAt;
    std::optional<Branwick::Date> modifiedAt;
    std::optional<std::int64_t> pixelWidth; // before the user's rotation
    std::optional<std::int64_t> pixelHeight;
    std::optional<double> duration;
    std::optional<Branwick::Date> captureDate;
    std::optional<std::int64_t> captureOffset; // seconds east of GMT
    bool isMissing = false;
    int rotation = 0; // quarter turns clockwise; used modulo 4
    std::vector<Branwick::FinderTag> tags;
    bool isHidden = false;
    std::optional<QString> contentHash;
    std::optional<QString> pixelHash;
    std::set<int> labels; // label numbers 1 to 9
    int rating = 0; // 0 unrated
    std::optional<std::int64_t> sampleColor; // 0xRRGGBB
    std::optional<double> latitude;
    std::optional<double> longitude;
    QString rootPath; // the source's stored path; empty when unknown

    bool operator==(const MediaItem&) const = default;
};

size_t qHash(const MediaItem& item, size_t seed = 0);

} // namespace Trovella

template <>
struct std::hash<Trovella::MediaItem> {
    size_t operator()(const Trovella::MediaItem& item) const noexcept { return Trovella::qHash(item); }
};
