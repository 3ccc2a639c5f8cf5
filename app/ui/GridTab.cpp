/*
 * Shows the session's display list as a scrolling grid of cells and turns mouse, key, drag and
 * drop input into selection, focus, ordering, import and scrolling. Session signals lead to
 * relayout, which rebuilds m_layout from the item count, the stored column count and the cell
 * height; painting, hit testing and thumbnail requests read that layout. The column count has to
 * be brought up to date before relayout. Points arrive in viewport coordinates and gain the scroll
 * offset before the layout sees them. The selection lives in the session; the tab keeps passing
 * state such as hover, press, band and drop point.
 */
#include "GridTab.h"
#include "CellBadgeStrip.h"
#include "LabelKeyMonitor.h"
#include "LabelMenu.h"

#include "AlbumMembershipMenu.h"
#include "FileDrag.h"
#include "NoResultsView.h"

#include "app/session/AlbumTree.h"
#include "app/session/CatalogueSession.h"
#include "app/session/CellInfoLines.h"
#include "app/session/CompareState.h"
#include "app/session/DragOut.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemHiding.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemRemoval.h"
#include "app/session/LabelEdits.h"
#include "app/session/ManualOrdering.h"
#include "app/session/SelectionModel.h"
#include "app/session/ThumbnailLoader.h"
#include "app/session/ThumbnailMaintenance.h"

#include "BranwickUI/AppearanceSetting.h"
#include "BranwickUI/GridInsertionSlot.h"
#include "BranwickUI/LightboxStage.h"
#include "BranwickUI/RightClickSelectMonitor.h"
#include "BranwickUI/SelectionRing.h"

#include "Branwick/PackageLog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Trovella {

namespace {

// Asked anew for each paint, so a change of appearance needs no state here, just the repaint that
// the notifier's applied signal triggers.
bool isLightboxAppearance()
{
    return BranwickUI::isLightbox(BranwickUI::AppearanceNotifier::instance().current());
}

} // namespace

// The order at the end matters. The loader needs its provider and the grid its measured width
// before relayout, which lays out with m_columnCount and sends the first thumbnail requests.
// m_noResults must exist before updatePlaceholder or a resize event uses it.
GridTab::GridTab(CatalogueSession& session, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_session(session)
    , m_loader(new ThumbnailLoader(this))
    , m_band(new BranwickUI::RubberBandSelection(*this, this))
{
    setObjectName(QStringLiteral("grid"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events come only while a button is held, and neither the hover nor
    // the insertion bar would follow a free pointer.
    viewport()->setMouseTracking(true);
    // paintEvent fills the exposed area itself, so Qt need not erase it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    connect(m_loader, &ThumbnailLoader::imageArrived, this, &GridTab::updateItemCell);
    connect(&m_session, &CatalogueSession::displayItemsChanged, this, &GridTab::displayChanged);
    // Items edited in place keep their rows; a replaced library is announced through the display
    // list once its rows name the new items, so no layout reads rows of the old one here.
    connect(&m_session, &CatalogueSession::itemsChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&m_session, &CatalogueSession::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&m_session, &CatalogueSession::focusedItemIDChanged, viewport(), qOverload<>(&QWidget::update));
    // The tier decides the cell width and with it the number of columns, so the columns are
    // counted again before relayout reads them.
    connect(&m_session, &CatalogueSession::thumbnailTierChanged, this, [this] {
        recomputeColumns();
        relayout();
    });
    connect(&m_session, &CatalogueSession::thumbnailsChanged, this,
        [this] { m_loader->setProvider(m_session.thumbnails()); });
    // Only a different number of line slots, or the badge strip coming or going, moves the cells.
    const auto heightMayChange = [this] {
        // infoLineCount is capped by the tier, so switching on a field beyond the cap leaves the
        // height equal and costs a repaint, not a new layout and scroll range.
        if (GridGeometry::cellHeight(m_session.thumbnailTier(), infoLineCount(), showsBadgeStrip())
            != m_layout.cellHeight())
            relayout();
        else
            viewport()->update();
    };
    connect(&m_session.cellInfoLines(), &CellInfoLines::cellInfoChanged, this, heightMayChange);
    connect(&m_session.displayList(), &DisplayList::displayHasBadgesChanged, this, heightMayChange);
    connect(&m_session, &CatalogueSession::labelDefinitionsChanged, viewport(), qOverload<>(&QWidget::update));
    // Rotated or rebuilt thumbnails: the visible ones are read again.
    connect(&m_session.thumbnailMaintenance(), &ThumbnailMaintenance::thumbnailGenerationChanged, m_loader,
        &ThumbnailLoader::reload);
    new LabelKeyMonitor(this, m_session);
    connect(&BranwickUI::AppearanceNotifier::instance(), &BranwickUI::AppearanceNotifier::applied, viewport(),
        qOverload<>(&QWidget::update));

    connect(m_band, &BranwickUI::RubberBandSelection::bandChanged, viewport(), qOverload<>(&QWidget::update));
    new BranwickUI::RightClickSelectMonitor(
        viewport(), [this] { return m_session.selectionModel().hoveredItemID(); },
        [this](std::int64_t id) { m_session.selectionModel().selectForContextMenu(id); }, this);

    // destroyed is sent from the QObject destructor, when the CatalogueSession part is already
    // gone. From then on m_session must not be touched; the scroll memory methods, which can still
    // run while the widgets are being torn down, test this flag first.
    connect(&m_session, &QObject::destroyed, this, [this] { m_sessionGone = true; });
    viewport()->setAcceptDrops(true);
    m_dropScrollTimer = new QTimer(this);
    m_dropScrollTimer->setInterval(BranwickUI::RubberBand::tickMilliseconds);
    connect(m_dropScrollTimer, &QTimer::timeout, this, &GridTab::dropScrollTick);
    connect(
        &m_session.manualOrdering(), &ManualOrdering::movePlacementArmedChanged, this, &GridTab::placementArmedChanged);
    m_noResults = new NoResultsView(m_session, this);
    // The display follows the items after this signal: asked once it has, or has sent its pass to
    // the pool, an empty display is not taken for a search that found nothing.
    connect(&m_session, &CatalogueSession::itemsChanged, this, &GridTab::updatePlaceholder, Qt::QueuedConnection);
    connect(&m_session, &CatalogueSession::activeAlbumIDChanged, this, [this] {
        // Another scope while the grid stays: neither restored nor recorded until it is shown again.
    });

    m_loader->setProvider(m_session.thumbnails());
    measureWidth();
    relayout();
    updatePlaceholder();
}

GridTab::~GridTab()
{
    // Override cursors form a stack for the whole application. A push left behind would keep the
    // crosshair on screen after the grid is gone.
    if (m_cursorPushed)
        QGuiApplication::restoreOverrideCursor();
}

// The scroll bar is the one place the offset is kept, so it is always a whole number of pixels
// between 0 and the bar's maximum.
double GridTab::scrollOffset() const
{
    return verticalScrollBar()->value();
}

double GridTab::maxScrollOffset() const
{
    return verticalScrollBar()->maximum();
}

double GridTab::viewportHeight() const
{
    return viewport()->height();
}

void GridTab::scrollTo(double offset)
{
    scrollToOffset(offset);
}

// The modifiers last seen by a mouse or key handler. Key press and key release both store them, so
// Shift or Ctrl going down or up counts even while the pointer stands still.
Qt::KeyboardModifiers GridTab::modifiers() const
{
    return m_modifiers;
}

bool GridTab::hasItemAt(QPointF contentPoint) const
{
    return m_layout.indexAt(contentPoint).has_value();
}

// Takes the present selection as the baseline that later band steps are combined with. The final
// false, applied, makes the first selectBand build its result from that baseline, as there are no
// earlier cells to compare with.
void GridTab::beginBand()
{
    m_banding = Band { m_session.selection(), m_session.emptySelection(), {}, {}, 0, 0, false };
}

// Keeps a working selection and changes just the cells by which the band differs from the last
// call, so a small pointer move stays cheap over a large band. If the combination, the display
// generation or the column count has changed, the remembered cells no longer stand for the same
// rows or states, and the result is built afresh from the baseline. Does nothing unless beginBand
// has run.
void GridTab::selectBand(const QRectF& contentRect, BranwickUI::RubberBand::Combination combination)
{
    using BranwickUI::RubberBand::Combination;
    if (!m_banding)
        return;
    Band& band = *m_banding;
    const DisplayList& display = m_session.displayList();
    const std::vector<Row>& rows = display.rows();
    const int columns = m_layout.columns();
    // The layout and the display list can differ in length for a moment; the smaller count keeps
    // every index valid in both.
    const std::size_t count = std::min(m_layout.count(), rows.size());
    const BandCells cells = cellsInBand(contentRect);
    if (!band.applied || combination != band.combination || display.generation() != band.displayGeneration
        || columns != band.columns) {
        // A reload while the band runs leaves the baseline naming rows of the old library.
        if (band.baseline.library() != m_session.sharedLibrary())
            band.baseline = band.baseline.reboundTo(m_session.sharedLibrary());
        // With replace, nothing outside the band stays selected; the other combinations keep the
        // baseline there. Clearing the cells makes the whole band count as newly entered below.
        band.selection = combination == Combination::replace ? m_session.emptySelection() : band.baseline;
        band.cells = {};
    }
    // Each cell entering or leaving the band takes the state the combination gives it.
    const auto setCells = [&](const BandCells& from, const BandCells& outside, bool hit) {
        if (from.empty())
            return;
        const auto setRow = [&](std::int64_t gridRow, bool wholeRow) {
            for (int column = from.firstColumn; column <= from.lastColumn; ++column) {
                if (!wholeRow && column >= outside.firstColumn && column <= outside.lastColumn)
                    continue;
                // The last grid row may be partly filled. With 4 columns and 10 items, grid row 2
                // holds indexes 8 and 9; column 2 gives 10, which ends the row.
                const std::size_t index = std::size_t(gridRow) * std::size_t(columns) + std::size_t(column);
                if (index >= count)
                    return;
                const Row row = rows[index];
                if (BranwickUI::RubberBand::selectedUnderBand(hit, band.baseline.containsRow(row), combination))
                    band.selection.insertRow(row);
                else
                    band.selection.eraseRow(row);
            }
        };
        const bool sameColumns
            = outside.firstColumn == from.firstColumn && outside.lastColumn == from.lastColumn && !outside.empty();
        // Grid rows that both bands touch. For an empty outside the first lies one past the last,
        // so no row counts as shared. Example: a band over rows 0 to 2 grows to rows 0 to 3 in the
        // same columns. The pass over the new cells finds 0 to 2 shared, jumps to row 2, and the
        // loop's increment moves on to row 3, the one row that is set.
        const std::int64_t sharedFirst = outside.empty() ? from.lastRow + 1 : std::max(from.firstRow, outside.firstRow);
        const std::int64_t sharedLast = outside.empty() ? from.lastRow : std::min(from.lastRow, outside.lastRow);
        for (std::int64_t gridRow = from.firstRow; gridRow <= from.lastRow; ++gridRow) {
            const bool shared = gridRow >= sharedFirst && gridRow <= sharedLast;
            if (shared && sameColumns) {
                // Rows both bands cover in full change nothing.
                gridRow = sharedLast;
                continue;
            }
            setRow(gridRow, !shared);
        }
    };
    // First the cells that left the band, then those that entered it. Both passes skip cells lying
    // in both bands, which keep the state an earlier call gave them. band.cells must therefore
    // still hold the previous cells here and is replaced only afterwards.
    setCells(band.cells, cells, false);
    setCells(cells, band.cells, true);
    band.cells = cells;
    band.combination = combination;
    band.displayGeneration = display.generation();
    band.columns = columns;
    band.applied = true;
    m_session.replaceSelection(band.selection);
}

void GridTab::endBand()
{
    m_banding.reset();
}

// Gives the grid rows and columns, both ends included, whose cells the band overlaps; touching
// just a gap does not count. The ranges may include places after the last item in the last row,
// which selectBand leaves out.
GridTab::BandCells GridTab::cellsInBand(const QRectF& band) const
{
    using BranwickUI::RubberBand::bandOverlaps;
    BandCells cells;
    const double rowPitch = m_layout.rowPitch();
    const double columnPitch = m_layout.cellWidth() + GridGeometry::spacing;
    if (m_layout.count() == 0 || !(rowPitch > 0) || !(columnPitch > 0) || m_layout.columns() < 1)
        return cells;
    // Vertical positions are taken relative to the first row, while left and right stay in content
    // coordinates; columnHit adds the padding on its side instead.
    const double top = band.top() - GridGeometry::padding;
    const double bottom = band.bottom() - GridGeometry::padding;
    const double left = band.left();
    const double right = band.right();
    // The results are converted to integers further down, and converting a NaN or an infinity has
    // no defined result. A negative bottom means the band ends above the first row.
    if (!std::isfinite(top) || !std::isfinite(bottom) || !std::isfinite(left) || !std::isfinite(right) || bottom < 0)
        return cells;
    // Candidate rows and columns by arithmetic; only the outermost can miss (the band's edge in a gap).
    const double rowCount = double(m_layout.rowCount());
    // Example with a row pitch of 110 and cells 100 high: a band from 105 to 250 gives candidate
    // rows 0 and 2. Row 0 ends at 100 and is missed, row 2 starts at 220 and is hit, so the result
    // is rows 1 to 2.
    const double firstRow = std::max(0.0, std::floor(top / rowPitch));
    const double lastRow = std::min(rowCount - 1, std::floor(bottom / rowPitch));
    const auto rowHit = [&](double row) {
        const double cellTop = row * rowPitch;
        return bandOverlaps(top, bottom, cellTop, cellTop + m_layout.cellHeight());
    };
    const double columns = double(m_layout.columns());
    const double firstColumn = std::max(0.0, std::floor((left - GridGeometry::padding) / columnPitch));
    const double lastColumn = std::min(columns - 1, std::floor((right - GridGeometry::padding) / columnPitch));
    const auto columnHit = [&](double column) {
        const double cellLeft = GridGeometry::padding + column * columnPitch;
        return bandOverlaps(left, right, cellLeft, cellLeft + m_layout.cellWidth());
    };
    // A band wholly below the last row, or to one side of the columns, leaves the first candidate
    // above the last.
    if (!(firstRow <= lastRow) || !(firstColumn <= lastColumn))
        return cells;
    cells.firstRow = std::int64_t(rowHit(firstRow) ? firstRow : firstRow + 1);
    cells.lastRow = std::int64_t(rowHit(lastRow) ? lastRow : lastRow - 1);
    cells.firstColumn = int(columnHit(firstColumn) ? firstColumn : firstColumn + 1);
    cells.lastColumn = int(columnHit(lastColumn) ? lastColumn : lastColumn - 1);
    // A band lying entirely in one gap moves the first candidate up and the last one down:
    // starting from row 1 for both, they become 2 and 0. That crossing is returned as a plain
    // default value.
    if (cells.empty())
        return {};
    return cells;
}

GridLayout::Range GridTab::visibleRange() const
{
    return m_layout.visibleRange(scrollOffset(), viewport()->height());
}

// Goes from display position to library row and from there to the item's ID. The index must lie
// inside the display list; nothing is checked here.
ItemID GridTab::idAt(std::size_t index) const
{
    return m_session.library().ids()[m_session.displayList().rows()[index]];
}

// Empty for a point in a gap or past the last item. The size is tested as well because the layout
// may still count cells of a longer, earlier display list.
std::optional<ItemID> GridTab::itemAt(QPoint viewportPoint) const
{
    const auto index = m_layout.indexAt(QPointF(viewportPoint) + QPointF(0, scrollOffset()));
    if (!index || *index >= m_session.displayList().size())
        return std::nullopt;
    return idAt(*index);
}

// --- Layout ---

void GridTab::measureWidth()
{
    const double width = viewport()->width() - 2 * GridGeometry::padding;
    // NaN never equals itself, so an unmeasured width always counts as a change.
    if (width == m_gridWidth)
        return;
    m_gridWidth = width;
    // This updates the column count but not the layout; the constructor and resizeEvent call
    // relayout right after measuring.
    recomputeColumns();
}

void GridTab::recomputeColumns()
{
    const int columns = GridGeometry::columnCount(m_gridWidth, GridGeometry::cellWidth(m_session.thumbnailTier()));
    if (columns != m_columnCount)
        m_columnCount = columns;
}

// Each step uses the one before. The layout gives the content height for the scroll range, and a
// shorter range can pull the scroll value back, which changes the visible cells; the thumbnails
// are therefore requested last. The picture size is set ahead of that request too.
void GridTab::relayout()
{
    const ThumbnailTier tier = m_session.thumbnailTier();
    m_layout = GridLayout(m_session.displayList().size(), m_columnCount, GridGeometry::cellWidth(tier),
        GridGeometry::cellHeight(tier, infoLineCount(), showsBadgeStrip()));
    // The loader is given device pixels, rounded up so a picture is never short of its square: a
    // side of 125 at a ratio of 1.5 is 187.5 and becomes 188.
    m_loader->setPictureSize(int(std::ceil(GridGeometry::pictureSide(tier) * devicePixelRatioF())));
    updateScrollRange();
    requestVisibleThumbnails();
    viewport()->update();
}

bool GridTab::showsBadgeStrip() const
{
    return m_session.displayList().displayHasBadges();
}

// The smaller of the tier's cap and the number of chosen fields: a cap of 2 with 4 fields gives 2.
// The cell height and paintInfoLines both use this number, which keeps the lines drawn within the
// space reserved for them.
int GridTab::infoLineCount() const
{
    return std::min(
        GridGeometry::infoLineCap(m_session.thumbnailTier()), m_session.cellInfoLines().cellInfo().fieldCount);
}

void GridTab::updateScrollRange()
{
    // Content 1000 high in a viewport of 600 can scroll by 400; content that fits gives 0. The
    // scroll bar works in int, so a very tall grid is capped at the largest int rather than
    // overflowing.
    const double largest = std::max(0.0, m_layout.contentHeight() - viewport()->height());
    const int maximum = int(std::min(largest, double(std::numeric_limits<int>::max())));
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, maximum);
    bar->setPageStep(std::max(1, viewport()->height()));
    // One step is a quarter of a row, and at least 1, so the bar still moves when the pitch is
    // tiny or zero.
    bar->setSingleStep(std::max(1, int(m_layout.rowPitch() / 4)));
}

void GridTab::updatePlaceholder()
{
    // Needs items in the catalogue, none in the display and no rebuild under way. An empty
    // catalogue is not a failed search, and during a rebuild the empty list is not yet an answer.
    const bool show
        = m_session.itemCount() > 0 && m_session.displayList().empty() && !m_session.displayList().isRebuilding();
    m_noResults->setGeometry(rect());
    m_noResults->setVisible(show);
    if (show)
        m_noResults->refresh();
}

// The hover is dropped when its item has left the display, so that neither the selection model nor
// an ease holds on to a cell that is no longer there. This happens before relayout.
void GridTab::displayChanged()
{
    updatePlaceholder();
    const auto stillHovered = m_hovered && m_session.selectionModel().displayIndex(*m_hovered);
    if (!stillHovered)
        setHovered(std::nullopt);
    relayout();
}

void GridTab::changeEvent(QEvent* event)
{
    // m_icons paints with the widget's style, so what it holds from the old style or palette is
    // thrown away and made again at the next paint.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        m_icons.clear();
    QAbstractScrollArea::changeEvent(event);
}

void GridTab::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_noResults->setGeometry(rect());
    // relayout runs even if the width, and so the column count, stays the same: the scroll range,
    // the page step and the visible cells also depend on the height.
    measureWidth();
    relayout();
}

// A positive dy means the content moves down, that is, the user scrolls up; m_scrollingUp lets
// requestVisibleThumbnails read ahead in that direction, and a dy of 0 keeps the last one. Moving
// the painted pixels is worthwhile only while some stay in view, so a jump of a viewport height or
// more repaints everything.
void GridTab::scrollContentsBy(int, int dy)
{
    if (dy != 0)
        m_scrollingUp = dy > 0;
    recordScroll();
    requestVisibleThumbnails();
    // What is already painted moves with the content, so only the strip uncovered needs painting;
    // the band and the insertion bar are drawn where the pointer is, so they need everything.
    if (m_band->isBanding() || m_indicator || std::abs(dy) >= viewport()->height())
        viewport()->update();
    else
        viewport()->scroll(0, dy);
}

// Searches just the visible cells, so the cost follows the viewport and not the size of the
// catalogue. An item scrolled out of view gives an empty result, and updateItemCell then has
// nothing to repaint. The rectangle is rounded outwards so that cells at fractional positions are
// covered in full.
std::optional<QRect> GridTab::visibleCellRect(ItemID id) const
{
    const GridLayout::Range range = visibleRange();
    // The layout may still count the cells of a display list that has just shrunk.
    const std::size_t end = std::min(range.end, m_session.displayList().size());
    for (std::size_t index = range.first; index < end; ++index) {
        if (idAt(index) == id)
            return m_layout.cellRect(index).translated(0, -scrollOffset()).toAlignedRect();
    }
    return std::nullopt;
}

void GridTab::updateItemCell(ItemID id)
{
    if (const auto rect = visibleCellRect(id))
        viewport()->update(*rect);
}

void GridTab::requestVisibleThumbnails()
{
    const GridLayout::Range range = visibleRange();
    std::vector<ItemID> wanted;
    if (!range.empty()) {
        // After the visible cells, the rows a turn of the wheel uncovers next, nearest first, so
        // scrolling on finds them read.
        const std::size_t ahead = rowsReadAhead * std::size_t(m_layout.columns());
        const std::size_t end = std::min(m_layout.count(), range.end);
        wanted.reserve(end - range.first + ahead);
        for (std::size_t index = range.first; index < end; ++index)
            wanted.push_back(idAt(index));
        // Counts down with index - 1 because the index is unsigned and must not pass below zero.
        // With the first visible cell at 5 and 8 cells to read ahead, the minimum limits it to 5,
        // and cells 4, 3, 2, 1 and 0 are added.
        if (m_scrollingUp) {
            for (std::size_t index = range.first; index > range.first - std::min(range.first, ahead); --index)
                wanted.push_back(idAt(index - 1));
        } else {
            for (std::size_t index = end; index < std::min(m_layout.count(), end + ahead); ++index)
                wanted.push_back(idAt(index));
        }
    }
    // Sent even when empty, so the loader also learns that no cell is in view.
    m_loader->setWanted(wanted);
}

// --- Painting ---

void GridTab::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const bool lightbox = isLightboxAppearance();
    // The viewport is marked as painting opaquely, so this fill is what clears the gaps between
    // cells; without it old pixels would stay there.
    painter.fillRect(event->rect(), lightbox ? BranwickUI::LightboxStage::color() : palette().color(QPalette::Base));
    const GridLayout::Range range = visibleRange();
    const double offset = scrollOffset();
    for (std::size_t index = range.first; index < range.end; ++index)
        paintCell(painter, index, m_layout.cellRect(index).translated(0, -offset), lightbox);
    m_names.endFrame(range.end - range.first);
    // The band and the insertion bar come after the cells, so they lie on top of them.
    m_band->paint(painter, palette());
    if (m_indicator) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(*m_indicator, 2, 2);
    }
}

QRectF GridTab::pictureSquare(const QRectF& cell) const
{
    const double side = GridGeometry::pictureSide(m_session.thumbnailTier());
    return QRectF(cell.left() + GridGeometry::pictureInset, cell.top() + GridGeometry::pictureInset, side, side);
}

// Sizes the picture at one image pixel per device pixel and centres it: 300 by 200 pixels at a
// ratio of 2 fill 150 by 100. Without an image the whole square is returned, which still gives the
// missing mark a corner to sit in.
QRectF GridTab::pictureArea(const QRectF& square, const QImage& image) const
{
    if (image.isNull())
        return square;
    const double ratio = devicePixelRatioF();
    const QSizeF size(image.width() / ratio, image.height() / ratio);
    return QRectF(square.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// A square of 12 that keeps 4 away from the picture's left and bottom edges: with the bottom at
// 200 it runs from 184 to 196. Painting and toolTipAt both use it, so the tip appears where the
// mark is drawn.
QRectF GridTab::missingMarkRect(const QRectF& pictureArea)
{
    return QRectF(std::floor(pictureArea.left()) + 4, std::floor(pictureArea.bottom()) - 16, 12, 12);
}

// Paints one cell, with rect already in viewport coordinates. The picture and its mark come first,
// inside a saved painter state, then from top to bottom the badge strip, the name band and the
// info lines, and last the selection ring over them all.
void GridTab::paintCell(QPainter& painter, std::size_t index, const QRectF& rect, bool lightbox)
{
    const ItemLibrary& library = m_session.library();
    const Row row = m_session.displayList().rows()[index];
    const ItemID id = library.ids()[row];
    const bool hovered = m_hovered == id;

    const QRectF square = pictureSquare(rect);
    const QImage image = m_loader->image(id);
    const QRectF area = pictureArea(square, image);
    painter.save();
    // The picture under the pointer grows a little about its centre.
    if (const double scale = pictureScale(id); scale != 1) {
        // Moving the centre to the origin before scaling and back afterwards keeps it in place:
        // with the centre at 100 and a scale of 1.1, a point at 50 lands on 45 and the centre
        // stays at 100.
        painter.translate(square.center());
        painter.scale(scale, scale);
        painter.translate(-square.center());
    }
    if (!image.isNull()) {
        // A soft shadow under the picture, stronger on the lightbox stage and under the pointer.
        const double opacity = lightbox ? (hovered ? 0.8 : 0.65) : (hovered ? 0.5 : 0.38);
        const double drop = lightbox ? (hovered ? 5 : 3) : (hovered ? 4 : 2);
        // An opaque picture hides its shadow but for the strip below it (and a row of overlap, for
        // rounding). Filling only that strip keeps the fill under the size the raster engine splits
        // across threads and waits for, which cost each frame of a scroll more than its painting.
        QRectF shadow = area.translated(0, drop);
        // For an opaque picture ending at 200 with a drop of 3, the fill runs from 199 to 203. A
        // picture with an alpha channel keeps the full shadow, since it can show through.
        if (!image.hasAlphaChannel())
            shadow.setTop(std::max(shadow.top(), area.bottom() - 1));
        // The opacity is scaled to an alpha of at most 96: 0.8 gives 76 and 0.38 gives 36.
        painter.fillRect(shadow, QColor(0, 0, 0, int(opacity * 96)));
        painter.drawImage(area, image);
    } else {
        // With no picture to draw, an icon for the item's kind takes half the square, up to 48: a
        // square of 80 gets 40, one of 160 gets 48.
        const int iconSide = std::min(48, int(square.width() / 2));
        const QRect iconRect(
            int(square.center().x()) - iconSide / 2, int(square.center().y()) - iconSide / 2, iconSide, iconSide);
        m_icons.paintKind(painter, iconRect, library.kinds()[row], style());
    }
    if (library.flags()[row] & ItemFlag::missing)
        m_icons.paintMissingMark(painter, missingMarkRect(area).toRect(), style());
    // Ends the hover scaling here, so the strip, the text and the ring below keep their size while
    // the picture grows.
    painter.restore();

    const bool dark = lightbox || palette().color(QPalette::Window).lightnessF() < 0.5;
    // The thumbnail area is as high as the cell is wide. badgeToolTipAt works out the strip's
    // place by the same rule, so a change here has to be made there too.
    double bandTop = rect.top() + rect.width();
    if (showsBadgeStrip()) {
        const QRectF strip(rect.left(), bandTop, rect.width(), CellBadgeStrip::height);
        CellBadgeStrip::paint(painter, strip, library.tagList(library.tagListIndexes()[row]), library.labelMasks()[row],
            m_session.labelDefinitions(), dark, lightbox ? QColor(Qt::white) : palette().color(QPalette::Text));
        bandTop = strip.bottom();
    }
    // The name band under the thumbnail area: at most two lines, shortened in the middle.
    const QRectF band(rect.left(), bandTop, rect.width(), GridGeometry::nameBandHeight);
    painter.fillRect(band, QColor(0, 0, 0, dark ? 56 : 18));
    // From the view's font, not the painter's: the info lines of the cell before left theirs there.
    QFont font = this->font();
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QRectF textRect = band.adjusted(6, 0, -6, 0);
    painter.setPen(lightbox ? QColor(Qt::white) : palette().color(QPalette::Text));
    m_names.paint(painter, textRect, row, library.nameUtf8(row));
    paintInfoLines(
        painter, id, QRectF(band.left(), band.bottom(), band.width(), rect.bottom() - band.bottom()), lightbox, dark);

    // The ring follows the row's state in the session's selection and is told whether the window
    // is active.
    BranwickUI::SelectionRing::paint(
        painter, rect, 8, m_session.selection().containsRow(row), isActiveWindow(), palette());
}

void GridTab::paintInfoLines(QPainter& painter, ItemID id, const QRectF& area, bool lightbox, bool dark)
{
    const int slots = infoLineCount();
    if (slots <= 0 || area.height() <= 0)
        return;
    // Every cell has the same slots; an item with fewer lines leaves the rest blank.
    painter.fillRect(area, QColor(0, 0, 0, dark ? 56 : 18));
    const QStringList lines = m_session.cellInfoLines().lines(id);
    QFont font = this->font();
    font.setWeight(QFont::Normal);
    // Two points smaller than the view's font but never under 6: 10 becomes 8, and 7 becomes 6.
    // QFontInfo is asked because a font set in pixels reports no point size of its own.
    font.setPointSizeF(std::max(6.0, QFontInfo(font).pointSizeF() - 2));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    QColor color = lightbox ? QColor(Qt::white) : palette().color(QPalette::Text);
    color.setAlphaF(0.6);
    painter.setPen(color);
    const double width = area.width() - 12;
    // Stops at whichever ends first, the slots or the item's lines, so extra lines never run out
    // of the cell.
    for (int slot = 0; slot < slots && slot < lines.size(); ++slot) {
        const QRectF line(
            area.left() + 6, area.top() + slot * GridGeometry::infoLineHeight, width, GridGeometry::infoLineHeight);
        painter.drawText(line, Qt::AlignCenter, metrics.elidedText(lines[slot], Qt::ElideMiddle, width));
    }
}

// --- Pointer ---

void GridTab::setHovered(std::optional<ItemID> id)
{
    // Moves within one cell end here; otherwise each mouse move would start the ease again.
    if (id == m_hovered)
        return;
    SelectionModel& model = m_session.selectionModel();
    // Read before either ease starts: the cell entered may be the one still going back.
    const double leftFrom = m_hovered ? hoverProgress(*m_hovered) : 0;
    const double enteredFrom = id ? hoverProgress(*id) : 0;
    // A cell is in one ease at most: the one that grows or the one that goes back.
    for (HoverEase* ease : { &m_grow, &m_shrink }) {
        // Clearing the ID takes the cell out of hoverProgress, and the values read above carry its
        // progress over. A cell re-entered while it has gone back to 0.4 starts growing from 0.4
        // and does not jump to 0.
        if (ease->id && (ease->id == m_hovered || ease->id == id)) {
            ease->animation->stop();
            ease->id.reset();
        }
    }
    if (m_hovered) {
        model.hoverLeft(*m_hovered);
        easeHover(m_shrink, *m_hovered, leftFrom, 0);
        updateItemCell(*m_hovered);
    }
    m_hovered = id;
    if (id) {
        model.hoverEntered(*id);
        easeHover(m_grow, *id, enteredFrom, 1);
        updateItemCell(*id);
    }
}

// The animation is made on first use and kept for later cells. Its lambda holds a reference to
// ease, so ease must live as long as the tab; setHovered passes the members m_grow and m_shrink.
void GridTab::easeHover(HoverEase& ease, ItemID id, double from, double to)
{
    if (!ease.animation) {
        ease.animation = new QVariantAnimation(this);
        ease.animation->setDuration(hoverMilliseconds);
        ease.animation->setEasingCurve(QEasingCurve::OutQuad);
        connect(ease.animation, &QVariantAnimation::valueChanged, this, [this, &ease] {
            if (ease.id)
                updateItemCell(*ease.id);
        });
    }
    // A cell still easing this way stops where it is; the next paint shows it at rest.
    if (ease.id)
        updateItemCell(*ease.id);
    // The ID is changed before the animation starts, so the repaints it triggers go to the new
    // cell.
    ease.animation->stop();
    ease.id = id;
    ease.animation->setStartValue(from);
    ease.animation->setEndValue(to);
    ease.animation->start();
}

// From 0 at rest to 1 fully grown. An ease that has finished keeps its ID and its last value,
// which is what holds a hovered cell at 1 after growing; a cell in neither ease is at 0.
double GridTab::hoverProgress(ItemID id) const
{
    for (const HoverEase* ease : { &m_grow, &m_shrink }) {
        if (ease->id == id && ease->animation)
            return ease->animation->currentValue().toDouble();
    }
    return 0;
}

// Exactly 1 for a cell at rest, which paintCell uses to skip the transform.
double GridTab::pictureScale(ItemID id) const
{
    return 1 + hoverGrowth * hoverProgress(id);
}

// Gives text just for an item flagged as missing, and only near its mark. The cell is moved into
// viewport coordinates to match the pointer, and 4 on each side turn the mark of 12 into a target
// of 20.
std::optional<QString> GridTab::toolTipAt(QPoint viewportPoint) const
{
    const double offset = scrollOffset();
    const auto index = m_layout.indexAt(QPointF(viewportPoint) + QPointF(0, offset));
    if (!index || *index >= m_session.displayList().size())
        return std::nullopt;
    const Row row = m_session.displayList().rows()[*index];
    if (!(m_session.library().flags()[row] & ItemFlag::missing))
        return std::nullopt;
    const QRectF cell = m_layout.cellRect(*index).translated(0, -offset);
    const QRectF area = pictureArea(pictureSquare(cell), m_loader->image(m_session.library().ids()[row]));
    // The mark with its padding.
    if (!missingMarkRect(area).adjusted(-4, -4, 4, 4).contains(viewportPoint))
        return std::nullopt;
    return tr("Original file not found \u2014 thumbnail and info remain browsable");
}

bool GridTab::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The missing mark is asked first, then the badges. When neither has a text, a tip still
        // showing from another place is taken down.
        if (const std::optional<QString> text = toolTipAt(help->pos()))
            QToolTip::showText(help->globalPos(), *text, viewport());
        else if (const std::optional<QString> badges = badgeToolTipAt(help->pos()))
            QToolTip::showText(help->globalPos(), *badges, viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// A left press takes one of four ways: it places the armed selection, waits on the background for
// a click or a band, waits on a selected item for a click or a drag, or clicks an unselected item
// at once.
void GridTab::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_modifiers = event->modifiers();
    if (m_session.manualOrdering().movePlacementArmed()) {
        // The click belongs to click-to-place: it names a gap, it selects nothing.
        if (!m_placementProbeLogged) {
            m_placementProbeLogged = true;
            qCInfo(Branwick::PackageLog::category("placement")).noquote()
                << QString::asprintf("[placement] click probe: point=(%f, %f) offset=%f container=%f",
                       event->position().x(), event->position().y(), scrollOffset(), double(viewport()->height()));
        }
        // This way returns before m_pressPoint is set, so the release that follows is not treated
        // as the end of a click.
        m_session.manualOrdering().placeSelection(insertionTargetAt(event->position()));
        return;
    }
    m_pressPoint = event->position();
    m_dragging = false;
    m_clickOnRelease.reset();
    const auto id = itemAt(event->position().toPoint());
    m_pressOnBackground = !id;
    m_pressItem = id;
    // A press on the background clears the selection only when it ends as a click: a drag from
    // there is a rubber band, which starts from the selection as it is.
    if (!id)
        return;
    // A press on a selected item may start a drag of the whole selection: the click only happens
    // when the button comes up without one.
    if (m_session.selection().contains(*id)) {
        // The modifiers of the press are kept, so the delayed click acts on the keys held when the
        // button went down, not when it came up.
        m_clickOnRelease = event->modifiers();
        return;
    }
    clickItem(*id, event->modifiers());
}

void GridTab::clickItem(ItemID id, Qt::KeyboardModifiers modifiers)
{
    m_session.selectionModel().clickItem(
        id, modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier));
}

void GridTab::mouseReleaseEvent(QMouseEvent* event)
{
    // An empty m_pressPoint means the press was already used up, for example by a drag out, and
    // its release must not click or clear anything.
    if (event->button() != Qt::LeftButton || !m_pressPoint) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    if (m_pressOnBackground && !m_dragging)
        clearSelection();
    if (m_clickOnRelease && m_pressItem)
        clickItem(*m_pressItem, *m_clickOnRelease);
    m_clickOnRelease.reset();
    m_pressPoint.reset();
    m_pressItem.reset();
    m_dragging = false;
    m_band->reset();
}

void GridTab::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    if (m_session.manualOrdering().movePlacementArmed())
        return;
    if (const auto id = itemAt(event->position().toPoint()))
        Q_EMIT openRequested(*id);
}

void GridTab::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(itemAt(event->position().toPoint()));
    m_modifiers = event->modifiers();
    if (m_session.manualOrdering().movePlacementArmed()) {
        updateIndicator(event->position());
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    if (m_pressPoint && event->buttons().testFlag(Qt::LeftButton)) {
        const QPointF moved = event->position() - *m_pressPoint;
        // An item pressed and moved far enough leaves as a file drag. The press is cleared before
        // the drag starts, so no later move or release acts on it again.
        if (m_pressItem && std::hypot(moved.x(), moved.y()) >= QApplication::startDragDistance()) {
            const ItemID pressed = *m_pressItem;
            m_pressPoint.reset();
            m_pressItem.reset();
            startDragOut(pressed);
            return;
        }
        // Once set, m_dragging stays until the release. Coming back close to the starting point
        // then shrinks the band instead of ending it, and the release does not count as a click on
        // the background.
        if (!m_dragging && std::hypot(moved.x(), moved.y()) >= BranwickUI::RubberBand::minimumDistance)
            m_dragging = true;
        if (m_dragging)
            m_band->dragChanged(*m_pressPoint, event->position());
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void GridTab::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
    // While something is being dragged over the grid, the drop handlers own the insertion bar, so
    // a leave event must not remove it.
    if (!m_dropPoint)
        setIndicator(std::nullopt);
    QAbstractScrollArea::leaveEvent(event);
}

void GridTab::clearSelection()
{
    m_session.selectionModel().clearSelection();
}

// --- Keys ---

void GridTab::scrollToItem(ItemID id)
{
    const auto index = m_session.selectionModel().displayIndex(id);
    // An item the display does not hold has no index, and the layout may not have caught up with a
    // longer display list yet.
    if (!index || *index >= m_layout.count())
        return;
    const QRectF cell = m_layout.cellRect(*index);
    const double offset = scrollOffset();
    const double height = viewport()->height();
    // Scrolls as little as possible. At offset 100 and height 600 the view shows 100 to 700: a
    // cell from 650 to 800 moves it to 200, a cell from 40 to 190 moves it to 40, and a cell fully
    // inside moves nothing.
    if (cell.top() < offset)
        scrollToOffset(cell.top());
    else if (cell.bottom() > offset + height)
        scrollToOffset(cell.bottom() - height);
}

// Accepts any finite offset: it is held to the bar's range and rounded to a whole pixel. Changing
// the bar's value then leads to scrollContentsBy, which records the position and requests
// thumbnails.
void GridTab::scrollToOffset(double offset)
{
    QScrollBar* bar = verticalScrollBar();
    const double clamped = std::clamp(offset, double(bar->minimum()), double(bar->maximum()));
    bar->setValue(int(std::lround(clamped)));
}

bool GridTab::handleArrowKey(QKeyEvent* event)
{
    FocusDirection direction;
    switch (event->key()) {
    case Qt::Key_Up:
        direction = FocusDirection::up;
        break;
    case Qt::Key_Down:
        direction = FocusDirection::down;
        break;
    case Qt::Key_Left:
        direction = FocusDirection::left;
        break;
    case Qt::Key_Right:
        direction = FocusDirection::right;
        break;
    default:
        return false;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    // The model needs the column count to turn up and down into positions in the list. The key
    // counts as handled even when the focus cannot move, so an arrow at the edge is not passed on
    // to the parent.
    if (const auto id = m_session.selectionModel().moveFocus(direction, m_columnCount, extend))
        scrollToItem(*id);
    return true;
}

// With Alt these keys move the focus, and Shift extends the selection; without Alt they scroll and
// leave focus and selection alone.
bool GridTab::handlePagingKey(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Home && key != Qt::Key_End && key != Qt::Key_PageUp && key != Qt::Key_PageDown)
        return false;
    const double pitch = m_layout.rowPitch();
    const double height = viewport()->height();
    if (event->modifiers().testFlag(Qt::AltModifier)) {
        const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
        SelectionModel& model = m_session.selectionModel();
        std::optional<ItemID> id;
        if (key == Qt::Key_Home || key == Qt::Key_End) {
            id = model.focusEdge(key == Qt::Key_End, extend);
        } else {
            // A page of focus movement is the rows per page times the columns: 3 rows of 5 columns
            // move by 15, or by -15 for Page Up. The product is formed in 64 bits so that it
            // cannot overflow an int.
            const std::int64_t count = std::int64_t(GridPaging::rowsPerPage(height, pitch)) * m_columnCount;
            id = model.moveFocusBy(key == Qt::Key_PageUp ? -count : count, extend);
        }
        if (id)
            scrollToItem(*id);
        return true;
    }
    QScrollBar* bar = verticalScrollBar();
    if (key == Qt::Key_Home)
        bar->setValue(bar->minimum());
    else if (key == Qt::Key_End)
        bar->setValue(bar->maximum());
    else
        scrollToOffset(GridPaging::pageOffset(key == Qt::Key_PageDown, scrollOffset(), height, bar->maximum(), pitch));
    return true;
}

// The focused item is preferred, then the first of the selection. With neither it returns false,
// and keyPressEvent lets the key go on to the parent.
bool GridTab::handleOpenKey()
{
    if (const auto focus = m_session.focusedItemID()) {
        Q_EMIT openRequested(*focus);
        return true;
    }
    const ItemSelection& selection = m_session.selection();
    if (selection.empty())
        return false;
    Q_EMIT openRequested(*selection.begin());
    return true;
}

void GridTab::keyReleaseEvent(QKeyEvent* event)
{
    m_modifiers = event->modifiers();
    QAbstractScrollArea::keyReleaseEvent(event);
}

void GridTab::keyPressEvent(QKeyEvent* event)
{
    m_modifiers = event->modifiers();
    bool handled = handleArrowKey(event) || handlePagingKey(event);
    if (!handled) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            handled = handleOpenKey();
            break;
        case Qt::Key_A:
            // Exactly Ctrl: with Shift or Alt the key belongs to the menus.
            handled = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
            if (handled)
                m_session.selectAll();
            break;
        case Qt::Key_Escape:
            // Leaving click-to-place keeps the selection; a second Escape clears it.
            if (m_session.manualOrdering().movePlacementArmed())
                m_session.manualOrdering().disarmPlacement();
            else
                clearSelection();
            handled = true;
            break;
        default:
            break;
        }
    }
    // An ignored key event travels on to the parent widget, so only keys that did something here
    // are accepted.
    if (handled)
        event->accept();
    else
        event->ignore();
}

// --- Click-to-place and the insertion slot ---

std::optional<ItemID> GridTab::insertionTargetAt(QPointF viewportPoint) const
{
    // A gap is named by the item that follows it. With 10 items, the gap after the last one has
    // index 10, and the result is empty, as it is where there is no slot at all.
    const auto slot = m_layout.insertionSlot(viewportPoint + QPointF(0, scrollOffset()));
    if (!slot || slot->index >= m_session.displayList().size())
        return std::nullopt;
    return idAt(slot->index);
}

// Returning when nothing has changed matters because each real change repaints the whole viewport,
// and this is called for every pointer move while placing or dropping.
void GridTab::setIndicator(std::optional<QRectF> indicator)
{
    if (indicator == m_indicator)
        return;
    m_indicator = indicator;
    viewport()->update();
}

void GridTab::updateIndicator(QPointF viewportPoint)
{
    const double offset = scrollOffset();
    const auto slot = m_layout.insertionSlot(viewportPoint + QPointF(0, offset));
    // Stored in viewport coordinates for the present offset, so it has to be worked out again when
    // the content scrolls under a resting pointer, as dropScrollTick does.
    setIndicator(slot ? std::optional<QRectF>(slot->indicator.translated(0, -offset)) : std::nullopt);
}

void GridTab::placementArmedChanged(bool armed)
{
    // One crosshair per arming, ended once by whatever disarms.
    if (armed && !m_cursorPushed) {
        // m_cursorPushed pairs each push with exactly one restore, even if the signal repeats a
        // state; an extra restore would remove a cursor that someone else had set.
        QGuiApplication::setOverrideCursor(Qt::CrossCursor);
        m_cursorPushed = true;
    } else if (!armed && m_cursorPushed) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorPushed = false;
    }
    if (!armed) {
        setIndicator(std::nullopt);
        m_placementProbeLogged = false; // one probe line per arming
    }
}

// --- Drag out ---

void GridTab::startDragOut(ItemID pressed)
{
    DragOut& out = m_session.dragOut();
    // A selected cell takes the whole selection along; an unselected one goes alone.
    QStringList identifiers;
    if (m_session.selection().contains(pressed)) {
        identifiers = out.gridDragIdentifiers();
    } else if (const auto url = out.fileURL(pressed)) {
        identifiers << url->toString();
    } else {
        // An item without a file URL still adds an empty identifier, so it is counted as asked
        // for.
        identifiers << QString();
    }
    const std::vector<ItemID> items = out.itemsForDragIdentifiers(identifiers);
    // The second argument is how many identifiers yielded no item: 5 identifiers and 3 items give
    // 2.
    const QList<QUrl> urls = out.dragOutURLs(items, int(identifiers.size()) - int(items.size()));
    if (urls.isEmpty())
        return; // refused: the reason is in dragRefusal
    auto* drag = new QDrag(this);
    drag->setMimeData(out.makeMimeData(urls));
    const QImage thumbnail = m_loader->image(pressed);
    // Fitted into 96 by 96 with its proportions kept, so 300 by 200 becomes 96 by 64. With no
    // picture loaded the drag goes without one.
    if (!thumbnail.isNull())
        drag->setPixmap(QPixmap::fromImage(thumbnail.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    execFileDrag(*drag);
}

// --- Drop ---

double GridTab::dropScrollStep(double y, double viewportHeight)
{
    return BranwickUI::RubberBand::edgeScrollStep(y, viewportHeight, 44, 6, 42);
}

namespace {
// Missing data gives an empty list, and web addresses and other URLs that are not local are left
// out.
QStringList localFiles(const QMimeData* data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}
} // namespace

// The grid's own drag is a reordering and needs a display that can be arranged by hand and is not
// empty. Anything else, including a drag from elsewhere in the program, is an import and needs an
// unlocked catalogue and at least one local file.
bool GridTab::acceptsDrag(const QMimeData* data, bool fromThisProcess) const
{
    if (fromThisProcess && m_session.dragOut().isOwnDrag(data))
        return m_session.manualOrdering().canArrangeManually() && !m_session.displayList().empty();
    return !m_session.isLocked() && !localFiles(data).isEmpty();
}

// Tells whether the drop led to anything; dropEvent accepts or ignores the event by that answer.
// The same own-drag test as in acceptsDrag separates reordering from importing.
bool GridTab::handleDrop(const QMimeData* data, bool fromThisProcess, QPointF viewportPoint)
{
    const bool reorderable = m_session.manualOrdering().canArrangeManually() && !m_session.displayList().empty();
    if (fromThisProcess && m_session.dragOut().isOwnDrag(data)) {
        if (!reorderable)
            return false;
        const auto& dragged = m_session.dragOut().draggedItemIDs();
        // The items come from the session's record of the drag, not from the dropped data. They
        // move to the gap under the pointer.
        m_session.manualOrdering().moveItems(
            std::set<ItemID>(dragged.begin(), dragged.end()), insertionTargetAt(viewportPoint));
        return true;
    }
    // Only local files can be catalogued; a drop with none, or one the locked catalogue refuses,
    // imports nothing and must not count as done.
    const QStringList paths = localFiles(data);
    if (paths.isEmpty() || m_session.isLocked())
        return false;
    // A position is passed on only where the order can be arranged by hand; in other displays the
    // import gets no target.
    const std::optional<ItemID> target = reorderable ? insertionTargetAt(viewportPoint) : std::nullopt;
    m_session.importJobs().enqueueImport(paths, target, std::nullopt, std::nullopt, true);
    return true;
}

void GridTab::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptsDrag(event->mimeData(), event->source() != nullptr)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const bool reorderable = m_session.manualOrdering().canArrangeManually() && !m_session.displayList().empty();
    if (reorderable && !m_reorderProbeLogged) {
        m_reorderProbeLogged = true;
        qCInfo(Branwick::PackageLog::category("reorder")).noquote()
            << QString::asprintf("[reorder] drop location probe: point=(%f, %f) offset=%f container=%f",
                   event->position().x(), event->position().y(), scrollOffset(), double(viewport()->height()));
    }
    // Handled as a first move, so the drop action, the insertion bar and the edge scrolling are
    // set from the moment the drag enters.
    dragMoveEvent(event);
}

void GridTab::dragMoveEvent(QDragMoveEvent* event)
{
    const bool own = event->source() && m_session.dragOut().isOwnDrag(event->mimeData());
    if (!acceptsDrag(event->mimeData(), event->source() != nullptr)) {
        resetDrop();
        event->ignore();
        return;
    }
    // The action is set here whatever the source proposed: the grid's own items are moved, files
    // from outside are copied.
    event->setDropAction(own ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    const QPointF point = event->position();
    m_dropPoint = point;
    if (m_session.manualOrdering().canArrangeManually())
        updateIndicator(point);
    m_dropStep = dropScrollStep(point.y(), viewport()->height());
    // The first tick runs at once instead of one interval later. While the timer runs, further
    // moves only change m_dropStep, so a shaking pointer does not speed up the scrolling.
    if (m_dropStep != 0 && !m_dropScrollTimer->isActive()) {
        m_dropScrollTimer->start();
        dropScrollTick();
    }
}

void GridTab::dragLeaveEvent(QDragLeaveEvent* event)
{
    resetDrop();
    event->accept();
}

void GridTab::dropEvent(QDropEvent* event)
{
    const bool own = event->source() && m_session.dragOut().isOwnDrag(event->mimeData());
    const bool done = handleDrop(event->mimeData(), event->source() != nullptr, event->position());
    resetDrop();
    if (done) {
        event->setDropAction(own ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Called when a drag leaves, drops or is refused, so no bar, timer or drop point outlives it. An
// empty m_dropPoint also gives leaveEvent the insertion bar back.
void GridTab::resetDrop()
{
    m_reorderProbeLogged = false; // one probe line per drag
    m_dropPoint.reset();
    m_dropStep = 0;
    m_dropScrollTimer->stop();
    setIndicator(std::nullopt);
}

void GridTab::dropScrollTick()
{
    QScrollBar* bar = verticalScrollBar();
    const double target = std::clamp(scrollOffset() + m_dropStep, 0.0, double(bar->maximum()));
    // Stops in the middle zone and at either end of the range. From 395 with a step of 10 and a
    // maximum of 400 it goes to 400; the next tick finds nothing left to scroll and stops. A later
    // drag move near an edge starts the timer again.
    if (m_dropStep == 0 || target == scrollOffset()) {
        m_dropScrollTimer->stop();
        return;
    }
    scrollToOffset(target);
    // The pointer rests while the content moves beneath it, so the gap it names has changed.
    if (m_dropPoint && m_session.manualOrdering().canArrangeManually())
        updateIndicator(*m_dropPoint);
}

// --- Context menu ---

QMenu* GridTab::makeContextMenu(ItemID id)
{
    SelectionModel& selection = m_session.selectionModel();
    // Shared by the entries' actions; ids are built only when a command runs.
    const auto targets = std::make_shared<const ItemSelection>(selection.contextMenuTargets(id));
    ManualOrdering& manual = m_session.manualOrdering();
    const bool locked = m_session.isLocked();
    auto* menu = new QMenu(this);
    // The menu is the context of each connection, so the actions end with it. The lambdas hold
    // their own share of targets, which keeps the selection alive for as long as the menu can use
    // it.
    auto add = [menu](const QString& title, const QString& name, bool enabled, std::function<void()> action) {
        QAction* item = menu->addAction(title);
        item->setObjectName(name);
        item->setEnabled(enabled);
        if (action)
            QObject::connect(item, &QAction::triggered, menu, std::move(action));
        return item;
    };
    add(tr("Show in File Manager"), QStringLiteral("reveal"), true,
        [this, targets] { m_session.dragOut().revealInFinder(*targets); });
    if (targets->size() == 1)
        add(tr("Open in Media View"), QStringLiteral("open"), true, [this, id] { Q_EMIT openRequested(id); });
    menu->addSeparator();
    bool colourTags = false;
    // Looks at the clicked item alone, not at all the targets, because filterByColorTags is given
    // that one ID. An item no longer in the library has no row, and the entry stays disabled.
    if (const Row row = m_session.library().rowOf(id); row != noRow) {
        for (const Branwick::FinderTag& tag : m_session.library().tagList(m_session.library().tagListIndexes()[row]))
            colourTags = colourTags || tag.colorIndex > 0;
    }
    add(tr("Files Matching Color Tags"), QStringLiteral("colorTags"), colourTags,
        [this, id] { m_session.displayList().filterByColorTags(id); });
    if (m_session.albumTree().hasManualAlbum()) {
        menu->addSeparator();
        addAlbumMembershipItems(*menu, m_session, targets);
    }
    if (manual.canArrangeManually()) {
        menu->addSeparator();
        add(tr("Move to Top"), QStringLiteral("moveToTop"), true,
            [&manual, targets] { manual.moveSelectionToTop(targets->ids()); });
        add(tr("Move to Bottom"), QStringLiteral("moveToBottom"), true,
            [&manual, targets] { manual.moveSelectionToBottom(targets->ids()); });
        add(tr("Move to Location"), QStringLiteral("moveToLocation"), true, [this, &manual, targets, id] {
            // Placing takes only a position and acts on the session's selection, so the targets
            // have to become the selection before placement is armed.
            m_session.replaceSelection(*targets);
            m_session.setFocusedItemID(id);
            manual.armPlacement();
        });
        if (manual.lastArrangeMove())
            add(tr("Move Again"), QStringLiteral("moveAgain"), true, [&manual] { manual.repeatLastMove(); });
    }
    menu->addSeparator();
    addLabelMenu(*menu, m_session, targets);
    menu->addSeparator();
    // The number comes from the compare state, not from the menu's targets, and the entry is left
    // out when there is nothing to compare.
    if (const std::size_t compared = m_session.compare().compareCandidates().size(); compared > 0) {
        add(tr("Compare %1 Items").arg(compared), QStringLiteral("compare"), true,
            [this] { m_session.compare().openCompareWindow(); });
        menu->addSeparator();
    }
    LabelEdits& edits = m_session.labelEdits();
    add(tr("Rotate Counterclockwise"), QStringLiteral("rotateLeft"), !locked,
        [&edits, targets] { edits.rotate(*targets, -1); });
    add(tr("Rotate Clockwise"), QStringLiteral("rotateRight"), !locked,
        [&edits, targets] { edits.rotate(*targets, 1); });
    ThumbnailMaintenance& thumbnails = m_session.thumbnailMaintenance();
    add(tr("Rebuild Thumbnail"), QStringLiteral("rebuildThumbnail"), thumbnails.canRebuildThumbnails(),
        [&thumbnails, targets] { thumbnails.rebuildThumbnails(targets->ids()); });
    // Whichever side is smaller is walked: a million targets, or the annotated items.
    const auto& annotations = m_session.annotationsByID();
    // Both ways answer the same question, whether a target has a poster time. With 3 annotations
    // and 10,000 targets, the 3 annotations are walked and looked up among the targets.
    const bool posterTime = annotations.size() < targets->size()
        ? std::any_of(annotations.begin(), annotations.end(),
            [&](const auto& entry) { return entry.second.posterTime && targets->contains(entry.first); })
        : std::any_of(targets->begin(), targets->end(), [&](ItemID target) {
              const auto found = annotations.find(target);
              return found != annotations.end() && found->second.posterTime.has_value();
          });
    if (posterTime)
        add(tr("Reset Poster Frame"), QStringLiteral("resetPosterFrame"), thumbnails.canRebuildThumbnails(),
            [&thumbnails, targets] { thumbnails.resetPosterFrame(targets->ids()); });
    menu->addSeparator();
    // Read once for both the title and the command, so the entry does what it says even if the
    // view changes while the menu is open.
    const bool hiddenOnly = m_session.displayList().showsHiddenOnly();
    add(hiddenOnly ? tr("Unhide") : tr("Hide"), QStringLiteral("hide"), !locked, [this, targets, hiddenOnly] {
        Trovella::setHidden({ m_session.state(), m_session, m_session.storeWrites(), m_session.displayList() },
            targets->ids(), !hiddenOnly);
    });
    menu->addSeparator();
    add(tr("Remove from Catalogue"), QStringLiteral("remove"), !locked,
        [this, targets] { m_session.itemRemoval().removeFromCatalogue(*targets); });
    return menu;
}

std::optional<QString> GridTab::badgeToolTipAt(QPoint viewportPoint) const
{
    if (!showsBadgeStrip())
        return std::nullopt;
    // Pointer and cell are both kept in content coordinates here, whereas toolTipAt moves both
    // into the viewport; mixing the two would be off by the scroll offset.
    const QPointF content(viewportPoint.x(), viewportPoint.y() + scrollOffset());
    const std::optional<std::size_t> index = m_layout.indexAt(content);
    if (!index)
        return std::nullopt;
    const ItemLibrary& library = m_session.library();
    const Row row = m_session.displayList().rows()[*index];
    const QRectF cell = m_layout.cellRect(*index);
    const QRectF strip(cell.left(), cell.top() + cell.width(), cell.width(), CellBadgeStrip::height);
    const QString text = CellBadgeStrip::toolTip(strip, content, library.tagList(library.tagListIndexes()[row]),
        library.labelMasks()[row], m_session.labelDefinitions());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void GridTab::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_session.manualOrdering().movePlacementArmed())
        return;
    const auto id = itemAt(event->pos());
    if (!id) {
        event->ignore();
        return;
    }
    // The right press has already made an unselected item the selection (the right-click monitor).
    QMenu* menu = makeContextMenu(*id);
    // popup returns at once and leaves the menu open, so the menu has to delete itself when it
    // closes; otherwise each one would stay on as a child of the tab.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- Scroll memory ---

void GridTab::recordScroll()
{
    // m_recordingScope has two levels: empty means nothing is recorded, while a value that is
    // itself empty means no album is active. Comparing it with the active album keeps a scroll
    // caused by a switch of album from overwriting the position stored for another scope.
    if (!m_sessionGone && m_recordingScope && *m_recordingScope == m_session.activeAlbumID())
        m_session.gridScrollMemory().offsets[m_session.activeAlbumID()] = scrollOffset();
}

void GridTab::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    restoreScroll();
}

void GridTab::hideEvent(QHideEvent* event)
{
    rememberScrollMark();
    QAbstractScrollArea::hideEvent(event);
}

// If the focus has changed since the grid was hidden, the focused item is centred; otherwise the
// position stored for the scope is used, or 0 if there is none. Recording is off meanwhile, so
// scrolls caused by the layout settling do not replace the stored position.
void GridTab::restoreScroll()
{
    m_recordingScope.reset();
    if (m_sessionGone)
        return;
    setFocus(Qt::OtherFocusReason);
    const std::optional<std::int64_t> scope = m_session.activeAlbumID();
    auto& memory = m_session.gridScrollMemory();
    // A mark counts only for the album it was made in. Before the first mark, only the scope
    // without an album qualifies, and the remembered focus is then empty, so any focused item is
    // centred.
    const bool markApplies = memory.mark ? memory.mark->scope == scope : !scope;
    const std::optional<ItemID> markFocus = memory.mark ? memory.mark->focus : std::nullopt;
    QPointer<GridTab> self(this);
    // Layout settles after the grid is shown: the restore is repeated once it has.
    if (markApplies && m_session.focusedItemID() != markFocus) {
        auto centre = [this] {
            const auto focus = m_session.focusedItemID();
            const auto index = focus ? m_session.selectionModel().displayIndex(*focus) : std::nullopt;
            // With no focus, or a focused item that is not displayed, the scroll position stays as
            // it is.
            if (index && *index < m_layout.count())
                scrollToOffset(m_layout.cellRect(*index).center().y() - viewport()->height() / 2.0);
        };
        centre();
        QTimer::singleShot(scrollSettleMilliseconds, this, [self, centre, scope] {
            if (!self || self->m_sessionGone)
                return;
            centre();
            // emplace fills the outer optional even when scope is empty, so recording also starts
            // for the view without an album.
            self->m_recordingScope.emplace(scope);
        });
        return;
    }
    const auto stored = memory.offsets.find(scope);
    const double offset = stored == memory.offsets.end() ? 0 : stored->second;
    scrollToOffset(offset);
    QTimer::singleShot(scrollSettleMilliseconds, this, [self, scope, offset] {
        if (!self || self->m_sessionGone)
            return;
        self->m_session.gridScrollMemory().offsets[scope] = offset;
        self->m_recordingScope.emplace(scope);
    });
}

void GridTab::rememberScrollMark()
{
    m_recordingScope.reset();
    if (m_sessionGone)
        return;
    // Placement ends with the grid's visibility; through placementArmedChanged this also takes
    // back the crosshair, which would otherwise stay over the rest of the application.
    m_session.manualOrdering().disarmPlacement();
    // Album and focus are stored together so that restoreScroll can tell whether the focus moved
    // while the grid was hidden.
    m_session.gridScrollMemory().mark
        = CatalogueSession::GridScrollMemory::Mark { m_session.activeAlbumID(), m_session.focusedItemID() };
    m_recordingScope.reset();
}

} // namespace Trovella
