/*
 * Maps a menu command to what choosing it does, or to what fills its submenu. menuRoute builds the
 * route and runs nothing itself; the work happens later, when the route's function is called with
 * a MenuContext that supplies the window, the delegate and perhaps a session. The small helpers
 * before it wrap an operation for its kind of item: one that needs a session, a checkable one, one
 * for the viewer, one for the focused text widget, or a submenu. Session parts are looked up at
 * that later call, so a route holds no session of its own. Routes made by withSession and the
 * helpers built on it dereference the session unchecked, while the submenu fillers here accept a
 * null one.
 */
#include "MenuRoutes.h"

#include "AppCommands.h"
#include "AppDelegate.h"
#include "CatalogueInfoWindow.h"
#include "CatalogueWindow.h"
#include "FolderDestinationMenu.h"
#include "InfoSidebar.h"
#include "SessionMenus.h"
#include "SettingsWindow.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AlbumCommands.h"
#include "app/session/AlbumMembership.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueExport.h"
#include "app/session/CatalogueSession.h"
#include "app/session/CompareState.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemHiding.h"
#include "app/session/ItemRemoval.h"
#include "app/session/ItemSelection.h"
#include "app/session/LabelEdits.h"
#include "app/session/ManualOrdering.h"
#include "app/session/MediaViewer.h"
#include "app/session/OrganizePanel.h"
#include "app/session/ScanReviews.h"
#include "app/session/SelectionModel.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/SourceAccess.h"
#include "app/session/SourceCommands.h"
#include "app/session/ThumbnailMaintenance.h"
#include "app/session/UndoManager.h"

#include "SolletUI/UpdateViews.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Trovella {

namespace {

using C = MenuCommand;
using Branwick::SidebarMode;
using Branwick::ViewMode;

// A catalogue item: the operation on the session (the frame calls it only with one).
MenuRoute withSession(std::function<void(CatalogueSession&)> operation)
{
    // The first value in the braces is the operation, the second the submenu filler, empty here.
    // The checked value is dropped, so an item that needs it has to use sessionFlagBinding
    // instead.
    return { [operation = std::move(operation)](const MenuContext& context, bool) { operation(*context.session); },
        {} };
}

// A checkable catalogue item: the operation with the state the user chose.
MenuRoute sessionFlagBinding(std::function<void(CatalogueSession&, bool)> operation)
{
    // Passes on the value the user chose instead of flipping the present one, so the route needs
    // no knowledge of the state before the choice.
    return { [operation = std::move(operation)](
                 const MenuContext& context, bool checked) { operation(*context.session, checked); },
        {} };
}

// A command of the media viewer part.
MenuRoute onViewer(std::function<void(MediaViewer&)> operation)
{
    // Asks the session for its viewer when the item is chosen, not when the route is built.
    return withSession([operation = std::move(operation)](CatalogueSession& session) { operation(session.viewer()); });
}

MenuRoute viewerFlagBinding(void (MediaViewer::*set)(bool))
{
    // The setter is a member function pointer, so it must take exactly one bool and return
    // nothing. The pointer is copied into the route, and the viewer it is applied to is found at
    // the choice.
    return sessionFlagBinding([set](CatalogueSession& session, bool on) { (session.viewer().*set)(on); });
}

MenuRoute onApplication(std::function<void(const MenuContext&)> action)
{
    // Does not touch the session, which may be null here. Actions given to it have to check the
    // window or session themselves where they use one.
    return { [action = std::move(action)](const MenuContext& context, bool) { action(context); }, {} };
}

// A pasteboard item: the text field or view with the keyboard focus does it with its own slot.
MenuRoute onFocusedText(const char* slot)
{
    // Only the pointer to the slot's name is captured, so the text must outlive the route. The
    // callers pass string literals, which do.
    return onApplication([slot](const MenuContext&) {
        // No widget has the focus when another application is active, and then nothing happens.
        // The slot is found by name at run time: a focused widget without a slot of that name is
        // left as it is.
        if (QWidget* focus = QApplication::focusWidget())
            QMetaObject::invokeMethod(focus, slot);
    });
}

MenuRoute filledBy(void (*fill)(QMenu&, CatalogueSession*))
{
    // Leaves the operation empty, since a submenu does nothing by being chosen. The session is
    // handed over as it is, null included, so a filler has to cope with null.
    return { {}, [fill](const MenuContext& context, QMenu& menu) { fill(menu, context.session); } };
}

MenuRoute holdingItems()
{
    // For a submenu whose items are menu commands with routes of their own, such as Zoom To. It
    // has neither operation nor filler; the flag tells it from the empty route at the end of
    // menuRoute.
    MenuRoute route;
    route.holdsItems = true;
    return route;
}

// One of a group of choices: assigning the value already chosen changes nothing.
MenuRoute sessionChoiceBinding(ViewMode mode)
{
    // Built on withSession and not on sessionFlagBinding, although the table lists these items as
    // toggles. Choosing the view already shown can report unchecked, and that must not be read as
    // turning the view off.
    return withSession([mode](CatalogueSession& session) { session.browser().setViewMode(mode); });
}

MenuRoute sessionChoiceBinding(SidebarMode mode)
{
    return withSession([mode](CatalogueSession& session) { session.organizePanel().setSidebarMode(mode); });
}

// An operation on the command targets: the selection when there is one, else the focused item.
MenuRoute withCommandTargets(std::function<void(CatalogueSession&, const ItemIDSet&)> operation)
{
    // The targets are read at the choice, so a selection changed since the route was built is
    // honoured. ids() gives them as a set of ids; an operation that can do with the selection
    // itself takes commandTargetSelection instead.
    return withSession([operation = std::move(operation)](CatalogueSession& session) {
        operation(session, session.selectionModel().commandTargets().ids());
    });
}

// A command that puts up panels and alerts of its own: it runs after the menu has closed.
MenuRoute afterTheMenu(std::function<void(CatalogueSession&)> operation)
{
    return withSession([operation = std::move(operation)](CatalogueSession& session) {
        // A delay of zero queues the operation for the next pass of the event loop. The session
        // can be destroyed before that: as the timer's context object it cancels the call, and the
        // QPointer is checked as well. The operation is copied, not moved, into the timer, because
        // the same route can be chosen again.
        QTimer::singleShot(0, &session, [session = QPointer<CatalogueSession>(&session), operation] {
            if (session)
                operation(*session);
        });
    });
}

// The command targets as the album edits take them, read when the item is chosen.
std::shared_ptr<const ItemSelection> commandTargetSelection(CatalogueSession& session)
{
    // A constant snapshot behind a shared pointer, so that several menu entries can keep the same
    // one without a copy for each.
    return std::make_shared<const ItemSelection>(session.selectionModel().commandTargets());
}

// An operation on the album shown, which the menu's state names.
MenuRoute withShownAlbum(std::function<void(CatalogueSession&, std::int64_t albumID)> operation)
{
    return withSession([operation = std::move(operation)](CatalogueSession& session) {
        // Without an active album the choice does nothing. The operation gets the album's id and
        // not the pointer, so it does not depend on the Album object staying in place.
        if (const Album* shown = session.albumNavigation().activeAlbum())
            operation(session, shown->id);
    });
}

void fillAddToAlbum(QMenu& menu, CatalogueSession* session)
{
    // Clearing first keeps a second fill from doubling the entries, and leaves the menu empty when
    // there is no session.
    menu.clear();
    if (!session)
        return;
    AlbumMembership& membership = session->albumMembershipEdits();
    // Read once for the whole fill and shared by the entries. An entry therefore adds the items
    // that were targets when the menu was filled, even if the selection has changed by the time it
    // is chosen.
    const std::shared_ptr<const ItemSelection> targets = commandTargetSelection(*session);
    for (const Album& album : session->albumTree().manualAlbums()) {
        // The name as it stands, never translated.
        QAction* entry = menu.addAction(album.name);
        // The id is copied because the loop's album reference is gone when the entry is chosen.
        QObject::connect(entry, &QAction::triggered, &menu,
            [&membership, targets, id = album.id] { membership.addItemsToAlbum(*targets, id); });
    }
}

// One item per source whose folder may be reset, each asking for the source's new place.
void fillResetFolderPathMenu(QMenu& menu, CatalogueSession* session)
{
    menu.clear();
    if (!session)
        return;
    // Which sources may be reset is decided by resettableRoots from the session's roots, their
    // item counts and the loose roots. When it returns none, the menu stays empty.
    for (const ImportRoot& root :
        resettableRoots(session->rootsByID(), session->itemCountsByRoot(), session->looseRootIDs())) {
        QAction* item = menu.addAction(resetFolderPathTitle(root));
        item->setToolTip(root.path);
        // The handler below uses its own copy of the id. This one lets code that holds only the
        // action tell which source it stands for.
        item->setData(QVariant::fromValue(root.id));
        QObject::connect(
            item, &QAction::triggered, session, [session = QPointer<CatalogueSession>(session), id = root.id] {
                // Deferred as in afterTheMenu, so that the question for the new place comes up
                // after the menu has closed. The session is checked again inside, as it may have
                // gone in between.
                QTimer::singleShot(0, session, [session, id] {
                    if (session)
                        session->sourceCommands().resetFolderPath(id);
                });
            });
    }
}

void fillMoveToFolder(QMenu& menu, CatalogueSession* session)
{
    // The menu is emptied before the check, so entries made for an earlier album can't remain when
    // there is no command album now.
    menu.clear();
    if (!session || !session->albumNavigation().commandAlbum())
        return;
    AlbumCommands& commands = session->albumCommands();
    // The destinations are worked out at the fill for the album the commands apply to. Choosing
    // one passes back only the folder's id, and moveCommandAlbum looks up which album to move.
    fillFolderDestinationMenu(menu, commands.commandAlbumMoveDestinations(),
        [&commands](std::int64_t folderID) { commands.moveCommandAlbum(folderID); });
}

} // namespace

// The switch has no default on purpose of use: a compiler that warns about unhandled enumerators
// can then point out a command without a route. Keep it so when adding cases. The order of the
// cases has no effect.
MenuRoute menuRoute(MenuCommand command)
{
    switch (command) {
    // --- File ---
    case C::newCatalogue:
        return onApplication([](const MenuContext& c) { c.delegate.performNewCatalogue(); });
    case C::openCatalogue:
        return onApplication([](const MenuContext& c) { c.commands.openCatalogue(); });
    case C::openRecent:
        // The filler ignores the menu it is given and asks the application's commands to rebuild
        // the list. It uses no session, so the submenu also works before a catalogue is open.
        return { {}, [](const MenuContext& c, QMenu&) { c.commands.rebuildOpenRecent(); } };
    case C::addMedia:
        return withSession([](CatalogueSession& s) { s.importJobs().addMedia(); });
    case C::addMediaWithCriteria:
        return withSession([](CatalogueSession& s) { s.importJobs().addMediaWithCriteria(); });
    case C::rescanSources:
        // The empty optional names no single source, in keeping with the item's title, which
        // speaks of sources in general.
        return withSession([](CatalogueSession& s) { s.importJobs().queueRescan(std::nullopt); });
    case C::reauthorizeSources:
        return afterTheMenu([](CatalogueSession& s) { s.sourceAccess().reauthorizeSources(); });
    case C::resetFolderPath:
        return filledBy(fillResetFolderPathMenu);
    case C::resetPaths:
        return afterTheMenu([](CatalogueSession& s) { s.sourceCommands().searchForMissingFiles(); });
    case C::catalogueInfo:
        // Written out instead of using withSession because it needs the window and the delegate's
        // services besides the session. It dereferences the session all the same, so it too must
        // run only with one.
        return { [](const MenuContext& c, bool) {
                    // From the Catalogue Info window's own menu bar: that window, brought forward.
                    QWidget* catalogueWindow
                        = qobject_cast<CatalogueInfoWindow*>(c.window) ? c.window->parentWidget() : c.window;
                    CatalogueInfoWindow::show(*c.session, catalogueWindow, c.delegate.services().preferences,
                        c.delegate.services().asker, &c.delegate);
                },
            {} };
    case C::exportInformation:
        return withSession([](CatalogueSession& s) { s.catalogueExport().prepareExport(); });
    case C::lockCatalogue:
        // One route serves both locking and unlocking. The title shown for the present state comes
        // from the menu rules.
        return withSession([](CatalogueSession& s) { s.toggleLock(); });
    case C::close:
        // Acts on whichever window the context names, not only a catalogue window. close() sends a
        // close event, which the window may refuse.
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
    case C::cut:
        // The text must be the exact name of a slot without arguments; a misspelt one still
        // compiles and then does nothing when chosen. QLineEdit and QTextEdit, for example, have
        // slots named cut, copy and paste.
        return onFocusedText("cut");
    case C::copy:
        return onFocusedText("copy");
    case C::paste:
        return onFocusedText("paste");
    case C::selectAll:
        // Unlike the three items before it, this goes to the session and not to the widget with
        // the focus.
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
    case C::infoInspector:
        // The session is passed on without a check and may be null, hence onApplication. The
        // checked value is not used: the delegate does the toggling.
        return onApplication([](const MenuContext& c) { c.delegate.toggleInfoInspector(c.session); });
    case C::sortBy:
        return filledBy(fillSortMenu);
    case C::arrange:
        return holdingItems();
    case C::moveToTop:
        // Works on the selection, as does Move to Bottom, and not on the command targets with
        // their fall-back to the focused item.
        return withSession([](CatalogueSession& s) { s.manualOrdering().moveSelectionToTop(s.selection().ids()); });
    case C::moveToBottom:
        return withSession([](CatalogueSession& s) { s.manualOrdering().moveSelectionToBottom(s.selection().ids()); });
    case C::moveToLocation:
        return withSession([](CatalogueSession& s) { s.manualOrdering().armPlacement(); });
    case C::moveAgain:
        return withSession([](CatalogueSession& s) { s.manualOrdering().repeatLastMove(); });
    case C::filter:
        return filledBy(fillFilterMenu);
    case C::hideSelectedItems:
        // The last argument says whether to hide or to show. In the normal list showsHiddenOnly()
        // is false, so true is passed and the items are hidden. In the list of hidden items it is
        // true, so false is passed and the same command brings them back.
        return withSession([](CatalogueSession& s) {
            setHidden({ s.state(), s, s.storeWrites(), s.displayList() }, s.selection().ids(),
                !s.displayList().showsHiddenOnly());
        });
    case C::unhideAll:
        return withSession([](CatalogueSession& s) { unhideAll({ s.state(), s, s.storeWrites(), s.displayList() }); });
    case C::showOnlyHiddenItems:
        return sessionFlagBinding([](CatalogueSession& s, bool on) { s.displayList().setShowsHiddenOnly(on); });
    case C::thumbnailSize:
        return filledBy(fillThumbnailSizeMenu);
    case C::cellInfo:
        return filledBy(fillCellInfoMenu);
    case C::slideshow:
        return holdingItems();
    case C::startSlideshow:
        return withSession([](CatalogueSession& s) { s.slideshow().startSlideshow(); });
    case C::playInWindow:
        return withSession([](CatalogueSession& s) { s.slideshow().startInWindowSlideshow(); });

    // --- Image ---
    case C::zoomIn:
        return onViewer([](MediaViewer& v) { v.zoomIn(); });
    case C::zoomOut:
        return onViewer([](MediaViewer& v) { v.zoomOut(); });
    case C::actualSize:
        return onViewer([](MediaViewer& v) { v.actualSize(); });
    case C::zoomToFit:
        return onViewer([](MediaViewer& v) { v.zoomToFit(); });
    case C::zoomTo:
        return holdingItems();
    case C::zoomPresetFit:
    case C::zoomPresetFitWidth:
    case C::zoomPresetFitHeight:
    case C::zoomPreset100:
    case C::zoomPreset200:
    // The braces are needed: without them the later case labels would jump past the initialisation
    // of mode, which C++ forbids.
    case C::zoomPreset400: {
        // Worked out while the route is built and captured by value. zoomPresetOf gives the index
        // into presets(), so the six commands and the list of presets have to agree in order and
        // number.
        const Branwick::ZoomMode mode = Branwick::ZoomMode::presets()[std::size_t(zoomPresetOf(command))];
        return onViewer([mode](MediaViewer& v) { v.chooseZoomPreset(mode); });
    }
    case C::rotateCounterclockwise:
        // The sign carries the direction: -1 is counterclockwise, 1 clockwise. The items come from
        // rotationTargets() and not from the command targets, so a change to one does not carry
        // over to the other.
        return withSession([](CatalogueSession& s) { s.labelEdits().rotate(s.labelEdits().rotationTargets(), -1); });
    case C::rotateClockwise:
        return withSession([](CatalogueSession& s) { s.labelEdits().rotate(s.labelEdits().rotationTargets(), 1); });
    case C::toggleMagnifier:
        return onViewer([](MediaViewer& v) { v.toggleMagnifier(); });
    case C::resetPalette:
        return onViewer([](MediaViewer& v) { v.resetMagnifierPalette(); });
    case C::rebuildThumbnail:
        return withCommandTargets(
            [](CatalogueSession& s, const ItemIDSet& targets) { s.thumbnailMaintenance().rebuildThumbnails(targets); });
    case C::setPosterFrame:
        return onViewer([](MediaViewer& v) { v.setPosterFrameCommand(); });
    case C::analyze:
        return holdingItems();
    case C::pixelInspector:
        return viewerFlagBinding(&MediaViewer::setViewerShowsPixelInspector);
    case C::histogram:
        return viewerFlagBinding(&MediaViewer::setViewerShowsHistogram);
    case C::clippingWarning:
        return viewerFlagBinding(&MediaViewer::setViewerShowsClipping);
    // Does not use withCommandTargets, because that helper calls ids() on the targets before the
    // operation runs.
    case C::removeFromCatalogue:
        // The selection as rows: a removal of half the catalogue makes no set of its ids.
        return withSession(
            [](CatalogueSession& s) { s.itemRemoval().removeFromCatalogue(*commandTargetSelection(s)); });

    // --- Find ---
    case C::find: // focusSearchField: the window moves the focus when the count changes
        return withSession([](CatalogueSession& s) { s.browser().requestSearchFocus(); });
    case C::compare:
        return withSession([](CatalogueSession& s) { s.compare().openCompareWindow(); });
    case C::findDuplicates:
        // Both scans go through the same queue call and differ only in the kind.
        return withSession([](CatalogueSession& s) { s.scanReviews().queueScan(ScanKind::duplicates); });
    case C::findSimilarImages:
        return withSession([](CatalogueSession& s) { s.scanReviews().queueScan(ScanKind::similarImages); });
    case C::advancedSearch:
        return sessionFlagBinding(
            [](CatalogueSession& s, bool on) { s.advancedSearch().setAdvancedSearchVisible(on); });
    case C::showLastImport:
        return sessionFlagBinding([](CatalogueSession& s, bool on) { s.importJobs().setShowsLastImportOnly(on); });

    // --- Album ---
    case C::newAlbum:
        return withSession([](CatalogueSession& s) { s.albumCommands().newAlbum(); });
    case C::newFolder:
        return withSession([](CatalogueSession& s) { s.albumCommands().newFolder(); });
    case C::newSmartAlbum:
        return withSession([](CatalogueSession& s) { s.albumCommands().newSmartAlbum(); });
    case C::addToAlbum:
        return filledBy(fillAddToAlbum);
    case C::removeFromAlbum:
        // The album is the one shown, the items are the command targets at the moment of the
        // choice.
        return withShownAlbum([](CatalogueSession& s, std::int64_t albumID) {
            s.albumMembershipEdits().removeItemsFromAlbum(*commandTargetSelection(s), albumID);
        });
    case C::setAlbumCover:
        return withShownAlbum([](CatalogueSession& s, std::int64_t albumID) {
            // With no targets first() is empty and the cover stays as it is. The check matters
            // because an empty id passed to setAlbumCover is how Clear Album Cover removes the
            // cover.
            if (const std::optional<ItemID> target = commandTargetSelection(s)->first())
                s.albumMembershipEdits().setAlbumCover(*target, albumID);
        });
    case C::clearAlbumCover:
        return withShownAlbum([](CatalogueSession& s, std::int64_t albumID) {
            s.albumMembershipEdits().setAlbumCover(std::nullopt, albumID);
        });
    case C::moveToFolder:
        return filledBy(fillMoveToFolder);
    case C::removeFromFolder:
        // This and Edit Query act on the command album, which AlbumCommands finds itself, and not
        // on the shown album that withShownAlbum passes.
        return withSession([](CatalogueSession& s) { s.albumCommands().removeCommandAlbumFromFolder(); });
    case C::editQuery:
        return withSession([](CatalogueSession& s) { s.albumCommands().editCommandAlbumQuery(); });

    case C::toggleSidebar:
        return onApplication([](const MenuContext& c) {
            // In another kind of window, such as Catalogue Info, the cast gives null and nothing
            // happens. isHidden() tells whether the sidebar itself was hidden; isVisible() would
            // also be false while only its window is hidden, and the wrong value would be set.
            if (auto* window = qobject_cast<CatalogueWindow*>(c.window))
                window->setSidebarShown(window->sidebar()->isHidden());
        });
    case C::toggleFullScreen:
        return onApplication([](const MenuContext& c) {
            // The exclusive or flips the full-screen bit and keeps the others. A maximized window
            // has state 2, becomes 6 with full screen added, and a second choice brings it back to
            // 2, still maximized.
            if (c.window)
                c.window->setWindowState(c.window->windowState() ^ Qt::WindowFullScreen);
        });

    // --- Window ---
    case C::minimize:
        return onApplication([](const MenuContext& c) {
            if (c.window)
                c.window->showMinimized();
        });

    // --- Help ---
    case C::trovellaHelp:
        return onApplication([](const MenuContext& c) { c.delegate.showHelp(); });
    case C::checkForUpdates:
        return onApplication([](const MenuContext& c) {
            SolletUI::checkForUpdates([&c] {
                c.delegate.showSettings();
                if (SettingsWindow* settings = c.delegate.settingsWindow())
                    settings->show(SettingsTab::general);
            });
        });
    case C::about:
        return onApplication([](const MenuContext& c) {
            // The text is shown as rich text because of its tags, so the version is escaped before
            // it is put in. A null window is allowed as parent: the box then has none.
            QMessageBox::about(c.window, QStringLiteral("About Trovella"),
                QStringLiteral("<b>Trovella</b> %1<br>Catalogues of photos, videos and audio files.")
                    .arg(QCoreApplication::applicationVersion().toHtmlEscaped()));
        });
    }
    // Reached only for a value that is no enumerator. The route is empty: no operation, no filler.
    return {};
}

} // namespace Trovella
