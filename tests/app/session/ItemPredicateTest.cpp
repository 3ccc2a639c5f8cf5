/*
 * Checks that the fast ways of filtering library rows keep exactly the rows that plain matching
 * keeps. A seeded generator feeds the same merges and removals to two libraries, and only one of
 * them gets folded names and prebuilt search texts. Each case sets some filters; the plain library
 * is then asked row by row, and its answers become the expected bits for the other library's
 * single-row matching, its pass over every row and its pass over a few. No expected rows are
 * written by hand, so a new case needs only its filters.
 */
#include "app/session/ItemFilters.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SearchTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace Trovella;
using Branwick::FacetKind;
using Branwick::FacetTerm;
using Branwick::FinderTag;
using Branwick::MediaKind;
using Branwick::QueryField;
using Branwick::QueryOperator;
using Branwick::QueryValue;

namespace {

// The templates cover what folding and extension rules can trip over: both cases of an accented
// word, extensions in either case, a leading byte order mark, a name without a dot and a name that
// ends in one. The placeholder takes a number from 0 to 49, so names repeat among items.
const QString names[] = { QStringLiteral("Holiday %1.JPG"), QStringLiteral("été à Paris %1.jpg"),
    QStringLiteral("scan-%1.TIFF"), QStringLiteral("ÉTÉ %1.png"), QStringLiteral("Screenshot %1.png"),
    QStringLiteral("\uFEFFmarked %1.tiff"), QStringLiteral("noextension %1"), QStringLiteral("%1.") };

// Builds an item from successive draws of the generator. An added, dropped or reordered draw
// shifts the values of every item made after it, and may leave a case without a matching row.
MediaItem item(std::mt19937& random, ItemID id)
{
    MediaItem item;
    item.id = id;
    item.rootID = 1;
    item.name = names[random() % std::size(names)].arg(random() % 50);
    item.relativePath = item.name;
    item.kind = MediaKind(random() % 3);
    // The remainder 0 to 7 becomes a rating from -1 to 6.
    item.rating = int(random() % 8) - 1; // also outside 0 … 5
    if (random() % 4 == 0)
        item.labels = { int(random() % 9) + 1 };
    // The name and the number are drawn separately, so Red occurs with 0 as well as with 6. Items
    // that miss the draw stay untagged, which the filter for untagged items needs.
    if (random() % 5 == 0)
        item.tags
            = { FinderTag { random() % 2 ? QStringLiteral("Red") : QStringLiteral("Work"), int(random() % 2) * 6 } };
    if (random() % 3 != 0)
        item.fileSize = std::int64_t(random() % 10'000'000);
    if (random() % 4 != 0)
        item.captureDate = Branwick::Date { 1e9 + double(random() % 400'000'000) };
    // Width and height are present together or absent together, and 0 is a possible value, so the
    // rule that asks whether a width exists meets absent, zero and ordinary ones.
    if (random() % 2 == 0) {
        item.pixelWidth = std::int64_t(random() % 3000);
        item.pixelHeight = std::int64_t(random() % 3000);
    }
    item.isHidden = random() % 9 == 0;
    return item;
}

Branwick::QueryNode rule(QueryField::Case field, QueryOperator op, QueryValue value)
{
    return Branwick::QueryNode(Branwick::QueryRule(QUuid::createUuid(), field, op, std::move(value)));
}

// With matchAll a row has to satisfy all the rules; without it one of them is enough.
Branwick::MediaQuery query(bool matchAll, std::vector<Branwick::QueryNode> rules)
{
    return Branwick::MediaQuery(1, Branwick::QueryGroup(QUuid::createUuid(), matchAll, std::move(rules)));
}

struct FilterCase {
    const char* name;
    std::function<void(ItemFilters&)> set;
};

void PrintTo(const FilterCase& c, std::ostream* out)
{
    *out << c.name;
}

// Two libraries fed the same changes: one with the folded names made early and kept through
// renames, one without; the second, asked row by row with no folded texts, is the reference.
class PredicateFilter : public testing::TestWithParam<FilterCase> {
protected:
    // Six batches of 150 items draw their ids from 700 values, so later batches also hit ids
    // already merged and replace their records, often with another name.
    void SetUp() override
    {
        // The fixed seed gives every case the same two libraries, so a failure can be repeated.
        std::mt19937 random(5);
        for (int step = 0; step < 6; ++step) {
            std::vector<MediaItem> batch;
            for (int i = 0; i < 150; ++i)
                batch.push_back(item(random, ItemID(random() % 700)));
            structured.merge(batch);
            plain.merge(batch);
            // The folded names are made after the second batch. The four batches and five removals
            // that follow must keep them up to date.
            if (step == 1)
                structured.makeFoldedNames();
            // Either id may be absent from the library, and the two may be equal; both libraries
            // get the same list.
            std::vector<ItemID> gone { ItemID(random() % 700), ItemID(random() % 700) };
            structured.remove(gone);
            plain.remove(gone);
        }
        std::map<ItemID, TermSets> termSets;
        for (Row row : structured.liveRows()) {
            const ItemID id = structured.ids()[row];
            // An id gets one keyword or the other, never both: 24 gets beach and 12 gets Holiday.
            // As multiples of 6, both also get Ana.
            if (id % 4 == 0)
                termSets[id][TermField::keywords]
                    = { id % 8 == 0 ? QStringLiteral("beach") : QStringLiteral("Holiday") };
            if (id % 6 == 0)
                termSets[id][TermField::people] = { QStringLiteral("Ana") };
            if (id % 13 == 0)
                annotations[id].city = QStringLiteral("Lisbon");
        }
        terms.assign(termSets);
    }

    ItemLibrary structured;
    ItemLibrary plain;
    TermsByID terms;
    AnnotationsByID annotations;
};

TEST_P(PredicateFilter, NarrowsRowsAsRowByRowMatching)
{
    ItemFilters filters;
    GetParam().set(filters);
    ASSERT_EQ(structured.rowCount(), plain.rowCount());
    // This predicate gets neither folded names nor search texts, which makes it the yardstick for
    // the one below.
    const ItemPredicate reference(plain, filters, annotations, terms);
    const ItemPredicate predicate(
        structured, filters, annotations, terms, {}, {}, nullptr, SearchTexts::build(terms, annotations));
    RowBits expected(plain.rowCount());
    for (Row row = 0; row < plain.rowCount(); ++row) {
        if (reference.matches(row))
            expected.set(row);
        ASSERT_EQ(predicate.matches(row), expected.test(row)) << "row " << row;
    }
    // A case that keeps no row would pass the comparisons without proving much, so at least one
    // match is required.
    EXPECT_GT(expected.count(), 0u);

    // Every row at once (whole-column passes and scans), then a few (a look at each row).
    RowBits all(structured.rowCount(), true);
    predicate.filter(all);
    EXPECT_EQ(all, expected);
    // Starting from every 37th row also shows that filtering only clears bits: a matching row that
    // was not asked about must stay unset.
    RowBits few(structured.rowCount());
    for (Row row = 0; row < structured.rowCount(); row += 37)
        few.set(row);
    // The expected bits are worked out before the call, because filter changes its argument in
    // place.
    RowBits fewExpected = few;
    fewExpected &= expected;
    predicate.filter(few);
    EXPECT_EQ(few, fewExpected);
}

INSTANTIATE_TEST_SUITE_P(Filters, PredicateFilter,
    testing::Values(FilterCase { "no filter", [](ItemFilters&) {} },
        FilterCase { "kinds",
            [](ItemFilters& f) {
                f.kindFilter = { MediaKind::video, MediaKind::audio };
            } },
        FilterCase { "labels",
            [](ItemFilters& f) {
                f.labelFilter = { 2, 5 };
            } },
        FilterCase { "any label",
            [](ItemFilters& f) {
                f.requiresAnyLabel = true;
                f.labelFilter = { 3 };
            } },
        FilterCase { "ratings with one nobody can have",
            [](ItemFilters& f) {
                // The generated ratings go up to 6, so the out-of-range value here is one that
                // rows can carry.
                f.ratingFilter = { 0, 4, 6 };
            } },
        FilterCase { "any rating", [](ItemFilters& f) { f.requiresAnyRating = true; } },
        FilterCase { "a rating below zero",
            [](ItemFilters& f) {
                f.requiresAnyRating = true;
                f.ratingFilter = { -1 };
            } },
        FilterCase { "search in names", [](ItemFilters& f) { f.searchText = QStringLiteral("  HOLI "); } },
        FilterCase { "search with accents", [](ItemFilters& f) { f.searchText = QStringLiteral("Été"); } },
        FilterCase { "search in tags and annotations", [](ItemFilters& f) { f.searchText = QStringLiteral("re"); } },
        FilterCase { "search in terms", [](ItemFilters& f) { f.searchText = QStringLiteral("beac"); } },
        FilterCase {
            "search after a byte order mark", [](ItemFilters& f) { f.searchText = QStringLiteral("marked"); } },
        FilterCase { "keyword and person facets",
            [](ItemFilters& f) {
                // No generated item has both keywords, so a filter that asked for both on one row
                // would keep nothing and fail the count check.
                f.facetFilter = { FacetTerm { FacetKind::keyword, QStringLiteral("beach") },
                    FacetTerm { FacetKind::keyword, QStringLiteral("Holiday") },
                    FacetTerm { FacetKind::person, QStringLiteral("Ana") } };
            } },
        FilterCase { "tags and colours",
            [](ItemFilters& f) {
                f.tagNameFilter = { QStringLiteral("Red") };
                f.includeUntagged = true;
            } },
        FilterCase { "exact colours",
            [](ItemFilters& f) {
                // Generated Red tags carry 0 or 6, so this names one of two pairs that share a
                // name.
                f.exactColorTagFilter = QSet<FinderTag> { FinderTag { QStringLiteral("Red"), 6 } };
            } },
        FilterCase { "everything at once",
            [](ItemFilters& f) {
                f.kindFilter = { MediaKind::image };
                f.ratingFilter = { 1, 2, 3, 4, 5 };
                f.searchText = QStringLiteral("a");
            } },
        FilterCase { "rules on columns and names",
            [](ItemFilters& f) {
                // Each rule is loose enough to leave rows for the next. Sizes run up to just under
                // 10 million, so about nine in ten of the known ones exceed 1e6, and about three
                // quarters of the dates fall after 1.1e9.
                f.advancedQuery = query(true,
                    { rule(QueryField::Case::kind, QueryOperator::isNot, QueryValue::kind(MediaKind::audio)),
                        rule(QueryField::Case::fileSize, QueryOperator::greater, QueryValue::number(1e6)),
                        rule(QueryField::Case::pixelWidth, QueryOperator::exists, QueryValue::none()),
                        rule(QueryField::Case::captureDate, QueryOperator::after,
                            QueryValue::date(Branwick::Date { 1.1e9 })),
                        rule(QueryField::Case::rating, QueryOperator::less, QueryValue::number(5)),
                        rule(QueryField::Case::name, QueryOperator::notContains,
                            QueryValue::string(QStringLiteral("SCREEN"))),
                        rule(QueryField::Case::fileExtension, QueryOperator::isNot,
                            QueryValue::string(QStringLiteral("tiff"))) });
            } },
        FilterCase { "name and extension rules of every kind",
            [](ItemFilters& f) {
                // Only names made from the upper-case accented template can pass all three rules,
                // and only if case is ignored: the lower-case é has to be found in ÉTÉ, and PNG
                // has to equal png.
                f.advancedQuery = query(true,
                    { rule(QueryField::Case::name, QueryOperator::contains, QueryValue::string(QStringLiteral("é"))),
                        rule(QueryField::Case::name, QueryOperator::beginsWith,
                            QueryValue::string(QStringLiteral("ÉT"))),
                        rule(QueryField::Case::fileExtension, QueryOperator::is,
                            QueryValue::string(QStringLiteral("PNG"))) });
            } },
        FilterCase { "extensions that are empty or absent",
            [](ItemFilters& f) {
                // Only names such as 7. end in a dot, so a row is left only if an extension with
                // nothing after the dot counts as absent.
                f.advancedQuery = query(true,
                    { rule(QueryField::Case::fileExtension, QueryOperator::notExists, QueryValue::none()),
                        rule(QueryField::Case::name, QueryOperator::endsWith,
                            QueryValue::string(QStringLiteral("."))) });
            } },
        FilterCase { "rules any of which will do", [](ItemFilters& f) {
                        // Here matchAll is false: a marked name passes with any rating, and a
                        // rating of 6 passes with any name.
                        f.advancedQuery = query(false,
                            { rule(QueryField::Case::name, QueryOperator::contains,
                                  QueryValue::string(QStringLiteral("marked"))),
                                rule(QueryField::Case::rating, QueryOperator::equals, QueryValue::number(6)) });
                    } }));

} // namespace
