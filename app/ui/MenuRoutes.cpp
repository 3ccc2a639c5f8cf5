#include "MenuRoutes.h"

#include "AppCommands.h"
#include "AppDelegate.h"
#include "SessionMenus.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/ManualOrdering.h"
#include "app/session/OrganizePanel.h"
#include "app/session/ThumbnailMaintenance.h"
#include "app/session/UndoManager.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

namespace Trovella {

namespace {

using C = MenuCommand;
using Branwick::SidebarMode;
using Branwick::ViewMode;

// A catalogue item: the operation on the session (the frame calls it only with one).
MenuRoute withSession(std::function<void(CatalogueSession&)> operation)
{
    return { [operation = std::move(operation)](const MenuContext& context, bool) { operation(*context.session); },
        {} };
}

// A checkable catalogue item: the operation with the state the user chose.
MenuRoute sessionFlagBinding(std::function<void(CatalogueSession&, bool)> operation)
{
    return { [operation = std::move(operation)](
                 const MenuContext& context, bool checked) { operation(*context.session, checked); },
        {} };
}

MenuRoute onApplication(std::function<void(const MenuContext&)> action)
{
    return { [action = std::move(action)](const MenuContext& context, bool) { action(context); }, {} };
}

MenuRoute filledBy(void (*fill)(QMenu&, CatalogueSession*))
{
    return { {}, [fill](const MenuContext& context, QMenu& menu) { fill(menu, context.session); } };
}

MenuRoute holdingItems()
{
    MenuRoute route;
    route.holdsItems = true;
    return route;
}

// One of a group of choices: assigning the value already chosen changes nothing.
MenuRoute sessionChoiceBinding(ViewMode mode)
{
    return withSession([mode](CatalogueSession& session) { session.browser().setViewMode(mode); });
}

MenuRoute sessionChoiceBinding(SidebarMode mode)
{
    return withSession([mode](CatalogueSession& session) { session.organizePanel().setSidebarMode(mode); });
}

// An operation on the command targets: the selection when there is one, else the focused item.
MenuRoute withCommandTargets(std::function<void(CatalogueSession&, const ItemIDSet&)> operation)
{
    return withSession([operation = std::move(operation)](CatalogueSession& session) {
        ItemIDSet targets;
        if (!session.selection().empty())
            targets = session.selection().ids();
        else if (const std::optional<ItemID> focused = session.focusedItemID();
                 focused && session.library().contains(*focused))
            targets = { *focused };
        operation(session, targets);
    });
}

} // namespace

MenuRoute menuRoute(MenuCommand command)
{
    switch (command) {
    // --- File ---
    case C::newCatalogue:
        return onApplication([](const MenuContext& c) { c.delegate.performNewCatalogue(); });
    case C::openCatalogue:
        return onApplication([](const MenuContext& c) { c.commands.openCatalogue(); });
    case C::openRecent:
        return { {}, [](const MenuContext& c, QMenu&) { c.commands.rebuildOpenRecent(); } };
    case C::addMedia:
        return withSession([](CatalogueSession& s) { s.importJobs().addMedia(); });
    case C::addMediaWithCriteria:
        return withSession([](CatalogueSession& s) { s.importJobs().addMediaWithCriteria(); });
    case C::rescanSources:
        return withSession([](CatalogueSession& s) { s.importJobs().queueRescan(std::nullopt); });
    case C::reauthorizeSources: // sources: reauthorizeSources
    case C::resetFolderPath: // sources: a fill listing resettableRoots, each calling resetFolderPath
    case C::resetPaths: // sources: searchForMissingFiles
    case C::exportInformation: // export: prepareExport
    case C::catalogueInfo: // catalogue info window: showCatalogueInfo
        return {};
    case C::lockCatalogue:
        return withSession([](CatalogueSession& s) { s.toggleLock(); });
    case C::close:
        return onApplication([](const MenuContext& c) {
            if (c.window)
                c.window->close();
        });
    case C::save:
        return withSession([](CatalogueSession& s) { s.save(); });
    case C::saveAs:
        return withSession([](CatalogueSession& s) { s.saveAs(); });
    case C::quit:
        return onApplication([](const MenuContext& c) { c.delegate.requestQuit(); });

    // --- Edit ---
    case C::undo:
        return withSession([](CatalogueSession& s) { s.undoManager().undo(); });
    case C::redo:
        return withSession([](CatalogueSession& s) { s.undoManager().redo(); });
    case C::selectAll:
        return withSession([](CatalogueSession& s) { s.selectAll(); });
    case C::settings:
        return onApplication([](const MenuContext& c) { c.delegate.showSettings(); });

    // --- View ---
    case C::asList:
        return sessionChoiceBinding(ViewMode::list);
    case C::asThumbnails:
        return sessionChoiceBinding(ViewMode::thumbnails);
    case C::asMedia:
        return sessionChoiceBinding(ViewMode::media);
    case C::sidebarInfo:
        return sessionChoiceBinding(SidebarMode::info);
    case C::sidebarOrganize:
        return sessionChoiceBinding(SidebarMode::organize);
    case C::sidebarSources:
        return sessionChoiceBinding(SidebarMode::sources);
    case C::infoInspector: // info panels: toggleInfoInspector
        return {};
    case C::sortBy:
        return filledBy(fillSortMenu);
    case C::arrange:
        return holdingItems();
    case C::moveToTop:
        return withSession([](CatalogueSession& s) { s.manualOrdering().moveSelectionToTop(s.selection().ids()); });
    case C::moveToBottom:
        return withSession([](CatalogueSession& s) { s.manualOrdering().moveSelectionToBottom(s.selection().ids()); });
    case C::moveToLocation:
        return withSession([](CatalogueSession& s) { s.manualOrdering().armPlacement(); });
    case C::moveAgain:
        return withSession([](CatalogueSession& s) { s.manualOrdering().repeatLastMove(); });
    case C::filter:
        return filledBy(fillFilterMenu);
    case C::hideSelectedItems: // removal and hiding: setHidden(selection, !showsHiddenOnly)
    case C::unhideAll: // removal and hiding: unhideAll
        return {};
    case C::showOnlyHiddenItems:
        return sessionFlagBinding([](CatalogueSession& s, bool on) { s.displayList().setShowsHiddenOnly(on); });
    case C::thumbnailSize:
        return filledBy(fillThumbnailSizeMenu);
    case C::cellInfo:
        return filledBy(fillCellInfoMenu);
    case C::slideshow:
        return holdingItems();
    case C::startSlideshow: // slideshow: startSlideshow
    case C::playInWindow: // slideshow: startInWindowSlideshow
        return {};

    // --- Image ---
    case C::zoomIn: // viewer: the zoom controller's zoomIn, zoomOut, actualSize, zoomToFit
    case C::zoomOut:
    case C::actualSize:
    case C::zoomToFit:
        return {};
    case C::zoomTo:
        return holdingItems();
    case C::zoomPresetFit: // viewer: applyMode(zoomPresetOf(command)) when turned on
    case C::zoomPresetFitWidth:
    case C::zoomPresetFitHeight:
    case C::zoomPreset100:
    case C::zoomPreset200:
    case C::zoomPreset400:
    case C::rotateCounterclockwise: // labels and rotation: rotate(rotationTargets, -1 / +1)
    case C::rotateClockwise:
    case C::toggleMagnifier: // viewer: MagnifierModel::toggle with the "magnifierStyle" preference
    case C::resetPalette: // viewer: resetMagnifierPalette
        return {};
    case C::rebuildThumbnail:
        return withCommandTargets(
            [](CatalogueSession& s, const ItemIDSet& targets) { s.thumbnailMaintenance().rebuildThumbnails(targets); });
    case C::setPosterFrame: // viewer: setPosterFrame(the player's current time, focused video)
        return {};
    case C::analyze:
        return holdingItems();
    case C::pixelInspector:
        return sessionFlagBinding([](CatalogueSession& s, bool on) { s.setViewerShowsPixelInspector(on); });
    case C::histogram:
        return sessionFlagBinding([](CatalogueSession& s, bool on) { s.setViewerShowsHistogram(on); });
    case C::clippingWarning:
        return sessionFlagBinding([](CatalogueSession& s, bool on) { s.setViewerShowsClipping(on); });
    case C::removeFromCatalogue: // removal: withCommandTargets(removeFromCatalogue)
        return {};

    // --- Find ---
    case C::find: // focusSearchField: the window moves the focus when the count changes
        return withSession([](CatalogueSession& s) { s.browser().requestSearchFocus(); });
    case C::compare: // compare window: openCompareWindow
    case C::findDuplicates: // duplicates: the duplicate scan over the current scan scope
    case C::findSimilarImages: // similar images: the similar-images scan over the current scan scope
        return {};
    case C::advancedSearch:
        return sessionFlagBinding(
            [](CatalogueSession& s, bool on) { s.advancedSearch().setAdvancedSearchVisible(on); });
    case C::showLastImport:
        return sessionFlagBinding([](CatalogueSession& s, bool on) { s.importJobs().setShowsLastImportOnly(on); });

    // --- Album ---
    case C::newAlbum: // albums: newAlbum
    case C::newFolder: // albums: newFolder
        return {};
    case C::newSmartAlbum:
        return withSession([](CatalogueSession& s) { s.advancedSearch().newSmartAlbum(); });
    case C::addToAlbum: // albums: the membership items for the command targets
    case C::removeFromAlbum:
    case C::setAlbumCover:
    case C::clearAlbumCover:
    case C::moveToFolder: // albums: a fill listing albumMoveDestinations, each calling moveAlbum
    case C::removeFromFolder: // albums: moveAlbum(command album, top level)
        return {};
    case C::editQuery:
        return { [](const MenuContext& c, bool) {
                    if (c.state.commandAlbum)
                        c.session->advancedSearch().editSmartAlbumQuery(c.state.commandAlbum->id);
                },
            {} };

    // --- Help ---
    case C::trovellaHelp:
        return onApplication([](const MenuContext& c) { c.delegate.showHelp(); });
    case C::checkForUpdates: // update checker: start a check, then show settings on General
        return {};
    case C::about:
        return onApplication([](const MenuContext& c) {
            QMessageBox::about(c.window, QStringLiteral("About Trovella"),
                QStringLiteral("<b>Trovella</b> %1<br>Catalogues of photos, videos and audio files.")
                    .arg(QCoreApplication::applicationVersion().toHtmlEscaped()));
        });
    }
    return {};
}

} // namespace Trovella
