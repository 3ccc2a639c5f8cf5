/*
 * An event filter calls m_select synchronously on a right press, so the callback has finished
 * before the widget handles that press.
 */
#include "RightClickSelectMonitor.h"

#include <QMouseEvent>
#include <QWidget>

namespace BranwickUI {

RightClickSelectMonitor::RightClickSelectMonitor(
    QWidget* widget, HoveredItem hovered, SelectForContextMenu select, QObject* parent)
    : QObject(parent)
    , m_widget(widget)
    , m_hovered(std::move(hovered))
    , m_select(std::move(select))
{
    if (m_widget)
        m_widget->installEventFilter(this);
}

RightClickSelectMonitor::~RightClickSelectMonitor()
{
    if (m_widget)
        m_widget->removeEventFilter(this);
}

bool RightClickSelectMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // An empty m_hovered counts as no item; m_select has no such test and must be callable.
        if (const auto id = m_hovered ? m_hovered() : std::nullopt)
            m_select(*id);
    }
    return false;
}

} // namespace BranwickUI
