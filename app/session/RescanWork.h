#pragma once

// The first phase of a rescan: comparing the catalogue's sources with the disk and deciding what
// the second phase writes, without changing anything. RescanWork is the plain value it produces;
// planRescan produces it.
//
// Thread affinity: planRescan starts on the GUI thread and calls back there. It reads the tombstones
// on the store's executor, gathers the few compared fields of every item off the main thread (under
// the item library's read lock), and scans and plans each folder source off the main thread, one
// source at a time; the GUI thread only checks each source's folder and merges the plans.

#include "app/model/CatalogueStore.h"

#include "Branwick/FinderTag.h"
#include "Branwick/ScannedFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QObject;

namespace Trovella {

class JobTask;
class SessionState;
class SourceAccess;

struct RescanWork {
    struct FolderPlan {
        std::int64_t rootID = 0;
        std::vector<Branwick::ScannedFile> files;
        bool operator==(const FolderPlan&) const = default;
    };
    struct TagUpdate {
        ItemID id = 0;
        std::vector<Branwick::FinderTag> tags;
        bool operator==(const TagUpdate&) const = default;
    };
    struct Move {
        ItemID id = 0;
        QString relativePath;
        QString name;
        bool operator==(const Move&) const = default;
    };

    std::vector<FolderPlan> folderPlans; // in source order
    QStringList changedLooseFiles; // single-file sources whose file changed
    std::vector<TagUpdate> tagUpdates;
    std::vector<ItemID> changedItemIDs; // items of folder sources whose file changed
    std::int64_t added = 0;
    std::int64_t updated = 0;
    std::int64_t skippedRemoved = 0;
    std::int64_t unspellable = 0; // files left out because their names are not UTF-8
    std::int64_t unreachable = 0;
    std::set<std::int64_t> unreachableRootIDs; // offline: their volume is not mounted
    std::set<std::int64_t> relinkCandidateRootIDs; // their folder is gone from a mounted volume
    std::set<std::int64_t> reachableRootIDs;
    std::vector<Move> moves;
    std::int64_t movedCount = 0; // set by the execution phase

    // Files of every folder plan plus the changed loose files: the job's progress total.
    std::int64_t totalFiles() const;

    bool operator==(const RescanWork&) const = default;
};

// Plans a rescan of the sources in only (none: every source) with the items and sources of state,
// each reached where access says.
// done gets the work, or the store's error when the tombstones cannot be read, or
// Branwick::CancellationError when task was cancelled between sources. Nothing is delivered once
// context is gone.
void planRescan(QObject& context, const SessionState& state, const SourceAccess& access,
    std::shared_ptr<CatalogueStore> store, std::optional<std::set<std::int64_t>> only, std::shared_ptr<JobTask> task,
    std::function<void(std::exception_ptr error, RescanWork work)> done);

} // namespace Trovella
