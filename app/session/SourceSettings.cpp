#include "SourceSettings.h"

#include "CatalogueSession.h"
#include "FolderWatcher.h"

#include <functional>

namespace Trovella {

namespace {

// The pattern of the three setters: refusals, the value in memory, the badge, the write.
bool setSourceField(CatalogueSession& session, std::int64_t rootID, bool resetsWatch,
    const std::function<void(ImportRoot&)>& change, std::function<void(CatalogueStore&)> write)
{
    if (session.isLocked() || !session.rootsByID().contains(rootID))
        return false;
    session.modifyRoots([&](std::map<std::int64_t, ImportRoot>& roots) { change(roots[rootID]); });
    if (resetsWatch)
        session.folderWatcher().forgetSource(rootID);
    if (const std::shared_ptr<CatalogueStore>& store = session.store())
        store->post(std::move(write));
    return true;
}

} // namespace

void setWatchInterval(CatalogueSession& session, WatchInterval interval, std::int64_t rootID)
{
    const bool set = setSourceField(
        session, rootID, interval == WatchInterval::never, [&](ImportRoot& root) { root.watchInterval = interval; },
        [rootID, interval](CatalogueStore& s) { s.setWatchInterval(rootID, interval); });
    if (set)
        session.folderWatcher().restartFolderWatching();
}

void setWatchAutoImport(CatalogueSession& session, bool on, std::int64_t rootID)
{
    const bool set = setSourceField(
        session, rootID, on, [&](ImportRoot& root) { root.autoImportsNewFiles = on; },
        [rootID, on](CatalogueStore& s) { s.setWatchAutoImport(rootID, on); });
    if (set)
        session.folderWatcher().restartFolderWatching();
}

void setRootCriteria(CatalogueSession& session, std::optional<ImportCriteria> criteria, std::int64_t rootID)
{
    if (criteria && criteria->isUnrestricted())
        criteria.reset();
    setSourceField(
        session, rootID, true, [&](ImportRoot& root) { root.criteria = criteria; },
        [rootID, criteria](CatalogueStore& s) { s.setRootCriteria(rootID, criteria); });
}

} // namespace Trovella
