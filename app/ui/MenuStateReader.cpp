/*
 * Fills the flat record that the menu rules work on by asking the session and its parts for their
 * current values. The values are copied, so the record keeps no pointer into the session and can
 * be compared with an earlier one. A light reading leaves the fields that depend on counts at
 * their defaults; the deeper one fills them as well. The window and keyboard focus fields are not
 * touched here, because the menu bar sets them itself.
 */
#include "MenuStateReader.h"

#include "InfoInspector.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AlbumMembership.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/CompareState.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/LabelEdits.h"
#include "app/session/ManualOrdering.h"
#include "app/session/MediaViewer.h"
#include "app/session/OrganizePanel.h"
#include "app/session/ScanReviews.h"
#include "app/session/SelectionModel.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/ThumbnailMaintenance.h"
#include "app/session/UndoManager.h"

#include "Branwick/MediaKind.h"

namespace Trovella {

namespace {

// The first image ends the walk, so only a catalogue without images is walked through.
bool anyImage(const CatalogueSession& session)
{
    // Kinds are stored as bytes and indexed by row, so the wanted kind is converted to a byte once
    // for the comparison.
    const auto& kinds = session.library().kinds();
    for (Row row : session.itemRows()) {
        if (kinds[row] == std::uint8_t(Branwick::MediaKind::image))
            return true;
    }
    return false;
}

} // namespace

MenuSessionState readMenuState(CatalogueSession* session, MenuStateDepth depth)
{
    MenuSessionState s;
    if (!session)
        return s;
    s.hasSession = true;

    s.hasStore = session->store() != nullptr;
    // Asked of the inspector's class and not of the session, so the answer does not depend on
    // which session is being read.
    s.infoInspectorVisible = InfoInspector::shown() != nullptr;
    s.hasCatalogueURL = session->catalogueURL().has_value();
    s.isLocked = session->isLocked();
    s.isSaving = session->isSaving();
    s.isImporting = session->isImporting();
    s.isRegenerating = session->isRegenerating();
    s.isRebuildingThumbnails = session->isRebuildingThumbnails();
    s.isExporting = session->isExporting();
    s.isFilePickerPresented = session->importJobs().isFilePickerPresented();
    s.canSave = session->canSave();
    s.hasSources = !session->rootsByID().empty();
    s.hasLostGrants = !session->grantLostRootIDs().empty();

    UndoManager& undo = session->undoManager();
    s.canUndo = undo.canUndo();
    s.canRedo = undo.canRedo();
    s.undoActionName = undo.undoActionName();
    s.redoActionName = undo.redoActionName();

    s.viewMode = session->browser().viewMode();
    s.sidebarMode = session->organizePanel().sidebarMode();
    s.showsFolderTiles = session->activeFolderID().has_value();
    // These two differ when the display list leaves items out: with 50 items and none displayed,
    // Select All is dimmed while Find Duplicates still sees items.
    s.hasDisplayedItems = !session->displayList().empty();
    s.hasItems = session->itemCount() > 0;

    s.selectionEmpty = session->selection().empty();
    const ItemLibrary& library = session->library();
    if (const std::optional<ItemID> focused = session->focusedItemID()) {
        // A focused id may have no row in the library. It then counts as no focus, and the test
        // also keeps noRow from being used as an index into kinds.
        if (const Row row = library.rowOf(*focused); row != noRow) {
            s.hasFocusedItem = true;
            s.focusedItemIsImage = Branwick::MediaKind(library.kinds()[row]) == Branwick::MediaKind::image;
        }
    }

    ManualOrdering& manual = session->manualOrdering();
    s.canArrangeManually = manual.canArrangeManually();
    s.hasLastArrangeMove = manual.lastArrangeMove().has_value();
    s.showsHiddenOnly = session->displayList().showsHiddenOnly();

    s.rotationTargetsEmpty = !session->labelEdits().hasRotationTargets();
    s.canRebuildThumbnails = session->thumbnailMaintenance().canRebuildThumbnails();
    const MediaViewer& viewer = session->viewer();
    s.compareTargetsEmpty = !viewer.hasCompareTargets();
    s.hasZoomController = viewer.activeZoomController() != nullptr;
    // When the viewer cannot zoom, the preset stays empty and no preset item is checked.
    if (viewer.canZoom()) {
        const auto& presets = Branwick::ZoomMode::presets();
        for (std::size_t index = 0; index < presets.size(); ++index) {
            if (viewer.isZoomPresetChecked(presets[index]))
                s.zoomPreset = ZoomPreset(index);
        }
    }
    s.canUseMagnifier = viewer.canUseMagnifier();
    s.magnifierIsOn = viewer.magnifier().isOn();
    s.magnifierPaletteVisible = viewer.magnifierPaletteVisible();
    s.canSetPosterFrame = viewer.canSetPosterFrame();
    s.viewerShowsPixelInspector = viewer.viewerShowsPixelInspector();
    s.viewerShowsHistogram = viewer.viewerShowsHistogram();
    s.viewerShowsClipping = viewer.viewerShowsClipping();

    s.compareCandidatesEmpty = session->compare().compareCandidates().empty();
    s.slideshowRunning = session->slideshow().isRunning();
    s.hasSlideshowContent = session->slideshow().hasSlideshowContent();

    s.isAdvancedSearchVisible = session->advancedSearch().isAdvancedSearchVisible();
    s.showsLastImportOnly = session->displayList().showsLastImportOnly();
    // Tells only whether a last import is recorded, not whether it still has items.
    s.hasLastImport = session->displayList().lastImportIDs().has_value();

    AlbumNavigation& navigation = session->albumNavigation();
    s.showsAllAlbums = navigation.showsAllAlbums();
    s.hasFolders = !session->folders().empty();
    s.hasManualAlbums = session->albumTree().hasManualAlbum();
    // Read apart from the active album below, because the command album may be a selected tile
    // while no album is shown.
    if (const Album* album = navigation.commandAlbum())
        s.commandAlbum = CommandAlbum { album->id, album->folderID.has_value(), album->isSmart() };
    if (const Album* shown = navigation.activeAlbum()) {
        s.showsAlbum = true;
        s.shownAlbumHasCover = shown->coverItemID.has_value();
        // A smart album leaves the name empty, and that is what hides the "Remove from" item for
        // it.
        if (!shown->isSmart())
            s.shownManualAlbumName = shown->name;
        // A cover needs exactly one command target.
        ItemIDSet single;
        // With no target or several, the set stays empty and the question below is asked about an
        // empty set. One target puts exactly that id into it.
        if (const ItemSelection targets = session->selectionModel().commandTargets(); targets.size() == 1)
            single.insert(*targets.first());
        s.canSetAlbumCover = session->albumMembershipEdits().canSetAlbumCover(single, shown->id);
    }

    // After a light reading these three fields mean "not read", not "none"; the rules dim their
    // items either way.
    if (depth == MenuStateDepth::withCounts) {
        CatalogueCounts& counts = session->counts();
        s.missingItemCount = counts.missingCount();
        s.hiddenCount = counts.hiddenCount();
        // Uses the function that also decides which roots are offered, so the item is enabled
        // exactly when there is at least one to choose.
        s.hasResettableRoots
            = !resettableRoots(session->rootsByID(), session->itemCountsByRoot(), session->looseRootIDs()).empty();
    }
    s.reviewShown = session->scanReviews().reviewShown();
    s.anyImage = anyImage(*session);
    return s;
}

} // namespace Trovella
