#pragma once

// The menu bar of a Trovella window: File, Edit, View, Image, Find, Album, Window and Help, every
// item of MenuCommand in its place. Every catalogue item acts on the session of the window that
// carries the menu bar (the active window, when the user reaches it: a catalogue window or its
// Catalogue Info window), and is dimmed for a window without a catalogue (help); the application's
// items (new, open, recent, close, quit, settings, help, about) and the window's own (the
// pasteboard items on the focused text field, full screen, minimize, the Window menu's list of
// open windows) work in every window. The window's toolbar reads the same enabling and runs the
// same routes through isEnabled() and perform(), so a command has one rule wherever it appears.
//
// Titles, checks and dimming follow the session as it changes (so shortcuts meet an up-to-date
// item), and each menu reads the session again as it opens. Choosing an item reads the session once more and does
// nothing when the rule no longer holds or the session is gone. An item without a route (MenuRoutes.cpp) stays dimmed.
// Thread affinity: GUI thread only. A child of its window.

#include "MenuCommand.h"
#include "MenuRoutes.h"
#include "MenuRules.h"

#include "app/session/RecentCataloguesStore.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <exception>
#include <map>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

namespace Trovella {

class AppDelegate;
class CatalogueSession;

// The alert text for a command that failed on its own: "New Album failed: " and what happened in
// the user's words. The technical text goes to the session log.
QString commandFailureMessage(MenuCommand command, std::exception_ptr error);

class AppCommands : public QObject {
    Q_OBJECT
public:
    AppCommands(QMainWindow* window, CatalogueSession* session, AppDelegate& delegate);
    // The menus in bar, which window shows.
    AppCommands(QWidget* window, QMenuBar* bar, CatalogueSession* session, AppDelegate& delegate);
    ~AppCommands() override;

    // The command may be chosen now: it has a route and its rule holds.
    bool isEnabled(MenuCommand command) const;
    // Chooses the command as its menu item does (nothing when it may not be chosen now).
    void perform(MenuCommand command, bool checked = false);

    // The item of a command; for a submenu, its menu's action.
    QAction* action(MenuCommand command) const;
    // The submenu of a submenu command, else null.
    QMenu* submenu(MenuCommand command) const;
    // The top-level menus, left to right.
    const std::vector<QMenu*>& menus() const { return m_menus; }

    QMenu* fileMenu() const { return m_menus.front(); }
    QMenu* openRecentMenu() const { return submenu(MenuCommand::openRecent); }
    QMenu* viewMenu() const { return m_viewMenu; }
    // "as List", "as Thumbnails", "as Media".
    std::array<QAction*, 3> viewModeActions() const;
    QMenu* sortMenu() const { return submenu(MenuCommand::sortBy); }
    QMenu* thumbnailSizeMenu() const { return submenu(MenuCommand::thumbnailSize); }
    QMenu* cellInfoMenu() const { return submenu(MenuCommand::cellInfo); }
    QMenu* windowMenu() const { return m_windowMenu; }

    // Reads the session and brings every title, check and dimming in line at once.
    void refresh();
    // The record the items were last brought in line with.
    const MenuSessionState& state() const { return m_state; }

    // File > Open Catalogue…: an empty untitled session opens the choice itself; otherwise the
    // choice is queued for a new window.
    void openCatalogue();
    // File > Open Recent > entry, by the same rule.
    void openRecent(const RecentCataloguesStore::Entry& entry);
    void rebuildOpenRecent();

Q_SIGNALS:
    // The items were brought in line with a changed state.
    void stateChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* addMenu(const QString& title);
    QAction* addItem(QMenu* menu, MenuCommand command);
    QMenu* addSubmenu(QMenu* menu, MenuCommand command);
    void buildMenus();
    void connectSession();
    void apply(MenuSessionState state);
    // The fields of the window and its focus.
    void readWindow(MenuSessionState& state) const;
    void fillWindowMenu();
    bool isAvailable(MenuCommand command, const MenuSessionState& state) const;

    QWidget* m_window;
    QMenuBar* m_bar;
    QPointer<CatalogueSession> m_session;
    AppDelegate& m_delegate;
    std::vector<QMenu*> m_menus;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    std::map<MenuCommand, QAction*> m_actions;
    std::map<MenuCommand, QMenu*> m_submenus;
    std::map<MenuCommand, MenuRoute> m_routes;
    MenuSessionState m_state;
    bool m_applied = false;
};

} // namespace Trovella
