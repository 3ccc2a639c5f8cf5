/*
 * Answers four questions about one menu command, given a record of the session's state: can it be
 * chosen, what is its title, is it checked, does it appear at all. Each answer comes from the
 * record alone, so it is only as current as the last reading. The predicates at the top hold
 * conditions that several items share, and the enabling, title and check rules call them so that
 * those items change together. The functions at the end choose, sort and name the import roots
 * offered for a path reset, and the state reader uses the same choice to tell whether there is one
 * to offer.
 */
#include "MenuRules.h"

#include "Branwick/FinderCollator.h"

#include <QFileInfo>

#include <algorithm>

namespace Trovella {

using C = MenuCommand;
using Branwick::SidebarMode;
using Branwick::ViewMode;

bool browserUnavailable(const MenuSessionState& s)
{
    // Tests hasSession itself, although menuItemEnabled has done so before calling, because the
    // header offers this predicate to other callers too.
    return !s.hasSession || s.slideshowRunning || s.showsFolderTiles || s.showsAllAlbums || s.reviewShown;
}

// The four move items start from this. Moving to a location also needs the thumbnails view, and
// moving again needs a remembered move.
bool arrangeUnavailable(const MenuSessionState& s)
{
    return !s.hasSession || !s.canArrangeManually || s.selectionEmpty || s.reviewShown;
}

// Serves enabling and checking alike: when it turns false, the zoom items are dimmed and the
// presets lose their check in the same reading. An image focused in the thumbnails view is not
// enough, since the view mode must be media.
bool canZoom(const MenuSessionState& s)
{
    return s.hasSession && s.compareTargetsEmpty && s.viewMode == ViewMode::media && s.focusedItemIsImage
        && s.hasZoomController && !s.showsFolderTiles && !s.showsAllAlbums;
}

// A locked catalogue rules out rotation but not zooming; canZoom does not read isLocked.
bool rotationUnavailable(const MenuSessionState& s)
{
    return !s.hasSession || s.rotationTargetsEmpty || s.isLocked;
}

QString undoTitle(const MenuSessionState& s)
{
    // The action name is read only while undo is possible, so a name left in the record cannot
    // reach a dimmed item. With canUndo and the name "Rotate" the title is "Undo Rotate"; with
    // canUndo false it is plain "Undo".
    return s.hasSession && s.canUndo ? QStringLiteral("Undo ") + s.undoActionName : QStringLiteral("Undo");
}

QString redoTitle(const MenuSessionState& s)
{
    return s.hasSession && s.canRedo ? QStringLiteral("Redo ") + s.redoActionName : QStringLiteral("Redo");
}

ZoomPreset zoomPresetOf(MenuCommand command)
{
    switch (command) {
    case C::zoomPresetFitWidth:
        return ZoomPreset::fitWidth;
    case C::zoomPresetFitHeight:
        return ZoomPreset::fitHeight;
    case C::zoomPreset100:
        return ZoomPreset::percent100;
    case C::zoomPreset200:
        return ZoomPreset::percent200;
    case C::zoomPreset400:
        return ZoomPreset::percent400;
    // Covers zoomPresetFit, but also every command that is no preset, which is why callers must
    // pass only preset commands.
    default:
        return ZoomPreset::fit;
    }
}

// The order of the steps matters: first the items that depend on the window, then those of the
// application, then the test for a session, and last the catalogue items. An item placed below the
// session test is dimmed in a window without a catalogue.
bool menuItemEnabled(MenuCommand command, const MenuSessionState& s)
{
    // The window's own items, with or without a catalogue.
    switch (command) {
    // Cutting and pasting change the text, so they need an editable field; copying is content with
    // a view that merely shows text.
    case C::cut:
    case C::paste:
        return s.focusEditsText;
    case C::copy:
        return s.focusCopiesText;
    case C::toggleSidebar:
        return s.windowHasSidebar;
    default:
        break;
    }
    if (isApplicationLevel(command))
        return true;
    // The rules below rely on this return and do not test hasSession again.
    if (!s.hasSession)
        return false;
    // Regenerating is not part of busy; rules that must also wait for it say so. While only a
    // regeneration runs, adding media stays enabled and rescanning sources is dimmed.
    const bool busy = s.isImporting || s.isLocked;
    switch (command) {
    case C::addMedia:
    case C::addMediaWithCriteria:
        return !busy && !s.isFilePickerPresented;
    case C::rescanSources:
        return !busy && !s.isRegenerating && s.hasSources;
    case C::reauthorizeSources:
        return s.hasLostGrants;
    // This rule, the one for resetPaths and the one for unhideAll read fields filled only together
    // with the counts. After a light reading these are false or 0, so the three items are dimmed.
    case C::resetFolderPath:
        return s.hasResettableRoots && !busy;
    case C::resetPaths:
        return s.missingItemCount > 0 && !busy;
    // Names isImporting instead of using busy, so a locked catalogue can still be exported.
    case C::exportInformation:
        return s.hasStore && !s.isExporting && !s.isImporting;
    case C::catalogueInfo:
        return s.hasStore;
    // isLocked does not dim this item, because the same command unlocks: menuItemTitle then calls
    // it "Unlock Catalogue".
    case C::lockCatalogue:
        // While a save reopens the store elsewhere, the lock would be written to the one closing.
        return s.hasStore && !s.isSaving;
    case C::save:
    case C::saveAs:
        return s.canSave;

    case C::undo:
        return s.canUndo;
    case C::redo:
        return s.canRedo;
    case C::selectAll:
        return s.hasDisplayedItems;

    case C::asList:
    case C::asThumbnails:
    case C::asMedia:
        return !browserUnavailable(s);
    case C::moveToTop:
    case C::moveToBottom:
        return !arrangeUnavailable(s);
    case C::moveToLocation:
        return !arrangeUnavailable(s) && s.viewMode == ViewMode::thumbnails;
    case C::moveAgain:
        return !arrangeUnavailable(s) && s.hasLastArrangeMove;
    case C::hideSelectedItems:
        return !s.selectionEmpty && !s.isLocked;
    case C::unhideAll:
        return s.hiddenCount > 0 && !s.isLocked;
    case C::thumbnailSize:
        return !s.isImporting && !s.isRegenerating && !s.isRebuildingThumbnails;
    // browserUnavailable includes a running slideshow, so neither item can start a second one.
    case C::startSlideshow:
    case C::playInWindow:
        return !browserUnavailable(s) && s.hasSlideshowContent;

    case C::zoomIn:
    case C::zoomOut:
    case C::actualSize:
    case C::zoomToFit:
    case C::zoomTo:
    case C::zoomPresetFit:
    case C::zoomPresetFitWidth:
    case C::zoomPresetFitHeight:
    case C::zoomPreset100:
    case C::zoomPreset200:
    case C::zoomPreset400:
        return canZoom(s);
    case C::rotateCounterclockwise:
    case C::rotateClockwise:
        return !rotationUnavailable(s);
    case C::toggleMagnifier:
    case C::analyze:
        return s.canUseMagnifier;
    case C::resetPalette:
        return s.magnifierPaletteVisible;
    // A focused item stands in for an empty selection here, as it does for removing items and for
    // the items that edit an album's members.
    case C::rebuildThumbnail:
        return (!s.selectionEmpty || s.hasFocusedItem) && s.canRebuildThumbnails;
    case C::setPosterFrame:
        return s.canSetPosterFrame;
    case C::removeFromCatalogue:
        return (!s.selectionEmpty || s.hasFocusedItem) && !s.isLocked;

    case C::compare:
        return !s.compareCandidatesEmpty;
    case C::findDuplicates:
        return !busy && !s.isRegenerating && s.hasItems;
    case C::findSimilarImages:
        return !busy && !s.isRegenerating && s.anyImage;
    // With a session present, this is the browserUnavailable test plus one more condition: the
    // media view must not be showing.
    case C::advancedSearch:
        return !s.showsFolderTiles && !s.showsAllAlbums && !s.slideshowRunning && !s.reviewShown
            && s.viewMode != ViewMode::media;
    case C::showLastImport:
        return s.hasLastImport;

    case C::newAlbum:
    case C::newFolder:
        return !s.isLocked;
    case C::newSmartAlbum:
        return !s.isLocked && !s.slideshowRunning;
    case C::addToAlbum:
        return !s.isLocked && s.hasManualAlbums && (!s.selectionEmpty || s.hasFocusedItem);
    case C::removeFromAlbum:
        return !s.isLocked && (!s.selectionEmpty || s.hasFocusedItem);
    case C::setAlbumCover:
        return s.canSetAlbumCover;
    case C::clearAlbumCover:
        return !s.isLocked;
    // This rule and the next two test the optional first, as reading through an empty one is
    // undefined. For an album outside any folder in an unlocked catalogue that has folders,
    // moveToFolder is enabled and removeFromFolder is dimmed.
    case C::moveToFolder:
        return s.commandAlbum && s.hasFolders && !s.isLocked;
    case C::removeFromFolder:
        return s.commandAlbum && s.commandAlbum->inFolder && !s.isLocked;
    case C::editQuery:
        return s.commandAlbum && s.commandAlbum->isSmart && !s.isLocked && !s.slideshowRunning;

    default:
        // Items only a session is needed for: the sidebar modes, the inspector, the submenus Sort
        // By, Arrange, Filter, Cell Info and Slideshow, Show Only Hidden Items, pixel inspector,
        // histogram and clipping (their submenu carries the rule), Find.
        return true;
    }
}

// May be asked without a session. Titles that depend on the catalogue then fall back to their
// neutral form, while those for the sidebar and full screen read only window fields.
QString menuItemTitle(MenuCommand command, const MenuSessionState& s)
{
    switch (command) {
    case C::lockCatalogue:
        return s.hasSession && s.isLocked ? QStringLiteral("Unlock Catalogue") : QStringLiteral("Lock Catalogue");
    case C::save:
        return s.hasSession && s.hasCatalogueURL ? QStringLiteral("Save") : QStringLiteral("Save\u2026");
    case C::undo:
        return undoTitle(s);
    case C::redo:
        return redoTitle(s);
    case C::hideSelectedItems:
        return s.hasSession && s.showsHiddenOnly ? QStringLiteral("Unhide Selected Items")
                                                 : QStringLiteral("Hide Selected Items");
    case C::toggleMagnifier:
        return s.hasSession && s.magnifierIsOn ? QStringLiteral("Hide Magnifier") : QStringLiteral("Show Magnifier");
    // The fallback to an empty name only keeps the call valid when no manual album is shown;
    // menuItemVisible hides the item in that case.
    case C::removeFromAlbum:
        return QStringLiteral("Remove from \u201C%1\u201D").arg(s.shownManualAlbumName.value_or(QString()));
    // A window without a sidebar gets "Hide Sidebar", on an item that is dimmed.
    case C::toggleSidebar:
        return s.windowHasSidebar && !s.windowShowsSidebar ? QStringLiteral("Show Sidebar")
                                                           : QStringLiteral("Hide Sidebar");
    case C::toggleFullScreen:
        return s.windowIsFullScreen ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen");
    default:
        return defaultTitle(command);
    }
}

bool menuItemChecked(MenuCommand command, const MenuSessionState& s)
{
    // The default record already holds the thumbnails view and the info sidebar, so without this
    // return a window without a catalogue would show both as checked.
    if (!s.hasSession)
        return false;
    switch (command) {
    case C::asList:
        return s.viewMode == ViewMode::list;
    case C::asThumbnails:
        return s.viewMode == ViewMode::thumbnails;
    case C::asMedia:
        return s.viewMode == ViewMode::media;
    case C::sidebarInfo:
        return s.sidebarMode == SidebarMode::info;
    case C::sidebarOrganize:
        return s.sidebarMode == SidebarMode::organize;
    case C::sidebarSources:
        return s.sidebarMode == SidebarMode::sources;
    case C::infoInspector:
        return s.infoInspectorVisible;
    case C::showOnlyHiddenItems:
        return s.showsHiddenOnly;
    case C::zoomPresetFit:
    case C::zoomPresetFitWidth:
    case C::zoomPresetFitHeight:
    case C::zoomPreset100:
    case C::zoomPreset200:
    case C::zoomPreset400:
        // An empty zoomPreset equals no preset, so a free zoom leaves all six unchecked.
        return canZoom(s) && s.zoomPreset == zoomPresetOf(command);
    case C::pixelInspector:
        return s.viewerShowsPixelInspector;
    case C::histogram:
        return s.viewerShowsHistogram;
    case C::clippingWarning:
        return s.viewerShowsClipping;
    case C::advancedSearch:
        return s.isAdvancedSearchVisible;
    case C::showLastImport:
        return s.showsLastImportOnly;
    default:
        return false;
    }
}

// Only items that make no sense outside an album are hidden; the rest stay in place and are
// dimmed.
bool menuItemVisible(MenuCommand command, const MenuSessionState& s)
{
    switch (command) {
    case C::removeFromAlbum:
        return s.hasSession && s.shownManualAlbumName.has_value();
    case C::setAlbumCover:
        return s.hasSession && s.showsAlbum;
    case C::clearAlbumCover:
        return s.hasSession && s.showsAlbum && s.shownAlbumHasCover;
    default:
        return true;
    }
}

std::vector<ImportRoot> resettableRoots(const std::map<std::int64_t, ImportRoot>& rootsByID,
    const std::map<std::int64_t, int>& itemCountsByRoot, const std::set<std::int64_t>& looseRootIDs)
{
    // The pointers refer into rootsByID, which must stay unchanged during the call. Sorting moves
    // these small records, and the roots are copied once at the end.
    struct Named {
        QString name;
        const ImportRoot* root;
    };
    std::vector<Named> kept;
    for (const auto& [id, root] : rootsByID) {
        // A root counts as having items when the counts map has an entry for it; the number stored
        // there is not read. Loose roots are left out.
        if (!itemCountsByRoot.contains(id) || looseRootIDs.contains(id))
            continue;
        // The folder name is taken once per root here, not again for each comparison of the sort.
        kept.push_back({ QFileInfo(root.path).fileName(), &root });
    }
    const Branwick::FinderCollator& collator = Branwick::FinderCollator::forThisThread();
    std::sort(kept.begin(), kept.end(), [&](const Named& left, const Named& right) {
        const int order = collator.compare(left.name, right.name);
        // The id settles equal names, since std::sort promises no order for equal elements. Two
        // folders named "Photos" with ids 3 and 7 always come out as 3, then 7.
        return order != 0 ? order < 0 : left.root->id < right.root->id;
    });
    std::vector<ImportRoot> roots;
    roots.reserve(kept.size());
    for (const Named& named : kept)
        roots.push_back(*named.root);
    return roots;
}

// Two roots whose folders have the same name get the same title, so a caller must tell them apart
// by the root and not by the text.
QString resetFolderPathTitle(const ImportRoot& root)
{
    return QFileInfo(root.path).fileName() + QStringLiteral("\u2026");
}

} // namespace Trovella
