/*
 * Runs duplicate and similar-image scans as queued jobs and keeps what they find as a review that
 * follows the library. A scan goes from queueScan through the queue to takeJob, then to a job
 * thread that hashes or prints the items, and back for a store reload if the pass had work;
 * similar images are then compared on a job thread of their own. Grouping runs detached on a
 * snapshot of the scope and is repeated when the library changed under it. Callbacks check a weak
 * pointer to this object and the job's abandoned flag, or a generation number, before they touch
 * results. Later item changes regroup the open review, and the preview target is matched to the
 * new groups.
 */
#include "ScanReviews.h"

#include "AlbumNavigation.h"
#include "Asker.h"
#include "BackgroundTask.h"
#include "DisplayList.h"
#include "ErrorDescription.h"
#include "ItemChanges.h"
#include "ItemLibrary.h"
#include "JobThread.h"
#include "RestoredIDs.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "SlideshowLaunch.h"
#include "SourceAccess.h"

#include "app/import/MainThread.h"
#include "app/scan/DuplicateHasher.h"

#include "Branwick/CancellationError.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <unordered_set>

namespace Trovella {

namespace {

// Used in log lines only; scanFailed spells out the command name for the error the user sees.
const char* scanName(ScanKind kind)
{
    return kind == ScanKind::duplicates ? "duplicate" : "similar";
}

// A count of 1 gives "1 item", while 0 and 2 give "0 items" and "2 items". The noun must form its
// plural with a plain s.
QString countedPhrase(std::int64_t count, const char* noun)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(noun) + (count == 1 ? "" : "s");
}

// Begins with a space because it is appended to a finished sentence; callers add it only when at
// least one item was excluded.
QString uncheckedSentence(std::int64_t excluded, const char* noun)
{
    return QLatin1Char(' ') + countedPhrase(excluded, noun)
        + QStringLiteral(" couldn\u2019t be checked (no reachable original).");
}

// Progress reported from a scan's thread; dropped once the job is abandoned.
SimilarityScanner::Progress progressInto(QPointer<ScanReviews> self, SessionState* state, std::shared_ptr<JobTask> task)
{
    // self is tested before state is used, since state is a plain pointer that nothing here keeps
    // alive. The task is held by shared pointer, so its flag can still be read after the queue has
    // let go of it.
    return [self, state, task](std::int64_t done, std::int64_t total) {
        if (self && !task->isAbandoned())
            state->setImportProgress(ImportProgress { int(done), int(total) });
    };
}

// A grouping that is no longer wanted is freed on the pool: its groups came from the pool's own heap.
template <class T> void freeInBackground(std::future<T> result)
{
    // A future can only be moved; the shared pointer makes a copyable handle, and the unread
    // result goes when the last handle does.
    releaseInBackground(std::make_shared<std::future<T>>(std::move(result)));
}

// Groupings of a scan's results made again because the items changed under them, at most.
constexpr int staleGroupingTries = 3;

// Whether the library is still the session's, unchanged since changes was read. The weak pointer
// keeps its control block, so no later library can pass for it.
bool stillCurrent(
    const std::weak_ptr<const ItemLibrary>& then, std::uint64_t changes, const std::shared_ptr<const ItemLibrary>& now)
{
    // Two pointers of which neither orders before the other share one control block, which holds
    // even if the old library is gone. A null library counts as changed. Within the same library
    // the counter decides: 41 read before the grouping and 42 now means stale.
    return now && !then.owner_before(now) && !now.owner_before(then) && now->changeCount() == changes;
}

} // namespace

ScanReviews::SharedEdges ScanReviews::noEdges()
{
    // One shared empty list stands for "no edges", so the edge pointers are not null and can be
    // dereferenced without a test, and clearing a review needs no new list.
    static const SharedEdges none = std::make_shared<const std::vector<SimilarityEdge>>();
    return none;
}

ScanReviews::ScanReviews(Parts parts, Asker* asker, QSettings* preferences, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_state(parts.state)
    , m_queue(parts.queue)
    , m_asker(asker)
    , m_preferences(preferences)
    , m_similarEdges(noEdges())
    , m_setAsideEdges(noEdges())
{
    // Preferences may be null; the threshold then keeps its default and setSimilarityThreshold
    // stores nothing.
    if (preferences) {
        // Numbers read back from a settings file may come as text; any text that is not a number is ignored.
        bool isNumber = false;
        const double value = preferences->value(QStringLiteral("similarityThreshold")).toDouble(&isNumber);
        // Brings a stored value into range: 0.95 becomes 0.8 and 0.02 becomes 0.1.
        if (isNumber)
            m_similarityThreshold = std::clamp(value, 0.1, 0.8);
    }
    m_queue.addRunner(*this);
    // Without a review shown there is nothing to regroup, so the removed ids are not even
    // gathered.
    connect(&m_state, &SessionState::itemsChangeAnnounced, this, [this](ItemChangeKind kind, const ItemChange* change) {
        if (!reviewShown())
            return;
        std::vector<ItemID> removed;
        if (change && kind == ItemChangeKind::removed) {
            removed.reserve(change->removed.size());
            // Rows are turned into ids at once, while the announcement is being handled, because
            // pruning the edges works on ids and a row number means something only for the library
            // as it stands.
            for (Row row : change->removed)
                removed.push_back(m_state.library().ids()[row]);
        }
        itemsDidChange(kind, removed);
    });
    connect(&m_state, &SessionState::catalogueResetting, this, &ScanReviews::resetForNewCatalogue);
}

ScanReviews::~ScanReviews() = default;

// --- Scope ---

// What the pool reads to find a scope's items: the library, the scope's ids and, when removals were
// undone, where their items live now. Copied from the main thread's state in O(1) but for the
// restored ids, which are few unless a large removal was undone.
struct ScanReviews::ScopeSource {
    // Shared ownership keeps this library alive while the pool reads it, even if the session moves
    // on to another one.
    std::shared_ptr<const ItemLibrary> library;
    // Null stands for the whole library; an empty list is a scope without items.
    std::shared_ptr<const ScanScope::IDs> itemIDs;
    // Null when no ids were restored; the scope's ids are then looked up as they are.
    std::shared_ptr<const RestoredIDs> restored;
};

ScanReviews::ScopeSource ScanReviews::scopeSource(const ScanScope& scope) const
{
    // The restored ids are copied rather than referenced, because the main thread may add to its
    // own while the pool is still reading. The common empty case costs no copy.
    const RestoredIDs& restored = m_parts.restoredIDs;
    return { m_state.sharedLibrary(), scope.itemIDs,
        restored.empty() ? nullptr : std::make_shared<const RestoredIDs>(restored) };
}

// The items of a scope as the library holds them now, in row order; ids no longer present are
// ignored. The library is read in slices under its read lock, so a merge waits for one slice at most.
std::vector<MediaItem> ScanReviews::readScopeItems(const ScopeSource& source)
{
    // The lock is dropped between steps, so the library may change during the read and the result
    // may mix two states. The finish steps of a scan compare change counts afterwards to catch
    // that.
    const ItemLibrary& library = *source.library;
    std::vector<Row> rows;
    if (!source.itemIDs) {
        const auto lock = library.lockForReading();
        rows = library.liveRows();
    } else {
        // With 10,000 ids the lock is taken three times, for 4096, 4096 and 1808 of them.
        constexpr std::size_t slice = 4096;
        const ScanScope::IDs& ids = *source.itemIDs;
        rows.reserve(ids.size());
        for (std::size_t first = 0; first < ids.size(); first += slice) {
            const auto lock = library.lockForReading();
            for (std::size_t i = first; i < std::min(ids.size(), first + slice); ++i) {
                // A scope may be older than an undone removal, so each id is first led to the one
                // its item has now.
                const ItemID id = source.restored ? source.restored->resolve(ids[i]) : ids[i];
                if (const Row row = library.rowOf(id); row != noRow)
                    rows.push_back(row);
            }
        }
        // Two old ids may name one restored item.
        const Row end = rows.empty() ? 0 : *std::max_element(rows.begin(), rows.end()) + 1;
        // The bound is one past the highest row found, or 0 when there are none: rows 7, 2 and 7
        // give 8.
        ItemLibrary::orderRows(rows, end);
    }
    std::vector<MediaItem> items;
    items.reserve(rows.size());
    readRowsInSlices(
        library, rows, [&](Row row) { items.push_back(library.item(row)); }, [] { return true; });
    return items;
}

// Decides in order: a selection of two or more items, then an album or narrowed view, then the
// whole library. The ids are copied out, so the scope stays as it was when the command was given.
ScanScope ScanReviews::currentScanScope() const
{
    // One tight pass over the scope's rows, into a block that fresh huge pages can back: the scope
    // may be the whole of a large library, and no allocation per item.
    const auto idsOf = [](std::size_t count, const auto& fill) {
        ScanScope::IDs ids;
        ids.reserve(count);
        fill(ids);
        return std::make_shared<const ScanScope::IDs>(std::move(ids));
    };
    const ItemSelection& selection = m_state.selection();
    // One selected item has nothing to be compared with, so a single selection falls through to
    // the view or the library.
    if (selection.size() >= 2) {
        ScanScope scope;
        scope.itemIDs = idsOf(selection.size(), [&](ScanScope::IDs& ids) {
            for (ItemID id : selection)
                ids.push_back(id);
        });
        scope.label = QStringLiteral("in the selection (%1 items)").arg(selection.size());
        return scope;
    }
    const DisplayList& display = m_parts.display;
    const std::optional<std::int64_t> albumID = m_parts.navigation.activeAlbumID();
    // The empty scope has neither ids nor label. Its null id list makes the readers take every
    // live row, and its missing label makes the messages speak of the library.
    if (!albumID && !display.hasActiveFilters() && !display.showsHiddenOnly() && !display.showsLastImportOnly())
        return {};
    ScanScope scope;
    const ItemLibrary& library = m_state.library();
    scope.itemIDs = idsOf(display.rows().size(), [&](ScanScope::IDs& ids) {
        for (Row row : display.rows())
            ids.push_back(library.ids()[row]);
    });
    // An open album names the scope even when filters narrow it further; the ids still come from
    // the rows on display, not from the album.
    if (const Album* album = m_parts.navigation.activeAlbum())
        scope.label = QStringLiteral("in \u201C%1\u201D").arg(album->name);
    else
        scope.label = QStringLiteral("in the current view (%1 items)").arg(scope.itemIDs->size());
    return scope;
}

// Reads the scope from the session's item rows in item-list order, unlike readScopeItems, which
// takes a snapshot for the pool and returns library row order.
std::vector<MediaItem> ScanReviews::itemsInScope(const ScanScope& scope) const
{
    const ItemLibrary& library = m_state.library();
    const std::vector<Row>& rows = m_state.itemRows();
    std::vector<MediaItem> items;
    if (!scope.itemIDs) {
        items.reserve(rows.size());
        for (Row row : rows)
            items.push_back(library.item(row));
        return items;
    }
    const RestoredIDs& restored = m_parts.restoredIDs;
    std::vector<Row> scoped;
    scoped.reserve(scope.itemIDs->size());
    for (ItemID id : *scope.itemIDs) {
        // An id may be unknown to the library or name a row that is no longer live; both are
        // passed over.
        if (const Row row = library.rowOf(restored.resolve(id)); row != noRow && library.isLive(row))
            scoped.push_back(row);
    }
    // Item-list order: the position of each row in the sorted rows.
    if (scoped.size() * 8 < rows.size()) {
        // A hash set is used when the scope is under an eighth of the list: of 10,000 rows, 1,249
        // scoped ones take this branch and 1,250 take the flag table below. Either way the list is
        // walked once, so two ids that resolve to one row give one item.
        std::unordered_set<Row> wanted(scoped.begin(), scoped.end());
        for (Row row : rows) {
            if (wanted.contains(row))
                items.push_back(library.item(row));
        }
        return items;
    }
    // Indexed by library row number, so it is sized by the library's row count and not by the
    // number of listed rows.
    std::vector<bool> wanted(library.rowCount(), false);
    for (Row row : scoped)
        wanted[row] = true;
    for (Row row : rows) {
        if (wanted[row])
            items.push_back(library.item(row));
    }
    return items;
}

void ScanReviews::queueScan(ScanKind kind)
{
    if (m_state.isLocked())
        return;
    // The scope is settled here and travels with the job. Changing the selection or the view while
    // the job waits does not change what is scanned.
    const ScanScope scope = currentScanScope();
    if (kind == ScanKind::duplicates)
        m_queue.append({ QueuedImport::FindDuplicates { scope } });
    else
        m_queue.append({ QueuedImport::FindSimilarImages { scope } });
    m_queue.runNext();
}

// --- Running ---

bool ScanReviews::takeJob(const QueuedImport& job)
{
    const auto* duplicates = std::get_if<QueuedImport::FindDuplicates>(&job.job);
    const auto* similar = std::get_if<QueuedImport::FindSimilarImages>(&job.job);
    // False leaves the job to another runner; true says that this one has dealt with it.
    if (!duplicates && !similar)
        return false;
    // Without a store there is nothing to scan against. The job still counts as taken and is
    // dropped before any state is set, so nothing has to be undone.
    if (!m_state.store())
        return true;
    // Set before the deferred start, so the session already counts as importing when this method
    // returns. endScanJob takes it back.
    m_state.setImporting(true);
    m_state.setImportProgress(std::nullopt);
    m_state.reportError(std::nullopt);
    // One task is shared by the queue and the steps of the scan. Cancelled means stop and report
    // through scanFailed; abandoned means return without touching anything, the finished callback
    // included.
    auto task = std::make_shared<JobTask>();
    m_queue.jobStarted(task);
    const ScanKind kind = duplicates ? ScanKind::duplicates : ScanKind::similarImages;
    const ScanScope scope = duplicates ? duplicates->scope : similar->scope;
    // Started in the next turn, as the imports are: the menu command returns first.
    QPointer<ScanReviews> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, task, kind, scope] {
            if (!self || task->isAbandoned())
                return;
            // Each path of a scan that is not abandoned has to end in this callback, or the
            // importing state would stay on and the queue would not move on.
            self->runScan(kind, scope, task, [self, task](std::optional<Question> alert) {
                if (!self || task->isAbandoned())
                    return;
                // The job is ended before the alert and before runNext: the progress is gone when
                // the question appears, and the queue no longer counts this job as running when it
                // is asked for the next one.
                self->endScanJob();
                // The next job waits for the alert, as the scan that raised it did.
                if (alert && !task->isCancelled() && self->m_asker)
                    self->m_asker->ask(*alert);
                self->m_queue.runNext();
            });
        },
        Qt::QueuedConnection);
    return true;
}

// Undoes what takeJob set up: the importing flag, the progress and the queue's running job.
void ScanReviews::endScanJob()
{
    m_state.setImporting(false);
    m_state.setImportProgress(std::nullopt);
    m_queue.jobFinished();
}

void ScanReviews::runScan(ScanKind kind, const ScanScope& scope, std::shared_ptr<JobTask> task, ScanFinished finished)
{
    if (kind == ScanKind::duplicates)
        runDuplicateScan(scope, std::move(task), std::move(finished));
    else
        runSimilarScan(scope, std::move(task), std::move(finished));
}

// The common end of a scan that did not complete. A cancellation is only logged, while a real
// failure is also shown to the user; both call finished without an alert, so the queue goes on.
// Steps that find the store gone pass a cancellation too.
void ScanReviews::scanFailed(ScanKind kind, std::exception_ptr error, ScanFinished finished)
{
    if (isCancellation(error)) {
        qCInfo(sessionLog, "[session] %s scan cancelled", scanName(kind));
    } else {
        qCCritical(sessionLog).noquote() << QStringLiteral("[session] %1 scan failed:").arg(scanName(kind))
                                         << describeError(error);
        const QString description = plainErrorDescription(error);
        m_state.reportError((kind == ScanKind::duplicates ? QStringLiteral("Find Duplicates failed: ")
                                                          : QStringLiteral("Find Similar Images failed: "))
            + description);
    }
    finished(std::nullopt);
}

// Builds the callback for the end of a job-thread pass. It brings the session up to date with the
// store if needed and then hands the excluded count to the next step, so that step reads items
// that carry the new hashes.
std::function<void(std::future<ScanReviews::ScanPass>)> ScanReviews::reloadThen(ScanKind kind,
    std::shared_ptr<JobTask> task, ScanFinished finished, std::function<void(std::int64_t excluded)> then)
{
    QPointer<ScanReviews> self(this);
    return [self, kind, task, finished, then](std::future<ScanPass> returned) {
        if (!self || task->isAbandoned())
            return;
        ScanPass pass;
        try {
            // get() rethrows what the job thread threw, so failures and cancellations of the pass
            // both arrive here.
            pass = returned.get();
        } catch (...) {
            self->scanFailed(kind, std::current_exception(), finished);
            return;
        }
        const std::int64_t excluded = pass.excluded;
        // Nothing stored: the session's items are what the store holds, and a reload of a large
        // catalogue would cost more than the scan of an unchanged one.
        if (!pass.stored) {
            // A cancel may arrive after the pass made its last check, so it is looked for once
            // more before the next step starts.
            if (task->isCancelled())
                self->scanFailed(kind, std::make_exception_ptr(Branwick::CancellationError()), finished);
            else
                then(excluded);
            return;
        }
        self->m_parts.changes.reloadFromStore([self, kind, task, finished, then, excluded](std::exception_ptr error) {
            if (!self || task->isAbandoned())
                return;
            // A reload error is kept as it is; a cancel takes its place only when the reload
            // itself went well.
            if (!error && task->isCancelled())
                error = std::make_exception_ptr(Branwick::CancellationError());
            if (error) {
                self->scanFailed(kind, error, finished);
                return;
            }
            then(excluded);
        });
    };
}

void ScanReviews::runDuplicateScan(const ScanScope& scope, std::shared_ptr<JobTask> task, ScanFinished finished)
{
    // The shared pointer goes into the job as well, so the store outlives the pass even if the
    // session lets go of it.
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (!store) {
        scanFailed(ScanKind::duplicates, std::make_exception_ptr(Branwick::CancellationError()), std::move(finished));
        return;
    }
    // Records the hash format; nothing reads it back, so a failure changes nothing.
    store->post([](CatalogueStore& s) {
        try {
            s.setInfo(QStringLiteral("pixel_hash_version"), QStringLiteral("1"));
        } catch (...) {
        }
    });
    // Taken here and moved into the job, so that resolving an item's original on the job thread
    // does not reach into the session's state.
    auto [access, roots] = m_parts.access.rootAccessSnapshot();
    QPointer<ScanReviews> self(this);
    const auto progress = progressInto(self, &m_state, task);
    runOnJobThread<ScanPass>(
        this,
        [source = scopeSource(scope), access = std::move(access), roots = std::move(roots), store, task, progress] {
            // Items whose original cannot be resolved are counted as excluded instead of failing
            // the scan; the count ends up in the message or the log.
            const ScanEntries::Work<DuplicateHasher::Entry> work
                = ScanEntries::makeDuplicateEntries(readScopeItems(source),
                    [&](const MediaItem& item) { return SourceAccess::resolveItemURL(item, access, roots); });
            if (task->isCancelled())
                throw Branwick::CancellationError();
            if (!work.entries.empty()) {
                // The job thread waits here, which is what lets the lambda capture locals by
                // reference. It also shows 0 of the total before the first hash is made.
                MainThread::callAndWait([&] { progress(0, std::int64_t(work.entries.size())); });
                DuplicateHasher::hashEntries(work.entries, *store, progress, task->token());
                // Turns a cancel that came during hashing into an exception, so it ends in
                // scanFailed and not in a reload followed by a grouping.
                if (task->isCancelled())
                    throw Branwick::CancellationError();
            }
            // The second value asks for a reload as soon as there was an entry to hash, whether or
            // not each one got its hash.
            return ScanPass { work.excluded, !work.entries.empty() };
        },
        reloadThen(ScanKind::duplicates, task, finished, [self, scope, task, finished](std::int64_t excluded) {
            self->finishDuplicateScan(scope, excluded, task, finished);
        }));
}

// Groups the scope off the main thread and shows the result if the library held still. A stale
// attempt 1 or 2 is made again; a stale attempt 3 is shown as it is and then regrouped, so a
// library that keeps changing cannot hold the job open for good. The session must hold a library
// when this is called.
void ScanReviews::finishDuplicateScan(
    const ScanScope& scope, std::int64_t excluded, std::shared_ptr<JobTask> task, ScanFinished finished, int attempt)
{
    ScopeSource source = scopeSource(scope);
    // Weak, so the waiting callback does not keep a replaced library in memory.
    const std::weak_ptr<const ItemLibrary> library = source.library;
    // Read before the grouping starts, so a change at any moment until the callback runs shows as
    // a difference.
    const std::uint64_t changes = source.library->changeCount();
    QPointer<ScanReviews> self(this);
    runDetached<std::vector<DuplicateGroup>>(
        this, [source = std::move(source)] { return ScanEntries::groupDuplicates(readScopeItems(source)); },
        [self, scope, excluded, task, finished, library, changes, attempt](
            std::future<std::vector<DuplicateGroup>> grouped) {
            if (!self || task->isAbandoned())
                return;
            // The items changed while they were grouped: they are grouped again as they are now.
            const bool stale = !stillCurrent(library, changes, self->m_state.sharedLibrary());
            if (stale && attempt < staleGroupingTries) {
                freeInBackground(std::move(grouped));
                self->finishDuplicateScan(scope, excluded, task, finished, attempt + 1);
                return;
            }
            try {
                self->showDuplicateResults(scope, excluded, grouped.get(), finished);
            } catch (...) {
                self->scanFailed(ScanKind::duplicates, std::current_exception(), finished);
                return;
            }
            // The job has already finished by now; this goes on as an ordinary regrouping, and
            // does nothing if no groups were shown.
            if (stale)
                self->refreshDuplicateGroups();
        });
}

void ScanReviews::showDuplicateResults(
    const ScanScope& scope, std::int64_t excluded, std::vector<DuplicateGroup> groups, ScanFinished finished)
{
    // A regrouping of the review this one replaces is of no use any more.
    ++m_duplicateGeneration;
    m_duplicateExcluded = excluded;
    // Counted before the groups are moved away, since the log line and the choice of alert below
    // still need the number.
    const std::size_t count = groups.size();
    // Only a scan with groups enters the review and so clears the other one. A scan that found
    // nothing drops the old duplicate results but leaves a similar-images review open.
    if (!groups.empty()) {
        enterReview(ScanKind::duplicates);
        m_duplicateScope = scope;
        m_duplicateGroups = std::move(groups);
    } else {
        m_duplicateGroups.reset();
        m_duplicateScope = {};
    }
    Q_EMIT duplicateResultsChanged();
    qCInfo(sessionLog, "[session] duplicate scan done: %ld groups %s, %ld unchecked", long(count),
        qUtf8Printable(scope.label.value_or(QStringLiteral("in the library"))), long(excluded));
    // The alert is for an empty result only, and only while a store and an attached window are
    // there to ask in.
    if (count > 0 || !m_state.store() || !m_state.isWindowAttached()) {
        finished(std::nullopt);
        return;
    }
    finished(noDuplicatesQuestion(excluded, scope.label));
}

void ScanReviews::runSimilarScan(const ScanScope& scope, std::shared_ptr<JobTask> task, ScanFinished finished)
{
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (!store) {
        scanFailed(
            ScanKind::similarImages, std::make_exception_ptr(Branwick::CancellationError()), std::move(finished));
        return;
    }
    // Posted without waiting and with errors swallowed, because no later step of the scan depends
    // on this value.
    store->post([](CatalogueStore& s) {
        try {
            s.setInfo(QStringLiteral("feature_print_version"), QStringLiteral("1"));
        } catch (...) {
        }
    });
    auto [access, roots] = m_parts.access.rootAccessSnapshot();
    QPointer<ScanReviews> self(this);
    const auto progress = progressInto(self, &m_state, task);
    runOnJobThread<ScanPass>(
        this,
        [source = scopeSource(scope), access = std::move(access), roots = std::move(roots), store, task, progress] {
            const std::vector<MediaItem> items = readScopeItems(source);
            // The job thread blocks until the store has answered. The hashes go into the making of
            // the entries, which sets which items get a print in this pass.
            const std::map<std::int64_t, QString> printHashes
                = store->submit([](CatalogueStore& s) { return SimilarityScanner::currentPrintHashes(s); }).get();
            const ScanEntries::Work<SimilarityScanner::Entry> work = ScanEntries::makeSimilarityEntries(items,
                printHashes, [&](const MediaItem& item) { return SourceAccess::resolveItemURL(item, access, roots); });
            std::int64_t excluded = work.excluded;
            if (task->isCancelled())
                throw Branwick::CancellationError();
            if (!work.entries.empty()) {
                MainThread::callAndWait([&] { progress(0, std::int64_t(work.entries.size())); });
                // Two sources add up here: with 2 items excluded while the entries were made and 3
                // whose print failed, 5 are reported as unchecked.
                excluded
                    += SimilarityScanner::generatePrints(work.entries, *store, progress, task->token()).unprintable;
                if (task->isCancelled())
                    throw Branwick::CancellationError();
            }
            return ScanPass { excluded, !work.entries.empty() };
        },
        reloadThen(ScanKind::similarImages, task, finished, [self, scope, task, finished](std::int64_t excluded) {
            self->compareSimilar(scope, excluded, task, finished);
        }));
}

void ScanReviews::compareSimilar(
    const ScanScope& scope, std::int64_t excluded, std::shared_ptr<JobTask> task, ScanFinished finished)
{
    // Fetched again instead of carried over from the first pass, because the store may have gone
    // while prints were made or the session was reloaded.
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (!store) {
        scanFailed(ScanKind::similarImages, std::make_exception_ptr(Branwick::CancellationError()), finished);
        return;
    }
    QPointer<ScanReviews> self(this);
    const auto progress = progressInto(self, &m_state, task);
    runOnJobThread<SimilarityScanner::Comparison>(
        this,
        [store, source = scopeSource(scope), task, progress] {
            const std::vector<MediaItem> items = readScopeItems(source);
            // Unset lets every stored print take part; set but empty lets none. The two must not
            // be confused, or an emptied scope would compare the whole library.
            std::optional<std::set<std::int64_t>> scopeIDs;
            if (source.itemIDs) {
                scopeIDs.emplace();
                // The ids come from the items just read, not from the scope's own list, so removed
                // items are left out and restored ones count under their present id.
                for (const MediaItem& item : items)
                    scopeIDs->insert(item.id);
            }
            const auto classes = SimilarityScanner::exactCopyClasses(items);
            // The prints of the whole catalogue are loaded and then cut down to the scope before
            // any pair is compared.
            std::vector<std::pair<std::int64_t, QByteArray>> prints
                = store->submit([](CatalogueStore& s) { return s.loadFeaturePrints(); }).get();
            if (scopeIDs)
                std::erase_if(prints, [&](const auto& print) { return !scopeIDs->contains(print.first); });
            // The comparison reports its own progress, starting again from 0, now with the number
            // of prints as the total.
            MainThread::callAndWait([&] { progress(0, std::int64_t(prints.size())); });
            return SimilarityScanner::comparePrints(prints, classes, progress, task->token());
        },
        [self, task, scope, excluded, finished](std::future<SimilarityScanner::Comparison> returned) {
            if (!self || task->isAbandoned())
                return;
            try {
                SimilarityScanner::Comparison comparison = returned.get();
                // Thrown inside the try block, so a late cancel takes the same way out through
                // scanFailed as a failure.
                if (task->isCancelled())
                    throw Branwick::CancellationError();
                // The edges become a shared constant list, which repeated groupings on the pool
                // and the review can read together without copying. Only the edges are moved out,
                // so the truncated flag can still be read after it.
                self->finishSimilarScan(scope, excluded,
                    std::make_shared<const std::vector<SimilarityEdge>>(std::move(comparison.edges)),
                    comparison.truncated, task, finished);
            } catch (...) {
                self->scanFailed(ScanKind::similarImages, std::current_exception(), finished);
            }
        });
}

// Works as finishDuplicateScan does, with the same limit on attempts, but starts from edges
// already found: a repeat costs a new grouping and not a new comparison.
void ScanReviews::finishSimilarScan(const ScanScope& scope, std::int64_t excluded, SharedEdges edges, bool truncated,
    std::shared_ptr<JobTask> task, ScanFinished finished, int attempt)
{
    ScopeSource source = scopeSource(scope);
    const std::weak_ptr<const ItemLibrary> library = source.library;
    const std::uint64_t changes = source.library->changeCount();
    // Read once, so the grouping and the staleness check use the same value; moving the threshold
    // meanwhile makes the result stale just as a library change does.
    const double threshold = m_similarityThreshold;
    QPointer<ScanReviews> self(this);
    runDetached<std::vector<SimilarGroup>>(
        this,
        [source = std::move(source), edges, threshold] {
            // Without edges there can be no groups, so reading the scope's items is spared.
            if (edges->empty())
                return std::vector<SimilarGroup> {};
            return SimilarityScanner::makeGroups(*edges, readScopeItems(source), threshold);
        },
        [self, scope, excluded, edges, truncated, task, finished, library, changes, threshold, attempt](
            std::future<std::vector<SimilarGroup>> grouped) {
            if (!self || task->isAbandoned())
                return;
            const bool stale = !stillCurrent(library, changes, self->m_state.sharedLibrary())
                || self->m_similarityThreshold != threshold;
            if (stale && attempt < staleGroupingTries) {
                freeInBackground(std::move(grouped));
                self->finishSimilarScan(scope, excluded, edges, truncated, task, finished, attempt + 1);
                return;
            }
            try {
                self->showSimilarResults(scope, excluded, edges, truncated, grouped.get(), finished);
            } catch (...) {
                self->scanFailed(ScanKind::similarImages, std::current_exception(), finished);
                return;
            }
            if (stale)
                self->regroupSimilar();
        });
}

void ScanReviews::showSimilarResults(const ScanScope& scope, std::int64_t excluded, SharedEdges edges, bool truncated,
    std::vector<SimilarGroup> groups, ScanFinished finished)
{
    // A regrouping started for the earlier review may still be running, and its result would
    // overwrite the groups set here.
    ++m_similarGeneration;
    m_similarExcluded = excluded;
    // Edges decide whether something was found, not groups. With 12 edges but no group at the
    // present threshold the review still opens, because another threshold can form groups from the
    // same edges. Counted here because the pointer is moved away below.
    const std::size_t edgeCount = edges->size();
    if (edgeCount > 0) {
        enterReview(ScanKind::similarImages);
        m_similarEdges = std::move(edges);
        // Edges set aside belong to removals in the earlier review and must not mix with the new
        // ones.
        m_setAsideEdges = noEdges();
        m_similarTruncated = truncated;
        m_similarScope = scope;
        m_similarGroups = std::move(groups);
    } else {
        m_similarGroups.reset();
        m_similarEdges = noEdges();
        m_setAsideEdges = noEdges();
        m_similarTruncated = false;
        m_similarScope = {};
    }
    Q_EMIT similarResultsChanged();
    qCInfo(sessionLog, "[session] similar scan done: %ld edges, %ld groups at threshold %s, %ld unchecked",
        long(edgeCount), long(m_similarGroups ? m_similarGroups->size() : 0),
        QByteArray::number(m_similarityThreshold, 'f', 2).constData(), long(excluded));
    if (edgeCount > 0 || !m_state.store() || !m_state.isWindowAttached()) {
        finished(std::nullopt);
        return;
    }
    finished(noSimilarImagesQuestion(excluded, scope.label));
}

// A scan that found something opens its review in place of the other one, on an empty selection.
void ScanReviews::enterReview(ScanKind kind)
{
    m_parts.slideshow.endInWindowSlideshow();
    // Keeps to one review at a time. Clearing the other kind also closes its preview and outdates
    // its running regroupings.
    if (kind == ScanKind::duplicates)
        clearSimilarResults();
    else
        clearDuplicateResults();
    m_state.setSelection({});
    m_state.setFocusedItemID(std::nullopt);
}

// --- Duplicates review ---

void ScanReviews::setDuplicateGroups(std::optional<std::vector<DuplicateGroup>> groups)
{
    // A regrouping that comes out the same emits nothing, which spares listeners a needless
    // rebuild.
    if (groups == m_duplicateGroups)
        return;
    m_duplicateGroups = std::move(groups);
    Q_EMIT duplicateResultsChanged();
}

// Groups the reviewed scope again after item changes. The old groups stay on show until the new
// ones are ready.
void ScanReviews::refreshDuplicateGroups()
{
    if (!m_duplicateGroups)
        return;
    // Only the result that carries the latest number is used. If calls 5 and 6 overlap, 5 is
    // thrown away whichever ends first; a new scan result or a clear raises the number too.
    const std::uint64_t generation = ++m_duplicateGeneration;
    QPointer<ScanReviews> self(this);
    runDetached<std::vector<DuplicateGroup>>(
        this, [source = scopeSource(m_duplicateScope)] { return ScanEntries::groupDuplicates(readScopeItems(source)); },
        [self, generation](std::future<std::vector<DuplicateGroup>> grouped) {
            if (!self || self->m_duplicateGeneration != generation || !self->m_duplicateGroups) {
                freeInBackground(std::move(grouped));
                return;
            }
            try {
                self->setDuplicateGroups(grouped.get());
            } catch (...) {
                // A failed regrouping is only logged: the earlier groups stay, and the preview is
                // left as it is because it still matches them.
                qCCritical(sessionLog).noquote()
                    << "[session] duplicate regrouping failed:" << describeError(std::current_exception());
                return;
            }
            // Has to come after the new groups are in place, since the preview is matched against
            // them.
            self->reconcilePreview(ScanKind::duplicates);
        });
}

void ScanReviews::clearDuplicateResults()
{
    // Outdates a regrouping that is still running, so it cannot bring the cleared results back.
    ++m_duplicateGeneration;
    closePreview(ScanKind::duplicates);
    // Looked at before the fields are reset. Clearing an already empty review emits nothing, which
    // matters because each scan that opens a review clears the other kind.
    const bool changed = m_duplicateGroups || m_duplicateExcluded != 0 || m_duplicateScope != ScanScope {};
    m_duplicateGroups.reset();
    m_duplicateExcluded = 0;
    m_duplicateScope = {};
    if (changed)
        Q_EMIT duplicateResultsChanged();
}

// Without a label the text speaks of the whole catalogue. The label "in the selection (4 items)"
// gives "No duplicates found in the selection (4 items)." and adds the caution about copies
// outside the scope.
Question ScanReviews::noDuplicatesQuestion(std::int64_t excluded, const std::optional<QString>& label)
{
    Question question;
    question.style = AlertStyle::informational;
    question.message
        = QStringLiteral("No duplicates found") + (label ? QLatin1Char(' ') + *label : QString()) + QLatin1Char('.');
    question.informativeText = label
        ? QStringLiteral("Every file in this scope is unique at the byte and pixel level \u2014 copies elsewhere in "
                         "the library aren\u2019t covered by a scoped scan.")
        : QStringLiteral("Every catalogued file is unique at the byte and pixel level.");
    if (excluded >= 1)
        question.informativeText += uncheckedSentence(excluded, "item");
    question.buttons = { QStringLiteral("OK") };
    return question;
}

// --- Similar-images review ---

double ScanReviews::similarityThreshold() const
{
    return m_similarityThreshold;
}

void ScanReviews::setSimilarityThreshold(double threshold)
{
    // Compared before the assignment. The signal goes out only for a real change, while the
    // preference is written and the regrouping asked for on each call.
    const bool changed = !(m_similarityThreshold == threshold);
    m_similarityThreshold = threshold;
    if (m_preferences)
        m_preferences->setValue(QStringLiteral("similarityThreshold"), threshold);
    if (changed)
        Q_EMIT similarityThresholdChanged();
    regroupSimilar();
}

// Joins both lists under the ids the items have now. An edge set aside when its item was removed
// takes part again, so undoing the removal can bring the pair back: with item 9 restored as 31,
// the edge 7 to 9 becomes 7 to 31. A null restored leaves the ids alone.
std::vector<SimilarityEdge> ScanReviews::currentEdges(
    const std::vector<SimilarityEdge>& kept, const std::vector<SimilarityEdge>& setAside, const RestoredIDs* restored)
{
    std::vector<SimilarityEdge> edges;
    edges.reserve(kept.size() + setAside.size());
    for (const auto* list : { &kept, &setAside }) {
        for (const SimilarityEdge& edge : *list) {
            if (restored)
                edges.push_back({ restored->resolve(edge.a), restored->resolve(edge.b), edge.distance });
            else
                edges.push_back(edge);
        }
    }
    return edges;
}

void ScanReviews::setSimilarGroups(std::optional<std::vector<SimilarGroup>> groups)
{
    if (groups == m_similarGroups)
        return;
    m_similarGroups = std::move(groups);
    Q_EMIT similarResultsChanged();
}

void ScanReviews::regroupSimilar()
{
    // Without a similar review there is nothing to regroup, so changing the threshold then only
    // stores the value for the next scan.
    if (!m_similarGroups)
        return;
    // Same rule as for duplicates: a result with an older number, or one that arrives after the
    // review was cleared, is freed unread.
    const std::uint64_t generation = ++m_similarGeneration;
    QPointer<ScanReviews> self(this);
    runDetached<std::vector<SimilarGroup>>(
        this,
        [source = scopeSource(m_similarScope), kept = m_similarEdges, setAside = m_setAsideEdges,
            threshold = m_similarityThreshold] {
            return SimilarityScanner::makeGroups(
                currentEdges(*kept, *setAside, source.restored.get()), readScopeItems(source), threshold);
        },
        [self, generation](std::future<std::vector<SimilarGroup>> grouped) {
            if (!self || self->m_similarGeneration != generation || !self->m_similarGroups) {
                freeInBackground(std::move(grouped));
                return;
            }
            try {
                self->setSimilarGroups(grouped.get());
            } catch (...) {
                qCCritical(sessionLog).noquote()
                    << "[session] similar regrouping failed:" << describeError(std::current_exception());
                return;
            }
            self->reconcilePreview(ScanKind::similarImages);
        });
}

// Moves the edges of removed items from the kept list to the set-aside list instead of deleting
// them. Of 5 kept edges with 2 touching a removed item, 3 stay and 2 move over.
void ScanReviews::pruneSimilarEdges(const ItemIDSet& ids)
{
    if (ids.empty() || m_similarEdges->empty())
        return;
    const RestoredIDs& restored = m_parts.restoredIDs;
    // The removed ids are present ones, while an edge holds the ids of the time of the scan, so
    // both ends are resolved before the test.
    const auto touches = [&](const SimilarityEdge& edge) {
        return ids.contains(restored.resolve(edge.a)) || ids.contains(restored.resolve(edge.b));
    };
    // New lists: a regrouping on the pool may be reading the old ones.
    auto kept = std::make_shared<std::vector<SimilarityEdge>>();
    auto setAside = std::make_shared<std::vector<SimilarityEdge>>(*m_setAsideEdges);
    kept->reserve(m_similarEdges->size());
    for (const SimilarityEdge& edge : *m_similarEdges)
        (touches(edge) ? *setAside : *kept).push_back(edge);
    // No edge was touched, so the present lists stay and the fresh copies are dropped.
    if (setAside->size() == m_setAsideEdges->size())
        return;
    m_similarEdges = std::move(kept);
    m_setAsideEdges = std::move(setAside);
}

void ScanReviews::clearSimilarResults()
{
    // As with duplicates, this makes a regrouping still on the pool find itself outdated.
    ++m_similarGeneration;
    closePreview(ScanKind::similarImages);
    const bool changed = m_similarGroups || m_similarExcluded != 0 || m_similarTruncated
        || m_similarScope != ScanScope {} || !m_similarEdges->empty();
    m_similarGroups.reset();
    m_similarEdges = noEdges();
    m_setAsideEdges = noEdges();
    m_similarExcluded = 0;
    m_similarTruncated = false;
    m_similarScope = {};
    if (changed)
        Q_EMIT similarResultsChanged();
}

Question ScanReviews::noSimilarImagesQuestion(std::int64_t excluded, const std::optional<QString>& label)
{
    Question question;
    question.style = AlertStyle::informational;
    question.message = QStringLiteral("No similar images found") + (label ? QLatin1Char(' ') + *label : QString())
        + QLatin1Char('.');
    // Speaks of the loosest sensitivity because this question is reached only when the comparison
    // gave no edges at all, not when the present threshold merely forms no groups.
    question.informativeText = QStringLiteral("Nothing landed within the loosest sensitivity.");
    if (label)
        question.informativeText
            += QStringLiteral(" Matches elsewhere in the library aren\u2019t covered by a scoped scan.");
    if (excluded >= 1)
        question.informativeText += uncheckedSentence(excluded, "image");
    question.buttons = { QStringLiteral("OK") };
    return question;
}

// --- Previews ---

const std::optional<PreviewTarget>& ScanReviews::previewTarget(ScanKind kind) const
{
    return preview(kind).target;
}

// Gives both kinds of group one shape, so the preview code below is written once. The lists are
// copies, so a caller can go on using them while listeners to its signals change the groups.
// Without a review the result is empty.
std::vector<std::pair<std::int64_t, std::vector<ItemID>>> ScanReviews::groupsOf(ScanKind kind) const
{
    std::vector<std::pair<std::int64_t, std::vector<ItemID>>> groups;
    if (kind == ScanKind::duplicates) {
        if (m_duplicateGroups) {
            for (const DuplicateGroup& group : *m_duplicateGroups)
                groups.emplace_back(group.id, group.itemIDs);
        }
    } else if (m_similarGroups) {
        for (const SimilarGroup& group : *m_similarGroups)
            groups.emplace_back(group.id, group.itemIDs);
    }
    return groups;
}

std::optional<std::int64_t> ScanReviews::groupHolding(ScanKind kind, ItemID id) const
{
    for (const auto& [groupID, members] : groupsOf(kind)) {
        if (std::find(members.begin(), members.end(), id) != members.end())
            return groupID;
    }
    return std::nullopt;
}

// Looks the group up in the present results and not in the target's remembered ids, so it comes
// back empty when the group has gone.
std::vector<ItemID> ScanReviews::previewMembers(ScanKind kind) const
{
    const std::optional<PreviewTarget>& target = preview(kind).target;
    if (!target)
        return {};
    for (auto& [id, members] : groupsOf(kind)) {
        if (id == target->groupID)
            return members;
    }
    return {};
}

// The preview methods change a target through here, so the signal is sent for real changes only
// and an equal target passes silently.
void ScanReviews::setTarget(ScanKind kind, std::optional<PreviewTarget> target)
{
    Preview& shown = preview(kind);
    if (shown.target == target)
        return;
    shown.target = std::move(target);
    Q_EMIT previewTargetChanged(kind);
}

void ScanReviews::selectAndFocus(ItemID id)
{
    m_state.setSelection({ id });
    m_state.setFocusedItemID(id);
}

void ScanReviews::openPreview(ScanKind kind, std::int64_t groupID, ItemID itemID)
{
    // Each kind needs its own review open; a call that arrives after the review was cleared does
    // nothing.
    if (kind == ScanKind::duplicates ? !m_duplicateGroups : !m_similarGroups)
        return;
    for (auto& [id, members] : groupsOf(kind)) {
        if (id != groupID)
            continue;
        // An item that is no longer in the group leaves the target, the selection and the window
        // untouched.
        if (std::find(members.begin(), members.end(), itemID) == members.end())
            return;
        // The member ids are kept in the target so that reconcilePreview can find the group again
        // after a regrouping gave it another id.
        setTarget(kind, PreviewTarget { groupID, itemID, members });
        selectAndFocus(itemID);
        // Without an attached window the target and the selection are still set, but no preview
        // window is made.
        if (!m_state.isWindowAttached())
            return;
        Preview& shown = preview(kind);
        if (shown.window) {
            shown.window->bringToFront();
        } else if (m_previewFactory) {
            QPointer<ScanReviews> self(this);
            // The window's closed action holds only a weak pointer, since it may run after this
            // object is gone.
            shown.window = m_previewFactory(kind, [self, kind] {
                if (self)
                    self->forgetPreview(kind);
            });
        }
        return;
    }
}

void ScanReviews::stepPreview(ScanKind kind, int offset)
{
    const std::optional<PreviewTarget>& target = preview(kind).target;
    if (!target)
        return;
    for (auto& [id, members] : groupsOf(kind)) {
        if (id != target->groupID)
            continue;
        const auto found = std::find(members.begin(), members.end(), target->currentID);
        if (found == members.end())
            return;
        const std::ptrdiff_t from = found - members.begin();
        // A step stops at the ends and does not wrap around: in a group of 4, from index 2, an
        // offset of 5 leads to 3 and one of -5 to 0.
        const std::ptrdiff_t to = std::clamp<std::ptrdiff_t>(from + offset, 0, std::ptrdiff_t(members.size()) - 1);
        if (to == from)
            return;
        // From here on only copies are used, because target refers to the very field that
        // setTarget overwrites.
        const ItemID next = members[std::size_t(to)];
        setTarget(kind, PreviewTarget { id, next, members });
        selectAndFocus(next);
        return;
    }
}

// Fits the preview to new groups. It follows its group by id, then by any shared member, and
// closes if neither is found.
void ScanReviews::reconcilePreview(ScanKind kind)
{
    // Copied, because setTarget replaces the field while the old members are still needed.
    const std::optional<PreviewTarget> target = preview(kind).target;
    if (!target)
        return;
    const auto groups = groupsOf(kind);
    auto found
        = std::find_if(groups.begin(), groups.end(), [&](const auto& group) { return group.first == target->groupID; });
    // The id is gone, so the first group holding any earlier member is taken. With members 4, 8
    // and 9 remembered and the groups now {1, 2} and {8, 30}, the preview moves to the second.
    if (found == groups.end()) {
        const RestoredIDs& restored = m_parts.restoredIDs;
        found = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
            return std::any_of(target->memberIDs.begin(), target->memberIDs.end(), [&](ItemID old) {
                return std::find(group.second.begin(), group.second.end(), restored.resolve(old)) != group.second.end();
            });
        });
    }
    if (found == groups.end()) {
        closePreview(kind);
        return;
    }
    const auto& [groupID, members] = *found;
    ItemID current = m_parts.restoredIDs.resolve(target->currentID);
    // The item on show has left the group, so its first member takes over and the selection and
    // focus follow. If the item is still there, the selection is left alone.
    if (std::find(members.begin(), members.end(), current) == members.end()) {
        current = members.front();
        selectAndFocus(current);
    }
    // Called even when group and item are the same, because the remembered members may have
    // changed.
    setTarget(kind, PreviewTarget { groupID, current, members });
}

void ScanReviews::forgetPreview(ScanKind kind)
{
    // Reached from the window's own closed action. The handle is emptied at once, so an
    // openPreview that comes before the queued deletion makes a new window instead of raising the
    // closing one.
    Preview& shown = preview(kind);
    // The window may be running the closed action: it goes once the action has returned.
    if (PreviewWindowHandle* window = shown.window.release())
        QMetaObject::invokeMethod(
            this, [window] { delete window; }, Qt::QueuedConnection);
    setTarget(kind, std::nullopt);
}

void ScanReviews::closePreview(ScanKind kind)
{
    Preview& shown = preview(kind);
    if (shown.window) {
        // If close() runs the closed action, forgetPreview has already released the handle and
        // reset() does nothing. Its queued deletion keeps the window alive until close() has
        // returned.
        shown.window->close();
        shown.window.reset();
    }
    setTarget(kind, std::nullopt);
}

// --- Session hooks ---

void ScanReviews::itemsDidChange(ItemChangeKind kind, const std::vector<ItemID>& removedIDs)
{
    // Edits and reorderings are not taken as a reason to regroup; other kinds of change are.
    if (kind == ItemChangeKind::edited || kind == ItemChangeKind::permuted)
        return;
    // Must come before regroupSimilar, which captures the edge lists as they stand when it is
    // called.
    if (!removedIDs.empty())
        pruneSimilarEdges(ItemIDSet(removedIDs.begin(), removedIDs.end()));
    refreshDuplicateGroups();
    regroupSimilar();
}

void ScanReviews::resetForNewCatalogue()
{
    // Clearing also raises both generation numbers, so a regrouping of the old catalogue that is
    // still running cannot land in the new one.
    clearDuplicateResults();
    clearSimilarResults();
}

} // namespace Trovella
