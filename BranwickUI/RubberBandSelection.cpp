/*
 * Turns a stream of drag points into selectBand() calls on the host. The first dragChanged()
 * either suppresses the drag or fixes an anchor; from then on both pointer moves and timer ticks
 * recompute the band from that anchor, the last pointer position and the current scroll offset.
 * Hence the band also grows while the pointer rests near an edge. The drag's owner must call
 * reset() at its end, which stops the timer and pairs endBand() with beginBand().
 */
#include "RubberBandSelection.h"

#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace BranwickUI {

namespace RubberBand {

// With the default values and a height of 600, y = 20 is halfway into the top zone and gives -(6 +
// 39 * 0.5) = -25.5; y = 590 is three quarters into the bottom one and gives 35.25.
double edgeScrollStep(double y, double height, double margin, double minStep, double maxStep)
{
    if (!(height > 0))
        return 0;
    const double zone = std::min(height / 2, margin);
    if (!(zone > 0))
        return 0;
    if (y < zone) {
        const double t = std::clamp((zone - y) / zone, 0.0, 1.0);
        return -(minStep + (maxStep - minStep) * t);
    }
    if (y > height - zone) {
        const double t = std::clamp((y - (height - zone)) / zone, 0.0, 1.0);
        return minStep + (maxStep - minStep) * t;
    }
    return 0;
}

Combination combinationFor(Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::ControlModifier))
        return Combination::toggle;
    if (modifiers.testFlag(Qt::ShiftModifier))
        return Combination::extend;
    return Combination::replace;
}

// For a baseline {1, 2} and hits {2, 3}, replace gives {2, 3}, toggle {1, 3} and extend {1, 2, 3}.
ItemIDSet combineSelection(const ItemIDSet& hits, const ItemIDSet& baseline, Combination combination)
{
    ItemIDSet result = combination == Combination::replace ? ItemIDSet() : baseline;
    addHits(result, hits, combination);
    return result;
}

bool bandOverlaps(double bandStart, double bandEnd, double cellStart, double cellEnd)
{
    if (bandEnd > bandStart)
        return bandStart < cellEnd && cellStart < bandEnd;
    // The half-open test gives a line on a shared border to one cell: at 100 it meets [100, 200)
    // but not [0, 100).
    return cellStart <= bandStart && bandStart < cellEnd;
}

} // namespace RubberBand

RubberBandSelection::RubberBandSelection(RubberBandHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_autoScrollTimer(new QTimer(this))
{
    m_autoScrollTimer->setInterval(RubberBand::tickMilliseconds);
    m_autoScrollTimer->setTimerType(Qt::PreciseTimer);
    connect(m_autoScrollTimer, &QTimer::timeout, this, &RubberBandSelection::tick);
}

RubberBandSelection::~RubberBandSelection() = default;

void RubberBandSelection::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled)
        reset();
}

bool RubberBandSelection::isAutoScrolling() const
{
    return m_autoScrollTimer->isActive();
}

void RubberBandSelection::dragChanged(QPointF start, QPointF current)
{
    if (!m_enabled)
        return;
    // A set m_contentOriginY is what marks a running band, so the hit test and beginBand() happen
    // once per drag.
    if (!m_contentOriginY) {
        if (m_suppressed) {
            if (m_suppressedStart == start)
                return;
            // The suppressed drag ended without telling us; this is a new one.
            m_suppressed = false;
            m_suppressedStart.reset();
        }
        const double offset = m_host.scrollOffset();
        if (m_host.hasItemAt(QPointF(start.x(), start.y() + offset))) {
            m_suppressed = true;
            m_suppressedStart = start;
            return;
        }
        // Stored with the offset added, so scrolling cannot move the anchor: a start at y = 50
        // with offset 300 is kept as 350 and is drawn at -50 once the offset is 400.
        m_contentOriginY = start.y() + offset;
        m_dragOriginX = start.x();
        m_host.beginBand();
    }
    // Must be set before updateAutoScroll(), which may tick at once and select with this point.
    m_dragCurrent = current;
    updateAutoScroll(current.y());
    updateSelection();
    Q_EMIT bandChanged();
}

void RubberBandSelection::updateSelection()
{
    if (!m_contentOriginY || !m_dragOriginX || !m_dragCurrent)
        return;
    const QPointF anchor(*m_dragOriginX, *m_contentOriginY);
    const QPointF corner(m_dragCurrent->x(), m_dragCurrent->y() + m_host.scrollOffset());
    const QRectF band(QPointF(std::min(anchor.x(), corner.x()), std::min(anchor.y(), corner.y())),
        QPointF(std::max(anchor.x(), corner.x()), std::max(anchor.y(), corner.y())));
    m_host.selectBand(band, RubberBand::combinationFor(m_host.modifiers()));
}

void RubberBandSelection::updateAutoScroll(double y)
{
    // The step is renewed even while the timer runs, so the speed follows the pointer without
    // disturbing the rhythm. A step of 0 is left for the next tick, which stops the timer.
    m_autoScrollStep = RubberBand::edgeScrollStep(y, m_host.viewportHeight());
    if (m_autoScrollStep == 0 || m_autoScrollTimer->isActive())
        return;
    // The first step is taken at once, then one per tick.
    m_autoScrollTimer->start();
    tick();
}

void RubberBandSelection::tick()
{
    const double step = m_autoScrollStep;
    const double offset = m_host.scrollOffset();
    // The last step is cut short at either end: offset 990 with step 45 and a maximum of 1000 goes
    // to 1000. The following tick finds nothing left to scroll and stops the timer; a later drag
    // change in the zone can start it again.
    const double target = std::min(m_host.maxScrollOffset(), std::max(0.0, offset + step));
    if (step == 0 || !m_contentOriginY || target == offset) {
        m_autoScrollTimer->stop();
        return;
    }
    m_host.scrollTo(target);
    updateSelection();
    Q_EMIT bandChanged();
}

void RubberBandSelection::reset()
{
    m_autoScrollTimer->stop();
    m_autoScrollStep = 0;
    // Remembered before the state is cleared, so that a suppressed drag, which never called
    // beginBand(), gets no endBand(), and isBanding() is already false when the host is told.
    const bool hadBand = m_contentOriginY.has_value();
    m_contentOriginY.reset();
    m_dragOriginX.reset();
    m_dragCurrent.reset();
    m_suppressed = false;
    m_suppressedStart.reset();
    if (hadBand) {
        m_host.endBand();
        Q_EMIT bandChanged();
    }
}

std::optional<QRectF> RubberBandSelection::bandInViewport() const
{
    if (!m_contentOriginY || !m_dragOriginX || !m_dragCurrent)
        return std::nullopt;
    const QPointF anchor(*m_dragOriginX, *m_contentOriginY - m_host.scrollOffset());
    return QRectF(anchor, *m_dragCurrent).normalized();
}

void RubberBandSelection::paint(QPainter& painter, const QPalette& palette) const
{
    const auto band = bandInViewport();
    if (!band)
        return;
    QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    painter.save();
    QColor fill = accent;
    fill.setAlphaF(0.15f);
    painter.fillRect(*band, fill);
    QPen pen(accent, 1);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half a point of inset keeps the stroke within the band:
    // edges at 10 and 50 are drawn along 10.5 and 49.5.
    painter.drawRect(band->adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

} // namespace BranwickUI
