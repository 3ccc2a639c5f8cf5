#pragma once

// A small map of one place: the shorelines of the installed GSHHG data drawn on a plain
// background (or that background alone when the data are not installed), tiles over them when the
// user has chosen a tile address, and on top a marker titled with the place's name and the
// coordinates in the lower leading corner. It opens on a region of 0.02° × 0.02° around the place;
// dragging pans, the wheel and the + and − buttons zoom, and nothing rotates or tilts. The button
// in the top trailing corner, "Open in Maps", hands a "geo:" address to the desktop's maps
// application.
//
// Thread affinity: GUI thread only. Owned by its parent widget; shares its tile source.

#include "Branwick/WebMercator.h"

#include <QWidget>

#include <memory>

class QToolButton;

namespace BranwickUI {

class MapTileSource;

class LocationMapView : public QWidget {
    Q_OBJECT
public:
    static constexpr double initialSpan = 0.02;
    static constexpr int mapHeight = 150;

    // tiles: none draws no tiles.
    LocationMapView(Branwick::WebMercator::Coordinate place, const QString& name,
        std::shared_ptr<MapTileSource> tiles = {}, QWidget* parent = nullptr);
    ~LocationMapView() override;

    // "location-map-" with the latitude, "-" and the longitude: a map of other coordinates is
    // another map, opened on its own place rather than where this one was panned to.
    static QString identity(Branwick::WebMercator::Coordinate place);
    QString identity() const { return identity(m_place); }

    Branwick::WebMercator::Coordinate place() const { return m_place; }
    // Shows another place as a new map would: on its own region, whatever the camera was. Cheaper
    // than a new map when the info view steps from item to item.
    void setPlace(Branwick::WebMercator::Coordinate place);
    const QString& name() const { return m_name; }
    void setName(const QString& name);
    MapTileSource* tiles() const { return m_tiles.get(); }
    void setTiles(std::shared_ptr<MapTileSource> tiles);

    QToolButton* openButton() const { return m_openButton; }
    QToolButton* zoomInButton() const { return m_zoomIn; }
    QToolButton* zoomOutButton() const { return m_zoomOut; }

    double zoom() const { return m_zoom; }
    // Where the marker's point is drawn, in this widget's coordinates.
    QPointF markerPosition() const;
    // The coordinate under the widget's centre.
    Branwick::WebMercator::Coordinate centre() const;

    // Whether the shorelines were drawn at the last paint (false while they load or without data).
    bool drewShorelines() const { return m_drewShorelines; }
    // Whether the last paint had every tile it covers (true without tiles); a tile that failed
    // never comes, so this stays false over it.
    bool drewEveryTile() const { return m_drewEveryTile; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void fitInitialRegion();
    void zoomBy(double steps, QPointF anchor);
    void clampCentre();
    QPointF toWidget(QPointF normalizedPoint) const;
    void drawShorelines(QPainter& painter);
    void drawTiles(QPainter& painter);
    void drawMarker(QPainter& painter);
    void drawCoordinates(QPainter& painter);

    Branwick::WebMercator::Coordinate m_place;
    QString m_name;
    std::shared_ptr<MapTileSource> m_tiles;
    // The camera: the normalized world point under the centre (x may leave [0, 1) while panning
    // across the antimeridian) and the zoom.
    QPointF m_centre;
    double m_zoom = 0;
    bool m_cameraMoved = false;
    bool m_drewShorelines = false;
    bool m_drewEveryTile = true;
    std::optional<QPointF> m_dragFrom;
    QToolButton* m_openButton = nullptr;
    QToolButton* m_zoomIn = nullptr;
    QToolButton* m_zoomOut = nullptr;
};

} // namespace BranwickUI
