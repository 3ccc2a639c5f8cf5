/*
 * Paints the drag picture into a transparent pixmap from back to front: two offset white cards
 * when the count is at least 2, the front card's shadow, the supplied content clipped to the
 * rounded card, and last the badge. The badge's rectangle is worked out relative to the front
 * card's corner and moved into place while painting, and one font function serves both measuring
 * and drawing, so the digits fit what was measured. An empty content painter is allowed and leaves
 * the front card with its shadow alone.
 */
#include "DragPreview.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>

namespace BranwickUI::DragPreview {

namespace {
constexpr qreal cornerRadius = 8;
constexpr qreal badgeSide = 20;
// Room between the digits and the ends of a widened badge, so they stay on red.
constexpr qreal badgeTextMargin = 4;

QFont badgeFont()
{
    // A font sized in pixels reports a point size of -1, so the lower bound of 7 covers that case
    // too.
    QFont font = QGuiApplication::font();
    // The caption size of the platform's small text.
    font.setPointSizeF(std::max<qreal>(7, font.pointSizeF() * 0.8));
    font.setBold(true);
    return font;
}

QPainterPath card(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

// A soft shadow: the shape drawn a few times, growing and fading, offset downwards.
void paintShadow(QPainter& painter, const QRectF& rect, qreal opacity, qreal radius, qreal offsetY)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    // The opacity is shared among the grown layers and the core. With opacity 0.3 and radius 4
    // there are five layers of alpha 0.06, which overlap to about 0.27 in the middle and fade
    // outwards.
    const int steps = std::max(1, int(radius));
    for (int step = steps; step >= 1; --step) {
        const qreal grow = step * radius / steps;
        QColor shade(0, 0, 0);
        shade.setAlphaF(float(opacity / (steps + 1)));
        painter.setBrush(shade);
        const QRectF spread = rect.translated(0, offsetY).adjusted(-grow, -grow, grow, grow);
        painter.drawRoundedRect(spread, cornerRadius + grow, cornerRadius + grow);
    }
    QColor core(0, 0, 0);
    core.setAlphaF(float(opacity / (steps + 1)));
    painter.setBrush(core);
    painter.drawPath(card(rect.translated(0, offsetY)));
    painter.restore();
}
} // namespace

QString badgeText(int count)
{
    return QString::number(count);
}

QRectF badgeRect(int count)
{
    const QFontMetricsF metrics(badgeFont());
    const qreal textWidth = metrics.horizontalAdvance(badgeText(count));
    // A text 30 wide gives a badge 38 wide; a single narrow digit keeps the minimum of 20.
    const qreal width = std::max(badgeSide, textWidth + 2 * badgeTextMargin);
    return QRectF(-8, -8, width, std::max(badgeSide, metrics.height()));
}

QPixmap render(int count, const ContentPainter& content, qreal devicePixelRatio)
{
    // Zero, negative and NaN ratios all fail this test and become 1.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const qreal side = cardSize + 2 * padding;
    // Rounded up so that no edge is cut: 114 points at ratio 1.25 are 142.5, so 143 pixels.
    QPixmap pixmap(QSize(qCeil(side * ratio), qCeil(side * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF front(padding, padding, cardSize, cardSize);
    const bool several = count >= 2;

    if (several) {
        // The farther card comes first, so that the nearer one covers it.
        for (const QPointF offset : { QPointF(10, 8), QPointF(5, 4) }) {
            const QRectF backing = front.translated(offset);
            paintShadow(painter, backing, 0.25, 3, 1);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawPath(card(backing));
        }
    }

    paintShadow(painter, front, 0.3, 4, 2);
    // The save and restore keep the clip, and painter settings changed by the content, away from
    // the badge, which overhangs the card.
    painter.save();
    painter.setClipPath(card(front));
    if (content)
        content(painter, front);
    painter.restore();

    if (several) {
        const QRectF badge = badgeRect(count).translated(front.topLeft());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0x3B, 0x30));
        const qreal radius = badge.height() / 2;
        painter.drawRoundedRect(badge, radius, radius);
        painter.setPen(Qt::white);
        painter.setFont(badgeFont());
        painter.drawText(badge, Qt::AlignCenter, badgeText(count));
    }
    painter.end();
    return pixmap;
}

ContentPainter imageContent(const QImage& image)
{
    // The image is captured by value, so the painter stays usable after the caller's image is
    // gone.
    return [image](QPainter& painter, const QRectF& card) {
        if (image.isNull())
            return;
        QSizeF size = image.size();
        // A 200 × 100 image on the 90 point card becomes 180 × 90; centring leaves 45 over on
        // either side for the clip in render() to cut.
        size.scale(card.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), size);
        target.moveCenter(card.center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    };
}

QPoint hotSpot()
{
    const int centre = int(padding + cardSize / 2);
    return QPoint(centre, centre);
}

} // namespace BranwickUI::DragPreview
