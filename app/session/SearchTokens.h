#pragma once

// The search field's side of the filters: the tokens that show the active filters, the filters
// that a token list stands for, and the tokens offered as suggestions. Tokens are never stored;
// they are worked out from the display list's filters on every read.
//
// Thread affinity: GUI thread only (reads and assigns the display list's filters).

#include "CatalogueCounts.h"
#include "ItemFilters.h"

#include "Branwick/SearchToken.h"

#include <map>
#include <vector>

namespace Trovella {

class DisplayList;

using SearchToken = Branwick::SearchToken;

// The tokens of the filters in display order. A tag token takes its colour from the first entry
// of tagCounts with its name, or 0.
std::vector<SearchToken> searchTokens(const ItemFilters& filters, const std::vector<TagCount>& tagCounts);
// Assigns each filter the token list describes when it differs from the current one; without an
// advanced token a non-blank rule query is dropped. The search text and the scope stay as they are.
void applySearchTokens(DisplayList& display, const std::vector<SearchToken>& tokens);
// Kinds, orientations, tags, labels and ratings that could be added, minus the active tokens;
// empty groups are left out.
std::vector<std::vector<SearchToken>> suggestedSearchTokens(const std::vector<SearchToken>& active,
    const std::vector<TagCount>& tagCounts, const std::vector<LabelCount>& labelCounts,
    const std::map<int, int>& ratingCounts);

// The same over the display list's filters and the catalogue's counts.
std::vector<SearchToken> searchTokens(const DisplayList& display, CatalogueCounts& counts);
std::vector<std::vector<SearchToken>> suggestedSearchTokens(const DisplayList& display, CatalogueCounts& counts);

} // namespace Trovella
