/*
 * Builds the catalogue window's tool bar once, in the constructor, and then keeps it current by
 * reading the state again instead of tracking single changes. Signals from the session, its parts
 * and the menu commands lead to refresh(), which sets visibility, texts and enabled states anew;
 * the viewer's own signal takes the shorter refreshViewerItems(). Clicks either call a part of the
 * session directly or go through AppCommands, which also decides whether the shared commands are
 * enabled. Menus are filled as they open, and a filter on the application follows the Alt key.
 */
#include "WindowToolbar.h"

#include "ActivityProgressIndicator.h"
#include "AppCommands.h"
#include "MenuCommand.h"
#include "SearchField.h"
#include "SessionMenus.h"
#include "SlideshowSettingsMenu.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueExport.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/JobQueue.h"
#include "app/session/ManualOrdering.h"
#include "app/session/MediaViewer.h"
#include "app/session/ScanReviews.h"
#include "app/session/SelectionModel.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/Sorting.h"
#include "app/session/ThumbnailMaintenance.h"

#include "Branwick/SlideshowSoundtrackStore.h"

#include "BranwickUI/ZoomSliderView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

namespace Trovella {

using Branwick::ViewMode;

WindowToolbar::WindowToolbar(CatalogueSession& session, AppCommands& commands, QWidget* parent)
    : QToolBar(QStringLiteral("Toolbar"), parent)
    , m_session(session)
    , m_commands(commands)
{
    setObjectName(QStringLiteral("toolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);

    // Context items
    m_backToParent = addCommand(QStringLiteral("backToParent"), QStringLiteral("\u2039 Back"), QString());
    connect(m_backToParent, &QAction::triggered, this, [this] { m_session.albumNavigation().goBack(); });
    // Created without help text, like the item before it; refresh() supplies it, since it depends
    // on where going back leads.
    m_mediaBack = addCommand(QStringLiteral("back"), QStringLiteral("Back"), QString());
    connect(m_mediaBack, &QAction::triggered, this, [this] { m_session.browser().leaveMediaView(); });
    m_previous = addCommand(
        QStringLiteral("previous"), QStringLiteral("\u2039 Previous"), QStringLiteral("Previous item (\u2190)"));
    connect(m_previous, &QAction::triggered, this,
        [this] { m_session.selectionModel().moveFocus(FocusDirection::left, 1, false); });
    m_next = addCommand(QStringLiteral("next"), QStringLiteral("Next \u203A"), QStringLiteral("Next item (\u2192)"));
    connect(m_next, &QAction::triggered, this,
        [this] { m_session.selectionModel().moveFocus(FocusDirection::right, 1, false); });
    // The magnifier and the zoom of the image in the media view.
    m_magnifier = addCommand(QStringLiteral("magnifier"), QStringLiteral("Magnifier"),
        QStringLiteral("Magnifier (%1) \u2014 Alt-click for the other style")
            .arg(shortcutText(MenuCommand::toggleMagnifier)));
    m_magnifier->setCheckable(true);
    // The click has already flipped the button's check mark, while the viewer decides whether the
    // magnifier is on, and with Alt it is asked for the other style instead. Reading the viewer
    // again makes the button show the real state.
    connect(m_magnifier, &QAction::triggered, this, [this] {
        m_session.viewer().toggleMagnifierFromToolbar(
            QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
        refreshViewerItems();
    });
    m_zoomSlider
        = new BranwickUI::ZoomSliderView({ shortcut(MenuCommand::zoomIn), shortcut(MenuCommand::zoomOut) }, this);
    // A widget placed in a QToolBar is shown and hidden through the action that addWidget()
    // returns, not through the widget. That is why the slider and each indicator below keep both
    // pointers.
    m_zoomItem = addWidget(m_zoomSlider);
    m_zoomItem->setObjectName(QStringLiteral("zoom"));
    MediaViewer& viewer = session.viewer();
    connect(&viewer, &MediaViewer::commandsChanged, this, &WindowToolbar::refreshViewerItems);
    // The indicators do not watch their jobs: refresh() passes them the progress, and the callback
    // given here runs the stop request.
    m_importIndicator = new ActivityProgressIndicator(
        QStringLiteral("Stop importing"), [this] { m_session.jobQueue().stop(); }, this);
    m_importItem = addWidget(m_importIndicator);
    m_importItem->setObjectName(QStringLiteral("importIndicator"));
    m_regenerationIndicator = new ActivityProgressIndicator(
        QStringLiteral("Stop regenerating thumbnails (finished ones are kept)"),
        [this] { m_session.thumbnailMaintenance().stopRegeneration(); }, this);
    m_regenerationItem = addWidget(m_regenerationIndicator);
    m_regenerationItem->setObjectName(QStringLiteral("regenerationIndicator"));
    m_exportIndicator = new ActivityProgressIndicator(
        QStringLiteral("Stop exporting (the partial file is deleted)"), [this] { m_session.catalogueExport().stop(); },
        this);
    m_exportItem = addWidget(m_exportIndicator);
    m_exportItem->setObjectName(QStringLiteral("exportIndicator"));
    m_clearFilters = addCommand(QStringLiteral("clearFilters"), QStringLiteral("Clear Filters"),
        QStringLiteral("Remove the search text and all filters"));
    // DisplayList::clearFilters clears everything in one rebuild.
    connect(m_clearFilters, &QAction::triggered, this, [this] { m_session.displayList().clearFilters(); });

    auto* spacer = new QWidget(this);
    // Takes up the free width, which pushes the command items after it to the far end of the bar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    // Command items
    m_sortMenu = new QMenu(this);
    // Filled each time it is about to open, so refresh() has only the button's enabled state to
    // maintain and no menu content.
    connect(m_sortMenu, &QMenu::aboutToShow, this, &WindowToolbar::rebuildSortMenu);
    m_sortButton = addMenuButton(QStringLiteral("sortBy"), QStringLiteral("Sort By"),
        QStringLiteral("Sort order \u2014 fields, direction, Manual"), m_sortMenu);
    m_sizeMenu = new QMenu(this);
    connect(m_sizeMenu, &QMenu::aboutToShow, this, &WindowToolbar::rebuildThumbnailSizeMenu);
    m_sizeButton = addMenuButton(QStringLiteral("thumbnailSize"), QStringLiteral("Thumbnail Size"),
        QStringLiteral("Thumbnail size"), m_sizeMenu);
    addSeparator();
    m_slideshow = addCommand(QStringLiteral("slideshow"), QStringLiteral("Slideshow"),
        QStringLiteral("Start slideshow (%1) \u2014 Play in Window and settings in the menu")
            .arg(shortcutText(MenuCommand::startSlideshow)),
        MenuCommand::startSlideshow);
    m_slideshowMenu = new QMenu(this);
    connect(m_slideshowMenu, &QMenu::aboutToShow, this, &WindowToolbar::rebuildSlideshowMenu);
    m_slideshow->setMenu(m_slideshowMenu);
    // The tool bar makes the button for an action itself, so it has to be looked up.
    // MenuButtonPopup splits it: a click on the main part starts the slideshow and the arrow opens
    // the menu.
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(m_slideshow)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    // Has no title yet because both title and command change with the state; the refresh() at the
    // end of the constructor gives it the first one.
    m_rotate = addCommand(QStringLiteral("rotate"), QString(), QString());
    // The command of the moment: Alt turns it the other way.
    connect(m_rotate, &QAction::triggered, this, [this] { m_commands.perform(state().rotateCommand); });
    addSeparator();
    m_addMedia = addCommand(QStringLiteral("addMedia"), QStringLiteral("Add Media"),
        QStringLiteral("Add folders or individual media files to the catalogue"), MenuCommand::addMedia);
    m_lock = addCommand(QStringLiteral("lock"), QStringLiteral("Lock Catalogue"), QString());
    m_lock->setCheckable(true);
    // Uses triggered, which only a user's action emits. The setChecked() call in refresh() emits
    // toggled instead, so updating the button cannot lock or unlock the catalogue.
    connect(m_lock, &QAction::triggered, this, [this](bool locked) {
        // Only a real change toggles, so the lock is stored once.
        if (locked != m_session.isLocked())
            m_commands.perform(MenuCommand::lockCatalogue);
        // The click flipped the check mark before this ran. If the command did not change the
        // lock, this puts the mark back to what the session says.
        refresh();
    });
    addSeparator();
    m_advancedSearch = addCommand(QStringLiteral("advancedSearch"), QStringLiteral("Advanced Search"),
        QStringLiteral("Advanced Search (%1)").arg(shortcutText(MenuCommand::advancedSearch)));
    m_advancedSearch->setCheckable(true);
    // Passes on the wanted visibility instead of a bare toggle, then reads the panel's real
    // visibility back through refresh().
    connect(m_advancedSearch, &QAction::triggered, this, [this](bool shown) {
        m_commands.perform(MenuCommand::advancedSearch, shown);
        refresh();
    });
    connect(&session.advancedSearch(), &AdvancedSearch::visibilityChanged, this, &WindowToolbar::refresh);
    m_search = new SearchField(session, this);
    addWidget(m_search);

    // The list compiles only while all these signals have the same signature; one with other
    // parameters needs a connect() of its own, as do the signals of other objects below.
    for (auto signal :
        { &CatalogueSession::jobStateChanged, &CatalogueSession::isLockedChanged, &CatalogueSession::storeChanged,
            &CatalogueSession::focusedItemIDChanged, &CatalogueSession::selectionChanged,
            &CatalogueSession::displayItemsChanged, &CatalogueSession::activeFolderIDChanged,
            &CatalogueSession::itemsChanged, &CatalogueSession::activeAlbumIDChanged, &CatalogueSession::albumsChanged,
            &CatalogueSession::foldersChanged })
        connect(&session, signal, this, &WindowToolbar::refresh);
    connect(&session.albumNavigation(), &AlbumNavigation::showsAllAlbumsChanged, this, &WindowToolbar::refresh);
    connect(&session.browser(), &BrowserState::viewModeChanged, this, &WindowToolbar::refresh);
    connect(&session.browser(), &BrowserState::mediaReturnModeChanged, this, &WindowToolbar::refresh);
    connect(&session.displayList(), &DisplayList::filtersChanged, this, &WindowToolbar::refresh);
    connect(&session.thumbnailMaintenance(), &ThumbnailMaintenance::regenerationProgressChanged, this,
        &WindowToolbar::refresh);
    connect(&session.catalogueExport(), &CatalogueExport::exportProgressChanged, this, &WindowToolbar::refresh);
    connect(&session.slideshow(), &SlideshowLaunch::slideshowChanged, this, &WindowToolbar::refresh);
    connect(&session.scanReviews(), &ScanReviews::duplicateResultsChanged, this, &WindowToolbar::refresh);
    connect(&session.scanReviews(), &ScanReviews::similarResultsChanged, this, &WindowToolbar::refresh);
    // The command items follow their menu commands.
    connect(&m_commands, &AppCommands::stateChanged, this, &WindowToolbar::refresh);
    // Key events go to whichever widget has the focus, rarely the tool bar, so Alt can only be
    // followed from the application. The destructor takes the filter off.
    qApp->installEventFilter(this);
    // Gives the items their first visibility and the texts left empty above; until this runs,
    // every context item counts as shown.
    refresh();
}

WindowToolbar::~WindowToolbar()
{
    qApp->removeEventFilter(this);
}

QAction* WindowToolbar::addCommand(const QString& name, const QString& title, const QString& help)
{
    QAction* action = addAction(title);
    action->setObjectName(name);
    action->setToolTip(help);
    return action;
}

// For buttons that do nothing but run a menu command. Only the click is connected here; whether
// the button is enabled must be set in refresh(), so a new button of this kind needs a line there
// too.
QAction* WindowToolbar::addCommand(const QString& name, const QString& title, const QString& help, MenuCommand command)
{
    QAction* action = addCommand(name, title, help);
    connect(action, &QAction::triggered, this, [this, command] { m_commands.perform(command); });
    return action;
}

// The object name goes on the tool bar's action, where action() looks for it, but the button is
// returned, because that is what refresh() enables and disables.
QToolButton* WindowToolbar::addMenuButton(const QString& name, const QString& title, const QString& help, QMenu* menu)
{
    auto* button = new QToolButton(this);
    button->setText(title);
    button->setToolTip(help);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    QAction* item = addWidget(button);
    item->setObjectName(name);
    return button;
}

QAction* WindowToolbar::action(const QString& objectName) const
{
    // Searches the children by name at any depth and gives null when nothing matches, so two items
    // must not share a name.
    return findChild<QAction*>(objectName);
}

// Takes a snapshot of plain values, so the rules for what the bar shows can work without the
// session. The Alt key is the one value here that the tool bar tracks itself.
ToolbarInputs WindowToolbar::inputs() const
{
    ToolbarInputs in;
    in.viewMode = m_session.browser().viewMode();
    in.mediaReturnMode = m_session.browser().mediaReturnMode();
    in.showsTiles = m_session.albumNavigation().showsTiles();
    in.showsReview = m_session.scanReviews().reviewShown();
    // Only a folder or All Albums sets a name; for any other destination the field keeps its
    // default.
    const BackDestination back = m_session.albumNavigation().backDestination();
    if (back.kind == BackDestination::Kind::folder)
        in.backDestinationName = back.folderName;
    else if (back.kind == BackDestination::Kind::allAlbums)
        in.backDestinationName = QStringLiteral("All Albums");
    // Steps of -1 and 1 match the single moves left and right that Previous and Next make.
    in.canStepBack = m_session.browser().canStep(-1);
    in.canStepForward = m_session.browser().canStep(1);
    in.isImporting = m_session.isImporting();
    in.isRegenerating = m_session.isRegenerating();
    in.isExporting = m_session.isExporting();
    in.hasActiveFilters = m_session.displayList().hasActiveFilters();
    in.isOptionDown = m_optionDown;
    in.isLocked = m_session.isLocked();
    in.inWindowSlideshow = m_session.slideshow().inWindowSlideshow() != nullptr;
    return in;
}

// Can run at any time and any number of times: it depends on nothing from the previous run, and
// none of its setters emits triggered, so it starts no command.
void WindowToolbar::refresh()
{
    const ToolbarState s = state();
    m_backToParent->setVisible(s.showsBackToParent);
    m_backToParent->setToolTip(s.backToParentHelp);
    m_mediaBack->setVisible(s.showsMediaNavigation);
    m_mediaBack->setToolTip(s.mediaBackHelp);
    m_previous->setVisible(s.showsMediaNavigation);
    m_previous->setEnabled(s.previousEnabled);
    m_next->setVisible(s.showsMediaNavigation);
    m_next->setEnabled(s.nextEnabled);
    m_importItem->setVisible(s.showsImportIndicator);
    // Set even while the indicator is hidden, so that it has the current value as soon as it
    // appears.
    m_importIndicator->setProgress(m_session.importProgress());
    m_regenerationItem->setVisible(s.showsRegenerationIndicator);
    m_regenerationIndicator->setProgress(m_session.thumbnailMaintenance().regenerationProgress());
    m_exportItem->setVisible(s.showsExportIndicator);
    m_exportIndicator->setProgress(m_session.catalogueExport().exportProgress());
    m_clearFilters->setVisible(s.showsClearFilters);
    // Enabled states come from AppCommands, so a button and its menu item cannot disagree.
    // Visibility and texts come from the ToolbarState.
    m_sortButton->setEnabled(m_commands.isEnabled(MenuCommand::sortBy));
    m_sizeButton->setEnabled(m_commands.isEnabled(MenuCommand::thumbnailSize));
    m_slideshow->setEnabled(m_commands.isEnabled(MenuCommand::startSlideshow));
    m_rotate->setText(s.rotateTitle);
    m_rotate->setToolTip(s.rotateHelp);
    // Asks about the same command that a click would perform, which changes when Alt goes down;
    // the title, the help and this line therefore have to be updated together.
    m_rotate->setEnabled(m_commands.isEnabled(s.rotateCommand));
    m_addMedia->setEnabled(m_commands.isEnabled(MenuCommand::addMedia));
    m_lock->setEnabled(m_commands.isEnabled(MenuCommand::lockCatalogue));
    m_lock->setChecked(s.lockChecked);
    m_lock->setText(s.lockTitle);
    m_lock->setToolTip(s.lockHelp);
    m_advancedSearch->setEnabled(m_commands.isEnabled(MenuCommand::advancedSearch));
    m_advancedSearch->setChecked(m_session.advancedSearch().isAdvancedSearchVisible());
    refreshViewerItems();
}

void WindowToolbar::refreshViewerItems()
{
    const MediaViewer& viewer = m_session.viewer();
    const std::optional<Branwick::ViewerItem> item = viewer.focusedItem();
    // Present while the media view shows something zoomable; the magnifier only for still images.
    const bool shows = m_session.browser().viewMode() == ViewMode::media && viewer.activeZoomController()
        && !(item && (item->kind == Branwick::MediaKind::video || item->kind == Branwick::MediaKind::audio));
    m_zoomItem->setVisible(shows);
    m_magnifier->setVisible(shows);
    // Visibility is shared with the slider, so this only dims a button that is already shown.
    m_magnifier->setEnabled(viewer.canUseMagnifier());
    m_magnifier->setChecked(viewer.magnifier().isOn());
    // The slider lets go of its controller when hidden, so it does not keep acting on the zoom of
    // an item that is no longer shown.
    m_zoomSlider->setController(shows ? viewer.activeZoomController() : nullptr);
}

void WindowToolbar::rebuildSortMenu()
{
    fillSortMenu(*m_sortMenu, &m_session);
}

void WindowToolbar::runSortEntry(const MenuEntry& entry, bool checked)
{
    // The qualification is needed: inside the class the plain name finds this method itself, not
    // the free function that does the work.
    Trovella::runSortEntry(m_session, entry, checked);
}

void WindowToolbar::rebuildSlideshowMenu()
{
    // The menu bar's own items, with their rules, then the settings as the View menu shows them.
    m_slideshowMenu->clear();
    // These are the same action objects the menu bar uses, not copies, so their enabled state and
    // shortcut stay in step. The clear() above deletes only actions that this menu owns, such as
    // its separators.
    m_slideshowMenu->addAction(m_commands.action(MenuCommand::startSlideshow));
    m_slideshowMenu->addAction(m_commands.action(MenuCommand::playInWindow));
    m_slideshowMenu->addSeparator();
    appendSlideshowSettings(
        *m_slideshowMenu, m_session.preferences(), Branwick::SlideshowSoundtrackStore::shared(), window());
}

void WindowToolbar::rebuildThumbnailSizeMenu()
{
    fillThumbnailSizeMenu(*m_sizeMenu, &m_session);
}

bool WindowToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // The event's own key is tested as well, because the queried modifiers may not include Alt
        // yet while its press is being delivered. For other keys the query alone decides, which
        // also corrects the state after an Alt release that went to another application.
        const bool down = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier)
            || (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt && event->type() == QEvent::KeyPress);
        const bool altReleased
            = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt && event->type() == QEvent::KeyRelease;
        // On release the query may still report Alt as held, so the release overrides it. Alt down
        // gives true and Alt up gives false, whatever the query says.
        const bool option = down && !altReleased;
        // One key event passes this filter once for each object it is delivered to, and a held key
        // repeats; comparing first limits refresh() to real changes.
        if (option != m_optionDown) {
            m_optionDown = option;
            refresh();
        }
    }
    // Key events are only observed here and go on to their target.
    return QToolBar::eventFilter(watched, event);
}

} // namespace Trovella
