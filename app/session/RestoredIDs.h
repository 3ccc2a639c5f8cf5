#pragma once

// Where the items that an undone removal brought back live now: each removed id maps to the id its
// restored item was given. An item removed and restored twice forms a chain. Edits hold the ids
// they were made with and translate them here each time they run, so an undo or redo that comes
// after a removal and its undo reaches the restored items.
//
// The entries are spread over shards by id: an undo that brings back half a million items records
// them in chunks on the main thread, and one table of them all would now and then rehash every
// entry at once; a shard rehashes a small part. The shards fill evenly, so each has a load factor of
// its own, spread over a doubling: they grow at different chunks, not all in the same one. Each
// shard is one open-addressed array mapped apart with small pages: a node per entry grew the
// window's heap by 16 MiB an undo of half a million, a fresh huge page at a time faulted in (and
// memory compacted for it) inside whichever frame met it.
//
// Thread affinity: GUI thread only. Owner: the catalogue session; emptied when it turns to another
// catalogue.

#include "ItemRow.h"

#include "Branwick/LargeBlock.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Trovella {

class RestoredIDs {
public:
    RestoredIDs();
    // Entries are only added; an id mapped to itself is not recorded.
    void record(ItemID removed, ItemID restored);
    void clear();
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }

    // The id the item has now: follows the chain, at most maxSteps steps (a cycle stops there).
    ItemID resolve(ItemID id) const;
    static constexpr int maxSteps = 64;

    // The entries with their ids resolved, in their order; when two resolve to one id the first
    // entry met keeps it.
    template <class Value>
    std::vector<std::pair<ItemID, Value>> translate(std::vector<std::pair<ItemID, Value>> entries) const;
    template <class Value> std::map<ItemID, Value> translate(std::map<ItemID, Value> entries) const;

private:
    static constexpr unsigned shardBits = 6;
    static constexpr ItemID emptyKey = std::numeric_limits<ItemID>::min();
    struct Entry {
        ItemID removed = emptyKey;
        ItemID restored = emptyKey;
    };
    struct Shard {
        std::vector<Entry, Branwick::SmallPageAllocator<Entry>> slots; // empty or a power of two
        std::size_t size = 0;
        std::size_t growAt = 0; // the size past which the slots double
        double maxLoad = 0.5;
    };
    static std::uint64_t hashOf(ItemID id) { return std::uint64_t(id) * 0x9E3779B97F4A7C15ull; }
    static std::size_t shardOf(ItemID id) { return std::size_t(hashOf(id) >> (64 - shardBits)); }
    // The bits below the shard's pick the slot, so one shard's ids spread over all its slots.
    static std::size_t slotOf(ItemID id, std::size_t mask) { return std::size_t(hashOf(id) << shardBits >> 32) & mask; }
    static const Entry* find(const Shard& shard, ItemID id);
    static void grow(Shard& shard);
    std::array<Shard, std::size_t(1) << shardBits> m_shards;
    // The one id the slots can't hold, kept apart.
    std::optional<ItemID> m_emptyKeyRestored;
    std::size_t m_size = 0;
};

template <class Value>
std::vector<std::pair<ItemID, Value>> RestoredIDs::translate(std::vector<std::pair<ItemID, Value>> entries) const
{
    if (empty())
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
    if (empty())
        return entries;
    std::map<ItemID, Value> translated;
    for (auto& [id, value] : entries)
        translated.emplace(resolve(id), std::move(value));
    return translated;
}

} // namespace Trovella
