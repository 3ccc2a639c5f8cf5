/*
 * Translates between the display list's filters and the tokens of the search field. One direction
 * reads the filters into an ordered token list; the other gathers a token list into complete
 * filter values and assigns them all, so a filter without a token is cleared. Suggestions start
 * from the possible tokens and lose those already active. The round trip is not complete for a
 * rule query: its token is made from the rule count alone, so the query itself stays in the
 * display list.
 */
#include "SearchTokens.h"

#include "DisplayList.h"

#include <algorithm>

namespace Trovella {

using Branwick::FinderTag;
using Branwick::MediaKind;
using Branwick::MediaOrientation;

std::vector<SearchToken> searchTokens(const ItemFilters& filters, const std::vector<TagCount>& tagCounts)
{
    std::vector<SearchToken> tokens;
    // A blank query gets no token; applySearchTokens makes the same test before it drops a query.
    if (filters.advancedQuery && !filters.advancedQuery->root.isBlank())
        tokens.push_back(SearchToken::advanced(filters.advancedQuery->root.ruleCount()));
    if (filters.exactColorTagFilter)
        tokens.push_back(SearchToken::exactColorTags(*filters.exactColorTagFilter));
    // Walking the fixed list of kinds, not the filter, makes the token order independent of how
    // the filter stores them.
    for (MediaKind kind : Branwick::allMediaKinds) {
        if (filters.kindFilter.contains(kind))
            tokens.push_back(SearchToken::kind(kind));
    }
    for (MediaOrientation orientation : Branwick::allMediaOrientations) {
        if (filters.orientationFilter.contains(orientation))
            tokens.push_back(SearchToken::orientation(orientation));
    }
    // Sorted in a copy, so the tokens follow plainTextLess whatever order the filter holds the
    // names in.
    std::vector<QString> names(filters.tagNameFilter.begin(), filters.tagNameFilter.end());
    std::sort(names.begin(), names.end(), Branwick::plainTextLess);
    for (const QString& name : names) {
        const auto counted = std::find_if(tagCounts.begin(), tagCounts.end(), [&](const TagCount& entry) {
            // Both sides get colour 0, so only the names can decide the match, by FinderTag's own
            // equality.
            return FinderTag { entry.tag.name, 0 } == FinderTag { name, 0 };
        });
        // A filtered name without a count entry still gets its token, so the active filter stays
        // visible and can be removed.
        tokens.push_back(
            SearchToken::tag(FinderTag { name, counted == tagCounts.end() ? 0 : counted->tag.colorIndex }));
    }
    if (filters.includeUntagged)
        tokens.push_back(SearchToken::untagged());
    if (filters.requiresAnyLabel)
        tokens.push_back(SearchToken::anyLabel());
    for (int label : filters.labelFilter)
        tokens.push_back(SearchToken::label(label));
    if (filters.requiresAnyRating)
        tokens.push_back(SearchToken::anyRating());
    for (int rating : filters.ratingFilter)
        tokens.push_back(SearchToken::rating(rating));
    std::vector<Branwick::FacetTerm> facets(filters.facetFilter.begin(), filters.facetFilter.end());
    // Facets are grouped by the raw text of their kind, then ordered by value within the kind.
    std::sort(facets.begin(), facets.end(), [](const Branwick::FacetTerm& a, const Branwick::FacetTerm& b) {
        const QString kindA = Branwick::rawValue(a.kind);
        const QString kindB = Branwick::rawValue(b.kind);
        if (kindA != kindB)
            return Branwick::plainTextLess(kindA, kindB);
        return Branwick::plainTextLess(a.value, b.value);
    });
    // The vector holds copies, so moving out of it leaves the filters untouched.
    for (Branwick::FacetTerm& facet : facets)
        tokens.push_back(SearchToken::facet(std::move(facet)));
    std::vector<Branwick::FolderTerm> folders(filters.folderFilter.begin(), filters.folderFilter.end());
    // Folders of one root stay together, ordered by path within it.
    std::sort(folders.begin(), folders.end(), [](const Branwick::FolderTerm& a, const Branwick::FolderTerm& b) {
        if (a.rootID != b.rootID)
            return a.rootID < b.rootID;
        return Branwick::plainTextLess(a.relativePath, b.relativePath);
    });
    for (Branwick::FolderTerm& folder : folders)
        tokens.push_back(SearchToken::folder(std::move(folder)));
    return tokens;
}

void applySearchTokens(DisplayList& display, const std::vector<SearchToken>& tokens)
{
    // Everything starts empty or false, so a list without, say, any label token ends in an empty
    // label filter: removing the last token of a sort clears that filter.
    std::set<MediaKind> kinds;
    std::set<MediaOrientation> orientations;
    std::set<QString> names;
    std::set<int> labels;
    std::set<int> ratings;
    bool untagged = false;
    bool anyLabel = false;
    bool anyRating = false;
    std::optional<QSet<FinderTag>> exact;
    std::set<Branwick::FacetTerm> facets;
    std::set<Branwick::FolderTerm> folders;
    bool advanced = false;
    for (const SearchToken& token : tokens) {
        switch (token.tokenCase()) {
        case SearchToken::Case::kind:
            kinds.insert(token.mediaKind());
            break;
        case SearchToken::Case::orientation:
            orientations.insert(token.mediaOrientation());
            break;
        case SearchToken::Case::tag:
            // Only the name is kept. The colour is for display and is looked up again in
            // searchTokens.
            names.insert(token.finderTag().name);
            break;
        case SearchToken::Case::label:
            labels.insert(int(token.number()));
            break;
        case SearchToken::Case::rating:
            ratings.insert(int(token.number()));
            break;
        case SearchToken::Case::exactColorTags:
            // There is one exact colour filter, so the last such token wins, where the sets above
            // add up.
            exact = token.tags();
            break;
        case SearchToken::Case::advanced:
            // Only the token's presence counts, since the rules cannot be rebuilt from it.
            advanced = true;
            break;
        case SearchToken::Case::facet:
            facets.insert(token.facetTerm());
            break;
        case SearchToken::Case::folder:
            folders.insert(token.folderTerm());
            break;
        case SearchToken::Case::untagged:
            untagged = true;
            break;
        case SearchToken::Case::anyLabel:
            anyLabel = true;
            break;
        case SearchToken::Case::anyRating:
            anyRating = true;
            break;
        }
    }
    // Assigned after the whole list has been read, so no setter is handed a half-gathered filter.
    display.setKindFilter(std::move(kinds));
    display.setOrientationFilter(std::move(orientations));
    display.setTagNameFilter(std::move(names));
    display.setIncludeUntagged(untagged);
    display.setLabelFilter(std::move(labels));
    display.setRequiresAnyLabel(anyLabel);
    display.setRatingFilter(std::move(ratings));
    display.setRequiresAnyRating(anyRating);
    display.setExactColorTagFilter(std::move(exact));
    display.setFacetFilter(std::move(facets));
    display.setFolderFilter(std::move(folders));
    const auto& query = display.filters().advancedQuery;
    // Only a non-blank query is dropped for want of a token. A blank one never has a token, so its
    // absence from the list says nothing and the query stays.
    if (!advanced && query && !query->root.isBlank())
        display.setAdvancedQuery(std::nullopt);
}

std::vector<std::vector<SearchToken>> suggestedSearchTokens(const std::vector<SearchToken>& active,
    const std::vector<TagCount>& tagCounts, const std::vector<LabelCount>& labelCounts,
    const std::map<int, int>& ratingCounts)
{
    // By index: kinds, orientations, tags, labels, ratings. The groups that survive keep this
    // order.
    std::vector<std::vector<SearchToken>> groups(5);
    for (MediaKind kind : Branwick::allMediaKinds)
        groups[0].push_back(SearchToken::kind(kind));
    for (MediaOrientation orientation : Branwick::allMediaOrientations)
        groups[1].push_back(SearchToken::orientation(orientation));
    for (const TagCount& entry : tagCounts)
        groups[2].push_back(SearchToken::tag(entry.tag));
    // Added whatever the counts say, so the tag group is not empty before the active tokens are
    // removed, even without a single tag.
    groups[2].push_back(SearchToken::untagged());
    groups[3].push_back(SearchToken::anyLabel());
    for (const LabelCount& entry : labelCounts) {
        // Labels outside 1 to 9, and those no item has, are not offered; the any-label token above
        // does not depend on the counts.
        if (entry.label >= 1 && entry.label <= 9 && entry.count > 0)
            groups[3].push_back(SearchToken::label(entry.label));
    }
    groups[4].push_back(SearchToken::anyRating());
    for (const auto& [rating, count] : ratingCounts) {
        // Counts of 12 for rating 0, 4 for rating 3 and 0 for rating 5 offer only rating 3 after
        // the any-rating token.
        if (rating >= 1 && rating <= 5 && count > 0)
            groups[4].push_back(SearchToken::rating(rating));
    }
    std::vector<std::vector<SearchToken>> offered;
    for (std::vector<SearchToken>& group : groups) {
        // Active tokens go before the test for emptiness, so a group whose tokens are all active
        // vanishes instead of showing up empty.
        std::erase_if(group,
            [&](const SearchToken& token) { return std::find(active.begin(), active.end(), token) != active.end(); });
        if (!group.empty())
            offered.push_back(std::move(group));
    }
    return offered;
}

std::vector<SearchToken> searchTokens(const DisplayList& display, CatalogueCounts& counts)
{
    return searchTokens(display.filters(), counts.tagCounts());
}

std::vector<std::vector<SearchToken>> suggestedSearchTokens(const DisplayList& display, CatalogueCounts& counts)
{
    // The active tokens are worked out from the filters at this call, so the suggestions match
    // their present state.
    return suggestedSearchTokens(
        searchTokens(display, counts), counts.tagCounts(), counts.labelCounts(), counts.ratingCounts());
}

} // namespace Trovella
