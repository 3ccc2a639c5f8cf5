#pragma once

// The grid of album and folder tiles that fills the main pane while a folder or "All Albums" is
// shown: a title (the folder's name, else "All Albums"), then one level of the album tree as
// square tiles, folders and albums mixed in their sidebar order, in as many columns of 170 to 220
// points as fit. An album tile shows its cover (or its symbol) with its name on a dark plate; a
// folder tile shows the covers of the first four albums inside it. Clicks select tiles through the
// session (Ctrl toggles, Shift extends), a band dragged across the grid selects what it meets, a
// click on empty space clears the selection, a double click opens the album or folder. Album tiles
// can be dragged onto folder tiles or the sidebar; folder tiles take album tiles dropped on them.
//
// Only the tiles on screen are drawn and only their covers are read, through a ThumbnailLoader.
//
// Thread affinity: GUI thread only. Owned by the main pane; the session outlives it.

#include "app/model/SidebarEntryID.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class QMenu;
class QMimeData;

namespace Trovella {

class CatalogueSession;
class ThumbnailLoader;
struct Album;
struct AlbumFolder;

class AlbumTilesView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 170;
    static constexpr int maximumColumnWidth = 220;
    static constexpr int spacing = 24;
    static constexpr int horizontalPadding = 24;

    explicit AlbumTilesView(CatalogueSession& session, QWidget* parent = nullptr);
    ~AlbumTilesView() override;

    QString title() const;
    const std::vector<SidebarEntryID>& entries() const { return m_entries; }
    int columnCount() const { return m_columns; }
    // The tile's frame in viewport coordinates.
    QRect tileRect(std::size_t index) const;
    // The tile under a viewport point, or none.
    std::optional<std::size_t> tileAt(const QPoint& point) const;
    QMenu* makeContextMenu(const SidebarEntryID& entry);
    // A drop of album tiles on the folder tile; false when refused.
    bool dropOnFolder(std::int64_t folderID, const QMimeData* data);
    // The drag payload for a drag starting on the album tile.
    QMimeData* makeDragData(std::int64_t albumID) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void layoutTiles();
    void updateWantedCovers();
    int titleHeight() const;
    int tileHeight() const;
    QImage coverOf(std::int64_t albumID) const;
    void paintAlbumTile(QPainter& painter, const Album& album, const QRectF& rect, bool selected);
    void paintFolderTile(QPainter& painter, const AlbumFolder& folder, const QRectF& rect, bool selected);
    void paintNamePlate(QPainter& painter, const QString& name, const QRectF& area);
    void startTileDrag(std::int64_t albumID);

    CatalogueSession& m_session;
    ThumbnailLoader* m_loader = nullptr;
    std::vector<SidebarEntryID> m_entries;
    int m_columns = 1;
    int m_tileWidth = minimumColumnWidth;
    // The press: where, on which tile, and the selection when a band began.
    std::optional<QPoint> m_pressPoint;
    std::optional<std::size_t> m_pressTile;
    std::optional<std::set<SidebarEntryID>> m_bandStart;
    QRect m_band;
    Qt::KeyboardModifiers m_pressModifiers;
    std::optional<std::int64_t> m_dropFolder;
};

} // namespace Trovella
