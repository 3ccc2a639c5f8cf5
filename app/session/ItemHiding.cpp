#include "ItemHiding.h"

#include "CatalogueSession.h"
#include "DisplayList.h"
#include "ItemLibrary.h"
#include "ItemPatches.h"
#include "StoreWrites.h"

#include <cstdint>
#include <vector>

namespace Trovella {

void setHidden(CatalogueSession& session, const ItemIDSet& ids, bool hidden)
{
    if (ids.empty() || session.isLocked())
        return;
    patchHidden(session, ids, hidden);
    const std::shared_ptr<CatalogueStore> store = session.store();
    if (!store)
        return;
    // A key of its own per write: queued writes of one key replace each other, and two writes of
    // the flag may cover different items.
    static std::uint64_t sequence = 0;
    std::vector<ItemID> list(ids.begin(), ids.end());
    session.storeWrites().write(store, QStringLiteral("hidden#%1").arg(++sequence),
        hidden ? QStringLiteral("the hidden items") : QStringLiteral("the unhidden items"),
        [list = std::move(list), hidden](CatalogueStore& s) { s.setHidden(list, hidden); });
}

void unhideAll(CatalogueSession& session)
{
    if (session.isLocked())
        return;
    const ItemLibrary& library = session.library();
    ItemIDSet hidden;
    for (Row row : session.itemRows()) {
        if (library.flags()[row] & ItemFlag::hidden)
            hidden.insert(library.ids()[row]);
    }
    if (hidden.empty())
        return;
    setHidden(session, hidden, false);
    session.displayList().setShowsHiddenOnly(false);
}

} // namespace Trovella
