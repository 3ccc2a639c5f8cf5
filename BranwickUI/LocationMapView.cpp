/*
 * Draws a map that can be panned and zoomed, whose camera is the normalized world point under the
 * widget's centre plus a zoom. Until the user moves the camera a resize fits it to the place
 * again; afterwards it is kept and only clamped. Each paint layers background, shorelines, tiles,
 * marker and coordinates, and records whether the shorelines and the tiles were drawn. The
 * shorelines are loaded once in the background and shared between maps, and their arrival, like
 * that of a tile, asks for a repaint.
 */
#include "LocationMapView.h"

#include "MapTileSource.h"

#include "Branwick/Coastlines.h"
#include "Branwick/ContextDelivery.h"
#include "Branwick/GeoURI.h"
#include "Branwick/MediaFormat.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace BranwickUI {

namespace WM = Branwick::WebMercator;

namespace {

// A shore piece on the world of side 1; x runs from 0.5 at Greenwich to 1.5 at 360° east so that
// no piece wraps.
struct ShorePiece {
    int level = 1;
    // The box around the points, worked out at load time so that painting can skip pieces outside
    // the view without walking their points.
    QRectF bounds;
    std::vector<QPointF> points;
};

using Shores = std::vector<ShorePiece>;

// The shorelines are read once per process, on the thread pool, the first time a map is shown.
class ShoreLayer {
public:
    // Returns the loaded shorelines, or null while they load, in which case the waiter is
    // repainted once they arrive. The static members have no lock, so call this on the GUI thread
    // only.
    static const Shores* shores(QWidget* waiter)
    {
        if (s_state == State::loaded)
            return s_shores.get();
        // A widget painted several times during the load is listed several times; Qt merges the
        // repeated update() calls.
        s_waiters.append(QPointer<QWidget>(waiter));
        if (s_state == State::idle) {
            // Set before the load starts, so that another map painted meanwhile only joins the
            // waiters instead of starting a second read.
            s_state = State::loading;
            load();
        }
        return nullptr;
    }

private:
    enum class State { idle, loading, loaded };

    static void load()
    {
        auto delivery = std::make_shared<Branwick::ContextDelivery<std::shared_ptr<const Shores>>>(
            QCoreApplication::instance(), [](std::shared_ptr<const Shores> shores) {
                s_shores = std::move(shores);
                s_state = State::loaded;
                // The list is emptied as it is taken, and widgets destroyed during the load have
                // become null pointers.
                for (const QPointer<QWidget>& waiter : std::exchange(s_waiters, {})) {
                    if (waiter)
                        waiter->update();
                }
            });
        // read() runs on the pool thread and touches none of the static members; the callback
        // above stores its result.
        QThreadPool::globalInstance()->start([delivery] { delivery->deliver(read()); });
    }

    static std::shared_ptr<const Shores> read()
    {
        // Missing data or a read error yields an empty list, not null. The state still becomes
        // loaded, so the file is not tried again in this process.
        auto shores = std::make_shared<Shores>();
        const std::optional<QString> path = Branwick::Coastlines::installedPath();
        if (!path)
            return shores;
        std::vector<Branwick::CoastlineSegment> segments;
        try {
            segments = Branwick::Coastlines::read(*path);
        } catch (const Branwick::CoastlineError& error) {
            qWarning("[map] shorelines not drawn: %s", error.what());
            return shores;
        }
        shores->reserve(segments.size());
        for (const Branwick::CoastlineSegment& segment : segments) {
            ShorePiece piece;
            piece.level = segment.level;
            piece.points.reserve(segment.points.size());
            for (const WM::Coordinate& point : segment.points) {
                const double y = WM::normalized({ point.latitude, 0 }).y();
                // Longitude 0 gives 0.5 and 200 gives about 1.056; values above 1 are kept so that
                // a line across 180° stays in one piece.
                piece.points.emplace_back((point.longitude + 180.0) / 360.0, y);
            }
            double left = piece.points.front().x(), right = left;
            double top = piece.points.front().y(), bottom = top;
            for (const QPointF& point : piece.points) {
                left = std::min(left, point.x());
                right = std::max(right, point.x());
                top = std::min(top, point.y());
                bottom = std::max(bottom, point.y());
            }
            piece.bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
            shores->push_back(std::move(piece));
        }
        return shores;
    }

    static inline State s_state = State::idle;
    static inline std::shared_ptr<const Shores> s_shores;
    static inline QList<QPointer<QWidget>> s_waiters;
};

const QColor background(0xE4, 0xEA, 0xE6);
const QColor shoreColor(0x6F, 0x8C, 0x9E);
const QColor markerColor(0xE5, 0x3B, 0x30);

QToolButton* overlayButton(const QString& text, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(false);
    // Without its own cursor the button would inherit the map's open hand.
    button->setCursor(Qt::ArrowCursor);
    button->setFixedSize(22, 22);
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255, 255, 255, 200); color: #333;"
                                         " border: none; border-radius: 5px; font-weight: bold; }"
                                         " QToolButton:pressed { background: rgba(220, 220, 220, 230); }"));
    return button;
}

// Draws text with a light halo so that it reads over any map.
void haloText(QPainter& painter, QPointF baseline, const QString& text)
{
    // The outline is stroked first and the glyphs are filled over it, so of the 3 wide pen only
    // the outer 1.5 remains as the halo.
    QPainterPath path;
    path.addText(baseline, painter.font(), text);
    painter.setPen(QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x22, 0x22, 0x22));
    painter.drawPath(path);
}

} // namespace

LocationMapView::LocationMapView(
    WM::Coordinate place, const QString& name, std::shared_ptr<MapTileSource> tiles, QWidget* parent)
    : QWidget(parent)
    , m_place(place)
    , m_name(name)
    , m_centre(WM::normalized(place))
{
    setObjectName(identity());
    setFixedHeight(mapHeight);
    setMinimumWidth(120);
    setCursor(Qt::OpenHandCursor);
    // This promises Qt that every pixel gets painted, which paintEvent keeps by filling the
    // corners outside the rounded clip too.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The buttons get no position here: resizeEvent places them and also fits the first zoom,
    // since both need the widget's size.
    m_openButton = overlayButton(QStringLiteral("\u2197"), QStringLiteral("Open in Maps"), this);
    connect(m_openButton, &QToolButton::clicked, this,
        [this] { QDesktopServices::openUrl(Branwick::geoURI(m_place.latitude, m_place.longitude)); });
    m_zoomIn = overlayButton(QStringLiteral("+"), QStringLiteral("Zoom In"), this);
    m_zoomOut = overlayButton(QStringLiteral("\u2212"), QStringLiteral("Zoom Out"), this);
    connect(m_zoomIn, &QToolButton::clicked, this, [this] { zoomBy(1, QRectF(rect()).center()); });
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { zoomBy(-1, QRectF(rect()).center()); });
    setTiles(std::move(tiles));
}

LocationMapView::~LocationMapView() = default;

QString LocationMapView::identity(WM::Coordinate place)
{
    // The shortest form still reads back as the same number, so different coordinates do not share
    // a name through rounding.
    return QStringLiteral("location-map-%1-%2")
        .arg(QString::number(place.latitude, 'g', QLocale::FloatingPointShortest),
            QString::number(place.longitude, 'g', QLocale::FloatingPointShortest));
}

void LocationMapView::setPlace(WM::Coordinate place)
{
    // Setting the same place again keeps the camera where the user left it.
    if (place == m_place)
        return;
    m_place = place;
    setObjectName(identity());
    // Clearing this lets later resizes fit the new place, and dropping the drag keeps the next
    // mouse move from shifting it.
    m_cameraMoved = false;
    m_dragFrom.reset();
    fitInitialRegion();
    update();
}

void LocationMapView::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void LocationMapView::setTiles(std::shared_ptr<MapTileSource> tiles)
{
    if (tiles == m_tiles)
        return;
    // The old source is shared and may live on elsewhere; its tiles must no longer repaint this
    // map.
    if (m_tiles)
        disconnect(m_tiles.get(), nullptr, this, nullptr);
    m_tiles = std::move(tiles);
    if (m_tiles)
        connect(m_tiles.get(), &MapTileSource::tileArrived, this, [this] { update(); });
    update();
}

void LocationMapView::fitInitialRegion()
{
    m_centre = WM::normalized(m_place);
    m_zoom = WM::zoomToFit(m_place, initialSpan, initialSpan, size());
}

QPointF LocationMapView::toWidget(QPointF normalizedPoint) const
{
    // With a world 256000 pixels wide, a point 0.001 to the right of the centre lands 256 pixels
    // right of the widget's middle.
    return (normalizedPoint - m_centre) * WM::worldSize(m_zoom) + QRectF(rect()).center();
}

QPointF LocationMapView::markerPosition() const
{
    QPointF point = WM::normalized(m_place);
    // With the place at 0.99 and the centre at 0.02, the difference of -0.97 rounds to -1, so the
    // marker is drawn at -0.01, just left of the centre.
    point.rx() += std::round(m_centre.x() - point.x()); // the copy of the world nearest the view
    return toWidget(point);
}

WM::Coordinate LocationMapView::centre() const
{
    return WM::coordinate(m_centre);
}

void LocationMapView::clampCentre()
{
    const double world = WM::worldSize(m_zoom);
    // Half the view's height as a share of the world. With a height of 150 and a world of 1000 it
    // is 0.075, so y stays between 0.075 and 0.925. A view at least as tall as the world is
    // centred instead, because std::clamp needs its lower bound not above the upper one.
    const double half = height() / 2.0 / world;
    m_centre.setY(half >= 0.5 ? 0.5 : std::clamp(m_centre.y(), half, 1.0 - half));
    m_centre.setX(m_centre.x() - std::floor(m_centre.x())); // back into [0, 1) once the drag is over
}

void LocationMapView::zoomBy(double steps, QPointF anchor)
{
    // The lowest zoom still fills the height, so the world never shows an edge above or below.
    const double lowest = std::max(0.0, std::log2(double(std::max(1, height())) / WM::tileSize));
    // At either limit the zoom stays the same and the method returns before m_cameraMoved is set,
    // so a step without effect does not stop later resizes from fitting the place.
    const double zoom = std::clamp(m_zoom + steps, lowest, double(WM::maxZoom));
    if (zoom == m_zoom)
        return;
    const QPointF offset = anchor - QRectF(rect()).center();
    // The world point under the anchor is kept there across the zoom. When the world grows from
    // 1000 to 2000 and the anchor is 100 pixels right of the middle, that point is 0.1 from the
    // old centre and 0.05 from the new one. Clamping afterwards may still shift it near the top or
    // bottom edge.
    const QPointF under = m_centre + offset / WM::worldSize(m_zoom);
    m_zoom = zoom;
    m_centre = under - offset / WM::worldSize(m_zoom);
    m_cameraMoved = true;
    clampCentre();
    update();
}

void LocationMapView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A camera the user has moved is kept, but a taller widget may reach past the world's edge and
    // so needs the clamp.
    if (!m_cameraMoved)
        fitInitialRegion();
    else
        clampCentre();
    const int margin = 5;
    m_openButton->move(width() - margin - m_openButton->width(), margin);
    m_zoomOut->move(width() - margin - m_zoomOut->width(), height() - margin - m_zoomOut->height());
    // In a widget 150 high, zoom out sits at y = 123 and zoom in at 99, which leaves a gap of 2.
    m_zoomIn->move(m_zoomOut->x(), m_zoomOut->y() - m_zoomIn->height() - 2);
}

void LocationMapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void LocationMapView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragFrom)
        return QWidget::mouseMoveEvent(event);
    // Subtracting makes the map follow the pointer: a drag to the right moves the centre left. The
    // start point advances with every move, so each event adds only its own distance.
    m_centre -= (event->position() - *m_dragFrom) / WM::worldSize(m_zoom);
    m_dragFrom = event->position();
    m_cameraMoved = true;
    const double world = WM::worldSize(m_zoom);
    const double half = height() / 2.0 / world;
    // Only y is limited here; clampCentre would wrap x as well, which waits for the release.
    m_centre.setY(half >= 0.5 ? 0.5 : std::clamp(m_centre.y(), half, 1.0 - half));
    update();
}

void LocationMapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragFrom)
        return QWidget::mouseReleaseEvent(event);
    m_dragFrom.reset();
    clampCentre();
    setCursor(Qt::OpenHandCursor);
}

void LocationMapView::wheelEvent(QWheelEvent* event)
{
    // An ordinary wheel notch reports 120 and zooms by half a level; finer devices give fractions,
    // such as 30 for an eighth.
    const double steps = event->angleDelta().y() / 120.0 * 0.5;
    if (steps != 0)
        zoomBy(steps, event->position());
    // Accepted even when nothing changed, so that a surrounding scroll area does not scroll while
    // the pointer is over the map.
    event->accept();
}

void LocationMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Filled before the clip is set, so that the corners outside the rounded shape show the
    // window's colour.
    painter.fillRect(rect(), palette().window());
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(clip);
    painter.fillRect(rect(), background);
    drawShorelines(painter);
    drawTiles(painter);
    drawMarker(painter);
    drawCoordinates(painter);
}

void LocationMapView::drawShorelines(QPainter& painter)
{
    // A null result has already put this widget among the waiters, so the arrival of the data
    // repaints it.
    const Shores* shores = ShoreLayer::shores(this);
    m_drewShorelines = shores && !shores->empty();
    if (!m_drewShorelines)
        return;
    const double world = WM::worldSize(m_zoom);
    // The visible part of the world in normalized units, to compare with the pieces' bounds.
    const QRectF view(m_centre - QPointF(width(), height()) / 2.0 / world, QSizeF(width(), height()) / world);
    const QPointF origin = QRectF(rect()).center();
    painter.save();
    std::vector<QPointF> line;
    // Pieces lie between 0.5 and 1.5 across; the view may show two copies of the world side by side.
    for (double shift = std::floor(view.left() - 1.5); shift <= std::ceil(view.right()); shift += 1.0) {
        // Moving the view once is cheaper than moving each box: for shift -1 a piece at 1.2
        // appears at 0.2, so the view is moved right by 1 to meet it.
        const QRectF shifted = view.translated(-shift, 0);
        for (const ShorePiece& piece : *shores) {
            const QRectF& b = piece.bounds; // often a line of no height or width: no QRectF::intersects
            if (b.left() > shifted.right() || b.right() < shifted.left() || b.top() > shifted.bottom()
                || b.bottom() < shifted.top())
                continue;
            painter.setPen(QPen(shoreColor, piece.level == 1 ? 1.2 : 0.8));
            line.clear();
            for (const QPointF& point : piece.points) {
                const QPointF at = (point + QPointF(shift, 0) - m_centre) * world + origin;
                // Points less than 0.75 pixels, across plus down, from the last kept one are
                // dropped, which thins the dense lines at low zooms.
                if (line.empty() || std::abs(at.x() - line.back().x()) + std::abs(at.y() - line.back().y()) >= 0.75)
                    line.push_back(at);
            }
            // A piece thinned to one point gets it twice, since a polyline needs two points to
            // draw.
            if (line.size() == 1)
                line.push_back(line.front());
            painter.drawPolyline(line.data(), int(line.size()));
        }
    }
    painter.restore();
}

void LocationMapView::drawTiles(QPainter& painter)
{
    // Starts true and is cleared by the first tile the source cannot give yet; without a source it
    // stays true.
    m_drewEveryTile = true;
    if (!m_tiles)
        return;
    // Tiles come from the nearest whole zoom and are stretched to fit: zoom 13.4 uses level 13 at
    // about 1.32 times its size, and 13.6 uses level 14 at about 0.76.
    const int z = std::clamp(int(std::lround(m_zoom)), 0, WM::maxZoom);
    const double scale = std::exp2(m_zoom - z);
    const double tile = WM::tileSize * scale;
    const QPointF topLeft = m_centre * WM::worldSize(m_zoom) - QPointF(width(), height()) / 2.0;
    // The floor matters left of the world's origin: -10 pixels belongs to tile -1, while plain
    // truncation would give 0.
    const int firstX = int(std::floor(topLeft.x() / tile));
    const int firstY = int(std::floor(topLeft.y() / tile));
    const int lastX = int(std::floor((topLeft.x() + width()) / tile));
    const int lastY = int(std::floor((topLeft.y() + height()) / tile));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int y = firstY; y <= lastY; ++y) {
        for (int x = firstX; x <= lastX; ++x) {
            // The wrapped index only selects the image; the target below uses the unwrapped x, so
            // one tile can appear in two copies of the world. Positions without a tile are skipped
            // and do not count as incomplete.
            const std::optional<WM::Tile> index = WM::wrapped({ z, x, y });
            if (!index)
                continue;
            if (const std::optional<QImage> image = m_tiles->tile(*index)) {
                // One pixel of overlap hides the hairline seams of fractional zooms.
                const QRectF target(x * tile - topLeft.x(), y * tile - topLeft.y(), tile + 0.5, tile + 0.5);
                painter.drawImage(target, *image);
            } else {
                m_drewEveryTile = false;
            }
        }
    }
    painter.restore();
}

void LocationMapView::drawMarker(QPainter& painter)
{
    const QPointF point = markerPosition();
    painter.save();
    // A pin whose tip touches the place.
    QPainterPath pin;
    const double radius = 8;
    // The middle of the pin's round head, 17.6 above the place.
    const QPointF head = point - QPointF(0, radius * 2.2);
    pin.moveTo(point);
    pin.cubicTo(point + QPointF(-radius * 0.4, -radius * 0.9), head + QPointF(-radius, radius * 0.6),
        head + QPointF(-radius, 0));
    // Starts at the left of the head and sweeps clockwise over the top to the right, where the
    // second curve leads back to the tip.
    pin.arcTo(QRectF(head - QPointF(radius, radius), QSizeF(radius * 2, radius * 2)), 180, -180);
    pin.cubicTo(head + QPointF(radius, radius * 0.6), point + QPointF(radius * 0.4, -radius * 0.9), point);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(markerColor);
    painter.drawPath(pin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(head, radius * 0.35, radius * 0.35);
    if (!m_name.isEmpty()) {
        QFont font = painter.font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        // The title is shortened to the widget's width less 20, then centred under the pin's tip.
        const QString text = metrics.elidedText(m_name, Qt::ElideMiddle, width() - 20);
        haloText(
            painter, QPointF(point.x() - metrics.horizontalAdvance(text) / 2, point.y() + metrics.ascent() + 3), text);
    }
    painter.restore();
}

void LocationMapView::drawCoordinates(QPainter& painter)
{
    const std::optional<QString> text = Branwick::MediaFormat::coordinates(m_place.latitude, m_place.longitude);
    if (!text)
        return;
    painter.save();
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 0.75);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // The box is the text's size plus 5 on the left and right and 2 above and below, with its
    // lower edge 6 above the widget's.
    const QRectF box(
        6, height() - 6 - metrics.height() - 4, metrics.horizontalAdvance(*text) + 10, metrics.height() + 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 190));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(QColor(0x33, 0x33, 0x33));
    painter.drawText(box, Qt::AlignCenter, *text);
    painter.restore();
}

} // namespace BranwickUI
