// The rescan job of ImportJobs: plan, heal moves, read new and changed files again, write tags and
#include "ErrorDescription.h"
// flags, reload and report.

#include "ImportJobs.h"

#include "Asker.h"
#include "BackgroundTask.h"
#include "ImportJobRuns.h"
#include "ItemLibrary.h"
#include "JobThread.h"
#include "MissingFlags.h"
#include "RescanWork.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "SourceAccess.h"
#include "ThumbnailMaintenance.h"

#include "app/import/ImportPipeline.h"

#include "Branwick/CancellationError.h"
#include "Branwick/SQLiteError.h"
#include "Branwick/ThumbnailProvider.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <map>

namespace Trovella {

namespace {

// Wraps a user stop as an exception, so that a stop and an error leave the rescan by the same
// exit: rescanFailed tells them apart with isCancellation.
std::exception_ptr cancellation()
{
    return std::make_exception_ptr(Branwick::CancellationError());
}

} // namespace

// Starts the chain of steps that makes up a rescan: planRescan, healMoves, processPlans,
// processLooseFiles, finishRescanWrites, completeRescan. Each step starts the next from its own
// completion on the GUI thread, so none of them blocks this call. A running job, a locked
// catalogue or a missing store makes it return with nothing changed.
void ImportJobs::startRescan(const std::optional<std::set<std::int64_t>>& only)
{
    if (m_queue.hasRunningJob() || m_state.isLocked() || !m_state.store())
        return;
    m_state.setImporting(true);
    m_state.setImportProgress(std::nullopt);
    m_state.reportError(std::nullopt);
    m_lastRescanSummary.reset();
    // Ids gathered by an earlier job must not be counted as this rescan's when recordLastImport
    // runs.
    m_currentImportBatchIDs.clear();
    auto run = std::make_shared<RescanRun>();
    run->task = std::make_shared<JobTask>();
    // The run keeps the store it started with, so each later write goes to that catalogue even if
    // the session's store has changed by then.
    run->store = m_state.store();
    // The queue learns of the task before planning begins; from here on hasRunningJob is what
    // turns a second rescan away.
    m_queue.jobStarted(run->task);
    QPointer<ImportJobs> self(this);
    planRescan(
        *this, m_state, m_access, run->store, only, run->task, [self, run](std::exception_ptr error, RescanWork work) {
            // The rule for every completion of the rescan: an abandoned task returns without a
            // word, touching neither the session nor the queue, because the catalogue has been
            // closed or replaced. A cancelled task is different: it still has to end through
            // rescanFailed, or the queue would not move on.
            if (!self || run->task->isAbandoned())
                return;
            if (error) {
                self->rescanFailed(run, error);
                return;
            }
            run->work = std::move(work);
            self->rescanPlanned(run);
        });
}

void ImportJobs::rescanPlanned(std::shared_ptr<RescanRun> run)
{
    // A stop during planning can arrive with no error, so the flag is tested before anything is
    // written to the store.
    if (run->task->isCancelled()) {
        rescanFailed(run, cancellation());
        return;
    }
    healMoves(run, 0);
}

// Gives items whose files moved their new path before any file is read again. The store is changed
// first, on its own thread, and the items in memory follow only for the moves it accepted. An
// exception from the store ends the rescan.
void ImportJobs::healMoves(std::shared_ptr<RescanRun> run, std::size_t)
{
    // A copy, because the store's thread reads the list while run->work stays with the GUI thread.
    const std::vector<RescanWork::Move> moves = run->work.moves;
    // Shared by the path without moves and the path after healing, so both set the progress to 0
    // of the total and begin with the first folder plan.
    auto continueWith = [this, run] {
        m_state.setImportProgress(ImportProgress { 0, int(run->work.totalFiles()) });
        processPlans(run, 0);
    };
    if (moves.empty()) {
        continueWith();
        return;
    }
    QPointer<ImportJobs> self(this);
    run->store->post(
        [moves](CatalogueStore& s) {
            // One answer per move, in the same order, so relocated[i] belongs to moves[i]. A false
            // leaves that item's record in memory untouched and out of the moved count.
            std::vector<bool> relocated;
            for (const RescanWork::Move& move : moves)
                relocated.push_back(s.relocateItem(move.id, move.relativePath, move.name, std::nullopt));
            return relocated;
        },
        this,
        [self, run, moves, continueWith](std::future<std::vector<bool>> result) {
            if (!self || run->task->isAbandoned())
                return;
            std::vector<bool> relocated;
            try {
                relocated = result.get();
            } catch (...) {
                self->rescanFailed(run, std::current_exception());
                return;
            }
            // The pointers refer to the completion's own copy of moves, which lives until this
            // lambda has returned; the ordered map also gives each id one merged record.
            std::map<ItemID, const RescanWork::Move*> healed;
            for (std::size_t i = 0; i < moves.size(); ++i) {
                if (relocated[i]) {
                    run->healed.push_back(moves[i]);
                    healed.emplace(moves[i].id, &moves[i]); // the first entry of an id wins
                }
            }
            run->work.movedCount = std::int64_t(run->healed.size());
            if (!healed.empty()) {
                std::vector<MediaItem> updated;
                for (const auto& [id, move] : healed) {
                    // An id the library does not know is skipped; it still counts as moved, since
                    // the store accepted the move.
                    std::optional<MediaItem> item = self->m_state.library().item(id);
                    if (!item)
                        continue;
                    item->relativePath = move->relativePath;
                    item->name = move->name;
                    item->isMissing = false;
                    updated.push_back(std::move(*item));
                }
                // These ids are already known, so the merge replaces their records in place and
                // adds no rows.
                self->m_changes.mergeImportedItems(std::move(updated));
                qCInfo(sessionLog, "[session] healed %ld moved file(s)", long(healed.size()));
            }
            continueWith();
        });
}

// Handles one folder plan and calls itself with plan + 1 from the completion, so plans run
// strictly one after another and processedBase has a single writer. An index past the last plan,
// which includes an empty list, passes on to the loose files.
void ImportJobs::processPlans(std::shared_ptr<RescanRun> run, std::size_t plan)
{
    if (plan >= run->work.folderPlans.size()) {
        processLooseFiles(run);
        return;
    }
    QPointer<ImportJobs> self(this);
    run->store->post(
        [](CatalogueStore& s) {
            // A thumbnail size that cannot be read is no reason to fail the rescan, so a database
            // error falls back to 256 pixels.
            try {
                return s.thumbMaxPx();
            } catch (const Branwick::SQLiteError&) {
                return 256;
            }
        },
        this,
        [self, run, plan](std::future<int> pixels) {
            if (!self || run->task->isAbandoned())
                return;
            const int maxPixel = pixels.get();
            const RescanWork::FolderPlan& folderPlan = run->work.folderPlans[plan];
            // Files of the plans already done. With plans of 300 and 200 files the second starts
            // at base 300, so its report of 120 processed shows as 420 of the total.
            const std::int64_t base = run->processedBase;
            const std::int64_t total = run->work.totalFiles();
            const std::shared_ptr<JobTask> task = run->task;
            ImportPipeline::ProgressCallback onBatch
                = [self, task, base, total](const std::vector<MediaItem>& items, std::int64_t processed) {
                      // The thread is tested first: off the GUI thread the call returns before
                      // self or the session is touched. The task is tested for each batch because
                      // the catalogue can close between two of them.
                      if (!onMainThread() || !self || task->isAbandoned())
                          return;
                      self->ingestImportBatch(items, base + processed, total);
                  };
            const ImportPipeline::ImportOptions options = self->optionsFor(*task);
            // The worker gets its own copies of the store pointer, root id and file list, so it
            // never reads run->work, which belongs to the GUI thread.
            auto store = run->store;
            const std::int64_t rootID = folderPlan.rootID;
            const std::vector<Branwick::ScannedFile> files = folderPlan.files;
            runOnJobThread<std::int64_t>(
                self.data(),
                [store, rootID, files, maxPixel, onBatch, options] {
                    return ImportPipeline::processFiles(
                        rootID, files, maxPixel, *store, options.workerCount, onBatch, options);
                },
                [self, run, plan](std::future<std::int64_t> stored) {
                    if (!self || run->task->isAbandoned())
                        return;
                    try {
                        // The number stored is not used; get() is called to rethrow what the
                        // pipeline threw, a cancellation included.
                        stored.get();
                    } catch (...) {
                        self->rescanFailed(run, std::current_exception());
                        return;
                    }
                    // Advances by the files planned, not by the files stored. If 290 of 300 were
                    // stored the base still becomes 300, and the next plan's progress does not
                    // fall back.
                    run->processedBase += std::int64_t(run->work.folderPlans[plan].files.size());
                    if (run->task->isCancelled()) {
                        self->rescanFailed(run, cancellation());
                        return;
                    }
                    self->processPlans(run, plan + 1);
                });
        });
}

// Reads the changed files that belong to no folder plan, as one import that continues the progress
// from the last plan's base. A stop during it that raises no error is caught at the start of
// finishRescanWrites.
void ImportJobs::processLooseFiles(std::shared_ptr<RescanRun> run)
{
    if (run->work.changedLooseFiles.isEmpty()) {
        finishRescanWrites(run);
        return;
    }
    QPointer<ImportJobs> self(this);
    const std::shared_ptr<JobTask> task = run->task;
    const std::int64_t base = run->processedBase;
    const std::int64_t total = run->work.totalFiles();
    ImportPipeline::BatchCallback onBatch
        = [self, task, base, total](const std::vector<MediaItem>& items, std::int64_t processed, std::int64_t) {
              if (!onMainThread() || !self || task->isAbandoned())
                  return;
              self->ingestImportBatch(items, base + processed, total);
          };
    const ImportPipeline::ImportOptions options = optionsFor(*task);
    auto store = run->store;
    const QStringList files = run->work.changedLooseFiles;
    runOnJobThread<std::int64_t>(
        this,
        [store, files, onBatch, options] {
            return ImportPipeline::importFiles(files, *store, std::nullopt, onBatch, options).importedCount;
        },
        [self, run](std::future<std::int64_t> stored) {
            if (!self || run->task->isAbandoned())
                return;
            try {
                stored.get();
            } catch (...) {
                self->rescanFailed(run, std::current_exception());
                return;
            }
            self->finishRescanWrites(run);
        });
}

// Runs once all files are read: checks on disk which items are missing, writes poster times, tags
// and flags in one store task, then reloads if anything may have changed. The disk check works off
// the GUI thread on values captured here.
void ImportJobs::finishRescanWrites(std::shared_ptr<RescanRun> run)
{
    if (run->task->isCancelled()) {
        rescanFailed(run, cancellation());
        return;
    }
    // Must come before the check below, which is handed the offline sources as they stand after
    // this update.
    m_access.updateOfflineRootIDs(run->work.unreachableRootIDs, run->work.reachableRootIDs);

    // The missing flags of the items of reachable sources, checked on disk.
    const auto [access, rootPaths] = m_access.rootAccessSnapshot();
    const std::vector<ItemID> changed = run->work.changedItemIDs;
    std::vector<std::pair<ItemID, std::vector<Branwick::FinderTag>>> tags;
    for (const RescanWork::TagUpdate& update : run->work.tagUpdates)
        tags.emplace_back(update.id, update.tags);
    QPointer<ImportJobs> self(this);
    // The check polls only for abandonment, so a user's stop lets it finish and is noticed after
    // the store task has run.
    runDetached<MissingFlips>(
        this,
        [library = m_state.sharedLibrary(), rows = m_state.itemRows(), offline = m_access.offlineRootIDs(),
            access = access, rootPaths = rootPaths, task = run->task] {
            return checkMissingFiles(
                *library, rows, offline, access, rootPaths, [task] { return task->isAbandoned(); });
        },
        [self, run, changed, tags](std::future<MissingFlips> checked) {
            if (!self || run->task->isAbandoned())
                return;
            const MissingFlips flips = checked.get();
            const std::vector<ItemID>& nowMissing = flips.nowMissing;
            const std::vector<ItemID>& nowPresent = flips.nowPresent;
            run->store->post(
                [changed, tags, nowMissing, nowPresent](CatalogueStore& s) {
                    // Errors here reach written.get() and fail the rescan; only the flag writes
                    // that follow may fail quietly, and only with a database error.
                    if (!changed.empty())
                        s.clearPosterTimes(changed);
                    if (!tags.empty())
                        s.setTags(tags);
                    // Flags are a refresh: a failure leaves the old ones, as the next check mends them.
                    try {
                        if (!nowMissing.empty())
                            s.setMissing(nowMissing, true);
                        if (!nowPresent.empty())
                            s.setMissing(nowPresent, false);
                    } catch (const Branwick::SQLiteError&) {
                    }
                },
                self.data(),
                [self, run, tagCount = tags.size(), flagsChanged = !nowMissing.empty() || !nowPresent.empty()](
                    std::future<void> written) {
                    if (!self || run->task->isAbandoned())
                        return;
                    try {
                        written.get();
                    } catch (...) {
                        self->rescanFailed(run, std::current_exception());
                        return;
                    }
                    if (tagCount > 0)
                        qCInfo(sessionLog, "[session] rescan refreshed tags on %ld unchanged files", long(tagCount));
                    if (run->task->isCancelled()) {
                        self->rescanFailed(run, cancellation());
                        return;
                    }
                    // Renewed files may have new thumbnails. The wait makes sure the provider has
                    // reloaded its settings before the generation is raised; a rescan that only
                    // added files skips both.
                    if (run->work.updated > 0) {
                        if (const auto& thumbnails = self->m_state.thumbnails())
                            thumbnails->submit([](Branwick::ThumbnailProvider& t) { t.reloadSettings(); }).wait();
                        self->m_thumbnails.bumpThumbnailGeneration();
                    }
                    self->recordLastImport();
                    // A rescan that found everything as stored wrote nothing: the items in memory are
                    // the catalogue's, and reloading a million of them would only hold the window.
                    const RescanWork& work = run->work;
                    // Judged by what was planned or found, not by what succeeded: a move the store
                    // refused or a flag write that failed still leads to a reload, which brings
                    // memory back in line with the store.
                    const bool wroteItems = flagsChanged || !work.folderPlans.empty()
                        || !work.changedLooseFiles.isEmpty() || !work.moves.empty() || !work.tagUpdates.empty()
                        || !work.changedItemIDs.empty();
                    if (!wroteItems) {
                        self->completeRescan(run);
                        return;
                    }
                    self->m_changes.reloadFromStore([self, run](std::exception_ptr error) {
                        if (!self || run->task->isAbandoned())
                            return;
                        if (error) {
                            self->rescanFailed(run, error);
                            return;
                        }
                        self->completeRescan(run);
                    });
                });
        });
}

// Runs after the reload when there was one, so the missing count comes from the current flags,
// while the other figures come from the plan and the healing step.
void ImportJobs::completeRescan(std::shared_ptr<RescanRun> run)
{
    const RescanWork& work = run->work;
    RescanSummary summary;
    summary.added = work.added;
    summary.updated = work.updated;
    summary.skippedRemoved = work.skippedRemoved;
    summary.skippedUnspellable = work.unspellable;
    const ItemLibrary& library = m_state.library();
    // Goes through the item rows and not the whole library, where removed items remain as dead
    // rows with their old flags and would be counted too.
    for (Row row : m_state.itemRows())
        summary.missing += (library.flags()[row] & ItemFlag::missing) ? 1 : 0;
    summary.unreachableSources = work.unreachable;
    summary.moved = work.movedCount;
    summary.tagsRefreshed = std::int64_t(work.tagUpdates.size());
    summary.relinkCandidateRootIDs = work.relinkCandidateRootIDs;
    m_lastRescanSummary = summary;
    qCInfo(sessionLog, "[session] rescan done: +%ld ~%ld skipped %ld unreachable %ld", long(work.added),
        long(work.updated), long(work.skippedRemoved), long(work.unreachable));
    endRescan(run, summary);
}

// The exit for stops and errors alike. A stop keeps what was already stored: it is recorded as the
// last import and read back, without an error message. A failure is logged and shown in the
// window. Neither passes a summary on, so no alert follows.
void ImportJobs::rescanFailed(std::shared_ptr<RescanRun> run, std::exception_ptr error)
{
    if (isCancellation(error)) {
        qCInfo(sessionLog, "[session] rescan cancelled");
        recordLastImport();
        QPointer<ImportJobs> self(this);
        // The reload's own error is ignored, since the job has to end whichever way it goes.
        m_changes.reloadFromStore([self, run](std::exception_ptr) {
            if (self && !run->task->isAbandoned())
                self->endRescan(run, std::nullopt);
        });
        return;
    }
    qCCritical(sessionLog).noquote() << "[session] rescan failed:" << describeError(error);
    const QString description = plainErrorDescription(error);
    m_state.reportError(QStringLiteral("Rescan failed: ") + description);
    endRescan(run, std::nullopt);
}

void ImportJobs::endRescan(std::shared_ptr<RescanRun> run, std::optional<RescanSummary> summary)
{
    // The job is closed before the alert opens, and the next one starts only after the alert is
    // answered, because ask returns the chosen button. Moving runNext up would let another job
    // start behind the question.
    endJob();
    if (summary && !run->task->isCancelled() && m_state.store() && m_state.isWindowAttached())
        presentRescanSummary(*summary);
    m_queue.runNext();
}

void ImportJobs::presentRescanSummary(const RescanSummary& summary)
{
    if (!m_asker)
        return;
    const QStringList buttons = summary.buttons();
    const int chosen = m_asker->ask(
        { QStringLiteral("Rescan complete."), summary.informativeText(), buttons, AlertStyle::informational });
    // An answer outside the list names no button, so nothing follows.
    if (chosen < 0 || chosen >= buttons.size())
        return;
    // Buttons are matched by their text, because their positions depend on the summary. The titles
    // here must stay equal to those RescanSummary::buttons() gives, or a click does nothing.
    const QString& title = buttons[chosen];
    if (title == QStringLiteral("Show Missing Files")) {
        Q_EMIT showMissingFilesRequested();
    } else if (title == QStringLiteral("Reset Paths\u2026")) {
        // Queued, so that this function returns and endRescan reaches runNext before the follow-up
        // asks its own question. With this object as context, the call is dropped if the object is
        // destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT searchForMissingFilesRequested(); }, Qt::QueuedConnection);
    } else if (title == QStringLiteral("Reset Folder Path\u2026")) {
        // Taken out now and captured by value, because the summary is only a reference and may be
        // gone when the queued call runs.
        const std::int64_t root = *summary.sourceToRepoint();
        QMetaObject::invokeMethod(
            this, [this, root] { Q_EMIT resetFolderPathRequested(root); }, Qt::QueuedConnection);
    }
}

} // namespace Trovella
