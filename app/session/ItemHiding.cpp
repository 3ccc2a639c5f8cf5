#include "ItemHiding.h"

#include "CatalogueSession.h"
#include "DisplayList.h"
#include "ItemLibrary.h"
#include "ItemPatches.h"
#include "StoreWrites.h"

#include <cstdint>
#include <vector>

namespace Trovella {

namespace {

// A key of its own per write: queued writes of one key replace each other, and two writes of the
// flag may cover different items.
void writeHidden(CatalogueSession& session, std::vector<ItemID> ids, bool hidden)
{
    const std::shared_ptr<CatalogueStore> store = session.store();
    if (!store)
        return;
    static std::uint64_t sequence = 0;
    session.storeWrites().write(store, QStringLiteral("hidden#%1").arg(++sequence),
        hidden ? QStringLiteral("the hidden items") : QStringLiteral("the unhidden items"),
        [ids = std::move(ids), hidden](CatalogueStore& s) { s.setHidden(ids, hidden); });
}

} // namespace

void setHidden(CatalogueSession& session, const ItemIDSet& ids, bool hidden)
{
    if (ids.empty() || session.isLocked())
        return;
    // Taken first: ids may be the selection, which the change can prune.
    std::vector<ItemID> list(ids.begin(), ids.end());
    patchHidden(session, ids, hidden);
    // Every id given, also those whose flag did not change in memory.
    writeHidden(session, std::move(list), hidden);
}

void unhideAll(CatalogueSession& session)
{
    if (session.isLocked())
        return;
    // One pass over the flags: no record is made per item, however many are hidden.
    const ItemLibrary& library = session.library();
    std::vector<Row> rows;
    std::vector<ItemID> ids;
    for (Row row : session.itemRows()) {
        if (library.flags()[row] & ItemFlag::hidden) {
            rows.push_back(row);
            ids.push_back(library.ids()[row]);
        }
    }
    if (rows.empty())
        return;
    // One display rebuild for both changes.
    session.displayList().withRebuildsSuspended([&] {
        patchHiddenRows(session, rows, false);
        session.displayList().setShowsHiddenOnly(false);
    });
    writeHidden(session, std::move(ids), false);
}

} // namespace Trovella
