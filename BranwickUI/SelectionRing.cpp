/*
 * Turns a selection state into one stroked outline: paint takes its pen colour from color, moves
 * the path inward so that the stroke's outer edge meets the given rectangle, and restores the
 * painter afterwards.
 */
#include "SelectionRing.h"

#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>

namespace BranwickUI::SelectionRing {

QColor color(const QPalette& palette, bool appearsActive)
{
    if (appearsActive)
        return palette.color(QPalette::Active, QPalette::Highlight);
    const QColor background = palette.color(QPalette::Inactive, QPalette::Window);
    const QColor text = palette.color(QPalette::Inactive, QPalette::WindowText);
    // Close to the background, like an unemphasized selection in either appearance.
    constexpr float share = 0.3f;
    // White background and black text give 1 + (0 - 1) * 0.3 = 0.7 in each channel.
    return QColor::fromRgbF(background.redF() + (text.redF() - background.redF()) * share,
        background.greenF() + (text.greenF() - background.greenF()) * share,
        background.blueF() + (text.blueF() - background.blueF()) * share);
}

void paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, bool isSelected, bool appearsActive,
    const QPalette& palette)
{
    if (!isSelected || rect.width() <= lineWidth || rect.height() <= lineWidth)
        return;
    // A pen is centred on its path, so half its width, 1.5, is taken off each side; a corner
    // radius of 8 becomes 6.5, and one below 1.5 becomes 0.
    const qreal inset = lineWidth / 2;
    const QRectF ring = rect.adjusted(inset, inset, -inset, -inset);
    const qreal radius = std::max<qreal>(0, cornerRadius - inset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color(palette, appearsActive), lineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, radius, radius);
    painter.restore();
}

} // namespace BranwickUI::SelectionRing
