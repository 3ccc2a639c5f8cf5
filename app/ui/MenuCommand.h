#pragma once

// Every item of the menu bar, named once: its title, its shortcut and whether it is a plain item,
// a checkable one or a submenu. Titles that follow the session (Lock/Unlock, Save…/Save, Undo …)
// are given by the menu rules (MenuRules.h); this table holds the title shown without a session.
// What an item does is its route (MenuRoutes.h), when it is dimmed its rule (MenuRules.h).
//
// Shortcuts are Linux key sequences: Ctrl for Command, Alt for Option. Where the plain mapping is
// a key that desktops keep for themselves, another is used: Lock Catalogue Ctrl+Shift+L (screen
// lock), Move to Top/Bottom Ctrl+Shift+Up/Down (workspace switching), Advanced Search Ctrl+Shift+F
// (a desktop's file manager). Help is F1, full screen F11 as desktops have it, and the sidebar
// Ctrl+Alt+S. Any thread.

#include <QKeySequence>
#include <QString>

#include <span>

namespace Trovella {

enum class MenuCommand {
    // File
    newCatalogue,
    openCatalogue,
    openRecent,
    addMedia,
    addMediaWithCriteria,
    rescanSources,
    reauthorizeSources,
    resetFolderPath,
    resetPaths,
    exportInformation,
    catalogueInfo,
    lockCatalogue,
    close,
    save,
    saveAs,
    quit,
    // Edit
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    settings,
    // View
    asList,
    asThumbnails,
    asMedia,
    sidebarInfo,
    sidebarOrganize,
    sidebarSources,
    infoInspector,
    sortBy,
    arrange,
    moveToTop,
    moveToBottom,
    moveToLocation,
    moveAgain,
    filter,
    hideSelectedItems,
    showOnlyHiddenItems,
    unhideAll,
    thumbnailSize,
    cellInfo,
    slideshow,
    startSlideshow,
    playInWindow,
    toggleSidebar,
    toggleFullScreen,
    // Image
    zoomIn,
    zoomOut,
    actualSize,
    zoomToFit,
    zoomTo,
    zoomPresetFit,
    zoomPresetFitWidth,
    zoomPresetFitHeight,
    zoomPreset100,
    zoomPreset200,
    zoomPreset400,
    rotateCounterclockwise,
    rotateClockwise,
    toggleMagnifier,
    resetPalette,
    rebuildThumbnail,
    setPosterFrame,
    analyze,
    pixelInspector,
    histogram,
    clippingWarning,
    removeFromCatalogue,
    // Find
    find,
    compare,
    findDuplicates,
    findSimilarImages,
    advancedSearch,
    showLastImport,
    // Album
    newAlbum,
    newFolder,
    newSmartAlbum,
    addToAlbum,
    removeFromAlbum,
    setAlbumCover,
    clearAlbumCover,
    moveToFolder,
    removeFromFolder,
    editQuery,
    // Window
    minimize,
    // Help
    trovellaHelp,
    checkForUpdates,
    about,
};

struct MenuItemInfo {
    enum class Kind { item, toggle, submenu };
    MenuCommand command;
    const char* title; // UTF-8
    const char* shortcut; // QKeySequence portable text; empty for none
    Kind kind = Kind::item;
};

// Every command once, in menu order.
std::span<const MenuItemInfo> allMenuItems();
const MenuItemInfo& menuItemInfo(MenuCommand command);
QString defaultTitle(MenuCommand command);
// The command's key sequence; empty for none.
QKeySequence shortcut(MenuCommand command);
// The key sequence as this platform writes it ("Ctrl+Alt+P"), for texts that name it; empty for
// none. Tooltips take it from here, so they can't disagree with the menu item.
QString shortcutText(MenuCommand command);
// Works without a catalogue and is never dimmed by the lack of one.
bool isApplicationLevel(MenuCommand command);

} // namespace Trovella
