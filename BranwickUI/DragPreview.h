#pragma once

// The picture of a drag of one or more items: the item's own content on a square rounded card with
// a shadow and, when several items are dragged, two plain cards fanned out behind it and a red
// badge with their number. The caller supplies the content (usually a thumbnail) and hands the
// result to QDrag::setPixmap.
//
// Thread affinity: GUI thread only (text layout uses the application font).

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRectF>

#include <functional>

class QPainter;

namespace BranwickUI::DragPreview {

// Side of each card, and the room around the stack that the offsets, badge and shadows use.
inline constexpr qreal cardSize = 90;
inline constexpr qreal padding = 12;

// Paints the front card's content into the given card rectangle (already clipped to the card).
using ContentPainter = std::function<void(QPainter& painter, const QRectF& card)>;

// The badge's text: the plain count, no digit grouping.
QString badgeText(int count);
// The badge's rectangle relative to the front card's top-left corner: at least 20 × 20, wider when
// the text needs it, overhanging the card's corner by 8 points.
QRectF badgeRect(int count);

// The whole picture, (cardSize + 2 × padding) points square, at the given device pixel ratio. A
// count below 2 draws the front card alone. Requires: a QGuiApplication.
QPixmap render(int count, const ContentPainter& content, qreal devicePixelRatio = 1.0);
// Content that draws an image scaled to fill the card, centred.
ContentPainter imageContent(const QImage& image);
// Where the pointer holds the picture: the front card's centre.
QPoint hotSpot();

} // namespace BranwickUI::DragPreview
