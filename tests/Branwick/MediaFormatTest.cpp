#include "Branwick/MediaFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct DurationCase {
    std::optional<double> seconds;
    std::optional<const char*> expected;
};

class DurationText : public testing::TestWithParam<DurationCase> { };

TEST_P(DurationText, Formats)
{
    const std::optional<QString> text = Branwick::MediaFormat::duration(GetParam().seconds);
    if (!GetParam().expected)
        EXPECT_EQ(text, std::nullopt);
    else
        EXPECT_EQ(text, QString::fromUtf8(*GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Forms, DurationText,
    testing::Values(DurationCase { 0.0, "0:00" }, DurationCase { 65.4, "1:05" },
        DurationCase { 3599.9, "59:59" }, // below the hour, the fraction never rounds up to "60:00"
        DurationCase { 3600.0, "1:00:00" }, DurationCase { 3723.0, "1:02:03" }, DurationCase { 36000.0, "10:00:00" },
        DurationCase { -1.0, std::nullopt }, DurationCase { std::numeric_limits<double>::infinity(), std::nullopt },
        DurationCase { std::nan(""), std::nullopt }, DurationCase { std::nullopt, std::nullopt },
        DurationCase { 1e300, "277777777:46:40" })); // clamped far beyond any recording, never undefined

} // namespace

TEST(MediaFormat, DimensionsNeedBothSides)
{
    EXPECT_EQ(Branwick::MediaFormat::dimensions(4000, 3000), QStringLiteral("4000 \u00D7 3000"));
    EXPECT_EQ(Branwick::MediaFormat::dimensions(12000, 9000), QStringLiteral("12000 \u00D7 9000"));
    EXPECT_EQ(Branwick::MediaFormat::dimensions(4000, std::nullopt), std::nullopt);
    EXPECT_EQ(Branwick::MediaFormat::dimensions(std::nullopt, 3000), std::nullopt);
}
