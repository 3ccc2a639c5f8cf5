/*
 * Checks the pixel arithmetic behind histograms, clipping marks, colour readout and crops. Two
 * helpers build the inputs: one makes an analysis buffer in R, G, B, A order, the other a viewer
 * image in premultiplied B, G, R, A order, and the code under test converts from the second to the
 * first when it makes a buffer. Buffers hold colours drawn over black together with their alpha,
 * which the clipping cases use to recover a pixel's own colour. Sizes, thresholds and positions
 * are tested mainly at their limits.
 */
#include "Branwick/ImageAnalysis.h"

#include <gtest/gtest.h>

#include <limits>

namespace Analysis = Branwick::ImageAnalysis;
using Analysis::Buffer;

namespace {

// A buffer of the given R, G, B, A pixels in one row.
Buffer row(std::initializer_list<std::array<std::uint8_t, 4>> pixels)
{
    Buffer buffer;
    buffer.width = std::int64_t(pixels.size());
    buffer.height = 1;
    for (const auto& pixel : pixels)
        buffer.pixels.insert(buffer.pixels.end(), pixel.begin(), pixel.end());
    return buffer;
}

// A one-level image of w x h premultiplied B, G, R, A pixels, all the same.
Branwick::ViewerImage uniform(int width, int height, std::array<std::uint8_t, 4> bgra)
{
    Branwick::ViewerImage image;
    // The third value is the row stride in bytes; at width * 4 the rows follow each other without
    // padding.
    Branwick::ViewerImage::Level level { width, height, width * 4, {} };
    for (int i = 0; i < width * height; ++i)
        level.pixels.insert(level.pixels.end(), bgra.begin(), bgra.end());
    image.levels.push_back(std::move(level));
    image.fileWidth = width;
    image.fileHeight = height;
    return image;
}

struct SizeCase {
    std::int64_t width;
    std::int64_t height;
    std::optional<std::pair<std::int64_t, std::int64_t>> expected;
};
class FittedSize : public testing::TestWithParam<SizeCase> { };

TEST_P(FittedSize, KeepsTheAspectWithin2048)
{
    EXPECT_EQ(Analysis::fittedSize(GetParam().width, GetParam().height), GetParam().expected);
}

// The longer side is cut to 2048 and the other is rounded: 4000 * 2048 / 6000 = 1365.3 gives 1365,
// and 1000 * 2048 / 2049 = 999.5 gives 1000. 10000 x 2 would round to height 0, so it is held at
// 1. Sizes that already fit are not enlarged, and a zero or negative side gives no size.
INSTANTIATE_TEST_SUITE_P(Sizes, FittedSize,
    testing::Values(SizeCase { 6000, 4000, std::pair { 2048, 1365 } },
        SizeCase { 4000, 3000, std::pair { 2048, 1536 } }, SizeCase { 2049, 1000, std::pair { 2048, 1000 } },
        SizeCase { 10000, 2, std::pair { 2048, 1 } }, SizeCase { 2048, 10, std::pair { 2048, 10 } },
        SizeCase { 0, 10, std::nullopt }, SizeCase { 10, -1, std::nullopt }));

TEST(ImageAnalysis, HistogramCountsEachPixelOncePerChannel)
{
    const auto histogram = Analysis::makeHistogram(row({ { 10, 20, 30, 255 } }));
    EXPECT_EQ(histogram.red[10], 1);
    EXPECT_EQ(histogram.green[20], 1);
    EXPECT_EQ(histogram.blue[30], 1);
    EXPECT_EQ(histogram.peak(), 1);
    EXPECT_FALSE(histogram.isEmpty());
    EXPECT_TRUE(Analysis::Histogram::empty().isEmpty());
    // Red and blue both have two pixels at 0, while green splits into one at 0 and one at 9, so
    // the peak is the fullest single bin of any channel.
    const auto two = Analysis::makeHistogram(row({ { 0, 0, 0, 255 }, { 0, 9, 0, 255 } }));
    EXPECT_EQ(two.red[0], 2);
    EXPECT_EQ(two.peak(), 2);
}

struct ClipCase {
    std::array<std::uint8_t, 4> pixel; // R, G, B, A of the buffer (over black)
    std::uint8_t highlight;
    std::uint8_t shadow;
    std::optional<std::array<std::uint8_t, 4>> mark; // the mask's bytes; none for no mask
};
class ClippingMask : public testing::TestWithParam<ClipCase> { };

TEST_P(ClippingMask, MarksHighlightsRedAndShadowsBlue)
{
    const ClipCase& c = GetParam();
    // No mask is returned when no pixel is marked, so callers must handle an absent mask as well
    // as a filled one.
    const auto mask = Analysis::makeClippingMask(row({ c.pixel }), c.highlight, c.shadow);
    ASSERT_EQ(mask.has_value(), c.mark.has_value());
    if (mask)
        EXPECT_EQ(std::vector<std::uint8_t>(c.mark->begin(), c.mark->end()), mask->pixels);
}

// The colour stays at 255 beside an alpha of 200, so mask bytes are not premultiplied, unlike the
// viewer image's pixels.
constexpr std::array<std::uint8_t, 4> redMark { 255, 0, 0, 200 };
constexpr std::array<std::uint8_t, 4> blueMark { 0, 0, 255, 200 };

// One channel at or above the highlight limit is enough, but a shadow needs all three at or below
// its limit, so 5, 5, 6 stays unmarked. Colours are divided by their coverage first: 128 at alpha
// 128 becomes 255, a highlight, and 64 becomes about 127, which is neither.
INSTANTIATE_TEST_SUITE_P(Pixels, ClippingMask,
    testing::Values(ClipCase { { 250, 0, 0, 255 }, 250, 5, redMark },
        ClipCase { { 255, 255, 255, 255 }, 250, 5, redMark }, ClipCase { { 5, 5, 5, 255 }, 250, 5, blueMark },
        ClipCase { { 0, 0, 0, 255 }, 250, 5, blueMark }, ClipCase { { 5, 5, 6, 255 }, 250, 5, std::nullopt },
        ClipCase { { 249, 249, 249, 255 }, 250, 5, std::nullopt },
        // both tests hold: the highlight wins
        ClipCase { { 100, 100, 100, 255 }, 90, 120, redMark },
        // transparent: black only because it was drawn over black
        ClipCase { { 0, 0, 0, 0 }, 250, 5, std::nullopt },
        // half covered white is a highlight by its own colour
        ClipCase { { 128, 128, 128, 128 }, 250, 5, redMark },
        // half covered mid grey is neither
        ClipCase { { 64, 64, 64, 128 }, 250, 5, std::nullopt }));

TEST(ImageAnalysis, ThresholdsAreRoundedAndKeptInRange)
{
    // Limits come in as doubles and end up as whole values from 0 to 255. Infinity is clamped like
    // any large number; only NaN, which has no order, takes the second argument as its default.
    EXPECT_EQ(Analysis::thresholdValue(254.5, 250), 255);
    EXPECT_EQ(Analysis::thresholdValue(249.4, 250), 249);
    EXPECT_EQ(Analysis::thresholdValue(300, 250), 255);
    EXPECT_EQ(Analysis::thresholdValue(-4, 5), 0);
    EXPECT_EQ(Analysis::thresholdValue(std::numeric_limits<double>::infinity(), 250), 255);
    EXPECT_EQ(Analysis::thresholdValue(std::numeric_limits<double>::quiet_NaN(), 5), 5);
}

TEST(ImageAnalysis, PixelLocationsAndCropsStayInsideTheImage)
{
    using Loc = std::optional<std::pair<std::int64_t, std::int64_t>>;
    // Positions are fractions of the size, so 1.0 * 100 gives 100, one past the last column, and
    // is pulled back to 99.
    EXPECT_EQ(Analysis::pixelLocation(1.0, 1.0, 100, 50), (Loc { { 99, 49 } }));
    EXPECT_EQ(Analysis::pixelLocation(-0.2, 0.5, 100, 50), (Loc { { 0, 25 } }));
    EXPECT_EQ(Analysis::pixelLocation(0.5, 0.5, 0, 50), Loc {});
    // NaN counts as position 0 on its own axis only; the other axis still gives 0.5 * 10 = 5.
    EXPECT_EQ(Analysis::pixelLocation(std::numeric_limits<double>::quiet_NaN(), 0.5, 10, 10), (Loc { { 0, 5 } }));

    using Rect = Analysis::PixelRect;
    EXPECT_EQ(Analysis::cropRect(0, 0, 28, 100, 100), (Rect { 0, 0, 28 }));
    // The square is centred on the pixel and then shifted inside: 99 - 14 = 85 would run past the
    // edge, so it starts at 100 - 28 = 72 and keeps its size.
    EXPECT_EQ(Analysis::cropRect(99, 99, 28, 100, 100), (Rect { 72, 72, 28 }));
    // A side longer than the image shrinks to the shorter edge, here 20, and is centred again with
    // that size: y = 50 - 10 = 40.
    EXPECT_EQ(Analysis::cropRect(50, 50, 28, 20, 100), (Rect { 0, 40, 20 }));
    EXPECT_EQ(Analysis::cropRect(5, 5, 0, 20, 100), std::nullopt);
}

TEST(ImageAnalysis, PixelColourIsReadFromTheTopLeftOverBlack)
{
    Branwick::ViewerImage image = uniform(3, 2, { 0, 0, 0, 255 });
    image.levels[0].pixels[0] = 30; // B of (0, 0)
    image.levels[0].pixels[2] = 10; // R
    using Color = Analysis::Color;
    EXPECT_EQ(Analysis::pixelColor(image, 0, 0), (Color { 10, 0, 30 }));
    EXPECT_EQ(Analysis::pixelColor(image, 0, 1), (Color { 0, 0, 0 }));
    // Columns run from 0 to 2 and rows from 0 to 1, so an index equal to the width or height is
    // already outside and gives no colour.
    EXPECT_EQ(Analysis::pixelColor(image, 3, 0), std::nullopt);
    EXPECT_EQ(Analysis::pixelColor(image, 0, 2), std::nullopt);
}

TEST(ImageAnalysis, BufferIsTheImageAveragedDownWithItsCoverage)
{
    // 4096 x 2 of half-covered red (premultiplied 128) halves to 2048 x 1 of the same.
    const auto buffer = Analysis::makeBuffer(uniform(4096, 2, { 0, 0, 128, 128 }));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width, 2048);
    EXPECT_EQ(buffer->height, 1);
    // Red was byte 2 in the viewer image and is byte 0 here. It stays at 128, still multiplied by
    // the coverage, which is kept in byte 3.
    EXPECT_EQ(buffer->pixels[0], 128);
    EXPECT_EQ(buffer->pixels[1], 0);
    EXPECT_EQ(buffer->pixels[3], 128);
    // An image without levels has no pixels to average and gives no buffer.
    EXPECT_EQ(Analysis::makeBuffer(Branwick::ViewerImage {}), std::nullopt);
}

TEST(ImageAnalysis, AnalysisKeyNamesEverythingTheAnalysisDependsOn)
{
    // Any input that changes must change the key, or a result computed for other settings would be
    // taken as current.
    EXPECT_EQ(Analysis::analysisKey(42, 1, 3, 6000, 4000, true), QStringLiteral("42-1-3-6000x4000-true"));
    EXPECT_EQ(Analysis::analysisKey(-7, 0, 0, 0, 0, false), QStringLiteral("-7-0-0-0x0-false"));
}

} // namespace
