#include "RescanWork.h"

#include "BackgroundTask.h"
#include "ItemLibrary.h"
#include "JobQueue.h"
#include "SessionState.h"
#include "SourceAccess.h"

#include "app/import/ImportPipeline.h"

#include "Branwick/CancellationError.h"
#include "Branwick/FolderScanner.h"
#include "Branwick/ProcessSettings.h"
#include "Branwick/SourceReachability.h"

#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QThreadPool>

#include <map>

namespace Trovella {

std::int64_t RescanWork::totalFiles() const
{
    std::int64_t total = changedLooseFiles.size();
    for (const FolderPlan& plan : folderPlans)
        total += std::int64_t(plan.files.size());
    return total;
}

namespace {

// What a rescan compares of one source's items, read from the item library off the main thread:
// a few fields per item instead of whole records.
struct SourceItems {
    QHash<QString, ImportPipeline::KnownFile> known; // by relative path
    QHash<QString, ItemID> ids; // by relative path, sharing the keys' text with known
    QSet<QString> missing; // relative paths of the items flagged missing
    bool isLoose = false; // an item without a relative path: a single-file source
    // The source's first item in the session's order: a single-file source's one file.
    ItemID firstID = 0;
    ImportPipeline::KnownFile first;
};
using ItemsByRoot = std::map<std::int64_t, SourceItems>;

ImportPipeline::KnownFile knownFile(const ItemLibrary& library, Row row)
{
    const std::uint32_t flags = library.flags()[row];
    ImportPipeline::KnownFile file;
    if (flags & ItemFlag::hasFileSize)
        file.fileSize = library.fileSizes()[row];
    if (flags & ItemFlag::hasModifiedAt)
        file.modifiedAt = Branwick::Date { library.modifiedDates()[row] };
    file.tags = library.tagList(library.tagListIndexes()[row]);
    return file;
}

// Rows removed since the snapshot of rows was taken are skipped.
ItemsByRoot gatherItems(const ItemLibrary& library, const std::vector<Row>& rows)
{
    ItemsByRoot byRoot;
    readRowsInSlices(
        library, rows,
        [&](Row row) {
            SourceItems& items = byRoot[library.rootIDs()[row]];
            const QString relativePath = library.relativePath(row);
            ImportPipeline::KnownFile file = knownFile(library, row);
            const ItemID id = library.ids()[row];
            if (items.ids.isEmpty()) {
                items.firstID = id;
                items.first = file;
            }
            items.isLoose = items.isLoose || relativePath.isEmpty();
            if (library.flags()[row] & ItemFlag::missing)
                items.missing.insert(relativePath);
            items.known.insert(relativePath, std::move(file));
            items.ids.insert(relativePath, id);
        },
        [] { return true; });
    return byRoot;
}

// What the disk says of one source, looked at off the main thread: a catalogue of single files has
// a source per item.
struct SourceCheck {
    bool gathered = false; // the source has items and the rescan covers it
    bool reachable = false; // there, and a folder exactly when its items are not a single file
    bool offline = false; // not reachable, on a volume that is not mounted
    std::optional<Branwick::ScannedFile> looseFile; // a reachable single-file source's file
};

struct Gathered {
    std::shared_ptr<const ItemsByRoot> items;
    std::vector<SourceCheck> checks; // by source, in the planner's order
};

// paths: each source's path as the rescan reaches it, in the sources' order.
std::vector<SourceCheck> checkSources(const std::vector<std::int64_t>& rootIDs, const std::vector<QString>& paths,
    const ItemsByRoot& items, const std::optional<std::set<std::int64_t>>& only,
    const Branwick::SourceReachability::Mounts& mounts, const JobTask& task)
{
    std::vector<SourceCheck> checks(rootIDs.size());
    for (std::size_t i = 0; i < rootIDs.size() && !task.isAbandoned(); ++i) {
        const auto rootItems = items.find(rootIDs[i]);
        if ((only && !only->contains(rootIDs[i])) || rootItems == items.end() || rootItems->second.ids.isEmpty())
            continue;
        SourceCheck& check = checks[i];
        check.gathered = true;
        const QFileInfo info(paths[i]);
        // The empty folder an unmounted volume leaves behind is there, but offline all the same.
        check.offline = Branwick::SourceReachability::isVolumeOffline(paths[i], mounts);
        check.reachable = !check.offline && info.exists() && info.isDir() != rootItems->second.isLoose;
        if (check.reachable && rootItems->second.isLoose)
            check.looseFile = Branwick::FolderScanner::scanFile(paths[i]);
    }
    return checks;
}

// What one folder source adds to the rescan's work.
struct SourceOutcome {
    std::vector<RescanWork::Move> moves;
    std::vector<Branwick::ScannedFile> filesToProcess;
    std::vector<RescanWork::TagUpdate> tagUpdates;
    std::vector<ItemID> changedItemIDs;
    std::int64_t added = 0;
    std::int64_t updated = 0;
    std::int64_t skippedRemoved = 0;
    std::int64_t unspellable = 0;
};

// Moves, criteria and item ids applied to a folder's plan; off the main thread.
SourceOutcome settlePlan(const ImportRoot& root, const SourceItems& items, ImportPipeline::RescanPlan plan)
{
    SourceOutcome outcome;
    QSet<QString> vanished = plan.vanishedPaths;
    vanished.unite(items.missing);
    QHash<QString, ImportPipeline::KnownFile> vanishedKnown;
    for (const QString& relativePath : vanished) {
        if (auto found = items.known.constFind(relativePath); found != items.known.cend())
            vanishedKnown.insert(relativePath, *found);
    }
    const std::vector<ImportPipeline::MovedFile> moved
        = ImportPipeline::detectMovedFiles(vanishedKnown, plan.addedFiles);
    QSet<QString> movedPaths;
    if (!moved.empty()) {
        for (const ImportPipeline::MovedFile& move : moved)
            movedPaths.insert(move.file.relativePath);
        std::erase_if(plan.filesToProcess,
            [&](const Branwick::ScannedFile& file) { return movedPaths.contains(file.relativePath); });
        plan.addedCount -= movedPaths.size();
        for (const ImportPipeline::MovedFile& move : moved) {
            if (auto id = items.ids.constFind(move.oldRelativePath); id != items.ids.cend())
                outcome.moves.push_back({ *id, move.file.relativePath, move.file.name });
        }
    }
    if (root.criteria)
        ImportPipeline::applyCriteria(*root.criteria, plan, movedPaths);
    outcome.filesToProcess = std::move(plan.filesToProcess);
    for (auto tags = plan.tagUpdates.cbegin(); tags != plan.tagUpdates.cend(); ++tags) {
        if (auto id = items.ids.constFind(tags.key()); id != items.ids.cend())
            outcome.tagUpdates.push_back({ *id, tags.value() });
    }
    for (const QString& changed : plan.changedPaths) {
        if (auto id = items.ids.constFind(changed); id != items.ids.cend())
            outcome.changedItemIDs.push_back(*id);
    }
    outcome.added = plan.addedCount;
    outcome.updated = plan.changedCount;
    outcome.skippedRemoved = plan.skippedRemovedCount;
    outcome.unspellable = plan.unspellableCount;
    return outcome;
}

class Planner : public std::enable_shared_from_this<Planner> {
public:
    QPointer<QObject> context;
    const SessionState* state = nullptr;
    const SourceAccess* access = nullptr;
    std::shared_ptr<CatalogueStore> store;
    std::optional<std::set<std::int64_t>> only;
    std::shared_ptr<JobTask> task;
    std::function<void(std::exception_ptr, RescanWork)> done;

    RescanWork work;
    QSet<QString> tombstones;
    std::shared_ptr<const ItemsByRoot> itemsByRoot;
    std::vector<ImportRoot> sources;
    std::vector<QString> paths; // each source's path as the rescan reaches it
    std::vector<SourceCheck> checks; // by source
    std::size_t next = 0;

    void begin()
    {
        auto self = shared_from_this();
        store->post([](CatalogueStore& s) { return s.loadRemovedPaths(); }, context.data(),
            [self](std::future<QSet<QString>> removed) {
                std::optional<QSet<QString>> tombstones = self->received(removed);
                if (!tombstones)
                    return;
                self->tombstones = std::move(*tombstones);
                const auto& access = self->access->activeRootAccess();
                for (const auto& [id, root] : self->state->rootsByID()) {
                    self->sources.push_back(root); // the map iterates by ascending id
                    const auto accessed = access.find(id);
                    self->paths.push_back(accessed != access.end() ? accessed->second : root.path);
                }
                self->gather();
            });
    }

    // The items' few compared fields and what the disk says of every source, read off the main
    // thread: a million whole records would hold the window for seconds and take a gigabyte, and a
    // catalogue of single files has as many sources to look at as items.
    void gather()
    {
        auto self = shared_from_this();
        std::vector<std::int64_t> rootIDs;
        rootIDs.reserve(sources.size());
        for (const ImportRoot& root : sources)
            rootIDs.push_back(root.id);
        runDetached<Gathered>(
            context.data(),
            [library = state->sharedLibrary(), rows = state->itemRows(), rootIDs = std::move(rootIDs), paths = paths,
                only = only, mounts = access->mounts(), task = task] {
                Gathered gathered;
                gathered.items = std::make_shared<const ItemsByRoot>(gatherItems(*library, rows));
                gathered.checks = checkSources(rootIDs, paths, *gathered.items, only, mounts, *task);
                return gathered;
            },
            [self](std::future<Gathered> future) {
                std::optional<Gathered> gathered = self->received(future);
                if (!gathered)
                    return;
                self->itemsByRoot = std::move(gathered->items);
                self->checks = std::move(gathered->checks);
                self->nextSource();
            });
    }

    // What a step sent back; none when the rescan was abandoned meanwhile or the step failed,
    // which finishes the rescan.
    template <class T> std::optional<T> received(std::future<T>& future)
    {
        if (!context || task->isAbandoned())
            return std::nullopt;
        try {
            return future.get();
        } catch (...) {
            finish(std::current_exception());
            return std::nullopt;
        }
    }

    void finish(std::exception_ptr error)
    {
        // A million gathered entries are freed on a pool thread, not the window's, and the memory
        // goes back to the system.
        if (itemsByRoot) {
            workPool().start([doomed = std::move(itemsByRoot)]() mutable {
                doomed.reset();
                Branwick::releaseFreeMemory();
            });
        }
        auto callback = std::move(done);
        callback(error, std::move(work));
    }

    // Runs on the main thread, from what gather() found, until a folder source needs its scan,
    // which comes back here.
    void nextSource()
    {
        while (next < sources.size()) {
            const std::size_t index = next++;
            const ImportRoot& root = sources[index];
            const SourceCheck& check = checks[index];
            if (!check.gathered)
                continue;
            const SourceItems& items = itemsByRoot->at(root.id);
            if (!check.reachable) {
                ++work.unreachable;
                if (check.offline)
                    work.unreachableRootIDs.insert(root.id);
                else
                    work.relinkCandidateRootIDs.insert(root.id);
                continue;
            }
            if (access->grantLostRootIDs().contains(root.id)) {
                ++work.unreachable;
                continue;
            }
            work.reachableRootIDs.insert(root.id);
            if (items.isLoose) {
                planLooseFile(paths[index], check.looseFile, items);
                continue;
            }
            scanFolder(root, paths[index], items);
            return;
        }
        finish(nullptr);
    }

    void planLooseFile(
        const QString& path, const std::optional<Branwick::ScannedFile>& scanned, const SourceItems& items)
    {
        if (!scanned)
            return;
        if (items.first.differs(scanned->fileSize, scanned->modifiedAt)) {
            work.changedLooseFiles.append(path);
            ++work.updated;
        } else if (items.first.tags != scanned->tags) {
            work.tagUpdates.push_back({ items.firstID, scanned->tags });
        }
    }

    void scanFolder(const ImportRoot& root, const QString& path, const SourceItems& items)
    {
        const QSet<QString> nested = access->nestedRootPaths(root.path, root.id);
        auto self = shared_from_this();
        runDetached<std::shared_ptr<SourceOutcome>>(
            context.data(),
            // gathered keeps what items points into alive, whatever the planner does meanwhile.
            [root, path, nested, gathered = itemsByRoot, items = &items, tombstones = tombstones] {
                // Walked, not listed: only the files the plan keeps are held.
                Branwick::FolderScanner::FolderWalk walk(path, true, nested);
                return std::make_shared<SourceOutcome>(
                    settlePlan(root, *items, ImportPipeline::makeRescanPlan(walk, items->known, tombstones)));
            },
            [self, rootID = root.id](std::future<std::shared_ptr<SourceOutcome>> scanned) {
                std::optional<std::shared_ptr<SourceOutcome>> outcome = self->received(scanned);
                if (!outcome)
                    return;
                if (self->task->isCancelled()) {
                    self->finish(std::make_exception_ptr(Branwick::CancellationError()));
                    return;
                }
                self->planned(rootID, std::move(**outcome));
                self->nextSource();
            });
    }

    void planned(std::int64_t rootID, SourceOutcome outcome)
    {
        work.moves.insert(work.moves.end(), outcome.moves.begin(), outcome.moves.end());
        if (!outcome.filesToProcess.empty())
            work.folderPlans.push_back({ rootID, std::move(outcome.filesToProcess) });
        work.tagUpdates.insert(work.tagUpdates.end(), std::make_move_iterator(outcome.tagUpdates.begin()),
            std::make_move_iterator(outcome.tagUpdates.end()));
        work.changedItemIDs.insert(
            work.changedItemIDs.end(), outcome.changedItemIDs.begin(), outcome.changedItemIDs.end());
        work.added += outcome.added;
        work.updated += outcome.updated;
        work.skippedRemoved += outcome.skippedRemoved;
        work.unspellable += outcome.unspellable;
    }
};

} // namespace

void planRescan(QObject& context, const SessionState& state, const SourceAccess& access,
    std::shared_ptr<CatalogueStore> store, std::optional<std::set<std::int64_t>> only, std::shared_ptr<JobTask> task,
    std::function<void(std::exception_ptr error, RescanWork work)> done)
{
    auto planner = std::make_shared<Planner>();
    planner->context = &context;
    planner->state = &state;
    planner->access = &access;
    planner->store = std::move(store);
    planner->only = std::move(only);
    planner->task = std::move(task);
    planner->done = std::move(done);
    planner->begin();
}

} // namespace Trovella
