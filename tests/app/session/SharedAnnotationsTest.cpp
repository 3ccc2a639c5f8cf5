// What several items share in their annotations and terms: the two walks (a selection's ids
// tested one by one, and sorted ids walked beside the entries) give the same answer for every mix
// of targets, stored entries and ids the library does not hold.

#include "SessionTestSupport.h"

#include "app/session/ItemLibrary.h"
#include "app/session/ItemSelection.h"
#include "app/session/SharedAnnotations.h"

#include <algorithm>
#include <numeric>

using namespace Trovella;

namespace {

// Both walks, checked against each other.
SharedAnnotations shared(const std::shared_ptr<ItemLibrary>& library, const AnnotationsByID& annotations,
    const TermsByID& terms, const ItemIDSet& targets)
{
    const ItemSelection selection(library, targets);
    const std::vector<ItemID> sorted(targets.begin(), targets.end());
    const SharedAnnotations bySelection = sharedAnnotations(annotations, terms, selection);
    EXPECT_EQ(bySelection, sharedAnnotations(annotations, terms, std::span<const ItemID>(sorted)));
    return bySelection;
}

ItemAnnotations withEvent(const QString& event, std::optional<QString> city = std::nullopt)
{
    ItemAnnotations annotations;
    annotations.event = event;
    annotations.city = std::move(city);
    return annotations;
}

TEST(SharedAnnotations, TextsDatesAndTermsOverTargets)
{
    // Rows in an order other than the ids'.
    const auto library = libraryOf({ 50, 10, 40, 20, 30, 70, 60 });
    AnnotationsByID annotations { { 10, withEvent(QStringLiteral("Party"), QStringLiteral("Lyon")) },
        { 20, withEvent(QStringLiteral("Party")) }, { 40, withEvent(QStringLiteral("Party")) },
        { 60, withEvent(QStringLiteral("Trip")) } };
    annotations[40].eventDate = Branwick::Date { 1.6e9 };
    const TermsByID terms {
        { 10, { { TermField::keywords, { QStringLiteral("sea"), QStringLiteral("sun") } } } },
        { 20, { { TermField::keywords, { QStringLiteral("sea") } } } },
        { 40, { { TermField::keywords, { QStringLiteral("sea") } }, { TermField::people, { QStringLiteral("Ann") } } } }
    };
    const auto event = [](const SharedAnnotations& s) { return s.texts[std::size_t(AnnotationField::event)]; };
    const auto city = [](const SharedAnnotations& s) { return s.texts[std::size_t(AnnotationField::city)]; };
    const auto keywords = [](const SharedAnnotations& s) { return s.terms[std::size_t(TermField::keywords)]; };
    const auto people = [](const SharedAnnotations& s) { return s.terms[std::size_t(TermField::people)]; };
    const std::set<QString> sea { QStringLiteral("sea") };

    SharedAnnotations s = shared(library, annotations, terms, { 10, 20, 40 });
    EXPECT_EQ(event(s).value, QStringLiteral("Party"));
    EXPECT_FALSE(event(s).mixed);
    EXPECT_TRUE(city(s).mixed) << "Lyon against none";
    EXPECT_TRUE(s.eventDateMixed);
    EXPECT_EQ(keywords(s).shared, sea);
    EXPECT_TRUE(keywords(s).unshared);
    EXPECT_TRUE(people(s).shared.empty());
    EXPECT_TRUE(people(s).unshared);
    EXPECT_FALSE(s.terms[std::size_t(TermField::categories)].unshared);

    s = shared(library, annotations, terms, { 20, 40 });
    EXPECT_FALSE(city(s).mixed);
    EXPECT_TRUE(city(s).value.isEmpty());
    EXPECT_EQ(keywords(s).shared, sea);
    EXPECT_FALSE(keywords(s).unshared);

    // No target has an entry: nothing is shown and nothing is mixed.
    s = shared(library, annotations, terms, { 30, 50 });
    EXPECT_EQ(s, SharedAnnotations {});
    EXPECT_EQ(shared(library, annotations, terms, {}), SharedAnnotations {});

    // More targets than entries: the targets without one count as having none.
    s = shared(library, annotations, terms, { 10, 20, 30, 40, 50, 60, 70 });
    EXPECT_TRUE(event(s).mixed);
    EXPECT_TRUE(keywords(s).shared.empty());
    EXPECT_TRUE(keywords(s).unshared);

    // An id the library does not hold is a target without entries.
    s = shared(library, annotations, terms, { 20, 99 });
    EXPECT_TRUE(event(s).mixed);
    EXPECT_TRUE(keywords(s).unshared);
}

// Long runs of targets between entries, entries outside the targets and at both ends: the sorted
// walk skips ahead without passing an entry by. One entry has keywords, the rest only people, so
// the answer shows whether that one was found.
TEST(SharedAnnotations, SortedWalkFindsEveryEntryOverSparseAndDenseTargets)
{
    std::vector<ItemID> ids(3000);
    std::iota(ids.begin(), ids.end(), ItemID(1));
    std::reverse(ids.begin(), ids.end());
    const auto library = libraryOf(ids);
    for (const int every : { 1, 7, 500 }) {
        for (const ItemID special : { 1, 1499, 3000 }) {
            AnnotationsByID annotations;
            std::map<ItemID, TermSets> termSets;
            for (ItemID id = 1; id <= 3000; id += every) {
                annotations[id] = ItemAnnotations {};
                termSets[id] = { { TermField::people, { QStringLiteral("p") } } };
            }
            annotations[special] = withEvent(QStringLiteral("Late"));
            termSets[special][TermField::keywords] = { QStringLiteral("k") };
            const TermsByID terms(termSets);
            ItemIDSet many { special };
            for (ItemID id = 1; id <= 3000; ++id) {
                if (id % 5 != 0)
                    many.insert(id);
            }
            for (const ItemIDSet& targets : { many, ItemIDSet { special, 2 }, ItemIDSet { 2, 3, special } }) {
                const SharedAnnotations s = shared(library, annotations, terms, targets);
                EXPECT_TRUE(s.texts[std::size_t(AnnotationField::event)].mixed) << every << " " << special;
                EXPECT_TRUE(s.terms[std::size_t(TermField::keywords)].unshared) << every << " " << special;
            }
        }
    }
}

} // namespace
