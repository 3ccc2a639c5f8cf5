/*
 * Maps tag and label indices to colours and paints the 12 × 12 icons that show them. The dot,
 * checked dot and star each give paintedIcon a drawing lambda; it prepares a transparent canvas
 * and passes the finished picture to colourIcon, which adds the disabled form. Nothing is cached,
 * so each call paints its pixmaps again.
 */
#include "BadgeColors.h"

#include "app/model/LabelDefinition.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace Trovella {

std::optional<QColor> finderTagColor(std::int64_t colorIndex)
{
    switch (colorIndex) {
    case 1:
        return QColor(0x8e, 0x8e, 0x93);
    case 2:
        return QColor(0x34, 0xc7, 0x59);
    case 3:
        return QColor(0xaf, 0x52, 0xde);
    case 4:
        return QColor(0x00, 0x7a, 0xff);
    case 5:
        return QColor(0xff, 0xcc, 0x00);
    case 6:
        return QColor(0xff, 0x3b, 0x30);
    case 7:
        return QColor(0xff, 0x95, 0x00);
    default:
        return std::nullopt;
    }
}

std::optional<QColor> labelColor(int paletteIndex)
{
    const std::optional<LabelColor> color = LabelDefinition::paletteColor(paletteIndex);
    if (!color)
        return std::nullopt;
    // Only the entry's light value is read, so the colour does not follow a dark theme.
    return QColor::fromRgb(QRgb(0xff000000u | color->light));
}

namespace {

// A 12 × 12 icon painted in one colour, antialiased and without outline.
template <class Paint> QIcon paintedIcon(const QColor& color, Paint&& paint)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    paint(painter);
    // Painting has to end before colourIcon reads the pixmap.
    painter.end();
    return colourIcon(pixmap);
}

} // namespace

QIcon colourIcon(const QPixmap& pixmap)
{
    QPixmap dimmed(pixmap.size());
    dimmed.fill(Qt::transparent);
    QPainter fading(&dimmed);
    // Fading changes only the alpha: an opaque pixel drops from 255 to about 140 and keeps its
    // hue.
    fading.setOpacity(0.55);
    fading.drawPixmap(0, 0, pixmap);
    fading.end();
    QIcon icon(pixmap);
    icon.addPixmap(dimmed, QIcon::Disabled);
    return icon;
}

QIcon dotIcon(const QColor& color, qreal diameter)
{
    return paintedIcon(color, [diameter](QPainter& painter) {
        // Diameter 8 gives an inset of 2, so the circle runs from 2 to 10 on both axes; above 12
        // the inset turns negative and the edges are cut off.
        const qreal inset = (12 - diameter) / 2;
        painter.drawEllipse(QRectF(inset, inset, diameter, diameter));
    });
}

QIcon checkedDotIcon(const QColor& color)
{
    return paintedIcon(color, [](QPainter& painter) {
        painter.drawEllipse(QRectF(0, 0, 12, 12));
        // paintedIcon starts without a pen, so the check mark needs its own.
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF { QPointF(3.3, 6.2), QPointF(5.2, 8.2), QPointF(8.8, 4.0) });
    });
}

QIcon starIcon(const QColor& color)
{
    return paintedIcon(color, [](QPainter& painter) {
        QPainterPath star;
        for (int point = 0; point < 10; ++point) {
            // Ten corners, 36 degrees apart, alternate between the tips and the notches. Point 0
            // points straight up at (6, 0.5); point 5 is the bottom notch at (6, 8.7). The lower
            // tips reach only to about 11, which is why the centre sits at 6.3 rather than 6.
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
    });
}

} // namespace Trovella
