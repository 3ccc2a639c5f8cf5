/*
 * Answers the read-out bar by asking the session afresh on each call, except for the scope's item
 * count, which is kept from the first read until scopeChanged drops it. Whoever changes what the
 * scope holds must call scopeChanged, or the old total stays.
 */
#include "SessionReadout.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SourceAccess.h"

namespace Trovella {

bool SessionReadout::hasOfflineSources() const
{
    return !m_session.sourceAccess().offlineRootIDs().empty();
}

std::int64_t SessionReadout::displayItemCount() const
{
    return std::int64_t(m_session.displayList().size());
}

std::int64_t SessionReadout::itemCount() const
{
    if (!m_scopeCount)
        m_scopeCount = std::int64_t(m_session.displayList().scopeCounts().items);
    return *m_scopeCount;
}

std::int64_t SessionReadout::selectionCount() const
{
    return std::int64_t(m_session.selection().size());
}

// Empty both when nothing is focused and when the focused id has no row in the library.
std::optional<Branwick::SelectionReadoutItem> SessionReadout::focusedItem() const
{
    const std::optional<ItemID> id = m_session.focusedItemID();
    if (!id)
        return std::nullopt;
    const ItemLibrary& library = m_session.library();
    const Row row = library.rowOf(*id);
    if (row == noRow)
        return std::nullopt;
    // The flags tell which optional columns hold a value for this row. A field whose bit is clear
    // keeps the item's default, so a meaningless column value is not shown; name and rotation are
    // copied without a test.
    const std::uint32_t flags = library.flags()[row];
    Branwick::SelectionReadoutItem item;
    item.name = library.name(row);
    if (flags & ItemFlag::hasPixelWidth)
        item.pixelWidth = library.pixelWidths()[row];
    if (flags & ItemFlag::hasPixelHeight)
        item.pixelHeight = library.pixelHeights()[row];
    item.rotation = library.rotations()[row];
    if (flags & ItemFlag::hasDuration)
        item.duration = library.durations()[row];
    if (flags & ItemFlag::hasFileSize)
        item.fileSize = library.fileSizes()[row];
    return item;
}

std::int64_t SessionReadout::offlineRootCount() const
{
    return std::int64_t(m_session.sourceAccess().offlineRootIDs().size());
}

std::int64_t SessionReadout::offlineItemCount() const
{
    const std::set<std::int64_t>& offline = m_session.sourceAccess().offlineRootIDs();
    if (offline.empty())
        return 0;
    // Per-source counts are cached by the session until the items change.
    std::int64_t count = 0;
    const auto& byRoot = m_session.itemCountsByRoot();
    // A root without an entry adds nothing: with roots 3 and 7 offline and a count of 40 for root
    // 3 alone, the result is 40.
    for (std::int64_t root : offline) {
        if (auto found = byRoot.find(root); found != byRoot.end())
            count += found->second;
    }
    return count;
}

} // namespace Trovella
