// Videos and audio files: durations, displayed sizes, poster frames and cover art.

#include "Branwick/MediaFileProcessor.h"
#include "Branwick/ThumbnailProvider.h"

#include "MediaFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Branwick;
using namespace MediaFixtures;
using nlohmann::json;

namespace {

// Builds the entry a folder scan would pass to process. The name is the part after the last slash,
// and the relative path equals it, as for a file directly in the scanned folder.
ScannedFile scannedMovie(const QString& path, MediaKind kind)
{
    ScannedFile file;
    file.url = path;
    file.name = path.section(QLatin1Char('/'), -1);
    file.relativePath = file.name;
    file.kind = kind;
    return file;
}

Rgb moviePixel(const RgbaImage& image, int x, int y)
{
    // Rows are found through bytesPerRow, which may be larger than width * 4. The coordinates are
    // not checked, so callers must first know the image's size.
    const std::uint8_t* p = image.pixels.data() + std::size_t(y) * image.bytesPerRow + std::size_t(x) * 4;
    return { p[0], p[1], p[2] };
}

// Video frames go through lossy coding twice, so colours are compared loosely.
bool nearColour(Rgb actual, Rgb expected)
{
    // Each channel may differ by up to 70. Pure red and pure blue are 255 apart in two channels,
    // so they cannot be confused.
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(actual[i]) - int(expected[i])) > 70)
            return false;
    return true;
}

std::string describeColour(Rgb colour)
{
    return std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," + std::to_string(colour[2]);
}

// A failed decode gives an empty image; check its size before reading pixels where a failure is
// possible.
RgbaImage decodedThumbnail(const ThumbnailPayload& thumbnail)
{
    return ThumbnailProvider::decodeImage(thumbnail.jpegData).value_or(RgbaImage {});
}

enum class MovieSide { left, right, top, bottom };

// The size and the side of the red half expected once the clip, coded as 64 by 32 with red on the
// left, is turned for display.
struct RotationCase {
    const char* name;
    const char* format;
    std::optional<double> rotation; // as av_display_rotation_set() takes it
    int width;
    int height;
    MovieSide redSide;
};

class MediaFileProcessorVideo : public testing::TestWithParam<RotationCase> {
protected:
    TemporaryFolder m_folder;
};

// Runs the whole process on a generated clip, then checks the stored size, the metadata text and
// the poster against one rotation. All three must agree: turning the picture without swapping the
// stored size, or the reverse, fails.
TEST_P(MediaFileProcessorVideo, SizeAndPosterFollowTheDisplayMatrix)
{
    const RotationCase& param = GetParam();
    const QString path = m_folder.file(QStringLiteral("clip.") + QLatin1String(param.format));
    writeVideo(path, param.format, 64, 32, 2.0, 1.0, param.rotation);

    // No poster time is passed, so the default applies: a tenth of 2 seconds is 0.2, within the
    // red and blue first second.
    const PendingItem item = MediaFileProcessor::process(scannedMovie(path, MediaKind::video), 32);

    EXPECT_EQ(item.pixelWidth, param.width);
    EXPECT_EQ(item.pixelHeight, param.height);
    ASSERT_TRUE(item.duration);
    EXPECT_NEAR(*item.duration, 2.0, 0.05);
    EXPECT_EQ(item.captureDate, std::nullopt);
    ASSERT_TRUE(item.metadataJSON);
    const std::string text = item.metadataJSON->toStdString();
    // Keys are sorted, so the duration comes first. Its digits are not compared as text, because
    // the container may round it; the number is checked above with a tolerance.
    EXPECT_EQ(text.rfind("{\"Duration\":", 0), 0u) << text;
    // The closing brace is part of the search, which proves that no member follows the width.
    const std::string size
        = ",\"PixelHeight\":" + std::to_string(param.height) + ",\"PixelWidth\":" + std::to_string(param.width) + "}";
    EXPECT_NE(text.find(size), std::string::npos) << text;

    ASSERT_TRUE(item.thumbnail);
    // The limit of 32 applies to the longer side, 64 in all cases, so both sides are halved.
    EXPECT_EQ(item.thumbnail->width, param.width / 2);
    EXPECT_EQ(item.thumbnail->height, param.height / 2);
    EXPECT_EQ(item.sampleColor, item.thumbnail->sampleColor);
    const RgbaImage thumb = decodedThumbnail(*item.thumbnail);
    // Also stops when decoding failed and the width is 0, before pixels are read.
    ASSERT_EQ(thumb.width, param.width / 2);
    const int w = thumb.width;
    const int h = thumb.height;
    // Samples lie one pixel inside the edge, halfway along it. For a 32 by 16 thumbnail these are
    // (1, 8) on the left and (30, 8) on the right.
    const Rgb left = moviePixel(thumb, 1, h / 2);
    const Rgb right = moviePixel(thumb, w - 2, h / 2);
    const Rgb top = moviePixel(thumb, w / 2, 1);
    const Rgb bottom = moviePixel(thumb, w / 2, h - 2);
    // The side opposite red must be blue, which tells a turn from a mirrored or unturned picture.
    // The other two sides are not checked, because the colours meet in their middle.
    switch (param.redSide) {
    case MovieSide::left:
        EXPECT_TRUE(nearColour(left, red) && nearColour(right, blue))
            << describeColour(left) << " / " << describeColour(right);
        break;
    case MovieSide::right:
        EXPECT_TRUE(nearColour(right, red) && nearColour(left, blue))
            << describeColour(left) << " / " << describeColour(right);
        break;
    case MovieSide::top:
        EXPECT_TRUE(nearColour(top, red) && nearColour(bottom, blue))
            << describeColour(top) << " / " << describeColour(bottom);
        break;
    case MovieSide::bottom:
        EXPECT_TRUE(nearColour(bottom, red) && nearColour(top, blue))
            << describeColour(top) << " / " << describeColour(bottom);
        break;
    }
}

// A clockwise quarter turn carries the left edge to the top and swaps 64 by 32 into 32 by 64; the
// counterclockwise one carries it to the bottom. A half turn keeps the size and moves red to the
// right.
INSTANTIATE_TEST_SUITE_P(Rotations, MediaFileProcessorVideo,
    testing::Values(RotationCase { "upright", "mp4", std::nullopt, 64, 32, MovieSide::left },
        // The matrix of a phone held upright, which players turn clockwise.
        RotationCase { "clockwise", "mov", 90, 32, 64, MovieSide::top },
        RotationCase { "counterClockwise", "mp4", -90, 32, 64, MovieSide::bottom },
        RotationCase { "upsideDown", "mp4", 180, 64, 32, MovieSide::right }),
    [](const auto& info) { return std::string(info.param.name); });

struct PosterCase {
    const char* name;
    std::optional<double> posterTime;
    Rgb centre; // the first second is red and blue, the second green
};

// One clip serves all the cases, since they only read it and encoding it anew for each would be
// wasted work.
class MediaFileProcessorPosterFrame : public testing::TestWithParam<PosterCase> {
protected:
    static void SetUpTestSuite()
    {
        // Must come before writeVideo, because path() goes through this pointer.
        folder = new TemporaryFolder;
        // Only the first frame is a key frame, so every exact frame is decoded forward from it.
        writeVideo(path(), "mp4", 32, 32, 2.0, 1.0);
    }
    // Deleted once after the last case; no test may use path() after that.
    static void TearDownTestSuite() { delete folder; }
    static QString path() { return folder->file(QStringLiteral("poster.mp4")); }

    static inline TemporaryFolder* folder = nullptr;
};

TEST_P(MediaFileProcessorPosterFrame, RendersFrameShownAtThatTime)
{
    const std::optional<ThumbnailPayload> thumbnail = MediaFileProcessor::thumbnail(
        path(), MediaKind::video, QStringLiteral("public.mpeg-4"), 32, GetParam().posterTime);
    ASSERT_TRUE(thumbnail);
    const RgbaImage image = decodedThumbnail(*thumbnail);
    // Sampled away from the line between the halves, where lossy coding could mix red and blue. In
    // the second second the same point is green.
    const Rgb centre = moviePixel(image, 4, 16); // left half: red in the first second
    EXPECT_TRUE(nearColour(centre, GetParam().centre)) << describeColour(centre);
}

// The change falls at exactly 1.0: a request for 0.95 must still show red and one for 1.0 already
// green, so rounding to the nearest key frame fails. Times past the end give the last frame, and
// negative or NaN times one from the first second.
INSTANTIATE_TEST_SUITE_P(Times, MediaFileProcessorPosterFrame,
    testing::Values(PosterCase { "defaultTime", std::nullopt, red }, PosterCase { "early", 0.5, red },
        PosterCase { "lastRedFrame", 0.95, red }, PosterCase { "firstGreenFrame", 1.0, green },
        PosterCase { "late", 1.5, green }, PosterCase { "pastTheEnd", 12.0, green },
        PosterCase { "negative", -1.0, red },
        PosterCase { "notANumber", std::numeric_limits<double>::quiet_NaN(), red }),
    [](const auto& info) { return std::string(info.param.name); });

struct AudioCase {
    const char* name;
    const char* format;
    MediaKind kind;
    // Whether a cover picture is embedded in the file.
    bool cover;
};

class MediaFileProcessorAudio : public testing::TestWithParam<AudioCase> {
protected:
    TemporaryFolder m_folder;
};

// Covers files without a video stream, including one scanned as a video. They must have a duration
// but no pixel size, and the cover must come out the same by all three ways of asking for it.
TEST_P(MediaFileProcessorAudio, DurationAndCoverArt)
{
    const AudioCase& param = GetParam();
    const QString path = m_folder.file(QStringLiteral("sound.") + QLatin1String(param.format));
    // The cover is one plain green, so its colour can be checked after scaling at a point inside
    // the picture.
    writeAudio(path, param.format, 1.5, param.cover ? image("jpg", 300, 200, green, green) : QByteArray());

    const PendingItem item = MediaFileProcessor::process(scannedMovie(path, param.kind), 64);

    ASSERT_TRUE(item.duration);
    EXPECT_NEAR(*item.duration, 1.5, 0.02);
    EXPECT_EQ(item.pixelWidth, std::nullopt);
    EXPECT_EQ(item.pixelHeight, std::nullopt);
    ASSERT_TRUE(item.metadataJSON);
    const json metadata = json::parse(item.metadataJSON->toStdString());
    // Duration is the sole member: the size of the embedded cover must not be written as the
    // file's own.
    EXPECT_EQ(metadata.size(), 1u) << item.metadataJSON->toStdString();
    // The fallback of 0.0 is outside the tolerance, so a missing or renamed key fails here.
    EXPECT_NEAR(metadata.value("Duration", 0.0), 1.5, 0.02);

    // Cover art is an audio file's thumbnail; a movie's video path looks for frames only.
    const bool hasThumbnail = param.cover && param.kind == MediaKind::audio;
    EXPECT_EQ(item.thumbnail.has_value(), hasThumbnail);
    EXPECT_EQ(item.sampleColor.has_value(), hasThumbnail);
    if (!hasThumbnail)
        return;
    EXPECT_EQ(item.thumbnail->width, 64);
    // 300 by 200 scaled to a width of 64 gives 42.67, rounded to 43.
    EXPECT_EQ(item.thumbnail->height, 43);
    EXPECT_TRUE(nearColour(moviePixel(decodedThumbnail(*item.thumbnail), 32, 20), green));
    // The cover asked for directly, and through the general thumbnail call below, must equal the
    // one made by process, so a thumbnail made again later matches the stored one.
    EXPECT_EQ(MediaFileProcessor::artworkThumbnail(path, 64), item.thumbnail);
    EXPECT_EQ(MediaFileProcessor::thumbnail(path, MediaKind::audio, std::nullopt, 64, std::nullopt), item.thumbnail);
}

// The last case has a cover but is scanned as a video, so it must end without a thumbnail or
// sample colour.
INSTANTIATE_TEST_SUITE_P(Files, MediaFileProcessorAudio,
    testing::Values(AudioCase { "flac", "flac", MediaKind::audio, false },
        AudioCase { "flacWithCover", "flac", MediaKind::audio, true },
        AudioCase { "wav", "wav", MediaKind::audio, false },
        AudioCase { "movieWithSoundOnly", "flac", MediaKind::video, true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
