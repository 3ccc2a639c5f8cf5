/*
 * Builds the menus of one window as actions and keeps their titles, checks and dimming in step
 * with the session. Session signals, focus changes and window state changes lead to refresh(),
 * which reads a MenuSessionState and hands it to apply(); apply() adds the window's own fields and
 * touches the actions only when the record differs from m_state. A triggered action goes to
 * perform(), which reads the state again, tests the rule and runs the route kept in m_routes.
 * buildMenus() has to come first, since refresh() and rebuildOpenRecent() work on the maps it
 * fills.
 */
#include "AppCommands.h"

#include "AppDelegate.h"
#include "CatalogueWindow.h"
#include "InfoSidebar.h"
#include "MenuStateReader.h"
#include "SlideshowSettingsMenu.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/Asker.h"
#include "app/session/BookmarkService.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueExport.h"
#include "app/session/CataloguePicker.h"
#include "app/session/CatalogueSession.h"
#include "app/session/CompareState.h"
#include "app/session/ErrorDescription.h"
#include "app/session/ImportJobs.h"
#include "app/session/ManualOrdering.h"
#include "app/session/MediaViewer.h"
#include "app/session/OrganizePanel.h"
#include "app/session/ScanReviews.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/Sorting.h"
#include "app/session/ThumbnailMaintenance.h"
#include "app/session/UndoManager.h"

#include "Branwick/SlideshowSoundtrackStore.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace Trovella {

using C = MenuCommand;

namespace {

// The fields read only as a menu opens, carried over to a reading without them.
void keepCounts(MenuSessionState& state, const MenuSessionState& counted)
{
    // Both callers pass m_state as counted, so a light reading takes on the numbers found when a
    // menu last opened. Without this, the next session signal would replace them with values
    // nobody had read.
    state.hasResettableRoots = counted.hasResettableRoots;
    state.missingItemCount = counted.missingItemCount;
    state.hiddenCount = counted.hiddenCount;
}

} // namespace

// Splits one failure in two: the log gets describeError()'s text, the caller gets the plain
// sentence. perform() calls it from its catch block with the current exception.
QString commandFailureMessage(MenuCommand command, std::exception_ptr error)
{
    QString title = defaultTitle(command);
    // The ellipsis is a single UTF-16 unit, so chopping one character removes all of it: a title
    // "Save As…" gives "Save As failed: ". A title ending in three separate dots is not matched
    // and keeps them.
    if (title.endsWith(QChar(0x2026)))
        title.chop(1);
    qCCritical(sessionLog).noquote() << "[session]" << title << "failed:" << describeError(error);
    // Both values go in with one arg() call, so a "%1" or "%2" inside the title or the error text
    // is left as it is instead of being taken for a placeholder.
    return QStringLiteral("%1 failed: %2").arg(title, plainErrorDescription(error));
}

// QMainWindow::menuBar() makes an empty bar when the window has none yet, so the other constructor
// gets a bar to fill in either case.
AppCommands::AppCommands(QMainWindow* window, CatalogueSession* session, AppDelegate& delegate)
    : AppCommands(window, window->menuBar(), session, delegate)
{
}

// The window is the parent, so this object goes when the window does and m_window needs no guard.
// The session may be null, as it is for the help window; the delegate is held by reference and has
// to outlive the window.
AppCommands::AppCommands(QWidget* window, QMenuBar* bar, CatalogueSession* session, AppDelegate& delegate)
    : QObject(window)
    , m_window(window)
    , m_bar(bar)
    , m_session(session)
    , m_delegate(delegate)
{
    buildMenus();
    connectSession();
    if (RecentCataloguesStore* recents = m_delegate.services().recents)
        // Queued: an entry's own action (or Clear Menu) changes the list while it is being triggered,
        // and rebuilding deletes that action.
        connect(recents, &RecentCataloguesStore::entriesChanged, this, &AppCommands::rebuildOpenRecent,
            Qt::QueuedConnection);
    // The pasteboard items follow the focus; full screen and minimized states follow the window.
    connect(qApp, &QApplication::focusChanged, this, [this] { refresh(); });
    m_window->installEventFilter(this);
    refresh();
    rebuildOpenRecent();
}

AppCommands::~AppCommands() = default;

// Null when this bar has no item for the command. Looks up with find() because operator[] would
// insert an empty entry, which apply() would then dereference.
QAction* AppCommands::action(MenuCommand command) const
{
    const auto found = m_actions.find(command);
    return found == m_actions.end() ? nullptr : found->second;
}

// Plain items are kept in m_actions alone, so asking for one here gives null although action()
// finds it.
QMenu* AppCommands::submenu(MenuCommand command) const
{
    const auto found = m_submenus.find(command);
    return found == m_submenus.end() ? nullptr : found->second;
}

std::array<QAction*, 3> AppCommands::viewModeActions() const
{
    return { action(C::asList), action(C::asThumbnails), action(C::asMedia) };
}

// Only the top-level menus read the counts. A submenu opened from its parent finds them in m_state
// already, because the parent's aboutToShow came first.
QMenu* AppCommands::addMenu(const QString& title)
{
    QMenu* menu = m_bar->addMenu(title);
    // Counts that an import drops are read only here, for the items without shortcuts.
    connect(menu, &QMenu::aboutToShow, this, [this] { apply(readMenuState(m_session, MenuStateDepth::withCounts)); });
    m_menus.push_back(menu);
    return menu;
}

// Enters the action and its route in the maps under the command. apply() later walks m_actions, so
// an action added to a menu without going through here would keep its first title and never be
// dimmed.
QAction* AppCommands::addItem(QMenu* menu, MenuCommand command)
{
    const MenuItemInfo& info = menuItemInfo(command);
    QAction* action = menu->addAction(defaultTitle(command));
    action->setShortcut(shortcut(command));
    // Qt flips a checkable action before it emits triggered, so perform() receives the new check,
    // not the old one. For other items the value is false.
    action->setCheckable(info.kind == MenuItemInfo::Kind::toggle);
    m_actions[command] = action;
    m_routes[command] = menuRoute(command);
    connect(action, &QAction::triggered, this, [this, command](bool checked) { perform(command, checked); });
    return action;
}

QMenu* AppCommands::addSubmenu(QMenu* menu, MenuCommand command)
{
    QMenu* sub = menu->addMenu(defaultTitle(command));
    // The submenu's own action goes into m_actions, so apply() titles, dims and hides a whole
    // submenu in the same loop as the plain items.
    m_actions[command] = sub->menuAction();
    m_submenus[command] = sub;
    m_routes[command] = menuRoute(command);
    if (m_routes[command].fill) {
        // The contents are made at each opening, and the context is built inside the lambda, so a
        // fill sees the session and m_state as they are then and not as they were when the bar was
        // built.
        connect(sub, &QMenu::aboutToShow, this, [this, command, sub] {
            const MenuContext context { m_session, m_state, m_delegate, *this, m_window };
            m_routes[command].fill(context, *sub);
        });
    }
    return sub;
}

// The order of the calls is the order on screen. A command belongs in one place only: adding it
// twice would replace its entry in m_actions, and the first action would no longer follow the
// state.
void AppCommands::buildMenus()
{
    QMenu* file = addMenu(QStringLiteral("&File"));
    addItem(file, C::newCatalogue);
    addItem(file, C::openCatalogue);
    addSubmenu(file, C::openRecent);
    file->addSeparator();
    addItem(file, C::addMedia);
    addItem(file, C::addMediaWithCriteria);
    addItem(file, C::rescanSources);
    addItem(file, C::reauthorizeSources);
    addSubmenu(file, C::resetFolderPath);
    addItem(file, C::resetPaths);
    addItem(file, C::exportInformation);
    addItem(file, C::catalogueInfo);
    file->addSeparator();
    addItem(file, C::lockCatalogue);
    file->addSeparator();
    addItem(file, C::close);
    file->addSeparator();
    addItem(file, C::save);
    addItem(file, C::saveAs);
    file->addSeparator();
    // On macOS Qt moves an item with such a role into the application menu; elsewhere it stays
    // here. Naming the role keeps Qt from working it out from the title text. Settings and About
    // do the same.
    addItem(file, C::quit)->setMenuRole(QAction::QuitRole);

    QMenu* edit = addMenu(QStringLiteral("&Edit"));
    addItem(edit, C::undo);
    addItem(edit, C::redo);
    edit->addSeparator();
    addItem(edit, C::cut);
    addItem(edit, C::copy);
    addItem(edit, C::paste);
    addItem(edit, C::selectAll);
    edit->addSeparator();
    addItem(edit, C::settings)->setMenuRole(QAction::PreferencesRole);

    QMenu* view = addMenu(QStringLiteral("&View"));
    m_viewMenu = view;
    // An action group is exclusive by default, so checking one view mode clears the other two. The
    // sidebar panes below get a group of their own, which keeps the two choices independent.
    auto* modes = new QActionGroup(this);
    for (C command : { C::asList, C::asThumbnails, C::asMedia })
        modes->addAction(addItem(view, command));
    view->addSeparator();
    auto* sidebar = new QActionGroup(this);
    for (C command : { C::sidebarInfo, C::sidebarOrganize, C::sidebarSources })
        sidebar->addAction(addItem(view, command));
    addItem(view, C::infoInspector);
    view->addSeparator();
    addSubmenu(view, C::sortBy);
    QMenu* arrange = addSubmenu(view, C::arrange);
    addItem(arrange, C::moveToTop);
    addItem(arrange, C::moveToBottom);
    addItem(arrange, C::moveToLocation);
    arrange->addSeparator();
    addItem(arrange, C::moveAgain);
    addSubmenu(view, C::filter);
    view->addSeparator();
    addItem(view, C::hideSelectedItems);
    addItem(view, C::showOnlyHiddenItems);
    addItem(view, C::unhideAll);
    view->addSeparator();
    addSubmenu(view, C::thumbnailSize);
    view->addSeparator();
    addSubmenu(view, C::cellInfo);
    view->addSeparator();
    QMenu* slideshow = addSubmenu(view, C::slideshow);
    addItem(slideshow, C::startSlideshow);
    addItem(slideshow, C::playInWindow);
    slideshow->addSeparator();
    // The settings items after the divider are there from the start, and follow the stored
    // settings each time the menu opens.
    const int fixedItems = int(slideshow->actions().size());
    // fixedItems is 3 here: the two commands and the divider. Everything from index 3 on is
    // dropped and appended anew, so a command added to this submenu has to stand before the count
    // is taken.
    const auto fillSettings = [this, slideshow, fixedItems] {
        // actions() returns a list of its own, so removing actions from the menu in the loop does
        // not shift the indexes being walked.
        const QList<QAction*> items = slideshow->actions();
        for (int i = fixedItems; i < items.size(); ++i) {
            slideshow->removeAction(items[i]);
            // Removing an action from the menu leaves the submenu behind it alive, so each opening
            // would add another set. Deletion waits for the event loop, in case one of these
            // objects is still in use.
            if (QMenu* submenu = items[i]->menu())
                submenu->deleteLater();
            items[i]->deleteLater();
        }
        // A bar without a session passes null preferences, so the settings items are still
        // appended for the help window.
        appendSlideshowSettings(*slideshow, m_session ? m_session->preferences() : nullptr,
            Branwick::SlideshowSoundtrackStore::shared(), slideshow->window());
    };
    fillSettings();
    connect(slideshow, &QMenu::aboutToShow, this, fillSettings);
    view->addSeparator();
    addItem(view, C::toggleSidebar);
    addItem(view, C::toggleFullScreen);

    // The title "Image" is looked up by the magnifier's key; keep it as it is.
    QMenu* image = addMenu(QStringLiteral("&Image"));
    addItem(image, C::zoomIn);
    addItem(image, C::zoomOut);
    addItem(image, C::actualSize);
    addItem(image, C::zoomToFit);
    QMenu* zoomTo = addSubmenu(image, C::zoomTo);
    for (C command : { C::zoomPresetFit, C::zoomPresetFitWidth, C::zoomPresetFitHeight, C::zoomPreset100,
             C::zoomPreset200, C::zoomPreset400 })
        addItem(zoomTo, command);
    image->addSeparator();
    addItem(image, C::rotateCounterclockwise);
    addItem(image, C::rotateClockwise);
    image->addSeparator();
    addItem(image, C::toggleMagnifier);
    addItem(image, C::resetPalette);
    image->addSeparator();
    addItem(image, C::rebuildThumbnail);
    addItem(image, C::setPosterFrame);
    image->addSeparator();
    QMenu* analyze = addSubmenu(image, C::analyze);
    addItem(analyze, C::pixelInspector);
    addItem(analyze, C::histogram);
    addItem(analyze, C::clippingWarning);
    image->addSeparator();
    addItem(image, C::removeFromCatalogue);

    QMenu* find = addMenu(QStringLiteral("Fi&nd"));
    addItem(find, C::find);
    find->addSeparator();
    addItem(find, C::compare);
    find->addSeparator();
    addItem(find, C::findDuplicates);
    addItem(find, C::findSimilarImages);
    find->addSeparator();
    addItem(find, C::advancedSearch);
    find->addSeparator();
    addItem(find, C::showLastImport);

    QMenu* album = addMenu(QStringLiteral("&Album"));
    addItem(album, C::newAlbum);
    addItem(album, C::newFolder);
    addItem(album, C::newSmartAlbum);
    album->addSeparator();
    addSubmenu(album, C::addToAlbum);
    addItem(album, C::removeFromAlbum);
    addItem(album, C::setAlbumCover);
    addItem(album, C::clearAlbumCover);
    album->addSeparator();
    addSubmenu(album, C::moveToFolder);
    addItem(album, C::removeFromFolder);
    album->addSeparator();
    addItem(album, C::editQuery);

    m_windowMenu = addMenu(QStringLiteral("&Window"));
    // fillWindowMenu() counts on Minimize being followed by exactly one divider. An item added
    // after that divider would be taken for a listed window and deleted at the first opening,
    // leaving its pointer in m_actions dangling.
    addItem(m_windowMenu, C::minimize);
    m_windowMenu->addSeparator();
    connect(m_windowMenu, &QMenu::aboutToShow, this, &AppCommands::fillWindowMenu);

    QMenu* help = addMenu(QStringLiteral("&Help"));
    addItem(help, C::trovellaHelp);
    help->addSeparator();
    addItem(help, C::checkForUpdates);
    help->addSeparator();
    addItem(help, C::about)->setMenuRole(QAction::AboutRole);
}

// Wires the session's signals to refresh(). Without a session there is nothing to follow, and the
// items change only with the focus and the window.
void AppCommands::connectSession()
{
    CatalogueSession* session = m_session;
    if (!session)
        return;
    // Reading the state is O(1) in the items and applying it changes only what differs.
    const auto later = [this] { refresh(); };
    // The list holds pointers to members of one type, so a signal fits here only if it belongs to
    // CatalogueSession and has the same parameters as the others. Anything else needs a connect()
    // of its own, as below.
    for (auto signal :
        { &CatalogueSession::storeChanged, &CatalogueSession::catalogueURLChanged, &CatalogueSession::isSavingChanged,
            &CatalogueSession::isLockedChanged, &CatalogueSession::jobStateChanged, &CatalogueSession::itemsChanged,
            &CatalogueSession::displayItemsChanged, &CatalogueSession::rootsChanged, &CatalogueSession::albumsChanged,
            &CatalogueSession::foldersChanged, &CatalogueSession::activeAlbumIDChanged,
            &CatalogueSession::activeFolderIDChanged, &CatalogueSession::selectionChanged,
            &CatalogueSession::focusedItemIDChanged, &CatalogueSession::viewerFlagsChanged })
        connect(session, signal, this, later);
    connect(&session->sorting(), &Sorting::manualSortActiveChanged, this, later);
    connect(&session->undoManager(), &UndoManager::changed, this, later);
    // A review's results and a slideshow's start and end take the browser's place, and give it back.
    connect(&session->scanReviews(), &ScanReviews::duplicateResultsChanged, this, later);
    connect(&session->scanReviews(), &ScanReviews::similarResultsChanged, this, later);
    connect(&session->slideshow(), &SlideshowLaunch::slideshowChanged, this, later);
    connect(&session->compare(), &CompareState::compareTargetsChanged, this, later);
    connect(&session->thumbnailMaintenance(), &ThumbnailMaintenance::regenerationProgressChanged, this, later);
    connect(&session->catalogueExport(), &CatalogueExport::exportProgressChanged, this, later);
    connect(&session->importJobs(), &ImportJobs::pickerStateChanged, this, later);
    connect(&session->browser(), &BrowserState::viewModeChanged, this, later);
    connect(&session->organizePanel(), &OrganizePanel::sidebarModeChanged, this, later);
    connect(&session->manualOrdering(), &ManualOrdering::lastArrangeMoveChanged, this, later);
    connect(&session->advancedSearch(), &AdvancedSearch::visibilityChanged, this, later);
    connect(&session->albumNavigation(), &AlbumNavigation::showsAllAlbumsChanged, this, later);
    connect(&session->albumNavigation(), &AlbumNavigation::tileSelectionChanged, this, later);
    DisplayList& list = session->displayList();
    connect(&list, &DisplayList::scopeRestrictionsChanged, this, later);
    connect(&list, &DisplayList::shuffleOrderChanged, this, later);
    MediaViewer& viewer = session->viewer();
    connect(&viewer, &MediaViewer::commandsChanged, this, later);
    connect(&viewer, &MediaViewer::magnifierPaletteVisibleChanged, this, later);
    // The zoom presets' checks follow the controller the viewer lends, whichever it is now.
    auto zoomWatch = std::make_shared<QMetaObject::Connection>();
    // The connection sits behind a shared pointer because connect() keeps a copy of this lambda,
    // and both copies must drop the same one. Without the disconnect, a controller no longer lent
    // would go on causing refreshes, and one lent twice would cause two for each change.
    const auto watchZoom = [this, &viewer, zoomWatch, later] {
        disconnect(*zoomWatch);
        if (Branwick::ZoomController* zoom = viewer.activeZoomController())
            *zoomWatch = connect(zoom, &Branwick::ZoomController::changed, this, later);
    };
    connect(&viewer, &MediaViewer::activeZoomControllerChanged, this, watchZoom);
    // Called once by hand, since a controller lent before this point sends no further signal.
    watchZoom();
}

// Made to be called often: the light reading skips the counts, and apply() returns early when a
// burst of signals leaves the record the same.
void AppCommands::refresh()
{
    MenuSessionState state = readMenuState(m_session, MenuStateDepth::light);
    keepCounts(state, m_state);
    apply(state);
}

// Takes the state as an argument so that isEnabled() and apply() can test the record on show,
// while perform() tests one it has just read. A command that was never added to this bar has no
// route and is unavailable.
bool AppCommands::isAvailable(MenuCommand command, const MenuSessionState& state) const
{
    const auto route = m_routes.find(command);
    return route != m_routes.end() && route->second.connected() && menuItemEnabled(command, state);
}

// Answers from the last applied record, so a toolbar asking here agrees with the dimming of the
// menu items.
bool AppCommands::isEnabled(MenuCommand command) const
{
    return isAvailable(command, m_state);
}

// Adds what the session cannot know. It expects a freshly read record: fields it does not reach,
// such as those of the focus when another window has it, keep the values they came with.
void AppCommands::readWindow(MenuSessionState& state) const
{
    if (auto* catalogue = qobject_cast<CatalogueWindow*>(m_window)) {
        state.windowHasSidebar = true;
        // isHidden() tells whether the sidebar itself was put away. isVisible() would also be
        // false while the window is not yet shown or is hidden, and the item would then offer the
        // wrong choice.
        state.windowShowsSidebar = !catalogue->sidebar()->isHidden();
    }
    state.windowIsFullScreen = m_window->isFullScreen();
    QWidget* focus = QApplication::focusWidget();
    // A text field focused in another window must not enable this bar's pasteboard items.
    if (!focus || focus->window() != m_window)
        return;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        // A line edit that masks its text refuses to copy it, so only the normal echo mode counts.
        // Editing is judged separately: a read-only field can be copied from but not pasted into,
        // and a password field the other way round.
        state.focusCopiesText = line->echoMode() == QLineEdit::Normal;
        state.focusEditsText = !line->isReadOnly();
    } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        state.focusCopiesText = true;
        state.focusEditsText = !text->isReadOnly();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        state.focusCopiesText = true;
        state.focusEditsText = !plain->isReadOnly();
    }
}

// The record comes by value because readWindow() completes it here, before the comparison; callers
// need not fill in the window's fields.
void AppCommands::apply(MenuSessionState state)
{
    readWindow(state);
    // m_applied is false before the first pass and after each perform(), which forces the loop
    // even when the record is equal.
    if (m_applied && state == m_state)
        return;
    // Stored before the loop and the signal, so that a slot reached from either gets the new
    // answers from isEnabled() and state().
    m_state = state;
    m_applied = true;
    for (const auto& [command, action] : m_actions) {
        action->setEnabled(isAvailable(command, state));
        action->setText(menuItemTitle(command, state));
        action->setVisible(menuItemVisible(command, state));
        // setChecked() emits toggled and not triggered, so bringing a check in line does not run
        // the command.
        if (action->isCheckable())
            action->setChecked(menuItemChecked(command, state));
    }
    // Also sent after a perform() that changed nothing, because that forces a pass. By now the
    // actions and m_state agree.
    Q_EMIT stateChanged();
}

// The single way in for menu clicks and direct calls. The state is read afresh because the rule
// may have stopped holding since the items were last brought in line.
void AppCommands::perform(MenuCommand command, bool checked)
{
    MenuSessionState state = readMenuState(m_session, MenuStateDepth::light);
    keepCounts(state, m_state);
    readWindow(state);
    // A copy: the route may close the window, and this object with it.
    const MenuRoute route = m_routes[command];
    // Without a session only application-level commands pass. m_session is a guarded pointer, so a
    // deleted session counts as none.
    const bool runs = route.run && (m_session || isApplicationLevel(command)) && isAvailable(command, state);
    if (runs) {
        // Turns null if the route deletes this object. Each use of a member after the route has
        // run depends on this test.
        QPointer<AppCommands> self(this);
        const MenuContext context { m_session, state, m_delegate, *this, m_window };
        // An exception must not travel through Qt's signal and event code, so it ends here and
        // becomes the session's last error message.
        try {
            route.run(context, checked);
        } catch (...) {
            if (self && m_session)
                m_session->setLastErrorMessage(commandFailureMessage(command, std::current_exception()));
        }
        if (!self)
            return;
    }
    // A refused or unchanged choice must not leave its check as the click left it.
    m_applied = false;
    refresh();
}

bool AppCommands::eventFilter(QObject* watched, QEvent* event)
{
    // Only looks on: the event goes to the base class afterwards and still reaches the window.
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

// Makes the whole list again from the store. clear() deletes the actions the menu owns, together
// with their connections, so no old entry can be triggered afterwards.
void AppCommands::rebuildOpenRecent()
{
    QMenu* menu = openRecentMenu();
    menu->clear();
    RecentCataloguesStore* recents = m_delegate.services().recents;
    const std::vector<RecentCataloguesStore::Entry> entries
        = recents ? recents->entries() : std::vector<RecentCataloguesStore::Entry> {};
    for (const RecentCataloguesStore::Entry& entry : entries) {
        QAction* item = menu->addAction(entry.name);
        item->setToolTip(entry.path);
        // The entry is captured by value, so the item still has its name and path after this
        // function's vector is gone.
        connect(item, &QAction::triggered, this, [this, entry] { openRecent(entry); });
    }
    if (!entries.empty())
        menu->addSeparator();
    // An empty submenu would open as a blank strip: it shows Clear Menu, dimmed.
    QAction* clear = menu->addAction(QStringLiteral("Clear Menu"));
    clear->setEnabled(!entries.empty());
    connect(clear, &QAction::triggered, this, [recents] {
        if (recents)
            recents->clear();
    });
}

void AppCommands::fillWindowMenu()
{
    // The fixed items stay; the windows after the divider are listed anew at each opening.
    const QList<QAction*> items = m_windowMenu->actions();
    // Two places on from Minimize skips Minimize and its divider: with Minimize at 0, the listed
    // windows start at index 2.
    const qsizetype fixed = items.indexOf(action(C::minimize)) + 2;
    for (qsizetype i = fixed; i < items.size(); ++i) {
        m_windowMenu->removeAction(items[i]);
        items[i]->deleteLater();
    }
    const QWidget* active = QApplication::activeWindow();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = top->windowType();
        // Menus, tooltips and tool windows are top-level widgets too; the type test keeps them out
        // of the list. A window without a title would give a blank item.
        if (!top->isVisible() || top->windowTitle().isEmpty() || (type != Qt::Window && type != Qt::Dialog))
            continue;
        QAction* item = m_windowMenu->addAction(top->windowTitle());
        item->setCheckable(true);
        item->setChecked(top == active);
        // The items stay until the next opening, and a window may be deleted before one of them is
        // chosen.
        QPointer<QWidget> window(top);
        connect(item, &QAction::triggered, this, [window] {
            if (!window)
                return;
            // Raising does not restore a minimized window. The test comes first because
            // showNormal() would also take a window out of full screen or its maximized size.
            if (window->isMinimized())
                window->showNormal();
            window->raise();
            window->activateWindow();
        });
    }
}

void AppCommands::openCatalogue()
{
    if (m_session && m_session->isEmptyUntitled()) {
        m_session->chooseAndOpenCatalogue();
        return;
    }
    CataloguePicker* picker = m_delegate.services().picker;
    if (!picker)
        return;
    const std::optional<QString> chosen = picker->chooseCatalogueToOpen();
    // A refused reservation ends the matter here, as does a cancelled choice. Nothing may be
    // queued for a path that was not reserved.
    if (!chosen || !CatalogueSession::reserveCatalogueForOpening(*chosen))
        return;
    // Queued before the window is made, since the new window is what takes the request.
    m_delegate.pendingOpenURLs().append(*chosen);
    m_delegate.performNewCatalogue();
}

void AppCommands::openRecent(const RecentCataloguesStore::Entry& entry)
{
    if (m_session && m_session->isEmptyUntitled()) {
        m_session->openRecent(entry);
        return;
    }
    const SessionServices& services = m_delegate.services();
    // Without a store there is nothing to resolve with, which is handled as an entry that cannot
    // be reached: the user is told and no window opens.
    const std::optional<QString> resolved = services.recents ? services.recents->resolve(entry) : std::nullopt;
    if (!resolved) {
        if (services.asker) {
            services.asker->ask({ QStringLiteral("Can't Open Catalogue"),
                QStringLiteral("\u201C%1\u201D couldn't be opened right now \u2014 the volume it's on may not be "
                               "connected.")
                    .arg(entry.name),
                { QStringLiteral("OK") } });
        }
        return;
    }
    if (CatalogueSession::reserveCatalogueForOpening(*resolved)) {
        // This holds one path, where pendingOpenURLs() is a list. It has to be set before the
        // window is made, for the same reason as in openCatalogue().
        m_delegate.pendingRecentOpenURL() = *resolved;
        m_delegate.performNewCatalogue();
    } else if (services.bookmarks) {
        // The path was resolved but no window will be made for it, so access to it is ended here.
        // When the reservation succeeds it is left open for the new window.
        services.bookmarks->stopAccess(*resolved);
    }
}

} // namespace Trovella
