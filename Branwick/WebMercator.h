#pragma once

// The spherical Web-Mercator projection that XYZ map tiles use: latitudes and longitudes to
// positions on a square world of 256 × 2^zoom pixels, x growing east from the antimeridian and y
// growing south from the top edge (85.0511° N), and the tiles that cover it.
// Pure functions; any thread.

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace Branwick::WebMercator {

// Beyond this latitude the square world ends; points nearer a pole are drawn on its edge.
inline constexpr double maxLatitude = 85.051128779806589;
inline constexpr int tileSize = 256;
inline constexpr int maxZoom = 19;

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

struct Tile {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const Tile&) const = default;
};

// Pixels along one side of the world at zoom (fractional zooms allowed).
double worldSize(double zoom);

// The position on a world of side 1: x in [0, 1) with the antimeridian at 0, y in [0, 1] with
// the latitude clamped to ±maxLatitude. Longitudes outside ±180 wrap around.
QPointF normalized(Coordinate coordinate);
// The inverse: x wraps around the world, y is clamped to [0, 1].
Coordinate coordinate(QPointF normalized);

// The pixel of the world at zoom.
QPointF pixel(Coordinate coordinate, double zoom);
Coordinate coordinate(QPointF pixel, double zoom);

// The tile at zoom (an integer in [0, maxZoom]) that holds the coordinate.
Tile tileAt(Coordinate coordinate, int zoom);
// A tile index reached by panning past the edges of the world: x wraps around the antimeridian;
// a row above or below the world is no tile.
std::optional<Tile> wrapped(Tile tile);

// The zoom at which a region of latitudeSpan × longitudeSpan degrees centred on centre just fits
// in a view of size pixels, clamped to [0, maxZoom]. The latitude span is measured on the
// projection, so it shrinks towards the poles as the world stretches there.
double zoomToFit(Coordinate centre, double latitudeSpan, double longitudeSpan, QSizeF size);

} // namespace Branwick::WebMercator
