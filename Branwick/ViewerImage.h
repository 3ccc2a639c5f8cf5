#pragma once

// A full image decoded for the media viewer, ready to paint: premultiplied 8-bit pixels in the
// byte order B, G, R, A (QImage::Format_ARGB32_Premultiplied on little-endian machines, which Qt
// paints without converting), upright and turned by the item's rotation, at most
// ViewerImageLoader::maxPixelSize on its longer side. It remembers the size of the file's own
// picture, so a capped image still measures zoom and pointer positions in the file's pixels, and
// keeps halved copies so that a fitted view is painted from pixels near its size.
// A plain value, shared read-only (std::shared_ptr<const ViewerImage>); any thread.

#include "LargeBlock.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Branwick {

struct ViewerImage {
    struct Level {
        int width = 0;
        int height = 0;
        int bytesPerRow = 0;
        std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>> pixels;
        std::int64_t byteCost() const { return std::int64_t(bytesPerRow) * height; }
    };

    // levels[0] is the image itself; each next one half the size (rounded up), down to about 256
    // pixels on the longer side.
    std::vector<Level> levels;
    // The file's picture as displayed (after its orientation and the item's rotation), before the cap.
    std::int64_t fileWidth = 0;
    std::int64_t fileHeight = 0;
    bool hasAlpha = false;

    int width() const { return levels.empty() ? 0 : levels.front().width; }
    int height() const { return levels.empty() ? 0 : levels.front().height; }
    const Level& full() const { return levels.front(); }
    // Bitmap pixels per file pixel: 1 unless the file was larger than the cap.
    double scaleToFile() const { return fileWidth > 0 ? double(width()) / double(fileWidth) : 1.0; }
    // What the image weighs in the loader's cache.
    std::int64_t byteCost() const
    {
        std::int64_t cost = 0;
        for (const Level& level : levels)
            cost += level.byteCost();
        return cost;
    }
};

using ViewerImageRef = std::shared_ptr<const ViewerImage>;

} // namespace Branwick
