#include "PixelResize.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace Branwick::PixelResize {

namespace {

constexpr int lobes = 3;
constexpr int weightBits = 14;
constexpr int weightOne = 1 << weightBits;
constexpr int weightHalf = weightOne / 2;
// A reduction by twice this or more first averages blocks of floor(factor / gap) pixels, which
// leaves the Lanczos filter a factor from gap to twice the gap: its window would otherwise grow with
// the factor, for little visible difference. libvips' resize reduces the same way.
constexpr double reduceGap = 2.0;

std::uint8_t clampedLevel(std::int32_t sum)
{
    // C++20 shifts negative values arithmetically, so this rounds half up on both sides of zero.
    const std::int32_t level = (sum + weightHalf) >> weightBits;
    return std::uint8_t(std::clamp(level, 0, 255));
}

// The taps of every output position along one axis, in fixed point. Taps beyond the edges are
// folded onto the edge pixel, as if the image were extended by copying it.
struct AxisFilter {
    int stride = 0; // weights reserved per output position, an even number
    std::vector<int> first; // first source index of each output position
    std::vector<int> count; // taps used by each output position
    std::vector<std::int16_t> weights; // stride per output position, each set summing to weightOne

    const std::int16_t* weightsOf(int position) const { return weights.data() + std::size_t(position) * stride; }
};

// factor is source pixels per output pixel (at least 1); sourceSize may be smaller than
// outputSize * factor after a block average, which rounds up.
AxisFilter lanczosFilter(int sourceSize, int outputSize, double factor)
{
    const int halfWidth = int(std::nearbyint(lobes * factor));
    const int span = 2 * halfWidth + 1;
    AxisFilter filter;
    // Even, so that the weights can be read in pairs; the padding stays zero.
    filter.stride = (std::min(span, sourceSize) + 1) & ~1;
    filter.first.resize(std::size_t(outputSize));
    filter.count.resize(std::size_t(outputSize));
    filter.weights.assign(std::size_t(outputSize) * std::size_t(filter.stride), 0);

    auto raw = std::vector<double>(std::size_t(span));
    auto folded = std::vector<double>(std::size_t(filter.stride));
    auto fixed = std::vector<int>(std::size_t(filter.stride));
    for (int out = 0; out < outputSize; ++out) {
        // Pixel centres sit at index + 0.5 on both sides.
        const double centre = (out + 0.5) * factor;
        const int nearest = int(std::floor(centre));
        // Lanczos: sin(pi x) sin(pi x / 3) 3 / (pi x)^2 for |x| < 3. The taps step the angle of the
        // second sine evenly, so one sine and cosine per position rotate on from tap to tap, and
        // sin(3a) = 3 sin(a) - 4 sin(a)^3 gives the first.
        const double start = (nearest - halfWidth + 0.5 - centre) / factor;
        const double step = 1.0 / factor;
        const double angleStep = std::numbers::pi / lobes * step;
        const double stepSine = std::sin(angleStep);
        const double stepCosine = std::cos(angleStep);
        double sine = std::sin(std::numbers::pi / lobes * start);
        double cosine = std::cos(std::numbers::pi / lobes * start);
        double total = 0.0;
        for (int tap = 0; tap < span; ++tap) {
            const double x = start + tap * step;
            double weight = 0.0;
            if (std::abs(x) < 1e-9) {
                // The centre, where the quotient would only amplify rounding in the sine.
                weight = 1.0;
            } else if (x > -lobes && x < lobes) {
                const double px = std::numbers::pi * x;
                weight = lobes * (3.0 - 4.0 * sine * sine) * sine * sine / (px * px);
            }
            raw[std::size_t(tap)] = weight;
            total += weight;
            const double nextSine = sine * stepCosine + cosine * stepSine;
            cosine = cosine * stepCosine - sine * stepSine;
            sine = nextSine;
        }
        const int first = std::clamp(nearest - halfWidth, 0, sourceSize - 1);
        const int last = std::clamp(nearest + halfWidth, 0, sourceSize - 1);
        const int count = last - first + 1;
        std::fill(folded.begin(), folded.end(), 0.0);
        for (int tap = 0; tap < span; ++tap) {
            const int source = std::clamp(nearest - halfWidth + tap, 0, sourceSize - 1);
            folded[std::size_t(source - first)] += raw[std::size_t(tap)] / total;
        }

        // Rounded weights rarely sum to exactly one: the remainder goes to the largest, so flat
        // areas keep their level.
        int sum = 0;
        int largest = 0;
        for (int tap = 0; tap < count; ++tap) {
            fixed[std::size_t(tap)] = int(std::floor(folded[std::size_t(tap)] * weightOne + 0.5));
            sum += fixed[std::size_t(tap)];
            if (fixed[std::size_t(tap)] > fixed[std::size_t(largest)])
                largest = tap;
        }
        fixed[std::size_t(largest)] += weightOne - sum;

        filter.first[std::size_t(out)] = first;
        filter.count[std::size_t(out)] = count;
        std::int16_t* weights = filter.weights.data() + std::size_t(out) * std::size_t(filter.stride);
        for (int tap = 0; tap < count; ++tap)
            weights[tap] = std::int16_t(fixed[std::size_t(tap)]);
    }
    return filter;
}

// Averages blocks of `block` rows; a last, partial block is filled up with copies of the last row.
PixelBuffer rowBlocksAveraged(const PixelBuffer& source, int block)
{
    PixelBuffer result { source.width, (source.height + block - 1) / block, source.bands, {} };
    const std::size_t rowBytes = source.rowBytes();
    result.pixels.resize(rowBytes * std::size_t(result.height));
    std::vector<std::uint32_t> sums(rowBytes);
    for (int y = 0; y < result.height; ++y) {
        std::fill(sums.begin(), sums.end(), block / 2);
        for (int row = y * block; row < (y + 1) * block; ++row) {
            const std::uint8_t* in = source.pixels.data() + std::size_t(std::min(row, source.height - 1)) * rowBytes;
            for (std::size_t i = 0; i < rowBytes; ++i)
                sums[i] += in[i];
        }
        std::uint8_t* out = result.pixels.data() + std::size_t(y) * rowBytes;
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = std::uint8_t(sums[i] / std::uint32_t(block));
    }
    return result;
}

// Averages blocks of `block` columns of `rows` rows, with the same edge rule as rows; out holds
// ceil(width / block) pixels per row.
void columnBlocksAveraged(
    const std::uint8_t* in, int width, int rows, int bands, int block, std::vector<std::uint8_t>& out)
{
    const int blocks = (width + block - 1) / block;
    out.resize(std::size_t(blocks) * std::size_t(rows) * std::size_t(bands));
    std::uint8_t* to = out.data();
    for (int y = 0; y < rows; ++y, in += std::size_t(width) * std::size_t(bands)) {
        for (int x = 0; x < blocks; ++x) {
            for (int band = 0; band < bands; ++band) {
                std::uint32_t sum = std::uint32_t(block / 2);
                for (int column = x * block; column < (x + 1) * block; ++column)
                    sum += in[std::min(column, width - 1) * bands + band];
                *to++ = std::uint8_t(sum / std::uint32_t(block));
            }
        }
    }
}

// Output rows are weighted sums of `count` source rows `stride` bytes apart: the same weight for a
// whole row, so the work runs over contiguous bytes. Two rows at a time meet the 16-bit
// multiply-add, whose weight pairs are read straight from the (even, zero-padded) weights.
struct RowSum {
    const std::uint8_t* in;
    std::size_t stride;
    const std::int16_t* weights;
    int count;
    std::uint8_t* out;

    // Row offsets of a tap pair; a lone last tap pairs with itself at weight zero.
    const std::uint8_t* second(const std::uint8_t* row, int tap) const { return tap + 1 < count ? row + stride : row; }
    std::int32_t pair(int tap) const
    {
        std::int32_t pair;
        std::memcpy(&pair, weights + tap, sizeof pair);
        return pair;
    }

    void scalar(std::size_t from, std::size_t to) const
    {
        for (std::size_t i = from; i < to; ++i) {
            std::int32_t sum = 0;
            const std::uint8_t* row = in + i;
            for (int tap = 0; tap < count; ++tap, row += stride)
                sum += std::int32_t(*row) * weights[tap];
            out[i] = clampedLevel(sum);
        }
    }

#if defined(__x86_64__)
    // 16 bytes from offset i. SSE2 is part of every x86-64; AVX2 is looked for at run time.
    void tile16(std::size_t i) const
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i sum0 = _mm_set1_epi32(weightHalf);
        __m128i sum1 = sum0;
        __m128i sum2 = sum0;
        __m128i sum3 = sum0;
        const std::uint8_t* row = in + i;
        for (int tap = 0; tap < count; tap += 2, row += 2 * stride) {
            const __m128i weight = _mm_set1_epi32(pair(tap));
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second(row, tap)));
            const __m128i low = _mm_unpacklo_epi8(first, next);
            const __m128i high = _mm_unpackhi_epi8(first, next);
            sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), weight));
            sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), weight));
            sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), weight));
            sum3 = _mm_add_epi32(sum3, _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), weight));
        }
        // The saturating packs clamp to 0...255.
        const __m128i words0 = _mm_packs_epi32(_mm_srai_epi32(sum0, weightBits), _mm_srai_epi32(sum1, weightBits));
        const __m128i words1 = _mm_packs_epi32(_mm_srai_epi32(sum2, weightBits), _mm_srai_epi32(sum3, weightBits));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words0, words1));
    }

    // The last tile overlaps the one before rather than leaving a scalar tail.
    void run16(std::size_t length) const
    {
        if (length < 16)
            return scalar(0, length);
        std::size_t i = 0;
        for (; i + 16 <= length; i += 16)
            tile16(i);
        if (i < length)
            tile16(length - 16);
    }

    __attribute__((target("avx2"))) void tile32(std::size_t i) const
    {
        const __m256i zero = _mm256_setzero_si256();
        __m256i sum0 = _mm256_set1_epi32(weightHalf);
        __m256i sum1 = sum0;
        __m256i sum2 = sum0;
        __m256i sum3 = sum0;
        const std::uint8_t* row = in + i;
        for (int tap = 0; tap < count; tap += 2, row += 2 * stride) {
            const __m256i weight = _mm256_set1_epi32(pair(tap));
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second(row, tap)));
            // Unpacking works within each 128-bit half; the packs below undo it the same way.
            const __m256i low = _mm256_unpacklo_epi8(first, next);
            const __m256i high = _mm256_unpackhi_epi8(first, next);
            sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), weight));
            sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), weight));
            sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), weight));
            sum3 = _mm256_add_epi32(sum3, _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), weight));
        }
        const __m256i words0
            = _mm256_packs_epi32(_mm256_srai_epi32(sum0, weightBits), _mm256_srai_epi32(sum1, weightBits));
        const __m256i words1
            = _mm256_packs_epi32(_mm256_srai_epi32(sum2, weightBits), _mm256_srai_epi32(sum3, weightBits));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(words0, words1));
    }

    __attribute__((target("avx2"))) void run32(std::size_t length) const
    {
        if (length < 32)
            return run16(length);
        std::size_t i = 0;
        for (; i + 32 <= length; i += 32)
            tile32(i);
        if (i + 16 >= length && i < length)
            tile16(length - 16);
        else if (i < length)
            tile32(length - 32);
    }
#endif

    void run(std::size_t length) const
    {
#if defined(__x86_64__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2)
            return run32(length);
        run16(length);
#else
        scalar(0, length);
#endif
    }
};

void weightedRows(const std::uint8_t* in, std::size_t stride, const std::int16_t* weights, int count, std::uint8_t* out,
    std::size_t length)
{
    RowSum { in, stride, weights, count, out }.run(length);
}

// Columns become rows, so that the horizontal reduction runs as a vertical one: out holds `width`
// rows of `height` pixels. Each output row is written front to back, so a pixel may be copied as a
// whole word whose spare byte the next pixel overwrites; the last of a row, or of the input, is
// copied exactly.
template <int bands> void transposeBands(const std::uint8_t* in, int width, int height, std::uint8_t* out)
{
    const std::size_t inRow = std::size_t(width) * bands;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* from = in + std::size_t(x) * bands;
        std::uint8_t* to = out + std::size_t(x) * std::size_t(height) * bands;
        int y = 0;
        if constexpr (bands == 3) {
            if (x + 1 < width) {
                for (; y + 1 < height; ++y, from += inRow, to += bands)
                    std::memcpy(to, from, 4);
            }
        }
        for (; y < height; ++y, from += inRow, to += bands)
            std::memcpy(to, from, bands);
    }
}

void transpose(const std::uint8_t* in, int width, int height, int bands, std::uint8_t* out)
{
    if (bands == 3)
        transposeBands<3>(in, width, height, out);
    else
        transposeBands<1>(in, width, height, out);
}

// Output rows are made a strip at a time, so that the horizontal pass works on a strip that stays
// in cache and nothing the size of the image is allocated besides the result.
constexpr int stripRows = 16;

// The block average a reduction from `from` to `to` pixels starts with (1 for none).
int blockFor(int from, int to)
{
    return std::max(1, int(std::floor(double(from) / to / reduceGap)));
}

} // namespace

Size fittedSize(int width, int height, int maxPixel)
{
    if (width <= 0 || height <= 0 || maxPixel <= 0)
        return {};
    const double shrink = std::max(double(width) / maxPixel, double(height) / maxPixel);
    if (shrink <= 1.0)
        return { width, height };
    // Neither side may fall below one pixel, however thin the image.
    const double horizontal = std::min(shrink, double(width));
    const double vertical = std::min(shrink, double(height));
    const auto side = [](int size, double factor) { return std::max(1, int(double(size) / factor + 0.5)); };
    return { side(width, horizontal), side(height, vertical) };
}

std::optional<PixelBuffer> reduced(const PixelBuffer& source, int width, int height)
{
    if (!source.isConsistent() || width < 1 || height < 1 || width > source.width || height > source.height)
        return std::nullopt;
    if (width == source.width && height == source.height)
        return source;

    const int bands = source.bands;
    const bool reducesRows = height < source.height;
    const bool reducesColumns = width < source.width;

    PixelBuffer averagedRows;
    const PixelBuffer* rows = &source;
    const int rowBlock = reducesRows ? blockFor(source.height, height) : 1;
    if (rowBlock > 1) {
        averagedRows = rowBlocksAveraged(source, rowBlock);
        rows = &averagedRows;
    }
    const AxisFilter rowFilter
        = reducesRows ? lanczosFilter(rows->height, height, double(source.height) / height / rowBlock) : AxisFilter {};

    const int columnBlock = reducesColumns ? blockFor(source.width, width) : 1;
    const int blockedWidth = (source.width + columnBlock - 1) / columnBlock;
    const AxisFilter columnFilter = reducesColumns
        ? lanczosFilter(blockedWidth, width, double(source.width) / width / columnBlock)
        : AxisFilter {};

    PixelBuffer result { width, height, bands, {} };
    result.pixels.resize(result.rowBytes() * std::size_t(height));
    const std::size_t rowBytes = source.rowBytes();
    std::vector<std::uint8_t> strip(reducesRows ? rowBytes * stripRows : 0);
    std::vector<std::uint8_t> blockedStrip;
    std::vector<std::uint8_t> columns(reducesColumns ? std::size_t(blockedWidth) * stripRows * std::size_t(bands) : 0);
    std::vector<std::uint8_t> reducedColumns(reducesColumns ? std::size_t(width) * stripRows * std::size_t(bands) : 0);
    for (int top = 0; top < height; top += stripRows) {
        const int stripHeight = std::min(stripRows, height - top);
        const std::uint8_t* pixels = source.pixels.data() + std::size_t(top) * rowBytes;
        if (reducesRows) {
            for (int y = 0; y < stripHeight; ++y) {
                const int row = top + y;
                weightedRows(rows->pixels.data() + std::size_t(rowFilter.first[std::size_t(row)]) * rowBytes, rowBytes,
                    rowFilter.weightsOf(row), rowFilter.count[std::size_t(row)],
                    strip.data() + std::size_t(y) * rowBytes, rowBytes);
            }
            pixels = strip.data();
        }
        std::uint8_t* out = result.pixels.data() + std::size_t(top) * result.rowBytes();
        if (!reducesColumns) {
            std::copy(pixels, pixels + std::size_t(stripHeight) * rowBytes, out);
            continue;
        }
        if (columnBlock > 1) {
            columnBlocksAveraged(pixels, source.width, stripHeight, bands, columnBlock, blockedStrip);
            pixels = blockedStrip.data();
        }
        transpose(pixels, blockedWidth, stripHeight, bands, columns.data());
        const std::size_t columnBytes = std::size_t(stripHeight) * std::size_t(bands);
        for (int x = 0; x < width; ++x)
            weightedRows(columns.data() + std::size_t(columnFilter.first[std::size_t(x)]) * columnBytes, columnBytes,
                columnFilter.weightsOf(x), columnFilter.count[std::size_t(x)],
                reducedColumns.data() + std::size_t(x) * columnBytes, columnBytes);
        transpose(reducedColumns.data(), stripHeight, width, bands, out);
    }
    return result;
}

PixelBuffer oriented(PixelBuffer image, long orientation)
{
    if (orientation < 2 || orientation > 8 || !image.isConsistent())
        return image;
    const bool swapsSides = orientation >= 5;
    const int width = image.width;
    const int height = image.height;
    const int bands = image.bands;
    PixelBuffer result { swapsSides ? height : width, swapsSides ? width : height, bands, {} };
    result.pixels.resize(image.pixels.size());
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            // The source pixel that lands at (x, y).
            int sx = x;
            int sy = y;
            switch (orientation) {
            case 2:
                sx = width - 1 - x;
                break;
            case 3:
                sx = width - 1 - x;
                sy = height - 1 - y;
                break;
            case 4:
                sy = height - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = height - 1 - x;
                break;
            case 7:
                sx = width - 1 - y;
                sy = height - 1 - x;
                break;
            case 8:
                sx = width - 1 - y;
                sy = x;
                break;
            }
            const std::uint8_t* in
                = image.pixels.data() + (std::size_t(sy) * std::size_t(width) + std::size_t(sx)) * bands;
            std::uint8_t* out
                = result.pixels.data() + (std::size_t(y) * std::size_t(result.width) + std::size_t(x)) * bands;
            std::copy(in, in + bands, out);
        }
    }
    return result;
}

} // namespace Branwick::PixelResize
