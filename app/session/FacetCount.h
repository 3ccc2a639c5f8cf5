#pragma once

// Counting the facets of many items for the organize panel: every facet value of the items that
// pass the other filters, each kind counted as if its own selection were not there, and the
// labels and ratings each would add.
//
// Thread affinity: FacetCountInput is made on the main thread with copies of everything it reads
// (filters, terms, annotations, device names, place cells) and may then be counted on any one
// thread. The library it names must not change while it is counted: a background count holds
// the library's read lock and gives up when the library changed meanwhile.

#include "ItemFacets.h"
#include "ItemFilters.h"

#include "Branwick/Facet.h"

#include <QLocale>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Trovella {

struct FacetCountInput {
    std::shared_ptr<const ItemLibrary> library;
    std::vector<Row> universe; // the scoped rows
    // Every filter of the window, facets included; asked for each part on its own.
    std::shared_ptr<const ItemPredicate> filters;
    AnnotationsByID annotations;
    TermsByID terms;
    FacetSources sources;
    QLocale locale;
};

// Requires: the input's library is not changed meanwhile. Returns none when stop() answered true
// (asked every few thousand items), so a newer count can take over without waiting.
std::optional<Branwick::FacetModel> countFacets(const FacetCountInput& input, const std::function<bool()>& stop = {});

} // namespace Trovella
