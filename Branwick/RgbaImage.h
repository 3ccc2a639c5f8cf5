#pragma once

// A decoded bitmap as Branwick hands it to the views: 8 bits per channel, four bytes per pixel in
// memory order R, G, B, A (straight alpha), rows top to bottom, each bytesPerRow bytes apart. That
// is QImage::Format_RGBA8888, so the UI can wrap the pixels without copying them.
// A plain value; any thread. Shared read-only as std::shared_ptr<const RgbaImage>.

#include <cstdint>
#include <vector>

namespace Branwick {

struct RgbaImage {
    static constexpr int bytesPerPixel = 4;

    int width = 0;
    int height = 0;
    int bytesPerRow = 0; // at least width * bytesPerPixel
    std::vector<std::uint8_t> pixels; // at least bytesPerRow * height bytes

    // What the image weighs in a memory cache.
    std::int64_t byteCost() const { return std::int64_t(bytesPerRow) * height; }
    // True when the buffer really holds the rows the dimensions promise.
    bool isConsistent() const
    {
        return width >= 0 && height >= 0 && bytesPerRow >= std::int64_t(width) * bytesPerPixel
            && std::int64_t(pixels.size()) >= byteCost();
    }

    bool operator==(const RgbaImage&) const = default;
};

} // namespace Branwick
