/*
 * Keeps the last published pointer position together with the item it came from, and tells
 * listeners only when that pair changes.
 */
#include "CompareInspectorBus.h"

namespace BranwickUI {

namespace {

// QPointF's own == is fuzzy; a moved pointer must always count.
bool samePoint(const std::optional<QPointF>& a, const std::optional<QPointF>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->x() == b->x() && a->y() == b->y();
}

} // namespace

void CompareInspectorBus::publish(const std::optional<QPointF>& point, std::int64_t itemID)
{
    const std::optional<QPointF> newPoint = point;
    std::optional<std::int64_t> newSource = itemID;
    if (!point) {
        // An empty source never equals an item, so a second clear stops here too. After item 7 and
        // then item 8 published a point, a late clear from 7 changes nothing.
        if (m_sourceItemID != itemID)
            return;
        newSource.reset();
    }
    if (samePoint(newPoint, m_point) && newSource == m_sourceItemID)
        return;
    m_point = newPoint;
    m_sourceItemID = newSource;
    Q_EMIT changed();
}

std::optional<QPointF> CompareInspectorBus::pointFor(std::int64_t itemID, bool shared) const
{
    if (!m_point)
        return std::nullopt;
    if (shared || m_sourceItemID == itemID)
        return m_point;
    return std::nullopt;
}

} // namespace BranwickUI
