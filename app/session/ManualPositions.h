#pragma once

// Where removed items stood in the library's and the albums' manual orders, and how restored items
// go back there under their new ids. Pure functions over the orders; any thread.

#include "ItemRow.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Trovella {

struct ManualPositionSnapshot {
    std::map<ItemID, std::size_t> libraryIndexes; // id → its index in the library's order
    // album id → (id → its index in that album's order); only albums whose order holds one of the ids
    std::map<std::int64_t, std::map<ItemID, std::size_t>> albumIndexes;
    bool operator==(const ManualPositionSnapshot&) const = default;
};

// The indexes of ids (those for which isTaken holds) in the orders; albums with an empty order are
// not looked at.
ManualPositionSnapshot captureManualPositions(const ItemIDSet& ids, const std::vector<ItemID>& libraryOrder,
    const std::map<std::int64_t, std::vector<ItemID>>& albumOrders);
ManualPositionSnapshot captureManualPositions(const std::function<bool(ItemID)>& isTaken,
    const std::vector<ItemID>& libraryOrder, const std::map<std::int64_t, std::vector<ItemID>>& albumOrders);
// The order without the ids, the others in their order.
std::vector<ItemID> withoutIDs(const std::vector<ItemID>& order, const ItemIDSet& ids);
// The order with each restored item put back: the pairs taken by ascending index (equal indexes in
// the map's order), each new id inserted at min(index, current length) unless the order holds it
// already; an old id without a new one is left out. Put back in ascending order, each item lands
// exactly where it was when nothing else changed.
std::vector<ItemID> withRestoredPositions(
    std::vector<ItemID> order, const std::map<ItemID, std::size_t>& indexes, const std::map<ItemID, ItemID>& mapping);

} // namespace Trovella
