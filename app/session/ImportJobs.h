#pragma once

// The window's import and rescan jobs: imports of dropped or picked folders and files and rescans
// of the sources, queued on the session's JobQueue and run from it in their turn, each finished,
// stopped or failed job starting the next. Stored batches of a running import are merged into the
// session's items as they arrive, so the window fills while the import runs; the job ends with the
// album filing, the last-import scope, a reload and the alerts.
//
// Thread affinity: GUI thread only. The pipeline and the folder scans run on threads of their own
// and hand their results back to this thread; the main thread never waits for them, so closing a
// window during a job cannot deadlock: the job is abandoned and its late results are dropped.
// Owner: the session (one per session), constructed with it; it outlives every job it starts.

#include "JobQueue.h"
#include "QueuedImport.h"
#include "RescanSummary.h"

#include "app/import/ImportOptions.h"
#include "app/model/MediaItem.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Trovella {

class AlbumNavigation;
class AlbumTree;
class AnnotationEdits;
class Asker;
class BookmarkService;
class CatalogueStore;
class DisplayList;
class ItemChanges;
class ManualOrdering;
class SessionState;
class Sorting;
class SourceAccess;
class ThumbnailMaintenance;
struct RescanWork;

using ItemIDs = std::set<std::int64_t>;

// What a folder import left out, by why, for the skipped-files alert.
struct SkippedFileCounts {
    std::int64_t removed = 0; // tombstoned: removed from the catalogue before
    std::int64_t unspellable = 0; // names not UTF-8
    std::int64_t unreadable = 0; // folders and files that could not be read
    bool empty() const { return removed == 0 && unspellable == 0 && unreadable == 0; }
    bool operator==(const SkippedFileCounts&) const = default;
};

class ImportJobs : public QObject, public JobRunner {
    Q_OBJECT
public:
    // What the jobs read and change: imported batches join the items, the display and the manual
    // orders, and are filed into the active album; a rescan marks the offline sources and drops the
    // thumbnails it renewed; an import's annotation template is applied through annotations.
    struct Parts {
        SessionState& state;
        ItemChanges& changes;
        JobQueue& queue;
        DisplayList& display;
        AlbumTree& albums;
        AlbumNavigation& navigation;
        Sorting& sorting;
        ManualOrdering& ordering;
        SourceAccess& access;
        ThumbnailMaintenance& thumbnails;
        AnnotationEdits& annotations;
    };
    struct Services {
        Asker* asker = nullptr;
        BookmarkService* bookmarks = nullptr;
        // The catalogue's store, making the unsaved catalogue first when there is none. Throws.
        std::function<std::shared_ptr<CatalogueStore>()> ensureStore;
        // What every pipeline call gets besides its stop token and bookmarks.
        ImportPipeline::ImportOptions pipelineOptions;
    };
    // Registers itself as the runner of imports and rescans with the queue.
    ImportJobs(Parts parts, Services services);
    ~ImportJobs() override;

    // --- Picking ---
    // Opens the picker unless a job runs, the catalogue is locked or the picker is up already.
    void presentFilePicker(bool requestingCriteria);
    void addMedia() { presentFilePicker(false); }
    void addMediaWithCriteria() { presentFilePicker(true); }
    bool isFilePickerPresented() const { return m_isFilePickerPresented; }
    // The window resets it when its panel closes, whatever the outcome.
    void setFilePickerPresented(bool presented);
    // The picker's completion: imports the paths, or keeps them for the criteria sheet.
    void handlePickedURLs(const QStringList& paths);
    bool isCriteriaSheetPresented() const { return m_isCriteriaSheetPresented; }
    // Closing the sheet (false) also drops the paths waiting for it.
    void setCriteriaSheetPresented(bool presented);
    // The criteria sheet's Import: queues the waiting paths with these criteria (none when they
    // restrict nothing) and the template.
    void confirmImportCriteria(
        const ImportCriteria& criteria, const std::optional<AnnotationTemplate>& annotationTemplate);

    // --- Queue ---
    // The one entry for imports: drops, the picker, the criteria sheet, the source watcher. Paths
    // that do not exist are dropped; folders become one job each, in order, then all files one job.
    // Nothing while the catalogue is locked.
    void enqueueImport(const QStringList& paths, std::optional<std::int64_t> insertBefore,
        const std::optional<ImportCriteria>& criteria, const std::optional<AnnotationTemplate>& annotationTemplate,
        bool intoActiveAlbum);
    // none: every source.
    void queueRescan(const std::optional<std::set<std::int64_t>>& only);
    // The catalogue closes or is replaced: the running job is abandoned (nothing of it reaches the
    // session any more), the queue emptied.
    void cancelForClose();
    // The queue's turn for an import or a rescan.
    bool takeJob(const QueuedImport& job) override;

    // --- Last import ---
    // Held by the display list, whose scope they narrow; it announces their changes
    // (DisplayList::scopeRestrictionsChanged).
    const std::optional<ItemIDs>& lastImportIDs() const;
    void setLastImportIDs(const std::optional<ItemIDs>& ids);
    bool showsLastImportOnly() const;
    void setShowsLastImportOnly(bool shows);

    // --- Rescan ---
    const std::optional<RescanSummary>& lastRescanSummary() const { return m_lastRescanSummary; }

    // --- Batch ingest ---
    // Merges one stored batch into the session: progress, new and replaced items, the library's
    // manual order (before the running import's anchor when it has one).
    void ingestImportBatch(const std::vector<MediaItem>& items, std::int64_t processed, std::int64_t total);
    // Files a batch into a manual album in memory (membership and its manual order).
    void addImportedItemsToAlbum(const std::vector<MediaItem>& items, std::optional<std::int64_t> albumID);
    // The skipped-files alert's informative text: for files removed from the catalogue before, for
    // files whose names are not UTF-8, then for what could not be read; a count of 0 leaves its part
    // out.
    static QString skippedFilesText(const SkippedFileCounts& skipped);

Q_SIGNALS:
    void pickerStateChanged(); // isFilePickerPresented, isCriteriaSheetPresented
    // The rescan alert's follow-ups, for the parts that own them: show the missing items, search a
    // folder for them (asked in the next turn), repoint one source (the same).
    void showMissingFilesRequested();
    void searchForMissingFilesRequested();
    void resetFolderPathRequested(std::int64_t rootID);

private:
    struct ImportRun;
    struct RescanRun;

    // A new catalogue: the batch ids and the last rescan's summary are of the old one.
    void resetForNewCatalogue();

    void startImportJob(const QueuedImport& job);
    void runImport(std::shared_ptr<ImportRun> run);
    void importReturned(std::shared_ptr<ImportRun> run, std::exception_ptr error, std::int64_t stored, double seconds,
        SkippedFileCounts skipped);
    void finishImport(std::shared_ptr<ImportRun> run, bool applyTemplate);
    void failImport(std::shared_ptr<ImportRun> run, std::exception_ptr error);
    void endImport(std::shared_ptr<ImportRun> run);
    void persistAlbumFiling(const ImportRun& run);
    void persistAnchoredLibraryOrder();
    void recordLastImport();
    // Applies an import's annotation template to its new items, as one undoable edit.
    void applyImportTemplate(const AnnotationTemplate& applied, const ItemIDs& ids);
    void showSkippedFilesAlert(const SkippedFileCounts& skipped);

    void startRescan(const std::optional<std::set<std::int64_t>>& only);
    void rescanPlanned(std::shared_ptr<RescanRun> run);
    void healMoves(std::shared_ptr<RescanRun> run, std::size_t next);
    void processPlans(std::shared_ptr<RescanRun> run, std::size_t plan);
    void processLooseFiles(std::shared_ptr<RescanRun> run);
    void finishRescanWrites(std::shared_ptr<RescanRun> run);
    void rescanFailed(std::shared_ptr<RescanRun> run, std::exception_ptr error);
    // The summary from the items as they are now, then the end of the job.
    void completeRescan(std::shared_ptr<RescanRun> run);
    void endRescan(std::shared_ptr<RescanRun> run, std::optional<RescanSummary> summary);
    void presentRescanSummary(const RescanSummary& summary);

    void seedManualOrderIfNeeded();
    void endJob();
    ImportPipeline::ImportOptions optionsFor(const JobTask& task) const;

    SessionState& m_state;
    ItemChanges& m_changes;
    JobQueue& m_queue;
    DisplayList& m_display;
    AlbumTree& m_albums;
    AlbumNavigation& m_navigation;
    Sorting& m_sorting;
    ManualOrdering& m_ordering;
    SourceAccess& m_access;
    ThumbnailMaintenance& m_thumbnails;
    AnnotationEdits& m_annotations;
    Asker* m_asker;
    BookmarkService* m_bookmarks;
    std::function<std::shared_ptr<CatalogueStore>()> m_ensureStore;

    std::optional<std::int64_t> m_activeImportAnchor;
    std::optional<std::int64_t> m_activeImportAnchorAlbumID;
    ItemIDs m_currentImportBatchIDs;
    bool m_isFilePickerPresented = false;
    bool m_pickerRequestsCriteria = false;
    QStringList m_pendingCriteriaURLs;
    bool m_isCriteriaSheetPresented = false;
    std::optional<RescanSummary> m_lastRescanSummary;

    ImportPipeline::ImportOptions m_pipelineOptions;
};

} // namespace Trovella
