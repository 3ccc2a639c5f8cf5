#pragma once

// The content of View > Filter as plain values: the exact colour-tag filter while one is set, the
// kinds, the orientations, the Finder tags with their counts and "Untagged" (while any item has a
// tag), "Any Label" and the nine labels (with a session), "Any Rating" and the ratings items have
// (while any item is rated), and "Clear Filters". Counts are plain decimal numbers. Any thread.

#include "MenuEntry.h"

#include "app/session/CatalogueCounts.h"
#include "app/session/ItemFilters.h"

#include "Branwick/FinderTag.h"

#include <QSet>

#include <map>
#include <vector>

namespace Trovella {

class DisplayList;

enum class FilterCommand {
    none,
    dropExactColorTags, // the Matching item
    toggleKind, // argument: the MediaKind
    toggleOrientation, // argument: the MediaOrientation
    toggleTag, // argument: the row of tagCounts
    toggleUntagged,
    toggleAnyLabel,
    toggleLabel, // argument: the label number
    toggleAnyRating,
    toggleRating, // argument: the rating
    clearFilters,
};

struct FilterMenuInputs {
    bool hasSession = false;
    ItemFilters filters;
    std::vector<TagCount> tagCounts;
    std::vector<LabelCount> labelCounts;
    std::map<int, int> ratingCounts;
};

std::vector<MenuEntry> filterMenuEntries(const FilterMenuInputs& inputs);
// "Matching: " and the tag names sorted by character code, joined by ", ".
QString matchingTitle(const QSet<Branwick::FinderTag>& tags);

// An entry chosen with its check now on (checked) or off: the changed set or flag goes back whole
// through its setter, which rebuilds only on a real change; Clear Filters clears every filter in
// one rebuild. inputs are those the entry was built from (they name the tag rows).
void runFilterEntry(DisplayList& list, const FilterMenuInputs& inputs, const MenuEntry& entry, bool checked);

} // namespace Trovella
