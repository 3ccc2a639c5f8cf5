// The thumbnail path's own reduction and turning are held against libvips on the same pixels:
// the sizes must be libvips' exactly, the reduced pixels within fixed-point rounding of its
// Lanczos reduction, and the turns exactly its automatic rotation.

#include "Branwick/PixelResize.h"
#include "Branwick/Vips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

namespace Branwick::PixelResize {

// Failures name sizes as sizes.
static void PrintTo(const Size& size, std::ostream* stream)
{
    *stream << size.width << "x" << size.height;
}

} // namespace Branwick::PixelResize

using namespace Branwick;
using namespace Branwick::PixelResize;

namespace {

// The pixels are copied into the libvips image, so it stays valid after the given buffer is gone.
VipsRef vipsImage(const PixelBuffer& image)
{
    return VipsRef(vips_image_new_from_memory_copy(
        image.pixels.data(), image.pixels.size(), image.width, image.height, image.bands, VIPS_FORMAT_UCHAR));
}

PixelBuffer pixelsOf(VipsImage* image)
{
    // The memory returned by libvips belongs to the caller and is released with g_free, which
    // accepts null. If writing failed, the result keeps its sizes but has no pixels, so a
    // comparison with real pixels fails.
    std::size_t length = 0;
    void* memory = vips_image_write_to_memory(image, &length);
    PixelBuffer result { image->Xsize, image->Ysize, image->Bands, {} };
    if (memory)
        result.pixels.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + length);
    g_free(memory);
    return result;
}

// Gradients, hard-edged blocks, thin lines and noise from a fixed seed: what a photo gives a filter.
PixelBuffer photoLike(int width, int height, int bands)
{
    PixelBuffer image { width, height, bands, {} };
    image.pixels.resize(std::size_t(width) * std::size_t(height) * std::size_t(bands));
    std::mt19937 random(20240611);
    std::uniform_int_distribution noise(-12, 12);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int band = 0; band < bands; ++band) {
                // A ramp across, a weaker one down and an offset per band, wrapped at 256. In the
                // middle of 640x480, at 320, 240, band 1 gets 127 + 64 + 40 = 231, while band 2
                // reaches 271 and wraps to 15; the wrap itself makes a hard edge.
                int level = (x * 255 / width + y * 128 / height + band * 40) % 256;
                // Inverts one in five of the 17x23 blocks, in a diagonal pattern, for edges in
                // both directions.
                if ((x / 17 + y / 23) % 5 == 0)
                    level = 255 - level;
                // Black columns one pixel wide at x = 3, 100, 197 and so on. The white rows come
                // after them and win where they cross.
                if (x % 97 == 3)
                    level = 0;
                if (y % 61 == 7)
                    level = 255;
                // The noise is added last, so the lines carry it too. Clamping must come before
                // the narrowing to a byte, where 255 + 5 would otherwise wrap to 4.
                level = std::clamp(level + noise(random), 0, 255);
                // Rows follow one another without padding and the bands of a pixel lie side by
                // side. With width 31 and 3 bands, x = 2, y = 1, band 1 is byte (31 + 2) * 3 + 1 =
                // 100.
                image.pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(bands)
                    + std::size_t(band)]
                    = std::uint8_t(level);
            }
        }
    }
    return image;
}

// The box is a square with sides of maxPixel.
struct FitCase {
    int width;
    int height;
    int maxPixel;
};

class FittedSizeAgainstLibvips : public testing::TestWithParam<FitCase> { };

TEST_P(FittedSizeAgainstLibvips, IsLibvipsThumbnailSize)
{
    ASSERT_TRUE(ensureVipsStarted());
    const auto [width, height, maxPixel] = GetParam();
    VipsRef black;
    // Only the resulting size is compared, so the content does not matter and a black image will
    // do.
    ASSERT_EQ(vips_black(black.out(), width, height, nullptr), 0);
    VipsRef bytes;
    ASSERT_EQ(vips_cast_uchar(black.get(), bytes.out(), nullptr), 0);
    VipsRef thumbnail;
    // The width is a plain argument and the height an option, both maxPixel to give the square
    // box. VIPS_SIZE_DOWN forbids enlarging, so 100x50 in 256 keeps its size, and turning is
    // switched off so the sides cannot be swapped.
    ASSERT_EQ(vips_thumbnail_image(bytes.get(), thumbnail.out(), maxPixel, "height", maxPixel, "size", VIPS_SIZE_DOWN,
                  "no_rotate", TRUE, nullptr),
        0);
    EXPECT_EQ(fittedSize(width, height, maxPixel), (Size { thumbnail.get()->Xsize, thumbnail.get()->Ysize }))
        << width << "x" << height << " in " << maxPixel;
}

// Besides ordinary photo shapes there are odd sizes that test the rounding, such as 577x433, where
// the height comes to about 192.1, images already inside the box, and strips whose short side
// would fall below one pixel: 3 * 256 / 4000 is about 0.19.
INSTANTIATE_TEST_SUITE_P(Sizes, FittedSizeAgainstLibvips,
    testing::Values(FitCase { 640, 480, 256 }, FitCase { 641, 479, 256 }, FitCase { 577, 433, 256 },
        FitCase { 4000, 3, 256 }, FitCase { 3, 4000, 256 }, FitCase { 255, 300, 256 }, FitCase { 256, 256, 256 },
        FitCase { 257, 1, 256 }, FitCase { 1, 1, 256 }, FitCase { 100, 50, 256 }, FitCase { 6000, 4000, 256 },
        FitCase { 6000, 4000, 512 }, FitCase { 767, 511, 256 }, FitCase { 513, 2, 256 }, FitCase { 1000, 999, 256 }));

TEST(FittedSize, IsEmptyWithoutPositiveSizes)
{
    // A zero or negative side, or box, yields the default Size instead of a division by zero or a
    // negative result.
    EXPECT_EQ(fittedSize(0, 10, 256), Size {});
    EXPECT_EQ(fittedSize(10, -1, 256), Size {});
    EXPECT_EQ(fittedSize(10, 10, 0), Size {});
}

// Width and height are given separately, so the two directions may shrink by different factors.
struct ReduceCase {
    int sourceWidth;
    int sourceHeight;
    int width;
    int height;
};

// GoogleTest prints a failing parameter through this operator; without it the case would appear as
// raw bytes.
std::ostream& operator<<(std::ostream& stream, const ReduceCase& c)
{
    return stream << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height;
}

class ReducedAgainstLibvips : public testing::TestWithParam<ReduceCase> { };

// libvips quantises sample positions to 1/64 pixel and truncates 12-bit weights, we sample exactly
// with normalised 14-bit weights: a level or two apart at sharp edges, no more.
TEST_P(ReducedAgainstLibvips, StaysWithinRounding)
{
    ASSERT_TRUE(ensureVipsStarted());
    const ReduceCase& c = GetParam();
    for (const int bands : { 1, 3 }) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        const PixelBuffer source = photoLike(c.sourceWidth, c.sourceHeight, bands);
        const VipsRef input = vipsImage(source);
        VipsRef output;
        // The positional scale is the horizontal one and "vscale" the vertical. libvips takes
        // factors instead of a target size: 1250x63 to 256x13 is 0.2048 across and about 0.2063
        // down. The size it arrives at is checked against ours below.
        ASSERT_EQ(vips_resize(input.get(), output.out(), double(c.width) / c.sourceWidth, "vscale",
                      double(c.height) / c.sourceHeight, "kernel", VIPS_KERNEL_LANCZOS3, nullptr),
            0);
        const PixelBuffer expected = pixelsOf(output.get());

        const std::optional<PixelBuffer> ours = reduced(source, c.width, c.height);
        ASSERT_TRUE(ours);
        // These checks are fatal because the loop below walks both buffers with one index, up to
        // the length of the expected one.
        ASSERT_EQ(ours->width, expected.width);
        ASSERT_EQ(ours->height, expected.height);
        ASSERT_EQ(ours->bands, bands);
        ASSERT_EQ(ours->pixels.size(), expected.pixels.size());
        double total = 0;
        int largest = 0;
        for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
            const int difference = std::abs(int(ours->pixels[i]) - int(expected.pixels[i]));
            total += difference;
            largest = std::max(largest, difference);
        }
        // The mean catches a slight shift over the whole image, which the limit on single pixels
        // would let through; the largest difference catches a few bad pixels, which the mean would
        // hide.
        EXPECT_LT(total / double(expected.pixels.size()), 0.5);
        EXPECT_LE(largest, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, ReducedAgainstLibvips,
    testing::Values(ReduceCase { 640, 480, 256, 192 }, // 2.5
        ReduceCase { 576, 432, 256, 192 }, // 2.25
        ReduceCase { 384, 288, 256, 192 }, // 1.5
        ReduceCase { 999, 750, 256, 192 }, // 3.9
        ReduceCase { 300, 300, 100, 100 }, // 3: some taps fall exactly on a pixel centre
        ReduceCase { 500, 375, 300, 225 }, // 5/3, the same in a fraction
        ReduceCase { 500, 375, 256, 192 }, // an 8x decoded 4000x3000
        ReduceCase { 450, 300, 200, 220 }, // different factors across and down
        ReduceCase { 640, 480, 640, 200 }, // down only
        ReduceCase { 640, 480, 150, 480 }, // across only
        ReduceCase { 1250, 63, 256, 13 }, // beyond twice the gap: block averages first
        ReduceCase { 33, 20, 10, 9 }, ReduceCase { 7, 7, 2, 3 }, ReduceCase { 5, 40, 1, 1 }));

// On an even image each output pixel is the level times the sum of its weights. Should rounding
// leave that sum slightly off one, the level would drift, showing first near the bright end, so
// exact equality is demanded.
TEST(Reduced, KeepsConstantImagesExactly)
{
    for (const int bands : { 1, 3 }) {
        for (const int level : { 0, 1, 128, 254, 255 }) {
            const PixelBuffer source { 157, 131, bands,
                std::vector<std::uint8_t>(157 * 131 * std::size_t(bands), std::uint8_t(level)) };
            // The sizes reduce in both directions, down only, across only, and to a single pixel
            // that draws on the whole image.
            for (const auto [width, height] : { Size { 64, 53 }, Size { 157, 40 }, Size { 17, 131 }, Size { 1, 1 } }) {
                const std::optional<PixelBuffer> result = reduced(source, width, height);
                ASSERT_TRUE(result);
                EXPECT_TRUE(std::all_of(result->pixels.begin(), result->pixels.end(),
                    [level](std::uint8_t value) { return value == level; }))
                    << "level " << level << ", " << bands << " bands, to " << width << "x" << height;
            }
        }
    }
}

TEST(Reduced, SameSizeIsACopy)
{
    const PixelBuffer source = photoLike(31, 17, 3);
    // Without a change of size no filtering may touch the pixels, so the noisy source must come
    // back byte for byte.
    const std::optional<PixelBuffer> result = reduced(source, 31, 17);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, 31);
    EXPECT_EQ(result->height, 17);
    EXPECT_EQ(result->bands, 3);
    EXPECT_EQ(result->pixels, source.pixels);
}

// The text in what serves to name the case in failure messages.
struct BadReduction {
    const char* what;
    PixelBuffer source;
    int width;
    int height;
};

void PrintTo(const BadReduction& c, std::ostream* stream)
{
    *stream << c.what;
}

class ReducedRefuses : public testing::TestWithParam<BadReduction> { };

TEST_P(ReducedRefuses, GivesNothing)
{
    const BadReduction& c = GetParam();
    EXPECT_FALSE(reduced(c.source, c.width, c.height));
    if (!c.source.isConsistent()) {
        // Nor is a buffer that does not hold its pixels turned.
        const PixelBuffer turned = oriented(c.source, 6);
        // Orientation 6 would swap the sides, 4x3 into 3x4, so unchanged sizes and bytes show that
        // the buffer was handed back as it came.
        EXPECT_EQ(turned.width, c.source.width);
        EXPECT_EQ(turned.height, c.source.height);
        EXPECT_EQ(turned.pixels, c.source.pixels);
    }
}

// A valid buffer, so that in the cases using it the wanted size alone is the reason for refusal.
const PixelBuffer fourByThree { 4, 3, 1, std::vector<std::uint8_t>(12, 9) };

// 4x3 with 3 bands needs 36 bytes, so 35 is one short, and with 1 band it needs 12, so 13 is one
// over. The two-band buffer has its full 24 bytes and is refused for its band count. Enlarging is
// refused in either direction, even when the other side shrinks.
INSTANTIATE_TEST_SUITE_P(Inputs, ReducedRefuses,
    testing::Values(BadReduction { "too few bytes", { 4, 3, 3, std::vector<std::uint8_t>(35) }, 2, 2 },
        BadReduction { "too many bytes", { 4, 3, 1, std::vector<std::uint8_t>(13) }, 2, 2 },
        BadReduction { "two bands", { 4, 3, 2, std::vector<std::uint8_t>(24) }, 2, 2 },
        BadReduction { "no width", { 0, 3, 1, {} }, 1, 1 }, BadReduction { "negative height", { 4, -3, 1, {} }, 1, 1 },
        BadReduction { "zero width wanted", fourByThree, 0, 2 },
        BadReduction { "negative height wanted", fourByThree, 2, -1 },
        BadReduction { "wider than the source", fourByThree, 5, 2 },
        BadReduction { "taller than the source", fourByThree, 2, 4 }));

class OrientedAgainstLibvips : public testing::TestWithParam<long> { };

TEST_P(OrientedAgainstLibvips, TurnsLikeAutorot)
{
    ASSERT_TRUE(ensureVipsStarted());
    const long orientation = GetParam();
    for (const int bands : { 1, 3 }) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", " << bands << " bands");
        // Every byte distinct, so any misplaced pixel or band shows.
        PixelBuffer image { 3, 2, bands, {} };
        // At most 18 values, 10 to 27, so they fit a byte without repeating. Unequal sides make a
        // missing swap of width and height show as well.
        for (int i = 0; i < 3 * 2 * bands; ++i)
            image.pixels.push_back(std::uint8_t(10 + i));

        PixelBuffer expected = image;
        // Outside 1 to 8 libvips is not consulted and the untouched source remains the expected
        // result.
        if (orientation >= 1 && orientation <= 8) {
            VipsRef input = vipsImage(image);
            // vips_autorot takes the turn from this metadata field, which an image made from bare
            // memory does not carry.
            vips_image_set_int(input.get(), VIPS_META_ORIENTATION, int(orientation));
            VipsRef upright;
            ASSERT_EQ(vips_autorot(input.get(), upright.out(), nullptr), 0);
            expected = pixelsOf(upright.get());
        }

        const PixelBuffer turned = oriented(image, orientation);
        EXPECT_EQ(turned.width, expected.width);
        EXPECT_EQ(turned.height, expected.height);
        EXPECT_EQ(turned.bands, bands);
        EXPECT_EQ(turned.pixels, expected.pixels);
    }
}

// 0 and 9 are not orientations: the image stays as it is.
INSTANTIATE_TEST_SUITE_P(Orientations, OrientedAgainstLibvips, testing::Range(0L, 10L));

} // namespace
