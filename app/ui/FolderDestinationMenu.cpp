/*
 * Builds a menu tree by recursion: a destination without children becomes a plain entry, one with
 * children a submenu whose first entry, its name in quotes, stands for the destination itself.
 */
#include "FolderDestinationMenu.h"

#include "app/session/AlbumTree.h"

#include <QMenu>

namespace Trovella {

void fillFolderDestinationMenu(
    QMenu& menu, const std::vector<FolderDestination>& destinations, const std::function<void(std::int64_t)>& move)
{
    for (const FolderDestination& node : destinations) {
        QMenu* target = &menu;
        QString title = node.name;
        if (!node.children.empty()) {
            target = menu.addMenu(node.name);
            title = QStringLiteral("\u201C%1\u201D").arg(node.name);
        }
        QAction* entry = target->addAction(title);
        entry->setEnabled(node.isEnabled);
        // The callback and the id are captured by value, because the entry can be triggered long
        // after this call's references have ended.
        QObject::connect(entry, &QAction::triggered, &menu, [move, id = node.id] { move(id); });
        if (!node.children.empty()) {
            target->addSeparator();
            fillFolderDestinationMenu(*target, node.children, move);
        }
    }
}

} // namespace Trovella
