#pragma once

// Everything one file contributes to its catalogue row and thumbnail, handed to the store in
// batches. A plain value.

#include "Date.h"
#include "FinderTag.h"
#include "MediaKind.h"
#include "ThumbnailPayload.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Branwick {

struct PendingItem {
    QString relativePath; // "/"-separated, relative to the source
    QString name;
    MediaKind kind = MediaKind::image;
    std::optional<QString> contentTypeIdentifier;
    std::optional<std::int64_t> fileSize;
    std::optional<Date> createdAt;
    std::optional<Date> modifiedAt;
    std::optional<std::int64_t> pixelWidth; // displayed size, orientation applied
    std::optional<std::int64_t> pixelHeight;
    std::optional<double> duration;
    std::optional<Date> captureDate;
    std::optional<std::int64_t> captureOffset; // seconds east of GMT
    std::optional<QString> metadataJSON;
    std::vector<FinderTag> tags;
    std::optional<ThumbnailPayload> thumbnail;
    std::optional<QString> contentHash;
    std::optional<QString> pixelHash;
    std::optional<std::int64_t> sampleColor;
    std::optional<double> latitude;
    std::optional<double> longitude;

    bool operator==(const PendingItem&) const = default;
};

} // namespace Branwick
