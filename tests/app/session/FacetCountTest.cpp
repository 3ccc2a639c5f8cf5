/*
 * Counts facet values, labels and ratings over a library of four items and checks which filters
 * each section obeys. The fixture fills the library, the keyword terms and the calendar; its count
 * helper then builds the filter predicate and the input from these same objects and calls
 * countFacets. A section leaves out the selection made in it but obeys the others, so its
 * alternatives stay visible. Tests read the returned model through small maps from value to count.
 */
#include "app/session/FacetCount.h"
#include "app/session/ItemLibrary.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Trovella;
using Branwick::FacetKind;
using Branwick::FacetTerm;

namespace {

// Gives a time one hour into the day, in seconds since 1970: 17 May 2024 becomes 01:00 UTC that
// day, clear of the midnight boundary.
Branwick::Date utcDay(int year, int month, int day)
{
    return Branwick::Date { double(QDate(year, month, day).startOfDay(QTimeZone::utc()).toSecsSinceEpoch()) + 3600 };
}

// Four items over two years and two keywords: each kind of selection lets a different one through.
class FacetCountTest : public testing::Test {
protected:
    // The items cover each pairing of the two years with the two keywords once, so a selection of
    // one year and one keyword leaves a single item passing both, one failing only the year, one
    // failing only the keyword and one failing both.
    void SetUp() override
    {
        const struct {
            ItemID id;
            int year;
            const char* keyword;
            std::set<int> labels;
            int rating;
        } rows[] = {
            { 1, 2024, "A", { 1, 3 }, 3 },
            { 2, 2023, "A", { 2 }, 4 },
            { 3, 2024, "B", {}, 0 },
            { 4, 2023, "B", { 1 }, 5 },
        };
        std::vector<MediaItem> items;
        for (const auto& row : rows) {
            MediaItem item;
            item.id = row.id;
            item.rootID = 1;
            // The name is the ID plus .jpg, which is what lets a search for 3.jpg single out item
            // 3.
            item.name = item.relativePath = QStringLiteral("%1.jpg").arg(row.id);
            item.contentTypeIdentifier = QStringLiteral("public.jpeg");
            item.captureDate = utcDay(row.year, 5, 17);
            // The zero offset and the calendar's UTC zone keep every item on 17 May, whatever time
            // zone the machine uses.
            item.captureOffset = 0;
            item.labels = row.labels;
            item.rating = row.rating;
            items.push_back(item);
            // Keywords are not part of MediaItem; they are kept beside the library, by item ID.
            terms.assign(row.id, { { TermField::keywords, { QString::fromLatin1(row.keyword) } } });
        }
        library->merge(items);
        sources.calendar.timeZone = QTimeZone::utc();
    }

    // Runs one count with the given filters. An empty stop function lets it run to the end; one
    // that returns true makes the result nullopt.
    std::optional<Branwick::FacetModel> count(const ItemFilters& filters, const std::function<bool()>& stop = {})
    {
        FacetCountInput input;
        input.library = library;
        input.universe = library->liveRows();
        // The predicate must be built from the same library, terms and sources as the input, or
        // filtering and counting would disagree. It gets sources by address, which is fine here
        // because the fixture outlives the call.
        input.filters = std::make_shared<const ItemPredicate>(*library, filters, input.annotations, terms,
            Branwick::QueryContext {}, std::set<std::int64_t> {}, &sources);
        input.terms = terms;
        input.sources = sources;
        input.locale = QLocale(QLocale::English);
        return countFacets(input, stop);
    }

    // Puts the rows into a map sorted by value, so tests compare counts without depending on the
    // order of the rows.
    static std::map<QString, int> counts(const Branwick::FacetModel& model, FacetKind kind)
    {
        std::map<QString, int> result;
        for (const auto& row : model.rowsFor(kind))
            result.emplace(row.term.value, row.count);
        return result;
    }

    std::shared_ptr<ItemLibrary> library = std::make_shared<ItemLibrary>();
    TermsByID terms;
    FacetSources sources;
};

TEST_F(FacetCountTest, WithoutSelectionsEveryItemCounts)
{
    const auto model = count({});
    ASSERT_TRUE(model);
    EXPECT_EQ(counts(*model, FacetKind::keyword), (std::map<QString, int> { { u"A"_qs, 2 }, { u"B"_qs, 2 } }));
    // Each item counts three times, for its year, its month and its day, so two items per year
    // give 2 at all three levels.
    EXPECT_EQ(counts(*model, FacetKind::date),
        (std::map<QString, int> { { u"2024"_qs, 2 }, { u"2024-05"_qs, 2 }, { u"2024-05-17"_qs, 2 }, { u"2023"_qs, 2 },
            { u"2023-05"_qs, 2 }, { u"2023-05-17"_qs, 2 } }));
    EXPECT_EQ(counts(*model, FacetKind::fileType), (std::map<QString, int> { { u"public.jpeg"_qs, 4 } }));
    EXPECT_TRUE(model->rowsFor(FacetKind::device).empty());
    // Label 1 is on items 1 and 4, labels 2 and 3 on one item each; item 3 has none and adds
    // nothing.
    EXPECT_EQ(model->labelCounts, (std::map<int, int> { { 1, 2 }, { 2, 1 }, { 3, 1 } }));
    // Rating 0 is never counted.
    EXPECT_EQ(model->ratingCounts, (std::map<int, int> { { 3, 1 }, { 4, 1 }, { 5, 1 } }));
}

TEST_F(FacetCountTest, EachKindIgnoresOnlyItsOwnSelection)
{
    ItemFilters filters;
    filters.facetFilter = { FacetTerm { FacetKind::date, u"2024"_qs }, FacetTerm { FacetKind::keyword, u"A"_qs } };
    const auto model = count(filters);
    ASSERT_TRUE(model);
    // Item 2 (2023, A) counts for its date, item 3 (2024, B) for its keyword; item 4 fails both
    // selections and counts nowhere, labels and ratings included.
    EXPECT_EQ(counts(*model, FacetKind::keyword), (std::map<QString, int> { { u"A"_qs, 1 }, { u"B"_qs, 1 } }));
    // A value without a row would read as 0 through the map's operator[], so the check fails
    // without a crash.
    EXPECT_EQ(counts(*model, FacetKind::date)[u"2024"_qs], 1);
    EXPECT_EQ(counts(*model, FacetKind::date)[u"2023"_qs], 1);
    // Nothing is selected for the file type, so both selections apply and only item 1 (2024, A) is
    // left. Its labels 1 and 3 and its rating 3 are all that the next two maps hold.
    EXPECT_EQ(counts(*model, FacetKind::fileType), (std::map<QString, int> { { u"public.jpeg"_qs, 1 } }));
    EXPECT_EQ(model->labelCounts, (std::map<int, int> { { 1, 1 }, { 3, 1 } }));
    EXPECT_EQ(model->ratingCounts, (std::map<int, int> { { 3, 1 } }));
}

TEST_F(FacetCountTest, LabelAndRatingSectionsLeaveOutTheirOwnTest)
{
    ItemFilters filters;
    filters.labelFilter = { 2 };
    filters.ratingFilter = { 5 };
    const auto model = count(filters);
    ASSERT_TRUE(model);
    // Labels over the items with rating 5 (item 4); ratings over the items with label 2 (item 2);
    // facet values only over items passing both, which none does.
    EXPECT_EQ(model->labelCounts, (std::map<int, int> { { 1, 1 } }));
    EXPECT_EQ(model->ratingCounts, (std::map<int, int> { { 4, 1 } }));
    EXPECT_TRUE(model->rowsFor(FacetKind::keyword).empty());
}

TEST_F(FacetCountTest, BaseFiltersNarrowEverything)
{
    ItemFilters filters;
    // The search text belongs to no section, so none leaves it out. Only item 3 remains: keyword
    // B, and no labels.
    filters.searchText = u"3.jpg"_qs;
    const auto model = count(filters);
    ASSERT_TRUE(model);
    EXPECT_EQ(counts(*model, FacetKind::keyword), (std::map<QString, int> { { u"B"_qs, 1 } }));
    EXPECT_TRUE(model->labelCounts.empty());
}

TEST_F(FacetCountTest, AStoppedCountGivesNothing)
{
    // A stopped count is nullopt rather than an empty model, so it can't be mistaken for a count
    // that found nothing.
    EXPECT_EQ(count({}, [] { return true; }), std::nullopt);
}

} // namespace
