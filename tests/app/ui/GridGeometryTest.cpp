// The grid's arithmetic as tables: columns from a width, hit tests, visible ranges and page steps.

#include "app/ui/GridGeometry.h"

#include "BranwickUI/GridInsertionSlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Trovella;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct ColumnCase {
    double width;
    ThumbnailTier tier;
    int columns;
};

class ColumnsFromWidth : public testing::TestWithParam<ColumnCase> { };

TEST_P(ColumnsFromWidth, FitCellsAndGaps)
{
    const ColumnCase& c = GetParam();
    EXPECT_EQ(GridGeometry::columnCount(c.width, GridGeometry::cellWidth(c.tier)), c.columns) << c.width;
}

INSTANTIATE_TEST_SUITE_P(Widths, ColumnsFromWidth,
    testing::Values(ColumnCase { 1000, ThumbnailTier::small, 10 }, ColumnCase { 1000, ThumbnailTier::standard, 6 },
        ColumnCase { 1000, ThumbnailTier::large, 3 }, ColumnCase { 1000, ThumbnailTier::extraLarge, 2 },
        ColumnCase { 1000, ThumbnailTier::veryLarge, 1 },
        ColumnCase { 304, ThumbnailTier::standard, 2 }, // two cells and one gap exactly
        ColumnCase { 303.9, ThumbnailTier::standard, 1 }, ColumnCase { 0, ThumbnailTier::standard, 1 },
        ColumnCase { 50, ThumbnailTier::standard, 1 }, // narrower than one cell
        ColumnCase { -500, ThumbnailTier::standard, 1 }, ColumnCase { nan, ThumbnailTier::standard, 1 },
        ColumnCase { -infinity, ThumbnailTier::standard, 1 },
        ColumnCase { infinity, ThumbnailTier::standard, GridGeometry::maxColumns },
        ColumnCase { 1e300, ThumbnailTier::small, GridGeometry::maxColumns }));

TEST(GridCells, SizesFollowTheTier)
{
    EXPECT_EQ(GridGeometry::pictureSide(ThumbnailTier::small), 64);
    EXPECT_EQ(GridGeometry::pictureSide(ThumbnailTier::veryLarge), 512);
    EXPECT_EQ(GridGeometry::infoLineCap(ThumbnailTier::small), 1);
    EXPECT_EQ(GridGeometry::infoLineCap(ThumbnailTier::large), 3);
    EXPECT_EQ(GridGeometry::infoLineCap(ThumbnailTier::veryLarge), 4);
    EXPECT_EQ(GridGeometry::cellHeight(ThumbnailTier::standard, 0), 144 + 36);
    EXPECT_EQ(GridGeometry::cellHeight(ThumbnailTier::standard, 2), 144 + 36 + 28 + 4);
}

// Ten cells of 144 × 180 in three columns: pitches of 160 across and 196 down.
const GridLayout tenInThree(10, 3, 144, 180);

struct HitCase {
    double x;
    double y;
    std::optional<std::size_t> index;
};

class HitTests : public testing::TestWithParam<HitCase> { };

TEST_P(HitTests, FindTheCellUnderAPoint)
{
    const HitCase& c = GetParam();
    EXPECT_EQ(tenInThree.indexAt({ c.x, c.y }), c.index) << c.x << ", " << c.y;
}

INSTANTIATE_TEST_SUITE_P(Points, HitTests,
    testing::Values(HitCase { 16, 16, 0 }, // the first cell's corner
        HitCase { 15.9, 100, std::nullopt }, // left padding
        HitCase { 100, 15.9, std::nullopt }, // top padding
        HitCase { 159.9, 195.9, 0 }, // the first cell's far corner
        HitCase { 160, 100, std::nullopt }, // the gap after the first column
        HitCase { 176, 100, 1 }, HitCase { 336, 16, 2 },
        HitCase { 100, 196, std::nullopt }, // the gap under the first row
        HitCase { 100, 212, 3 }, HitCase { 100, 620, 9 }, // the last cell, alone in its row
        HitCase { 176, 620, std::nullopt }, // past the last cell in the last row
        HitCase { 496, 16, std::nullopt }, // right of the last column
        HitCase { 16, 800, std::nullopt }, // below the content
        HitCase { -1, -1, std::nullopt }, HitCase { nan, 16, std::nullopt }, HitCase { 16, infinity, std::nullopt }));

TEST(GridLayoutTest, EmptyAndDegenerateLayoutsHitNothing)
{
    EXPECT_EQ(GridLayout(0, 3, 144, 180).indexAt({ 20, 20 }), std::nullopt);
    EXPECT_EQ(GridLayout(5, 0, 144, 180).columns(), 1) << "never fewer than one column";
    EXPECT_EQ(GridLayout(5, 3, 0, 0).indexAt({ 16, 16 }), std::nullopt);
    EXPECT_EQ(GridLayout(0, 3, 144, 180).contentHeight(), 32);
}

TEST(GridLayoutTest, FramesStartInsideThePadding)
{
    EXPECT_EQ(tenInThree.cellRect(0), QRectF(16, 16, 144, 180));
    EXPECT_EQ(tenInThree.cellRect(4), QRectF(176, 212, 144, 180));
    EXPECT_EQ(tenInThree.rowCount(), 4u);
    EXPECT_EQ(tenInThree.contentHeight(), 16 + 4 * 196 - 16 + 16);
}

struct RangeCase {
    double offset;
    double height;
    GridLayout::Range range;
};

class VisibleRanges : public testing::TestWithParam<RangeCase> { };

TEST_P(VisibleRanges, CoverWholeRowsInView)
{
    const RangeCase& c = GetParam();
    const auto range = tenInThree.visibleRange(c.offset, c.height);
    EXPECT_EQ(range.first, c.range.first) << c.offset << " + " << c.height;
    EXPECT_EQ(range.end, c.range.end) << c.offset << " + " << c.height;
}

INSTANTIATE_TEST_SUITE_P(Viewports, VisibleRanges,
    testing::Values(RangeCase { 0, 100, { 0, 3 } }, RangeCase { 0, 212.5, { 0, 6 } },
        RangeCase { 0, 212, { 0, 3 } }, // ends exactly where the second row starts
        RangeCase { 195, 10, { 0, 3 } }, // the last pixel line of the first row
        RangeCase { 197, 10, {} }, // only the gap between rows
        RangeCase { 197, 20, { 3, 6 } }, RangeCase { 500, 10000, { 6, 10 } }, // the short last row
        RangeCase { 5000, 100, {} }, RangeCase { 0, 0, {} }, RangeCase { nan, 100, {} }, RangeCase { 0, nan, {} },
        RangeCase { -300, 200, {} }));

TEST(GridLayoutTest, AMillionItemsStayArithmetic)
{
    const GridLayout million(1'000'000, 6, 144, 180);
    const double offset = 100'000 * million.rowPitch();
    const auto range = million.visibleRange(offset, 800);
    EXPECT_EQ(range.first, 600'000u);
    EXPECT_EQ(range.end, 600'024u); // four rows, the fifth starts right at the bottom edge
    EXPECT_EQ(million.indexAt({ 16, offset + 16 }), 600'000u);
    EXPECT_EQ(million.indexAt(million.cellRect(999'999).center()), 999'999u);
}

struct PageCase {
    bool down;
    double offset;
    double viewport;
    double largest;
    double pitch;
    double result;
};

class PageOffsets : public testing::TestWithParam<PageCase> { };

TEST_P(PageOffsets, KeepOneRowAndStayInTheContent)
{
    const PageCase& c = GetParam();
    EXPECT_EQ(GridPaging::pageOffset(c.down, c.offset, c.viewport, c.largest, c.pitch), c.result);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageOffsets,
    testing::Values(PageCase { true, 1000, 700, 5000, 236, 1464 }, PageCase { false, 1000, 700, 5000, 236, 536 },
        PageCase { true, 4800, 700, 5000, 236, 5000 }, // the end stays at the largest offset
        PageCase { false, 0, 700, 5000, 236, 0 }, // the top stays at 0
        PageCase { true, 100, 700, 5000, 699.5, 101 }, // a pitch within a point of the page moves 1
        PageCase { true, 100, 700, 5000, 900, 101 }, PageCase { true, 100, 700, 5000, -5, 800 },
        PageCase { true, 100, nan, 5000, 236, 101 }, PageCase { true, 100, 700, nan, 236, 0 },
        PageCase { true, 100, 700, -20, 236, 0 }, PageCase { false, nan, 700, 5000, 236, 0 }));

TEST(GridPagingTest, RowsPerPageIsAtLeastOne)
{
    EXPECT_EQ(GridPaging::rowsPerPage(700, 236), 2);
    EXPECT_EQ(GridPaging::rowsPerPage(1000, 196), 5);
    EXPECT_EQ(GridPaging::rowsPerPage(700, 699.5), 1);
    EXPECT_EQ(GridPaging::rowsPerPage(0, 236), 1);
    EXPECT_EQ(GridPaging::rowsPerPage(nan, 236), 1);
    EXPECT_EQ(GridPaging::rowsPerPage(700, 0), 1);
    EXPECT_EQ(GridPaging::rowsPerPage(700, nan), 1);
    EXPECT_EQ(GridPaging::rowsPerPage(infinity, 236), 1'000'000'000);
}

} // namespace

// The arithmetic slot of a uniform grid against the general walk over every cell's frame: ten
// cells in rows of three (cells 100 × 50, so rows start at 16, 82, 148, 214).
class InsertionSlots : public testing::TestWithParam<QPointF> { };

TEST_P(InsertionSlots, ArithmeticAgreesWithTheFrameWalk)
{
    const Trovella::GridLayout layout(10, 3, 100, 50);
    BranwickUI::OrderedFrames frames;
    for (std::size_t i = 0; i < layout.count(); ++i)
        frames.emplace_back(std::int64_t(i), layout.cellRect(i));
    const QPointF point = GetParam();
    const auto expected = BranwickUI::gridInsertionSlot(frames, point.x(), point.y());
    const auto slot = layout.insertionSlot(point);
    ASSERT_EQ(slot.has_value(), expected.has_value());
    EXPECT_EQ(slot->index, expected->index);
    EXPECT_EQ(slot->indicator, expected->indicator);
}

INSTANTIATE_TEST_SUITE_P(Points, InsertionSlots,
    testing::Values(QPointF(0, 0), // above the first row, left of everything
        QPointF(66, 20), // exactly the first cell's middle: after it
        QPointF(65.9, 20), QPointF(500, 20), // right of a row's last cell
        QPointF(150, 66), // row edge: inside the first row's band
        QPointF(150, 74), QPointF(150, 74.1), // gap: nearer row, the upper on a tie
        QPointF(20, 260), // the last, short row
        QPointF(300, 230), // right of the last cell: the end
        QPointF(150, 5000), QPointF(-40, -40)));

TEST(InsertionSlotTest, FramesWithinHalfAPointShareARowAndNoFramesGiveNoSlot)
{
    EXPECT_EQ(BranwickUI::gridInsertionSlot({}, 1, 1), std::nullopt);
    EXPECT_EQ(BranwickUI::slotTarget({}, std::nullopt), std::nullopt);
    const BranwickUI::OrderedFrames nearlyOneRow { { 7, QRectF(0, 0, 10, 10) }, { 8, QRectF(20, 0.4, 10, 10) } };
    EXPECT_EQ(BranwickUI::gridInsertionSlot(nearlyOneRow, 24, 5)->index, 1u);
    EXPECT_EQ(BranwickUI::slotTarget(nearlyOneRow, BranwickUI::gridInsertionSlot(nearlyOneRow, 24, 5)), 8);
    const BranwickUI::OrderedFrames twoRows { { 7, QRectF(0, 0, 10, 10) }, { 8, QRectF(20, 0.5, 10, 10) } };
    // In separate rows, a point right of the first row's only cell goes after it.
    EXPECT_EQ(BranwickUI::gridInsertionSlot(twoRows, 24, 5)->index, 1u);
    EXPECT_EQ(BranwickUI::gridInsertionSlot(twoRows, 24, 5)->indicator, QRectF(12, 0, 4, 10));
    EXPECT_EQ(Trovella::GridLayout(0, 3, 100, 50).insertionSlot(QPointF(1, 1)), std::nullopt);
    EXPECT_EQ(Trovella::GridLayout(4, 3, 100, 50).insertionSlot(QPointF(std::nan(""), 1)), std::nullopt);
}

struct DigitCase {
    std::uint32_t code;
    std::optional<int> digit;
};
class NumberRow : public testing::TestWithParam<DigitCase> { };
TEST_P(NumberRow, ByPhysicalKey)
{
    EXPECT_EQ(BranwickUI::digitForKeyCode(GetParam().code), GetParam().digit);
}
INSTANTIATE_TEST_SUITE_P(Keys, NumberRow,
    testing::Values(DigitCase { 9, std::nullopt }, DigitCase { 10, 1 }, DigitCase { 14, 5 }, DigitCase { 18, 9 },
        DigitCase { 19, 0 }, DigitCase { 20, std::nullopt }, DigitCase { 0, std::nullopt }));
