#include "GridCellIcons.h"

#include "Branwick/MediaKind.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace Trovella {

namespace {

// The freedesktop icon of a kind, the style's file icon where the theme has none.
QIcon kindIcon(Branwick::MediaKind kind, const QStyle* style)
{
    static const QString names[]
        = { QStringLiteral("image-x-generic"), QStringLiteral("video-x-generic"), QStringLiteral("audio-x-generic") };
    return QIcon::fromTheme(names[Branwick::rawValue(kind)], style->standardIcon(QStyle::SP_FileIcon));
}

} // namespace

void GridCellIcons::paintCentred(QPainter& painter, const QRect& rect, const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return;
    const QSizeF size = pixmap.deviceIndependentSize();
    const QPointF origin(
        rect.left() + (rect.width() - size.width()) / 2, rect.top() + (rect.height() - size.height()) / 2);
    painter.drawPixmap(origin, pixmap);
}

void GridCellIcons::paintKind(QPainter& painter, const QRect& rect, std::uint8_t rawKind, const QStyle* style)
{
    const auto kind = Branwick::mediaKindFromRaw(rawKind).value_or(Branwick::MediaKind::image);
    const int side = std::min(rect.width(), rect.height());
    const qreal ratio = painter.device()->devicePixelRatioF();
    Rendered& rendered = m_kinds[std::size_t(Branwick::rawValue(kind)) % m_kinds.size()];
    if (rendered.side != side || rendered.ratio != ratio) {
        rendered.pixmap = kindIcon(kind, style).pixmap(QSize(side, side), ratio, QIcon::Disabled);
        rendered.side = side;
        rendered.ratio = ratio;
    }
    paintCentred(painter, rect, rendered.pixmap);
}

void GridCellIcons::paintMissingMark(QPainter& painter, const QRect& rect, const QStyle* style)
{
    const int side = std::min(rect.width(), rect.height());
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (m_missing.side != side || m_missing.ratio != ratio) {
        m_missing.pixmap = style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(side, side), ratio);
        m_missing.side = side;
        m_missing.ratio = ratio;
    }
    paintCentred(painter, rect, m_missing.pixmap);
}

void GridCellIcons::clear()
{
    m_kinds = {};
    m_missing = {};
}

} // namespace Trovella
