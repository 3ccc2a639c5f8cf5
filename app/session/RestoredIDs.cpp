#include "RestoredIDs.h"

namespace Trovella {

RestoredIDs::RestoredIDs()
{
    for (std::size_t i = 0; i < m_shards.size(); ++i)
        m_shards[i].max_load_factor(1.0f + float(i) / float(m_shards.size()));
}

void RestoredIDs::record(ItemID removed, ItemID restored)
{
    if (removed == restored)
        return;
    if (m_shards[shardOf(removed)].insert_or_assign(removed, restored).second)
        ++m_size;
}

void RestoredIDs::clear()
{
    for (Shard& shard : m_shards)
        shard.clear();
    m_size = 0;
}

ItemID RestoredIDs::resolve(ItemID id) const
{
    for (int step = 0; step < maxSteps; ++step) {
        const Shard& shard = m_shards[shardOf(id)];
        const auto found = shard.find(id);
        if (found == shard.end() || found->second == id)
            return id;
        id = found->second;
    }
    return id;
}

} // namespace Trovella
