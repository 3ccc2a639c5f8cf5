#pragma once

// Makes a right click act on the item under the pointer: it watches a widget's secondary-button
// presses before the widget (and its context menu) sees them and, when an item is hovered, asks
// for it to become the context-menu target. It never consumes the press, so the menu always opens.
// Only presses on the watched widget are seen, so a right click in another window never selects.
//
// Thread affinity: GUI thread only. Owner: the watched widget's view (a child QObject); it stops
// watching when destroyed.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace BranwickUI {

class RightClickSelectMonitor : public QObject {
    Q_OBJECT

public:
    using HoveredItem = std::function<std::optional<std::int64_t>()>;
    using SelectForContextMenu = std::function<void(std::int64_t)>;

    // Watches widget (not owned) with an event filter; hovered is read at each right press.
    RightClickSelectMonitor(QWidget* widget, HoveredItem hovered, SelectForContextMenu select, QObject* parent);
    ~RightClickSelectMonitor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_widget;
    HoveredItem m_hovered;
    SelectForContextMenu m_select;
};

} // namespace BranwickUI
