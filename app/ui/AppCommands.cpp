#include "AppCommands.h"

#include "AppDelegate.h"
#include "SessionMenus.h"
#include "ViewMenuModel.h"

#include "app/session/Asker.h"
#include "app/session/BookmarkService.h"
#include "app/session/BrowserState.h"
#include "app/session/CataloguePicker.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace Trovella {

AppCommands::AppCommands(QMainWindow* window, CatalogueSession* session, AppDelegate& delegate)
    : QObject(window)
    , m_window(window)
    , m_session(session)
    , m_delegate(delegate)
{
    buildFileMenu();
    buildEditMenu();
    buildViewMenu();
    buildHelpMenu();
    if (m_session) {
        connect(m_session, &CatalogueSession::catalogueURLChanged, this, &AppCommands::updateSessionItems);
        connect(m_session, &CatalogueSession::storeChanged, this, &AppCommands::updateSessionItems);
        connect(m_session, &CatalogueSession::jobStateChanged, this, &AppCommands::updateSessionItems);
        connect(m_session, &CatalogueSession::isLockedChanged, this, &AppCommands::updateSessionItems);
        connect(m_session, &CatalogueSession::isSavingChanged, this, &AppCommands::updateSessionItems);
        connect(m_session, &CatalogueSession::displayItemsChanged, this, &AppCommands::updateSessionItems);
        connect(&m_session->importJobs(), &ImportJobs::pickerStateChanged, this, &AppCommands::updateSessionItems);
        connect(&m_session->browser(), &BrowserState::viewModeChanged, this, &AppCommands::updateSessionItems);
        connect(m_session, &CatalogueSession::activeFolderIDChanged, this, &AppCommands::updateSessionItems);
    }
    if (RecentCataloguesStore* recents = m_delegate.services().recents)
        // Queued: an entry's own action (or Clear Menu) changes the list while it is being triggered,
        // and rebuilding deletes that action.
        connect(recents, &RecentCataloguesStore::entriesChanged, this, &AppCommands::rebuildOpenRecent,
            Qt::QueuedConnection);
    updateSessionItems();
    rebuildOpenRecent();
}

AppCommands::~AppCommands() = default;

void AppCommands::buildFileMenu()
{
    m_fileMenu = m_window->menuBar()->addMenu(QStringLiteral("&File"));

    QAction* newCatalogue = m_fileMenu->addAction(QStringLiteral("New Catalogue"));
    newCatalogue->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    connect(newCatalogue, &QAction::triggered, this, [this] { m_delegate.performNewCatalogue(); });

    QAction* open = m_fileMenu->addAction(QStringLiteral("Open Catalogue\u2026"));
    open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    connect(open, &QAction::triggered, this, &AppCommands::openCatalogue);

    m_openRecentMenu = m_fileMenu->addMenu(QStringLiteral("Open Recent"));
    connect(m_openRecentMenu, &QMenu::aboutToShow, this, &AppCommands::rebuildOpenRecent);

    m_fileMenu->addSeparator();

    m_addMediaAction = m_fileMenu->addAction(QStringLiteral("Add Media\u2026"));
    m_addMediaAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    connect(m_addMediaAction, &QAction::triggered, this, [this] {
        if (m_session)
            m_session->importJobs().addMedia();
    });
    m_addMediaWithCriteriaAction = m_fileMenu->addAction(QStringLiteral("Add Media with Criteria\u2026"));
    m_addMediaWithCriteriaAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Shift+I")));
    connect(m_addMediaWithCriteriaAction, &QAction::triggered, this, [this] {
        if (m_session)
            m_session->importJobs().addMediaWithCriteria();
    });

    m_fileMenu->addSeparator();

    QAction* close = m_fileMenu->addAction(QStringLiteral("Close"));
    close->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    connect(close, &QAction::triggered, m_window, &QWidget::close);

    m_saveAction = m_fileMenu->addAction(QStringLiteral("Save\u2026"));
    m_saveAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(m_saveAction, &QAction::triggered, this, [this] {
        if (m_session)
            m_session->save();
    });

    m_saveAsAction = m_fileMenu->addAction(QStringLiteral("Save As\u2026"));
    m_saveAsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    connect(m_saveAsAction, &QAction::triggered, this, [this] {
        if (m_session)
            m_session->saveAs();
    });

    m_fileMenu->addSeparator();

    m_lockAction = m_fileMenu->addAction(QStringLiteral("Lock Catalogue"));
    m_lockAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    connect(m_lockAction, &QAction::triggered, this, [this] {
        if (m_session)
            m_session->toggleLock();
    });

    m_fileMenu->addSeparator();

    QAction* quit = m_fileMenu->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] { m_delegate.requestQuit(); });
}

void AppCommands::buildEditMenu()
{
    QMenu* edit = m_window->menuBar()->addMenu(QStringLiteral("&Edit"));
    m_selectAllAction = edit->addAction(QStringLiteral("Select All"));
    m_selectAllAction->setShortcut(QKeySequence::SelectAll);
    // The key window's session, as the menu bar always acts on the active catalogue window.
    connect(m_selectAllAction, &QAction::triggered, this, [] {
        if (CatalogueSession* session = CatalogueSession::keyWindowSession())
            session->selectAll();
    });
}

void AppCommands::buildViewMenu()
{
    m_viewMenu = m_window->menuBar()->addMenu(QStringLiteral("&View"));
    auto* modes = new QActionGroup(this);
    for (std::size_t index = 0; index < Branwick::allViewModes.size(); ++index) {
        const Branwick::ViewMode mode = Branwick::allViewModes[index];
        QAction* action = m_viewMenu->addAction(Branwick::menuTitle(mode));
        action->setCheckable(true);
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + Branwick::keyEquivalent(mode)));
        modes->addAction(action);
        connect(action, &QAction::triggered, this, [this, mode] {
            if (m_session)
                m_session->browser().setViewMode(mode);
            // A refused choice must not leave the check on the item.
            updateSessionItems();
        });
        m_viewModeActions[index] = action;
    }
    m_viewMenu->addSeparator();
    m_sortMenu = m_viewMenu->addMenu(QStringLiteral("Sort By"));
    connect(m_sortMenu, &QMenu::aboutToShow, this, [this] { fillSortMenu(*m_sortMenu, m_session); });
    m_viewMenu->addSeparator();
    m_thumbnailSizeMenu = m_viewMenu->addMenu(QStringLiteral("Thumbnail Size"));
    connect(m_thumbnailSizeMenu, &QMenu::aboutToShow, this,
        [this] { fillThumbnailSizeMenu(*m_thumbnailSizeMenu, m_session); });
    m_viewMenu->addSeparator();
    m_cellInfoMenu = m_viewMenu->addMenu(QStringLiteral("Cell Info"));
    connect(m_cellInfoMenu, &QMenu::aboutToShow, this, [this] { fillCellInfoMenu(*m_cellInfoMenu, m_session); });
    connect(m_viewMenu, &QMenu::aboutToShow, this, &AppCommands::updateSessionItems);
}

void AppCommands::buildHelpMenu()
{
    QMenu* help = m_window->menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* trovellaHelp = help->addAction(QStringLiteral("Trovella Help"));
    trovellaHelp->setShortcut(QKeySequence(QStringLiteral("F1")));
    connect(trovellaHelp, &QAction::triggered, this, [this] { m_delegate.showHelp(); });
}

void AppCommands::updateSessionItems()
{
    const bool hasSession = !m_session.isNull();
    const bool canSave = hasSession && m_session->canSave();
    m_saveAction->setText(
        hasSession && m_session->catalogueURL() ? QStringLiteral("Save") : QStringLiteral("Save\u2026"));
    m_saveAction->setEnabled(canSave);
    m_saveAsAction->setEnabled(canSave);
    m_lockAction->setText(
        hasSession && m_session->isLocked() ? QStringLiteral("Unlock Catalogue") : QStringLiteral("Lock Catalogue"));
    // While saving elsewhere the lock would be written to the store being closed.
    m_lockAction->setEnabled(hasSession && !m_session->isSaving());
    const bool canAddMedia = hasSession && !m_session->isImporting() && !m_session->isLocked()
        && !m_session->importJobs().isFilePickerPresented();
    m_addMediaAction->setEnabled(canAddMedia);
    m_addMediaWithCriteriaAction->setEnabled(canAddMedia);
    m_selectAllAction->setEnabled(hasSession && !m_session->displayList().empty());

    ViewMenuInputs view;
    view.hasSession = hasSession;
    if (hasSession) {
        view.viewMode = m_session->browser().viewMode();
        view.showsOtherContent = m_session->activeFolderID().has_value();
        view.isImporting = m_session->isImporting();
        view.isRegenerating = m_session->isRegenerating();
        view.isRebuildingThumbnails = m_session->isRebuildingThumbnails();
    }
    const ViewMenuState state = viewMenuState(view);
    for (std::size_t index = 0; index < m_viewModeActions.size(); ++index) {
        m_viewModeActions[index]->setChecked(state.modes[index].checked);
        m_viewModeActions[index]->setEnabled(state.modes[index].enabled);
    }
    m_sortMenu->setEnabled(state.sortByEnabled);
    m_thumbnailSizeMenu->setEnabled(state.thumbnailSizeEnabled);
    m_cellInfoMenu->setEnabled(state.cellInfoEnabled);
}

void AppCommands::rebuildOpenRecent()
{
    m_openRecentMenu->clear();
    RecentCataloguesStore* recents = m_delegate.services().recents;
    const std::vector<RecentCataloguesStore::Entry> entries
        = recents ? recents->entries() : std::vector<RecentCataloguesStore::Entry> {};
    for (const RecentCataloguesStore::Entry& entry : entries) {
        QAction* item = m_openRecentMenu->addAction(entry.name);
        item->setToolTip(entry.path);
        connect(item, &QAction::triggered, this, [this, entry] { openRecent(entry); });
    }
    if (!entries.empty()) {
        m_openRecentMenu->addSeparator();
        QAction* clear = m_openRecentMenu->addAction(QStringLiteral("Clear Menu"));
        connect(clear, &QAction::triggered, this, [recents] { recents->clear(); });
    }
    // An empty submenu would open as a blank strip.
    m_openRecentMenu->setEnabled(!entries.empty());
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
    if (!chosen || !CatalogueSession::reserveCatalogueForOpening(*chosen))
        return;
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
        m_delegate.pendingRecentOpenURL() = *resolved;
        m_delegate.performNewCatalogue();
    } else if (services.bookmarks) {
        services.bookmarks->stopAccess(*resolved);
    }
}

} // namespace Trovella
