#pragma once

// The settings each source carries after it exists: how often its folder is watched, whether new
// files found there are imported at once, and its import rules. Each setter changes the source in
// memory first (the views follow at once), then writes the catalogue without waiting (a failed
// write is dropped: the session keeps the new value, the next opening reads the stored one), and
// brings the folder watcher in line. Refused while the catalogue is locked and for an unknown
// source. None of them imports, removes or rescans anything.
//
// Thread affinity: GUI thread only.

#include "app/model/ImportCriteria.h"
#include "app/model/WatchInterval.h"

#include <cstdint>
#include <optional>

namespace Trovella {

class FolderWatcher;
class SessionState;

// Turning watching off drops the source's badge; watching restarts (and checks due sources at once).
void setWatchInterval(SessionState& state, FolderWatcher& watcher, WatchInterval interval, std::int64_t rootID);
// Turning automatic import on drops the badge and makes the source due; watching restarts.
void setWatchAutoImport(SessionState& state, FolderWatcher& watcher, bool on, std::int64_t rootID);
// Criteria that restrict nothing are stored as none. Drops the badge and makes the source due;
// the running watch loop looks at it at its next tick.
void setRootCriteria(
    SessionState& state, FolderWatcher& watcher, std::optional<ImportCriteria> criteria, std::int64_t rootID);

} // namespace Trovella
