#pragma once

// One encoded JPEG thumbnail, already upright, with its size and sample colour. A plain value.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace Branwick {

struct ThumbnailPayload {
    int width = 0;
    int height = 0;
    QByteArray jpegData;
    std::optional<std::int64_t> sampleColor; // 0xRRGGBB; absent when it could not be computed

    bool operator==(const ThumbnailPayload&) const = default;
};

} // namespace Branwick
