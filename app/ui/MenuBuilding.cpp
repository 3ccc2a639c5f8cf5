#include "MenuBuilding.h"

#include "BadgeColors.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace Trovella {

QIcon starIcon(const QColor& color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    QPainterPath star;
    for (int point = 0; point < 10; ++point) {
        const double radius = point % 2 == 0 ? 5.8 : 2.4;
        const double angle = -std::numbers::pi / 2 + point * std::numbers::pi / 5;
        const QPointF corner(6 + radius * std::cos(angle), 6.3 + radius * std::sin(angle));
        if (point == 0)
            star.moveTo(corner);
        else
            star.lineTo(corner);
    }
    star.closeSubpath();
    painter.drawPath(star);
    return QIcon(pixmap);
}

namespace {

QIcon markIcon(MenuEntry::Mark mark, int index)
{
    // The secondary text colour stands in for a colour the palettes do not have.
    const QColor secondary = QApplication::palette().color(QPalette::PlaceholderText);
    switch (mark) {
    case MenuEntry::Mark::tagDot:
        return dotIcon(finderTagColor(index).value_or(secondary), 10);
    case MenuEntry::Mark::labelDot:
        return dotIcon(labelColor(index).value_or(secondary), 10);
    case MenuEntry::Mark::star:
        return starIcon(QColor(0xff, 0xcc, 0x00));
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
                action->setIcon(markIcon(entry.mark, entry.markIndex));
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
