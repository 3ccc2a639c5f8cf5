// Frames in each layout a player may hand out, written here from RGB with the textbook equations of
// their matrix and range, and the picture made of them: the colours come back, the planes read in
// their layout's order, and the picture is turned and mirrored onto the screen as the frame says.

#include "BranwickUI/VideoFramePicture.h"

#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

using BranwickUI::VideoFrameConverter;
using BranwickUI::VideoFramePicture;
using F = QVideoFrameFormat;

namespace {

using FrameRgb = std::array<int, 3>;
// Within each colour the channels differ by at least 10, more than the tolerance of 6, so swapped
// channels or planes cannot pass unnoticed.
constexpr FrameRgb frameRed { 230, 30, 40 };
constexpr FrameRgb frameTeal { 40, 200, 150 };
// Both sizes are even, as layouts with one chroma sample for 2 × 2 pixels need. The colours meet
// at x 8, also even, so no chroma sample covers both.
constexpr int frameWidth = 16;
constexpr int frameHeight = 8;

struct FrameCase {
    const char* name;
    F::PixelFormat format;
    F::ColorSpace space = F::ColorSpace_BT601;
    F::ColorRange range = F::ColorRange_Video;
};

std::ostream& operator<<(std::ostream& stream, const FrameCase& c)
{
    return stream << c.name;
}

struct Yuv {
    int y, u, v;
};

// Luma is scaled to 16–235 in video range and to 0–255 in full range; chroma is centred on 128.
// frameRed in BT.601 gives 94, 103, 215 in video range and 91, 99, 227 in full range, so a
// converter that mistakes the range misses the colours.
Yuv yuvOf(const FrameRgb& rgb, F::ColorSpace space, F::ColorRange range)
{
    const double kr = space == F::ColorSpace_BT709 ? 0.2126 : 0.299;
    const double kb = space == F::ColorSpace_BT709 ? 0.0722 : 0.114;
    const double r = rgb[0] / 255.0;
    const double g = rgb[1] / 255.0;
    const double b = rgb[2] / 255.0;
    const double luma = kr * r + (1 - kr - kb) * g + kb * b;
    const double pb = (b - luma) / (2 * (1 - kb));
    const double pr = (r - luma) / (2 * (1 - kr));
    const bool full = range == F::ColorRange_Full;
    // Clamped before the conversion to a byte: in full range the strongest chroma is 128 + 127.5,
    // which would round to 256 and wrap to 0.
    auto level = [](double value) { return int(std::lround(std::clamp(value, 0.0, 255.0))); };
    return { level(full ? 255 * luma : 16 + 219 * luma), level(128 + (full ? 255 : 224) * pb),
        level(128 + (full ? 255 : 224) * pr) };
}

// A frame whose left half is frameRed and right half frameTeal.
QVideoFrame twoColourFrame(const FrameCase& c)
{
    F format(QSize(frameWidth, frameHeight), c.format);
    format.setColorSpace(c.space);
    format.setColorRange(c.range);
    QVideoFrame frame(format);
    // The plane pointers used below are valid only between map() and unmap().
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    auto colourAt = [&](int x) { return yuvOf(x < frameWidth / 2 ? frameRed : frameTeal, c.space, c.range); };
    // Rows are found by bytesPerLine(), which may be larger than the pixels need because of
    // padding.
    auto row = [&](int plane, int y) { return frame.bits(plane) + std::ptrdiff_t(y) * frame.bytesPerLine(plane); };
    auto fill16 = [](uchar* at, int value) {
        // A level of 94 becomes 24064, which is the 10-bit level 376 in the upper ten bits.
        const auto word = std::uint16_t(value << 8); // 8-bit level in the high bits, as P010 and P016 keep it
        std::memcpy(at, &word, 2);
    };
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const Yuv yuv = colourAt(x);
            const FrameRgb& rgb = x < frameWidth / 2 ? frameRed : frameTeal;
            switch (c.format) {
            case F::Format_YUV420P:
            case F::Format_YV12: {
                row(0, y)[x] = uchar(yuv.y);
                // One chroma sample serves each 2 × 2 block and is written once, at the block's
                // top left pixel.
                if (x % 2 == 0 && y % 2 == 0) {
                    // YV12 stores V in plane 1 and U in plane 2, the reverse of YUV420P; 3 -
                    // uPlane picks the other of the two.
                    const int uPlane = c.format == F::Format_YV12 ? 2 : 1;
                    row(uPlane, y / 2)[x / 2] = uchar(yuv.u);
                    row(3 - uPlane, y / 2)[x / 2] = uchar(yuv.v);
                }
                break;
            }
            case F::Format_NV12:
            case F::Format_NV21:
                row(0, y)[x] = uchar(yuv.y);
                if (x % 2 == 0 && y % 2 == 0) {
                    const bool uFirst = c.format == F::Format_NV12;
                    // U and V share a plane as byte pairs. Pair x / 2 starts at byte x, because x
                    // is even here.
                    row(1, y / 2)[x] = uchar(uFirst ? yuv.u : yuv.v);
                    row(1, y / 2)[x + 1] = uchar(uFirst ? yuv.v : yuv.u);
                }
                break;
            case F::Format_P010:
                fill16(row(0, y) + 2 * x, yuv.y);
                if (x % 2 == 0 && y % 2 == 0) {
                    // Each sample takes two bytes, so at x 6 U fills bytes 12 and 13 and V bytes
                    // 14 and 15.
                    fill16(row(1, y / 2) + 2 * x, yuv.u);
                    fill16(row(1, y / 2) + 2 * x + 2, yuv.v);
                }
                break;
            case F::Format_UYVY:
            case F::Format_YUYV: {
                // Four bytes hold two pixels that share one U and one V: U Y V Y or Y U Y V. At x
                // 5 the group starts at byte 8, and the luma goes to byte 11 in UYVY and to byte
                // 10 in YUYV.
                uchar* pair = row(0, y) + (x / 2) * 4;
                const bool uyvy = c.format == F::Format_UYVY;
                pair[uyvy ? 1 + 2 * (x % 2) : 2 * (x % 2)] = uchar(yuv.y);
                if (x % 2 == 0) {
                    pair[uyvy ? 0 : 1] = uchar(yuv.u);
                    pair[uyvy ? 2 : 3] = uchar(yuv.v);
                }
                break;
            }
            case F::Format_BGRA8888:
            case F::Format_BGRX8888: {
                uchar* pixel = row(0, y) + 4 * x;
                pixel[0] = uchar(rgb[2]);
                pixel[1] = uchar(rgb[1]);
                pixel[2] = uchar(rgb[0]);
                pixel[3] = 255;
                break;
            }
            case F::Format_RGBA8888: {
                uchar* pixel = row(0, y) + 4 * x;
                pixel[0] = uchar(rgb[0]);
                pixel[1] = uchar(rgb[1]);
                pixel[2] = uchar(rgb[2]);
                pixel[3] = 255;
                break;
            }
            default:
                // A layout added to frameCases without a writer here fails, instead of comparing a
                // picture made from unwritten memory.
                ADD_FAILURE() << "no writer for this layout";
            }
        }
    }
    // The frame must be unmapped before it is handed on: while it is mapped for writing, the
    // converter cannot map it for reading.
    frame.unmap();
    return frame;
}

// Converts one frame with the converter it is given, which may be new or already used for other
// layouts.
void expectBothHalves(VideoFrameConverter& converter, const FrameCase& c)
{
    const VideoFramePicture picture = converter.picture(twoColourFrame(c));
    ASSERT_FALSE(picture.image.isNull()) << c.name;
    ASSERT_EQ(picture.image.size(), QSize(frameWidth, frameHeight)) << c.name;
    EXPECT_EQ(picture.rotation, 0) << c.name;
    EXPECT_FALSE(picture.mirrored) << c.name;
    // Samples at x 2 and 13, well away from the seam at 8, where chroma scaling may blend the two
    // colours.
    for (const auto& [x, expected] : { std::pair { 2, frameRed }, std::pair { frameWidth - 3, frameTeal } }) {
        const QColor seen = picture.image.pixelColor(x, frameHeight / 2);
        // Leaves room for rounding to 8-bit levels on the way to YUV and back.
        constexpr int tolerance = 6;
        EXPECT_LE(std::abs(seen.red() - expected[0]), tolerance) << c.name << ", x " << x;
        EXPECT_LE(std::abs(seen.green() - expected[1]), tolerance) << c.name << ", x " << x;
        EXPECT_LE(std::abs(seen.blue() - expected[2]), tolerance) << c.name << ", x " << x;
    }
}

// Some neighbours differ in a single property: the two full-range NV12 cases differ only in their
// matrix, so a converter that compares just layout and size would reuse the wrong scaler when it
// runs through them in turn.
const FrameCase frameCases[] = {
    { "YUV420P", F::Format_YUV420P },
    { "YV12", F::Format_YV12 },
    { "NV12", F::Format_NV12 },
    { "NV21", F::Format_NV21 },
    { "P010", F::Format_P010 },
    { "UYVY", F::Format_UYVY },
    { "YUYV", F::Format_YUYV },
    { "YUV420PBt709", F::Format_YUV420P, F::ColorSpace_BT709 },
    { "NV12FullRange", F::Format_NV12, F::ColorSpace_BT601, F::ColorRange_Full },
    { "NV12Bt709FullRange", F::Format_NV12, F::ColorSpace_BT709, F::ColorRange_Full },
    { "BGRA", F::Format_BGRA8888 },
    { "BGRX", F::Format_BGRX8888 },
    { "RGBA", F::Format_RGBA8888 },
};

class VideoFramePictureColours : public testing::TestWithParam<FrameCase> { };

TEST_P(VideoFramePictureColours, GivesBackBothHalves)
{
    VideoFrameConverter converter;
    expectBothHalves(converter, GetParam());
}

// A player's frames change matrix or range when its clip does; the scaler kept between frames
// must follow.
TEST(VideoFramePicture, OneConverterFollowsEveryLayoutInTurn)
{
    VideoFrameConverter converter;
    // The second pass meets the first layouts again with a converter that has since handled all
    // the others.
    for (int pass = 0; pass < 2; ++pass) {
        for (const FrameCase& c : frameCases)
            expectBothHalves(converter, c);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, VideoFramePictureColours, testing::ValuesIn(frameCases),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// Where the corners of a 4 × 2 picture land on the screen.
struct TurnCase {
    const char* name;
    int rotation;
    bool mirrored;
    bool bottomUp;
    // The size on screen, with width and height swapped by the quarter turns.
    QSizeF shown;
    QPointF topLeftLandsAt; // the stored picture's first pixel, on a target at (10, 20)
};

std::ostream& operator<<(std::ostream& stream, const TurnCase& c)
{
    return stream << c.name;
}

class VideoFramePictureTurns : public testing::TestWithParam<TurnCase> { };

TEST_P(VideoFramePictureTurns, PutsTheStoredCornerWhereTheFrameSays)
{
    VideoFramePicture picture;
    // Only the size of the image matters; its pixels are never set or read.
    picture.image = QImage(4, 2, QImage::Format_RGB32);
    picture.rotation = GetParam().rotation;
    picture.mirrored = GetParam().mirrored;
    picture.bottomUp = GetParam().bottomUp;
    ASSERT_EQ(picture.displaySize(), GetParam().shown);
    const QRectF target(QPointF(10, 20), picture.displaySize() * 10);
    const QTransform transform = picture.transformOnto(target);
    // Shows that the picture covers the target exactly, but a half turn or a mirroring covers it
    // just as well. The corner below tells those apart.
    EXPECT_EQ(transform.mapRect(QRectF(picture.image.rect())), target);
    const QPointF corner = transform.map(QPointF(0, 0));
    EXPECT_NEAR(corner.x(), GetParam().topLeftLandsAt.x(), 1e-9);
    EXPECT_NEAR(corner.y(), GetParam().topLeftLandsAt.y(), 1e-9);
}

// The target is ten times the shown size, so a quarter turn fills x 10 to 30 and y 20 to 60.
// Turning clockwise takes the first pixel to the top right, (30, 20). Mirroring comes after the
// turn and moves it to (10, 20); mirroring first would have put it at (30, 60).
INSTANTIATE_TEST_SUITE_P(Orientations, VideoFramePictureTurns,
    testing::Values(TurnCase { "Upright", 0, false, false, QSizeF(4, 2), QPointF(10, 20) },
        TurnCase { "QuarterTurn", 90, false, false, QSizeF(2, 4), QPointF(30, 20) },
        TurnCase { "HalfTurn", 180, false, false, QSizeF(4, 2), QPointF(50, 40) },
        TurnCase { "ThreeQuarterTurn", 270, false, false, QSizeF(2, 4), QPointF(10, 60) },
        TurnCase { "Mirrored", 0, true, false, QSizeF(4, 2), QPointF(50, 20) },
        TurnCase { "QuarterTurnMirrored", 90, true, false, QSizeF(2, 4), QPointF(10, 20) },
        TurnCase { "BottomUp", 0, false, true, QSizeF(4, 2), QPointF(10, 40) }),
    [](const testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

// A default-made frame holds no data, and the converter answers with a null image that callers can
// test for.
TEST(VideoFramePicture, AnEmptyFrameGivesNoPicture)
{
    VideoFrameConverter converter;
    EXPECT_TRUE(converter.picture(QVideoFrame()).image.isNull());
}

} // namespace
