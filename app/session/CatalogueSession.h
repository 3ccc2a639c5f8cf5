#pragma once

// Holds the whole state of one catalogue window and performs every operation on its catalogue:
// creating the scratch catalogue, opening, reloading, saving, the lock and comments, and the reset
// when the window turns to another catalogue. Properties announce only real changes.
//
// Thread affinity: GUI thread only. Background work (the store's executor, the thumbnail reader,
// detached tasks) gets copies of what it needs and hands results back to this thread.
// Owner: the catalogue window (one session per window). Owns its store and thumbnail reader.
// Never shows a dialog: questions go through Asker, panels through CataloguePicker.

#include "AlbumMembers.h"
#include "CatalogueCounts.h"
#include "DisplayBudgets.h"
#include "DisplayList.h"
#include "ItemChanges.h"
#include "ItemEditContext.h"
#include "ItemRow.h"
#include "ItemSelection.h"
#include "RecentCataloguesStore.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "ThumbnailTier.h"

#include "app/import/ImportOptions.h"
#include "app/model/Album.h"
#include "app/model/AlbumFolder.h"
#include "app/model/AnnotationField.h"
#include "app/model/CatalogueStore.h"
#include "app/model/ImportRoot.h"
#include "app/model/ItemAnnotations.h"
#include "app/model/LabelDefinition.h"
#include "app/model/MediaItem.h"
#include "app/model/SidebarEntry.h"

#include "Branwick/Calendar.h"
#include "Branwick/SortComparator.h"
#include "Branwick/SourceReachability.h"
#include "Branwick/ThumbnailProvider.h"
#include "Branwick/ThumbnailRegenerator.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

class QSettings;
class QTimer;

namespace Branwick {
class ReverseGeocoder;
class SlideshowClock;
} // namespace Branwick

namespace Trovella {

class AdvancedSearch;
class AnnotationEdits;
class Backfills;
class PlaceLookup;
class AlbumCommands;
class AlbumMembership;
class AlbumNavigation;
class AlbumTree;
class Asker;
class BookmarkService;
class BrowserState;
class CataloguePicker;
class SessionClock;
class CatalogueExport;
class CellInfoLines;
class CompareState;
class ImportJobs;
class JobQueue;
class DragOut;
class ItemLibrary;
struct ItemChange;
struct LoadedCatalogue;
struct ReloadPreparation;
class LabelEdits;
class ManualOrdering;
class FolderOutline;
class FolderPicker;
class FolderWatcher;
class ItemRemoval;
class MediaViewer;
class MetadataIndex;
class MissingFlags;
class OrganizePanel;
class RestoredIDs;
class Revealer;
class SaveJournal;
class ScanReviews;
class SelectionModel;
class SmartAlbums;
class SourceAccess;
class SourceCommands;
class SlideshowLaunch;
class Sorting;
class StoreWrites;
class ThumbnailMaintenance;
class UndoManager;
class Vocabularies;
class WindowHandle;

// The seams the session works through; none is owned by the session.
struct SessionServices {
    Asker* asker = nullptr;
    CataloguePicker* picker = nullptr;
    BookmarkService* bookmarks = nullptr;
    QSettings* preferences = nullptr;
    RecentCataloguesStore* recents = nullptr;
    SaveJournal* saveJournal = nullptr; // none: saves are not journaled
    Revealer* revealer = nullptr; // none: Show in File Manager shows nothing
    FolderPicker* folderPicker = nullptr; // none: the source commands that pick a folder do nothing
    SessionClock* clock = nullptr; // none: the system's
    Branwick::SlideshowClock* slideshowClock = nullptr; // the shows' frames and timers; none: the system's
    DisplayBudgets displayBudgets; // when a display rebuild goes to the background
    // Renders the thumbnails a regeneration or a rebuild makes; none: decodes the originals.
    Branwick::ThumbnailRegenerator::Renderer thumbnailRenderer;
    // What every import's pipeline gets besides its stop token and bookmarks.
    ImportPipeline::ImportOptions importOptions;
    // Where volumes are mounted and which are now; none: the system's mount table.
    std::function<Branwick::SourceReachability::Mounts()> mountTable;
    // The calendar event dates are reckoned in; none: the user's.
    std::function<Branwick::Calendar()> calendar;
    // Names the places of coordinates; none: places are not looked up.
    std::shared_ptr<Branwick::ReverseGeocoder> geocoder = nullptr;
};

using SortOrder = std::vector<Branwick::SortComparator>;

class CatalogueSession : public QObject, public ItemChanges {
    Q_OBJECT
    Q_PROPERTY(bool isOpening READ isOpening NOTIFY isOpeningChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
    Q_PROPERTY(QString catalogueName READ catalogueName NOTIFY catalogueURLChanged)

public:
    explicit CatalogueSession(SessionServices services, QObject* parent = nullptr);
    ~CatalogueSession() override;

    // --- Parts ---
    // What the parts share: store, thumbnail reader, lock, items, selection, sources, generations.
    SessionState& state() const { return *m_state; }
    // The serial job queue that imports, rescans and scans wait in.
    JobQueue& jobQueue() const { return *m_jobQueue; }
    // Imports and rescans.
    ImportJobs& importJobs() const { return *m_importJobs; }
    // Thumbnail tiers, regeneration and rebuild.
    ThumbnailMaintenance& thumbnailMaintenance() const { return *m_thumbnailMaintenance; }
    // Sort By, the background sort and the stored sort.
    Sorting& sorting() const { return *m_sorting; }
    // Manual orders, arrange moves and click-to-place.
    ManualOrdering& manualOrdering() const { return *m_manualOrdering; }
    // Drag out of the window's items and the own-drag test.
    DragOut& dragOut() const { return *m_dragOut; }
    // Writes of the sort and the manual orders through the store; failures reach lastErrorMessage.
    StoreWrites& storeWrites() const { return *m_storeWrites; }
    // The grid's remembered scroll offsets per scope, and where it left off; emptied for a new catalogue.
    struct GridScrollMemory {
        std::map<std::optional<std::int64_t>, double> offsets;
        struct Mark {
            std::optional<std::int64_t> scope;
            std::optional<ItemID> focus;
        };
        std::optional<Mark> mark;
    };
    GridScrollMemory& gridScrollMemory() { return m_gridScrollMemory; }
    // The browser view shown, the way back from the media view and search-field focus requests.
    BrowserState& browser() const { return *m_browser; }
    // Every item's metadata as keyed values, loaded when a feature needs it.
    MetadataIndex& metadataIndex() const { return *m_metadataIndex; }
    // The sidebar mode, the facet selection and the facet counts.
    OrganizePanel& organizePanel() const { return *m_organizePanel; }
    // The outline of the sources and their folders.
    FolderOutline& folderOutline() const { return *m_folderOutline; }
    // The advanced search bar's state, its rule edits and the smart albums saved from it.
    AdvancedSearch& advancedSearch() const { return *m_advancedSearch; }
    // The chosen cell information fields and the lines under the grid's cells.
    CellInfoLines& cellInfoLines() const { return *m_cellInfoLines; }
    // Labels, ratings and rotation edits, and the label definitions.
    LabelEdits& labelEdits() const { return *m_labelEdits; }
    // Annotation and term edits, templates, event dates and the photo-data summary.
    AnnotationEdits& annotationEdits() const { return *m_annotationEdits; }
    // The values of the annotation and term fields, their completions, renames and deletes.
    Vocabularies& vocabularies() const { return *m_vocabularies; }
    // The ids that items removed and restored by undo have now.
    RestoredIDs& restoredIDs() const { return *m_restoredIDs; }
    // The albums and folders, their order and the manual albums' members.
    AlbumTree& albumTree() const { return *m_albumTree; }
    // Library, album, folder tiles or All Albums, and the tile selection.
    AlbumNavigation& albumNavigation() const { return *m_albumNavigation; }
    // The smart albums' members and every album's count.
    SmartAlbums& smartAlbums() const { return *m_smartAlbums; }
    // Adding items to albums and taking them out; album covers.
    AlbumMembership& albumMembershipEdits() const { return *m_albumMembershipEdits; }
    // New, rename and delete with their prompts; the Album menu's commands.
    AlbumCommands& albumCommands() const { return *m_albumCommands; }
    // The media viewer's questions and lent state, the magnifier, and the zoom, magnifier and
    // poster-frame commands.
    MediaViewer& viewer() const { return *m_viewer; }
    // The compared items, the compare window and its candidates.
    CompareState& compare() const { return *m_compare; }
    // Access to the source folders, the offline and lost-grant sources, re-authorisation.
    SourceAccess& sourceAccess() const { return *m_sourceAccess; }
    // The background check of the items' missing flags.
    MissingFlags& missingFlags() const { return *m_missingFlags; }
    // Watching the sources' folders for new files.
    FolderWatcher& folderWatcher() const { return *m_folderWatcher; }
    // Searching for missing files, resetting folder paths, removing sources and folder branches,
    // and the folder actions of the sources outline.
    SourceCommands& sourceCommands() const { return *m_sourceCommands; }
    // Removal from the catalogue, its undo and redo.
    ItemRemoval& itemRemoval() const { return *m_itemRemoval; }
    // The JSON export: its plan, the run and its progress.
    CatalogueExport& catalogueExport() const { return *m_export; }
    // Slideshows: whether one can start, and the running full-screen or in-window show.
    SlideshowLaunch& slideshow() const { return *m_slideshow; }
    // Find Duplicates and Find Similar Images: scopes, the scans and their reviews.
    ScanReviews& scanReviews() const { return *m_scanReviews; }
    // Place names for the items' coordinates, looked up cell by cell.
    PlaceLookup& placeLookup() const { return *m_placeLookup; }
    // The sample colours and coordinates filled in after each load.
    Backfills& backfills() const { return *m_backfills; }

    // --- Identity and window ---
    const QUuid& dragSourceIdentity() const { return m_dragSourceIdentity; }
    UndoManager& undoManager() { return *m_undoManager; }
    // The user preferences; none in sessions made without them.
    QSettings* preferences() const { return m_services.preferences; }
    bool isWindowAttached() const { return m_state->isWindowAttached(); }
    void setWindowAttached(bool attached) { m_state->setWindowAttached(attached); }
    WindowHandle* window() const { return m_window; }
    void setWindow(WindowHandle* window) { m_window = window; }

    // --- Catalogue state ---
    const std::shared_ptr<CatalogueStore>& store() const { return m_state->store(); }
    const std::shared_ptr<Branwick::ThumbnailProvider>& thumbnails() const { return m_state->thumbnails(); }
    const std::optional<QString>& catalogueURL() const { return m_catalogueURL; }
    const std::optional<QString>& scratchURL() const { return m_scratchURL; }
    // "Untitled" while there is no catalogue document, else its package name without extension.
    QString catalogueName() const;
    bool isOpening() const { return m_isOpening; }
    // The package being opened while isOpening(), so views can name it before it is loaded.
    const std::optional<QString>& openingURL() const { return m_openingURL; }
    // A Save As to another place is under way: the catalogue is closed and reopened meanwhile, so
    // the lock and the comments refuse edits (they would go to the store being closed).
    bool isSaving() const { return m_isSaving; }
    bool isLocked() const { return m_state->isLocked(); }
    const std::optional<QString>& lastErrorMessage() const { return m_lastErrorMessage; }
    void setLastErrorMessage(const std::optional<QString>& message);
    const QString& catalogueComments() const { return m_catalogueComments; }
    bool commentsDirty() const { return m_commentsDirty; }
    std::int64_t catalogFileBytes() const { return m_catalogFileBytes; }
    // The thumbnail maintenance's (thumbnailTierChanged).
    ThumbnailTier thumbnailTier() const;
    void setThumbnailTier(ThumbnailTier tier);
    int storedThumbnailPixel() const;
    void setStoredThumbnailPixel(int pixels);

    // --- Long jobs (set on the shared state by the import, export and thumbnail jobs) ---
    bool isImporting() const { return m_state->isImporting(); }
    const std::optional<ImportProgress>& importProgress() const { return m_state->importProgress(); }
    bool isExporting() const { return m_state->isExporting(); }
    bool isRegenerating() const { return m_state->isRegenerating(); }
    bool isRebuildingThumbnails() const { return m_state->isRebuildingThumbnails(); }

    // --- Items and what hangs on them ---
    // Every item of the catalogue, held once; replaced as a whole by a reload (itemsChanged).
    const ItemLibrary& library() const { return m_state->library(); }
    std::shared_ptr<const ItemLibrary> sharedLibrary() const { return m_state->sharedLibrary(); }
    const std::vector<Row>& itemRows() const { return m_state->itemRows(); }
    std::size_t itemCount() const { return m_state->itemCount(); }
    // The rows the window shows, in display order (displayItemsChanged).
    const DisplayList& displayList() const { return *m_displayList; }
    // The item changes (see ItemChanges).
    ItemMerge mergeImportedItems(std::vector<MediaItem> batch) override;
    void removeItems(const std::vector<ItemID>& ids) override;
    std::vector<Row> removeRows(std::vector<Row> rows) override;
    std::vector<Row> removeMarkedRows(std::vector<Row> rows, RowBits marked) override;
    void editItems(std::span<const Row> rows, const std::function<ItemChange(ItemLibrary&)>& edit) override;
    DisplayList& displayList() { return *m_displayList; }
    // Counts over every item, cached until the items change.
    CatalogueCounts& counts() { return *m_counts; }
    // The rows of the items change being announced (see SessionState).
    const ItemChange* currentItemChange() const { return m_state->currentItemChange(); }
    const std::map<std::int64_t, ImportRoot>& rootsByID() const { return m_state->rootsByID(); }
    void modifyRoots(const std::function<void(std::map<std::int64_t, ImportRoot>&)>& change)
    {
        m_state->modifyRoots(change);
    }
    const std::map<std::int64_t, QString>& activeRootAccess() const;
    const std::set<std::int64_t>& grantLostRootIDs() const;
    const std::vector<Album>& albums() const;
    const MembersByAlbum& albumMembership() const;
    const AnnotationsByID& annotationsByID() const { return m_state->annotationsByID(); }
    const TermsByID& termsByID() const { return m_state->termsByID(); }
    std::shared_ptr<const AnnotationsByID> sharedAnnotationsByID() const { return m_state->sharedAnnotationsByID(); }
    std::shared_ptr<const TermsByID> sharedTermsByID() const { return m_state->sharedTermsByID(); }
    const std::map<QString, PlaceName>& placeCells() const { return m_state->placeCells(); }
    const std::vector<AlbumFolder>& folders() const;
    const std::vector<SidebarEntryID>& topLevelOrder() const;
    const std::map<std::int64_t, std::vector<SidebarEntryID>>& folderOrder() const;
    const std::vector<LabelDefinition>& labelDefinitions() const { return m_state->labelDefinitions(); }
    std::optional<std::int64_t> activeAlbumID() const;
    void setActiveAlbumID(std::optional<std::int64_t> id);
    std::optional<std::int64_t> activeFolderID() const;
    void setActiveFolderID(std::optional<std::int64_t> id);

    // --- Selection and sort ---
    const ItemSelection& selection() const { return m_state->selection(); }
    void setSelection(const ItemIDSet& selection) { m_state->setSelection(selection); }
    void replaceSelection(ItemSelection selection) { m_state->replaceSelection(std::move(selection)); }
    ItemSelection emptySelection() const { return m_state->emptySelection(); }
    std::uint64_t selectionGeneration() const { return m_state->selectionGeneration(); }
    std::optional<ItemID> focusedItemID() const { return m_state->focusedItemID(); }
    void setFocusedItemID(std::optional<ItemID> id) { m_state->setFocusedItemID(id); }
    // Selects every displayed item; focuses the first one when nothing has the focus.
    void selectAll();
    // Clicks, ranges, focus moves and the anchor; prunes the selection after display rebuilds.
    SelectionModel& selectionModel() const { return *m_selectionModel; }
    std::uint64_t sortGeneration() const { return m_state->sortGeneration(); }
    std::uint64_t itemsGeneration() const { return m_state->itemsGeneration(); }

    // --- Viewer and similarity preferences ---
    bool viewerShowsPixelInspector() const;
    bool viewerShowsHistogram() const;
    bool viewerShowsClipping() const;
    double similarityThreshold() const;

    // --- Derived, read-through caches ---
    // The number of items of each source that has any.
    const std::map<std::int64_t, int>& itemCountsByRoot();
    const std::set<std::int64_t>& looseRootIDs() { return m_counts->looseRootIDs(); }

    // --- Scratch catalogue ---
    // The session's store, creating the scratch catalogue first when there is none. Throws.
    std::shared_ptr<CatalogueStore> ensureStore();

    // --- Opening, reloading, closing ---
    // Opens the package in this window; returns at once. Requires: the caller reserved the path
    // with reserveCatalogueForOpening. The reservation (and access the caller started) belongs to
    // the opening from then on and is released when it ends, is refused (another opening or a
    // save runs in this window) or is abandoned by closeCatalogue or the session's destruction.
    // With isDocument false the package is an unsaved catalogue's (one a save did not finish
    // moving), shown untitled as it was.
    void openCatalogue(
        const QString& packagePath, bool accessStarted, std::function<void()> done = {}, bool isDocument = true);
    bool confirmDiscardUnsaved();
    // Closes the catalogue; an opening or a reopening still under way is abandoned first.
    void closeCatalogue(bool deleteScratch, std::function<void()> done = {});
    void flushComments(std::function<void()> done = {});
    void loadCatalogue(const QString& packagePath, bool isDocument, Completion done);
    void loadLabelDefinitions(std::function<void()> done);
    void reloadFromStore(Completion done = {}) override;
    static std::vector<ItemID> reconcileManualOrder(const std::vector<ItemID>& order, const AlbumMembers& ids);
    // The same over every item of the library.
    static std::vector<ItemID> reconcileManualOrder(const std::vector<ItemID>& order, const ItemLibrary& library);
    void resetForNewCatalogue(bool deleteScratch);
    void rebuildDisplayItems();

    // --- Saving ---
    bool canSave() const;
    bool hasUnsavedScratchItems() const;
    void save();
    void checkpoint(std::function<void()> done = {});
    // done(true) when the catalogue has a document location afterwards.
    void saveAs(std::function<void(bool)> done = {});
    void saveTo(const QString& destination, std::function<void()> done = {});
    static bool refersToSameFile(const QString& first, const QString& second);

    // --- Lock, comments, size ---
    void toggleLock();
    void updateCatalogueComments(const QString& text);
    void refreshCatalogueFileSize();

    // --- Open commands ---
    // No catalogue document, no items, no import, and no opening or save under way: the window may
    // take a catalogue being opened.
    bool isEmptyUntitled() const;
    void chooseAndOpenCatalogue();
    void openRecent(const RecentCataloguesStore::Entry& entry);

    // --- Registry of live sessions (GUI thread) ---
    static QList<CatalogueSession*> liveSessions();
    static QSet<QString>& pendingOpenPaths();
    static CatalogueSession* openSession(const QString& packagePath);
    static bool reserveCatalogueForOpening(const QString& packagePath);
    static bool anyVisibleCatalogueWindow();
    static std::optional<QString> runningImportDescriptions();
    static CatalogueSession* keyWindowSession();
    static std::optional<QString> importStatusDescription(const CatalogueSession* session);
    // The path with symbolic links resolved, as the registry compares it.
    static QString resolvedPath(const QString& path);

    // Opens thumbnail readers; tests replace it to simulate a reader that cannot open. Any thread.
    using ThumbnailReaderFactory = std::function<std::shared_ptr<Branwick::ThumbnailProvider>(const QString&)>;
    static ThumbnailReaderFactory& thumbnailReaderFactory();
    static std::shared_ptr<Branwick::ThumbnailProvider> openThumbnailReader(const QString& databasePath);
    // Reads a catalogue's items for a reload; tests replace it to hold a reload back. Any thread.
    using ItemLibraryLoader = std::function<std::shared_ptr<ItemLibrary>(const QString& databasePath)>;
    static ItemLibraryLoader& itemLibraryLoader();

    // Time the comments wait after the last edit before they are written.
    static constexpr int commentsDelayMilliseconds = 500;

Q_SIGNALS:
    // The place cells of every item were counted in the background (see CatalogueCounts).
    void placeCellsCounted();
    void storeChanged();
    void thumbnailsChanged();
    void catalogueURLChanged();
    void isOpeningChanged();
    void isSavingChanged();
    void isLockedChanged();
    void lastErrorMessageChanged();
    void catalogueCommentsChanged();
    void catalogFileBytesChanged();
    void thumbnailTierChanged();
    void jobStateChanged(); // isImporting, isExporting, isRegenerating, isRebuildingThumbnails, importProgress
    void itemsChanged();
    void displayItemsChanged();
    void rootsChanged();
    void albumsChanged();
    void albumMembershipChanged();
    void annotationsChanged();
    void termsChanged();
    void foldersChanged();
    void labelDefinitionsChanged();
    void activeAlbumIDChanged();
    void activeFolderIDChanged();
    void selectionChanged();
    void focusedItemIDChanged();
    void sortGenerationChanged();
    void viewerFlagsChanged();
    void similarityThresholdChanged();

private:
    // Takes out rows live, ascending and without repeats; gone, for a large removal, holds them as
    // bits of the library's rows.
    std::vector<Row> removeOrderedRows(std::vector<Row> rows, std::optional<RowBits> gone);
    // The construction's steps, in the order the constructor takes them: each uses the parts the
    // steps before it made, and handlers of one signal run in the order they are connected.
    void makeDisplayParts();
    void relayStateSignals();
    void makeSourceAccess();
    void makeSelectionAndOrderParts();
    void makeBrowsingParts();
    void connectAlbumFollowUps();
    void makeEditParts();
    void makeCommentsTimer();
    void joinRegistry();
    void makeJobParts();
    void makeViewingParts();
    void makeSourceParts();
    void makeRemovalExportAndBackfills();
    // What one part's command asks of another: Show Missing Files after a rescan, and the end of
    // the scans' reviews when a destination is chosen.
    void connectCommandFollowUps();
    void connectCatalogueReset();
    void connectOutlineFollowUps();
    // Writes the comments the timer waited for, unless a flush took them.
    void writeComments();

    // The same items in another order (a re-sort).
    void permuteItems(std::vector<Row> rows);
    void bumpSortGeneration() { m_state->bumpSortGeneration(); }
    void setCatalogueURL(const std::optional<QString>& url);
    void setScratchURL(const std::optional<QString>& url);
    void setIsOpening(bool opening);
    void setIsSaving(bool saving);
    void closeCurrentCatalogue(bool deleteScratch, std::function<void()> done);
    void abandonOpening();
    void releaseOpening();
    void setCatalogueComments(const QString& text);
    void setCatalogFileBytes(std::int64_t bytes);
    void setLabelDefinitions(std::vector<LabelDefinition> definitions)
    {
        m_state->setLabelDefinitions(std::move(definitions));
    }
    // sameAsCurrent, when known, is whether library holds the current library's items at the same
    // rows (a comparison made on the pool).
    void replaceItems(std::shared_ptr<ItemLibrary> library, std::vector<Row> sortedRows,
        std::optional<bool> sameAsCurrent = std::nullopt);
    // With the rows that changed, the display list follows them instead of rebuilding.
    void itemsDidChange(const ItemChange* change = nullptr);
    // Announces the rows the library just inserted, updated or removed to the views and caches.
    void announceItemChange(const ItemChange& change, ItemChangeKind kind);
    // What the item edits use of the session.
    ItemEditContext itemEditContext();
    // A reload's steps: read through the store, prepared on the pool, taken over here.
    struct ReloadBaseline {
        std::shared_ptr<const ItemLibrary> library;
        std::shared_ptr<const AnnotationsByID> annotations;
        std::shared_ptr<const TermsByID> terms;
    };
    void prepareReloadOnPool(std::shared_ptr<LoadedCatalogue> loaded, const std::shared_ptr<CatalogueStore>& store,
        std::uint64_t epoch, std::uint64_t request, const Completion& done);
    void applyReload(const LoadedCatalogue& loaded, ReloadPreparation& preparation, const ReloadBaseline& before);
    // Leaves an album or folder in view that the catalogue no longer has; true when the album went.
    bool leaveVanishedAlbumAndFolder(
        const std::vector<Album>& loadedAlbums, const std::vector<AlbumFolder>& loadedFolders);
    void finishReload(std::uint64_t request, const Completion& done, std::exception_ptr error);
    void invalidateMetadataIndex();
    void writeInfoQuietly(const QString& key, const QString& value);
    // The backfills, and the place look-up of a catalogue that asked for it before.
    void startLoadedCatalogueWork();
    // Reports a failed comments write; true when the write went through.
    bool commentsWriteFinished(std::future<void>& result);
    // A save to another place, after the checks: close the store, move or copy the package, reopen
    // it at its new place (unless the window closed meanwhile), then finish.
    struct SaveMove {
        QString destination;
        QString source;
        bool isScratch = false;
        std::function<bool()> closed;
        std::function<void()> finish;
    };
    void checkpointInPlace(std::function<void()> finish);
    void closeAndMovePackage(const SaveMove& move);
    void movePackageAndReopen(const SaveMove& move);
    void failSave(std::exception_ptr error, const QString& source, bool sourceIsDocument,
        const std::optional<QString>& movedTo, std::function<void()> done);
    std::vector<LabelDefinition> preferredLabelDefinitions() const;
    void applyLoadedSettings(const std::map<QString, QString>& info, int thumbMaxPx);
    static void stopAccess(BookmarkService* bookmarks, const QString& path);
    // Makes the library's id index again on the pool when a large removal left entries in it; tried
    // again a moment later when the library changed meanwhile.
    void compactLibraryIndex();

    SessionServices m_services;
    // Made first and gone after every part held below: they all read it.
    std::unique_ptr<SessionState> m_state;
    const QUuid m_dragSourceIdentity;
    std::unique_ptr<UndoManager> m_undoManager;
    WindowHandle* m_window = nullptr;

    std::optional<QString> m_catalogueURL;
    std::optional<QString> m_scratchURL;
    std::optional<QString> m_catalogueAccessURL;
    bool m_isOpening = false;
    std::optional<QString> m_openingURL;
    // The opening under way, from its acceptance to its end: what it must give back if abandoned.
    struct Opening {
        QString path;
        QString reservedPath; // as held in pendingOpenPaths()
        bool ownsAccess = false; // access the caller started, not yet handed to m_catalogueAccessURL
    };
    std::optional<Opening> m_opening;
    std::uint64_t m_openingGeneration = 0;
    // Bumped by closeCatalogue, so a load still under way stops instead of filling a closed window.
    std::uint64_t m_loadGeneration = 0;
    bool m_isSaving = false;
    std::optional<QString> m_lastErrorMessage;
    QString m_catalogueComments;
    bool m_commentsDirty = false;
    QTimer* m_commentsTimer = nullptr;
    std::shared_ptr<CatalogueStore> m_commentsStore;
    std::int64_t m_catalogFileBytes = 0;

    bool m_compactingIndex = false;
    DisplayList* m_displayList = nullptr;
    std::unique_ptr<CatalogueCounts> m_counts;
    SelectionModel* m_selectionModel = nullptr; // a child
    BrowserState* m_browser = nullptr; // a child

    std::uint64_t m_metadataIndexEpoch = 0;
    std::optional<ItemChangeKind> m_pendingItemChange;

    // Bumped when the catalogue is replaced, so late results of older work are dropped.
    std::uint64_t m_catalogueEpoch = 0;
    int m_reloadReadsInFlight = 0; // item reads of reloads, on their own connections
    std::vector<std::function<void()>> m_afterReloadReads; // closes waiting for those reads
    // Reloads by request number: only the newest request's result is applied; callers of older
    // ones still running wait for the newest to finish.
    std::uint64_t m_reloadRequest = 0;
    std::uint64_t m_finishedReloadRequest = 0;
    std::vector<Completion> m_reloadWaiters;

    GridScrollMemory m_gridScrollMemory;
    StoreWrites* m_storeWrites = nullptr; // children
    Sorting* m_sorting = nullptr;
    ManualOrdering* m_manualOrdering = nullptr;
    DragOut* m_dragOut = nullptr;
    MetadataIndex* m_metadataIndex = nullptr; // a child
    PlaceLookup* m_placeLookup = nullptr; // a child
    Backfills* m_backfills = nullptr; // a child
    OrganizePanel* m_organizePanel = nullptr; // a child
    FolderOutline* m_folderOutline = nullptr; // a child
    AdvancedSearch* m_advancedSearch = nullptr; // a child
    CellInfoLines* m_cellInfoLines = nullptr; // a child
    std::unique_ptr<RestoredIDs> m_restoredIDs;
    LabelEdits* m_labelEdits = nullptr; // children
    AnnotationEdits* m_annotationEdits = nullptr;
    Vocabularies* m_vocabularies = nullptr;
    AlbumTree* m_albumTree = nullptr; // children
    AlbumNavigation* m_albumNavigation = nullptr;
    SmartAlbums* m_smartAlbums = nullptr;
    AlbumMembership* m_albumMembershipEdits = nullptr;
    AlbumCommands* m_albumCommands = nullptr;

    // Last, so they go first: their running work refers to the state above.
    std::unique_ptr<JobQueue> m_jobQueue; // after its runners: its end abandons the running job
    std::unique_ptr<ImportJobs> m_importJobs;
    std::unique_ptr<ThumbnailMaintenance> m_thumbnailMaintenance;
    MediaViewer* m_viewer = nullptr; // a child
    std::unique_ptr<SourceAccess> m_sourceAccess;
    std::unique_ptr<MissingFlags> m_missingFlags;
    std::unique_ptr<FolderWatcher> m_folderWatcher;
    std::unique_ptr<SourceCommands> m_sourceCommands;
    std::unique_ptr<ItemRemoval> m_itemRemoval;
    // First to go: its window's views read the session.
    std::unique_ptr<CompareState> m_compare;
    CatalogueExport* m_export = nullptr; // a child
    SlideshowLaunch* m_slideshow = nullptr; // a child
    ScanReviews* m_scanReviews = nullptr; // a child
};

} // namespace Trovella
