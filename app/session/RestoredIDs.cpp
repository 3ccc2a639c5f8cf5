/*
 * Maps ids through one open-addressed table per shard, probed linearly. record picks the shard
 * from the id's hash, grows it when due and writes the entry, and resolve looks up id after id
 * until one maps to nothing. A probe ends only at a match or a free slot, so the load limits set
 * in the constructor, which grow turns into growAt, keep lookups finite.
 */
#include "RestoredIDs.h"

namespace Trovella {

RestoredIDs::RestoredIDs()
{
    // Limits run from 0.4 for shard 0 to about 0.79 for shard 63, so the first 16 slots take 6 to
    // 12 entries before they double.
    for (std::size_t i = 0; i < m_shards.size(); ++i)
        m_shards[i].maxLoad = 0.4 + 0.4 * double(i) / double(m_shards.size());
}

const RestoredIDs::Entry* RestoredIDs::find(const Shard& shard, ItemID id)
{
    if (shard.slots.empty())
        return nullptr;
    const std::size_t mask = shard.slots.size() - 1;
    for (std::size_t slot = slotOf(id, mask);; slot = (slot + 1) & mask) {
        const Entry& entry = shard.slots[slot];
        if (entry.removed == id)
            return &entry;
        if (entry.removed == emptyKey)
            return nullptr;
    }
}

void RestoredIDs::grow(Shard& shard)
{
    const std::size_t capacity = shard.slots.empty() ? 16 : shard.slots.size() * 2;
    decltype(shard.slots) slots(capacity);
    const std::size_t mask = capacity - 1;
    for (const Entry& entry : shard.slots) {
        if (entry.removed == emptyKey)
            continue;
        std::size_t slot = slotOf(entry.removed, mask);
        while (slots[slot].removed != emptyKey)
            slot = (slot + 1) & mask;
        slots[slot] = entry;
    }
    shard.slots = std::move(slots);
    shard.growAt = std::size_t(double(capacity) * shard.maxLoad);
}

void RestoredIDs::record(ItemID removed, ItemID restored)
{
    if (removed == restored)
        return;
    if (removed == emptyKey) {
        if (!m_emptyKeyRestored)
            ++m_size;
        m_emptyKeyRestored = restored;
        return;
    }
    Shard& shard = m_shards[shardOf(removed)];
    // Growing moves entries, so it comes before the probe. A new or cleared shard has growAt 0, so
    // its first record allocates the slots that the mask below needs.
    if (shard.size >= shard.growAt)
        grow(shard);
    const std::size_t mask = shard.slots.size() - 1;
    std::size_t slot = slotOf(removed, mask);
    while (shard.slots[slot].removed != emptyKey && shard.slots[slot].removed != removed)
        slot = (slot + 1) & mask;
    Entry& entry = shard.slots[slot];
    if (entry.removed == emptyKey) {
        entry.removed = removed;
        ++shard.size;
        ++m_size;
    }
    entry.restored = restored;
}

void RestoredIDs::clear()
{
    for (Shard& shard : m_shards) {
        decltype(shard.slots)().swap(shard.slots);
        shard.size = 0;
        shard.growAt = 0;
    }
    m_emptyKeyRestored.reset();
    m_size = 0;
}

ItemID RestoredIDs::resolve(ItemID id) const
{
    // With 5 mapped to 9 and 9 to 12, two steps move on and the third returns 12, which has no
    // entry.
    for (int step = 0; step < maxSteps; ++step) {
        ItemID next = id;
        if (id == emptyKey) {
            if (m_emptyKeyRestored)
                next = *m_emptyKeyRestored;
        } else if (const Entry* found = find(m_shards[shardOf(id)], id)) {
            next = found->restored;
        }
        if (next == id)
            return id;
        id = next;
    }
    return id;
}

} // namespace Trovella
