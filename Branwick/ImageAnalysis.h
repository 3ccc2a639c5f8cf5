#pragma once

// Measures a shown image: renders it into a small 8-bit sRGB buffer, counts its red, green and
// blue histogram, builds the clipping mask (blown highlights red, crushed shadows blue) and reads
// pixels and pixel squares under the pointer. Nothing here knows a catalogue item.
// Pure functions of their arguments; any thread. makeBuffer is the costly one and belongs off the
// main thread.

#include "ViewerImage.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Branwick::ImageAnalysis {

// The longest side of an analysis buffer.
inline constexpr int maxDimension = 2048;

// The image drawn over black: R, G, B, then the pixel's coverage (alpha), rows top to bottom,
// width * 4 bytes each. The colour bytes are what the eye sees over black; the coverage lets the
// mask tell a transparent pixel from a black one.
struct Buffer {
    std::vector<std::uint8_t> pixels;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Buffer&) const = default;
};

struct Histogram {
    std::vector<std::int64_t> red;
    std::vector<std::int64_t> green;
    std::vector<std::int64_t> blue;

    // Three channels of 256 zero bins.
    static Histogram empty();
    // The largest bin over the three channels.
    std::int64_t peak() const;
    bool isEmpty() const { return peak() == 0; }
    bool operator==(const Histogram&) const = default;
};

// Straight (not premultiplied) R, G, B, A bytes: a highlight is 255, 0, 0, 200 and a shadow
// 0, 0, 255, 200; everything else transparent.
struct ClippingMask {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Color&) const = default;
};

struct PixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t side = 0;
    bool operator==(const PixelRect&) const = default;
};

// The buffer size for an image: unchanged up to 2048 on the longer side, else scaled to 2048 there
// (sides rounded halves away from zero, at least 1); none for an empty size.
std::optional<std::pair<std::int64_t, std::int64_t>> fittedSize(std::int64_t width, std::int64_t height);
inline std::int64_t bytesPerRow(std::int64_t width)
{
    return width * 4;
}

// The image averaged down to fittedSize from the nearest of its halved copies; none for an empty image.
std::optional<Buffer> makeBuffer(const ViewerImage& image);

// Every pixel counted once per channel.
Histogram makeHistogram(const Buffer& buffer);

// Any channel at or above the threshold.
inline bool isHighlightClipped(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t threshold)
{
    return red >= threshold || green >= threshold || blue >= threshold;
}
// Every channel at or below the threshold.
inline bool isShadowClipped(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t threshold)
{
    return red <= threshold && green <= threshold && blue <= threshold;
}

// Marks highlights (tested first) and shadows. A fully transparent pixel is neither: it is black
// only because it was drawn over black. A partly transparent one is tested by its own colour.
// None when nothing is clipped or the buffer is empty.
std::optional<ClippingMask> makeClippingMask(const Buffer& buffer, std::uint8_t highlight, std::uint8_t shadow);

// A stored threshold as the 8-bit value the mask takes: rounded halves away from zero and kept
// within 0 ... 255; a NaN gives fallback.
std::uint8_t thresholdValue(double threshold, std::uint8_t fallback);

// The pixel under fractions of the image (floor, clamped to the image); none for an empty image.
std::optional<std::pair<std::int64_t, std::int64_t>> pixelLocation(
    double fractionX, double fractionY, std::int64_t width, std::int64_t height);
// The square of side min(side, width, height) around the pixel, moved to lie inside the image.
std::optional<PixelRect> cropRect(
    std::int64_t x, std::int64_t y, std::int64_t side, std::int64_t width, std::int64_t height);
// The colour of a pixel of the image (over black); none outside it.
std::optional<Color> pixelColor(const ViewerImage& image, std::int64_t x, std::int64_t y);

// "42-1-3-6000x4000-true": what a pane's analysis depends on.
QString analysisKey(std::int64_t itemID, std::int64_t rotation, std::int64_t thumbnailGeneration, std::int64_t width,
    std::int64_t height, bool shown);

} // namespace Branwick::ImageAnalysis
