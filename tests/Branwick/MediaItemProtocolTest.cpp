/*
 * Checks the helpers that derive display values from a media item, and with them calendar
 * arithmetic, the text form of doubles and the raw names of several enumerations. The item tests
 * fill a QueryTestItem, wrap it in a QueryTestView and pass that view to the Items functions.
 * Where one item is changed step by step, a fresh view is made for each check. The larger tables
 * go through a small check function under a trace that names the failing row.
 */
#include "QueryTestItem.h"

#include "Branwick/DoubleText.h"
#include "Branwick/MediaItemProtocol.h"
#include "Branwick/SidebarMode.h"
#include "Branwick/SortField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Branwick;

namespace {

// The rotation counts quarter turns, so odd values swap the sides: 4000 by 3000 turned once is
// shown 3000 wide, and 5 turns act like 1. The last field is the width after turning.
struct ProtocolOrientationCase {
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    int rotation;
    std::optional<MediaOrientation> orientation;
    std::optional<std::int64_t> shownWidth;
};

void checkItemOrientation(const ProtocolOrientationCase& param)
{
    const ProtocolOrientationCase& c = param;
    QueryTestItem item;
    item.pixelWidth = c.width;
    item.pixelHeight = c.height;
    item.rotation = c.rotation;
    const QueryTestView view(item);
    EXPECT_EQ(Items::orientation(view), c.orientation);
    EXPECT_EQ(Items::orientedPixelWidth(view), c.shownWidth);
}

TEST(ItemHelpers, FollowsTheDisplayedSize)
{
    // The orientation needs two positive sides, but the shown width does not: 0 by 100 has no
    // orientation and still reports 0. With a width of 100, no height and one turn, the shown
    // width comes from the missing height and so is absent too.
    const ProtocolOrientationCase cases[]
        = { ProtocolOrientationCase { 4000, 3000, 0, MediaOrientation::landscape, 4000 },
              ProtocolOrientationCase { 4000, 3000, 1, MediaOrientation::portrait, 3000 },
              ProtocolOrientationCase { 4000, 3000, 2, MediaOrientation::landscape, 4000 },
              ProtocolOrientationCase { 4000, 3000, 3, MediaOrientation::portrait, 3000 },
              ProtocolOrientationCase { 4000, 3000, 5, MediaOrientation::portrait, 3000 },
              ProtocolOrientationCase { 3000, 4000, 0, MediaOrientation::portrait, 3000 },
              ProtocolOrientationCase { 100, 100, 1, MediaOrientation::square, 100 },
              ProtocolOrientationCase { 0, 100, 0, std::nullopt, 0 },
              ProtocolOrientationCase { 100, -1, 0, std::nullopt, 100 },
              ProtocolOrientationCase { std::nullopt, 100, 0, std::nullopt, std::nullopt },
              ProtocolOrientationCase { 100, std::nullopt, 1, std::nullopt, std::nullopt } };
    for (const ProtocolOrientationCase& param : cases) {
        // In the trace -99 stands for an absent side, distinct from the 0 and -1 that rows use as
        // real input.
        SCOPED_TRACE(testing::Message() << param.width.value_or(-99) << "x" << param.height.value_or(-99) << " turned "
                                        << param.rotation);
        checkItemOrientation(param);
    }
}

TEST(ItemHelpers, FullPathJoinsWithOneSlash)
{
    struct Case {
        QString root;
        QString relative;
        QString expected;
    };
    // Trailing slashes of the root are dropped before one slash and the relative path are added,
    // and an empty relative path adds nothing. The root "/" thus shrinks to an empty text: with
    // a.jpg it gives /a.jpg, alone it gives nothing.
    const Case cases[] = {
        { QStringLiteral("/Volumes/Photos/"), QStringLiteral("2024/a.jpg"),
            QStringLiteral("/Volumes/Photos/2024/a.jpg") },
        { QStringLiteral("/media/one.jpg///"), QString(), QStringLiteral("/media/one.jpg") },
        { QStringLiteral("/"), QStringLiteral("a.jpg"), QStringLiteral("/a.jpg") },
        { QStringLiteral("/"), QString(), QString() },
        { QString(), QStringLiteral("a.jpg"), QStringLiteral("/a.jpg") },
    };
    for (const Case& c : cases) {
        QueryTestItem item;
        item.rootPath = c.root;
        item.relativePath = c.relative;
        EXPECT_EQ(Items::fullPath(QueryTestView(item)), c.expected) << c.root.toStdString();
    }
}

TEST(ItemHelpers, TagTextPixelCountAndStamp)
{
    QueryTestItem item;
    EXPECT_EQ(Items::tagNamesText(QueryTestView(item)), QString());
    EXPECT_EQ(Items::pixelCount(QueryTestView(item)), 0);
    // A missing size is written as -1 and a missing date as 0.0.
    EXPECT_EQ(Items::fileStamp(QueryTestView(item)), QStringLiteral("-1-0.0"));

    item.tags = { FinderTag { QStringLiteral("Red"), 6 }, FinderTag { QStringLiteral("Work"), 0 } };
    item.pixelWidth = 4000;
    EXPECT_EQ(Items::tagNamesText(QueryTestView(item)), QStringLiteral("Red, Work"));
    EXPECT_EQ(Items::pixelCount(QueryTestView(item)), 0);
    item.pixelHeight = 3000;
    EXPECT_EQ(Items::pixelCount(QueryTestView(item)), 12'000'000);
    // Half the 64-bit maximum times 3000 would overflow, so the count must stop at the maximum.
    item.pixelWidth = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_EQ(Items::pixelCount(QueryTestView(item)), std::numeric_limits<std::int64_t>::max());

    item.fileSize = 2048;
    item.modifiedAt = Date::fromSecondsSinceReferenceDate(725760000.5);
    EXPECT_EQ(Items::fileStamp(QueryTestView(item)), QStringLiteral("2048-725760000.5"));
    // A whole second still shows its ".0". The number is 8400 days of 86400 seconds, counted from
    // the start of 2001.
    item.modifiedAt = utc(2024, 1, 1);
    EXPECT_EQ(Items::fileStamp(QueryTestView(item)), QStringLiteral("2048-725760000.0"));
}

TEST(ItemHelpers, CaptureCalendarTakesTheCaptureZone)
{
    Calendar calendar;
    calendar.timeZone = QTimeZone("Europe/Paris");
    QueryTestItem item;
    EXPECT_EQ(Items::captureCalendar(QueryTestView(item), calendar).timeZone, calendar.timeZone);
    item.captureOffset = -4 * 3600;
    EXPECT_EQ(
        Items::captureCalendar(QueryTestView(item), calendar).timeZone.offsetFromUtc(QDateTime::currentDateTimeUtc()),
        -4 * 3600);
    item.captureOffset = 15 * 3600; // refused by the platform
    EXPECT_FALSE(Items::captureTimeZone(QueryTestView(item)));
    EXPECT_EQ(Items::captureCalendar(QueryTestView(item), calendar).timeZone, calendar.timeZone);
    // Cut to 32 bits this value would become 0 and pass for UTC, so the range has to be tested at
    // full width.
    item.captureOffset = std::numeric_limits<std::int64_t>::min();
    EXPECT_FALSE(Items::captureTimeZone(QueryTestView(item)));
}

TEST(Calendar, AddingKeepsTheWallClockAndClampsTheDay)
{
    Calendar calendar;
    calendar.timeZone = QTimeZone::utc();
    // 31 March has no counterpart in February, so the day falls back to the last one of that
    // month: the 29th in 2024, the 28th in 2023.
    EXPECT_EQ(calendar.adding(CalendarUnit::month, -1, utc(2024, 3, 31, 12)), utc(2024, 2, 29, 12));
    EXPECT_EQ(calendar.adding(CalendarUnit::month, -1, utc(2023, 3, 31, 12)), utc(2023, 2, 28, 12));
    EXPECT_EQ(calendar.adding(CalendarUnit::year, -1, utc(2024, 2, 29)), utc(2023, 2, 28));
    EXPECT_EQ(calendar.adding(CalendarUnit::weekOfYear, -2, utc(2024, 1, 10)), utc(2023, 12, 27));
    EXPECT_EQ(calendar.adding(CalendarUnit::day, 0, Date { 0.25 }), Date { 0.25 }); // sub-millisecond kept
    // An extreme amount, or a date that is not finite, gives no result instead of a wrapped one.
    EXPECT_FALSE(calendar.adding(CalendarUnit::day, std::numeric_limits<std::int64_t>::min(), utc(2024, 1, 1)));
    EXPECT_FALSE(calendar.adding(CalendarUnit::year, std::numeric_limits<std::int64_t>::max(), utc(2024, 1, 1)));
    EXPECT_FALSE(calendar.adding(CalendarUnit::day, 1, Date { std::numeric_limits<double>::infinity() }));
    EXPECT_FALSE(calendar.adding(CalendarUnit::day, 1, Date { std::nan("") }));
    EXPECT_FALSE(calendar.dayBounds(Date { 1e300 }));
}

struct DoubleCase {
    double value;
    const char* text;
};

void checkStandardDoubleText(const DoubleCase& param)
{
    EXPECT_EQ(doubleText(param.value), QString::fromLatin1(param.text)) << param.text;
}

TEST(DoubleText, StandardForms)
{
    // Apart from zero, values from 0.0001 up to below 1e16 are written out, with ".0" added to
    // whole ones; outside that range an exponent with a sign and at least two digits is used. The
    // digits are the fewest that read back as the same double, and negative zero keeps its sign.
    const DoubleCase cases[] = { DoubleCase { 0.0, "0.0" }, DoubleCase { -0.0, "-0.0" }, DoubleCase { 24, "24.0" },
        DoubleCase { 400, "400.0" }, DoubleCase { 0.1, "0.1" }, DoubleCase { -2.5, "-2.5" },
        DoubleCase { 123.456, "123.456" }, DoubleCase { 0.0001, "0.0001" }, DoubleCase { 0.00001, "1e-05" },
        DoubleCase { 1.5e-7, "1.5e-07" }, DoubleCase { 1e15, "1000000000000000.0" },
        DoubleCase { 9007199254740992.0, "9007199254740992.0" }, DoubleCase { 1e16, "1e+16" },
        DoubleCase { 1.2345e100, "1.2345e+100" }, DoubleCase { 5e-324, "5e-324" },
        DoubleCase { 1.7976931348623157e308, "1.7976931348623157e+308" }, DoubleCase { 725760000.5, "725760000.5" },
        DoubleCase { std::numeric_limits<double>::infinity(), "inf" },
        DoubleCase { -std::numeric_limits<double>::infinity(), "-inf" }, DoubleCase { std::nan(""), "nan" } };
    for (const DoubleCase& param : cases) {
        SCOPED_TRACE(param.text);
        checkStandardDoubleText(param);
    }
}

TEST(MediaVocabulary, RawValuesAndTitles)
{
    EXPECT_FALSE(mediaKindFromRaw(3));
    EXPECT_FALSE(mediaKindFromRaw(-1));
    EXPECT_EQ(mediaKindFromRaw(2), MediaKind::audio);
    EXPECT_EQ(title(MediaKind::image), QStringLiteral("Images"));
    EXPECT_EQ(singularTitle(MediaKind::image), QStringLiteral("Image"));
    EXPECT_EQ(title(MediaKind::audio), QStringLiteral("Audio"));
    EXPECT_EQ(symbolName(MediaKind::video), QStringLiteral("film"));
    // Every orientation must survive the trip to its raw name and back, which catches a name
    // changed on one side only.
    for (MediaOrientation orientation : allMediaOrientations)
        EXPECT_EQ(mediaOrientationFromRaw(rawValue(orientation)), orientation);
    EXPECT_FALSE(mediaOrientationFromRaw(u"Portrait"));
    EXPECT_EQ(title(MediaOrientation::square), QStringLiteral("Square"));

    // Joining everything into one text pins the order of the modes along with their names, titles
    // and keys.
    QStringList sidebar;
    for (SidebarMode mode : allSidebarModes)
        sidebar << rawValue(mode) + u':' + title(mode) + u':' + keyEquivalent(mode);
    EXPECT_EQ(sidebar.join(u' '), QStringLiteral("info:Info:4 organize:Organize:5 sources:Sources:6"));
    QStringList labelOrRating;
    // Walking all fields proves that no field beyond these two counts as label or rating.
    for (SortField field : allSortFields) {
        if (isLabelOrRating(field))
            labelOrRating << rawValue(field);
    }
    EXPECT_EQ(labelOrRating, (QStringList { QStringLiteral("label"), QStringLiteral("rating") }));
}

} // namespace
