#pragma once

// The thumbnail grid: the session's display list as rows of fixed-width cells in a vertical scroll
// area. The layout is arithmetic (GridLayout), so hit tests cost O(1) and a paint touches only the
// visible cells; nothing per item is built. Each visible cell shows its thumbnail (the kind's icon
// until it has been read), its name and the selection ring; thumbnails come through a
// ThumbnailLoader over the session's ThumbnailProvider. Clicks and keys go to the session's
// SelectionModel; the selection set the grid paints from is the session's. A drag on the
// background spans a rubber band (its hit test is arithmetic too), and a right click first makes
// the hovered item the context-menu target.
//
// Thread affinity: GUI thread only. Owner: its parent widget; the session outlives it.

#include "GridGeometry.h"

#include "app/session/ItemRow.h"

#include "BranwickUI/RubberBandSelection.h"

#include <QAbstractScrollArea>

#include <optional>

namespace Trovella {

class CatalogueSession;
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
    // The displayed items whose cells a content rectangle touches; O(rows × columns it spans).
    BranwickUI::ItemIDSet itemsInBand(const QRectF& contentRect) const override;

    // Scrolls the least that brings the item's cell into view; nothing when it is not displayed.
    void scrollToItem(ItemID id);
    // Selection, focus and anchor cleared: a click on the background, Escape.
    void clearSelection();

Q_SIGNALS:
    // A double click, Return or Space asks to open the item in the media view.
    void openRequested(Trovella::ItemID id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // RubberBandHost
    bool hasItemAt(QPointF contentPoint) const override;
    BranwickUI::ItemIDSet selection() const override;
    void setSelection(BranwickUI::ItemIDSet selection) override;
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
    void setHovered(std::optional<ItemID> id);
    bool handleArrowKey(QKeyEvent* event);
    bool handlePagingKey(QKeyEvent* event);
    bool handleOpenKey();
    void scrollToOffset(double offset);
    void paintCell(QPainter& painter, std::size_t index, const QRectF& rect, bool lightbox);
    ItemID idAt(std::size_t index) const;

    CatalogueSession& m_session;
    ThumbnailLoader* m_loader = nullptr;
    int m_columnCount = 4;
    double m_gridWidth = 0;
    GridLayout m_layout;
    std::optional<ItemID> m_hovered;
    BranwickUI::RubberBandSelection* m_band = nullptr;
    // The left press being followed: where it went down, and whether it has moved far enough to drag.
    std::optional<QPointF> m_pressPoint;
    bool m_pressOnBackground = false;
    bool m_dragging = false;
    // The modifier keys as the latest pointer or key event had them, read by the band's ticks.
    Qt::KeyboardModifiers m_modifiers;
};

} // namespace Trovella
