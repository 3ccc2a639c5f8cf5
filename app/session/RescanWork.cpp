#include "RescanWork.h"

#include "BackgroundTask.h"
#include "CatalogueSession.h"
#include "ImportJobs.h"
#include "ItemLibrary.h"

#include "app/import/ImportPipeline.h"

#include "Branwick/CancellationError.h"
#include "Branwick/FolderScanner.h"
#include "Branwick/SourceReachability.h"

#include <QFileInfo>
#include <QHash>
#include <QPointer>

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

ImportPipeline::KnownFile knownFile(const MediaItem& item)
{
    return ImportPipeline::KnownFile { item.fileSize, item.modifiedAt, item.tags };
}

struct FolderScan {
    ImportPipeline::RescanPlan plan;
};

class Planner : public std::enable_shared_from_this<Planner> {
public:
    QPointer<ImportJobs> jobs;
    CatalogueSession* session = nullptr;
    std::shared_ptr<CatalogueStore> store;
    std::optional<std::set<std::int64_t>> only;
    std::shared_ptr<JobTask> task;
    std::function<void(std::exception_ptr, RescanWork)> done;

    RescanWork work;
    QSet<QString> tombstones;
    std::map<std::int64_t, std::vector<MediaItem>> itemsByRoot;
    std::vector<ImportRoot> sources;
    std::size_t next = 0;

    void begin()
    {
        auto self = shared_from_this();
        store->post([](CatalogueStore& s) { return s.loadRemovedPaths(); }, jobs.data(),
            [self](std::future<QSet<QString>> removed) {
                if (!self->jobs || self->task->isAbandoned())
                    return;
                try {
                    self->tombstones = removed.get();
                } catch (...) {
                    self->finish(std::current_exception());
                    return;
                }
                const ItemLibrary& library = self->session->library();
                for (Row row : self->session->itemRows())
                    self->itemsByRoot[library.rootIDs()[row]].push_back(library.item(row));
                for (const auto& [id, root] : self->session->rootsByID())
                    self->sources.push_back(root); // the map iterates by ascending id
                self->nextSource();
            });
    }

    void finish(std::exception_ptr error)
    {
        auto callback = std::move(done);
        callback(error, std::move(work));
    }

    // Runs on the main thread until a folder source needs its scan, which comes back here.
    void nextSource()
    {
        while (next < sources.size()) {
            const ImportRoot& root = sources[next++];
            if (only && !only->contains(root.id))
                continue;
            const auto rootItems = itemsByRoot.find(root.id);
            if (rootItems == itemsByRoot.end() || rootItems->second.empty())
                continue;
            const std::vector<MediaItem>& items = rootItems->second;
            const bool isLoose = std::any_of(
                items.begin(), items.end(), [](const MediaItem& item) { return item.relativePath.isEmpty(); });
            const auto& access = session->activeRootAccess();
            const auto accessed = access.find(root.id);
            const QString path = accessed != access.end() ? accessed->second : root.path;
            const QFileInfo info(path);
            if (!info.exists() || info.isDir() == isLoose) {
                ++work.unreachable;
                if (Branwick::SourceReachability::isVolumeOffline(path))
                    work.unreachableRootIDs.insert(root.id);
                else
                    work.relinkCandidateRootIDs.insert(root.id);
                continue;
            }
            if (session->grantLostRootIDs().contains(root.id)) {
                ++work.unreachable;
                continue;
            }
            work.reachableRootIDs.insert(root.id);
            if (isLoose) {
                planLooseFile(path, items.front());
                continue;
            }
            scanFolder(root, path, items);
            return;
        }
        finish(nullptr);
    }

    void planLooseFile(const QString& path, const MediaItem& item)
    {
        const auto scanned = Branwick::FolderScanner::scanFile(path);
        if (!scanned)
            return;
        if (knownFile(item).differs(scanned->fileSize, scanned->modifiedAt)) {
            work.changedLooseFiles.append(path);
            ++work.updated;
        } else if (item.tags != scanned->tags) {
            work.tagUpdates.push_back({ item.id, scanned->tags });
        }
    }

    void scanFolder(const ImportRoot& root, const QString& path, const std::vector<MediaItem>& items)
    {
        auto known = std::make_shared<QHash<QString, ImportPipeline::KnownFile>>();
        for (const MediaItem& item : items)
            known->insert(item.relativePath, knownFile(item));
        const QSet<QString> nested = jobs->nestedRootPaths(root.path, root.id);
        auto self = shared_from_this();
        runDetached<std::shared_ptr<FolderScan>>(
            jobs.data(),
            [path, nested, known, tombstones = tombstones] {
                auto result = std::make_shared<FolderScan>();
                const auto scanned = Branwick::FolderScanner::scan(path, true, nested);
                result->plan = ImportPipeline::makeRescanPlan(scanned, *known, tombstones);
                return result;
            },
            [self, root, known](std::future<std::shared_ptr<FolderScan>> scanned) {
                if (!self->jobs || self->task->isAbandoned())
                    return;
                std::shared_ptr<FolderScan> result;
                try {
                    result = scanned.get();
                } catch (...) {
                    self->finish(std::current_exception());
                    return;
                }
                if (self->task->isCancelled()) {
                    self->finish(std::make_exception_ptr(Branwick::CancellationError()));
                    return;
                }
                self->planned(root, *known, std::move(result->plan));
                self->nextSource();
            });
    }

    void planned(
        const ImportRoot& root, const QHash<QString, ImportPipeline::KnownFile>& known, ImportPipeline::RescanPlan plan)
    {
        const std::vector<MediaItem>& items = itemsByRoot[root.id];
        QSet<QString> vanished = plan.vanishedPaths;
        for (const MediaItem& item : items) {
            if (item.isMissing)
                vanished.insert(item.relativePath);
        }
        QHash<QString, ImportPipeline::KnownFile> vanishedKnown;
        for (const QString& relativePath : vanished) {
            if (auto found = known.constFind(relativePath); found != known.cend())
                vanishedKnown.insert(relativePath, *found);
        }
        const std::vector<ImportPipeline::MovedFile> moved
            = ImportPipeline::detectMovedFiles(vanishedKnown, plan.addedFiles);
        QHash<QString, ItemID> idIndex;
        for (const MediaItem& item : items)
            idIndex.insert(item.relativePath, item.id);
        QSet<QString> movedPaths;
        if (!moved.empty()) {
            for (const ImportPipeline::MovedFile& move : moved)
                movedPaths.insert(move.file.relativePath);
            std::erase_if(plan.filesToProcess,
                [&](const Branwick::ScannedFile& file) { return movedPaths.contains(file.relativePath); });
            plan.addedCount -= movedPaths.size();
            for (const ImportPipeline::MovedFile& move : moved) {
                if (auto id = idIndex.constFind(move.oldRelativePath); id != idIndex.cend())
                    work.moves.push_back({ *id, move.file.relativePath, move.file.name });
            }
        }
        if (root.criteria)
            ImportPipeline::applyCriteria(*root.criteria, plan, movedPaths);
        if (!plan.filesToProcess.empty())
            work.folderPlans.push_back({ root.id, std::move(plan.filesToProcess) });
        for (auto tags = plan.tagUpdates.cbegin(); tags != plan.tagUpdates.cend(); ++tags) {
            if (auto id = idIndex.constFind(tags.key()); id != idIndex.cend())
                work.tagUpdates.push_back({ *id, tags.value() });
        }
        for (const QString& changed : plan.changedPaths) {
            if (auto id = idIndex.constFind(changed); id != idIndex.cend())
                work.changedItemIDs.push_back(*id);
        }
        work.added += plan.addedCount;
        work.updated += plan.changedCount;
        work.skippedRemoved += plan.skippedRemovedCount;
    }
};

} // namespace

void planRescan(ImportJobs& jobs, CatalogueSession& session, std::shared_ptr<CatalogueStore> store,
    std::optional<std::set<std::int64_t>> only, std::shared_ptr<JobTask> task,
    std::function<void(std::exception_ptr error, RescanWork work)> done)
{
    auto planner = std::make_shared<Planner>();
    planner->jobs = &jobs;
    planner->session = &session;
    planner->store = std::move(store);
    planner->only = std::move(only);
    planner->task = std::move(task);
    planner->done = std::move(done);
    planner->begin();
}

} // namespace Trovella
