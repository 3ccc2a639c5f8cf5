#pragma once

// Fills a widget menu from a menu model (MenuEntry list). A choice reports the entry and, for a
// toggle, the value the user chose. Thread affinity: GUI thread only.

#include "MenuEntry.h"

#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace Trovella {

using MenuChoice = std::function<void(const MenuEntry& entry, bool checked)>;

// Replaces the menu's content with the entries.
void fillMenu(QMenu& menu, const std::vector<MenuEntry>& entries, const MenuChoice& choice);

// A context-menu entry named for tests: dimmed unless enabled, running action (when there is one)
// when chosen.
QAction* addMenuEntry(
    QMenu& menu, const QString& title, const QString& name, bool enabled, std::function<void()> action);

} // namespace Trovella
