#pragma once

// Sorting items by the session's sort order. Any thread.

#include "app/model/MediaItem.h"

#include "Branwick/SortComparator.h"

#include <vector>

namespace Trovella {

// Sorted by the comparators in turn; items equal under all of them keep ascending id order.
std::vector<MediaItem> sortItems(std::vector<MediaItem> items, const std::vector<Branwick::SortComparator>& order);
Branwick::SortKeys sortKeys(const MediaItem& item);

} // namespace Trovella
