/*
 * Changes one setting of a source in memory first and then posts the same change to the store's
 * queue. The three setters share one helper, which refuses while the catalogue is locked or the
 * source is unknown. Two of them restart the folder watching afterwards, but only if the change
 * was accepted.
 */
#include "SourceSettings.h"

#include "FolderWatcher.h"
#include "SessionState.h"

#include "app/model/CatalogueStore.h"

#include <functional>

namespace Trovella {

namespace {

// The pattern of the three setters: refusals, the value in memory, the badge, the write.
bool setSourceField(SessionState& state, FolderWatcher& watcher, std::int64_t rootID, bool resetsWatch,
    const std::function<void(ImportRoot&)>& change, std::function<void(CatalogueStore&)> write)
{
    // Must precede the change: roots[rootID] would otherwise create an empty source for an unknown
    // id.
    if (state.isLocked() || !state.rootsByID().contains(rootID))
        return false;
    state.modifyRoots([&](std::map<std::int64_t, ImportRoot>& roots) { change(roots[rootID]); });
    if (resetsWatch)
        watcher.forgetSource(rootID);
    if (const std::shared_ptr<CatalogueStore>& store = state.store())
        store->post(std::move(write));
    return true;
}

} // namespace

void setWatchInterval(SessionState& state, FolderWatcher& watcher, WatchInterval interval, std::int64_t rootID)
{
    // Only switching to never forgets the source's watch; other intervals keep it.
    const bool set = setSourceField(
        state, watcher, rootID, interval == WatchInterval::never,
        [&](ImportRoot& root) { root.watchInterval = interval; },
        [rootID, interval](CatalogueStore& s) { s.setWatchInterval(rootID, interval); });
    if (set)
        watcher.restartFolderWatching();
}

void setWatchAutoImport(SessionState& state, FolderWatcher& watcher, bool on, std::int64_t rootID)
{
    // Forgets the watch when turned on, not when turned off.
    const bool set = setSourceField(
        state, watcher, rootID, on, [&](ImportRoot& root) { root.autoImportsNewFiles = on; },
        [rootID, on](CatalogueStore& s) { s.setWatchAutoImport(rootID, on); });
    if (set)
        watcher.restartFolderWatching();
}

void setRootCriteria(
    SessionState& state, FolderWatcher& watcher, std::optional<ImportCriteria> criteria, std::int64_t rootID)
{
    // Criteria that restrict nothing are kept as no criteria, so both cases look alike in memory
    // and in the store.
    if (criteria && criteria->isUnrestricted())
        criteria.reset();
    setSourceField(
        state, watcher, rootID, true, [&](ImportRoot& root) { root.criteria = criteria; },
        [rootID, criteria](CatalogueStore& s) { s.setRootCriteria(rootID, criteria); });
}

} // namespace Trovella
