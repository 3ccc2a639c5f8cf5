/*
 * Works on plain rectangles in screen coordinates; the widget functions only gather them and move
 * the popup. position() picks a side of the anchor, and both place() and keepInside() end in
 * inside(), which has the last word.
 */
#include "PopupPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace BranwickUI::PopupPlacement {

namespace {

QRect availableAround(QPoint point, const QWidget* fallback)
{
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen && fallback)
        screen = fallback->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QPoint inside(QRect popup, QRect available)
{
    if (available.isEmpty())
        return popup.topLeft();
    // QRect::right() is the last pixel, hence the + 1: with 1000 pixels from 0, a 200 wide popup
    // at 900 moves to 800. The left bound is applied last, so it wins for an oversized popup.
    const int x = std::max(std::min(popup.x(), available.right() + 1 - popup.width()), available.left());
    const int y = std::max(std::min(popup.y(), available.bottom() + 1 - popup.height()), available.top());
    return { x, y };
}

QPoint position(QSize popup, QRect anchor, QRect available, int gap, Alignment alignment)
{
    const int x = alignment == Alignment::centred ? anchor.center().x() + 1 - popup.width() / 2 : anchor.left();
    int y = anchor.bottom() + 1 + gap;
    const int above = anchor.top() - gap - popup.height();
    // Without full room above either, the popup stays below and inside() pushes it up, perhaps
    // over the anchor.
    if (!available.isEmpty() && y + popup.height() > available.bottom() + 1 && above >= available.top())
        y = above;
    return inside(QRect(QPoint(x, y), popup), available);
}

void place(QWidget* popup, const QWidget* anchor, int gap, Alignment alignment)
{
    const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    popup->move(position(popup->size(), global, availableAround(global.center(), anchor), gap, alignment));
}

void keepInside(QWidget* popup)
{
    const QRect frame(popup->pos(), popup->size());
    popup->move(inside(frame, availableAround(frame.center(), popup->parentWidget())));
}

} // namespace BranwickUI::PopupPlacement
