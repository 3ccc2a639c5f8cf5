#pragma once

// What each item of the menu bar does: its route. An item whose route is empty stays dimmed
// whatever its rule says, because the subsystem it belongs to is not built yet. To connect one,
// give its case in menuRoute() (MenuRoutes.cpp) a route, and fill the fields its rule reads in
// readMenuState() (MenuStateReader.cpp); the rule itself is in MenuRules.cpp already.
// Thread affinity: GUI thread only.

#include "MenuCommand.h"
#include "MenuRules.h"

#include <functional>

class QMenu;
class QWidget;

namespace Trovella {

class AppCommands;
class AppDelegate;
class CatalogueSession;

// Where a route runs: the session of the window whose menu bar was used (none for a window
// without a catalogue), its state read as the item is chosen, and the application around it.
struct MenuContext {
    CatalogueSession* session = nullptr;
    MenuSessionState state;
    AppDelegate& delegate;
    AppCommands& commands;
    QWidget* window = nullptr;
};

struct MenuRoute {
    // An item: runs with the check state the user chose (false for a plain item). Catalogue items
    // run only with a session and only while their rule holds.
    std::function<void(const MenuContext&, bool checked)> run;
    // A submenu filled from the session each time it opens.
    std::function<void(const MenuContext&, QMenu& menu)> fill;
    // A submenu of items of its own, each with its own route.
    bool holdsItems = false;

    bool connected() const { return run || fill || holdsItems; }
};

MenuRoute menuRoute(MenuCommand command);

} // namespace Trovella
