/*
 * Records at which index each chosen item stands in the library's and the albums' orders, and
 * later merges items back at those indexes. The capture has to run on orders that still hold the
 * items; withoutIDs gives the orders without them, and withRestoredPositions takes such a
 * shortened order, the captured indexes and a map from old to new ids. The functions share no
 * state: each works on its arguments and returns a new value.
 */
#include "ManualPositions.h"

#include <algorithm>
#include <unordered_set>

namespace Trovella {

namespace {

std::map<ItemID, std::size_t> indexesIn(const std::vector<ItemID>& order, const std::function<bool(ItemID)>& isTaken)
{
    std::map<ItemID, std::size_t> indexes;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // emplace keeps the first index should an order hold an id twice.
        if (isTaken(order[i]))
            indexes.emplace(order[i], i);
    }
    return indexes;
}

} // namespace

ManualPositionSnapshot captureManualPositions(const ItemIDSet& ids, const std::vector<ItemID>& libraryOrder,
    const std::map<std::int64_t, std::vector<ItemID>>& albumOrders)
{
    if (ids.empty())
        return {};
    return captureManualPositions([&](ItemID id) { return ids.contains(id); }, libraryOrder, albumOrders);
}

ManualPositionSnapshot captureManualPositions(const std::function<bool(ItemID)>& isTaken,
    const std::vector<ItemID>& libraryOrder, const std::map<std::int64_t, std::vector<ItemID>>& albumOrders)
{
    ManualPositionSnapshot snapshot;
    snapshot.libraryIndexes = indexesIn(libraryOrder, isTaken);
    for (const auto& [albumID, order] : albumOrders) {
        if (order.empty())
            continue;
        std::map<ItemID, std::size_t> indexes = indexesIn(order, isTaken);
        if (!indexes.empty())
            snapshot.albumIndexes.emplace(albumID, std::move(indexes));
    }
    return snapshot;
}

std::vector<ItemID> withoutIDs(const std::vector<ItemID>& order, const ItemIDSet& ids)
{
    std::vector<ItemID> kept;
    kept.reserve(order.size());
    for (ItemID id : order) {
        if (!ids.contains(id))
            kept.push_back(id);
    }
    return kept;
}

std::vector<ItemID> withRestoredPositions(
    std::vector<ItemID> order, const std::map<ItemID, std::size_t>& indexes, const std::map<ItemID, ItemID>& mapping)
{
    std::vector<std::pair<ItemID, std::size_t>> pairs(indexes.begin(), indexes.end());
    // The pairs arrive in id order from the map, and the stable sort keeps that order among equal
    // indexes.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::unordered_set<ItemID> present(order.begin(), order.end());
    // One merge instead of an insertion each: a restored item at index k is preceded by the items
    // that filled the list up to k, as inserting in ascending order leaves it.
    std::vector<ItemID> result;
    result.reserve(order.size() + pairs.size());
    std::size_t next = 0;
    for (const auto& [oldID, index] : pairs) {
        const auto mapped = mapping.find(oldID);
        // The insert both tests and records, so two old ids mapped to one new id put it back once.
        if (mapped == mapping.end() || !present.insert(mapped->second).second)
            continue;
        // For the order A, D with B at 1 and C at 2: A is copied, B lands at 1, C at 2, and D
        // follows from the tail below. An index past the end appends, because the order runs out
        // first.
        while (result.size() < index && next < order.size())
            result.push_back(order[next++]);
        result.push_back(mapped->second);
    }
    result.insert(result.end(), order.begin() + std::ptrdiff_t(next), order.end());
    return result;
}

} // namespace Trovella
