#pragma once

// Sorting items by the session's sort order. Any thread.

#include "app/model/MediaItem.h"

#include "Branwick/SortComparator.h"

#include <vector>

namespace Trovella {

// Sorted by the comparators in turn; items equal under all of them keep ascending id order.
std::vector<MediaItem> sortItems(std::vector<MediaItem> items, const std::vector<Branwick::SortComparator>& order);
Branwick::SortKeys sortKeys(const MediaItem& item);
// added sorted by order and merged into sorted (already in that order, as sortItems leaves it);
// the items of sorted keep their relative order. Only the added items are sorted.
std::vector<MediaItem> mergeSortedItems(
    std::vector<MediaItem> sorted, std::vector<MediaItem> added, const std::vector<Branwick::SortComparator>& order);

} // namespace Trovella
