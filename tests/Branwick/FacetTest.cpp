/*
 * Checks the facet code from single terms up to the finished model: matching and labels, then the
 * keys taken from dates, device metadata and places, and last the counted rows that
 * FacetModel::build makes of such keys. Matching and device names run from parameter tables, so a
 * further case is one more row there. The tests share no state; small helpers build an instant or
 * a calendar, or turn model rows into tuples that compare with ==. Calendars get an explicit zone,
 * so the expected days do not hang on the machine's own.
 */
#include "Branwick/Facet.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Branwick;

namespace {
// The offset is used up in parsing: the Date holds an instant and no longer knows its zone, which
// is why tests pass a capture offset separately. For example 2024-05-17T23:30:00-05:00 becomes the
// seconds of 04:30 UTC on the 18th.
Date at(const char* isoWithOffset)
{
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(isoWithOffset), Qt::ISODate);
    EXPECT_TRUE(time.isValid()) << isoWithOffset;
    return Date { double(time.toSecsSinceEpoch()) };
}

Calendar utcCalendar()
{
    Calendar calendar;
    calendar.timeZone = QTimeZone::utc();
    return calendar;
}
} // namespace

// The order of the two texts matters: term is what is searched for and item the value tested
// against it, so term 2024 matches item 2024-05-17 but not the other way round.
struct FacetMatchCase {
    FacetKind kind;
    const char* term;
    const char* item;
    bool matches;
};
class FacetTermMatching : public testing::TestWithParam<FacetMatchCase> { };

TEST_P(FacetTermMatching, ComparesComponentsOfPathKinds)
{
    const FacetMatchCase& c = GetParam();
    EXPECT_EQ(FacetTerm::matches(QString::fromUtf8(c.term), QString::fromUtf8(c.item), c.kind), c.matches)
        << c.term << " / " << c.item;
}

INSTANTIATE_TEST_SUITE_P(Cases, FacetTermMatching,
    testing::Values(FacetMatchCase { FacetKind::date, "2024", "2024-05-17", true },
        FacetMatchCase { FacetKind::date, "2024", "2024-11-02", true },
        FacetMatchCase { FacetKind::date, "2024-05", "2024-05-17", true },
        FacetMatchCase { FacetKind::date, "2024-05", "2024-06-01", false },
        FacetMatchCase { FacetKind::date, "2024-05-17", "2024-05", false }, // the item must be as deep
        FacetMatchCase { FacetKind::place, "France", "France/Paris", true },
        FacetMatchCase { FacetKind::place, "France/Paris", "France", false },
        FacetMatchCase { FacetKind::place, "Fra", "France", false }, // whole components only
        FacetMatchCase { FacetKind::place, "/France/", "France/Paris", true }, // empty components dropped
        FacetMatchCase { FacetKind::keyword, "Beach", "beach", false }, // flat kinds: equal texts
        FacetMatchCase { FacetKind::keyword, "a-b", "a-b-c", false }, // the separator means nothing here
        FacetMatchCase { FacetKind::fileType, "public.jpeg", "public.jpeg", true }));

TEST(FacetTerm, IdentifierHashAndRawValues)
{
    const FacetTerm term { FacetKind::place, QStringLiteral("France/Paris") };
    // The id joins the kind's raw value and the term's value with the control character U+0001, so
    // equal values under two kinds still get different ids.
    EXPECT_EQ(term.id(), QStringLiteral("place") + QChar(0x0001) + QStringLiteral("France/Paris"));
    for (FacetKind kind : allFacetKinds)
        EXPECT_EQ(facetKindFromRaw(rawValue(kind)), kind);
    EXPECT_EQ(facetKindFromRaw(u"Place"), std::nullopt);
    EXPECT_EQ(rawValue(FacetKind::fileType), QStringLiteral("fileType"));
    EXPECT_EQ(title(FacetKind::person), QStringLiteral("People"));
}

TEST(FacetTerm, DisplayLabels)
{
    // Month names depend on the locale, so it is named here. The day-month-year order below holds
    // even for this United States locale.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(FacetTerm::displayLabel(FacetKind::place, QStringLiteral("France/Paris"), english), u"Paris");
    EXPECT_EQ(FacetTerm::displayLabel(FacetKind::place, QStringLiteral("Austria"), english), u"Austria");
    EXPECT_EQ(FacetTerm::displayLabel(FacetKind::date, QStringLiteral("2024"), english), u"2024");
    EXPECT_EQ(FacetTerm::displayLabel(FacetKind::date, QStringLiteral("2024-05"), english), u"May 2024");
    EXPECT_EQ(FacetTerm::displayLabel(FacetKind::date, QStringLiteral("2024-05-17"), english), u"17 May 2024");
    // There is no month 13, so the value comes back unchanged, as does the word spring on the next
    // line.
    EXPECT_EQ(FacetTerm::displayLabel(FacetKind::date, QStringLiteral("2024-13"), english), u"2024-13");
    EXPECT_EQ(FacetTerm::displayLabel(FacetKind::date, QStringLiteral("spring"), english), u"spring");
    EXPECT_EQ(FacetTerm::displayLabel(FacetKind::fileType, QStringLiteral("no.such.type"), english), u"no.such.type");
    EXPECT_FALSE(FacetTerm::displayLabel(FacetKind::fileType, QStringLiteral("public.jpeg"), english).isEmpty());
    EXPECT_EQ(FacetTerm::displayLabel(FacetKind::keyword, QStringLiteral("a/b"), english), u"a/b");
}

TEST(FacetDate, EventDateWinsAndIsReadInTheCalendarZone)
{
    Calendar paris;
    paris.timeZone = QTimeZone("Europe/Paris");
    // 23:30 at UTC-5 is the next morning in Paris: the capture's own zone decides its day.
    const Date capture = at("2024-05-17T23:30:00-05:00");
    // The instant is 04:30 UTC on the 18th: five hours back gives the 17th, while Paris summer
    // time gives 06:30 on the 18th.
    EXPECT_EQ(dateFacetKey(capture, -5 * 3600, std::nullopt, std::nullopt, paris), u"2024-05-17");
    // Without an offset the calendar's zone reads it.
    EXPECT_EQ(dateFacetKey(capture, std::nullopt, std::nullopt, std::nullopt, paris), u"2024-05-18");
    // An offset the platform refuses falls back to the calendar's zone.
    EXPECT_EQ(dateFacetKey(capture, 20 * 3600, std::nullopt, std::nullopt, paris), u"2024-05-18");
    // The event date comes first and ignores the capture offset.
    const Date event = at("2023-12-31T23:30:00+00:00");
    // 23:30 UTC is 00:30 on New Year's Day in Paris. Had the capture offset been applied to the
    // event, the key would be 2023-12-31.
    EXPECT_EQ(dateFacetKey(capture, -5 * 3600, std::nullopt, event, paris), u"2024-01-01");
    EXPECT_EQ(dateFacetKey(capture, -5 * 3600, std::nullopt, event, utcCalendar()), u"2023-12-31");
    // The creation date only without the other two.
    EXPECT_EQ(dateFacetKey(std::nullopt, std::nullopt, at("1999-02-03T10:00:00Z"), std::nullopt, paris), u"1999-02-03");
    EXPECT_EQ(dateFacetKey(std::nullopt, std::nullopt, std::nullopt, std::nullopt, paris), std::nullopt);
    // Damaged dates give no key.
    EXPECT_EQ(dateFacetKey(Date { std::nan("") }, std::nullopt, std::nullopt, std::nullopt, paris), std::nullopt);
    EXPECT_EQ(dateFacetKey(Date { 1e300 }, 3600, std::nullopt, std::nullopt, paris), std::nullopt);
}

TEST(FacetDate, DaysAcrossDaylightSavingTransitionsMatchTheZone)
{
    Calendar paris;
    paris.timeZone = QTimeZone("Europe/Paris");
    // One object has to serve the whole loop: whatever it remembers from one instant must not leak
    // into the next, which a new object per pass would hide.
    FacetDays days(paris);
    // Around the spring and autumn changes, and far apart, in an order that defeats a single cache.
    for (const char* utc :
        { "2024-03-30T22:59:59Z", "2024-03-30T23:00:00Z", "2024-03-31T00:30:00Z", "2024-10-26T22:30:00Z",
            "2024-10-26T21:59:59Z", "1950-07-01T22:30:00Z", "2024-03-30T22:30:00Z", "2038-12-31T23:30:00Z" }) {
        const Date instant = at(utc);
        // Qt works out the same day directly from the zone, as a yardstick. At UTC+1 the first two
        // instants are 23:59:59 on the 30th and 00:00:00 on the 31st; on 26 October, still in
        // summer time, 22:30 UTC is already the 27th.
        const QDate expected = QDateTime::fromSecsSinceEpoch(qint64(instant.secondsSince1970), paris.timeZone).date();
        const std::optional<std::uint32_t> day = days.day(instant, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(day) << utc;
        EXPECT_EQ(dateFacetKey(*day), expected.toString(Qt::ISODate)) << utc;
    }
}

// An unset make or model means the field is missing from the metadata, which is a different case
// from a blank text; an unset expected means no device name.
struct DeviceCase {
    std::optional<QString> make;
    std::optional<QString> model;
    std::optional<QString> expected;
};
class FacetDevice : public testing::TestWithParam<DeviceCase> { };

TEST_P(FacetDevice, CombinesMakeAndModel)
{
    MetadataValues values;
    if (GetParam().make)
        values.insert(QStringLiteral("TIFF.Make"), MetadataFieldValue { *GetParam().make });
    if (GetParam().model)
        values.insert(QStringLiteral("TIFF.Model"), MetadataFieldValue { *GetParam().model });
    EXPECT_EQ(facetDeviceName(values), GetParam().expected);
}

// The model stands alone when it contains the make, ignoring case; otherwise both are joined with
// a space. NIKON D850 does not contain NIKON CORPORATION as a whole, so NIKON appears twice.
INSTANTIATE_TEST_SUITE_P(Cases, FacetDevice,
    testing::Values(DeviceCase { u"NIKON CORPORATION"_qs, u"NIKON D850"_qs, u"NIKON CORPORATION NIKON D850"_qs },
        DeviceCase { u"Apple"_qs, u"iPhone 15 Pro"_qs, u"Apple iPhone 15 Pro"_qs },
        DeviceCase { u"Canon"_qs, u"Canon EOS R5"_qs, u"Canon EOS R5"_qs },
        DeviceCase { u"canon"_qs, u"Canon EOS R5"_qs, u"Canon EOS R5"_qs }, // case-insensitive containment
        DeviceCase { u" Fujifilm\n"_qs, std::nullopt, u"Fujifilm"_qs },
        DeviceCase { u"  "_qs, u"X100V"_qs, u"X100V"_qs }, // blank counts as absent
        DeviceCase { std::nullopt, std::nullopt, std::nullopt }));

TEST(FacetDevice, IgnoresValuesThatAreNotText)
{
    MetadataValues values;
    values.insert(QStringLiteral("TIFF.Make"), MetadataFieldValue { 42.0 });
    values.insert(QStringLiteral("TIFF.Model"), MetadataFieldValue { QStringList { u"X"_qs } });
    EXPECT_EQ(facetDeviceName(values), std::nullopt);
}

TEST(FacetPlace, AnnotationCountryBeforeCell)
{
    PlaceCellNames cells;
    cells[PlaceGeocoder::cellKey(45.76, 4.84)] = PlaceGeocoder::Resolved { u"France"_qs, u"Lyon"_qs };
    cells[PlaceGeocoder::cellKey(1, 1)] = PlaceGeocoder::Resolved { std::nullopt, u"Lyon"_qs };
    const auto cellLyon = cellPlaceValue(45.76, 4.84, cells);
    EXPECT_EQ(cellLyon, u"France/Lyon");
    EXPECT_EQ(cellPlaceValue(1, 1, cells), u"Lyon");
    EXPECT_EQ(cellPlaceValue(45.76, std::nullopt, cells), std::nullopt);
    EXPECT_EQ(cellPlaceValue(2, 2, cells), std::nullopt);

    // A written country replaces the cell's place as a whole: with a blank city the result is
    // France, not France/Lyon. Texts are trimmed first.
    EXPECT_EQ(placeValue(u"  France "_qs, u" "_qs, cellLyon), u"France");
    EXPECT_EQ(placeValue(u"France"_qs, u"Paris"_qs, cellLyon), u"France/Paris");
    EXPECT_EQ(placeValue(u""_qs, u"Paris"_qs, cellLyon), u"France/Lyon"); // a city without a country is ignored
    EXPECT_EQ(placeValue(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

namespace {
// Keeps the model's own row order, as order is part of what the tests check. Labels are left out
// and looked at separately.
std::vector<std::tuple<QString, int, int>> treeRows(const FacetModel& model, FacetKind kind)
{
    std::vector<std::tuple<QString, int, int>> rows;
    for (const FacetModel::Row& row : model.rowsFor(kind))
        rows.emplace_back(row.term.value, row.count, row.depth);
    return rows;
}
} // namespace

TEST(FacetModelBuild, DateTreeNewestFirstWithParentsBeforeChildren)
{
    const FacetModel model = FacetModel::build(
        { { FacetKind::date, { { u"2024-05-17"_qs, 2 }, { u"2024-06-01"_qs, 1 }, { u"2023-01-09"_qs, 1 } } } }, {}, {},
        QLocale(QLocale::English));
    using R = std::tuple<QString, int, int>;
    // The input holds days; the build makes their ancestors and adds up the counts, so 2024 gets 2
    // + 1 = 3. Siblings run backwards but a parent precedes its children, which a plain descending
    // sort of the texts would reverse: it puts 2024-06-01 ahead of 2024-06.
    EXPECT_EQ(treeRows(model, FacetKind::date),
        (std::vector<R> { R { u"2024"_qs, 3, 0 }, R { u"2024-06"_qs, 1, 1 }, R { u"2024-06-01"_qs, 1, 2 },
            R { u"2024-05"_qs, 2, 1 }, R { u"2024-05-17"_qs, 2, 2 }, R { u"2023"_qs, 1, 0 }, R { u"2023-01"_qs, 1, 1 },
            R { u"2023-01-09"_qs, 1, 2 } }));
    const auto& rows = model.rowsFor(FacetKind::date);
    // In the tree a label gives just its own level, June and not June 2024, as the rows above
    // already name the rest.
    EXPECT_EQ(rows[0].label, u"2024");
    EXPECT_EQ(rows[1].label, u"June");
    EXPECT_EQ(rows[2].label, u"1");
}

TEST(FacetModelBuild, PlaceTreeByNameWithLastComponentLabels)
{
    const FacetModel model = FacetModel::build(
        { { FacetKind::place, { { u"France/Paris"_qs, 2 }, { u"Austria"_qs, 1 }, { u"//"_qs, 4 } } } }, {}, {});
    using R = std::tuple<QString, int, int>;
    // The value // has no components once the empty ones are dropped, so its count of 4 yields no
    // row. Austria comes first by name although France counts more.
    EXPECT_EQ(treeRows(model, FacetKind::place),
        (std::vector<R> { R { u"Austria"_qs, 1, 0 }, R { u"France"_qs, 2, 0 }, R { u"France/Paris"_qs, 2, 1 } }));
    EXPECT_EQ(model.rowsFor(FacetKind::place)[2].label, u"Paris");
}

TEST(FacetModelBuild, FlatRowsAndEmptyKinds)
{
    const FacetModel model = FacetModel::build(
        { { FacetKind::keyword, { { u"beach"_qs, 1 }, { u"Beach"_qs, 2 }, { u"alps"_qs, 1 }, { u"zero"_qs, 0 } } },
            { FacetKind::device, { { u"Nobody"_qs, 0 } } } },
        { { 1, 2 } }, {});
    using R = std::tuple<QString, int, int>;
    // Texts that differ in case stay separate rows. Ignoring case puts alps before Beach, where a
    // plain code point order would put the capital first; the zero count gives no row.
    EXPECT_EQ(treeRows(model, FacetKind::keyword),
        (std::vector<R> { R { u"alps"_qs, 1, 0 }, R { u"Beach"_qs, 2, 0 }, R { u"beach"_qs, 1, 0 } }));
    // A kind whose counts are all zero gets no entry in rows, and rowsFor must still answer with
    // an empty list.
    EXPECT_FALSE(model.rows.contains(FacetKind::device));
    EXPECT_TRUE(model.rowsFor(FacetKind::device).empty());
    EXPECT_FALSE(model.isEmpty());
    EXPECT_TRUE(FacetModel::empty().isEmpty());
    EXPECT_TRUE(FacetModel::build({ { FacetKind::device, { { u"x"_qs, 0 } } } }, {}, {}).isEmpty());
}
