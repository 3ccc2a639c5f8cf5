/*
 * Makes one pass over the scoped rows, asking the filters for a verdict split into parts and
 * adding each row only to the tallies its failed parts leave open. The tallies sit in arrays and
 * hash maps while counting, then go into ordered maps from which the facet model is built. The
 * input is only read, and a stop drops the partial tallies.
 */
#include "FacetCount.h"

#include <unordered_map>

namespace Trovella {

using Branwick::FacetKind;

namespace {
// Lets the map be searched with a view, so a QString is built only when a value is first seen.
// Stored keys convert to a view here too, so key and probe hash alike.
struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(QStringView text) const { return qHash(text); }
};
using ValueCounts = std::unordered_map<QString, int, ViewHash, std::equal_to<>>;

constexpr std::size_t rowsPerStopCheck = 1 << 13;
} // namespace

std::optional<Branwick::FacetModel> countFacets(const FacetCountInput& input, const std::function<bool()>& stop)
{
    const ItemLibrary& library = *input.library;
    std::uint8_t allKinds = 0;
    for (FacetKind kind : Branwick::allFacetKinds)
        allKinds = std::uint8_t(allKinds | Branwick::facetBit(kind));
    ItemFacets facets(library, input.annotations, input.terms, input.sources, allKinds);
    const ItemPredicate& filters = *input.filters;

    std::array<ValueCounts, Branwick::allFacetKinds.size()> counts;
    std::array<int, 16> labels {};
    std::array<int, 6> ratings {};
    for (std::size_t i = 0; i < input.universe.size(); ++i) {
        // True at row 0 as well, so a stop already asked for ends the count before any row is
        // read.
        if (i % rowsPerStopCheck == 0 && stop && stop())
            return std::nullopt;
        const Row row = input.universe[i];
        const FilterVerdict verdict = filters.verdict(row);
        if (!verdict.base || !verdict.folder)
            continue;
        const std::uint8_t fails = verdict.failingFacets;
        // Labels and ratings show what each would add: their own test is left out.
        if (fails == 0 && verdict.rating) {
            const std::uint16_t mask = library.labelMasks()[row];
            // The mask does not change in the loop; testing it only skips rows without labels. A
            // mask of binary 1010 adds one to labels 1 and 3.
            for (int label = 1; label < 16 && mask; ++label) {
                if (mask & (1u << label))
                    ++labels[std::size_t(label)];
            }
        }
        const int rating = library.ratings()[row];
        if (fails == 0 && verdict.label && rating >= 1 && rating <= 5)
            ++ratings[std::size_t(rating)];
        if (!verdict.label || !verdict.rating)
            continue;
        // A row that fails no facet counts for every kind, one that fails a single kind counts for
        // that kind alone, and one that fails two counts for none.
        for (FacetKind kind : Branwick::allFacetKinds) {
            // A kind's own selection does not narrow its own counts.
            if (fails != 0 && fails != Branwick::facetBit(kind))
                continue;
            ValueCounts& kindCounts = counts[std::size_t(kind)];
            facets.forEachValue(kind, row, [&](QStringView value) {
                const auto found = kindCounts.find(value);
                if (found != kindCounts.end())
                    ++found->second;
                else
                    kindCounts.emplace(value.toString(), 1);
            });
        }
    }

    std::map<FacetKind, std::map<QString, int>> valueCounts;
    for (FacetKind kind : Branwick::allFacetKinds) {
        const ValueCounts& kindCounts = counts[std::size_t(kind)];
        if (kindCounts.empty())
            continue;
        std::map<QString, int>& sorted = valueCounts[kind];
        for (const auto& [value, count] : kindCounts)
            sorted.emplace(value, count);
    }
    std::map<int, int> labelCounts;
    for (int label = 1; label < 16; ++label) {
        if (labels[std::size_t(label)] > 0)
            labelCounts.emplace(label, labels[std::size_t(label)]);
    }
    std::map<int, int> ratingCounts;
    for (int rating = 1; rating <= 5; ++rating) {
        if (ratings[std::size_t(rating)] > 0)
            ratingCounts.emplace(rating, ratings[std::size_t(rating)]);
    }
    return Branwick::FacetModel::build(
        valueCounts, std::move(labelCounts), std::move(ratingCounts), input.locale, input.sources.calendar);
}

} // namespace Trovella
