/*
 * Builds the parts of one catalogue window, wires them together and carries a catalogue through
 * opening, reloading, changing, saving and closing. The parts share one SessionState; changes to
 * its items go through this class, which tells the counts, smart albums and display list in a
 * fixed order. Store and pool work comes back through callbacks that first check that the session
 * still exists, then generation, epoch or request numbers that show whether their result still
 * counts. Opening closes the old catalogue before loading the new one, and saving elsewhere closes
 * the store, moves or copies the package and loads it again.
 */
#include "CatalogueSession.h"

#include "AdvancedSearch.h"
#include "AlbumCommands.h"
#include "AlbumMembership.h"
#include "AlbumNavigation.h"
#include "AlbumTree.h"
#include "AnnotationEdits.h"
#include "Asker.h"
#include "Backfills.h"
#include "BackgroundTask.h"
#include "BookmarkService.h"
#include "BrowserState.h"
#include "CatalogueExport.h"
#include "CataloguePicker.h"
#include "CatalogueSize.h"
#include "CellInfoLines.h"
#include "CompareState.h"
#include "DragOut.h"
#include "ErrorDescription.h"
#include "FolderOutline.h"
#include "FolderWatcher.h"
#include "ImportJobs.h"
#include "ItemLibrary.h"
#include "ItemRemoval.h"
#include "ItemSorting.h"
#include "JobQueue.h"
#include "LabelEdits.h"
#include "ManualOrdering.h"
#include "MediaViewer.h"
#include "MetadataIndex.h"
#include "MissingFlags.h"
#include "OrganizePanel.h"
#include "PackageFiles.h"
#include "ParallelMapWork.h"
#include "PlaceLookup.h"
#include "RecentCataloguesStore.h"
#include "RestoredIDs.h"
#include "ScanReviews.h"
#include "ScratchCatalogues.h"
#include "SelectionModel.h"
#include "SessionClock.h"
#include "SlideshowLaunch.h"
#include "SmartAlbums.h"
#include "Sorting.h"
#include "SourceAccess.h"
#include "SourceCommands.h"
#include "StoreWrites.h"
#include "ThumbnailMaintenance.h"
#include "UndoManager.h"
#include "Vocabularies.h"
#include "WindowHandle.h"

#include "Branwick/DecimalInteger.h"
#include "Branwick/PathForm.h"
#include "Branwick/ProcessSettings.h"
#include "Branwick/Statement.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <thread>

Q_LOGGING_CATEGORY(sessionLog, "fr.korrin.Trovella.session")

namespace Trovella {

using Branwick::SQLiteError;

namespace {

// One list for the whole process, made on first use. It holds weak pointers, so a destroyed
// session turns into a null entry, which liveSessions skips and the next joinRegistry removes.
QList<QPointer<CatalogueSession>>& registry()
{
    static QList<QPointer<CatalogueSession>> sessions;
    return sessions;
}

// Returns whether the field changed, so that the setters signal real changes only; setting the
// same value again doesn't wake the listeners.
template <class T> bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

const QString catalogueExtension = QStringLiteral("trovella");
const QString databaseName = QStringLiteral("catalog.sqlite");

// Ends a load whose window closed meanwhile; callers that see it report nothing.
struct LoadAbandoned : std::exception {
    const char* what() const noexcept override { return "the catalogue was closed while it was loading"; }
};

// An exception_ptr shows its type only by being thrown again. Null, meaning success, and other
// errors both give false.
bool isAbandonedLoad(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const LoadAbandoned&) {
        return true;
    } catch (...) {
    }
    return false;
}

QString databasePathOf(const QString& packagePath)
{
    return QDir(packagePath).filePath(databaseName);
}

} // namespace

// --- Construction ---

CatalogueSession::ThumbnailReaderFactory& CatalogueSession::thumbnailReaderFactory()
{
    static ThumbnailReaderFactory factory;
    return factory;
}

std::shared_ptr<Branwick::ThumbnailProvider> CatalogueSession::openThumbnailReader(const QString& databasePath)
{
    // An assigned factory replaces the real reader for the whole process. This runs on a pool
    // thread while a catalogue loads, and on the caller's thread in ensureStore.
    if (const auto& factory = thumbnailReaderFactory())
        return factory(databasePath);
    return std::make_shared<Branwick::ThumbnailProvider>(databasePath);
}

CatalogueSession::ItemLibraryLoader& CatalogueSession::itemLibraryLoader()
{
    // Empty until someone assigns it. While it is set, a reload takes its items from it and has
    // the store read the library's manual order separately.
    static ItemLibraryLoader loader;
    return loader;
}

// The steps run in order of need: each hands later parts references to those made before it, and
// dereferencing a part not made yet would be undefined. Where two parts need each other, the
// earlier one gets a lambda that looks up the member when called.
CatalogueSession::CatalogueSession(SessionServices services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_state(std::make_unique<SessionState>())
    , m_dragSourceIdentity(QUuid::createUuid())
    , m_undoManager(std::make_unique<UndoManager>())
    , m_counts(std::make_unique<CatalogueCounts>(*m_state, [this] { Q_EMIT placeCellsCounted(); }))
{
    // The parts the display list reads, then the list, before the session relays the state's
    // changes: the list lets go of its folded texts before anyone reads the changed maps.
    makeDisplayParts();
    // Qt calls directly connected slots in the order of their connection, so connecting the relays
    // here puts them behind whatever the display parts connected to the state in their
    // constructors.
    relayStateSignals();
    makeSourceAccess();
    makeSelectionAndOrderParts();
    makeBrowsingParts();
    connectAlbumFollowUps();
    makeEditParts();
    makeCommentsTimer();
    joinRegistry();
    makeJobParts();
    makeViewingParts();
    makeSourceParts();
    makeRemovalExportAndBackfills();
    connectCommandFollowUps();
    connectCatalogueReset();
    connectOutlineFollowUps();
}

void CatalogueSession::makeDisplayParts()
{
    m_storeWrites = new StoreWrites(this);
    connect(
        m_storeWrites, &StoreWrites::failed, this, [this](const QString& message) { setLastErrorMessage(message); });
    // The album tree gets functions instead of a store, because the store changes with each
    // catalogue and may not exist yet. The last function makes a scratch catalogue when there is
    // none.
    m_albumTree = new AlbumTree(AlbumStoreAccess { [this] { return m_state->isLocked(); },
                                    [this] { return m_state->store(); }, [this] { return ensureStore(); } },
        *m_storeWrites, m_dragSourceIdentity, this);
    connect(m_albumTree, &AlbumTree::albumsChanged, this, &CatalogueSession::albumsChanged);
    connect(m_albumTree, &AlbumTree::foldersChanged, this, &CatalogueSession::foldersChanged);
    connect(m_albumTree, &AlbumTree::albumMembershipChanged, this, &CatalogueSession::albumMembershipChanged);
    // A failed write leaves memory ahead of the store: the window shows what the store holds.
    connect(m_albumTree, &AlbumTree::writeFailed, this, [this] { reloadFromStore(); });
    m_metadataIndex = new MetadataIndex(*m_state, this);
    m_smartAlbums = new SmartAlbums(*m_albumTree,
        SmartAlbums::Sources { [this] { return m_state->sharedLibrary(); },
            [this](const Branwick::MediaQuery& query) {
                // m_displayList is still null when this lambda is made, as the list itself takes a
                // reference to the smart albums. It must not be called before the next statement
                // has run.
                ItemFilters filters;
                filters.advancedQuery = query;
                return m_displayList->predicateFor(filters);
            } },
        this);
    // Navigation, sorting, manual ordering and the organize panel are made in later steps, so
    // these sources must not be called from the list's constructor. They read the member pointers
    // anew at each call.
    m_displayList = new DisplayList({ *m_state, *m_albumTree, *m_smartAlbums, *m_metadataIndex, *m_counts },
        DisplayList::Sources { [this] { return m_albumNavigation->activeAlbumID(); },
            [this]() -> const SortOrder& { return m_sorting->sortOrder(); },
            [this]() -> const std::vector<ItemID>* {
                // Null tells the list that no manual order applies. Otherwise it gets a pointer to
                // the order itself, which spares a copy of as many ids as there are items.
                if (!m_sorting->manualSortActive())
                    return nullptr;
                // The order an album borrows from the library or another album resolves there.
                return &m_manualOrdering->manualOrder(m_albumNavigation->activeAlbumID());
            },
            [this] { return m_organizePanel->facetSources(); } },
        m_services.preferences, m_services.displayBudgets, this);
}

void CatalogueSession::relayStateSignals()
{
    // The window and the parts not yet given the state hear its changes from the session.
    connect(m_state.get(), &SessionState::storeChanged, this, &CatalogueSession::storeChanged);
    connect(m_state.get(), &SessionState::thumbnailsChanged, this, &CatalogueSession::thumbnailsChanged);
    connect(m_state.get(), &SessionState::isLockedChanged, this, &CatalogueSession::isLockedChanged);
    connect(m_state.get(), &SessionState::itemsChanged, this, &CatalogueSession::itemsChanged);
    connect(m_state.get(), &SessionState::selectionChanged, this, &CatalogueSession::selectionChanged);
    connect(m_state.get(), &SessionState::focusedItemIDChanged, this, &CatalogueSession::focusedItemIDChanged);
    connect(m_state.get(), &SessionState::rootsChanged, this, &CatalogueSession::rootsChanged);
    connect(m_state.get(), &SessionState::sortGenerationChanged, this, &CatalogueSession::sortGenerationChanged);
    connect(m_state.get(), &SessionState::annotationsChanged, this, &CatalogueSession::annotationsChanged);
    connect(m_state.get(), &SessionState::termsChanged, this, &CatalogueSession::termsChanged);
    connect(m_state.get(), &SessionState::labelDefinitionsChanged, this, &CatalogueSession::labelDefinitionsChanged);
    connect(m_state.get(), &SessionState::jobStateChanged, this, &CatalogueSession::jobStateChanged);
    connect(m_state.get(), &SessionState::errorReported, this, &CatalogueSession::setLastErrorMessage);
}

void CatalogueSession::makeSourceAccess()
{
    m_sourceAccess = std::make_unique<SourceAccess>(*m_state, *this, *m_counts, m_services.bookmarks, m_services.asker,
        m_services.folderPicker, m_services.mountTable);
}

void CatalogueSession::makeSelectionAndOrderParts()
{
    // First to hear of a rebuild: the selection is pruned to what is shown before the views look.
    m_selectionModel = new SelectionModel(*m_state, *m_displayList, this);
    connect(m_displayList, &DisplayList::changed, this, &CatalogueSession::displayItemsChanged);
    // Sorting doesn't write the item order itself: its finished rows come back through
    // permuteItems, so the change is announced like any other.
    m_sorting = new Sorting(*m_state, *m_displayList, *m_albumTree, *m_storeWrites,
        Sorting::Sources { [this] { return m_albumNavigation->activeAlbumID(); },
            [this](std::vector<Row> rows) { permuteItems(std::move(rows)); } },
        this);
    m_manualOrdering = new ManualOrdering(
        *m_state, *m_displayList, *m_albumTree, *m_sorting, *m_storeWrites,
        [this] { return m_albumNavigation->activeAlbumID(); }, this);
    m_albumNavigation = new AlbumNavigation(*m_albumTree, *m_displayList, *m_sorting, *m_manualOrdering, this);
    connect(m_albumNavigation, &AlbumNavigation::activeAlbumIDChanged, this, &CatalogueSession::activeAlbumIDChanged);
    connect(m_albumNavigation, &AlbumNavigation::activeFolderIDChanged, this, &CatalogueSession::activeFolderIDChanged);
}

void CatalogueSession::makeBrowsingParts()
{
    m_dragOut = new DragOut(
        *m_state, *m_displayList, *m_selectionModel, *m_sourceAccess, m_dragSourceIdentity, m_services.revealer, this);
    m_browser = new BrowserState(*m_state, *m_displayList, *m_selectionModel, this);
    PlaceLookupAccess places;
    places.store = [this] { return m_state->store(); };
    places.wantedCells = [this] { return m_counts->wantedPlaceCells(); };
    places.recordCell
        = [this](const QString& cell, const std::optional<QString>& country, const std::optional<QString>& city) {
              // The name is stored first, then the counts are told, since they work out their
              // places from the stored cells.
              m_state->setPlaceCell(cell, PlaceName { country, city });
              m_counts->placeNamesChanged();
          };
    // The display list is rebuilt once at the end of a pass rather than for each cell found.
    places.passEnded = [this] { rebuildDisplayItems(); };
    m_placeLookup = new PlaceLookup(
        std::move(places), m_services.geocoder, m_services.clock ? *m_services.clock : SessionClock::system(), this);
    // m_annotationEdits is made in makeEditParts, after this panel; the lambda below reads the
    // pointer when terms are added, not now.
    m_organizePanel = new OrganizePanel(
        *m_state, *m_displayList, *m_metadataIndex, *m_placeLookup,
        [this](TermField field, const std::set<QString>& values, const ItemIDSet& ids) {
            m_annotationEdits->addTerms(field, values, ids);
        },
        this);
    m_folderOutline = new FolderOutline(*m_state, *m_displayList, *m_organizePanel, *m_counts, *m_sourceAccess, this);
    m_cellInfoLines = new CellInfoLines(*m_state, *m_displayList, m_services.preferences, this);
    // Album membership edits read items, rows and manual orders through these functions, and write
    // an order back through the last one, so the manual ordering part stays the owner of the
    // orders.
    m_albumMembershipEdits = new AlbumMembership(*m_albumTree, *m_smartAlbums,
        AlbumMembership::Sources { [this] { return m_state->isLocked(); },
            [this]() -> const ItemLibrary& { return m_state->library(); },
            [this]() -> const std::vector<Row>& { return m_state->itemRows(); },
            [this] { return m_state->itemsGeneration(); },
            [this]() -> const std::map<std::int64_t, std::vector<ItemID>>& {
                return m_manualOrdering->albumManualOrders();
            },
            [this](std::int64_t albumID, std::vector<ItemID> order) {
                m_manualOrdering->setAlbumManualOrder(albumID, std::move(order));
            } },
        this);
}

void CatalogueSession::connectAlbumFollowUps()
{
    connect(m_albumTree, &AlbumTree::albumMembershipChanged, this, [this] {
        // The smart albums take in the change before the display list is rebuilt, because the
        // shown album may be a smart one whose query tests membership.
        m_smartAlbums->albumMembershipDidChange();
        // The shown album's items, or a search testing membership, follow.
        const auto& query = m_displayList->filters().advancedQuery;
        // Without a shown album and without a membership test in the search, the displayed items
        // don't depend on membership, and the rebuild is saved.
        if (activeAlbumID() || (query && query->usesAlbumMembership()))
            m_displayList->rebuild();
    });
    connect(m_smartAlbums, &SmartAlbums::membersChanged, this, [this](const std::set<std::int64_t>& ids) {
        // Smart albums that are not on screen may change their members without a rebuild.
        if (const auto active = activeAlbumID(); active && ids.contains(*active))
            m_displayList->rebuild();
    });
    // Connected before the display list's own slot below, so the smart members are brought up to
    // date with the metadata before the list reacts to it.
    connect(m_metadataIndex, &MetadataIndex::loaded, this,
        [this] { m_smartAlbums->updateSmartMembership({}, std::nullopt, false, true); });
    connect(m_metadataIndex, &MetadataIndex::loaded, m_displayList, &DisplayList::metadataDidLoad);
    // One handler for annotation and term edits, as smart queries may test either. It listens to
    // the session's relays of the state's signals.
    auto annotationsEdited = [this] { m_smartAlbums->updateSmartMembership({}, std::nullopt, true); };
    connect(this, &CatalogueSession::annotationsChanged, m_smartAlbums, annotationsEdited);
    connect(this, &CatalogueSession::termsChanged, m_smartAlbums, annotationsEdited);
}

void CatalogueSession::makeEditParts()
{
    // Made first, because itemEditContext below copies its raw pointer; a context made earlier
    // would hold null.
    m_restoredIDs = std::make_unique<RestoredIDs>();
    m_labelEdits = new LabelEdits(itemEditContext(), this);
    m_annotationEdits = new AnnotationEdits(itemEditContext(), m_services.calendar, this);
    m_vocabularies = new Vocabularies(itemEditContext(), *m_annotationEdits, *m_albumTree, *m_smartAlbums, this);
    connect(this, &CatalogueSession::annotationsChanged, m_vocabularies, &Vocabularies::clearVocabularyCaches);
    connect(this, &CatalogueSession::termsChanged, m_vocabularies, &Vocabularies::clearVocabularyCaches);
    // A window without a catalogue shows the preferred labels. loadLabelDefinitions puts the
    // catalogue's own in their place when one is opened.
    m_state->setLabelDefinitions(preferredLabelDefinitions());
}

void CatalogueSession::makeCommentsTimer()
{
    m_commentsTimer = new QTimer(this);
    // Starting a running single-shot timer begins the delay again, so a burst of edits leads to
    // one write after the last of them.
    m_commentsTimer->setSingleShot(true);
    m_commentsTimer->setInterval(commentsDelayMilliseconds);
    connect(m_commentsTimer, &QTimer::timeout, this, &CatalogueSession::writeComments);
}

void CatalogueSession::writeComments()
{
    // This is the store that was open when the comments were edited, not whichever is open now.
    // Moving it out leaves the member empty, so one edit is written once.
    auto store = std::move(m_commentsStore);
    if (!store) {
        m_commentsDirty = false;
        return;
    }
    const QString text = m_catalogueComments;
    QPointer<CatalogueSession> self(this);
    store->post([text](CatalogueStore& s) { s.setInfo(QStringLiteral("comments"), text); }, this,
        [self](std::future<void> result) {
            // The write has succeeded, but the flag is cleared just when no timer runs: an edit
            // made during the write has started it again, and its text is not in the store yet.
            const bool written = self && self->commentsWriteFinished(result);
            // A newer edit or a flush owns the state while the timer runs again.
            if (written && !self->m_commentsTimer->isActive())
                self->m_commentsDirty = false;
        });
}

void CatalogueSession::joinRegistry()
{
    // Entries of destroyed sessions are swept out here, so the list doesn't grow with each window
    // opened and closed.
    auto& sessions = registry();
    sessions.removeIf([](const QPointer<CatalogueSession>& entry) { return entry.isNull(); });
    sessions.append(this);
}

void CatalogueSession::makeJobParts()
{
    // The queue comes first, as thumbnail maintenance takes a reference to it and the import jobs
    // take references to both.
    m_jobQueue = std::make_unique<JobQueue>(*m_state, [this] { return m_state->isRegenerating(); });
    // Imports, rescans and scans change the catalogue's file.
    connect(m_jobQueue.get(), &JobQueue::jobEnded, this, &CatalogueSession::refreshCatalogueFileSize);
    QSettings* preferences = m_services.preferences;
    // Poster times are annotation edits.
    m_thumbnailMaintenance = std::make_unique<ThumbnailMaintenance>(
        ThumbnailMaintenance::Parts { *m_state, *this, *m_jobQueue, *m_sourceAccess, *m_sorting },
        preferences ? defaultThumbnailTier(*preferences) : ThumbnailTier::standard, m_services.asker,
        [this](const std::set<ItemID>& ids, std::optional<double> seconds, const QString& actionName) {
            m_annotationEdits->setPosterTime(ids, actionName, seconds);
        },
        m_services.thumbnailRenderer);
    connect(m_thumbnailMaintenance.get(), &ThumbnailMaintenance::thumbnailTierChanged, this,
        &CatalogueSession::thumbnailTierChanged);
    connect(m_thumbnailMaintenance.get(), &ThumbnailMaintenance::catalogueFileChanged, this,
        &CatalogueSession::refreshCatalogueFileSize);
    // Made after thumbnail maintenance, which it gets by reference. It asks for the store through
    // ensureStore, so an import into an empty window can create the scratch catalogue it needs.
    m_importJobs = std::make_unique<ImportJobs>(
        ImportJobs::Parts { *m_state, *this, *m_jobQueue, *m_displayList, *m_albumTree, *m_albumNavigation, *m_sorting,
            *m_manualOrdering, *m_sourceAccess, *m_thumbnailMaintenance, *m_annotationEdits },
        ImportJobs::Services {
            m_services.asker, m_services.bookmarks, [this] { return ensureStore(); }, m_services.importOptions });
}

void CatalogueSession::makeViewingParts()
{
    m_viewer = new MediaViewer({ *m_state, *m_displayList, *m_browser, *m_selectionModel, *m_albumNavigation,
                                   *m_dragOut, *m_sourceAccess, *m_thumbnailMaintenance },
        m_services.preferences, this);
    connect(m_viewer, &MediaViewer::viewerFlagsChanged, this, &CatalogueSession::viewerFlagsChanged);
    m_slideshow = new SlideshowLaunch(*m_state, *m_displayList, *m_sourceAccess, *m_labelEdits, m_services.preferences,
        m_services.slideshowClock ? *m_services.slideshowClock : Branwick::SlideshowClock::system(), this);
    m_advancedSearch = new AdvancedSearch(
        { *m_state, *m_displayList, *m_albumTree, *m_albumNavigation, *m_smartAlbums, *m_metadataIndex, *m_counts,
            *m_vocabularies, *m_slideshow, *m_storeWrites },
        [this] { return ensureStore(); }, this);
    m_albumCommands = new AlbumCommands(*m_albumTree, *m_albumNavigation, *m_advancedSearch,
        AlbumCommands::Sources { [this] { return m_state->isLocked(); }, m_services.asker,
            [this](std::int64_t albumID) {
                // Both records are kept by album ID outside the album tree, so they have to be
                // dropped here when the album commands let go of an album.
                m_manualOrdering->forgetAlbumOrder(albumID);
                m_gridScrollMemory.offsets.erase(albumID);
            } },
        this);
    m_scanReviews = new ScanReviews({ *m_state, *this, *m_jobQueue, *m_restoredIDs, *m_displayList, *m_albumNavigation,
                                        *m_slideshow, *m_sourceAccess },
        m_services.asker, m_services.preferences, this);
    connect(
        m_scanReviews, &ScanReviews::similarityThresholdChanged, this, &CatalogueSession::similarityThresholdChanged);
    m_compare = std::make_unique<CompareState>(
        *m_state, *m_displayList, *m_viewer, *m_sourceAccess, *m_albumNavigation, *m_scanReviews, *m_manualOrdering);
}

void CatalogueSession::makeSourceParts()
{
    // The watcher uses the import jobs, and the source commands use the watcher and the missing
    // flags, hence this order. The destructor takes these parts down in the reverse of it.
    m_missingFlags = std::make_unique<MissingFlags>(*m_state, *this, *m_sourceAccess);
    m_folderWatcher = std::make_unique<FolderWatcher>(*m_state, *m_jobQueue, *m_sourceAccess, *m_importJobs,
        m_services.clock ? *m_services.clock : SessionClock::system());
    m_sourceCommands = std::make_unique<SourceCommands>(
        SourceCommands::Parts { *m_state, *this, *m_sourceAccess, *m_counts, *m_displayList, *m_folderWatcher,
            *m_missingFlags, *m_thumbnailMaintenance },
        *m_importJobs,
        SourceCommands::Services {
            m_services.asker, m_services.folderPicker, m_services.revealer, m_services.bookmarks });
}

void CatalogueSession::makeRemovalExportAndBackfills()
{
    m_itemRemoval = std::make_unique<ItemRemoval>(ItemRemoval::Parts { *m_state, *this, *m_undoManager, *m_restoredIDs,
        *m_displayList, *m_albumTree, *m_sorting, *m_manualOrdering, *m_metadataIndex, *m_sourceAccess });
    m_export = new CatalogueExport(
        { *m_state, *m_displayList, *m_albumTree, *m_albumNavigation }, [this] { return catalogueName(); }, this);
    m_backfills = new Backfills([this] { return m_state->store(); }, [this] { reloadFromStore(); }, this);
}

void CatalogueSession::connectCommandFollowUps()
{
    connect(m_importJobs.get(), &ImportJobs::showMissingFilesRequested, m_advancedSearch,
        &AdvancedSearch::showMissingFiles);
    // Choosing another place in the sidebar drops the results of the duplicate and similarity
    // scans.
    connect(m_albumNavigation, &AlbumNavigation::destinationChosen, m_scanReviews, [this] {
        m_scanReviews->clearDuplicateResults();
        m_scanReviews->clearSimilarResults();
    });
}

void CatalogueSession::connectCatalogueReset()
{
    // A new catalogue: the parts that hold only their own state forget it, in any order.
    connect(
        m_state.get(), &SessionState::catalogueResetting, m_folderWatcher.get(), &FolderWatcher::resetForNewCatalogue);
    connect(m_state.get(), &SessionState::catalogueResetting, m_sourceCommands.get(),
        [this] { m_sourceCommands->setPathProposals(std::nullopt); });
    connect(m_state.get(), &SessionState::catalogueResetting, m_backfills, &Backfills::cancelSampleColorBackfill);
    connect(m_state.get(), &SessionState::catalogueResetting, m_placeLookup, &PlaceLookup::reset);
    connect(m_state.get(), &SessionState::catalogueResetting, m_selectionModel, &SelectionModel::reset);
    connect(
        m_state.get(), &SessionState::catalogueResetting, m_albumNavigation, &AlbumNavigation::resetForNewCatalogue);
    connect(m_state.get(), &SessionState::catalogueResetting, m_albumTree, &AlbumTree::resetForNewCatalogue);
}

void CatalogueSession::connectOutlineFollowUps()
{
    // Offline marks are part of the outline; and it keeps its last state while a job runs, so the
    // job's end outlines what the job changed.
    auto outlineAgain = [this] {
        // The outline is rebuilt just in the mode that shows it, and not in the middle of an
        // import; the jobEnded connection below makes up for rebuilds skipped meanwhile.
        if (m_organizePanel->sidebarMode() == Branwick::SidebarMode::sources && !m_state->isImporting())
            m_folderOutline->rebuild();
    };
    connect(m_sourceAccess.get(), &SourceAccess::offlineRootIDsChanged, m_folderOutline, outlineAgain);
    connect(m_jobQueue.get(), &JobQueue::jobEnded, m_folderOutline, outlineAgain);
}

CatalogueSession::~CatalogueSession()
{
    // Their running work refers to the parts declared before them.
    m_itemRemoval.reset();
    m_sourceCommands.reset();
    m_folderWatcher.reset();
    m_missingFlags.reset();
    // An opening cut short by the window's end must not keep its catalogue reserved for ever.
    releaseOpening();
}

// The user's preferred labels, or the built-in ones when there are no preferences, nothing is
// stored or the stored text can't be decoded. New catalogues and those without readable labels of
// their own start from this list.
std::vector<LabelDefinition> CatalogueSession::preferredLabelDefinitions() const
{
    if (m_services.preferences) {
        const QVariant stored = m_services.preferences->value(QStringLiteral("defaultLabelDefinitions"));
        if (stored.isValid()) {
            if (auto list = LabelDefinition::decodeList(stored.toString()))
                return *list;
        }
    }
    return LabelDefinition::defaults();
}

// --- Simple properties ---

QString CatalogueSession::catalogueName() const
{
    // cleanPath takes off a trailing slash, without which the file name would be empty.
    // completeBaseName then cuts the last suffix only: "Trip.raw.trovella" gives "Trip.raw".
    if (!m_catalogueURL)
        return QStringLiteral("Untitled");
    return QFileInfo(QDir::cleanPath(*m_catalogueURL)).completeBaseName();
}

void CatalogueSession::setLastErrorMessage(const std::optional<QString>& message)
{
    if (assign(m_lastErrorMessage, message))
        Q_EMIT lastErrorMessageChanged();
}

ThumbnailTier CatalogueSession::thumbnailTier() const
{
    return m_thumbnailMaintenance->thumbnailTier();
}

void CatalogueSession::setThumbnailTier(ThumbnailTier tier)
{
    m_thumbnailMaintenance->setThumbnailTier(tier);
}

int CatalogueSession::storedThumbnailPixel() const
{
    return m_thumbnailMaintenance->storedThumbnailPixel();
}

void CatalogueSession::setStoredThumbnailPixel(int pixels)
{
    m_thumbnailMaintenance->setStoredThumbnailPixel(pixels);
}

void CatalogueSession::setCatalogueURL(const std::optional<QString>& url)
{
    if (assign(m_catalogueURL, url))
        Q_EMIT catalogueURLChanged();
}

// Unlike the setters around it this one sends no signal, so code that depends on the scratch
// package has to read the value when it needs it.
void CatalogueSession::setScratchURL(const std::optional<QString>& url)
{
    m_scratchURL = url;
}

void CatalogueSession::setIsOpening(bool opening)
{
    if (assign(m_isOpening, opening))
        Q_EMIT isOpeningChanged();
}

void CatalogueSession::setIsSaving(bool saving)
{
    if (assign(m_isSaving, saving))
        Q_EMIT isSavingChanged();
}

void CatalogueSession::setCatalogueComments(const QString& text)
{
    if (assign(m_catalogueComments, text))
        Q_EMIT catalogueCommentsChanged();
}

void CatalogueSession::setCatalogFileBytes(std::int64_t bytes)
{
    if (assign(m_catalogFileBytes, bytes))
        Q_EMIT catalogFileBytesChanged();
}

const std::vector<Album>& CatalogueSession::albums() const
{
    return m_albumTree->albums();
}

const MembersByAlbum& CatalogueSession::albumMembership() const
{
    return m_albumTree->albumMembership();
}

const std::vector<AlbumFolder>& CatalogueSession::folders() const
{
    return m_albumTree->folders();
}

const std::vector<SidebarEntryID>& CatalogueSession::topLevelOrder() const
{
    return m_albumTree->topLevelOrder();
}

const std::map<std::int64_t, std::vector<SidebarEntryID>>& CatalogueSession::folderOrder() const
{
    return m_albumTree->folderOrder();
}

std::optional<std::int64_t> CatalogueSession::activeAlbumID() const
{
    return m_albumNavigation->activeAlbumID();
}

void CatalogueSession::setActiveAlbumID(std::optional<std::int64_t> id)
{
    m_albumNavigation->setActiveAlbumID(id);
}

std::optional<std::int64_t> CatalogueSession::activeFolderID() const
{
    return m_albumNavigation->activeFolderID();
}

void CatalogueSession::setActiveFolderID(std::optional<std::int64_t> id)
{
    m_albumNavigation->setActiveFolderID(id);
}

void CatalogueSession::selectAll()
{
    const std::vector<Row>& rows = m_displayList->rows();
    ItemSelection all(m_state->sharedLibrary());
    // Displayed rows are distinct live rows: when they are all of them, the rows in library order
    // set the bits far faster than the display's order.
    if (rows.size() == m_state->library().size())
        all.insertLiveRows();
    else
        all.insertRows(rows);
    replaceSelection(std::move(all));
    // An existing focus is kept. Without one the first displayed item gets it; the test for an
    // empty list must come before front().
    if (!m_state->focusedItemID() && !rows.empty())
        setFocusedItemID(m_state->library().ids()[rows.front()]);
}

bool CatalogueSession::viewerShowsPixelInspector() const
{
    return m_viewer->viewerShowsPixelInspector();
}

bool CatalogueSession::viewerShowsHistogram() const
{
    return m_viewer->viewerShowsHistogram();
}

bool CatalogueSession::viewerShowsClipping() const
{
    return m_viewer->viewerShowsClipping();
}

double CatalogueSession::similarityThreshold() const
{
    return m_scanReviews->similarityThreshold();
}

// --- Items and the display list ---

namespace {
// Same items at the same rows: holders of rows need not hear of the replacement.
bool sameRowsAndItems(const ItemLibrary& old, const ItemLibrary& replacement)
{
    // On the owner's thread the library cannot change under the comparison.
    return *old.sameRowsAndItemsAt(old.changeCount(), replacement);
}
} // namespace

// Installs another library with its rows in sort order. The old and new items are compared before
// the old library is let go. A caller that has already compared them passes the answer; with none,
// every item is walked here on the window's thread.
void CatalogueSession::replaceItems(
    std::shared_ptr<ItemLibrary> library, std::vector<Row> sortedRows, std::optional<bool> sameAsCurrent)
{
    const bool sameItems = sameAsCurrent ? *sameAsCurrent : sameRowsAndItems(m_state->library(), *library);
    // The same items in another order are a change for the listeners, though the rows keep their
    // meaning, so the order is compared as well.
    const bool changed = !sameItems || m_state->itemRows() != sortedRows;
    m_state->replaceLibrary(std::move(library), std::move(sortedRows));
    if (!sameItems)
        m_displayList->markRowsRenamed();
    if (changed)
        Q_EMIT m_state->itemsChanged();
    itemsDidChange();
}

// The single place where the parts learn of an item change. It takes the kind left by
// announceItemChange or permuteItems, or "replaced" when nobody set one, and passes it from the
// counts to the smart albums to the display list. The final signal goes out once these have caught
// up.
void CatalogueSession::itemsDidChange(const ItemChange* change)
{
    // Used once and cleared, so the kind of this change can't be mistaken for that of the next.
    const ItemChangeKind kind = m_pendingItemChange.value_or(ItemChangeKind::replaced);
    m_pendingItemChange.reset();
    m_state->noteItemsChanged();
    m_counts->looseRootsDidChange(kind, change);
    m_counts->itemsDidChange(kind, change != nullptr);
    // Smart sets first: the display of a smart album reads them.
    m_smartAlbums->itemsDidChange(kind, change);
    m_displayList->itemsDidChange(kind, change);
    Q_EMIT m_state->itemsChangeAnnounced(kind, change);
}

ItemMerge CatalogueSession::mergeImportedItems(std::vector<MediaItem> batch)
{
    ItemMerge merge;
    std::set<ItemID> seen;
    // Sorted into replaced and inserted ids before the merge, while the library still tells which
    // ones are new. With 7 in the library, a batch of 7, 9, 9 gives 7 as replaced and a single 9
    // as inserted.
    for (const MediaItem& item : batch) {
        if (m_state->library().contains(item.id))
            merge.replaced.insert(item.id);
        else if (seen.insert(item.id).second)
            merge.inserted.push_back(item.id);
    }
    // The kept counts trade the replaced records' values for the new ones around the merge.
    std::vector<Row> countedRows;
    countedRows.reserve(batch.size());
    for (ItemID id : merge.replaced) {
        const Row row = m_state->library().rowOf(id);
        countedRows.push_back(row);
        // The record of a loose file is about to be overwritten, so what the counts have worked
        // out about loose roots can't be kept.
        if (m_state->library().flags()[row] & ItemFlag::looseFile)
            m_counts->forgetLooseRoots();
    }
    // Only replaced rows are passed before the merge: the inserted ones have no record yet whose
    // values could be taken off.
    m_counts->rowsWillChange(countedRows);
    // The background sort reads the library: it stops while the library changes and starts again.
    const bool wasSorting = m_sorting->pauseForLibraryChange();
    const ItemChange change = m_state->libraryForChange().merge(std::move(batch));
    // Now the replaced rows are counted with their new values and the inserted rows for the first
    // time. Leaving either call out would make the kept counts drift from the library.
    countedRows.insert(countedRows.end(), change.inserted.begin(), change.inserted.end());
    m_counts->rowsDidChange(countedRows);
    // Nothing differed, so nobody is told, but a background sort that was paused still has to go
    // on.
    if (change.empty()) {
        m_sorting->resumeAfterLibraryChange(wasSorting);
        return merge;
    }
    // New rows are placed by the current sort order. Replaced records keep their place in the item
    // order here, whatever the merge changed in them.
    if (!change.inserted.empty())
        insertSortedRows(m_state->library(), m_state->itemRowsForChange(), change.inserted, m_sorting->sortOrder());
    announceItemChange(change, change.inserted.empty() ? ItemChangeKind::edited : ItemChangeKind::inserted);
    m_sorting->resumeAfterLibraryChange(wasSorting);
    return merge;
}

void CatalogueSession::announceItemChange(const ItemChange& change, ItemChangeKind kind)
{
    // Handlers learn which rows changed, so nothing on this path walks every item.
    m_pendingItemChange = kind;
    // Handlers read this pointer while the signals below run. It points at the caller's local
    // change, and the guard clears it even when a handler throws, so nobody may keep it for later.
    m_state->setCurrentItemChange(&change);
    const auto announced = qScopeGuard([this] { m_state->setCurrentItemChange(nullptr); });
    Q_EMIT m_state->itemsChanged();
    itemsDidChange(&change);
}

// Gives the edit parts their way into the session. What changes with a catalogue, such as the
// library and the store, is reached through functions called at the time of use, while the undo
// manager, the restored ids and the display list are plain pointers to objects this session keeps.
ItemEditContext CatalogueSession::itemEditContext()
{
    ItemEditContext context;
    // Handed out as const, so that changes go through editItemColumns below, which keeps the
    // counts in step and announces them.
    context.library = [this] { return std::shared_ptr<const ItemLibrary>(m_state->sharedLibrary()); };
    context.isLocked = [this] { return m_state->isLocked(); };
    context.store = [this] { return m_state->store(); };
    context.thumbnails = [this] { return m_state->thumbnails(); };
    context.selection = [this]() -> const ItemSelection& { return m_state->selection(); };
    context.focusedItemID = [this] { return m_state->focusedItemID(); };
    context.selectionGeneration = [this] { return m_state->selectionGeneration(); };
    context.itemsGeneration = [this] { return m_state->itemsGeneration(); };
    context.labelDefinitions = [this]() -> const std::vector<LabelDefinition>& { return m_state->labelDefinitions(); };
    context.annotations = [this]() -> const AnnotationsByID& { return m_state->annotationsByID(); };
    context.terms = [this]() -> const TermsByID& { return m_state->termsByID(); };
    context.editItemColumns = [this](std::span<const Row> rows, const std::function<ItemChange(ItemLibrary&)>& edit) {
        editItems(rows, edit);
    };
    context.editAnnotations
        = [this](const std::function<void(AnnotationsByID&)>& edit) { m_state->editAnnotations(edit); };
    context.editTerms = [this](const std::function<void(TermsByID&)>& edit) { m_state->editTerms(edit); };
    context.setLabelDefinitions
        = [this](std::vector<LabelDefinition> definitions) { setLabelDefinitions(std::move(definitions)); };
    context.thumbnailsChanged = [this] { m_thumbnailMaintenance->bumpThumbnailGeneration(); };
    context.undo = m_undoManager.get();
    context.restoredIDs = m_restoredIDs.get();
    context.display = m_displayList;
    // The edit is already in memory when its write fails. Reloading brings back what the store
    // holds, so the window doesn't go on showing an edit that was lost.
    context.writeFailed = [this](const QString& message) {
        setLastErrorMessage(message);
        reloadFromStore();
    };
    return context;
}

// Turns ids into rows in the order given, which need not be the order of the rows; removeRows
// checks and orders them.
void CatalogueSession::removeItems(const std::vector<ItemID>& ids)
{
    std::vector<Row> rows(ids.size());
    m_state->library().rowsOf(ids.data(), ids.size(), rows.data());
    removeRows(std::move(rows));
}

std::vector<Row> CatalogueSession::removeRows(std::vector<Row> rows)
{
    // The live bits, an eighth of a byte a row, stay in the cache where the flags of the rows, and
    // below of the rows in sort order at random places, would not.
    const RowBits& live = m_state->library().liveBits();
    // Rows from a selection come live and ascending: one read tells, and then nothing is written.
    const auto strays = [&live, &rows] {
        // True at the first dead row or the first one not greater than its predecessor. For 4, 9,
        // 9 the second 9 stops it, so duplicates count as out of order too.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!live.test(rows[i]) || (i > 0 && rows[i] <= rows[i - 1]))
                return true;
        }
        return false;
    };
    if (strays()) {
        std::erase_if(rows, [&live](Row row) { return !live.test(row); });
        ItemLibrary::orderRows(rows, m_state->library().rowCount());
    }
    if (rows.empty())
        return {};
    // A bit mask pays off only when the removal is large enough to be split over several threads.
    // Without one, removeOrderedRows takes its plain path.
    std::optional<RowBits> gone;
    if (parallelSlices(rows.size()) > 1)
        gone = RowBits::ofAscending(rows, m_state->library().rowCount());
    return removeOrderedRows(std::move(rows), std::move(gone));
}

// For callers that already hold a mask of the rows. The rows must be strictly ascending and the
// mask must mark the same ones; a mask of the wrong size is ignored and the rows go through
// removeRows.
std::vector<Row> CatalogueSession::removeMarkedRows(std::vector<Row> rows, RowBits marked)
{
    const ItemLibrary& library = m_state->library();
    if (marked.size() != library.rowCount())
        return removeRows(std::move(rows)); // made for another count of rows
    Q_ASSERT(std::adjacent_find(rows.begin(), rows.end(), std::greater_equal<Row>()) == rows.end());
    // A word at a time: rows that died since the bits were made are taken out of both.
    if (marked.anyOutside(library.liveBits())) {
        marked &= library.liveBits();
        std::erase_if(rows, [&marked](Row row) { return !marked.test(row); });
    }
    if (rows.empty())
        return {};
    std::optional<RowBits> gone;
    // A small removal drops the mask again, since the presence of one is what chooses the parallel
    // path.
    if (parallelSlices(rows.size()) > 1)
        gone = std::move(marked);
    return removeOrderedRows(std::move(rows), std::move(gone));
}

// The common end of both removal methods. The rows must be live, strictly ascending and not empty,
// and the mask, when given, must mark exactly these rows. Returns the removed rows as the library
// reports them.
std::vector<Row> CatalogueSession::removeOrderedRows(std::vector<Row> rows, std::optional<RowBits> gone)
{
    const bool wasSorting = m_sorting->pauseForLibraryChange();
    // What each part drops of half a million rows is worked out side by side while the library
    // still holds them, from one mask of the rows; the parts then take their results in below.
    std::optional<ItemSelection> keptSelection;
    if (gone) {
        // Fetched on this thread before the slices start. Each of the four slices then writes to
        // something of its own: the kept selection, the counts, the display list's preparation or
        // this row order. They run without locks, so a further slice must not touch what another
        // one writes.
        std::vector<Row>& itemRows = m_state->itemRowsForChange();
        // The window's thread takes the first slice, the shortest (a word at a time); helpers take
        // the longer ones unless it gets to them first.
        runSlices(4, [&](std::size_t slice) {
            switch (slice) {
            case 0:
                keptSelection = m_state->selectionWithoutRows(*gone);
                break;
            case 1:
                // The kept counts let go of the removed records while they can still be read.
                m_counts->rowsWillChange(rows, &*gone);
                break;
            case 2:
                m_displayList->prepareRemoval(*gone);
                break;
            default:
                std::erase_if(itemRows, [&gone](Row row) { return gone->test(row); });
                break;
            }
        });
    } else {
        m_counts->rowsWillChange(rows);
    }
    // From here on the rows are dead. What had to read their records was done above, in the slices
    // or in rowsWillChange.
    ItemChange change = m_state->libraryForChange().removeLiveRows(std::move(rows), gone ? &*gone : nullptr);
    // The index is made again on the pool, started once this event is over: a thread woken now, on
    // a busy machine, may take the processor from the rest of the removal.
    if (m_state->library().deadIndexEntries() > 0) {
        QTimer::singleShot(0, this, [this] {
            if (m_state->library().deadIndexEntries() > 0)
                compactLibraryIndex();
        });
    }
    if (gone) {
        // The selection worked out beside the other slices is taken over only now, when the
        // library no longer holds the rows it leaves out. No value means there is nothing to take
        // over.
        if (keptSelection)
            m_state->adoptErasedSelection(std::move(*keptSelection));
    } else {
        // Without a mask the library's live bits, read after the removal, tell which rows of the
        // sort order stay.
        const RowBits& live = m_state->library().liveBits();
        std::erase_if(m_state->itemRowsForChange(), [&live](Row row) { return !live.test(row); });
        m_state->eraseSelectedRows(change.removed);
    }
    // Cleared before the change is announced, so that handlers don't look up a focused item that
    // has gone.
    if (m_state->focusedItemID() && !m_state->library().contains(*m_state->focusedItemID()))
        setFocusedItemID(std::nullopt);
    announceItemChange(change, ItemChangeKind::removed);
    m_sorting->resumeAfterLibraryChange(wasSorting);
    return std::move(change.removed);
}

// Rebuilds the library's index on the pool and swaps it in on this thread. The flag allows one
// rebuild at a time; a second call returns at once, and the check after a rebuild asks again if
// dead entries are left.
void CatalogueSession::compactLibraryIndex()
{
    if (m_compactingIndex)
        return;
    m_compactingIndex = true;
    using Made = std::shared_ptr<std::optional<ItemLibrary::IDIndex>>;
    const std::shared_ptr<const ItemLibrary> library = m_state->sharedLibrary();
    runDetached<Made>(
        this,
        [library] {
            // Freed on the pool when it is not taken.
            return makeFreedInBackground<std::optional<ItemLibrary::IDIndex>>(library->makeIndex());
        },
        [this, library](std::future<Made> made) {
            m_compactingIndex = false;
            // Another library has taken the place of the one that was indexed, so this index fits
            // nothing and is dropped.
            if (library != m_state->sharedLibrary())
                return;
            Made index;
            try {
                index = made.get();
            } catch (...) {
                return; // the index keeps its dead entries, which lookups pass over
            }
            if (*index) {
                // The library decides whether the index still fits. When it takes it, the storage
                // it replaced is handed to the background to be freed, as freeing a large block
                // would hold up the window.
                if (auto replaced = m_state->libraryForChange().adoptIndex(std::move(**index))) {
                    releaseInBackground(std::make_shared<std::vector<Row>>(std::move(*replaced)));
                    return;
                }
            }
            // An index that was refused but is no longer needed ends the matter here; otherwise
            // the timer below tries again a quarter of a second later.
            if (m_state->library().deadIndexEntries() == 0)
                return;
            // Changed meanwhile (a restore merges a piece per event): once the changes pause.
            QTimer::singleShot(250, this, [this, library] {
                if (library == m_state->sharedLibrary() && m_state->library().deadIndexEntries() > 0)
                    compactLibraryIndex();
            });
        });
}

// Runs an edit of item columns between the two count notices. The rows given must cover those the
// edit changes: the counts take these rows off with their old values and add them with the new
// ones, and a row left out would stay counted with its old value.
void CatalogueSession::editItems(std::span<const Row> rows, const std::function<ItemChange(ItemLibrary&)>& edit)
{
    const bool wasSorting = m_sorting->pauseForLibraryChange();
    m_counts->rowsWillChange(rows);
    const ItemChange change = edit(m_state->libraryForChange());
    m_counts->rowsDidChange(rows);
    if (!change.empty())
        announceItemChange(change, ItemChangeKind::edited);
    m_sorting->resumeAfterLibraryChange(wasSorting);
}

void CatalogueSession::permuteItems(std::vector<Row> rows)
{
    // An order that is already in place causes no signal and no rebuild. Otherwise the kind is set
    // before the announcement, since no change record goes with it: the items are the same and
    // only their order differs.
    if (rows == m_state->itemRows())
        return;
    m_state->itemRowsForChange() = std::move(rows);
    m_pendingItemChange = ItemChangeKind::permuted;
    Q_EMIT m_state->itemsChanged();
    itemsDidChange();
}

const std::map<std::int64_t, QString>& CatalogueSession::activeRootAccess() const
{
    return m_sourceAccess->activeRootAccess();
}

const std::set<std::int64_t>& CatalogueSession::grantLostRootIDs() const
{
    return m_sourceAccess->grantLostRootIDs();
}

void CatalogueSession::rebuildDisplayItems()
{
    m_displayList->rebuild();
}

const std::map<std::int64_t, int>& CatalogueSession::itemCountsByRoot()
{
    return m_counts->itemCountsByRoot();
}

// --- Registry ---

QList<CatalogueSession*> CatalogueSession::liveSessions()
{
    // A list of its own, so a caller may walk it while the registry gains or loses entries. The
    // pointers are plain ones and meant for immediate use.
    QList<CatalogueSession*> live;
    for (const auto& entry : registry()) {
        if (entry)
            live.append(entry.data());
    }
    return live;
}

// Resolved paths of catalogues that are about to open, shared by all windows.
// reserveCatalogueForOpening adds a path, and releaseOpening or a refused openCatalogue takes it
// out; a path left behind would block that catalogue until the process ends.
QSet<QString>& CatalogueSession::pendingOpenPaths()
{
    static QSet<QString> paths;
    return paths;
}

// Makes the path absolute, removes "." and ".." steps and then takes its canonical form, so that
// one package reached by different spellings compares equal.
QString CatalogueSession::resolvedPath(const QString& path)
{
    return Branwick::PathForm::canonicalPath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// Finds the window that has the package open as its document. Scratch catalogues have no document
// path and are not found, nor is one whose load has not yet set its path; pendingOpenPaths covers
// that time.
CatalogueSession* CatalogueSession::openSession(const QString& packagePath)
{
    const QString wanted = resolvedPath(packagePath);
    for (CatalogueSession* session : liveSessions()) {
        if (session->isWindowAttached() && session->m_catalogueURL
            && Branwick::PathForm::equivalent(resolvedPath(*session->m_catalogueURL), wanted))
            return session;
    }
    return nullptr;
}

// True means the path is now reserved for the caller, who must go on to openCatalogue, which gives
// the reservation back on each of its ways out. False means the package is open, in which case its
// window comes to the front, or is being opened already.
bool CatalogueSession::reserveCatalogueForOpening(const QString& packagePath)
{
    const QString path = resolvedPath(packagePath);
    if (CatalogueSession* session = openSession(packagePath)) {
        if (session->m_window)
            session->m_window->bringToFront();
        return false;
    }
    for (const QString& pending : pendingOpenPaths()) {
        if (Branwick::PathForm::equivalent(pending, path))
            return false;
    }
    pendingOpenPaths().insert(path);
    return true;
}

bool CatalogueSession::anyVisibleCatalogueWindow()
{
    for (CatalogueSession* session : liveSessions()) {
        if (session->isWindowAttached() && session->m_window && session->m_window->isVisible())
            return true;
    }
    return false;
}

// Gives "12 of 40 items" while the total is known and above zero, otherwise a phrase without
// numbers. None when the session has no window or imports nothing.
std::optional<QString> CatalogueSession::importStatusDescription(const CatalogueSession* session)
{
    if (!session || !session->isWindowAttached() || !session->m_state->isImporting())
        return std::nullopt;
    if (session->m_state->importProgress() && session->m_state->importProgress()->total > 0)
        return QStringLiteral("%1 of %2 items")
            .arg(session->m_state->importProgress()->processed)
            .arg(session->m_state->importProgress()->total);
    return QStringLiteral("an import in progress");
}

std::optional<QString> CatalogueSession::runningImportDescriptions()
{
    QStringList phrases;
    for (CatalogueSession* session : liveSessions()) {
        if (auto phrase = importStatusDescription(session))
            phrases.append(*phrase);
    }
    if (phrases.isEmpty())
        return std::nullopt;
    return phrases.join(QStringLiteral(", "));
}

CatalogueSession* CatalogueSession::keyWindowSession()
{
    for (CatalogueSession* session : liveSessions()) {
        if (session->m_window && session->m_window->isKeyWindow())
            return session;
    }
    return nullptr;
}

// --- Scratch catalogue ---

std::shared_ptr<CatalogueStore> CatalogueSession::ensureStore()
{
    // An existing store is returned as it is, so callers may ask before each write. Otherwise a
    // scratch package is created, and an SQLiteError is thrown when there is no folder to put it
    // in.
    if (m_state->store())
        return m_state->store();
    const auto directory = ScratchCatalogues::scratchDirectory();
    if (!directory)
        throw SQLiteError(SQLiteError::storeFailure, QStringLiteral("no folder for unsaved catalogues"),
            QStringLiteral("ensureStore"));
    // A random name keeps the scratch packages of several windows and runs apart in the shared
    // folder.
    const QString package = QDir(*directory)
                                .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                    + QLatin1Char('.') + catalogueExtension);
    const int pixels = pixelSize(thumbnailTier());
    std::shared_ptr<CatalogueStore> store = CatalogueStore::open(databasePathOf(package), pixels);
    std::shared_ptr<Branwick::ThumbnailProvider> thumbnails;
    try {
        thumbnails = openThumbnailReader(databasePathOf(package));
    } catch (...) {
        // Without a reader the window would keep a store whose package no session names: Save would
        // find nothing to save and the sweep would delete it. Leave nothing behind instead.
        store.reset();
        QDir(package).removeRecursively();
        throw;
    }
    // The session takes over the store and the reader only after both could be opened, so a
    // failure above leaves it without a catalogue, as it was.
    m_state->setStore(store);
    m_state->setThumbnails(std::move(thumbnails));
    setScratchURL(package);
    setStoredThumbnailPixel(pixels);
    // Written down so that applyLoadedSettings finds the tier if this package is opened again.
    writeInfoQuietly(QStringLiteral("thumb_tier"), QString::number(pixels));
    qCInfo(sessionLog).noquote() << "[session] scratch catalogue at" << package;
    return store;
}

// Posts the write and returns without a callback, so a failure isn't reported. Meant for settings
// that can fall back to a default when they are missing.
void CatalogueSession::writeInfoQuietly(const QString& key, const QString& value)
{
    if (!m_state->store())
        return;
    m_state->store()->post([key, value](CatalogueStore& s) { s.setInfo(key, value); });
}

// --- Opening ---

void CatalogueSession::stopAccess(BookmarkService* bookmarks, const QString& path)
{
    if (bookmarks)
        bookmarks->stopAccess(path);
}

// True when the opening may go on: nothing is unsaved or the user agreed to lose it. With unsaved
// items and nobody to ask the answer is false, which keeps the items.
bool CatalogueSession::confirmDiscardUnsaved()
{
    if (!hasUnsavedScratchItems())
        return true;
    if (!m_services.asker)
        return false;
    const Question question { QStringLiteral("The current catalogue isn't saved."),
        QStringLiteral(
            "Opening another catalogue discards the unsaved one (%1 item%2). Use File \u25B8 Save first to keep it.")
            .arg(m_state->library().size())
            .arg(m_state->library().size() == 1 ? QString() : QStringLiteral("s")),
        { QStringLiteral("Discard and Open"), QStringLiteral("Cancel") } };
    // 0 is the index of the first button, "Discard and Open"; any other answer keeps the
    // catalogue.
    return m_services.asker->ask(question) == 0;
}

// Opens a package in this window in three stages: refusals, closing the current catalogue, loading
// the new one. The caller has reserved the path, and with accessStarted hands over an access this
// method must then stop. done runs after a refusal, a failure or a success, but not once the
// session is gone.
void CatalogueSession::openCatalogue(
    const QString& packagePath, bool accessStarted, std::function<void()> done, bool isDocument)
{
    const QString resolved = resolvedPath(packagePath);
    // Gives back what the caller brought: the started access and the reserved path. It captures by
    // value because it may run after the caller's arguments are gone.
    auto refuse = [this, packagePath, resolved, accessStarted, done] {
        if (accessStarted)
            stopAccess(m_services.bookmarks, packagePath);
        // When this window is already opening the very same package, the reservation belongs to
        // that running opening and must stay.
        if (!m_opening || m_opening->reservedPath != resolved)
            pendingOpenPaths().remove(resolved);
        if (done)
            done();
    };
    // One opening at a time: a second one would race the first (or a save) for this window.
    if (m_opening || m_isSaving) {
        qCWarning(sessionLog).noquote() << "[session] open refused, this window is busy:" << packagePath;
        refuse();
        return;
    }
    // The package being open in this same window is no reason to refuse: it is closed and loaded
    // again.
    if (CatalogueSession* other = openSession(packagePath); other && other != this) {
        if (other->m_window)
            other->m_window->bringToFront();
        refuse();
        return;
    }
    if (!confirmDiscardUnsaved()) {
        refuse();
        return;
    }
    // From here on m_opening marks the window as busy and holds the reservation and the access, so
    // releaseOpening can give both back if the opening is cut short.
    m_opening = Opening { packagePath, resolved, accessStarted };
    const std::uint64_t generation = ++m_openingGeneration;
    QPointer<CatalogueSession> self(this);
    auto abandoned = [self, generation] { return !self || self->m_openingGeneration != generation; };
    // Not closeCatalogue, which would abandon the very opening just recorded.
    closeCurrentCatalogue(true, [self, abandoned, packagePath, done, isDocument] {
        if (abandoned()) {
            if (self && done)
                done();
            return;
        }
        // Runs after the old catalogue's reset, so nothing set from here on is cleared by it.
        self->m_openingURL = packagePath;
        self->setIsOpening(true);
        if (self->m_opening->ownsAccess
            || (self->m_services.bookmarks && self->m_services.bookmarks->startAccess(packagePath)))
            self->m_catalogueAccessURL = packagePath;
        // From here the reset stops the access, whatever becomes of the opening.
        self->m_opening->ownsAccess = false;
        self->loadCatalogue(packagePath, isDocument, [self, abandoned, packagePath, done](std::exception_ptr error) {
            // abandonOpening has then already released the path and cleared the opening flags, and
            // another opening may have set them again, so they are left alone.
            if (abandoned()) {
                if (self && done)
                    done();
                return;
            }
            if (!error) {
                qCInfo(sessionLog).noquote() << "[session] opened" << packagePath;
            } else {
                qCCritical(sessionLog).noquote() << "[session] open failed:" << describeError(error);
                self->setLastErrorMessage(QStringLiteral("Can't open catalogue: ") + plainErrorDescription(error));
            }
            self->setIsOpening(false);
            self->m_openingURL.reset();
            self->releaseOpening();
            if (done)
                done();
        });
    });
}

// Gives back the path, and the access if the opening still owns it. After the access has passed to
// m_catalogueAccessURL only the path is left to release. Calling it twice does no harm, as the
// record is cleared.
void CatalogueSession::releaseOpening()
{
    if (!m_opening)
        return;
    if (m_opening->ownsAccess)
        stopAccess(m_services.bookmarks, m_opening->path);
    pendingOpenPaths().remove(m_opening->reservedPath);
    m_opening.reset();
}

// Makes the callbacks of a running load or opening see that they are out of date. The load number
// goes up even without an opening, because a save reopens its catalogue through loadCatalogue too
// and has to notice that the window closed.
void CatalogueSession::abandonOpening()
{
    ++m_loadGeneration;
    if (!m_opening)
        return;
    ++m_openingGeneration;
    releaseOpening();
    m_openingURL.reset();
    setIsOpening(false);
}

void CatalogueSession::closeCatalogue(bool deleteScratch, std::function<void()> done)
{
    abandonOpening();
    closeCurrentCatalogue(deleteScratch, std::move(done));
}

// Closes in a fixed order: stop the jobs, write pending comments, fold in the log and close the
// store, close the thumbnail reader, then reset the session. Most of this waits for the store's
// executor, so done may run after this method has returned; it doesn't run when the session is
// destroyed meanwhile.
void CatalogueSession::closeCurrentCatalogue(bool deleteScratch, std::function<void()> done)
{
    // The user is done with an unsaved catalogue once its window lets go of it: should the process
    // end before the package is deleted, the next launch does not bring it back.
    if (!m_catalogueURL && m_scratchURL)
        ScratchCatalogues::markClosed(*m_scratchURL);
    // Nothing of a running job may reach the next catalogue, nor report an error about this one.
    m_importJobs->cancelForClose();
    m_thumbnailMaintenance->cancelForClose();
    m_missingFlags->cancel();
    m_folderWatcher->stop();
    // The ids of this catalogue mean nothing in the next.
    m_restoredIDs->clear();
    // Imports, regeneration and background tasks are owned by later parts of the session; their
    // flags are cleared here so nothing refuses work on the next catalogue.
    m_state->setImporting(false);
    m_state->setImportProgress(std::nullopt);
    m_state->setRegenerating(false);
    m_state->setRebuildingThumbnails(false);

    // A reload asked for before the close reads nothing more of this catalogue.
    ++m_catalogueEpoch;
    QPointer<CatalogueSession> self(this);
    auto finish = [self, deleteScratch, done] {
        if (!self)
            return;
        // Kept as a function of its own because it may have to wait: prepareReloadOnPool runs it
        // once the last reader has left the package.
        auto reset = [self, deleteScratch, done] {
            if (!self)
                return;
            // The reset changes albums, annotations, items and selection one after the other; with
            // rebuilds suspended the display list doesn't rebuild for each step.
            self->m_displayList->withRebuildsSuspended([&] { self->resetForNewCatalogue(deleteScratch); });
            if (done)
                done();
        };
        // Readers still in the package would race the removal of a scratch package's files.
        if (deleteScratch && self->m_reloadReadsInFlight > 0)
            self->m_afterReloadReads.push_back(std::move(reset));
        else
            reset();
    };
    auto closeReader = [self, finish] {
        if (!self)
            return;
        // The wait holds this thread until the reader has closed its files, so they are no longer
        // open when the package is removed or another one is loaded.
        if (auto thumbnails = self->m_state->thumbnails()) {
            thumbnails->submit([](Branwick::ThumbnailProvider& t) { t.close(); }).wait();
        }
        finish();
    };
    // Without a store there are no comments to write and no log to fold in, but the reader and the
    // session's state are still seen to.
    if (!m_state->store()) {
        closeReader();
        return;
    }
    // The comments must be written before the store closes, as the text is cleared by the reset
    // and would be lost.
    flushComments([self, closeReader] {
        if (!self)
            return;
        auto store = self->m_state->store();
        if (!store) {
            closeReader();
            return;
        }
        store->post(
            [](CatalogueStore& s) {
                try {
                    s.checkpoint();
                } catch (const SQLiteError&) {
                    // Closing goes on; the log is folded in at the next open.
                }
                s.close();
            },
            self.data(), [closeReader](std::future<void>) { closeReader(); });
    });
}

// Writes edited comments now instead of waiting for the timer. done runs whether there was nothing
// to write, the write worked or it failed, so closing and saving are not held up by it.
void CatalogueSession::flushComments(std::function<void()> done)
{
    if (!m_commentsDirty) {
        if (done)
            done();
        return;
    }
    // The timer and the store it would write to are dropped together, so the same text isn't
    // posted a second time by writeComments.
    m_commentsTimer->stop();
    m_commentsStore.reset();
    if (!m_state->store()) {
        m_commentsDirty = false;
        if (done)
            done();
        return;
    }
    const QString text = m_catalogueComments;
    QPointer<CatalogueSession> self(this);
    m_state->store()->post([text](CatalogueStore& s) { s.setInfo(QStringLiteral("comments"), text); }, this,
        [self, done](std::future<void> result) {
            // After a failed write the flag stays set, and the next flush tries again.
            if (self && self->commentsWriteFinished(result))
                self->m_commentsDirty = false;
            if (done)
                done();
        });
}

// Starts the work that fills gaps in a catalogue just loaded. Place lookups go on by themselves
// only if the catalogue's marker says "1", that is, if they were started in it before.
void CatalogueSession::startLoadedCatalogueWork()
{
    m_backfills->startSampleColorBackfill();
    m_backfills->startCoordinateBackfill();
    if (!m_state->store())
        return;
    const std::uint64_t epoch = m_catalogueEpoch;
    QPointer<CatalogueSession> self(this);
    m_state->store()->post([](CatalogueStore& s) { return s.infoValue(PlaceLookup::startedKey); }, this,
        [self, epoch](std::future<std::optional<QString>> value) {
            try {
                // The epoch is compared first: the answer belongs to the catalogue that was asked
                // and must not start lookups in the next one.
                if (self && self->m_catalogueEpoch == epoch && value.get() == QStringLiteral("1"))
                    self->m_placeLookup->lookUpPlaces();
            } catch (const std::exception&) {
                // Unread, the marker only waits for the user to ask.
            }
        });
}

// Takes the outcome of a comments write and returns whether the text is stored. The callers clear
// the dirty flag on true only.
bool CatalogueSession::commentsWriteFinished(std::future<void>& result)
{
    try {
        result.get();
        return true;
    } catch (...) {
        // The comments stay unsaved, so a later edit, save or close writes them again.
        const std::exception_ptr error = std::current_exception();
        qCWarning(sessionLog).noquote() << "[session] Couldn't save the comments:" << describeError(error);
        setLastErrorMessage(QStringLiteral("Couldn't save the comments: %1").arg(plainErrorDescription(error)));
        return false;
    }
}

// Loads a package in stages, each begun by the callback of the one before: the store, the
// thumbnail reader, the settings, the label definitions and then the items. After each stage it
// checks that the session exists and that the catalogue wasn't closed meanwhile. done gets null on
// success, the error of a failed stage, or LoadAbandoned after a close.
void CatalogueSession::loadCatalogue(const QString& packagePath, bool isDocument, Completion done)
{
    const QString database = databasePathOf(packagePath);
    // Open again until its window lets go of it.
    if (!isDocument)
        ScratchCatalogues::clearClosedMark(packagePath);
    QPointer<CatalogueSession> self(this);
    // Checked after self: true once closeCatalogue has run since the load began.
    auto stale = [self, generation = m_loadGeneration] { return self->m_loadGeneration != generation; };
    runDetached<std::shared_ptr<CatalogueStore>>(
        this,
        [database] {
            // A catalogue, saved or not, has its database already: none is made inside any folder,
            // where a scratch package used to be, or over an empty file.
            return std::shared_ptr<CatalogueStore>(CatalogueStore::openExisting(database));
        },
        [self, stale, database, packagePath, isDocument, done](std::future<std::shared_ptr<CatalogueStore>> opened) {
            if (!self)
                return;
            if (stale()) {
                done(std::make_exception_ptr(LoadAbandoned {}));
                return;
            }
            try {
                // get() throws again what failed while opening; the catch passes it on, and the
                // later stages don't run.
                self->m_state->setStore(opened.get());
            } catch (...) {
                done(std::current_exception());
                return;
            }
            runDetached<std::shared_ptr<Branwick::ThumbnailProvider>>(
                self.data(), [database] { return openThumbnailReader(database); },
                [self, stale, packagePath, isDocument, done](
                    std::future<std::shared_ptr<Branwick::ThumbnailProvider>> reader) {
                    if (!self)
                        return;
                    if (stale()) {
                        done(std::make_exception_ptr(LoadAbandoned {}));
                        return;
                    }
                    try {
                        self->m_state->setThumbnails(reader.get());
                    } catch (...) {
                        done(std::current_exception());
                        return;
                    }
                    // A document is put among the recent catalogues as soon as its files could be
                    // opened, before its items are read. For a scratch package the document path
                    // is cleared, so Save asks for a place.
                    if (isDocument) {
                        self->setCatalogueURL(packagePath);
                        if (self->m_services.recents)
                            self->m_services.recents->add(packagePath);
                    } else {
                        self->setScratchURL(packagePath);
                        self->setCatalogueURL(std::nullopt);
                    }
                    const std::vector<QString> keys { QStringLiteral("thumb_tier"), QStringLiteral("locked"),
                        QStringLiteral("comments"), QStringLiteral("sortField"), QStringLiteral("sortAscending"),
                        QStringLiteral("manualSortActive") };
                    self->m_state->store()->post(
                        [keys](CatalogueStore& s) {
                            // Used when the stored size can't be read; a missing setting must not
                            // keep the catalogue from opening.
                            int pixels = 256;
                            try {
                                pixels = s.thumbMaxPx();
                            } catch (const SQLiteError&) {
                            }
                            std::map<QString, QString> info;
                            for (const QString& key : keys) {
                                try {
                                    if (auto value = s.infoValue(key))
                                        info.emplace(key, *value);
                                } catch (const SQLiteError&) {
                                    // A setting that cannot be read counts as missing.
                                }
                            }
                            return std::make_pair(pixels, info);
                        },
                        self.data(),
                        [self, stale, done](std::future<std::pair<int, std::map<QString, QString>>> settings) {
                            if (!self)
                                return;
                            if (stale()) {
                                done(std::make_exception_ptr(LoadAbandoned {}));
                                return;
                            }
                            const auto [pixels, info] = settings.get();
                            self->applyLoadedSettings(info, pixels);
                            self->loadLabelDefinitions([self, stale, done] {
                                if (!self)
                                    return;
                                if (stale()) {
                                    done(std::make_exception_ptr(LoadAbandoned {}));
                                    return;
                                }
                                self->reloadFromStore([self, stale, done](std::exception_ptr error) {
                                    // A close during the reload wins over its outcome:
                                    // finishReload also reports success for results it threw away,
                                    // and the caller must not take that for a loaded catalogue.
                                    if (self && stale())
                                        error = std::make_exception_ptr(LoadAbandoned {});
                                    if (!error && self) {
                                        self->refreshCatalogueFileSize();
                                        self->m_missingFlags->refresh();
                                        self->startLoadedCatalogueWork();
                                        // After the opening has returned, not inside its chain.
                                        if (self->m_state->isWindowAttached() && !self->grantLostRootIDs().empty())
                                            QTimer::singleShot(0, self, [self] {
                                                if (self && self->m_state->isWindowAttached())
                                                    self->m_sourceAccess->presentLostGrantAlert();
                                            });
                                    }
                                    done(error);
                                });
                            });
                        });
                });
        });
}

// Applies the settings as text read from the store; each one missing has a default. Nothing is
// written back from here except what the parts' own setters do.
void CatalogueSession::applyLoadedSettings(const std::map<QString, QString>& info, int thumbMaxPx)
{
    auto value = [&](const char* key) -> std::optional<QString> {
        auto found = info.find(QString::fromLatin1(key));
        return found == info.end() ? std::nullopt : std::optional<QString>(found->second);
    };
    // The stored pixel size is set before the tier, which is the order of size as it is and size
    // as it is wanted.
    setStoredThumbnailPixel(thumbMaxPx);
    int tierPixels = thumbMaxPx;
    if (auto stored = value("thumb_tier")) {
        // Clamped before it is narrowed to int: 5000000000 becomes INT_MAX rather than some
        // smaller number that might pass for a tier.
        if (auto parsed = Branwick::parseDecimalInteger(*stored))
            tierPixels = int(std::clamp<std::int64_t>(*parsed, INT_MIN, INT_MAX));
    }
    // The stored tier comes first, then the tier matching the real thumbnail size, then the
    // standard one.
    auto tier = thumbnailTierFromPixels(tierPixels);
    if (!tier)
        tier = thumbnailTierFromPixels(thumbMaxPx);
    setThumbnailTier(tier.value_or(ThumbnailTier::standard));
    // Anything but "1", a missing value included, means unlocked.
    m_state->setLocked(value("locked") == QStringLiteral("1"));
    setCatalogueComments(value("comments").value_or(QString()));
    // The text has just come from the store, so there is nothing to write back.
    m_commentsDirty = false;
    std::optional<Branwick::SortField> sortField;
    if (auto field = value("sortField"))
        sortField = Branwick::sortFieldFromRaw(*field);
    std::optional<bool> manual;
    if (auto stored = value("manualSortActive"))
        manual = *stored == QStringLiteral("1");
    // A missing value is not equal to "0", so the order is ascending unless the catalogue says
    // otherwise. The manual flag is passed on as none when missing, which leaves that choice to
    // the sorting part.
    m_sorting->applyLoadedSort(sortField, value("sortAscending") != QStringLiteral("0"), manual);
}

// Takes the labels stored in the catalogue, or the preferred ones when none can be read or
// decoded. done runs either way, but not once the session has gone.
void CatalogueSession::loadLabelDefinitions(std::function<void()> done)
{
    QPointer<CatalogueSession> self(this);
    auto fallBack = [self, done] {
        if (!self)
            return;
        self->setLabelDefinitions(self->preferredLabelDefinitions());
        // The fallback is written into the catalogue, so from then on it has labels of its own and
        // a later change of the preferences doesn't alter them.
        if (self->m_state->store()) {
            const QString text = LabelDefinition::encodeList(self->m_state->labelDefinitions());
            self->writeInfoQuietly(QStringLiteral("labelDefinitions"), text);
        }
        done();
    };
    if (!m_state->store()) {
        fallBack();
        return;
    }
    m_state->store()->post([](CatalogueStore& s) { return s.infoValue(QStringLiteral("labelDefinitions")); }, this,
        [self, done, fallBack](std::future<std::optional<QString>> stored) {
            if (!self)
                return;
            std::optional<QString> text;
            try {
                text = stored.get();
            } catch (...) {
            }
            if (auto list = LabelDefinition::decodeList(text)) {
                self->setLabelDefinitions(*list);
                done();
                return;
            }
            fallBack();
        });
}

// --- Reloading ---

// What a reload reads through the store.
struct LoadedCatalogue {
    std::vector<Album> albums;
    // Holds albums with stored members only, each with an entry even when it is empty; smart
    // albums work out theirs from a query.
    MembersByAlbum membership;
    // Read here only when the items do not come from the catalogue's rows (a test's loader).
    std::vector<ItemID> libraryOrder;
    // An album is missing here when it has no manual order of its own.
    std::map<std::int64_t, std::vector<ItemID>> albumOrders;
    std::map<QString, PlaceName> placeCells;
    std::vector<AlbumFolder> folders;
    std::vector<SidebarEntryID> topLevelOrder;
    // The children of each folder by its ID; the entries outside any folder are in topLevelOrder.
    std::map<std::int64_t, std::vector<SidebarEntryID>> folderOrder;
    std::vector<ImportRoot> roots;
};

// What the pool makes of it, for the session to take over.
struct ReloadPreparation {
    std::shared_ptr<ItemLibrary> library;
    // The live rows of the new library in sort order. They mean nothing in the library the session
    // still shows.
    std::vector<Row> sorted;
    // The maps as read, made and compared with the session's here: at 200,000 annotated items a copy
    // or a comparison holds the window for hundreds of milliseconds, and so does freeing them.
    std::shared_ptr<AnnotationsByID> annotations;
    std::shared_ptr<TermsByID> terms;
    bool annotationsAsBefore = false; // equal to the session's map when the reload began
    bool termsAsBefore = false;
    // As read, before items that have gone were taken out and new ones added. Kept beside the
    // reconciled order so that storeReconciledOrders can tell whether it has to write.
    std::vector<ItemID> storedLibraryOrder;
    std::vector<ItemID> libraryOrder;
    std::map<std::int64_t, std::vector<ItemID>> albumOrders;
    // Whether the new library holds the session's items at the same rows, as the library stood at
    // the given change count; none when it changed while they were compared.
    std::optional<bool> sameAsBefore;
    std::uint64_t changesBefore = 0;
    // The system's mount table, read here for the sources' reachability.
    std::optional<Branwick::SourceReachability::Mounts> mounts;
};

namespace {

// Runs on the store's executor, and what it reads fits together because the store's own writes
// wait their turn there. It leaves out the items, annotations and terms, which prepareReload reads
// with other connections.
LoadedCatalogue readCatalogue(CatalogueStore& s, bool readsLibraryOrder)
{
    LoadedCatalogue loaded;
    loaded.albums = s.loadAlbums();
    {
        // Prepared once and run for each album. SQLite refuses to bind a parameter while a
        // statement is still stepping, hence the reset at the start of each round.
        auto statement = s.database().prepare(QStringLiteral("SELECT item_id FROM album_items WHERE album_id = ?1"));
        for (const Album& album : loaded.albums) {
            if (album.isSmart())
                continue;
            statement->reset();
            statement->bindInt64(album.id, 1);
            std::vector<ItemID> members;
            while (statement->step()) {
                if (auto id = statement->columnInt64(0))
                    members.push_back(*id);
            }
            loaded.membership.emplace(album.id, AlbumMembers(std::move(members)));
        }
    }
    // Otherwise the item reader takes it from the rows it reads anyway: a scan of its own would
    // read the whole items table once more, alone.
    if (readsLibraryOrder)
        loaded.libraryOrder = s.loadManualOrder();
    for (const Album& album : loaded.albums) {
        if (album.isSmart())
            continue;
        auto order = s.loadAlbumManualOrder(album.id);
        // No entry is made for an empty order, as it would pass for a manual order with nothing in
        // it.
        if (!order.empty())
            loaded.albumOrders.emplace(album.id, std::move(order));
    }
    // May fail without failing the reload, as the annotations and terms may (read beside the items).
    try {
        loaded.placeCells = s.loadPlaceCells();
    } catch (const SQLiteError&) {
    }
    loaded.folders = s.loadFolders();
    loaded.topLevelOrder = s.folderChildren(std::nullopt);
    for (const AlbumFolder& folder : loaded.folders)
        loaded.folderOrder.emplace(folder.id, s.folderChildren(folder.id));
    loaded.roots = s.loadRoots();
    return loaded;
}

// Reads the items with their own connections, off the store's executor, so its writes go on.
ReloadPreparation prepareReload(const LoadedCatalogue& loaded, const SortOrder& order, const QString& databasePath,
    const AnnotationsByID& annotationsBefore, const TermsByID& termsBefore, const ItemLibrary& libraryBefore,
    std::uint64_t changesBefore, bool readsMounts)
{
    ReloadPreparation preparation;
    // The annotations and terms are read on a connection of their own while the items are read;
    // either may fail without failing the reload.
    std::exception_ptr readerFailure;
    // This thread writes the annotations, the terms, their two comparison flags and readerFailure,
    // and nothing else; the code beside it writes the other fields. They need no lock for that
    // reason, but nobody may read these fields before the join.
    std::thread annotationsReader([&] {
        try {
            std::shared_ptr<Branwick::SQLiteDatabase> db;
            try {
                db = Branwick::SQLiteDatabase::open(databasePath, Branwick::SQLiteDatabase::Threading::ownerThread,
                    Branwick::SQLiteDatabase::Creation::existingOnly);
                db->execute(QStringLiteral("PRAGMA query_only=ON;"));
            } catch (const SQLiteError&) {
            }
            preparation.annotations = makeFreedInBackground<AnnotationsByID>();
            preparation.terms = makeFreedInBackground<TermsByID>();
            if (db) {
                try {
                    *preparation.annotations = CatalogueStore::readAnnotations(*db);
                } catch (const SQLiteError&) {
                }
                try {
                    // Straight into the flat form: a map of every row first would be as large
                    // again, and left to the allocator after.
                    TermsByID& terms = *preparation.terms;
                    // Terms with the same field name tend to follow one another, so the parsed
                    // field is kept until the name changes. Names that stand for no known field
                    // are passed over.
                    QString lastRaw;
                    std::optional<TermField> lastField;
                    CatalogueStore::forEachTerm(*db, [&](ItemID id, const QString& raw, const QString& value) {
                        if (raw != lastRaw) {
                            lastRaw = raw;
                            lastField = termFieldFromRaw(raw);
                        }
                        if (lastField)
                            terms.append(id, *lastField, value);
                    });
                } catch (const SQLiteError&) {
                    // Terms are added while the rows are read, so a failure halfway would leave
                    // some of them; none at all is the same outcome as a failed opening.
                    preparation.terms->clear();
                }
            }
            // Compared on this thread with the maps the session had when the reload began. Equal
            // maps let the session see that nothing changed without walking them itself.
            preparation.annotationsAsBefore = *preparation.annotations == annotationsBefore;
            preparation.termsAsBefore = *preparation.terms == termsBefore;
        } catch (...) {
            // An exception that leaves a thread's function ends the process, so it is carried over
            // and thrown again after the join.
            readerFailure = std::current_exception();
        }
    });
    // If loading or sorting throws, the thread must be joined before its std::thread is destroyed,
    // or the process terminates. This object is declared after the thread and the preparation, so
    // it is destroyed before either of them.
    struct JoinReader {
        std::thread& thread;
        ~JoinReader()
        {
            if (thread.joinable())
                thread.join();
        }
    } joinReader { annotationsReader };
    // An assigned loader doesn't deliver the library's manual order, so the one readCatalogue took
    // from the store is used. Otherwise the order comes out of the same reading as the items.
    const auto& loader = CatalogueSession::itemLibraryLoader();
    if (loader) {
        preparation.library = loader(databasePath);
        preparation.storedLibraryOrder = loaded.libraryOrder;
    } else {
        preparation.library = ItemLibrary::load(databasePath, {}, &preparation.storedLibraryOrder);
    }
    // Sorted by the order that was current when the reload began.
    preparation.sorted = sortRows(*preparation.library, preparation.library->liveRows(), order);
    // Compared here, where a million items take no frame from the window.
    preparation.changesBefore = changesBefore;
    preparation.sameAsBefore = libraryBefore.sameRowsAndItemsAt(changesBefore, *preparation.library);
    if (readsMounts)
        preparation.mounts = Branwick::SourceReachability::currentMounts();
    // Without a stored order the library has none, and making one up here would have it written to
    // the store.
    if (!preparation.storedLibraryOrder.empty()) {
        preparation.libraryOrder
            = CatalogueSession::reconcileManualOrder(preparation.storedLibraryOrder, *preparation.library);
    }
    static const AlbumMembers none;
    // Orders are matched with the members read in the same pass. An album without a member entry
    // is treated as empty, so nothing of its old order is kept.
    for (const auto& [albumID, stored] : loaded.albumOrders) {
        const auto members = loaded.membership.find(albumID);
        preparation.albumOrders.emplace(albumID,
            CatalogueSession::reconcileManualOrder(
                stored, members == loaded.membership.end() ? none : members->second));
    }
    // The readers' and the sort's buffers are gone by now. Handing them back walks every heap,
    // which the session need not wait for.
    annotationsReader.join();
    // Only now, after the join, may the failure be read; thrown here it fails the whole reload,
    // unlike the SQLite errors swallowed in the thread.
    if (readerFailure)
        std::rethrow_exception(readerFailure);
    workPool().start([] { Branwick::releaseFreeMemory(); });
    return preparation;
}

// The orders the reload reconciled with the items, where they differ from the stored ones.
void storeReconciledOrders(CatalogueStore& store, const LoadedCatalogue& loaded, const ReloadPreparation& preparation)
{
    // Nothing is written when the reconciled order equals the stored one, so a plain reload leaves
    // the database alone. The write is posted and not waited for.
    if (!preparation.storedLibraryOrder.empty() && preparation.storedLibraryOrder != preparation.libraryOrder)
        store.post([order = preparation.libraryOrder](CatalogueStore& s) { s.setManualOrder(order); });
    for (const auto& [albumID, order] : preparation.albumOrders) {
        const auto stored = loaded.albumOrders.find(albumID);
        if (stored == loaded.albumOrders.end() || stored->second != order)
            store.post(
                [albumID = albumID, order = order](CatalogueStore& s) { s.setAlbumManualOrder(albumID, order); });
    }
}
} // namespace

// Makes an order match the members: it keeps the known ids at their first place, then adds the
// members the order lacks, ascending. With members 2, 3, 5 the order 5, 9, 5, 2 loses the 9 and
// the second 5, and the missing 3 goes to the end: 5, 2, 3.
std::vector<ItemID> CatalogueSession::reconcileManualOrder(const std::vector<ItemID>& order, const AlbumMembers& ids)
{
    std::vector<ItemID> result;
    result.reserve(ids.size());
    // By place among the members, which are ascending.
    std::vector<bool> kept(ids.size());
    for (ItemID id : order) {
        const auto member = std::lower_bound(ids.begin(), ids.end(), id);
        if (member == ids.end() || *member != id)
            continue;
        const auto place = std::size_t(member - ids.begin());
        if (!kept[place]) {
            kept[place] = true;
            result.push_back(id);
        }
    }
    for (std::size_t place = 0; place < ids.size(); ++place) {
        if (!kept[place])
            result.push_back(ids.ids()[place]);
    }
    return result;
}

// The same for the whole library, where the row of an ID serves as its place instead of a binary
// search. Unknown ids and repeats are dropped and live items not in the order are appended by
// ascending ID.
std::vector<ItemID> CatalogueSession::reconcileManualOrder(const std::vector<ItemID>& order, const ItemLibrary& library)
{
    std::vector<ItemID> result;
    result.reserve(library.size());
    std::vector<bool> kept(library.rowCount());
    for (ItemID id : order) {
        const Row row = library.rowOf(id);
        if (row != noRow && !kept[row]) {
            kept[row] = true;
            result.push_back(id);
        }
    }
    std::vector<ItemID> rest;
    rest.reserve(library.size() - result.size());
    for (Row row = 0; row < library.rowCount(); ++row) {
        if (library.isLive(row) && !kept[row])
            rest.push_back(library.ids()[row]);
    }
    // Rows needn't be in the order of their ids, so the appended ids are sorted, but the sort is
    // skipped when they already are.
    if (!std::is_sorted(rest.begin(), rest.end()))
        std::sort(rest.begin(), rest.end());
    result.insert(result.end(), rest.begin(), rest.end());
    return result;
}

// The number goes up together with the invalidation, so that work begun for the old index can be
// told from later work.
void CatalogueSession::invalidateMetadataIndex()
{
    ++m_metadataIndexEpoch;
    m_metadataIndex->invalidate();
}

// Reads the whole catalogue again in stages: albums and orders on the store's executor, items and
// sorting on the pool, then taking over the result on this thread. The window goes on working
// meanwhile. Overlapping calls are allowed; the newest one wins and the callers of older ones are
// answered through finishReload.
void CatalogueSession::reloadFromStore(Completion done)
{
    if (!m_state->store()) {
        if (done)
            done(nullptr);
        return;
    }
    invalidateMetadataIndex();
    auto store = m_state->store();
    // The epoch tells whether the window still shows the same catalogue, the request number
    // whether a newer reload was asked for. Both are copied into the callbacks and compared when
    // the results come back.
    const std::uint64_t epoch = m_catalogueEpoch;
    const std::uint64_t request = ++m_reloadRequest;
    QPointer<CatalogueSession> self(this);
    const bool readsLibraryOrder = bool(itemLibraryLoader());
    store->post(
        [readsLibraryOrder](
            CatalogueStore& s) { return std::make_shared<LoadedCatalogue>(readCatalogue(s, readsLibraryOrder)); },
        this,
        [self, store, epoch, request, done](std::future<std::shared_ptr<LoadedCatalogue>> read) {
            if (!self)
                return;
            std::shared_ptr<LoadedCatalogue> loaded;
            try {
                loaded = read.get();
            } catch (...) {
                self->finishReload(request, done, std::current_exception());
                return;
            }
            // The catalogue was closed during the read, so the pool isn't given a file that may be
            // about to go.
            if (epoch != self->m_catalogueEpoch) {
                self->finishReload(request, done, nullptr);
                return;
            }
            self->prepareReloadOnPool(std::move(loaded), store, epoch, request, done);
        });
}

// Sends the second stage of a reload to the pool and takes its result back. The sort order, the
// change count and the current maps are captured on this thread first, so the pool reads none of
// the session's members.
void CatalogueSession::prepareReloadOnPool(std::shared_ptr<LoadedCatalogue> loaded,
    const std::shared_ptr<CatalogueStore>& store, std::uint64_t epoch, std::uint64_t request, const Completion& done)
{
    const SortOrder order = m_sorting->sortOrder();
    ++m_reloadReadsInFlight;
    // Shared pointers, so the library and maps being compared live on even if the session replaces
    // them before the pool is done.
    ReloadBaseline before { m_state->sharedLibrary(), m_state->sharedAnnotationsByID(), m_state->sharedTermsByID() };
    const std::uint64_t changesBefore = before.library->changeCount();
    const bool readsMounts = m_sourceAccess->readsSystemMounts();
    QPointer<CatalogueSession> self(this);
    runDetached<std::shared_ptr<ReloadPreparation>>(
        this,
        [loaded, order, path = store->databasePath(), before, changesBefore, readsMounts] {
            return std::make_shared<ReloadPreparation>(prepareReload(
                *loaded, order, path, *before.annotations, *before.terms, *before.library, changesBefore, readsMounts));
        },
        [self, store, epoch, request, loaded, done, before](std::future<std::shared_ptr<ReloadPreparation>> prepared) {
            if (!self)
                return;
            // Counted down before the result is looked at, so a failed read frees a waiting close
            // as well. The reset that then runs moves the epoch on, and the check further down
            // throws this result away.
            if (--self->m_reloadReadsInFlight == 0) {
                for (auto& waiting : std::exchange(self->m_afterReloadReads, {}))
                    waiting();
            }
            std::shared_ptr<ReloadPreparation> preparation;
            try {
                preparation = prepared.get();
            } catch (...) {
                self->finishReload(request, done, std::current_exception());
                return;
            }
            // The window turned to another catalogue meanwhile, or a newer reload was asked for
            // (its snapshot is newer than this one): this result is not applied.
            if (epoch != self->m_catalogueEpoch || request != self->m_reloadRequest) {
                self->finishReload(request, done, nullptr);
                return;
            }
            // Written to the store the orders were read from, and only for results that are
            // applied; an outdated result must not overwrite a newer order.
            storeReconciledOrders(*store, *loaded, *preparation);
            self->applyReload(*loaded, *preparation, before);
            self->finishReload(request, done, nullptr);
        });
}

void CatalogueSession::applyReload(
    const LoadedCatalogue& loaded, ReloadPreparation& preparation, const ReloadBaseline& before)
{
    // Rebuilds of the display list wait while this batch exists, since the albums, terms and items
    // pass through states that don't fit together. It is an optional so that it can be ended by
    // hand before the end of the method.
    std::optional<DisplayList::RebuildBatch> batch(std::in_place, *m_displayList);
    m_albumTree->assignAlbums(loaded.albums);
    // The new library's replacement below evaluates the smart albums.
    m_smartAlbums->setSuppressMembershipRefresh(true);
    m_albumTree->assignMembership(loaded.membership);
    m_smartAlbums->setSuppressMembershipRefresh(false);
    // Set before the items are replaced, so that the change announced there finds the new manual
    // orders.
    m_manualOrdering->assignOrders(preparation.libraryOrder, preparation.albumOrders);
    m_state->replaceAnnotationsByID(
        std::move(preparation.annotations), before.annotations, preparation.annotationsAsBefore);
    m_state->setPlaceCells(loaded.placeCells);
    m_counts->placeNamesChanged();
    m_state->replaceTermsByID(std::move(preparation.terms), before.terms, preparation.termsAsBefore);
    m_albumTree->assignFolders(loaded.folders, loaded.topLevelOrder, loaded.folderOrder);
    // Remembered for later: the sort has to be restored after the new items are in, but the album
    // must be left before the display list looks at it.
    const bool albumGone = leaveVanishedAlbumAndFolder(loaded.albums, loaded.folders);
    std::map<std::int64_t, ImportRoot> roots;
    for (const ImportRoot& root : loaded.roots)
        roots.emplace(root.id, root);
    m_state->setRoots(std::move(roots));
    // Rows sorted for the old library are of no use any more.
    m_sorting->abandonBackgroundSort();
    const ItemLibrary& library = *preparation.library;
    // The comparison made on the pool holds while the library is the one it read.
    std::optional<bool> sameAsCurrent;
    if (m_state->sharedLibrary() == before.library && m_state->library().changeCount() == preparation.changesBefore)
        sameAsCurrent = preparation.sameAsBefore;
    replaceItems(preparation.library, std::move(preparation.sorted), sameAsCurrent);
    m_state->bumpSortGeneration();
    // The vanished album may have had a sort of its own, so the stored one is applied again now
    // that the library is shown.
    if (albumGone)
        m_sorting->applyStoredSort();
    if (m_state->focusedItemID() && !library.contains(*m_state->focusedItemID()))
        setFocusedItemID(std::nullopt);
    // Ends the suspension. From here on the display list follows the new items, before metadata
    // and source access are dealt with.
    batch.reset();
    const auto& shownAlbums = albums();
    // The metadata index is loaded only for those who need it, the organize sidebar or an album
    // whose query tests metadata, as loading was undone by the invalidation at the start of the
    // reload.
    const bool queriesUseMetadata = std::any_of(shownAlbums.begin(), shownAlbums.end(),
        [](const Album& album) { return album.query && album.query->usesMetadata(); });
    if (m_organizePanel->sidebarMode() == Branwick::SidebarMode::organize || queriesUseMetadata)
        m_metadataIndex->ensure();
    // Every reload retries the sources without access and starts watching over.
    m_folderWatcher->catalogueReloaded();
    // The table read on the pool serves while a test's table has not replaced it since.
    m_sourceAccess->resolveRootAccess(
        m_sourceAccess->readsSystemMounts() ? std::move(preparation.mounts) : std::nullopt);
    refreshCatalogueFileSize();
}

// Leaves an album or folder on show that the reloaded catalogue no longer has, for example after a
// failed write was undone by a reload. Returns whether the album was gone, which decides if the
// sort must be restored.
bool CatalogueSession::leaveVanishedAlbumAndFolder(
    const std::vector<Album>& loadedAlbums, const std::vector<AlbumFolder>& loadedFolders)
{
    const auto activeAlbum = activeAlbumID();
    const bool albumGone = activeAlbum
        && std::none_of(loadedAlbums.begin(), loadedAlbums.end(), [&](const Album& a) { return a.id == *activeAlbum; });
    if (albumGone)
        setActiveAlbumID(std::nullopt);
    if (const auto activeFolder = activeFolderID(); activeFolder
        && std::none_of(
            loadedFolders.begin(), loadedFolders.end(), [&](const AlbumFolder& f) { return f.id == *activeFolder; }))
        setActiveFolderID(std::nullopt);
    return albumGone;
}

// Answers the callers of reloads, whatever order they end in. With requests 1, 2 and 3, the first
// two wait in m_reloadWaiters until 3 ends and get its outcome. If 3 has ended before 2 comes in,
// the caller of 2 is answered at once without an error.
void CatalogueSession::finishReload(std::uint64_t request, const Completion& done, std::exception_ptr error)
{
    if (request < m_reloadRequest) {
        // A newer reload reflects the database after this one; this caller waits for it, unless it
        // has finished already.
        if (m_finishedReloadRequest < m_reloadRequest) {
            m_reloadWaiters.push_back(done);
        } else if (done) {
            done(nullptr);
        }
        return;
    }
    m_finishedReloadRequest = request;
    // Taken out of the member before anyone is called, because a callback may start another reload
    // and add to the list.
    std::vector<Completion> waiters = std::exchange(m_reloadWaiters, {});
    if (done)
        done(error);
    for (const Completion& waiter : waiters) {
        if (waiter)
            waiter(error);
    }
}

// --- Reset ---

void CatalogueSession::resetForNewCatalogue(bool deleteScratch)
{
    // The parts forget their own state on this; what follows is the session's and the shared state's.
    Q_EMIT m_state->catalogueResetting();
    // Outdates the reloads and lookups that were begun between the start of the close and this
    // point.
    ++m_catalogueEpoch;
    m_state->setStore(nullptr);
    m_state->setThumbnails(nullptr);
    if (m_catalogueAccessURL) {
        stopAccess(m_services.bookmarks, *m_catalogueAccessURL);
        m_catalogueAccessURL.reset();
    }
    // A scratch package is deleted only here, after the store and the reader were closed and
    // dropped. The path is still needed for it, so it is cleared afterwards. A catalogue with a
    // document path is never deleted.
    if (deleteScratch && !m_catalogueURL && m_scratchURL)
        QDir(*m_scratchURL).removeRecursively();
    setScratchURL(std::nullopt);
    setCatalogueURL(std::nullopt);
    m_state->setLocked(false);
    setCatalogueComments(QString());
    m_commentsTimer->stop();
    m_commentsStore.reset();
    m_commentsDirty = false;
    // The counts drop what they made of the cells once the cells are gone, not before.
    m_state->setPlaceCells({});
    m_counts->placeNamesChanged();
    m_gridScrollMemory = {};
    m_state->setAnnotationsByID(std::make_shared<AnnotationsByID>());
    m_state->setTermsByID(std::make_shared<TermsByID>());
    // The labels of the old catalogue go with it; an empty window shows the preferred ones again.
    setLabelDefinitions(preferredLabelDefinitions());
    // The parts hear of the empty library before the selection and focus are cleared, as after
    // any replacement; an index loaded meanwhile is of no catalogue and goes with the epoch.
    replaceItems(std::make_shared<ItemLibrary>(), {});
    setSelection({});
    setFocusedItemID(std::nullopt);
    m_state->setRoots({});
    invalidateMetadataIndex();
    // Undo entries name the old catalogue's items; they must not act on the next one.
    m_undoManager->removeAllActions();
    m_restoredIDs->clear();
}

// --- Saving ---

bool CatalogueSession::canSave() const
{
    // Saving may move or copy the package's files, so it is refused while a job could still be
    // writing to them or reading from them.
    return m_state->store() && !m_state->isImporting() && !m_state->isExporting() && !m_state->isRegenerating()
        && !m_state->isRebuildingThumbnails() && !m_isSaving;
}

// The ground for the question before another catalogue is opened. An empty scratch catalogue
// counts as nothing to lose.
bool CatalogueSession::hasUnsavedScratchItems() const
{
    return !m_catalogueURL && !m_state->library().empty();
}

void CatalogueSession::save()
{
    if (!canSave())
        return;
    if (!m_catalogueURL)
        saveAs();
    else
        checkpoint();
}

// Folds the write-ahead log into the database file while the catalogue stays open. A failure is
// shown as a message; done runs in either case and isn't told the outcome.
void CatalogueSession::checkpoint(std::function<void()> done)
{
    if (!m_state->store()) {
        if (done)
            done();
        return;
    }
    QPointer<CatalogueSession> self(this);
    m_state->store()->post([](CatalogueStore& s) { s.checkpoint(); }, this,
        [self, done](std::future<void> result) {
            try {
                result.get();
            } catch (...) {
                if (self) {
                    qCCritical(sessionLog).noquote()
                        << "[session] checkpoint failed:" << describeError(std::current_exception());
                    self->setLastErrorMessage(
                        QStringLiteral("Save couldn't complete right now \u2014 try again in a moment."));
                }
            }
            if (done)
                done();
        });
}

// Asks for a place and saves there. When saving isn't possible now, no picker is set or the user
// cancels, done gets false and nothing has changed.
void CatalogueSession::saveAs(std::function<void(bool)> done)
{
    if (!canSave() || !m_services.picker) {
        if (done)
            done(false);
        return;
    }
    // A saved catalogue is saved again beside itself unless the user goes elsewhere.
    const QString folder = m_catalogueURL ? QFileInfo(*m_catalogueURL).absolutePath() : QString();
    const auto destination = m_services.picker->chooseSaveLocation(catalogueName(), folder);
    if (!destination) {
        if (done)
            done(false);
        return;
    }
    QPointer<CatalogueSession> self(this);
    saveTo(*destination, [self, done] {
        if (done)
            done(self && self->m_catalogueURL.has_value());
    });
}

// Two existing paths are compared as file-system objects, which finds links to the same package. A
// destination that doesn't exist yet has no such identity, so the resolved paths are compared
// instead.
bool CatalogueSession::refersToSameFile(const QString& first, const QString& second)
{
    if (QFileInfo::exists(first) && QFileInfo::exists(second))
        return Branwick::PathForm::sameItem(first, second);
    return Branwick::PathForm::equivalent(resolvedPath(first), resolvedPath(second));
}

namespace {

// Whether path lies somewhere below folder (not folder itself). Each folder on the way up is
// compared as a file-system object, so a link to the folder, or another spelling of its name, is
// found as well as its own path.
bool liesInside(const QString& path, const QString& folder)
{
    // Starts at the parent folder, so path itself is not compared. For a destination in
    // "Lib.trovella/sub", first "sub" and then "Lib.trovella" is looked at, and the second one
    // matches.
    QString above = QFileInfo(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).path();
    for (;;) {
        if (QFileInfo::exists(above) && CatalogueSession::refersToSameFile(above, folder))
            return true;
        // At the root the parent is the folder itself, which ends the loop.
        const QString parent = QFileInfo(above).path();
        if (parent == above)
            return false;
        above = parent;
    }
}

} // namespace

// Saves to the destination by one of two ways. If it is the package already open, a checkpoint in
// place is enough. Otherwise the store is closed, a scratch package is moved or a document copied,
// and the result is opened in this window. The refusals come first, before anything is closed.
void CatalogueSession::saveTo(const QString& destination, std::function<void()> done)
{
    QPointer<CatalogueSession> self(this);
    auto finish = [self, done] {
        if (self)
            self->setIsSaving(false);
        if (done)
            done();
    };
    if (!m_state->store()) {
        finish();
        return;
    }
    const QString destinationPath = resolvedPath(destination);
    // Another window may have reserved the destination without having opened it yet, so the
    // pending paths are checked as well as the open sessions.
    bool pending = false;
    for (const QString& path : pendingOpenPaths())
        pending = pending || Branwick::PathForm::equivalent(path, destinationPath);
    CatalogueSession* other = openSession(destination);
    if (pending || (other && other != this)) {
        setLastErrorMessage(QStringLiteral("\u201C%1\u201D is open in another window \u2014 close it there first.")
                                .arg(QFileInfo(QDir::cleanPath(destination)).fileName()));
        finish();
        return;
    }
    const bool isScratch = !m_catalogueURL;
    // The package to save from: the document, or the scratch package when there is no document.
    // With neither there is nothing on disk to move.
    const std::optional<QString> source = m_catalogueURL ? m_catalogueURL : m_scratchURL;
    if (!source) {
        finish();
        return;
    }
    const bool samePackage = refersToSameFile(destination, *source);
    // Copied into itself, a package would hold its own copy, and that copy one more, until the
    // path grows too long; nothing is closed or copied.
    if (!samePackage && liesInside(destination, *source)) {
        setLastErrorMessage(
            QStringLiteral("\u201C%1\u201D can't be saved inside itself \u2014 choose a folder outside it.")
                .arg(QFileInfo(QDir::cleanPath(*source)).fileName()));
        finish();
        return;
    }
    setIsSaving(true);
    // A window closing during the save ends it after the files are in place, without reopening.
    SaveMove move { destination, *source, isScratch,
        [self, generation = m_loadGeneration] { return self->m_loadGeneration != generation; }, finish };
    // Pending comments are written while the store is still open, so they are part of what gets
    // saved. The store is checked again afterwards, since the window may have closed during the
    // write.
    flushComments([self, samePackage, move = std::move(move)] {
        if (!self || !self->m_state->store()) {
            move.finish();
            return;
        }
        if (samePackage)
            self->checkpointInPlace(move.finish);
        else
            self->closeAndMovePackage(move);
    });
}

// Here the store stays open and nothing is loaded again, so a failure leaves the catalogue in the
// window as it was and is only reported.
void CatalogueSession::checkpointInPlace(std::function<void()> finish)
{
    QPointer<CatalogueSession> self(this);
    m_state->store()->post([](CatalogueStore& s) { s.checkpoint(); }, this,
        [self, finish](std::future<void> result) {
            try {
                result.get();
            } catch (...) {
                if (self) {
                    const std::exception_ptr error = std::current_exception();
                    qCCritical(sessionLog).noquote() << "[session] save failed:" << describeError(error);
                    self->setLastErrorMessage(QStringLiteral("Save failed: ") + plainErrorDescription(error));
                }
            }
            finish();
        });
}

// Checkpoint and close run as one job on the executor, so no other write gets in between. The
// checkpoint brings the log's contents into the database file before the files are moved or
// copied. If it fails, failSave loads the source again.
void CatalogueSession::closeAndMovePackage(const SaveMove& move)
{
    QPointer<CatalogueSession> self(this);
    m_state->store()->post(
        [](CatalogueStore& s) {
            s.checkpoint();
            s.close();
        },
        this,
        [self, move](std::future<void> result) {
            if (!self)
                return;
            try {
                result.get();
            } catch (...) {
                self->failSave(std::current_exception(), move.source, !move.isScratch, std::nullopt, move.finish);
                return;
            }
            self->movePackageAndReopen(move);
        });
}

void CatalogueSession::movePackageAndReopen(const SaveMove& move)
{
    // Waits until the reader has let go of the files, since the package is moved or copied right
    // below.
    if (auto thumbnails = m_state->thumbnails())
        thumbnails->submit([](Branwick::ThumbnailProvider& t) { t.close(); }).wait();
    // The session lets go of both before the move, so nobody uses a store that is already closed
    // while the package changes its place.
    m_state->setStore(nullptr);
    m_state->setThumbnails(nullptr);
    try {
        moveOrCopyPackage(move.source, move.destination, move.isScratch, m_services.saveJournal);
    } catch (...) {
        failSave(std::current_exception(), move.source, !move.isScratch, std::nullopt, move.finish);
        return;
    }
    // The scratch package is no longer at this path, and a later reset must not take the path for
    // one to delete.
    if (move.isScratch)
        setScratchURL(std::nullopt);
    // This access was for the package the window had open before; the window goes on with the one
    // at the destination.
    if (m_catalogueAccessURL) {
        stopAccess(m_services.bookmarks, *m_catalogueAccessURL);
        m_catalogueAccessURL.reset();
    }
    if (move.closed()) {
        // Nothing reopens it, so at least Open Recent finds it.
        if (m_services.recents)
            m_services.recents->add(move.destination);
        qCInfo(sessionLog).noquote() << "[session] saved catalogue to" << move.destination;
        move.finish();
        return;
    }
    QPointer<CatalogueSession> self(this);
    // Opened again as a document, which sets the new path, adds the recent entry and reads
    // everything from the new place.
    loadCatalogue(move.destination, true, [self, move](std::exception_ptr error) {
        if (!self)
            return;
        // The window closed during the reopening. The files are in place, so this counts as a
        // finished save and not as an error.
        if (isAbandonedLoad(error)) {
            move.finish();
            return;
        }
        if (error) {
            // A moved scratch package is no longer at its source; the copy of a document is.
            const std::optional<QString> movedTo
                = move.isScratch ? std::optional<QString>(move.destination) : std::nullopt;
            self->failSave(error, move.source, !move.isScratch, movedTo, move.finish);
            return;
        }
        qCInfo(sessionLog).noquote() << "[session] saved catalogue to" << move.destination;
        move.finish();
    });
}

// Reports a failed save and puts the window back to work. Without movedTo the source is still
// there and is loaded again. With it the package has left the source, so the user is told its new
// place and the window is emptied. done runs at the end of either way.
void CatalogueSession::failSave(std::exception_ptr error, const QString& source, bool sourceIsDocument,
    const std::optional<QString>& movedTo, std::function<void()> done)
{
    qCCritical(sessionLog).noquote() << "[session] save failed:" << describeError(error);
    const QString description = plainErrorDescription(error);
    if (movedTo) {
        // The catalogue is whole at its new place but could not be opened there. Reopening the
        // source would show an empty catalogue; say where the user's work is instead, and keep it
        // within reach of Open Recent.
        setLastErrorMessage(QStringLiteral("Save failed: %1 \u2014 the catalogue is now at \u201C%2\u201D.")
                                .arg(description, QDir::toNativeSeparators(*movedTo)));
        if (m_services.recents)
            m_services.recents->add(*movedTo);
        // Called with false, so nothing on disk is deleted while the window is cleared.
        closeCurrentCatalogue(false, std::move(done));
        return;
    }
    setLastErrorMessage(QStringLiteral("Save failed: ") + description);
    // Go on with the catalogue the window had; a failure of this reopening is ignored.
    loadCatalogue(source, sourceIsDocument, [done](std::exception_ptr) { done(); });
}

// --- Lock, comments, size ---

void CatalogueSession::toggleLock()
{
    // The store is being closed and reopened elsewhere; the new one would read the old state back.
    if (m_isSaving)
        return;
    // The state changes at once and the write follows behind it, so the window doesn't wait for
    // the store.
    m_state->setLocked(!m_state->isLocked());
    writeInfoQuietly(QStringLiteral("locked"), m_state->isLocked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Starting a job queued while locked belongs to the import queue, which listens to isLockedChanged.
}

// Takes an edit of the comments and leaves the writing to the timer. Refused while the catalogue
// is locked, and during a save, when the store is closed and the text read again from the saved
// package.
void CatalogueSession::updateCatalogueComments(const QString& text)
{
    if (m_state->isLocked() || m_isSaving || Branwick::PathForm::equivalent(text, m_catalogueComments))
        return;
    setCatalogueComments(text);
    m_commentsDirty = true;
    // Remembered together with the edit, so the timer can't write this text into a catalogue
    // opened in the meantime.
    m_commentsStore = m_state->store();
    m_commentsTimer->start();
}

// Adds up the package's files off this thread and sets the size when the answer comes. A window
// without a package shows 0.
void CatalogueSession::refreshCatalogueFileSize()
{
    const std::optional<QString> package = m_catalogueURL ? m_catalogueURL : m_scratchURL;
    if (!package) {
        setCatalogFileBytes(0);
        return;
    }
    QPointer<CatalogueSession> self(this);
    runDetached<std::int64_t>(
        this, [path = *package] { return directorySize(path); },
        [self](std::future<std::int64_t> size) {
            if (self)
                self->setCatalogFileBytes(size.get());
        });
}

// --- Open commands ---

bool CatalogueSession::isEmptyUntitled() const
{
    // Tells whether another catalogue may be put into this window without anything being lost or
    // disturbed. A running opening or save makes it busy even while it still looks empty.
    return !m_catalogueURL && m_state->library().empty() && !m_state->isImporting() && !m_opening && !m_isSaving;
}

void CatalogueSession::chooseAndOpenCatalogue()
{
    if (!m_services.picker)
        return;
    const auto chosen = m_services.picker->chooseCatalogueToOpen();
    // The path is reserved before the opening starts, so a second window can't begin on the same
    // package; openCatalogue gives the reservation back.
    if (!chosen || !reserveCatalogueForOpening(*chosen))
        return;
    openCatalogue(*chosen, false);
}

void CatalogueSession::openRecent(const RecentCataloguesStore::Entry& entry)
{
    const QString& name = entry.name;
    const auto resolved = m_services.recents ? m_services.recents->resolve(entry) : std::nullopt;
    if (!resolved) {
        setLastErrorMessage(
            QStringLiteral("Can't open \u201C%1\u201D right now \u2014 the volume it's on may not be connected.")
                .arg(name));
        return;
    }
    // The access comes with the resolved path, and someone has to stop it: openCatalogue takes it
    // over through its second argument, or it is stopped here when the reservation is refused.
    if (reserveCatalogueForOpening(*resolved))
        openCatalogue(*resolved, true);
    else
        stopAccess(m_services.bookmarks, *resolved);
}

} // namespace Trovella
