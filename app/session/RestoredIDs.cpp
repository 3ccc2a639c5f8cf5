#include "RestoredIDs.h"

namespace Trovella {

void RestoredIDs::record(ItemID removed, ItemID restored)
{
    if (removed != restored)
        m_map[removed] = restored;
}

ItemID RestoredIDs::resolve(ItemID id) const
{
    for (int step = 0; step < maxSteps; ++step) {
        const auto found = m_map.find(id);
        if (found == m_map.end() || found->second == id)
            return id;
        id = found->second;
    }
    return id;
}

} // namespace Trovella
