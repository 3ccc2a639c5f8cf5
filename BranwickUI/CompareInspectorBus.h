#pragma once

// The pointer position over one compare pane's image, shared so that every pane's pixel inspector
// can show the same place of its own image while Scroll Lock is on. A pane that loses the pointer
// clears it only while the point is its own, so leaving one pane never erases what the next one has
// just reported.
//
// Thread affinity: GUI thread only. Owned by the compare content; panes keep a pointer while they
// exist. changed() fires only when the point or its source really changes.

#include <QObject>
#include <QPointF>

#include <cstdint>
#include <optional>

namespace BranwickUI {

class CompareInspectorBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Fractions of the image's width and height, from its top left.
    const std::optional<QPointF>& point() const { return m_point; }
    // The item shown by the pane that published the point.
    const std::optional<std::int64_t>& sourceItemID() const { return m_sourceItemID; }

    // A point sets the point and its source; none (the pointer left the pane's image) clears both
    // only while the source is that item.
    void publish(const std::optional<QPointF>& point, std::int64_t itemID);
    // What the pane showing that item inspects: the point when shared, else only its own point.
    std::optional<QPointF> pointFor(std::int64_t itemID, bool shared) const;

Q_SIGNALS:
    void changed();

private:
    std::optional<QPointF> m_point;
    std::optional<std::int64_t> m_sourceItemID;
};

} // namespace BranwickUI
