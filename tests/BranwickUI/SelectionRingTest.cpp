#include "BranwickUI/SelectionRing.h"

#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

// A cell of 40 × 40 with the ring painted over a transparent background.
QImage paintedCell(bool isSelected, bool appearsActive, const QPalette& palette)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BranwickUI::SelectionRing::paint(painter, QRectF(0, 0, 40, 40), 8, isSelected, appearsActive, palette);
    return image;
}

TEST(SelectionRing, DrawsInsideTheEdgeOnlyWhenSelected)
{
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 0, 255));
    palette.setColor(QPalette::Inactive, QPalette::Window, QColor(240, 240, 240));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(0, 0, 0));

    const QImage active = paintedCell(true, true, palette);
    // Middle of the left edge: inside the 3-point stroke, and nothing in the cell's middle.
    EXPECT_EQ(active.pixelColor(1, 20), QColor(0, 0, 255));
    EXPECT_EQ(active.pixelColor(20, 20).alpha(), 0);

    const QColor muted = paintedCell(true, false, palette).pixelColor(1, 20);
    EXPECT_EQ(muted.red(), muted.blue());
    EXPECT_GT(muted.red(), 120);
    EXPECT_LT(muted.red(), 240);

    const QImage unselected = paintedCell(false, true, palette);
    EXPECT_EQ(unselected.pixelColor(1, 20).alpha(), 0);
}

} // namespace
