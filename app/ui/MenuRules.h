#pragma once

// When each item of the menu bar is dimmed, which title it shows and whether it carries a check,
// as pure functions of a plain record of the session's state, so every rule is tested without a
// window. MenuStateReader fills the record from a session; without a session it stays as built
// (hasSession false), which dims every catalogue item.
//
// Fields of subsystems that are not built yet keep their defaults here; the part that builds one
// fills its fields in readMenuState (MenuStateReader.cpp) and gives its items a route
// (MenuRoutes.cpp). The rules below already read them. Any thread.

#include "MenuCommand.h"

#include "app/model/ImportRoot.h"

#include "Branwick/SidebarMode.h"
#include "Branwick/ViewMode.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Trovella {

// The zoom preset the media view's current zoom equals exactly; none for a free zoom or another
// percentage.
enum class ZoomPreset { fit, fitWidth, fitHeight, percent100, percent200, percent400 };

// The album the Album menu acts on: the album shown, or the only selected album tile.
struct CommandAlbum {
    std::int64_t id = 0;
    bool inFolder = false;
    bool isSmart = false;
    bool operator==(const CommandAlbum&) const = default;
};

struct MenuSessionState {
    bool hasSession = false;

    // Catalogue and jobs
    bool hasStore = false;
    bool hasCatalogueURL = false;
    bool isLocked = false;
    bool isSaving = false; // a Save As to another place reopens the store
    bool isImporting = false;
    bool isRegenerating = false;
    bool isRebuildingThumbnails = false;
    bool isExporting = false;
    bool isFilePickerPresented = false;
    bool canSave = false;
    bool hasSources = false;
    bool hasLostGrants = false;
    bool hasResettableRoots = false; // read with the counts
    int missingItemCount = 0; // read with the counts

    // Undo
    bool canUndo = false;
    bool canRedo = false;
    QString undoActionName;
    QString redoActionName;

    // What the window shows
    Branwick::ViewMode viewMode = Branwick::ViewMode::thumbnails;
    Branwick::SidebarMode sidebarMode = Branwick::SidebarMode::info;
    bool infoInspectorVisible = false;
    bool showsFolderTiles = false; // an album folder is open
    bool showsAllAlbums = false;
    bool slideshowRunning = false; // full screen or in the window
    bool reviewShown = false; // duplicates or similar images
    bool hasDisplayedItems = false;
    bool hasItems = false;
    bool anyImage = false;

    // Selection and focus
    bool selectionEmpty = true;
    bool hasFocusedItem = false;
    bool canUseMagnifier = false;

    // Arranging and hiding
    bool canArrangeManually = false;
    bool hasLastArrangeMove = false;
    bool showsHiddenOnly = false;
    int hiddenCount = 0; // read with the counts
    bool hasSlideshowContent = false;

    // Image
    bool compareTargetsEmpty = true;
    bool focusedItemIsImage = false;
    bool hasZoomController = false;
    std::optional<ZoomPreset> zoomPreset;
    bool rotationTargetsEmpty = true;
    bool magnifierIsOn = false;
    bool magnifierPaletteVisible = false;
    bool canRebuildThumbnails = false;
    bool canSetPosterFrame = false;
    bool viewerShowsPixelInspector = false;
    bool viewerShowsHistogram = false;
    bool viewerShowsClipping = false;

    // Find
    bool compareCandidatesEmpty = true;
    bool isAdvancedSearchVisible = false;
    bool showsLastImportOnly = false;
    bool hasLastImport = false;

    // Albums
    std::optional<CommandAlbum> commandAlbum;
    bool hasFolders = false;
    // The manual album shown, whose membership "Remove from" edits.
    std::optional<QString> shownManualAlbumName;
    bool hasManualAlbums = false;
    bool showsAlbum = false; // an album's items are shown
    bool shownAlbumHasCover = false;
    bool canSetAlbumCover = false; // the one command target may be the shown album's cover

    // The window whose menu bar it is and its keyboard focus, read by the menu bar itself.
    bool windowHasSidebar = false;
    bool windowShowsSidebar = false;
    bool windowIsFullScreen = false;
    bool focusCopiesText = false; // a text field or view has the focus
    bool focusEditsText = false; // an editable one

    bool operator==(const MenuSessionState&) const = default;
};

// The item may be chosen by its rule (whether it has a route is MenuRoutes' question).
bool menuItemEnabled(MenuCommand command, const MenuSessionState& state);
// The title for this state.
QString menuItemTitle(MenuCommand command, const MenuSessionState& state);
// Whether a checkable item is checked; false for the others and without a session.
bool menuItemChecked(MenuCommand command, const MenuSessionState& state);
// Whether the item is shown at all.
bool menuItemVisible(MenuCommand command, const MenuSessionState& state);

// No session, a slideshow, album tiles or a review takes the place of the items.
bool browserUnavailable(const MenuSessionState& state);
// Manual arrangement is impossible, nothing is selected or a review is shown.
bool arrangeUnavailable(const MenuSessionState& state);
// The media view shows an image with a zoom controller, and no compare window holds the items.
bool canZoom(const MenuSessionState& state);
bool rotationUnavailable(const MenuSessionState& state);
// "Undo" or "Undo " + the action name while undo is possible; the same for redo.
QString undoTitle(const MenuSessionState& state);
QString redoTitle(const MenuSessionState& state);
ZoomPreset zoomPresetOf(MenuCommand command); // Requires: a zoomPreset… command

// The sources "Reset Folder Path" offers: those with items that are folders, by folder name in
// the file manager's order, equal names by id.
std::vector<ImportRoot> resettableRoots(const std::map<std::int64_t, ImportRoot>& rootsByID,
    const std::map<std::int64_t, int>& itemCountsByRoot, const std::set<std::int64_t>& looseRootIDs);
// "Photos…" for a source at ".../Photos".
QString resetFolderPathTitle(const ImportRoot& root);

} // namespace Trovella
