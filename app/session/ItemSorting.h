#pragma once

// Ordering rows of an item library by the session's sort order. Any thread: reads the library
// only, which nobody may change meanwhile. Large inputs are sorted on several threads.

#include "ItemLibrary.h"

#include "Branwick/SortComparator.h"

#include <vector>

namespace Trovella {

using SortOrder = std::vector<Branwick::SortComparator>;

// The rows sorted by the comparators in turn; rows equal under all of them keep ascending id order.
std::vector<Row> sortRows(const ItemLibrary& library, std::vector<Row> rows, const SortOrder& order);
// Puts rows (not yet in sorted) at their places in sorted, which is in that order already:
// O(batch log N) comparisons and one pass that moves the existing rows.
void insertSortedRows(
    const ItemLibrary& library, std::vector<Row>& sorted, std::vector<Row> rows, const SortOrder& order);

} // namespace Trovella
