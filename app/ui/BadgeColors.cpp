#include "BadgeColors.h"

#include "app/model/LabelDefinition.h"

#include <QPainter>
#include <QPixmap>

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
    return QColor::fromRgb(QRgb(0xff000000u | color->light));
}

QIcon dotIcon(const QColor& color, qreal diameter)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const qreal inset = (12 - diameter) / 2;
    painter.drawEllipse(QRectF(inset, inset, diameter, diameter));
    return QIcon(pixmap);
}

} // namespace Trovella
