#pragma once

// Decoded 8-bit pixels as the thumbnail path works on them: one (grey) or three (R, G, B) bands
// interleaved, rows top to bottom, packed without padding.
// A plain value; any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Branwick {

struct PixelBuffer {
    int width = 0;
    int height = 0;
    int bands = 0; // 1 or 3
    std::vector<std::uint8_t> pixels; // width * height * bands bytes

    std::size_t rowBytes() const { return std::size_t(width) * std::size_t(bands); }
    // True when the buffer really holds the rows the dimensions promise.
    bool isConsistent() const
    {
        return width > 0 && height > 0 && (bands == 1 || bands == 3)
            && pixels.size() == rowBytes() * std::size_t(height);
    }
};

} // namespace Branwick
