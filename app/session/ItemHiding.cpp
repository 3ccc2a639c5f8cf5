#include "ItemHiding.h"

#include "DisplayList.h"
#include "ItemLibrary.h"
#include "ItemPatches.h"
#include "SessionState.h"
#include "StoreWrites.h"

#include <cstdint>
#include <vector>

namespace Trovella {

namespace {

// A key of its own per write: queued writes of one key replace each other, and two writes of the
// flag may cover different items.
void writeHidden(const ItemHidingParts& parts, std::vector<ItemID> ids, bool hidden)
{
    const std::shared_ptr<CatalogueStore> store = parts.state.store();
    if (!store)
        return;
    static std::uint64_t sequence = 0;
    parts.writes.write(store, QStringLiteral("hidden#%1").arg(++sequence),
        hidden ? QStringLiteral("the hidden items") : QStringLiteral("the unhidden items"),
        [ids = std::move(ids), hidden](CatalogueStore& s) { s.setHidden(ids, hidden); });
}

} // namespace

void setHidden(const ItemHidingParts& parts, const ItemIDSet& ids, bool hidden)
{
    if (ids.empty() || parts.state.isLocked())
        return;
    // Taken first: ids may be the selection, which the change can prune.
    std::vector<ItemID> list(ids.begin(), ids.end());
    patchHidden(parts.state, parts.changes, ids, hidden);
    // Every id given, also those whose flag did not change in memory.
    writeHidden(parts, std::move(list), hidden);
}

void unhideAll(const ItemHidingParts& parts)
{
    if (parts.state.isLocked())
        return;
    // One pass over the flags: no record is made per item, however many are hidden.
    const ItemLibrary& library = parts.state.library();
    std::vector<Row> rows;
    std::vector<ItemID> ids;
    for (Row row : parts.state.itemRows()) {
        if (library.flags()[row] & ItemFlag::hidden) {
            rows.push_back(row);
            ids.push_back(library.ids()[row]);
        }
    }
    if (rows.empty())
        return;
    // One display rebuild for both changes.
    parts.display.withRebuildsSuspended([&] {
        patchHiddenRows(parts.changes, rows, false);
        parts.display.setShowsHiddenOnly(false);
    });
    writeHidden(parts, std::move(ids), false);
}

} // namespace Trovella
