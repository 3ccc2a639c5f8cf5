/*
 * Converts between degrees, a world of side 1, pixels and tile indices. Everything passes through
 * the unit world: normalized() and its inverse hold the projection, while the pixel and tile
 * functions only scale its result. Columns wrap around the antimeridian, whereas rows are clamped
 * or rejected because the world ends at its top and bottom edges.
 */
#include "WebMercator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Branwick::WebMercator {

namespace {
double wrapUnit(double x)
{
    x -= std::floor(x);
    return x >= 1.0 ? 0.0 : x; // -1e-17 floors to -1 and leaves exactly 1
}

// The % operator keeps the sign of the index, so with 8 columns -1 stays -1 and needs the addition
// to become 7.
int wrapIndex(int index, int count)
{
    const int rest = index % count;
    return rest < 0 ? rest + count : rest;
}

// The clamp keeps the logarithm finite, since it diverges at the poles. The equator gives 0.5, and
// northern latitudes give less because y grows south.
double mercatorY(double latitude)
{
    const double radians = std::clamp(latitude, -maxLatitude, maxLatitude) * std::numbers::pi / 180.0;
    return 0.5 - std::log(std::tan(std::numbers::pi / 4.0 + radians / 2.0)) / (2.0 * std::numbers::pi);
}
} // namespace

double worldSize(double zoom)
{
    return tileSize * std::exp2(zoom);
}

QPointF normalized(Coordinate coordinate)
{
    // NaN or infinite input lands on the centre of the world, latitude 0 and longitude 0, so no
    // NaN reaches the integer conversion in tileAt().
    if (!std::isfinite(coordinate.latitude) || !std::isfinite(coordinate.longitude))
        return { 0.5, 0.5 };
    return { wrapUnit((coordinate.longitude + 180.0) / 360.0), std::clamp(mercatorY(coordinate.latitude), 0.0, 1.0) };
}

Coordinate coordinate(QPointF normalized)
{
    const double y = std::clamp(normalized.y(), 0.0, 1.0);
    const double latitude = std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * y))) * 180.0 / std::numbers::pi;
    return { latitude, wrapUnit(normalized.x()) * 360.0 - 180.0 };
}

QPointF pixel(Coordinate coordinate, double zoom)
{
    return normalized(coordinate) * worldSize(zoom);
}

Coordinate coordinate(QPointF pixel, double zoom)
{
    return coordinate(pixel / worldSize(zoom));
}

Tile tileAt(Coordinate coordinate, int zoom)
{
    zoom = std::clamp(zoom, 0, maxZoom);
    const int count = 1 << zoom;
    const QPointF point = normalized(coordinate) * count;
    // y can be exactly 1 at the southern edge: at zoom 2 that is row 4 of 0 to 3, and the clamp
    // brings it back to 3.
    return { zoom, std::clamp(int(std::floor(point.x())), 0, count - 1),
        std::clamp(int(std::floor(point.y())), 0, count - 1) };
}

std::optional<Tile> wrapped(Tile tile)
{
    if (tile.z < 0 || tile.z > maxZoom)
        return std::nullopt;
    const int count = 1 << tile.z;
    if (tile.y < 0 || tile.y >= count)
        return std::nullopt;
    return Tile { tile.z, wrapIndex(tile.x, count), tile.y };
}

double zoomToFit(Coordinate centre, double latitudeSpan, double longitudeSpan, QSizeF size)
{
    // Written as negated comparisons so that NaN spans are turned away too.
    if (size.isEmpty() || !(latitudeSpan > 0) || !(longitudeSpan > 0))
        return 0;
    const double width = std::min(longitudeSpan, 360.0) / 360.0;
    const double top = mercatorY(centre.latitude + latitudeSpan / 2.0);
    const double bottom = mercatorY(centre.latitude - latitudeSpan / 2.0);
    const double height = bottom - top;
    // A span of 90° is a quarter of the world, so a view 1024 pixels wide gives log2(1024 / 64) =
    // 4.
    double zoom = std::log2(size.width() / (tileSize * width));
    // The height is 0 when both edges lie beyond the same latitude limit, and then the width alone
    // decides. Otherwise the smaller zoom wins so that both spans fit.
    if (height > 0)
        zoom = std::min(zoom, std::log2(size.height() / (tileSize * height)));
    return std::isfinite(zoom) ? std::clamp(zoom, 0.0, double(maxZoom)) : 0.0;
}

} // namespace Branwick::WebMercator
