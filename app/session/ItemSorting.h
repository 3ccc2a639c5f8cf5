#pragma once

// Ordering rows of an item library by the session's sort order. Any thread: reads the library
// only, which nobody may change meanwhile. Large inputs are sorted on several threads.

#include "ItemLibrary.h"

#include "Branwick/SortComparator.h"

#include <atomic>
#include <vector>

namespace Trovella {

using SortOrder = std::vector<Branwick::SortComparator>;

// The rows sorted by the comparators in turn; rows equal under all of them keep ascending id order.
// With cancel, a raised flag ends the sort early with Branwick::CancellationError.
std::vector<Row> sortRows(const ItemLibrary& library, std::vector<Row> rows, const SortOrder& order,
    const std::atomic<bool>* cancel = nullptr);
// Whether no row precedes its left neighbour under the order: one pass of neighbour comparisons.
bool rowsAreSorted(const ItemLibrary& library, const std::vector<Row>& rows, const SortOrder& order,
    const std::atomic<bool>* cancel = nullptr);
// Puts rows (not yet in sorted) at their places in sorted, which is in that order already:
// O(batch log N) comparisons and one pass that moves the existing rows.
void insertSortedRows(
    const ItemLibrary& library, std::vector<Row>& sorted, std::vector<Row> rows, const SortOrder& order);

} // namespace Trovella
