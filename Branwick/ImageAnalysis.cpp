/*
 * Reduces an image to an area-averaged buffer and derives a histogram and a clipping mask from it.
 * makeBuffer takes its size from fittedSize and its pixel weights from spans; makeHistogram and
 * makeClippingMask then share the buffer's pixels out through inBands. pixelColor bypasses the
 * buffer and reads the full level, so it returns unaveraged values. Image levels hold B, G, R, A
 * while buffers hold R, G, B, A, and the swap happens wherever a level is read.
 */
#include "ImageAnalysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>

namespace Branwick::ImageAnalysis {

Histogram Histogram::empty()
{
    return Histogram { std::vector<std::int64_t>(256), std::vector<std::int64_t>(256), std::vector<std::int64_t>(256) };
}

std::int64_t Histogram::peak() const
{
    std::int64_t top = 0;
    for (const auto* channel : { &red, &green, &blue }) {
        for (const std::int64_t bin : *channel)
            top = std::max(top, bin);
    }
    return top;
}

std::optional<std::pair<std::int64_t, std::int64_t>> fittedSize(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const std::int64_t longer = std::max(width, height);
    if (longer <= maxDimension)
        return std::pair { width, height };
    const double scale = double(maxDimension) / double(longer);
    // 6000 x 4000 becomes 2048 x 1365, from 1365.33. A 10000 x 1 strip would round to a height of
    // 0, hence the floor of 1.
    const auto side
        = [scale](std::int64_t value) { return std::max<std::int64_t>(1, std::llround(double(value) * scale)); };
    return std::pair { side(width), side(height) };
}

namespace {

// For each target index, the source range it covers and the weights of its pixels (area coverage).
struct Span {
    int first = 0;
    std::vector<float> weights;
};

// Spans share a source pixel that straddles their border, and the weights of each add up to 1.
// With source 5 and target 2 the scale is 2.5: the first span takes pixels 0, 1, 2 at 0.4, 0.4,
// 0.2 and the second takes pixels 2, 3, 4 at 0.2, 0.4, 0.4.
std::vector<Span> spans(int source, int target)
{
    std::vector<Span> result(static_cast<std::size_t>(target));
    const double scale = double(source) / double(target);
    for (int index = 0; index < target; ++index) {
        const double begin = index * scale;
        const double end = std::min(double(source), (index + 1) * scale);
        Span& span = result[std::size_t(index)];
        span.first = int(std::floor(begin));
        const int last = std::min(source - 1, int(std::ceil(end)) - 1);
        for (int s = span.first; s <= last; ++s) {
            const double covered = std::min(end, double(s + 1)) - std::max(begin, double(s));
            span.weights.push_back(float(covered / (end - begin)));
        }
    }
    return result;
}

// Runs work(first, end) over [0, count) in a few bands at once, the last on this thread: a
// full-size buffer is millions of pixels, and these run between a change and its repaint.
template <class Work> void inBands(std::size_t count, Work&& work)
{
    constexpr std::size_t bands = 4;
    constexpr std::size_t smallest = 1 << 16;
    // Fewer than 131072 pixels stay in one band on this thread, and an empty count still calls
    // work once with an empty range. 200000 pixels make three bands with a step of 66667, the last
    // one holding 66666.
    const std::size_t used = std::clamp<std::size_t>(count / smallest, 1, bands);
    const std::size_t step = (count + used - 1) / used;
    std::vector<std::future<void>> running;
    for (std::size_t band = 0; band + 1 < used; ++band)
        running.push_back(
            std::async(std::launch::async, [&work, band, step] { work(band * step, (band + 1) * step); }));
    work((used - 1) * step, count);
    // get waits for the band and rethrows what it threw. The tasks hold references to work, so
    // this function must not return before they end.
    for (std::future<void>& band : running)
        band.get();
}

} // namespace

std::optional<Buffer> makeBuffer(const ViewerImage& image)
{
    if (image.levels.empty())
        return std::nullopt;
    const auto size = fittedSize(image.width(), image.height());
    if (!size)
        return std::nullopt;
    const auto [width, height] = *size;
    // The smallest copy still at least as large as the buffer.
    const ViewerImage::Level* level = &image.levels.front();
    // The last level that fits wins, which is the smallest only while levels run from large to
    // small. If none fits, the first level stays selected.
    for (const ViewerImage::Level& candidate : image.levels) {
        if (candidate.width >= width && candidate.height >= height)
            level = &candidate;
    }
    const std::vector<Span> columns = spans(level->width, int(width));
    const std::vector<Span> rows = spans(level->height, int(height));

    Buffer buffer;
    buffer.width = width;
    buffer.height = height;
    buffer.pixels.resize(std::size_t(width * height * 4));
    std::vector<float> line(std::size_t(width) * 4);
    for (std::int64_t y = 0; y < height; ++y) {
        // line gathers one output row in floats, so rounding to bytes happens once per output
        // pixel and not for each contribution. It has to be cleared because the rows below add to
        // it.
        std::fill(line.begin(), line.end(), 0.0f);
        const Span& rowSpan = rows[std::size_t(y)];
        for (std::size_t r = 0; r < rowSpan.weights.size(); ++r) {
            const std::uint8_t* source
                = level->pixels.data() + std::size_t(rowSpan.first + int(r)) * std::size_t(level->bytesPerRow);
            const float rowWeight = rowSpan.weights[r];
            for (std::int64_t x = 0; x < width; ++x) {
                const Span& columnSpan = columns[std::size_t(x)];
                float* target = &line[std::size_t(x) * 4];
                for (std::size_t c = 0; c < columnSpan.weights.size(); ++c) {
                    const std::uint8_t* pixel = source + std::size_t(columnSpan.first + int(c)) * 4;
                    // The row and column weights multiply to the share of the output pixel's area
                    // that this source pixel covers. Averaging premultiplied values keeps
                    // transparent pixels from adding colour of their own.
                    const float weight = rowWeight * columnSpan.weights[c];
                    // B, G, R, A premultiplied in; R, G, B over black and the coverage out.
                    target[0] += weight * pixel[2];
                    target[1] += weight * pixel[1];
                    target[2] += weight * pixel[0];
                    target[3] += weight * pixel[3];
                }
            }
        }
        std::uint8_t* out = buffer.pixels.data() + std::size_t(y * width * 4);
        for (std::size_t i = 0; i < line.size(); ++i)
            out[i] = std::uint8_t(std::clamp(std::lround(line[i]), 0L, 255L));
    }
    return buffer;
}

Histogram makeHistogram(const Buffer& buffer)
{
    Histogram histogram = Histogram::empty();
    if (buffer.width <= 0 || buffer.height <= 0)
        return histogram;
    // Two sets of counters taken in turn, so that neighbouring pixels of one colour do not wait on
    // each other's increment; one such pair of sets per band.
    using Counts = std::array<std::array<std::uint32_t, 256>, 6>;
    const std::size_t count = std::size_t(buffer.width * buffer.height);
    // One set for each band inBands can start; raising its band limit without enlarging this
    // vector would index past the end.
    std::vector<Counts> bands(4, Counts {});
    std::atomic<std::size_t> nextBand { 0 };
    inBands(count, [&](std::size_t first, std::size_t end) {
        // Bands claim sets in whatever order their threads arrive, which is harmless because the
        // sets are summed afterwards. No two bands write to the same set, so the counters need no
        // locks.
        Counts& counts = bands[nextBand++];
        const std::uint8_t* pixel = buffer.pixels.data() + first * 4;
        std::size_t index = first;
        // Pixels go in pairs, the second into sets 3 to 5. A band of five pixels counts two pairs
        // here and leaves the fifth to the test below.
        for (; index + 1 < end; index += 2, pixel += 8) {
            ++counts[0][pixel[0]];
            ++counts[1][pixel[1]];
            ++counts[2][pixel[2]];
            ++counts[3][pixel[4]];
            ++counts[4][pixel[5]];
            ++counts[5][pixel[6]];
        }
        if (index < end) {
            ++counts[0][pixel[0]];
            ++counts[1][pixel[1]];
            ++counts[2][pixel[2]];
        }
    });
    Counts counts {};
    for (const Counts& band : bands) {
        for (std::size_t set = 0; set < counts.size(); ++set) {
            for (std::size_t bin = 0; bin < 256; ++bin)
                counts[set][bin] += band[set][bin];
        }
    }
    for (std::size_t bin = 0; bin < 256; ++bin) {
        // The first operand is widened so that the two 32-bit counters are added in 64 bits.
        histogram.red[bin] = std::int64_t(counts[0][bin]) + counts[3][bin];
        histogram.green[bin] = std::int64_t(counts[1][bin]) + counts[4][bin];
        histogram.blue[bin] = std::int64_t(counts[2][bin]) + counts[5][bin];
    }
    return histogram;
}

std::optional<ClippingMask> makeClippingMask(const Buffer& buffer, std::uint8_t highlight, std::uint8_t shadow)
{
    if (buffer.width <= 0 || buffer.height <= 0)
        return std::nullopt;
    ClippingMask mask;
    mask.width = int(buffer.width);
    mask.height = int(buffer.height);
    // The zero fill matters: markOne never writes the green byte, and fully transparent pixels are
    // skipped without a write.
    mask.pixels.assign(std::size_t(buffer.width * buffer.height * 4), 0);
    const std::size_t count = std::size_t(buffer.width * buffer.height);
    const std::uint8_t* pixels = buffer.pixels.data();
    std::uint8_t* targets = mask.pixels.data();
    // Any channel at or above the highlight is the brightest one; every channel at or below the
    // shadow means the brightest one is.
    const auto markOne = [&](std::size_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        const std::uint8_t brightest = std::max(red, std::max(green, blue));
        const bool blown = brightest >= highlight;
        // Highlights win when the thresholds overlap: with highlight 100 and shadow 120, a
        // brightest channel of 110 is marked only as a highlight.
        const bool crushed = !blown && brightest <= shadow;
        std::uint8_t* target = targets + index * 4;
        target[0] = blown ? 255 : 0;
        target[2] = crushed ? 255 : 0;
        target[3] = blown || crushed ? 200 : 0;
        return blown || crushed;
    };
    std::atomic<bool> marked { false };
    inBands(count, [&](std::size_t first, std::size_t end) {
        // Opacity is decided per band, so one translucent pixel slows down its own band only.
        bool opaque = true;
        for (std::size_t index = first; index < end; ++index)
            opaque = opaque & (pixels[index * 4 + 3] == 255);
        bool found = false;
        if (opaque) {
            // Photos: no alpha to undo, and a loop without branches the compiler can widen.
            for (std::size_t index = first; index < end; ++index) {
                const std::uint8_t* pixel = pixels + index * 4;
                // markOne must run for every pixel because it writes the mask. A short-circuiting
                // || with found on its left would stop marking after the first hit.
                found = markOne(index, pixel[0], pixel[1], pixel[2]) | found;
            }
        } else {
            for (std::size_t index = first; index < end; ++index) {
                const std::uint8_t* pixel = pixels + index * 4;
                const std::uint8_t alpha = pixel[3];
                // Skipping zero alpha also keeps the division below from dividing by zero.
                if (alpha == 0)
                    continue;
                // Undoes the premultiplication with rounding: value 64 at alpha 128 gives (16320 +
                // 64) / 128 = 128. The cap covers a value larger than its alpha, which would
                // otherwise wrap in the byte.
                const auto own = [alpha](std::uint8_t value) {
                    return std::uint8_t(std::min(255u, (unsigned(value) * 255 + alpha / 2) / alpha));
                };
                found = markOne(index, own(pixel[0]), own(pixel[1]), own(pixel[2])) | found;
            }
        }
        if (found)
            marked = true;
    });
    if (!marked)
        return std::nullopt;
    return mask;
}

std::uint8_t thresholdValue(double threshold, std::uint8_t fallback)
{
    // clamp would pass a NaN through to the integer conversion, so it is caught first. Infinities
    // simply end at 0 or 255.
    if (std::isnan(threshold))
        return fallback;
    // Clamped while still a double: converting an out-of-range double to an integer is undefined.
    return std::uint8_t(std::round(std::clamp(threshold, 0.0, 255.0)));
}

std::optional<std::pair<std::int64_t, std::int64_t>> pixelLocation(
    double fractionX, double fractionY, std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const auto index = [](double fraction, std::int64_t size) {
        const double value = std::floor(fraction * double(size));
        if (!(value >= 0))
            return std::int64_t(0); // also NaN
        // A fraction of 1.0 on 100 pixels gives 100 and is held at 99. The comparison is made in
        // doubles so that a huge value is never converted to an integer.
        return value >= double(size - 1) ? size - 1 : std::int64_t(value);
    };
    return std::pair { index(fractionX, width), index(fractionY, height) };
}

std::optional<PixelRect> cropRect(
    std::int64_t x, std::int64_t y, std::int64_t side, std::int64_t width, std::int64_t height)
{
    if (side <= 0 || width <= 0 || height <= 0)
        return std::nullopt;
    // Because s exceeds neither dimension, width - s and height - s cannot be negative and the
    // square always fits.
    const std::int64_t s = std::min({ side, width, height });
    const std::int64_t half = s / 2;
    // With width 100, side 11 and x 98, the centred origin 93 is pulled back to 89, covering 89 to
    // 99. An even side reaches one pixel further before x than after it.
    const std::int64_t originX = std::min(std::max<std::int64_t>(x - half, 0), width - s);
    const std::int64_t originY = std::min(std::max<std::int64_t>(y - half, 0), height - s);
    return PixelRect { originX, originY, s };
}

std::optional<Color> pixelColor(const ViewerImage& image, std::int64_t x, std::int64_t y)
{
    if (image.levels.empty() || x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return std::nullopt;
    const ViewerImage::Level& level = image.full();
    // The row step comes from the level and not from its width, so padded rows are read correctly.
    const std::uint8_t* pixel
        = level.pixels.data() + std::size_t(y) * std::size_t(level.bytesPerRow) + std::size_t(x) * 4;
    return Color { pixel[2], pixel[1], pixel[0] };
}

QString analysisKey(std::int64_t itemID, std::int64_t rotation, std::int64_t thumbnailGeneration, std::int64_t width,
    std::int64_t height, bool shown)
{
    // The inserted numbers contain no percent sign, so a later arg call cannot mistake earlier
    // output for a placeholder.
    return QStringLiteral("%1-%2-%3-%4x%5-%6")
        .arg(itemID)
        .arg(rotation)
        .arg(thumbnailGeneration)
        .arg(width)
        .arg(height)
        .arg(shown ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace Branwick::ImageAnalysis
