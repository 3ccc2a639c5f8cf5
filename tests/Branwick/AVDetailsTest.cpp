/*
 * Checks how bit rates, frame rates and times are put into words, and which tracks and chapters
 * are read from media files. The formatters share one table-driven test: two small adapters give
 * the rate functions the signature of timeText, and the fixture pins the default locale around
 * each case. The loading tests write small files into a temporary folder, load them by path and
 * compare the fields. A detail that does not apply is expected as nullopt, and an unreadable file
 * as a default AVDetails.
 */
#include "Branwick/AVDetails.h"

#include "MediaFixtures.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace Branwick;

namespace {

// One row of the table; an expected value of nullopt means that the formatter must give no text at
// all, not an empty one.
struct TextCase {
    std::optional<QString> (*format)(std::optional<double>);
    std::optional<double> value;
    std::optional<const char*> expected;
};

// The rate formatters take a float, so the table's double is narrowed here and an absent value
// passed on as absent.
std::optional<QString> dataRate(std::optional<double> value)
{
    return AVDetailsLoader::dataRateText(value ? std::optional<float>(float(*value)) : std::nullopt);
}
std::optional<QString> frameRate(std::optional<double> value)
{
    return AVDetailsLoader::frameRateText(value ? std::optional<float>(float(*value)) : std::nullopt);
}

// The cases are written in English.
class AVDetailsTexts : public testing::TestWithParam<TextCase> {
protected:
    // The default locale belongs to the whole process. GoogleTest builds a fixture for each case,
    // so it is set before the body runs and the destructor puts the system's back for other tests.
    AVDetailsTexts() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~AVDetailsTexts() override { QLocale::setDefault(QLocale::system()); }
};

TEST_P(AVDetailsTexts, Formats)
{
    const std::optional<QString> text = GetParam().format(GetParam().value);
    if (GetParam().expected)
        EXPECT_EQ(text, QString::fromUtf8(*GetParam().expected));
    else
        EXPECT_EQ(text, std::nullopt);
}

// The unit is chosen before rounding: 999,999 is below a million, so it stays in kbps and shows as
// 1,000. Times are rounded first: 59.5 becomes 60 seconds, 1:00, and 3599.5 becomes 3600, which
// brings in the hours. Zero gives no rate but is a valid time. The text for 1e300 equals 1e15
// seconds, the value that huge times are held to.
INSTANTIATE_TEST_SUITE_P(Rates, AVDetailsTexts,
    testing::Values(TextCase { dataRate, 2'500'000, "2.5 Mbps" }, TextCase { dataRate, 1'000'000, "1 Mbps" },
        TextCase { dataRate, 128'000, "128 kbps" }, TextCase { dataRate, 999'999, "1,000 kbps" },
        TextCase { dataRate, 0, std::nullopt }, TextCase { dataRate, std::nullopt, std::nullopt },
        TextCase { frameRate, 30, "30 fps" }, TextCase { frameRate, 29.97, "29.97 fps" },
        TextCase { frameRate, 23.976, "23.98 fps" }, TextCase { frameRate, 0, std::nullopt },
        TextCase { AVDetailsLoader::timeText, 59.5, "1:00" }, TextCase { AVDetailsLoader::timeText, 3599.4, "59:59" },
        TextCase { AVDetailsLoader::timeText, 3599.5, "1:00:00" },
        TextCase { AVDetailsLoader::timeText, 3725, "1:02:05" }, TextCase { AVDetailsLoader::timeText, 0, "0:00" },
        TextCase { AVDetailsLoader::timeText, -1, std::nullopt },
        TextCase { AVDetailsLoader::timeText, std::nan(""), std::nullopt },
        TextCase { AVDetailsLoader::timeText, 1e300, "277777777777:46:40" }));

TEST(AVDetailsLoader, ReadsTracksAndChapters)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("film.mkv"));
    MediaFixtures::writeTracksAndChapters(path, 64, 48, { "eng", "und" }, { { 0, "Opening" }, { 0.5, "" } });

    const AVDetails details = AVDetailsLoader::load(path);

    // One video track, then one audio track for each of the two languages. The assertion stops the
    // test before the indexing below could run past the end.
    ASSERT_EQ(details.tracks.size(), 3u);
    const AVTrackDetail& video = details.tracks[0];
    EXPECT_EQ(video.mediaType, QStringLiteral("Video"));
    EXPECT_EQ(video.dimensions, QStringLiteral("64 \u00D7 48"));
    EXPECT_EQ(video.frameRate, 10.0f);
    EXPECT_EQ(video.codec, QStringLiteral("mjpeg"));
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(details.tracks[i].mediaType, QStringLiteral("Audio"));
        EXPECT_EQ(details.tracks[i].dimensions, std::nullopt);
        EXPECT_EQ(details.tracks[i].frameRate, std::nullopt);
        EXPECT_TRUE(details.tracks[i].dataRateBitsPerSecond);
    }
    EXPECT_EQ(details.tracks[1].languageCode, QStringLiteral("eng"));
    // "und" is the ISO 639 code for an undetermined language and is reported as none.
    EXPECT_EQ(details.tracks[2].languageCode, std::nullopt);
    EXPECT_NE(details.tracks[1].id, details.tracks[2].id);

    ASSERT_EQ(details.chapters.size(), 2u);
    EXPECT_EQ(details.chapters[0], (AVChapter { 0, QStringLiteral("Opening"), 0 }));
    EXPECT_EQ(details.chapters[1].id, 1);
    // Ids count from 0 but made-up titles from 1, so the untitled chapter with id 1 is named
    // "Chapter 2".
    EXPECT_EQ(details.chapters[1].title, QStringLiteral("Chapter 2"));
    EXPECT_DOUBLE_EQ(details.chapters[1].start, 0.5);
}

TEST(AVDetailsLoader, AudioFileHasOneAudioTrack)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tone.flac"));
    // The embedded picture matters here: demuxers such as FFmpeg's list cover art as a video
    // stream, which must not be counted.
    MediaFixtures::writeAudio(
        path, "flac", 0.5, MediaFixtures::image("jpg", 16, 16, MediaFixtures::red, MediaFixtures::red));

    const AVDetails details = AVDetailsLoader::load(path);

    // The cover art is no track.
    ASSERT_EQ(details.tracks.size(), 1u);
    EXPECT_EQ(details.tracks[0].mediaType, QStringLiteral("Audio"));
    EXPECT_EQ(details.tracks[0].dimensions, std::nullopt);
    EXPECT_EQ(details.tracks[0].frameRate, std::nullopt);
    EXPECT_TRUE(details.chapters.empty());
}

TEST(AVDetailsLoader, MissingOrDamagedFileGivesNothing)
{
    QTemporaryDir folder;
    // A missing file and a damaged one both compare equal to an empty result, so a caller cannot
    // tell them apart by it.
    EXPECT_EQ(AVDetailsLoader::load(folder.filePath(QStringLiteral("gone.mov"))), AVDetails {});
    const QString damaged = folder.filePath(QStringLiteral("damaged.mov"));
    MediaFixtures::writeFile(damaged, QByteArray("not a movie at all"));
    EXPECT_EQ(AVDetailsLoader::load(damaged), AVDetails {});
}

} // namespace
