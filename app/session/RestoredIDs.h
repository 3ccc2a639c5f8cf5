#pragma once

// Where the items that an undone removal brought back live now: each removed id maps to the id its
// restored item was given. An item removed and restored twice forms a chain. Edits hold the ids
// they were made with and translate them here each time they run, so an undo or redo that comes
// after a removal and its undo reaches the restored items.
//
// Thread affinity: GUI thread only. Owner: the catalogue session; emptied when it turns to another
// catalogue.

#include "ItemRow.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Trovella {

class RestoredIDs {
public:
    // Entries are only added; an id mapped to itself is not recorded.
    void record(ItemID removed, ItemID restored);
    void clear() { m_map.clear(); }
    bool empty() const { return m_map.empty(); }

    // The id the item has now: follows the chain, at most maxSteps steps (a cycle stops there).
    ItemID resolve(ItemID id) const;
    static constexpr int maxSteps = 64;

    // The entries with their ids resolved, in their order; when two resolve to one id the first
    // entry met keeps it.
    template <class Value>
    std::vector<std::pair<ItemID, Value>> translate(std::vector<std::pair<ItemID, Value>> entries) const;
    template <class Value> std::map<ItemID, Value> translate(std::map<ItemID, Value> entries) const;

private:
    std::unordered_map<ItemID, ItemID> m_map;
};

template <class Value>
std::vector<std::pair<ItemID, Value>> RestoredIDs::translate(std::vector<std::pair<ItemID, Value>> entries) const
{
    if (m_map.empty())
        return entries;
    std::unordered_set<ItemID> seen;
    std::vector<std::pair<ItemID, Value>> translated;
    translated.reserve(entries.size());
    for (auto& [id, value] : entries) {
        const ItemID now = resolve(id);
        if (seen.insert(now).second)
            translated.emplace_back(now, std::move(value));
    }
    return translated;
}

template <class Value> std::map<ItemID, Value> RestoredIDs::translate(std::map<ItemID, Value> entries) const
{
    if (m_map.empty())
        return entries;
    std::map<ItemID, Value> translated;
    for (auto& [id, value] : entries)
        translated.emplace(resolve(id), std::move(value));
    return translated;
}

} // namespace Trovella
