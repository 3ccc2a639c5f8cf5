#pragma once

// The thumbnail grid's arithmetic: cell sizes by thumbnail tier, the column count for a width, and
// a laid-out grid that answers cell rectangles, hit tests and visible ranges in O(1). Every length
// is in device-independent pixels; the content space starts at the top-left corner of the padding,
// so the first cell's frame starts at (padding, padding). A viewport point becomes a content point
// by adding the vertical scroll offset.
//
// Plain values and pure functions; any thread.

#include "app/session/ThumbnailTier.h"

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <optional>

namespace Trovella {

namespace GridGeometry {

inline constexpr double spacing = 16; // between columns and between rows
inline constexpr double padding = 16; // around the whole grid
inline constexpr double pictureInset = 8; // between the cell edge and the picture square
inline constexpr double nameBandHeight = 36;
inline constexpr double infoLineHeight = 14;
inline constexpr double infoBottomPadding = 4;

// The cell width of a tier: 80, 144, 272, 400, 528.
double cellWidth(ThumbnailTier tier);
// The edge of the picture square inside the cell: the cell width less the inset on both sides.
double pictureSide(ThumbnailTier tier);
// The most information lines a cell of the tier shows: its position plus one, at most 4.
int infoLineCap(ThumbnailTier tier);
// The cell's height: the square thumbnail area, the badge strip when shown, the name band and the
// information lines.
double cellHeight(ThumbnailTier tier, int infoLineCount, bool badgeStrip = false);
inline constexpr double badgeStripHeight = 14;

// The columns of cellWidth, spacing apart, that fit in contentWidth: at least 1. A width that is
// zero, negative, not a number or infinite gives 1; a huge one is capped, never converted
// unchecked to an integer.
int columnCount(double contentWidth, double cellWidth);
// The greatest column count columnCount() returns.
inline constexpr int maxColumns = 4096;

} // namespace GridGeometry

// One arrangement of count cells in rows of columns.
class GridLayout {
public:
    GridLayout() = default;
    // columns below 1 count as 1.
    GridLayout(std::size_t count, int columns, double cellWidth, double cellHeight);

    std::size_t count() const { return m_count; }
    int columns() const { return m_columns; }
    double cellWidth() const { return m_cellWidth; }
    double cellHeight() const { return m_cellHeight; }
    // From one row to the next.
    double rowPitch() const { return m_cellHeight + GridGeometry::spacing; }
    std::size_t rowCount() const;
    // The height of the whole content, padding included; just the padding when empty.
    double contentHeight() const;
    // The frame of the cell at index in the content space. Requires: index < count().
    QRectF cellRect(std::size_t index) const;
    // The index of the cell under a content point; none in the padding, the gaps and past the end.
    std::optional<std::size_t> indexAt(QPointF contentPoint) const;
    // The indices of the cells a viewport showing content from offsetY down viewportHeight touches:
    // [first, end), whole rows, clamped to the cells; empty when nothing is visible.
    struct Range {
        std::size_t first = 0;
        std::size_t end = 0;
        bool empty() const { return first >= end; }
        bool operator==(const Range&) const = default;
    };
    Range visibleRange(double offsetY, double viewportHeight) const;
    // The insertion slot under a content point, computed from the arithmetic layout in O(1): the
    // same answer as BranwickUI::gridInsertionSlot over every cell's frame in order. None when
    // there are no cells or the point is not finite.
    struct Slot {
        std::size_t index = 0; // the cell the items go in front of; count() for the end
        QRectF indicator;
        bool operator==(const Slot&) const = default;
    };
    std::optional<Slot> insertionSlot(QPointF contentPoint) const;

private:
    std::size_t m_count = 0;
    int m_columns = 1;
    double m_cellWidth = 0;
    double m_cellHeight = 0;
};

// Page steps of the grid's scroll position; never fail, whatever the geometry.
namespace GridPaging {
// Whole rows of pitch that fit in the viewport height; 1 when fewer than 2 fit or either value is
// not positive (NaN included).
int rowsPerPage(double viewportHeight, double rowPitch);
// The offset one page up or down from offsetY, keeping one row pitch of the old page in view, at
// least 1 point, clamped to 0 … largestOffset (NaN counts as 0).
double pageOffset(bool down, double offsetY, double viewportHeight, double largestOffset, double rowPitch);
} // namespace GridPaging

} // namespace Trovella
