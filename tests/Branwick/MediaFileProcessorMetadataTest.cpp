// The pure parts of file processing: capture dates and offsets, coordinates, the cleaning and
// writing of the metadata text, poster times and the raw preview size rule.

#include "Branwick/ImageSource.h"
#include "Branwick/MediaFileProcessor.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Branwick;
using nlohmann::json;

namespace {

// Seconds since the epoch for a UTC wall-clock time, computed apart from the code under test so
// that expectations do not depend on the machine's zone.
double utcSeconds(int year, int month, int day, int hour, int minute)
{
    return double(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()).toSecsSinceEpoch());
}

// The zone the test runs in decides dates without a usable offset.
MediaFileProcessor::CaptureDate local(int year, int month, int day, int hour, int minute)
{
    // The offset is the one in force at that moment, not today's, so a zone with summer time gives
    // different offsets for the May and January cases.
    const QDateTime moment(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
    return { Date { double(moment.toSecsSinceEpoch()) }, moment.offsetFromUtc() };
}

struct CaptureCase {
    const char* name;
    json exif;
    // None when no capture date may be read from the group.
    std::optional<MediaFileProcessor::CaptureDate> expected;
};

class MediaFileProcessorCaptureDate : public testing::TestWithParam<CaptureCase> { };

// Compares both the instant and its offset, so a right moment with a wrong offset fails as well.
TEST_P(MediaFileProcessorCaptureDate, Reads)
{
    EXPECT_EQ(MediaFileProcessor::captureDate(GetParam().exif), GetParam().expected);
}

// The instant is the written time minus the offset: 12:30 at +02:00 is 10:30 UTC with 7200
// seconds, and 12:30 at -03:30 is 16:00 UTC with -12600. A bad offset costs only the offset, but a
// bad date loses the whole result: 29 February 2023 does not exist, and a leading space is refused
// in a date though it is accepted in an offset.
INSTANTIATE_TEST_SUITE_P(Cases, MediaFileProcessorCaptureDate,
    testing::Values(
        CaptureCase { "east", { { "DateTimeOriginal", "2024:05:01 12:30:00" }, { "OffsetTimeOriginal", "+02:00" } },
            MediaFileProcessor::CaptureDate { Date { utcSeconds(2024, 5, 1, 10, 30) }, 7200 } },
        CaptureCase { "utc", { { "DateTimeOriginal", "2024:05:01 12:30:00" }, { "OffsetTimeOriginal", "Z" } },
            MediaFileProcessor::CaptureDate { Date { utcSeconds(2024, 5, 1, 12, 30) }, 0 } },
        CaptureCase { "west", { { "DateTimeOriginal", "2024:05:01 12:30:00" }, { "OffsetTimeOriginal", "-03:30" } },
            MediaFileProcessor::CaptureDate { Date { utcSeconds(2024, 5, 1, 16, 0) }, -12600 } },
        CaptureCase { "paddedOffset",
            { { "DateTimeOriginal", "2024:05:01 12:30:00" }, { "OffsetTimeOriginal", " \t+02:00 " } },
            MediaFileProcessor::CaptureDate { Date { utcSeconds(2024, 5, 1, 10, 30) }, 7200 } },
        // Unusable offsets are ignored: the date is local, in summer and in winter alike.
        CaptureCase { "hoursOutOfRange",
            { { "DateTimeOriginal", "2024:05:01 12:30:00" }, { "OffsetTimeOriginal", "+15:00" } },
            local(2024, 5, 1, 12, 30) },
        CaptureCase { "noColon", { { "DateTimeOriginal", "2024:05:01 12:30:00" }, { "OffsetTimeOriginal", "+0200" } },
            local(2024, 5, 1, 12, 30) },
        CaptureCase { "withSeconds",
            { { "DateTimeOriginal", "2024:05:01 12:30:00" }, { "OffsetTimeOriginal", "+02:00:00" } },
            local(2024, 5, 1, 12, 30) },
        CaptureCase { "offsetNotText", { { "DateTimeOriginal", "2024:01:15 08:00:00" }, { "OffsetTimeOriginal", 2 } },
            local(2024, 1, 15, 8, 0) },
        CaptureCase { "noOffset", { { "DateTimeOriginal", "2024:01:15 08:00:00" } }, local(2024, 1, 15, 8, 0) },
        CaptureCase { "dashes", { { "DateTimeOriginal", "2024-05-01 12:30:00" } }, std::nullopt },
        CaptureCase { "untrimmed", { { "DateTimeOriginal", " 2024:05:01 12:30:00" } }, std::nullopt },
        CaptureCase { "noSuchDay", { { "DateTimeOriginal", "2023:02:29 12:30:00" } }, std::nullopt },
        CaptureCase { "blankDate", { { "DateTimeOriginal", "    :  :     :  :  " } }, std::nullopt },
        CaptureCase { "dateNotText", { { "DateTimeOriginal", 20240501 } }, std::nullopt },
        CaptureCase { "onlyDigitized", { { "DateTimeDigitized", "2024:05:01 12:30:00" } }, std::nullopt },
        CaptureCase { "notAGroup", json::array({ "2024:05:01 12:30:00" }), std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

struct OffsetCase {
    const char* text;
    // Seconds east of UTC, negative to the west; none when the text is no valid offset.
    std::optional<int> seconds;
};

class MediaFileProcessorOffset : public testing::TestWithParam<OffsetCase> { };

// The raw text is added to a failure because these cases have no names.
TEST_P(MediaFileProcessorOffset, Parses)
{
    EXPECT_EQ(MediaFileProcessor::parseOffset(QString::fromUtf8(GetParam().text)), GetParam().seconds)
        << GetParam().text;
}

// The value is sign * (hours * 3600 + minutes * 60), so "+05:45" is 18000 + 2700 = 20700. Single
// digits pass: "+2:5" is 7200 + 300 = 7500. Hours end at 14 and minutes at 59, which makes 53940
// the largest result. Spaces and tabs around the text are dropped, but a line break is not. A sign
// is required unless the text is a capital Z, and an hour too large for an integer is refused like
// other bad input.
INSTANTIATE_TEST_SUITE_P(Cases, MediaFileProcessorOffset,
    testing::Values(OffsetCase { "Z", 0 }, OffsetCase { "+00:00", 0 }, OffsetCase { "+14:00", 50400 },
        OffsetCase { "-12:00", -43200 }, OffsetCase { "+05:45", 20700 }, OffsetCase { "+2:5", 7500 },
        OffsetCase { "\t-03:30 ", -12600 }, OffsetCase { "+14:59", 53940 }, OffsetCase { "+15:00", std::nullopt },
        OffsetCase { "+02:60", std::nullopt }, OffsetCase { "02:00", std::nullopt },
        OffsetCase { "+0200", std::nullopt }, OffsetCase { "+02:00:00", std::nullopt },
        OffsetCase { "+-2:00", std::nullopt }, OffsetCase { "+ 2:00", std::nullopt },
        OffsetCase { "+99999999999999999999:00", std::nullopt }, OffsetCase { "z", std::nullopt },
        OffsetCase { "", std::nullopt }, OffsetCase { "\n+02:00", std::nullopt }));

struct CoordinateCase {
    const char* name;
    json properties;
    // Default-constructed for the cases that must give no position.
    MediaFileProcessor::Coordinates expected;
};

class MediaFileProcessorCoordinates : public testing::TestWithParam<CoordinateCase> { };

TEST_P(MediaFileProcessorCoordinates, Reads)
{
    EXPECT_EQ(MediaFileProcessor::coordinates(GetParam().properties), GetParam().expected);
}

// Wraps the values under the key where coordinates are looked up; the "noGroup" case leaves it out
// and must find nothing.
json gps(json group)
{
    return json { { "{GPS}", std::move(group) } };
}

// A reference of exactly "S" or "W" makes the value negative; "s" or "South" changes nothing. Both
// numbers are needed, so a latitude alone gives no position. Zero for both counts as missing, yet
// a single zero is a real place: latitude 0 with longitude 10 is kept.
INSTANTIATE_TEST_SUITE_P(Cases, MediaFileProcessorCoordinates,
    testing::Values(
        CoordinateCase { "northEast", gps({ { "Latitude", 48.85 }, { "Longitude", 2.35 } }), { 48.85, 2.35 } },
        CoordinateCase { "southWest",
            gps({ { "Latitude", 48.85 }, { "LatitudeRef", "S" }, { "Longitude", 2.35 }, { "LongitudeRef", "W" } }),
            { -48.85, -2.35 } },
        CoordinateCase { "lowerCaseRefsIgnored",
            gps({ { "Latitude", 48.85 }, { "LatitudeRef", "s" }, { "Longitude", 2.35 }, { "LongitudeRef", "w" } }),
            { 48.85, 2.35 } },
        CoordinateCase { "wordRefIgnored", gps({ { "Latitude", 10 }, { "LatitudeRef", "South" }, { "Longitude", 20 } }),
            { 10.0, 20.0 } },
        CoordinateCase { "latitudeAlone", gps({ { "Latitude", 48.85 }, { "LatitudeRef", "N" } }), {} },
        CoordinateCase { "origin", gps({ { "Latitude", 0 }, { "Longitude", 0 } }), {} },
        CoordinateCase { "onEquator", gps({ { "Latitude", 0 }, { "Longitude", 10 } }), { 0.0, 10.0 } },
        CoordinateCase { "numericText", gps({ { "Latitude", "48.85" }, { "Longitude", 2.35 } }), {} },
        CoordinateCase {
            "notFinite", gps({ { "Latitude", std::numeric_limits<double>::infinity() }, { "Longitude", 2.35 } }), {} },
        CoordinateCase { "groupNotObject", gps(json::array({ 48.85, 2.35 })), {} },
        CoordinateCase { "noGroup", json { { "Latitude", 48.85 }, { "Longitude", 2.35 } }, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaFileProcessorFiniteNumber, TakesFiniteNumbersOnly)
{
    EXPECT_EQ(MediaFileProcessor::finiteNumber(json(1.5)), 1.5);
    EXPECT_EQ(MediaFileProcessor::finiteNumber(json(-7)), -7.0);
    // The JSON library does not class a boolean as a number, so the 1.0 for true is a case of its
    // own.
    EXPECT_EQ(MediaFileProcessor::finiteNumber(json(true)), 1.0);
    // The library can hold NaN and infinity as floating-point values, so a check of the type alone
    // would let them through.
    EXPECT_EQ(MediaFileProcessor::finiteNumber(json(std::nan(""))), std::nullopt);
    EXPECT_EQ(MediaFileProcessor::finiteNumber(json(-std::numeric_limits<double>::infinity())), std::nullopt);
    // Text is not converted, even when it reads as a number.
    EXPECT_EQ(MediaFileProcessor::finiteNumber(json("12")), std::nullopt);
    EXPECT_EQ(MediaFileProcessor::finiteNumber(json()), std::nullopt);
    EXPECT_EQ(MediaFileProcessor::finiteNumber(json::array({ 1 })), std::nullopt);
}

// An array whose elements equal their indexes, so a result shows which positions were kept.
json numbers(int count)
{
    json array = json::array();
    for (int i = 0; i < count; ++i)
        array.push_back(i);
    return array;
}

// A text of `count` user-perceived characters, each an "e" with a combining acute accent.
std::string accented(int count)
{
    std::string text;
    // Three bytes make one character here: 512 characters take 1536 bytes. A limit counted in
    // bytes or code points would refuse the 512 case below.
    for (int i = 0; i < count; ++i)
        text += "e\xcc\x81";
    return text;
}

struct CleaningCase {
    const char* name;
    json input;
    // None when nothing is left after cleaning, which differs from an empty object.
    std::optional<json> expected;
};

class MediaFileProcessorSanitize : public testing::TestWithParam<CleaningCase> { };

// The result is compared as a whole, so a member kept by mistake fails as much as one lost.
TEST_P(MediaFileProcessorSanitize, Cleans)
{
    EXPECT_EQ(MediaFileProcessor::sanitizeMetadata(GetParam().input), GetParam().expected);
}

// NaN is unequal even to itself, so it can stand in an input but not in an expected value.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Texts over 512 characters are dropped whole, not cut, whereas arrays are cut to 64 elements.
// Cleaning works from the inside out: a group whose members are all dropped becomes empty and is
// dropped too, up to the top, where none is returned. Types are kept, so "0042" remains text. Of
// the maker groups, "{MakerApple}", "MakerNote" and "{makernoteX}" go, while "{MakerCanon}" and
// "Make" stay, so a bare "Maker" prefix is not enough to remove a key.
INSTANTIATE_TEST_SUITE_P(Cases, MediaFileProcessorSanitize,
    testing::Values(CleaningCase { "string512", std::string(512, 'x'), json(std::string(512, 'x')) },
        CleaningCase { "string513", std::string(513, 'x'), std::nullopt },
        CleaningCase { "accented512", accented(512), json(accented(512)) },
        CleaningCase { "accented513", accented(513), std::nullopt },
        CleaningCase { "digitsStayText", "0042", json("0042") }, CleaningCase { "booleanStays", true, json(true) },
        CleaningCase { "integerStays", std::int64_t(1) << 40, json(std::int64_t(1) << 40) },
        CleaningCase { "nan", nan, std::nullopt },
        CleaningCase { "infinity", std::numeric_limits<double>::infinity(), std::nullopt },
        CleaningCase { "array100", numbers(100), numbers(64) },
        // The 64 considered are the first 64; dropping some of them brings in none of the rest.
        CleaningCase { "arrayDropsAmongFirst64",
            [] {
                json array = numbers(100);
                // Spoils the first and the last of the 64 positions considered; 64 to 99 must not
                // move up to replace them.
                array[0] = nan;
                array[63] = json();
                return array;
            }(),
            [] {
                json array = numbers(64);
                // The later index goes first: erasing 0 before it would shift the rest, and 63
                // would then be out of range. The numbers 1 to 62 remain.
                array.erase(63);
                array.erase(0);
                return array;
            }() },
        CleaningCase { "arrayOfDropped", json::array({ nan, json() }), std::nullopt },
        CleaningCase { "makerNotes",
            json { { "{MakerApple}", { { "1", 2 } } }, { "MakerNote", "x" }, { "{makernoteX}", { { "a", 1 } } },
                { "{MakerCanon}", { { "LensModel", "EF" } } }, { "Make", "Canon" } },
            json { { "{MakerCanon}", { { "LensModel", "EF" } } }, { "Make", "Canon" } } },
        CleaningCase { "emptiedGroupDisappears",
            json { { "{Exif}", { { "Bad", nan }, { "Empty", json::array() } } }, { "PixelWidth", 4 } },
            json { { "PixelWidth", 4 } } },
        CleaningCase { "dataAndNullNeverWritten",
            json { { "ICC", json::binary({ 1, 2, 3 }) }, { "Nothing", json() }, { "Kept", 1 } },
            json { { "Kept", 1 } } },
        CleaningCase { "nothingLeft", json { { "Bad", nan } }, std::nullopt },
        CleaningCase { "emptyObject", json::object(), std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaFileProcessorMetadataText, IsCompactSortedWithEscapedSlashes)
{
    // Written out of order on purpose. Keys sort by byte value at both levels, which puts "{TIFF}"
    // last because the brace comes after the letters.
    const json properties { { "{TIFF}", { { "Software", "GIMP 2.10/Linux" }, { "Make", "Acme" } } },
        { "PixelWidth", 4000 }, { "ColorModel", "RGB" }, { "DPIWidth", 72.5 }, { "HasAlpha", false } };
    // The slash in the software name must come out as a backslash and a slash; the backslash is
    // doubled here once for C++.
    EXPECT_EQ(MediaFileProcessor::metadataText(properties),
        QStringLiteral("{\"ColorModel\":\"RGB\",\"DPIWidth\":72.5,\"HasAlpha\":false,\"PixelWidth\":4000,"
                       "\"{TIFF}\":{\"Make\":\"Acme\",\"Software\":\"GIMP 2.10\\/Linux\"}}"));
}

TEST(MediaFileProcessorMetadataText, OrdersVideoMembers)
{
    // Given as width, height, duration; the text must start with the duration and end with the
    // width.
    const json video { { "PixelWidth", 1080 }, { "PixelHeight", 1920 }, { "Duration", 2.5 } };
    EXPECT_EQ(MediaFileProcessor::metadataText(video),
        QStringLiteral("{\"Duration\":2.5,\"PixelHeight\":1920,\"PixelWidth\":1080}"));
    // An empty object is still valid text here, whereas sanitizeMetadata gives none for it.
    EXPECT_EQ(MediaFileProcessor::metadataText(json::object()), QStringLiteral("{}"));
}

// Failure is reported as no value, never as an exception or a partial text. The top level must be
// an object, so an array or a bare string is refused although both are valid JSON.
TEST(MediaFileProcessorMetadataText, RefusesWhatIsNotValidJSON)
{
    EXPECT_EQ(MediaFileProcessor::metadataText(json::array({ 1 })), std::nullopt);
    EXPECT_EQ(MediaFileProcessor::metadataText(json("text")), std::nullopt);
    // The library would write NaN as null, so the value has to be found before writing to be
    // refused.
    EXPECT_EQ(MediaFileProcessor::metadataText(json { { "Duration", nan } }), std::nullopt);
    // The byte e9 alone is Latin-1 and not valid UTF-8, on which the library's default writer
    // throws.
    EXPECT_EQ(MediaFileProcessor::metadataText(json { { "Name", std::string("caf\xe9") } }), std::nullopt);
    // Binary values have no JSON form, although the library would print them as an object.
    EXPECT_EQ(MediaFileProcessor::metadataText(json { { "Blob", json::binary({ 1 }) } }), std::nullopt);
}

TEST(MediaFileProcessorPosterTime, IsATenthOfTheDurationUpToOneSecond)
{
    // A tenth of 30 seconds would be 3, so the limit of one second applies; 5 seconds give 0.5.
    EXPECT_DOUBLE_EQ(MediaFileProcessor::defaultPosterTime(30), 1.0);
    EXPECT_DOUBLE_EQ(MediaFileProcessor::defaultPosterTime(5), 0.5);
    EXPECT_DOUBLE_EQ(MediaFileProcessor::defaultPosterTime(0.2), 0.02);
    // Without a usable duration the poster is taken at the start: NaN, infinity and negative
    // values all give 0.
    EXPECT_DOUBLE_EQ(MediaFileProcessor::defaultPosterTime(nan), 0.0);
    EXPECT_DOUBLE_EQ(MediaFileProcessor::defaultPosterTime(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_DOUBLE_EQ(MediaFileProcessor::defaultPosterTime(-4), 0.0);
}

TEST(MediaFileProcessorRawPreview, MustReachThreeQuartersOfTheThumbnail)
{
    EXPECT_FALSE(ImageSource::previewIsLargeEnough(160, 256));
    // The bound is inclusive: 0.75 * 256 = 192, so 191 fails and 192 passes. In the same way 512
    // needs 384 and 1024 needs 768.
    EXPECT_FALSE(ImageSource::previewIsLargeEnough(191, 256));
    EXPECT_TRUE(ImageSource::previewIsLargeEnough(192, 256));
    EXPECT_TRUE(ImageSource::previewIsLargeEnough(1616, 256));
    EXPECT_FALSE(ImageSource::previewIsLargeEnough(383, 512));
    EXPECT_TRUE(ImageSource::previewIsLargeEnough(384, 512));
    EXPECT_TRUE(ImageSource::previewIsLargeEnough(768, 1024));
    // A thumbnail size of zero is refused outright, since three quarters of nothing would accept a
    // preview of whatever size.
    EXPECT_FALSE(ImageSource::previewIsLargeEnough(4000, 0));
}

} // namespace
