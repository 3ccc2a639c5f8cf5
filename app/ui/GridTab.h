#pragma once

// The thumbnail grid: the session's display list as rows of fixed-width cells in a vertical scroll
// area. The layout is arithmetic (GridLayout), so hit tests cost O(1) and a paint touches only the
// visible cells; nothing per item is built. Each visible cell shows its thumbnail (the kind's icon
// until it has been read), its name and the selection ring; thumbnails come through a
// ThumbnailLoader over the session's ThumbnailProvider. Clicks and keys go to the session's
// SelectionModel; the selection set the grid paints from is the session's. A drag on the
// background spans a rubber band (its hit test is arithmetic too), and a right click first makes
// the hovered item the context-menu target. A drag from a cell carries the items' files out; a drop
// of the window's own drag reorders the manual order at the gap under the pointer, a drop of local
// files imports them there; while click-to-place is armed, a click on a gap places the selection.
// The grid remembers its scroll offset per scope and returns to it (or to a focus that moved while
// it was away) when it is shown again. With items but nothing displayed it shows NoResultsView.
// Under the name, each cell has as many slots for the chosen information lines as the tier allows.
//
// Thread affinity: GUI thread only. Owner: its parent widget; the session outlives it.

#include "GridCellIcons.h"
#include "GridGeometry.h"
#include "GridNameLabels.h"

#include "app/session/ItemRow.h"
#include "app/session/ItemSelection.h"

#include "BranwickUI/RubberBandSelection.h"

#include <QAbstractScrollArea>

#include <optional>
#include <set>

class QMenu;
class QMimeData;
class QTimer;
class QVariantAnimation;

namespace Trovella {

class CatalogueSession;
class NoResultsView;
class ThumbnailLoader;

class GridTab : public QAbstractScrollArea, private BranwickUI::RubberBandHost {
    Q_OBJECT

public:
    explicit GridTab(CatalogueSession& session, QWidget* parent = nullptr);
    ~GridTab() override;

    // The columns the grid shows: at least 1.
    int columnCount() const { return m_columnCount; }
    // The last measured width of the content inside the padding.
    double gridWidth() const { return m_gridWidth; }
    const GridLayout& layout() const { return m_layout; }
    // The vertical scroll offset of the content.
    double scrollOffset() const override;
    // The cells the viewport shows now.
    GridLayout::Range visibleRange() const;
    // The id of the cell under a viewport point, or none.
    std::optional<ItemID> itemAt(QPoint viewportPoint) const;
    ThumbnailLoader& thumbnailLoader() const { return *m_loader; }
    BranwickUI::RubberBandSelection& rubberBand() const { return *m_band; }
    // The cells a content rectangle touches, as grid rows and columns (inclusive; the last row may
    // hold fewer cells than the columns say): empty when the rectangle touches none. O(1).
    struct BandCells {
        std::int64_t firstRow = 0;
        std::int64_t lastRow = -1;
        int firstColumn = 0;
        int lastColumn = -1;
        bool empty() const { return lastRow < firstRow || lastColumn < firstColumn; }
        bool operator==(const BandCells&) const = default;
    };
    BandCells cellsInBand(const QRectF& contentRect) const;

    // Scrolls the least that brings the item's cell into view; nothing when it is not displayed.
    void scrollToItem(ItemID id);
    // Selection, focus and anchor cleared: a click on the background, Escape.
    void clearSelection();

    // The scale of the item's picture: 1 at rest, 1.03 under the pointer, eased between the two.
    double pictureScale(ItemID id) const;
    static constexpr double hoverGrowth = 0.03;
    static constexpr int hoverMilliseconds = 150;
    // How long a restored scroll offset waits for the layout to settle before it is applied.
    static constexpr int scrollSettleMilliseconds = 150;
    // The tooltip at a viewport point: the missing mark explains itself; none elsewhere.
    std::optional<QString> toolTipAt(QPoint viewportPoint) const;
    // The label and tag names of the badge strip under the point, while cells show the strip.
    std::optional<QString> badgeToolTipAt(QPoint viewportPoint) const;

    // The cell's context menu, built afresh from the session; the caller owns it.
    QMenu* makeContextMenu(ItemID id);
    NoResultsView* noResultsView() const { return m_noResults; }
    // The item in front of which items dropped or placed at a viewport point go; none for the end.
    std::optional<ItemID> insertionTargetAt(QPointF viewportPoint) const;
    // The insertion bar in viewport coordinates while a drag or click-to-place shows one.
    const std::optional<QRectF>& insertionIndicator() const { return m_indicator; }
    // Points per tick of the drop's edge auto-scroll for a pointer at viewport y.
    static double dropScrollStep(double y, double viewportHeight);

    // A drop on the grid: the window's own drag reorders, local files are imported at the slot.
    // Returns whether the drop did something (an own drag moved, or an import was queued).
    bool handleDrop(const QMimeData* data, bool fromThisProcess, QPointF viewportPoint);
    bool acceptsDrag(const QMimeData* data, bool fromThisProcess) const;

Q_SIGNALS:
    // A double click, Return or Space asks to open the item in the media view.
    void openRequested(Trovella::ItemID id);

protected:
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // RubberBandHost
    bool hasItemAt(QPointF contentPoint) const override;
    void beginBand() override;
    void selectBand(const QRectF& contentRect, BranwickUI::RubberBand::Combination combination) override;
    void endBand() override;
    double maxScrollOffset() const override;
    double viewportHeight() const override;
    void scrollTo(double offset) override;
    Qt::KeyboardModifiers modifiers() const override;

    void displayChanged();
    void measureWidth();
    void recomputeColumns();
    void relayout();
    void updateScrollRange();
    void requestVisibleThumbnails();
    // The item's cell in viewport coordinates while it is on screen; O(visible cells).
    std::optional<QRect> visibleCellRect(ItemID id) const;
    // Repaints only the item's cell, when it is on screen.
    void updateItemCell(ItemID id);
    void setHovered(std::optional<ItemID> id);
    void clickItem(ItemID id, Qt::KeyboardModifiers modifiers);
    bool handleArrowKey(QKeyEvent* event);
    bool handlePagingKey(QKeyEvent* event);
    bool handleOpenKey();
    void scrollToOffset(double offset);
    void paintCell(QPainter& painter, std::size_t index, const QRectF& rect, bool lightbox);
    // A cell's picture square, the part of it the picture takes, and the missing mark's place.
    QRectF pictureSquare(const QRectF& cell) const;
    QRectF pictureArea(const QRectF& square, const QImage& image) const;
    static QRectF missingMarkRect(const QRectF& pictureArea);
    // A cell's picture growing under the pointer or going back: from and to are 0 at rest, 1 grown.
    struct HoverEase {
        std::optional<ItemID> id;
        QVariantAnimation* animation = nullptr;
    };
    void easeHover(HoverEase& ease, ItemID id, double from, double to);
    double hoverProgress(ItemID id) const;
    // The item's information lines in the area under the name band.
    void paintInfoLines(QPainter& painter, ItemID id, const QRectF& area, bool lightbox, bool dark);
    // The line slots every cell shows: the chosen fields, capped by the thumbnail tier.
    int infoLineCount() const;
    bool showsBadgeStrip() const;
    ItemID idAt(std::size_t index) const;
    void startDragOut(ItemID pressed);
    void setIndicator(std::optional<QRectF> indicator);
    void updateIndicator(QPointF viewportPoint);
    void resetDrop();
    void dropScrollTick();
    void placementArmedChanged(bool armed);
    void updatePlaceholder();
    void restoreScroll();
    void rememberScrollMark();
    void recordScroll();

    CatalogueSession& m_session;
    ThumbnailLoader* m_loader = nullptr;
    // Rows whose thumbnails are read beyond the visible ones, in the direction of the last scroll.
    static constexpr std::size_t rowsReadAhead = 3;
    bool m_scrollingUp = false;
    int m_columnCount = 4;
    double m_gridWidth = 0;
    GridLayout m_layout;
    std::optional<ItemID> m_hovered;
    HoverEase m_grow;
    HoverEase m_shrink;
    BranwickUI::RubberBandSelection* m_band = nullptr;
    // A running band: the selection it started from (a copy of the session's bits, never its ids)
    // and what it made of it for the cells it touched last, so that each tick changes only the cells
    // that entered or left the band. Made afresh when the combination, the display or the columns
    // change.
    struct Band {
        ItemSelection baseline;
        ItemSelection selection;
        BandCells cells;
        BranwickUI::RubberBand::Combination combination = BranwickUI::RubberBand::Combination::replace;
        std::uint64_t displayGeneration = 0;
        int columns = 0;
        bool applied = false;
    };
    std::optional<Band> m_banding;
    // The left press being followed: where it went down, and whether it has moved far enough to drag.
    std::optional<QPointF> m_pressPoint;
    bool m_pressOnBackground = false;
    bool m_dragging = false;
    // The modifier keys as the latest pointer or key event had them, read by the band's ticks.
    Qt::KeyboardModifiers m_modifiers;
    // A press on a cell that may become a drag out.
    std::optional<ItemID> m_pressItem;
    // The modifiers of a press on a selected cell, whose click waits for the release.
    std::optional<Qt::KeyboardModifiers> m_clickOnRelease;
    std::optional<QRectF> m_indicator;
    // The drag being tracked over the grid: where the pointer is, and the edge auto-scroll.
    std::optional<QPointF> m_dropPoint;
    double m_dropStep = 0;
    QTimer* m_dropScrollTimer = nullptr;
    bool m_cursorPushed = false;
    // The pointer's place and the scroll state, logged once per arming and once per drag, tell a
    // misplaced insertion bar from a misplaced drop.
    bool m_placementProbeLogged = false;
    bool m_reorderProbeLogged = false;
    // The window may destroy its session before this child is hidden and deleted.
    bool m_sessionGone = false;
    NoResultsView* m_noResults = nullptr;
    GridCellIcons m_icons;
    GridNameLabels m_names;
    // The scope whose scroll offsets are recorded: outer none while a restore runs, inner the album.
    std::optional<std::optional<std::int64_t>> m_recordingScope;
};

} // namespace Trovella
