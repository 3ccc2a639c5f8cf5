#include "MenuStateReader.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ManualOrdering.h"
#include "app/session/OrganizePanel.h"
#include "app/session/ThumbnailMaintenance.h"
#include "app/session/UndoManager.h"

#include "Branwick/MediaKind.h"

namespace Trovella {

namespace {

const QString gifType = QStringLiteral("com.compuserve.gif");

const Album* findAlbum(const CatalogueSession& session, std::optional<std::int64_t> id)
{
    if (!id)
        return nullptr;
    for (const Album& album : session.albums()) {
        if (album.id == *id)
            return &album;
    }
    return nullptr;
}

} // namespace

MenuSessionState readMenuState(CatalogueSession* session, MenuStateDepth depth)
{
    MenuSessionState s;
    if (!session)
        return s;
    s.hasSession = true;

    s.hasStore = session->store() != nullptr;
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
    s.hasDisplayedItems = !session->displayList().empty();
    s.hasItems = session->itemCount() > 0;

    s.selectionEmpty = session->selection().empty();
    const ItemLibrary& library = session->library();
    if (const std::optional<ItemID> focused = session->focusedItemID()) {
        if (const Row row = library.rowOf(*focused); row != noRow) {
            s.hasFocusedItem = true;
            s.focusedItemIsImage = Branwick::MediaKind(library.kinds()[row]) == Branwick::MediaKind::image;
            s.canUseMagnifier = s.viewMode == Branwick::ViewMode::media && s.focusedItemIsImage
                && library.typeIdentifier(library.typeIndexes()[row]) != gifType;
        }
    }

    ManualOrdering& manual = session->manualOrdering();
    s.canArrangeManually = manual.canArrangeManually();
    s.hasLastArrangeMove = manual.lastArrangeMove().has_value();
    s.showsHiddenOnly = session->displayList().showsHiddenOnly();

    s.canRebuildThumbnails = session->thumbnailMaintenance().canRebuildThumbnails();
    s.viewerShowsPixelInspector = session->viewerShowsPixelInspector();
    s.viewerShowsHistogram = session->viewerShowsHistogram();
    s.viewerShowsClipping = session->viewerShowsClipping();

    s.isAdvancedSearchVisible = session->advancedSearch().isAdvancedSearchVisible();
    s.showsLastImportOnly = session->displayList().showsLastImportOnly();
    s.hasLastImport = session->displayList().lastImportIDs().has_value();

    s.hasFolders = !session->folders().empty();
    if (!s.showsFolderTiles && !s.showsAllAlbums) {
        if (const Album* album = findAlbum(*session, session->activeAlbumID())) {
            s.commandAlbum = CommandAlbum { album->id, album->folderID.has_value(), album->isSmart() };
            if (!album->isSmart())
                s.shownManualAlbumName = album->name;
        }
    }

    if (depth == MenuStateDepth::withCounts) {
        CatalogueCounts& counts = session->counts();
        s.missingItemCount = counts.missingCount();
        s.hiddenCount = counts.hiddenCount();
    }
    // Still at their defaults, for the parts that will fill them: infoInspectorVisible,
    // showsAllAlbums, slideshowRunning, reviewShown, hasSlideshowContent, compareTargetsEmpty,
    // hasZoomController, zoomPreset, rotationTargetsEmpty, magnifierIsOn, magnifierPaletteVisible,
    // canSetPosterFrame, compareCandidatesEmpty; and, with the counts, anyImage and
    // hasResettableRoots (resettableRoots over itemCountsByRoot and looseRootIDs).
    return s;
}

} // namespace Trovella
