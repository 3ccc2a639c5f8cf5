#include "BranwickUI/DragPreview.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

namespace Preview = BranwickUI::DragPreview;

// The colour at a point of the picture, in points.
QColor at(const QPixmap& pixmap, qreal x, qreal y)
{
    const QImage image = pixmap.toImage();
    const qreal ratio = pixmap.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

const Preview::ContentPainter green = [](QPainter& painter, const QRectF& card) { painter.fillRect(card, Qt::green); };

TEST(DragPreview, OneItemIsTheCardAlone)
{
    for (int count : { 1, 0, -4 }) {
        const QPixmap pixmap = Preview::render(count, green);
        EXPECT_EQ(pixmap.size(), QSize(114, 114));
        EXPECT_EQ(at(pixmap, 57, 57), QColor(Qt::green)) << count;
        // Where the backing cards would peek out, right of and below the front card.
        EXPECT_LT(at(pixmap, 106, 60).alpha(), 128) << count;
    }
}

TEST(DragPreview, SeveralItemsFanOutWithABadge)
{
    const QPixmap pixmap = Preview::render(2, green, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(228, 228));
    EXPECT_EQ(at(pixmap, 57, 57), QColor(Qt::green));
    EXPECT_EQ(at(pixmap, 106, 60), QColor(Qt::white));
    // The badge sits on the front card's top-left corner.
    const QColor badge = at(pixmap, 12 - 8 + 3, 12 - 8 + 10);
    EXPECT_GT(badge.red(), 200);
    EXPECT_LT(badge.green(), 100);
    EXPECT_EQ(Preview::badgeText(2), QStringLiteral("2"));
}

TEST(DragPreview, BadgeWidensForLongCountsButNeverShrinks)
{
    EXPECT_EQ(Preview::badgeRect(2).size(), QSizeF(20, 20));
    EXPECT_EQ(Preview::badgeRect(2).topLeft(), QPointF(-8, -8));
    const QRectF wide = Preview::badgeRect(123456);
    EXPECT_GT(wide.width(), 20);
    EXPECT_GE(wide.height(), 20);
    EXPECT_EQ(Preview::badgeText(123456), QStringLiteral("123456"));
}

} // namespace
