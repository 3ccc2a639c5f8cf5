/*
 * Checks the texts that MediaFormat builds for durations, pixel dimensions and camera values.
 * Durations and camera values run as tables of rows through a shared test body. A duration row
 * holds the raw input and the body does the formatting, while a camera row calls the formatter as
 * the table is built, so one body serves functions with different parameters. In both tables an
 * empty expected value means that the formatter must give no text at all.
 */
#include "Branwick/MediaFormat.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct DurationCase {
    const char* name;
    std::optional<double> seconds;
    std::optional<const char*> expected;
};

class DurationText : public testing::TestWithParam<DurationCase> { };

TEST_P(DurationText, Formats)
{
    const std::optional<QString> text = Branwick::MediaFormat::duration(GetParam().seconds);
    // Both sides fall back to the same word, so an absent text matches an absent expectation in
    // one comparison and a mismatch prints readably.
    EXPECT_EQ(text ? text->toStdString() : "(none)", GetParam().expected.value_or("(none)"));
}

// Halves round up, and the carry runs through the larger units: 3659.5 becomes 3660 s, which is
// 1:01:00. Negative input is refused before rounding, since -0.4 would otherwise pass as zero. The
// last row stops at 10^12 seconds: 277777777 hours, 46 minutes and 40 seconds.
INSTANTIATE_TEST_SUITE_P(Forms, DurationText,
    testing::Values(DurationCase { "zero", 0.0, "0:00" }, DurationCase { "belowHalf", 0.4, "0:00" },
        DurationCase { "half", 0.5, "0:01" }, DurationCase { "minuteAndSome", 65.4, "1:05" },
        DurationCase { "belowMinute", 59.4, "0:59" }, DurationCase { "roundsToMinute", 59.5, "1:00" },
        DurationCase { "belowHour", 3599.4, "59:59" },
        // The form is chosen before rounding: just under the hour keeps minutes and seconds.
        DurationCase { "roundsToHourAsMinutes", 3599.6, "60:00" }, DurationCase { "lastTenthOfHour", 3599.9, "60:00" },
        DurationCase { "hour", 3600.0, "1:00:00" }, DurationCase { "hourAndAHalfSecond", 3600.5, "1:00:01" },
        DurationCase { "carriesIntoMinute", 3659.5, "1:01:00" }, DurationCase { "carriesIntoHour", 7199.5, "2:00:00" },
        DurationCase { "hourMinuteSecond", 3723.0, "1:02:03" }, DurationCase { "tenHours", 36000.0, "10:00:00" },
        DurationCase { "negative", -1.0, std::nullopt }, DurationCase { "negativeBelowHalf", -0.4, std::nullopt },
        DurationCase { "infinite", std::numeric_limits<double>::infinity(), std::nullopt },
        DurationCase { "notANumber", std::nan(""), std::nullopt },
        DurationCase { "absent", std::nullopt, std::nullopt },
        // Clamped far beyond any recording, never undefined.
        DurationCase { "huge", 1e300, "277777777:46:40" }),
    [](const testing::TestParamInfo<DurationCase>& info) { return std::string(info.param.name); });

} // namespace

TEST(MediaFormat, DimensionsNeedBothSides)
{
    EXPECT_EQ(Branwick::MediaFormat::dimensions(4000, 3000), QStringLiteral("4000 \u00D7 3000"));
    // No digit grouping appears, even with five digits.
    EXPECT_EQ(Branwick::MediaFormat::dimensions(12000, 9000), QStringLiteral("12000 \u00D7 9000"));
    EXPECT_EQ(Branwick::MediaFormat::dimensions(4000, std::nullopt), std::nullopt);
    EXPECT_EQ(Branwick::MediaFormat::dimensions(std::nullopt, 3000), std::nullopt);
}

namespace {

struct CameraCase {
    std::optional<QString> text;
    std::optional<const char*> expected;
};

class CameraText : public testing::TestWithParam<CameraCase> { };

TEST_P(CameraText, Formats)
{
    if (GetParam().expected)
        EXPECT_EQ(GetParam().text, QString::fromUtf8(*GetParam().expected));
    else
        EXPECT_EQ(GetParam().text, std::nullopt);
}

using namespace Branwick::MediaFormat;
// Fixed locales keep the expected decimal separators independent of the machine that runs the
// tests.
const QLocale englishLocale(QLocale::English, QLocale::UnitedStates);
const QLocale french(QLocale::French, QLocale::France);

// Below one second the exposure is one over the rounded reciprocal: 0.004 gives 250, and 0.8 gives
// 1.25, which rounds to 1 and reads 1/1. The reciprocal of 1e-300 is capped at the largest 64-bit
// integer. Coordinates carry five decimals, and French text separates them with a semicolon
// because the comma is already its decimal sign.
INSTANTIATE_TEST_SUITE_P(Values, CameraText,
    testing::Values(CameraCase { exposure(1, englishLocale), "1 s" },
        CameraCase { exposure(0.5, englishLocale), "1/2 s" }, CameraCase { exposure(1.0 / 3, englishLocale), "1/3 s" },
        CameraCase { exposure(0.004, englishLocale), "1/250 s" }, CameraCase { exposure(0.8, englishLocale), "1/1 s" },
        CameraCase { exposure(1.5, englishLocale), "1.5 s" }, CameraCase { exposure(1.5, french), "1,5 s" },
        CameraCase { exposure(0, englishLocale), std::nullopt },
        CameraCase { exposure(-2, englishLocale), std::nullopt },
        CameraCase { exposure(std::nan(""), englishLocale), std::nullopt },
        CameraCase { exposure(1e-300, englishLocale), "1/9223372036854775807 s" },
        CameraCase { aperture(1.4, englishLocale), "\u0192/1.4" },
        CameraCase { aperture(8.0, englishLocale), "\u0192/8" },
        CameraCase { aperture(2.84, englishLocale), "\u0192/2.8" },
        CameraCase { focalLength(35.0, englishLocale), "35 mm" },
        CameraCase { focalLength(4.2, englishLocale), "4.2 mm" },
        CameraCase { focalLength(std::nullopt, englishLocale), std::nullopt }, CameraCase { iso(400), "ISO 400" },
        CameraCase { iso(std::nullopt), std::nullopt },
        CameraCase { coordinates(48.8566, 2.3522, englishLocale), "48.85660, 2.35220" },
        CameraCase { coordinates(-33.9, 151.2, french), "-33,90000; 151,20000" },
        CameraCase { coordinates(48.8566, std::nullopt, englishLocale), std::nullopt }));

} // namespace
