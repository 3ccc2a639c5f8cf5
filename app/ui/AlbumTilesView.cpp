/*
 * Draws albums and folders as a scrolling grid of square tiles and turns mouse input on them into
 * session commands. refresh takes the entry ids from the navigation, layoutTiles derives the grid
 * from their number and the width, and tileRect turns an index into a place; painting, hit tests,
 * the band and cover requests all rely on it. Selection, albums and covers stay in the session,
 * whose signals lead back to refresh or a repaint. A left press only records where it fell;
 * movement or release then decides between drag, band and click.
 */
#include "AlbumTilesView.h"

#include "SymbolIcons.h"

#include "app/model/AlbumIDsTransfer.h"
#include "app/session/AlbumCommands.h"
#include "app/session/AlbumMembership.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/SmartAlbums.h"
#include "app/session/ThumbnailLoader.h"
#include "app/session/ThumbnailMaintenance.h"

#include "BranwickUI/AppearanceSetting.h"
#include "BranwickUI/DragPreview.h"
#include "BranwickUI/LightboxStage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace Trovella {

namespace {
constexpr qreal cornerRadius = 10;
constexpr int titleTop = 16;
constexpr int stackSpacing = 16;

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

// Draws the image scaled to fill the rectangle, keeping its proportions, clipped to it.
void drawFilled(QPainter& painter, const QImage& image, const QRectF& rect)
{
    // A null image has no width or height, and the scale below divides by both.
    if (image.isNull())
        return;
    // The larger ratio fills the rectangle and lets the other direction overflow. An image of 400
    // by 200 in a cell of 100 by 100 has the ratios 0.25 and 0.5, so it is drawn 200 by 100 and
    // loses 50 at the left and right.
    const qreal scale = std::max(rect.width() / image.width(), rect.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    const QRectF target(
        rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(), size.height());
    painter.save();
    // Intersecting keeps the rounded clip the caller has set. Replacing it would let the picture
    // paint over the tile's round corners.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawImage(target, image);
    painter.restore();
}
} // namespace

AlbumTilesView::AlbumTilesView(CatalogueSession& session, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_session(session)
    , m_loader(new ThumbnailLoader(this))
{
    setObjectName(QStringLiteral("albumTiles"));
    setAcceptDrops(true);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(24);
    m_loader->setProvider(session.thumbnails());
    connect(m_loader, &ThumbnailLoader::imageArrived, viewport(), [this] { viewport()->update(); });
    // The loader must have the new provider before the covers in view are asked for again.
    connect(&session, &CatalogueSession::thumbnailsChanged, this, [this] {
        m_loader->setProvider(m_session.thumbnails());
        updateWantedCovers();
    });
    connect(&session.thumbnailMaintenance(), &ThumbnailMaintenance::thumbnailGenerationChanged, m_loader,
        &ThumbnailLoader::reload);
    for (auto signal : { &CatalogueSession::albumsChanged, &CatalogueSession::foldersChanged,
             &CatalogueSession::albumMembershipChanged, &CatalogueSession::itemsChanged })
        connect(&session, signal, this, &AlbumTilesView::refresh);
    AlbumNavigation& navigation = session.albumNavigation();
    // Another folder starts at its top. The old offset would otherwise carry over to a grid of
    // different length.
    connect(&navigation, &AlbumNavigation::activeFolderIDChanged, this, [this] {
        verticalScrollBar()->setValue(0);
        refresh();
    });
    connect(&navigation, &AlbumNavigation::showsAllAlbumsChanged, this, &AlbumTilesView::refresh);
    // A changed selection moves no tile, so a repaint is enough and the layout is kept.
    connect(&navigation, &AlbumNavigation::tileSelectionChanged, viewport(), [this] { viewport()->update(); });
    connect(&session.smartAlbums(), &SmartAlbums::membersChanged, this, &AlbumTilesView::refresh);
    connect(&BranwickUI::AppearanceNotifier::instance(), &BranwickUI::AppearanceNotifier::applied, viewport(),
        [this] { viewport()->update(); });
    refresh();
}

AlbumTilesView::~AlbumTilesView() = default;

QString AlbumTilesView::title() const
{
    const AlbumFolder* folder = m_session.albumNavigation().activeFolder();
    return folder ? folder->name : QStringLiteral("All Albums");
}

// Takes the entries afresh and lays them out before the repaint. Tile indexes refer to this list,
// so one obtained earlier may mean another tile, or none, afterwards.
void AlbumTilesView::refresh()
{
    m_entries = m_session.albumNavigation().tileEntryIDs();
    layoutTiles();
    viewport()->update();
}

// Measures the title with the same enlarged, semi-bold font that paintEvent draws it in. The two
// must change together, or the title no longer fits the space the tiles leave for it.
int AlbumTilesView::titleHeight() const
{
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    return titleTop + QFontMetrics(font).height();
}

int AlbumTilesView::tileHeight() const
{
    return m_tileWidth;
}

// Derives columns, tile width and scroll range, and must run after any change of the entries or
// the width, since tileRect reads its results. There is at least one column and tiles are at least
// one pixel wide, so tileRect never divides by zero, even in a view without width.
void AlbumTilesView::layoutTiles()
{
    const int width = std::max(0, viewport()->width() - 2 * horizontalPadding);
    // One spacing is added to the width because n columns have only n - 1 gaps. If the minimum
    // were 100 and the spacing 10, a width of 430 would give 440 / 110 = 4 columns, each (430 -
    // 30) / 4 = 100 wide.
    m_columns = std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
    m_tileWidth = std::clamp((width - (m_columns - 1) * spacing) / m_columns, 1, maximumColumnWidth);
    if (width < minimumColumnWidth)
        m_tileWidth = std::max(1, width);
    // Rounds up, so that a last row that is only partly filled counts: 7 entries in 3 columns give
    // (7 + 2) / 3 = 3 rows.
    const int rows = int((m_entries.size() + std::size_t(m_columns) - 1) / std::size_t(m_columns));
    // Gaps lie only between rows. Without the lower bound of zero, an empty grid would subtract
    // one spacing from the height.
    const int content = titleHeight() + stackSpacing + rows * tileHeight() + std::max(0, rows - 1) * spacing + 16;
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content that fits gives the range 0 to 0, so nothing scrolls. A scroll position beyond the
    // new range is pulled back by the scroll bar itself.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    // The loader is given physical pixels: a tile 160 wide on a display with ratio 2 asks for
    // pictures of 320.
    m_loader->setPictureSize(int(m_tileWidth * devicePixelRatioF()));
    updateWantedCovers();
}

// Gives the tile's place in viewport coordinates, with the scroll offset already taken off, so it
// can be compared directly with mouse positions. Tiles run left to right, then down: index 5 in 3
// columns is column 2 of row 1, both counted from 0.
QRect AlbumTilesView::tileRect(std::size_t index) const
{
    const int column = int(index % std::size_t(m_columns));
    const int row = int(index / std::size_t(m_columns));
    const int top = titleHeight() + stackSpacing + row * (tileHeight() + spacing) - verticalScrollBar()->value();
    return QRect(horizontalPadding + column * (m_tileWidth + spacing), top, m_tileWidth, tileHeight());
}

// Tries the tiles one after another, so the gaps between them and the title belong to no tile and
// give none.
std::optional<std::size_t> AlbumTilesView::tileAt(const QPoint& point) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (tileRect(i).contains(point))
            return i;
    }
    return std::nullopt;
}

// Returns a null image both for an album without a cover and for a cover the loader can't supply
// now. Painting shows a placeholder for either, and imageArrived repaints the view once a picture
// is there.
QImage AlbumTilesView::coverOf(std::int64_t albumID) const
{
    const std::optional<ItemID> cover = m_session.albumMembershipEdits().coverItemID(albumID);
    return cover ? m_loader->image(*cover) : QImage();
}

// Tells the loader which covers the visible tiles need. It depends on tile places and the scroll
// position, so it follows each layout and each scroll.
void AlbumTilesView::updateWantedCovers()
{
    if (!m_session.thumbnails())
        return;
    std::vector<ItemID> wanted;
    const AlbumTree& tree = m_session.albumTree();
    AlbumMembership& membership = m_session.albumMembershipEdits();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!tileRect(i).intersects(viewport()->rect()))
            continue;
        std::vector<std::int64_t> albums;
        if (m_entries[i].kind == SidebarEntryID::Kind::album) {
            albums.push_back(m_entries[i].id);
        } else {
            const std::vector<Album> inside = tree.albumsInFolder(m_entries[i].id);
            // A folder tile has four cells, so no more than its first four albums count, in the
            // order in which paintFolderTile draws them. A folder of six asks for four covers, a
            // folder of two for two.
            for (std::size_t k = 0; k < std::min<std::size_t>(4, inside.size()); ++k)
                albums.push_back(inside[k].id);
        }
        for (std::int64_t album : albums) {
            if (const std::optional<ItemID> cover = membership.coverItemID(album))
                wanted.push_back(*cover);
        }
    }
    // Handed over as one complete list, in which an item can occur twice when two albums share a
    // cover.
    m_loader->setWanted(wanted);
}

// --- Painting ---

void AlbumTilesView::paintNamePlate(QPainter& painter, const QString& name, const QRectF& area)
{
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    // Leaves 8 pixels at each side of the text. In an area 104 wide the text gets 88 at most, and
    // a longer name ends in an ellipsis.
    const qreal maxText = std::max<qreal>(0, area.width() - 16);
    const QString text = metrics.elidedText(name, Qt::ElideRight, maxText);
    // The plate sits in the lower left corner and is only as wide as the shortened text and its
    // margins, so a short name covers little of the picture.
    const QRectF plate(area.left(), area.bottom() - (metrics.height() + 8), metrics.horizontalAdvance(text) + 16,
        metrics.height() + 8);
    QColor black(Qt::black);
    black.setAlphaF(0.55);
    fillRounded(painter, plate, 6, black);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(plate, Qt::AlignCenter, text);
}

void AlbumTilesView::paintAlbumTile(QPainter& painter, const Album& album, const QRectF& rect, bool selected)
{
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    QColor shadow(Qt::black);
    // Three faint copies, shifted down by 0.7, 1.4 and 2.1 pixels, stand in for a blurred shadow:
    // it is darkest where all three overlap and fades out below the tile.
    shadow.setAlphaF(0.38 / 3);
    for (int i = 1; i <= 3; ++i)
        fillRounded(painter, rect.translated(0, i * 0.7), cornerRadius, shadow);
    // The clip rounds off the cover and the placeholder. It has to be gone again before the
    // selection ring, which lies outside the tile and would be cut away.
    painter.save();
    painter.setClipPath(shape);
    // An opaque ground under the cover, so the shadow doesn't show through a picture with
    // transparent parts.
    painter.fillRect(rect, palette().color(QPalette::Base));
    const QImage cover = coverOf(album.id);
    if (!cover.isNull()) {
        drawFilled(painter, cover, rect);
    } else {
        QColor placeholder = palette().color(QPalette::PlaceholderText);
        placeholder.setAlphaF(0.12);
        painter.fillRect(rect, placeholder);
        const int icon = int(rect.width() / 4);
        symbolIcon(album.isSmart() ? QStringLiteral("gearshape") : QStringLiteral("rectangle.stack"))
            .paint(&painter, QRect(int(rect.center().x()) - icon / 2, int(rect.center().y()) - icon / 2, icon, icon));
    }
    paintNamePlate(painter, album.name, rect.adjusted(8, 8, -8, -8));
    painter.restore();
    // The ring is drawn 2 pixels outside the tile and so hides none of the cover. Its colour is
    // that of an active window, even when this one is inactive.
    if (selected) {
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 3));
        painter.drawRoundedRect(rect.adjusted(-2, -2, 2, 2), cornerRadius + 2, cornerRadius + 2);
    }
}

void AlbumTilesView::paintFolderTile(QPainter& painter, const AlbumFolder& folder, const QRectF& rect, bool selected)
{
    QColor shadow(Qt::black);
    shadow.setAlphaF(0.38 / 3);
    for (int i = 1; i <= 3; ++i)
        fillRounded(painter, rect.translated(0, i * 0.7), cornerRadius, shadow);
    fillRounded(painter, rect, cornerRadius, palette().color(QPalette::Button));
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    // Measured with the reduced font size paintNamePlate uses, plus its 8 pixels of margin, so
    // that the strip kept free below the covers fits the plate.
    const qreal plateHeight = QFontMetricsF(font).height() + 8;
    const QRectF inner = rect.adjusted(8, 8, -8, -8);
    // The covers get what is left above the name plate and a gap of 8.
    const QRectF area(inner.left(), inner.top(), inner.width(), inner.height() - plateHeight - 8);
    QPainterPath clip;
    clip.addRoundedRect(area, 6, 6);
    painter.save();
    painter.setClipPath(clip);
    const std::vector<Album> albums = m_session.albumTree().albumsInFolder(folder.id);
    QColor placeholder = palette().color(QPalette::PlaceholderText);
    if (albums.empty()) {
        placeholder.setAlphaF(0.12);
        painter.fillRect(area, placeholder);
        const int icon = int(area.height() / 3);
        symbolIcon(QStringLiteral("folder"))
            .paint(&painter, QRect(int(area.center().x()) - icon / 2, int(area.center().y()) - icon / 2, icon, icon));
    } else {
        // Two columns and two rows with a gap of 4: an area 104 wide gives cells of 50, starting
        // at 0 and 54.
        const qreal w = (area.width() - 4) / 2;
        const qreal h = (area.height() - 4) / 2;
        for (int i = 0; i < 4; ++i) {
            // The remainder picks the column and the quotient the row, so the third album (i = 2)
            // lands at the lower left.
            const QRectF cell(area.left() + (i % 2) * (w + 4), area.top() + (i / 2) * (h + 4), w, h);
            const QImage cover = i < int(albums.size()) && i < 4 ? coverOf(albums[std::size_t(i)].id) : QImage();
            if (!cover.isNull()) {
                drawFilled(painter, cover, cell);
                continue;
            }
            QColor slot = placeholder;
            // A cell whose album has no picture to show is tinted more strongly than a cell with
            // no album, so the number of albums up to four can still be read.
            slot.setAlphaF(i < int(albums.size()) ? 0.18 : 0.10);
            painter.fillRect(cell, slot);
        }
    }
    painter.restore();
    paintNamePlate(
        painter, folder.name, QRectF(inner.left(), inner.bottom() - plateHeight, inner.width(), plateHeight));
    // The drop ring runs just inside the edge and the selection ring just outside it, so a
    // selected folder can show both at once.
    if (m_dropFolder == folder.id) {
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 3));
        painter.drawRoundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), cornerRadius, cornerRadius);
    }
    if (selected) {
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 3));
        painter.drawRoundedRect(rect.adjusted(-2, -2, 2, 2), cornerRadius + 2, cornerRadius + 2);
    }
}

// Paints from the back to the front: ground, title, tiles, then the band over everything. The
// whole viewport is drawn each time, whatever part was asked for.
void AlbumTilesView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const bool lightbox = BranwickUI::isLightbox(BranwickUI::AppearanceNotifier::instance().current());
    painter.fillRect(
        viewport()->rect(), lightbox ? BranwickUI::LightboxStage::color() : palette().color(QPalette::Base));
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(lightbox ? QColor(Qt::white) : palette().color(QPalette::Text));
    // The title moves with the scroll offset like the tiles, so it scrolls out of view with them.
    painter.drawText(QRect(horizontalPadding, titleTop - verticalScrollBar()->value(),
                         viewport()->width() - 2 * horizontalPadding, titleHeight() - titleTop),
        Qt::AlignLeft | Qt::AlignVCenter, title());
    const AlbumTree& tree = m_session.albumTree();
    const TileSelection& selection = m_session.albumNavigation().tileSelection();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const QRect rect = tileRect(i);
        // Shadow and selection ring reach past the tile. The wider rectangle keeps them painted
        // while the tile itself lies just outside the viewport.
        if (!rect.adjusted(-4, -4, 4, 8).intersects(viewport()->rect()))
            continue;
        const bool selected = selection.contains(m_entries[i]);
        if (m_entries[i].kind == SidebarEntryID::Kind::album) {
            // An id the tree doesn't find leaves its place empty instead of being followed as a
            // null pointer.
            if (const Album* album = tree.album(m_entries[i].id))
                paintAlbumTile(painter, *album, rect, selected);
        } else if (const AlbumFolder* folder = tree.folder(m_entries[i].id)) {
            paintFolderTile(painter, *folder, rect, selected);
        }
    }
    if (!m_band.isNull()) {
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.2);
        painter.fillRect(m_band, fill);
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(m_band);
    }
}

void AlbumTilesView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutTiles();
}

void AlbumTilesView::scrollContentsBy(int, int)
{
    // The base class would do nothing useful with the offsets here: tile places come from the
    // scroll bar's value, so new covers are requested and everything is repainted.
    updateWantedCovers();
    viewport()->update();
}

// --- Clicks, the band and dragging ---

void AlbumTilesView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Nothing is selected yet. The tile and the modifiers are kept from this moment, so releasing
    // a key before the button doesn't change what the click means.
    m_pressPoint = event->position().toPoint();
    m_pressTile = tileAt(*m_pressPoint);
    m_pressModifiers = event->modifiers();
    m_bandStart.reset();
}

void AlbumTilesView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressPoint || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Small movements still count as a click. Once the band has begun the distance no longer
    // matters, so it can shrink back to its starting point.
    if (!m_bandStart && (point - *m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    AlbumNavigation& navigation = m_session.albumNavigation();
    if (m_pressTile) {
        // The entry is copied because the drag runs its own event loop, in which a refresh may
        // replace the list.
        const SidebarEntryID entry = m_entries[*m_pressTile];
        // Gives up the press before the drag starts, so that a later release isn't taken for a
        // click. A folder tile can't be dragged, and moving on it ends the press in the same way.
        m_pressPoint.reset();
        if (entry.kind == SidebarEntryID::Kind::album)
            startTileDrag(entry.id);
        return;
    }
    // The selection is remembered once, as the band begins. Each movement works from this copy, so
    // tiles the band leaves again return to their earlier state.
    if (!m_bandStart)
        m_bandStart = navigation.tileSelection();
    m_band = QRect(*m_pressPoint, point).normalized();
    TileSelection hits;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (tileRect(i).intersects(m_band))
            hits.insert(m_entries[i]);
    }
    TileSelection selection;
    // With Control the band toggles what it touches: starting from A and B, a band over B and C
    // leaves A and C. With Shift it would add and give A, B and C; without either only B and C
    // remain.
    if (m_pressModifiers & Qt::ControlModifier) {
        selection = *m_bandStart;
        for (const SidebarEntryID& hit : hits) {
            if (!selection.erase(hit))
                selection.insert(hit);
        }
    } else if (m_pressModifiers & Qt::ShiftModifier) {
        selection = *m_bandStart;
        selection.insert(hits.begin(), hits.end());
    } else {
        selection = std::move(hits);
    }
    navigation.setTileSelection(std::move(selection));
    viewport()->update();
}

void AlbumTilesView::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a recorded press, as after a drag or a double-click, is passed on and
    // selects nothing.
    if (event->button() != Qt::LeftButton || !m_pressPoint) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    AlbumNavigation& navigation = m_session.albumNavigation();
    // The movements have already applied the band's selection, so only the band itself is removed.
    if (m_bandStart) {
        m_bandStart.reset();
        m_band = QRect();
        viewport()->update();
    } else if (m_pressTile) {
        navigation.clickTile(
            m_entries[*m_pressTile], m_pressModifiers & Qt::ControlModifier, m_pressModifiers & Qt::ShiftModifier);
    } else {
        // A click beside the tiles clears the selection, whatever modifiers were held.
        navigation.clearTileSelection();
    }
    m_pressPoint.reset();
    m_pressTile.reset();
}

void AlbumTilesView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const std::optional<std::size_t> tile = tileAt(event->position().toPoint());
    if (!tile || event->button() != Qt::LeftButton)
        return;
    // Copied before anything is opened, since a change of folder leads to refresh and replaces the
    // entries.
    const SidebarEntryID entry = m_entries[*tile];
    // Makes the release that ends the double-click do nothing, so it can't act as one more click
    // on a tile.
    m_pressPoint.reset();
    if (entry.kind == SidebarEntryID::Kind::album) {
        m_session.browser().setViewMode(Branwick::ViewMode::thumbnails);
        m_session.albumNavigation().selectAlbum(entry.id);
    } else {
        m_session.albumNavigation().selectFolder(entry.id);
    }
}

// Packs the ids of all albums that go along when this one is dragged, together with the identity
// of the session they come from. The caller takes over the returned data; startTileDrag passes it
// on to the drag, which then owns it.
QMimeData* AlbumTilesView::makeDragData(std::int64_t albumID) const
{
    const std::set<std::int64_t> ids = m_session.albumNavigation().albumIDsToDrag(albumID);
    AlbumIDsTransfer transfer { std::vector<std::int64_t>(ids.begin(), ids.end()), m_session.dragSourceIdentity() };
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(PasteboardType::albumIDs), transfer.toJSON());
    return data;
}

void AlbumTilesView::startTileDrag(std::int64_t albumID)
{
    QMimeData* data = makeDragData(albumID);
    // Asks the same question as makeDragData, so the number on the preview agrees with the albums
    // carried.
    const int count = int(m_session.albumNavigation().albumIDsToDrag(albumID).size());
    const QImage cover = coverOf(albumID);
    const QColor placeholder = palette().color(QPalette::PlaceholderText);
    // The preview uses the cover the loader has at this moment. Without one it shows a plain
    // tinted card instead of waiting for a picture.
    BranwickUI::DragPreview::ContentPainter content = cover.isNull()
        ? BranwickUI::DragPreview::ContentPainter([placeholder](QPainter& painter, const QRectF& card) {
              QColor fill = placeholder;
              fill.setAlphaF(0.2);
              painter.fillRect(card, fill);
          })
        : BranwickUI::DragPreview::imageContent(cover);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(BranwickUI::DragPreview::render(count, content, devicePixelRatioF()));
    drag->setHotSpot(BranwickUI::DragPreview::hotSpot());
    // Doesn't return until the drop or its cancellation. Events handled meanwhile can change the
    // session, so nothing here is used afterwards.
    drag->exec(Qt::MoveAction);
}

// --- Drops on folder tiles ---

bool AlbumTilesView::dropOnFolder(std::int64_t folderID, const QMimeData* data)
{
    // Nothing moves while the session is locked or when the data has no album ids. The result
    // tells dropEvent whether to accept.
    if (m_session.isLocked() || !data->hasFormat(QString::fromLatin1(PasteboardType::albumIDs)))
        return false;
    const std::optional<AlbumIDsTransfer> transfer
        = AlbumIDsTransfer::fromJSON(data->data(QString::fromLatin1(PasteboardType::albumIDs)));
    if (!transfer)
        return false;
    // The tree decides which ids of the transfer count. If none remain, the drop is refused like
    // one with unreadable data.
    const std::set<std::int64_t> ids = m_session.albumTree().albumIDsFromTransfers({ *transfer });
    if (ids.empty())
        return false;
    for (std::int64_t id : ids)
        m_session.albumTree().moveAlbum(id, folderID);
    return true;
}

void AlbumTilesView::dragEnterEvent(QDragEnterEvent* event)
{
    // Judged by format alone, because an ignored enter event would bring no move events. Whether
    // the place is fit for a drop is decided in dragMoveEvent.
    if (event->mimeData()->hasFormat(QString::fromLatin1(PasteboardType::albumIDs)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void AlbumTilesView::dragMoveEvent(QDragMoveEvent* event)
{
    const std::optional<std::size_t> tile = tileAt(event->position().toPoint());
    std::optional<std::int64_t> folder;
    if (tile && m_entries[*tile].kind == SidebarEntryID::Kind::folder)
        folder = m_entries[*tile].id;
    // Movement events come in quick succession, so the view is only repainted when the folder
    // under the pointer changes, including to none.
    if (m_dropFolder != folder) {
        m_dropFolder = folder;
        viewport()->update();
    }
    if (folder && !m_session.isLocked()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void AlbumTilesView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropFolder.reset();
    viewport()->update();
}

void AlbumTilesView::dropEvent(QDropEvent* event)
{
    // The target is the folder the last movement marked. It is copied first because the mark is
    // cleared before the drop, whether or not the drop succeeds.
    const std::optional<std::int64_t> folder = m_dropFolder;
    m_dropFolder.reset();
    viewport()->update();
    if (folder && dropOnFolder(*folder, event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// --- Context menus ---

QMenu* AlbumTilesView::makeContextMenu(const SidebarEntryID& entry)
{
    auto* menu = new QMenu(this);
    const bool locked = m_session.isLocked();
    AlbumCommands& commands = m_session.albumCommands();
    QAction* rename = menu->addAction(QStringLiteral("Rename\u2026"));
    rename->setObjectName(QStringLiteral("rename"));
    rename->setEnabled(!locked);
    if (entry.kind == SidebarEntryID::Kind::folder) {
        // The id is copied into the action, since the entry is only a reference and may be gone
        // when the menu item is chosen.
        connect(rename, &QAction::triggered, this, [&commands, id = entry.id] { commands.renameFolder(id); });
        return menu;
    }
    connect(rename, &QAction::triggered, this, [&commands, id = entry.id] { commands.renameAlbum(id); });
    const Album* album = m_session.albumTree().album(entry.id);
    // The entry appears only for an album with a chosen cover, as there is nothing to clear
    // otherwise.
    if (album && album->coverItemID) {
        QAction* clear = menu->addAction(QStringLiteral("Clear Album Cover"));
        clear->setObjectName(QStringLiteral("clearCover"));
        clear->setEnabled(!locked);
        connect(clear, &QAction::triggered, this,
            [this, id = entry.id] { m_session.albumMembershipEdits().setAlbumCover(std::nullopt, id); });
    }
    return menu;
}

void AlbumTilesView::contextMenuEvent(QContextMenuEvent* event)
{
    const std::optional<std::size_t> tile = tileAt(event->pos());
    if (!tile)
        return;
    QMenu* menu = makeContextMenu(m_entries[*tile]);
    // popup returns at once, so the menu has to delete itself when it closes. Otherwise each one
    // would remain a child of this view until the view goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace Trovella
