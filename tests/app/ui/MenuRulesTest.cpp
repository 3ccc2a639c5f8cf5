/*
 * Checks the rules that turn a MenuSessionState, a plain record of what a window is doing, into
 * what a menu item shows: enabled or dimmed, its title, its check mark. The tables start from the
 * resting state of ready(), apply a row's change and ask menuItemEnabled or menuItemTitle for the
 * result. Changes needed by several rows are named constants. Separate tests cover a window
 * without a session, the marks of the zoom, view and sidebar choices, and the order of the folders
 * offered for a path reset. The tests share no changing state, so their order does not matter.
 */
#include "UiTestSupport.h"

#include "app/ui/MenuCommand.h"
#include "app/ui/MenuRules.h"

#include "Branwick/ZoomMath.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace Trovella;
using Branwick::ViewMode;
using C = MenuCommand;

namespace {

// A catalogue window at rest: a saved catalogue with items and sources, one image focused and
// selected in the thumbnail view, manual order on, nothing running.
MenuSessionState ready()
{
    // Starts from the defaults, and rows rely on what is left at them: Undo and Move Again, for
    // instance, are expected dimmed in this state. When a rule begins to read a new field, it may
    // have to be set here to keep the rows that expect an enabled item passing.
    MenuSessionState s;
    s.hasSession = true;
    s.hasStore = true;
    s.hasCatalogueURL = true;
    s.canSave = true;
    s.hasSources = true;
    s.hasDisplayedItems = true;
    s.hasItems = true;
    s.anyImage = true;
    s.selectionEmpty = false;
    s.hasFocusedItem = true;
    s.focusedItemIsImage = true;
    s.canArrangeManually = true;
    s.canRebuildThumbnails = true;
    s.rotationTargetsEmpty = false;
    return s;
}

struct EnablingCase {
    const char* name;
    MenuCommand command;
    std::function<void(MenuSessionState&)> change;
    bool enabled;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EnablingCase. With it a failure names the case instead of dumping the bytes of the struct.
void PrintTo(const EnablingCase& c, std::ostream* out)
{
    *out << c.name;
}

class MenuEnabling : public testing::TestWithParam<EnablingCase> { };

TEST_P(MenuEnabling, FollowsTheSessionState)
{
    MenuSessionState state = ready();
    // Calling an empty std::function throws std::bad_function_call, and the rows written with {}
    // hold one.
    if (GetParam().change)
        GetParam().change(state);
    EXPECT_EQ(menuItemEnabled(GetParam().command, state), GetParam().enabled);
}

// Turns a lambda into a std::function value, so that the constants below share one type: they fit
// the change field of a row and can also be called from inside another change.
auto with(std::function<void(MenuSessionState&)> change)
{
    return change;
}

const auto locked = with([](MenuSessionState& s) { s.isLocked = true; });
const auto importing = with([](MenuSessionState& s) { s.isImporting = true; });
const auto regenerating = with([](MenuSessionState& s) { s.isRegenerating = true; });
// Leaves hasFocusedItem as it was. That is why moving and hiding are dimmed under it, while
// rebuilding a thumbnail and removing still have the focused item to act on.
const auto nothingSelected = with([](MenuSessionState& s) { s.selectionEmpty = true; });
// Sets the view alone. With no zoom controller and no canUseMagnifier, the zoom presets and the
// magnifier stay dimmed under it; the advanced search is dimmed by the view itself.
const auto mediaView = with([](MenuSessionState& s) { s.viewMode = ViewMode::media; });

// The lock dims adding media and resetting paths, but three rows show what it leaves enabled:
// re-authorizing, exporting and the lock item itself. Rows that expect a dimmed item start from a
// state where the named condition is the reason, so a failure points at one rule.
INSTANTIATE_TEST_SUITE_P(File, MenuEnabling,
    testing::Values(EnablingCase { "add media while locked", C::addMedia, locked, false },
        EnablingCase { "add media while the picker is up", C::addMediaWithCriteria,
            [](MenuSessionState& s) { s.isFilePickerPresented = true; }, false },
        EnablingCase { "rescan at rest", C::rescanSources, {}, true },
        EnablingCase { "rescan while importing", C::rescanSources, importing, false },
        EnablingCase { "rescan while regenerating", C::rescanSources, regenerating, false },
        EnablingCase {
            "rescan without sources", C::rescanSources, [](MenuSessionState& s) { s.hasSources = false; }, false },
        EnablingCase { "re-authorize until a grant is lost", C::reauthorizeSources, {}, false },
        EnablingCase { "re-authorize stays while locked", C::reauthorizeSources,
            [](MenuSessionState& s) {
                // The lost grant is what enables the item; the lock is added to show that it makes
                // no difference.
                s.hasLostGrants = true;
                s.isLocked = true;
            },
            true },
        EnablingCase { "reset folder path without sources to reset", C::resetFolderPath, {}, false },
        EnablingCase { "reset folder path while importing", C::resetFolderPath,
            [](MenuSessionState& s) {
                // Satisfies the item's other condition. Without it the item would be dimmed as in
                // the row before, and the import would prove nothing.
                s.hasResettableRoots = true;
                s.isImporting = true;
            },
            false },
        EnablingCase { "reset paths with nothing missing", C::resetPaths, {}, false },
        EnablingCase { "reset paths while locked", C::resetPaths,
            [](MenuSessionState& s) {
                // Two missing items give the command something to do, which leaves the lock as the
                // reason it is dimmed.
                s.missingItemCount = 2;
                s.isLocked = true;
            },
            false },
        EnablingCase { "export stays while locked", C::exportInformation, locked, true },
        EnablingCase {
            "export while exporting", C::exportInformation, [](MenuSessionState& s) { s.isExporting = true; }, false },
        EnablingCase { "export while importing", C::exportInformation, importing, false },
        EnablingCase { "catalogue info without a store", C::catalogueInfo,
            [](MenuSessionState& s) { s.hasStore = false; }, false },
        EnablingCase { "unlock stays while locked", C::lockCatalogue, locked, true },
        EnablingCase { "lock while a save reopens the store", C::lockCatalogue,
            [](MenuSessionState& s) { s.isSaving = true; }, false },
        EnablingCase {
            "save when the session cannot save", C::saveAs, [](MenuSessionState& s) { s.canSave = false; }, false }));

// The view items are dimmed by a slideshow, folder tiles, the display of all albums or a review,
// one condition to a row. The sidebar is not bound by them in the same way: the same slideshow
// leaves Organize enabled.
INSTANTIATE_TEST_SUITE_P(EditAndView, MenuEnabling,
    testing::Values(EnablingCase { "undo with nothing to undo", C::undo, {}, false },
        EnablingCase { "redo when possible", C::redo, [](MenuSessionState& s) { s.canRedo = true; }, true },
        EnablingCase {
            "view mode during a slideshow", C::asList, [](MenuSessionState& s) { s.slideshowRunning = true; }, false },
        EnablingCase { "view mode over folder tiles", C::asThumbnails,
            [](MenuSessionState& s) { s.showsFolderTiles = true; }, false },
        EnablingCase {
            "view mode over all albums", C::asMedia, [](MenuSessionState& s) { s.showsAllAlbums = true; }, false },
        EnablingCase {
            "view mode during a review", C::asList, [](MenuSessionState& s) { s.reviewShown = true; }, false },
        EnablingCase { "the sidebar stays during a slideshow", C::sidebarOrganize,
            [](MenuSessionState& s) { s.slideshowRunning = true; }, true },
        EnablingCase { "move to top without a selection", C::moveToTop, nothingSelected, false },
        EnablingCase { "move to bottom without manual order", C::moveToBottom,
            [](MenuSessionState& s) { s.canArrangeManually = false; }, false },
        EnablingCase { "move to location in the grid", C::moveToLocation, {}, true },
        EnablingCase { "move to location in the list", C::moveToLocation,
            [](MenuSessionState& s) { s.viewMode = ViewMode::list; }, false },
        EnablingCase { "move again before a first move", C::moveAgain, {}, false },
        EnablingCase {
            "move again after one", C::moveAgain, [](MenuSessionState& s) { s.hasLastArrangeMove = true; }, true },
        EnablingCase { "hide without a selection", C::hideSelectedItems, nothingSelected, false },
        EnablingCase { "hide while locked", C::hideSelectedItems, locked, false },
        EnablingCase { "unhide all without hidden items", C::unhideAll, {}, false },
        EnablingCase { "unhide all while locked", C::unhideAll,
            [](MenuSessionState& s) {
                s.hiddenCount = 3;
                s.isLocked = true;
            },
            false },
        EnablingCase { "thumbnail size while rebuilding", C::thumbnailSize,
            [](MenuSessionState& s) { s.isRebuildingThumbnails = true; }, false },
        EnablingCase { "slideshow without content", C::startSlideshow, {}, false },
        EnablingCase { "play in window over tiles", C::playInWindow,
            [](MenuSessionState& s) {
                s.hasSlideshowContent = true;
                s.showsFolderTiles = true;
            },
            false }));

// Completes ready() to a state in which zooming is possible: the media view and a zoom controller
// join the focused image already there. Rows below call it and then take one condition away.
const auto zoomable = with([](MenuSessionState& s) {
    s.viewMode = ViewMode::media;
    s.hasZoomController = true;
});

// Zooming needs four things at once, and the rows break them one by one: the media view, a focused
// image, no items held by a compare window, and a zoom controller.
INSTANTIATE_TEST_SUITE_P(Image, MenuEnabling,
    testing::Values(EnablingCase { "zoom on an image in the media view", C::zoomIn, zoomable, true },
        EnablingCase { "zoom in the grid", C::zoomOut,
            [](MenuSessionState& s) {
                s.hasZoomController = true;
                s.viewMode = ViewMode::thumbnails;
            },
            false },
        EnablingCase { "zoom on a video", C::actualSize,
            [](MenuSessionState& s) {
                zoomable(s);
                s.focusedItemIsImage = false;
            },
            false },
        EnablingCase { "zoom while a compare window holds the items", C::zoomTo,
            [](MenuSessionState& s) {
                zoomable(s);
                s.compareTargetsEmpty = false;
            },
            false },
        EnablingCase { "zoom preset without a zoom controller", C::zoomPreset200, mediaView, false },
        EnablingCase { "rotate with only GIFs targeted", C::rotateClockwise,
            [](MenuSessionState& s) { s.rotationTargetsEmpty = true; }, false },
        EnablingCase { "rotate while locked", C::rotateCounterclockwise, locked, false },
        EnablingCase { "magnifier where it cannot be used", C::toggleMagnifier, mediaView, false },
        EnablingCase {
            "analyze on a usable image", C::analyze, [](MenuSessionState& s) { s.canUseMagnifier = true; }, true },
        EnablingCase { "reset palette with the palette closed", C::resetPalette, {}, false },
        EnablingCase { "reset palette with the palette shown", C::resetPalette,
            [](MenuSessionState& s) { s.magnifierPaletteVisible = true; }, true },
        EnablingCase { "magnifier on a usable image", C::toggleMagnifier,
            [](MenuSessionState& s) { s.canUseMagnifier = true; }, true },
        EnablingCase { "rebuild the focused item alone", C::rebuildThumbnail, nothingSelected, true },
        EnablingCase { "rebuild with no target", C::rebuildThumbnail,
            [](MenuSessionState& s) {
                // Both have to go: with the selection empty and the focus left, the rows for
                // rebuilding and removing expect an enabled item.
                s.selectionEmpty = true;
                s.hasFocusedItem = false;
            },
            false },
        EnablingCase { "remove the focused item alone", C::removeFromCatalogue, nothingSelected, true },
        EnablingCase { "remove while locked", C::removeFromCatalogue, locked, false },
        EnablingCase { "poster frame without a player", C::setPosterFrame, {}, false },
        EnablingCase { "poster frame at a playing video's time", C::setPosterFrame,
            [](MenuSessionState& s) { s.canSetPosterFrame = true; }, true }));

// anyImage separates the two scans: a catalogue of audio files alone can still be searched for
// duplicates, but not for similar images. The duplicate scan asks for hasItems instead.
INSTANTIATE_TEST_SUITE_P(Find, MenuEnabling,
    testing::Values(
        EnablingCase { "find over album tiles", C::find, [](MenuSessionState& s) { s.showsAllAlbums = true; }, true },
        EnablingCase { "compare with one image selected", C::compare, {}, false },
        EnablingCase { "duplicates in an audio-only catalogue", C::findDuplicates,
            [](MenuSessionState& s) { s.anyImage = false; }, true },
        EnablingCase { "similar images in an audio-only catalogue", C::findSimilarImages,
            [](MenuSessionState& s) { s.anyImage = false; }, false },
        EnablingCase { "duplicates in an empty catalogue", C::findDuplicates,
            [](MenuSessionState& s) { s.hasItems = false; }, false },
        EnablingCase { "similar images while importing", C::findSimilarImages, importing, false },
        EnablingCase { "advanced search in the grid", C::advancedSearch, {}, true },
        EnablingCase { "advanced search in the media view", C::advancedSearch, mediaView, false },
        EnablingCase { "advanced search during a review", C::advancedSearch,
            [](MenuSessionState& s) { s.reviewShown = true; }, false },
        EnablingCase { "last import before any import", C::showLastImport, {}, false }));

// The second value says whether the album lies in a folder, the third whether it is a smart album:
// { 7, false, true } further down is a smart album at the top level.
const auto albumInFolder = with([](MenuSessionState& s) { s.commandAlbum = CommandAlbum { 7, true, false }; });

// Moving to a folder needs both an album and a folder to move it to. One row has the album without
// folders, the next has folders without an album, and both expect a dimmed item.
INSTANTIATE_TEST_SUITE_P(Album, MenuEnabling,
    testing::Values(EnablingCase { "new album while locked", C::newAlbum, locked, false },
        EnablingCase { "new smart album during a slideshow", C::newSmartAlbum,
            [](MenuSessionState& s) { s.slideshowRunning = true; }, false },
        EnablingCase { "move to folder in a catalogue without folders", C::moveToFolder, albumInFolder, false },
        EnablingCase { "move to folder with the library shown", C::moveToFolder,
            [](MenuSessionState& s) { s.hasFolders = true; }, false },
        EnablingCase { "remove from folder of an album in one", C::removeFromFolder, albumInFolder, true },
        EnablingCase { "remove from folder at the top level", C::removeFromFolder,
            [](MenuSessionState& s) {
                s.commandAlbum = CommandAlbum { 7, false, false };
            },
            false },
        EnablingCase { "edit query of a manual album", C::editQuery, albumInFolder, false },
        EnablingCase { "edit query of a smart album while locked", C::editQuery,
            [](MenuSessionState& s) {
                s.commandAlbum = CommandAlbum { 7, false, true };
                s.isLocked = true;
            },
            false }));

// Shares its suite name with the tables above but not their fixture: TEST uses the plain base
// class, while the instantiations are registered under prefixed names such as File/MenuEnabling.
TEST(MenuEnabling, WithoutASessionOnlyTheApplicationsItemsStayEnabled)
{
    const MenuSessionState none;
    // These follow the window and its focus instead.
    const std::set<C> ofTheWindow { C::cut, C::copy, C::paste, C::toggleSidebar };
    for (const MenuItemInfo& item : allMenuItems()) {
        EXPECT_EQ(menuItemEnabled(item.command, none),
            isApplicationLevel(item.command) && !ofTheWindow.contains(item.command))
            << item.title;
        EXPECT_FALSE(menuItemChecked(item.command, none)) << item.title;
    }
    // The loop above compares two functions with each other and would accept both being wrong in
    // the same way; these named commands pin down what application level has to include.
    for (C command : { C::newCatalogue, C::openCatalogue, C::openRecent, C::close, C::settings, C::trovellaHelp,
             C::checkForUpdates })
        EXPECT_TRUE(isApplicationLevel(command)) << menuItemInfo(command).title;
}

struct TitleCase {
    MenuCommand command;
    std::function<void(MenuSessionState&)> change;
    const char* title;
};

class MenuTitles : public testing::TestWithParam<TitleCase> { };

TEST_P(MenuTitles, FollowTheSessionState)
{
    MenuSessionState state = ready();
    if (GetParam().change)
        GetParam().change(state);
    EXPECT_EQ(menuItemTitle(GetParam().command, state), QString::fromUtf8(GetParam().title));
}

// Assigning {} wipes the state of ready() down to the defaults, which stand for a window without a
// session. There Save has its ellipsis, as it has for a catalogue without a file.
INSTANTIATE_TEST_SUITE_P(Cases, MenuTitles,
    testing::Values(TitleCase { C::lockCatalogue, {}, "Lock Catalogue" },
        TitleCase { C::lockCatalogue, locked, "Unlock Catalogue" },
        TitleCase { C::lockCatalogue, [](MenuSessionState& s) { s = {}; }, "Lock Catalogue" },
        TitleCase { C::save, {}, "Save" },
        TitleCase { C::save, [](MenuSessionState& s) { s.hasCatalogueURL = false; }, "Save\u2026" },
        TitleCase { C::save, [](MenuSessionState& s) { s = {}; }, "Save\u2026" },
        TitleCase { C::undo,
            [](MenuSessionState& s) {
                // A name alone is not enough: the row after this one sets it without canUndo and
                // expects plain Undo.
                s.canUndo = true;
                s.undoActionName = QStringLiteral("Rotate");
            },
            "Undo Rotate" },
        TitleCase { C::undo, [](MenuSessionState& s) { s.undoActionName = QStringLiteral("Rotate"); }, "Undo" },
        TitleCase { C::redo,
            [](MenuSessionState& s) {
                // The name is put in as it is, spaces included: Redo, one space, then the padded
                // name gives two spaces in the middle and one at the end.
                s.canRedo = true;
                s.redoActionName = QStringLiteral(" Set Rating ");
            },
            "Redo  Set Rating " },
        TitleCase {
            C::hideSelectedItems, [](MenuSessionState& s) { s.showsHiddenOnly = true; }, "Unhide Selected Items" },
        TitleCase { C::toggleMagnifier, [](MenuSessionState& s) { s.magnifierIsOn = true; }, "Hide Magnifier" },
        TitleCase { C::toggleMagnifier, {}, "Show Magnifier" },
        TitleCase { C::removeFromAlbum, [](MenuSessionState& s) { s.shownManualAlbumName = QStringLiteral("Trip"); },
            "Remove from \u201CTrip\u201D" }));

TEST(MenuChecks, ZoomPresetsCheckOnlyAnExactMatch)
{
    MenuSessionState state = ready();
    zoomable(state);
    state.zoomPreset = std::nullopt; // 150 %, or a free zoom
    for (C preset : { C::zoomPresetFit, C::zoomPresetFitWidth, C::zoomPresetFitHeight, C::zoomPreset100,
             C::zoomPreset200, C::zoomPreset400 })
        EXPECT_FALSE(menuItemChecked(preset, state)) << menuItemInfo(preset).title;
    state.zoomPreset = ZoomPreset::percent200;
    EXPECT_TRUE(menuItemChecked(C::zoomPreset200, state));
    EXPECT_FALSE(menuItemChecked(C::zoomPreset100, state));
    // The preset is left at 200 %; changing the view alone has to take the mark away.
    state.viewMode = ViewMode::list;
    EXPECT_FALSE(menuItemChecked(C::zoomPreset200, state)) << "nothing is checked where zooming is not possible";
}

// zoomPresetOf gives a position in ZoomMode::presets(), so the enumeration and that list must keep
// the same order. Were two entries swapped in one of them, an item would stand for another's zoom;
// comparing the titles catches that.
TEST(MenuChecks, EachZoomPresetItemStandsForThePresetOfItsTitle)
{
    for (C command : { C::zoomPresetFit, C::zoomPresetFitWidth, C::zoomPresetFitHeight, C::zoomPreset100,
             C::zoomPreset200, C::zoomPreset400 })
        EXPECT_EQ(Branwick::ZoomMode::presets()[std::size_t(zoomPresetOf(command))].title(), defaultTitle(command));
}

TEST(MenuChecks, ViewModesAndSidebarModesCheckTheCurrentOne)
{
    MenuSessionState state = ready();
    state.viewMode = ViewMode::list;
    state.sidebarMode = Branwick::SidebarMode::sources;
    EXPECT_TRUE(menuItemChecked(C::asList, state));
    EXPECT_FALSE(menuItemChecked(C::asThumbnails, state));
    EXPECT_TRUE(menuItemChecked(C::sidebarSources, state));
    EXPECT_FALSE(menuItemChecked(C::sidebarInfo, state));
}

TEST(ResettableRoots, FoldersWithItemsByNameThenId)
{
    const auto root = [](std::int64_t id, const char* path) {
        ImportRoot r;
        r.id = id;
        r.path = QString::fromUtf8(path);
        return r;
    };
    // The paths are chosen so that other orders would show: by path, /a/Photos would come before
    // /b/Photos, and as plain text Photos 10 would come before Photos 9.
    const std::map<std::int64_t, ImportRoot> roots { { 1, root(1, "/b/Photos") }, { 2, root(2, "/a/Photos") },
        { 3, root(3, "/x/archive") }, { 4, root(4, "/x/Empty") }, { 5, root(5, "/x/single.jpg") },
        { 6, root(6, "/y/Photos 10") }, { 7, root(7, "/y/Photos 9") } };
    // Source 4 has no entry and so counts as having no items; source 5 has one but is listed as a
    // single file in the third argument below. Both fall out, which leaves five of the seven.
    const std::map<std::int64_t, int> counts { { 1, 4 }, { 2, 1 }, { 3, 2 }, { 5, 1 }, { 6, 1 }, { 7, 1 } };
    QStringList order;
    for (const ImportRoot& kept : resettableRoots(roots, counts, { 5 }))
        order << QString::number(kept.id) + QLatin1Char(':') + resetFolderPathTitle(kept);
    // Lower-case archive comes first because case is ignored, then the two named Photos as 1 and
    // 2, then 9 before 10. Titles are the last part of the path with an ellipsis.
    EXPECT_EQ(order,
        (QStringList { QStringLiteral("3:archive\u2026"), QStringLiteral("1:Photos\u2026"),
            QStringLiteral("2:Photos\u2026"), QStringLiteral("7:Photos 9\u2026"),
            QStringLiteral("6:Photos 10\u2026") }))
        << "case-insensitive, numbers by value, same names by id; no itemless or single-file sources";
}

} // namespace
