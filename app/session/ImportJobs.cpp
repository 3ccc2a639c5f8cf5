#include "ImportJobs.h"

#include "AlbumNavigation.h"
#include "AlbumTree.h"
#include "AnnotationEdits.h"
#include "Asker.h"
#include "BookmarkService.h"
#include "DisplayList.h"
#include "ErrorDescription.h"
#include "ImportJobRuns.h"
#include "ItemLibrary.h"
#include "JobThread.h"
#include "ManualOrdering.h"
#include "RescanWork.h"
#include "ScanReviews.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "Sorting.h"
#include "SourceAccess.h"
#include "ThumbnailMaintenance.h"

#include "app/import/ImportPipeline.h"

#include "Branwick/CancellationError.h"
#include "Branwick/PathForm.h"
#include "Branwick/SQLiteError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace Trovella {

namespace {

// The path as the store keeps a catalogue's file sizes: what the pipeline hands back per call.
struct PipelineOutcome {
    std::int64_t stored = 0;
    double seconds = 0;
    std::int64_t skipped = 0;
    std::int64_t unspellable = 0;
    std::int64_t unreadable = 0;
};

} // namespace

ImportJobs::ImportJobs(Parts parts, Services services)
    : QObject(nullptr)
    , m_state(parts.state)
    , m_changes(parts.changes)
    , m_queue(parts.queue)
    , m_display(parts.display)
    , m_albums(parts.albums)
    , m_navigation(parts.navigation)
    , m_sorting(parts.sorting)
    , m_ordering(parts.ordering)
    , m_access(parts.access)
    , m_thumbnails(parts.thumbnails)
    , m_annotations(parts.annotations)
    , m_asker(services.asker)
    , m_bookmarks(services.bookmarks)
    , m_ensureStore(std::move(services.ensureStore))
    , m_pipelineOptions(std::move(services.pipelineOptions))
{
    m_queue.addRunner(*this);
    connect(&m_state, &SessionState::catalogueResetting, this, &ImportJobs::resetForNewCatalogue);
}

ImportJobs::~ImportJobs() = default;

// --- Picking ---

void ImportJobs::presentFilePicker(bool requestingCriteria)
{
    if (m_state.isImporting() || m_state.isLocked() || m_isFilePickerPresented)
        return;
    m_pickerRequestsCriteria = requestingCriteria;
    setFilePickerPresented(true);
}

void ImportJobs::setFilePickerPresented(bool presented)
{
    if (m_isFilePickerPresented == presented)
        return;
    m_isFilePickerPresented = presented;
    Q_EMIT pickerStateChanged();
}

void ImportJobs::handlePickedURLs(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    if (m_pickerRequestsCriteria) {
        m_pickerRequestsCriteria = false;
        m_pendingCriteriaURLs = paths;
        m_isCriteriaSheetPresented = true;
        Q_EMIT pickerStateChanged();
        return;
    }
    enqueueImport(paths, std::nullopt, std::nullopt, std::nullopt, true);
}

void ImportJobs::setCriteriaSheetPresented(bool presented)
{
    // A sheet closed without importing drops what was picked for it.
    if (!presented)
        m_pendingCriteriaURLs.clear();
    if (m_isCriteriaSheetPresented == presented)
        return;
    m_isCriteriaSheetPresented = presented;
    Q_EMIT pickerStateChanged();
}

void ImportJobs::confirmImportCriteria(
    const ImportCriteria& criteria, const std::optional<AnnotationTemplate>& annotationTemplate)
{
    const QStringList paths = std::exchange(m_pendingCriteriaURLs, {});
    m_isCriteriaSheetPresented = false;
    Q_EMIT pickerStateChanged();
    enqueueImport(paths, std::nullopt, criteria.isUnrestricted() ? std::nullopt : std::optional(criteria),
        annotationTemplate, true);
}

// --- Queue ---

void ImportJobs::enqueueImport(const QStringList& paths, std::optional<std::int64_t> insertBefore,
    const std::optional<ImportCriteria>& criteria, const std::optional<AnnotationTemplate>& annotationTemplate,
    bool intoActiveAlbum)
{
    if (m_state.isLocked())
        return;
    std::optional<std::int64_t> album;
    if (intoActiveAlbum && m_navigation.activeAlbumID()) {
        const auto& albums = m_albums.albums();
        const auto active = std::find_if(
            albums.begin(), albums.end(), [&](const Album& a) { return a.id == *m_navigation.activeAlbumID(); });
        if (active != albums.end() && !active->isSmart())
            album = active->id;
    }
    if (insertBefore)
        seedManualOrderIfNeeded();
    QStringList folders;
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        (info.isDir() ? folders : files).append(QDir::cleanPath(info.absoluteFilePath()));
    }
    if (folders.isEmpty() && files.isEmpty())
        return;
    const ImportTarget target { album, insertBefore, criteria, annotationTemplate };
    for (const QString& folder : folders)
        m_queue.append({ QueuedImport::Folder { folder, target } });
    if (!files.isEmpty())
        m_queue.append({ QueuedImport::Files { files, target } });
    m_queue.runNext();
}

void ImportJobs::queueRescan(const std::optional<std::set<std::int64_t>>& only)
{
    if (m_state.isLocked())
        return;
    m_queue.append({ QueuedImport::Rescan { only } });
    m_queue.runNext();
}

bool ImportJobs::takeJob(const QueuedImport& job)
{
    if (std::holds_alternative<QueuedImport::Folder>(job.job) || std::holds_alternative<QueuedImport::Files>(job.job)) {
        startImportJob(job);
        return true;
    }
    if (const auto* rescan = std::get_if<QueuedImport::Rescan>(&job.job)) {
        startRescan(rescan->only);
        return true;
    }
    return false;
}

void ImportJobs::cancelForClose()
{
    m_queue.abandon();
    m_activeImportAnchor.reset();
    m_activeImportAnchorAlbumID.reset();
    m_state.setImporting(false);
    m_state.setImportProgress(std::nullopt);
}

void ImportJobs::resetForNewCatalogue()
{
    m_currentImportBatchIDs.clear();
    m_lastRescanSummary.reset();
}

void ImportJobs::endJob()
{
    m_state.setImporting(false);
    m_state.setImportProgress(std::nullopt);
    m_queue.jobFinished();
}

ImportPipeline::ImportOptions ImportJobs::optionsFor(const JobTask& task) const
{
    ImportPipeline::ImportOptions options = m_pipelineOptions;
    options.stop = task.token();
    if (BookmarkService* bookmarks = m_bookmarks; bookmarks && !options.makeBookmark)
        options.makeBookmark = [bookmarks](const QString& path) { return bookmarks->createBookmark(path); };
    return options;
}

// --- Last import ---

const std::optional<ItemIDs>& ImportJobs::lastImportIDs() const
{
    return m_display.lastImportIDs();
}

void ImportJobs::setLastImportIDs(const std::optional<ItemIDs>& ids)
{
    m_display.setLastImportIDs(ids);
}

bool ImportJobs::showsLastImportOnly() const
{
    return m_display.showsLastImportOnly();
}

void ImportJobs::setShowsLastImportOnly(bool shows)
{
    m_display.setShowsLastImportOnly(shows);
}

void ImportJobs::recordLastImport()
{
    if (!m_currentImportBatchIDs.empty())
        setLastImportIDs(m_currentImportBatchIDs);
}

// --- Import jobs ---

void ImportJobs::startImportJob(const QueuedImport& job)
{
    m_state.setImporting(true);
    m_state.setImportProgress(std::nullopt);
    m_state.reportError(std::nullopt);
    auto run = std::make_shared<ImportRun>();
    if (const auto* folder = std::get_if<QueuedImport::Folder>(&job.job)) {
        run->isFolder = true;
        run->paths = { folder->path };
        run->target = folder->target;
    } else {
        const auto& files = std::get<QueuedImport::Files>(job.job);
        run->isFolder = false;
        run->paths = files.paths;
        run->target = files.target;
    }
    m_activeImportAnchor = run->target.insertBefore;
    m_activeImportAnchorAlbumID = run->target.albumID;
    m_currentImportBatchIDs.clear();
    run->task = std::make_shared<JobTask>();
    m_queue.jobStarted(run->task);
    // Started in the next turn, as a task would be: the caller (a drop, a menu) returns first.
    QPointer<ImportJobs> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, run] {
            if (self && !run->task->isAbandoned())
                self->runImport(run);
        },
        Qt::QueuedConnection);
}

void ImportJobs::runImport(std::shared_ptr<ImportRun> run)
{
    if (run->task->isCancelled()) {
        importReturned(run, std::make_exception_ptr(Branwick::CancellationError()), 0, 0, {});
        return;
    }
    try {
        run->store = m_ensureStore();
    } catch (...) {
        failImport(run, std::current_exception());
        return;
    }
    if (m_bookmarks) {
        for (const QString& path : run->paths) {
            if (m_bookmarks->startAccess(path))
                run->accessed.append(path);
        }
    }
    const QSet<QString> nested
        = run->isFolder ? m_access.nestedRootPaths(run->paths.front(), std::nullopt) : QSet<QString> {};

    QPointer<ImportJobs> self(this);
    const std::shared_ptr<JobTask> task = run->task;
    // Called on the main thread between the pipeline's steps. A job abandoned by a closing
    // catalogue takes nothing in any more.
    ImportPipeline::BatchCallback onBatch
        = [self, task, run](const std::vector<MediaItem>& items, std::int64_t processed, std::int64_t total) {
              if (!onMainThread() || !self || task->isAbandoned())
                  return;
              self->ingestImportBatch(items, processed, total);
              if (!run->target.albumID)
                  return;
              for (const MediaItem& item : items)
                  run->filedIDs.insert(item.id);
              self->addImportedItemsToAlbum(items, run->target.albumID);
          };
    const ImportPipeline::ImportOptions options = optionsFor(*task);
    auto store = run->store;
    const bool isFolder = run->isFolder;
    const QStringList paths = run->paths;
    const std::optional<ImportCriteria> criteria = run->target.criteria;
    runOnJobThread<PipelineOutcome>(
        this,
        [store, isFolder, paths, criteria, nested, onBatch, options] {
            const ImportPipeline::ImportResult result = isFolder
                ? ImportPipeline::importFolder(paths.front(), *store, criteria, nested, onBatch, options)
                : ImportPipeline::importFiles(paths, *store, criteria, onBatch, options);
            return PipelineOutcome { result.importedCount, result.seconds, result.tombstonedCount,
                result.unspellableCount, result.unreadableCount };
        },
        [self, run](std::future<PipelineOutcome> returned) {
            if (!self)
                return;
            if (self->m_bookmarks) {
                for (const QString& path : run->accessed)
                    self->m_bookmarks->stopAccess(path);
            }
            run->accessed.clear();
            if (run->task->isAbandoned())
                return;
            try {
                const PipelineOutcome outcome = returned.get();
                self->importReturned(run, nullptr, outcome.stored, outcome.seconds,
                    { outcome.skipped, outcome.unspellable, outcome.unreadable });
            } catch (...) {
                self->importReturned(run, std::current_exception(), 0, 0, {});
            }
        });
}

void ImportJobs::importReturned(std::shared_ptr<ImportRun> run, std::exception_ptr error, std::int64_t stored,
    double seconds, SkippedFileCounts skipped)
{
    const char* kind = run->isFolder ? "import" : "file import";
    if (error && !isCancellation(error)) {
        failImport(run, error);
        return;
    }
    const bool cancelled = error != nullptr;
    if (cancelled) {
        qCInfo(sessionLog, "[session] %s cancelled", kind);
    } else {
        run->skipped = skipped;
        qCInfo(sessionLog, "[session] %s done: %ld items, %ss", kind, long(stored),
            QByteArray::number(seconds, 'f', 2).constData());
    }
    persistAlbumFiling(*run);
    persistAnchoredLibraryOrder();
    recordLastImport();
    QPointer<ImportJobs> self(this);
    m_changes.reloadFromStore([self, run, cancelled](std::exception_ptr reloadError) {
        if (!self || run->task->isAbandoned())
            return;
        if (reloadError && !cancelled) {
            // The import itself is complete and its items are in the window already: say what
            // failed, not that the import did.
            qCCritical(sessionLog).noquote() << "[session] reload after import failed:" << describeError(reloadError);
            const QString description = plainErrorDescription(reloadError);
            self->m_state.reportError(
                QStringLiteral("The import finished, but the catalogue couldn't be reloaded: ") + description);
        }
        self->finishImport(run, true);
    });
}

void ImportJobs::finishImport(std::shared_ptr<ImportRun> run, bool applyTemplate)
{
    if (applyTemplate && run->target.annotationTemplate && !m_currentImportBatchIDs.empty())
        applyImportTemplate(*run->target.annotationTemplate, m_currentImportBatchIDs);
    endImport(run);
}

void ImportJobs::failImport(std::shared_ptr<ImportRun> run, std::exception_ptr error)
{
    qCCritical(sessionLog).noquote() << (run->isFolder ? "[session] import failed:" : "[session] file import failed:")
                                     << describeError(error);
    const QString description = plainErrorDescription(error);
    m_state.reportError(QStringLiteral("Import failed: ") + description);
    run->skipped = {};
    endImport(run);
}

void ImportJobs::endImport(std::shared_ptr<ImportRun> run)
{
    if (m_bookmarks) {
        for (const QString& path : run->accessed)
            m_bookmarks->stopAccess(path);
    }
    run->accessed.clear();
    m_activeImportAnchor.reset();
    m_activeImportAnchorAlbumID.reset();
    endJob();
    if (!run->skipped.empty() && !run->task->isCancelled() && m_state.store() && m_state.isWindowAttached())
        showSkippedFilesAlert(run->skipped);
    m_queue.runNext();
}

void ImportJobs::applyImportTemplate(const AnnotationTemplate& applied, const ItemIDs& ids)
{
    AnnotationEdits::TermSets terms;
    for (const auto& [field, values] : applied.terms)
        terms[field] = std::set<QString>(values.begin(), values.end());
    m_annotations.applyAnnotationTemplate(applied.annotations, terms, ItemIDSet(ids.begin(), ids.end()),
        applied.fillEmptyOnly, QStringLiteral("Apply Template"));
}

void ImportJobs::persistAlbumFiling(const ImportRun& run)
{
    const auto albumID = run.target.albumID;
    const auto& store = m_state.store();
    if (!albumID || run.filedIDs.empty() || !store)
        return;
    const auto& albums = m_albums.albums();
    const auto album = std::find_if(albums.begin(), albums.end(), [&](const Album& a) { return a.id == *albumID; });
    if (album == albums.end() || album->isSmart())
        return;
    // Failures are dropped: the reload shows what the store holds.
    store->post([ids = std::vector<ItemID>(run.filedIDs.begin(), run.filedIDs.end()), id = *albumID](
                    CatalogueStore& s) { s.addItemsToAlbum(ids, id); });
    const auto& orders = m_ordering.albumManualOrders();
    if (const auto order = orders.find(*albumID); order != orders.end() && !order->second.empty())
        store->post([order = order->second, id = *albumID](CatalogueStore& s) { s.setAlbumManualOrder(id, order); });
}

void ImportJobs::persistAnchoredLibraryOrder()
{
    const auto& store = m_state.store();
    if (!m_activeImportAnchor || m_activeImportAnchorAlbumID || !store || m_ordering.libraryManualOrder().empty())
        return;
    store->post([order = m_ordering.libraryManualOrder()](CatalogueStore& s) { s.setManualOrder(order); });
}

QString ImportJobs::skippedFilesText(const SkippedFileCounts& skipped)
{
    const std::int64_t count = skipped.removed;
    const std::int64_t unspellable = skipped.unspellable;
    const std::int64_t unreadable = skipped.unreadable;
    QStringList parts;
    if (count > 0) {
        const bool one = count == 1;
        parts.append(QString::number(count) + QStringLiteral(" file")
            + (one ? QStringLiteral(" was") : QStringLiteral("s were")) + QStringLiteral(" skipped because ")
            + (one ? QStringLiteral("it was") : QStringLiteral("they were"))
            + QStringLiteral(" previously removed from this catalogue. To import ")
            + (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" again, drag the file")
            + (one ? QString() : QStringLiteral("s")) + QStringLiteral(" ")
            + (one ? QStringLiteral("itself") : QStringLiteral("themselves"))
            + QStringLiteral(" onto the window or pick ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
            + QStringLiteral(" with File \u25B8 Add Media\u2026 \u2014 importing the file directly is the explicit "
                             "choice that overrides a removal."));
    }
    if (unspellable > 0) {
        const bool one = unspellable == 1;
        parts.append(one ? QStringLiteral("1 file was skipped because its name, or the name of a folder it is in, "
                                          "is not valid UTF-8 text. Rename it and import the folder again.")
                         : QStringLiteral("%1 files were skipped because their names, or the names of folders they "
                                          "are in, are not valid UTF-8 text. Rename them and import the folder again.")
                               .arg(unspellable));
    }
    if (unreadable > 0) {
        parts.append(unreadable == 1
                ? QStringLiteral("1 file or folder was skipped because it could not be read (permission denied). "
                                 "Allow reading it and import the folder again.")
                : QStringLiteral("%1 files or folders were skipped because they could not be read (permission "
                                 "denied). Allow reading them and import the folder again.")
                      .arg(unreadable));
    }
    return parts.join(QStringLiteral("\n\n"));
}

void ImportJobs::showSkippedFilesAlert(const SkippedFileCounts& skipped)
{
    if (m_asker)
        m_asker->ask(
            { QStringLiteral("Some files were not imported"), skippedFilesText(skipped), { QStringLiteral("OK") } });
}

// --- Batch ingest ---

void ImportJobs::ingestImportBatch(const std::vector<MediaItem>& items, std::int64_t processed, std::int64_t total)
{
    m_state.setImportProgress(ImportProgress { int(processed), int(total) });
    if (items.empty())
        return;
    // New items take their place in the library's manual order first, so that the display, which
    // follows that order, puts them there as it takes them in.
    std::vector<ItemID> fresh;
    const ItemLibrary& library = m_state.library();
    for (const MediaItem& item : items) {
        if (!library.contains(item.id) && std::find(fresh.begin(), fresh.end(), item.id) == fresh.end())
            fresh.push_back(item.id);
    }
    const bool anchored = m_activeImportAnchor && !m_activeImportAnchorAlbumID;
    m_ordering.insertImported(std::nullopt, fresh, anchored ? m_activeImportAnchor : std::nullopt);
    const ItemMerge merged = m_changes.mergeImportedItems(items);
    m_currentImportBatchIDs.insert(merged.inserted.begin(), merged.inserted.end());
}

void ImportJobs::addImportedItemsToAlbum(const std::vector<MediaItem>& items, std::optional<std::int64_t> albumID)
{
    if (!albumID || items.empty())
        return;
    const auto& albums = m_albums.albums();
    const auto album = std::find_if(albums.begin(), albums.end(), [&](const Album& a) { return a.id == *albumID; });
    if (album == albums.end() || album->isSmart())
        return;
    // Items new to the album join its manual order (in front of the anchor of a drop into it) and
    // then its members; those it held already keep their places.
    const auto& membership = m_albums.albumMembership();
    const auto members = membership.find(*albumID);
    std::vector<ItemID> added;
    for (const MediaItem& item : items) {
        if ((members == membership.end() || !members->second.contains(item.id))
            && std::find(added.begin(), added.end(), item.id) == added.end())
            added.push_back(item.id);
    }
    if (added.empty())
        return;
    const bool anchored = m_activeImportAnchor && m_activeImportAnchorAlbumID == albumID;
    m_ordering.insertImported(albumID, added, anchored ? m_activeImportAnchor : std::nullopt);
    m_albums.addMembers(*albumID, added);
    std::vector<Row> rows;
    const ItemLibrary& library = m_state.library();
    for (ItemID id : added) {
        if (const Row row = library.rowOf(id); row != noRow)
            rows.push_back(row);
    }
    m_display.membershipDidGrow(*albumID, std::move(rows));
}

// The manual order of the scope an anchored drop lands in must exist before new items are placed
// in it: with manual sorting on, an empty order is filled from the current display order.
void ImportJobs::seedManualOrderIfNeeded()
{
    const auto& store = m_state.store();
    if (!m_sorting.manualSortActive() || m_state.isLocked() || !store)
        return;
    std::vector<ItemID> order;
    for (Row row : m_display.rows())
        order.push_back(m_state.library().ids()[row]);
    if (const auto albumID = m_navigation.activeAlbumID()) {
        const auto& albums = m_albums.albums();
        const auto album = std::find_if(albums.begin(), albums.end(), [&](const Album& a) { return a.id == *albumID; });
        if (album == albums.end() || album->isSmart())
            return;
        const auto& orders = m_ordering.albumManualOrders();
        if (const auto found = orders.find(*albumID); found != orders.end() && !found->second.empty())
            return;
        m_ordering.setAlbumManualOrder(*albumID, order);
        store->post([order, id = *albumID](CatalogueStore& s) { s.setAlbumManualOrder(id, order); });
        return;
    }
    if (m_navigation.activeFolderID() || !m_ordering.libraryManualOrder().empty())
        return;
    m_ordering.setLibraryManualOrder(order);
    store->post([order](CatalogueStore& s) { s.setManualOrder(order); });
}

} // namespace Trovella
