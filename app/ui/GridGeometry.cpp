#include "GridGeometry.h"

#include <algorithm>
#include <cmath>

namespace Trovella {

namespace GridGeometry {

double cellWidth(ThumbnailTier tier)
{
    switch (tier) {
    case ThumbnailTier::small:
        return 80;
    case ThumbnailTier::standard:
        return 144;
    case ThumbnailTier::large:
        return 272;
    case ThumbnailTier::extraLarge:
        return 400;
    case ThumbnailTier::veryLarge:
        return 528;
    }
    return 144;
}

double pictureSide(ThumbnailTier tier)
{
    return cellWidth(tier) - 2 * pictureInset;
}

int infoLineCap(ThumbnailTier tier)
{
    const auto position = std::find(allThumbnailTiers.begin(), allThumbnailTiers.end(), tier);
    return std::min(int(position - allThumbnailTiers.begin()) + 1, 4);
}

double cellHeight(ThumbnailTier tier, int infoLineCount, bool badgeStrip)
{
    double height = cellWidth(tier) + nameBandHeight + (badgeStrip ? badgeStripHeight : 0);
    if (infoLineCount > 0)
        height += infoLineCount * infoLineHeight + infoBottomPadding;
    return height;
}

int columnCount(double contentWidth, double cellWidth)
{
    const double n = (contentWidth + spacing) / (spacing + cellWidth);
    // Also false for NaN; an infinite or huge width is capped before any conversion.
    if (!(n >= 2))
        return 1;
    if (n >= maxColumns)
        return maxColumns;
    return int(n);
}

} // namespace GridGeometry

GridLayout::GridLayout(std::size_t count, int columns, double cellWidth, double cellHeight)
    : m_count(count)
    , m_columns(std::max(columns, 1))
    , m_cellWidth(cellWidth)
    , m_cellHeight(cellHeight)
{
}

std::size_t GridLayout::rowCount() const
{
    return (m_count + std::size_t(m_columns) - 1) / std::size_t(m_columns);
}

double GridLayout::contentHeight() const
{
    const std::size_t rows = rowCount();
    if (rows == 0)
        return 2 * GridGeometry::padding;
    return 2 * GridGeometry::padding + double(rows) * rowPitch() - GridGeometry::spacing;
}

QRectF GridLayout::cellRect(std::size_t index) const
{
    const std::size_t row = index / std::size_t(m_columns);
    const std::size_t column = index % std::size_t(m_columns);
    return { GridGeometry::padding + double(column) * (m_cellWidth + GridGeometry::spacing),
        GridGeometry::padding + double(row) * rowPitch(), m_cellWidth, m_cellHeight };
}

std::optional<std::size_t> GridLayout::indexAt(QPointF contentPoint) const
{
    const double x = contentPoint.x() - GridGeometry::padding;
    const double y = contentPoint.y() - GridGeometry::padding;
    const double columnPitch = m_cellWidth + GridGeometry::spacing;
    if (!(x >= 0) || !(y >= 0) || !(columnPitch > 0) || !(rowPitch() > 0))
        return std::nullopt;
    const double column = std::floor(x / columnPitch);
    const double row = std::floor(y / rowPitch());
    if (column >= m_columns || row >= double(rowCount()))
        return std::nullopt;
    if (x - column * columnPitch >= m_cellWidth || y - row * rowPitch() >= m_cellHeight)
        return std::nullopt;
    const std::size_t index = std::size_t(row) * std::size_t(m_columns) + std::size_t(column);
    if (index >= m_count)
        return std::nullopt;
    return index;
}

GridLayout::Range GridLayout::visibleRange(double offsetY, double viewportHeight) const
{
    const std::size_t rows = rowCount();
    if (rows == 0 || !(viewportHeight > 0) || !std::isfinite(offsetY) || !(rowPitch() > 0))
        return {};
    const double top = offsetY - GridGeometry::padding;
    const double bottom = top + viewportHeight;
    if (bottom <= 0)
        return {};
    // A row is visible when its cell band [row × pitch, row × pitch + height) meets [top, bottom).
    const double firstRow = std::max(0.0, std::floor((top - m_cellHeight) / rowPitch()) + 1);
    const double lastRow = std::ceil(bottom / rowPitch()); // exclusive
    if (firstRow >= double(rows))
        return {};
    const std::size_t first = std::size_t(firstRow);
    const std::size_t endRow = std::min(rows, std::size_t(std::min(lastRow, double(rows))));
    if (endRow <= first)
        return {};
    return { first * std::size_t(m_columns), std::min(m_count, endRow * std::size_t(m_columns)) };
}

std::optional<GridLayout::Slot> GridLayout::insertionSlot(QPointF point) const
{
    const std::size_t rows = rowCount();
    const double pitch = rowPitch();
    const double columnPitch = m_cellWidth + GridGeometry::spacing;
    if (rows == 0 || !std::isfinite(point.x()) || !std::isfinite(point.y()) || !(pitch > 0) || !(columnPitch > 0))
        return std::nullopt;
    // The nearest row: inside a row's band, or in a gap the closer neighbour (the upper one on a tie).
    const double y = point.y() - GridGeometry::padding;
    std::size_t row = 0;
    if (y > 0) {
        const double band = std::floor(y / pitch);
        row = band >= double(rows) ? rows - 1 : std::size_t(band);
        const double below = y - (double(row) * pitch + m_cellHeight);
        if (below > 0 && row + 1 < rows) {
            const double above = double(row + 1) * pitch - y;
            if (above < below)
                ++row;
        }
    }
    const std::size_t first = row * std::size_t(m_columns);
    const std::size_t members = std::min(std::size_t(m_columns), m_count - first);
    // The first member whose middle lies strictly right of x.
    const double v = (point.x() - GridGeometry::padding - m_cellWidth / 2) / columnPitch;
    const double column = v < 0 ? 0 : std::floor(v) + 1;
    if (column < double(members)) {
        const QRectF cell = cellRect(first + std::size_t(column));
        return Slot { first + std::size_t(column), QRectF(cell.left() - 6, cell.top(), 4, cell.height()) };
    }
    const QRectF cell = cellRect(first + members - 1);
    return Slot { first + members, QRectF(cell.right() + 2, cell.top(), 4, cell.height()) };
}

namespace GridPaging {

int rowsPerPage(double viewportHeight, double rowPitch)
{
    if (!(rowPitch > 0) || !(viewportHeight > 0))
        return 1;
    const double rows = viewportHeight / rowPitch;
    if (!(rows >= 2))
        return 1;
    return rows >= 1e9 ? 1000000000 : int(rows);
}

double pageOffset(bool down, double offsetY, double viewportHeight, double largestOffset, double rowPitch)
{
    double step = rowPitch >= 0 ? viewportHeight - rowPitch : viewportHeight;
    if (!(step >= 1))
        step = 1;
    const double target = down ? offsetY + step : offsetY - step;
    const double largest = largestOffset > 0 ? largestOffset : 0;
    const double clampedTarget = target > 0 ? target : 0;
    return std::min(largest, clampedTarget);
}

} // namespace GridPaging

} // namespace Trovella
