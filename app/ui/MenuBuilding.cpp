#include "MenuBuilding.h"

#include <QMenu>

namespace Trovella {

void fillMenu(QMenu& menu, const std::vector<MenuEntry>& entries, const MenuChoice& choice)
{
    menu.clear();
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::divider:
            menu.addSeparator();
            break;
        case MenuEntry::Kind::section:
            menu.addSection(entry.title);
            break;
        case MenuEntry::Kind::submenu: {
            QMenu* sub = menu.addMenu(entry.title);
            sub->setEnabled(entry.enabled);
            fillMenu(*sub, entry.children, choice);
            break;
        }
        case MenuEntry::Kind::action:
        case MenuEntry::Kind::toggle: {
            QAction* action = menu.addAction(entry.title);
            action->setEnabled(entry.enabled);
            if (entry.kind == MenuEntry::Kind::toggle) {
                action->setCheckable(true);
                action->setChecked(entry.checked);
            }
            QObject::connect(
                action, &QAction::triggered, &menu, [entry, choice](bool checked) { choice(entry, checked); });
            break;
        }
        }
    }
}

} // namespace Trovella
