#pragma once

// The menu bar of a Trovella window: File, Edit, View and Help, built so later menus and items can
// join. The View menu holds the view modes (Ctrl+1 to Ctrl+3) and the Sort By, Thumbnail Size and
// Cell Info submenus, filled from the session each time they open. Every item acts on the session of the window that
// carries the menu bar (the active window, when the user reaches it), or on none for a window without a catalogue
// (help). Shortcuts: Ctrl for Command; Lock Catalogue takes Ctrl+Shift+L because desktops keep Ctrl+Alt+L for locking
// the screen. Thread affinity: GUI thread only. A child of its window.

#include "app/session/RecentCataloguesStore.h"

#include <QObject>
#include <QPointer>

#include <array>

class QAction;
class QMainWindow;
class QMenu;

namespace Trovella {

class AppDelegate;
class CatalogueSession;

class AppCommands : public QObject {
    Q_OBJECT
public:
    AppCommands(QMainWindow* window, CatalogueSession* session, AppDelegate& delegate);
    ~AppCommands() override;

    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* openRecentMenu() const { return m_openRecentMenu; }
    QMenu* viewMenu() const { return m_viewMenu; }
    // "as List", "as Thumbnails", "as Media".
    const std::array<QAction*, 3>& viewModeActions() const { return m_viewModeActions; }
    QMenu* sortMenu() const { return m_sortMenu; }
    QMenu* thumbnailSizeMenu() const { return m_thumbnailSizeMenu; }
    QMenu* cellInfoMenu() const { return m_cellInfoMenu; }

    // File > Open Catalogue…: an empty untitled session opens the choice itself; otherwise the
    // choice is queued for a new window.
    void openCatalogue();
    // File > Open Recent > entry, by the same rule.
    void openRecent(const RecentCataloguesStore::Entry& entry);

private:
    void buildFileMenu();
    void buildEditMenu();
    void buildViewMenu();
    void buildHelpMenu();
    void updateSessionItems();
    void rebuildOpenRecent();

    QMainWindow* m_window;
    QPointer<CatalogueSession> m_session;
    AppDelegate& m_delegate;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_openRecentMenu = nullptr;
    QAction* m_addMediaAction = nullptr;
    QAction* m_addMediaWithCriteriaAction = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_lockAction = nullptr;
    QAction* m_selectAllAction = nullptr;
    QMenu* m_viewMenu = nullptr;
    std::array<QAction*, 3> m_viewModeActions {};
    QMenu* m_sortMenu = nullptr;
    QMenu* m_thumbnailSizeMenu = nullptr;
    QMenu* m_cellInfoMenu = nullptr;
};

} // namespace Trovella
