#include "MenuBuilding.h"

#include "BadgeColors.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>

namespace Trovella {

namespace {

// A ticked toggle carries a tick in its mark: the styles draw the icon of a checkable item in
// place of its check box, so the mark alone would not tell a ticked item from the others.
QIcon markIcon(MenuEntry::Mark mark, int index, bool ticked)
{
    // The secondary text colour stands in for a colour the palettes do not have.
    const QColor secondary = QApplication::palette().color(QPalette::PlaceholderText);
    const auto dot = [ticked](const QColor& color) { return ticked ? checkedDotIcon(color) : dotIcon(color, 10); };
    switch (mark) {
    case MenuEntry::Mark::tagDot:
        return dot(finderTagColor(index).value_or(secondary));
    case MenuEntry::Mark::labelDot:
        return dot(labelColor(index).value_or(secondary));
    case MenuEntry::Mark::star:
        return ticked ? checkedDotIcon(QColor(0xff, 0xcc, 0x00)) : starIcon(QColor(0xff, 0xcc, 0x00));
    case MenuEntry::Mark::none:
        break;
    }
    return {};
}

} // namespace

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
            if (entry.mark != MenuEntry::Mark::none)
                action->setIcon(
                    markIcon(entry.mark, entry.markIndex, entry.kind == MenuEntry::Kind::toggle && entry.checked));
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

QAction* addMenuEntry(
    QMenu& menu, const QString& title, const QString& name, bool enabled, std::function<void()> action)
{
    QAction* entry = menu.addAction(title);
    entry->setObjectName(name);
    entry->setEnabled(enabled);
    if (action)
        QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
    return entry;
}

} // namespace Trovella
