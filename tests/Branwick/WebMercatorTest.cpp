#include "Branwick/WebMercator.h"
#include "Branwick/GeoURI.h"

#include <gtest/gtest.h>

#include <limits>

namespace WM = Branwick::WebMercator;

namespace {

struct MercatorPlaceCase {
    const char* name;
    WM::Coordinate place;
    int zoom;
    WM::Tile tile;
    QPointF pixel;
};

class ProjectionOfPlace : public testing::TestWithParam<MercatorPlaceCase> { };

TEST_P(ProjectionOfPlace, LandsOnItsTileAndPixel)
{
    const MercatorPlaceCase& c = GetParam();
    EXPECT_EQ(WM::tileAt(c.place, c.zoom), c.tile) << c.name;
    const QPointF pixel = WM::pixel(c.place, c.zoom);
    EXPECT_NEAR(pixel.x(), c.pixel.x(), 1e-6) << c.name;
    EXPECT_NEAR(pixel.y(), c.pixel.y(), 1e-6) << c.name;
    // Back from the pixel: the same place, with a pole drawn on the world's edge.
    const WM::Coordinate back = WM::coordinate(pixel, c.zoom);
    EXPECT_NEAR(back.latitude, std::clamp(c.place.latitude, -WM::maxLatitude, WM::maxLatitude), 1e-9) << c.name;
    EXPECT_NEAR(std::remainder(back.longitude - c.place.longitude, 360.0), 0.0, 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Places, ProjectionOfPlace,
    testing::Values(MercatorPlaceCase { "origin", { 0, 0 }, 0, { 0, 0, 0 }, { 128, 128 } },
        MercatorPlaceCase {
            "Paris", { 48.8566, 2.3522 }, 10, { 10, 518, 352 }, { 132784.8197688889, 90184.98169374722 } },
        MercatorPlaceCase {
            "Sydney", { -33.8688, 151.2093 }, 12, { 12, 3768, 2457 }, { 964717.0082133333, 629242.3326656377 } },
        MercatorPlaceCase {
            "Reykjavik", { 64.1466, -21.9426 }, 5, { 5, 14, 8 }, { 3596.6839466666665, 2177.12273502447 } },
        // Nearer a pole than the square world reaches: on its top or bottom edge, in the edge tile.
        MercatorPlaceCase { "south pole", { -90, 0 }, 4, { 4, 8, 15 }, { 2048, 4096 } },
        MercatorPlaceCase { "near the north pole", { 89.9, 45 }, 2, { 2, 2, 0 }, { 640, 0 } },
        // The antimeridian belongs to the west edge of the world, whichever side names it.
        MercatorPlaceCase { "180 east", { 0, 180 }, 3, { 3, 0, 4 }, { 0, 1024 } },
        MercatorPlaceCase { "180 west", { 0, -180 }, 3, { 3, 0, 4 }, { 0, 1024 } },
        MercatorPlaceCase { "just west of it", { 0, 179.999 }, 3, { 3, 7, 4 }, { 2047.9943111111111, 1024 } },
        MercatorPlaceCase { "190 east is 170 west", { 0, 190 }, 1, { 1, 0, 1 }, { 14.222222222222221, 256 } }));

TEST(WebMercator, TilesPastTheEdgesWrapAcrossTheAntimeridianButNotThePoles)
{
    EXPECT_EQ(WM::wrapped({ 3, -1, 2 }), (WM::Tile { 3, 7, 2 }));
    EXPECT_EQ(WM::wrapped({ 3, 8, 2 }), (WM::Tile { 3, 0, 2 }));
    EXPECT_EQ(WM::wrapped({ 3, -17, 2 }), (WM::Tile { 3, 7, 2 }));
    EXPECT_EQ(WM::wrapped({ 0, -5, 0 }), (WM::Tile { 0, 0, 0 }));
    EXPECT_EQ(WM::wrapped({ 3, 0, -1 }), std::nullopt);
    EXPECT_EQ(WM::wrapped({ 3, 0, 8 }), std::nullopt);
    EXPECT_EQ(WM::wrapped({ 20, 0, 0 }), std::nullopt);
    EXPECT_EQ(WM::wrapped({ -1, 0, 0 }), std::nullopt);
    // Zooms outside the tiles' range are clamped, never shifted past an int.
    EXPECT_EQ(WM::tileAt({ 0, 0 }, 40).z, WM::maxZoom);
    EXPECT_EQ(WM::tileAt({ 0, 0 }, -3), (WM::Tile { 0, 0, 0 }));
    // A point with no position is the middle of the world, not a NaN that poisons a camera.
    const QPointF nowhere = WM::normalized({ std::numeric_limits<double>::quiet_NaN(), 10 });
    EXPECT_EQ(nowhere, QPointF(0.5, 0.5));
}

TEST(WebMercator, TheInitialRegionFitsTheViewAndNarrowsTowardsThePoles)
{
    // 0.02° of latitude on a 150 px high map is what limits a wide map at the equator.
    EXPECT_NEAR(WM::zoomToFit({ 0, 0 }, 0.02, 0.02, { 300, 150 }), 13.364527969275004, 1e-6);
    // At 60° the projection doubles the latitude span: one zoom step less.
    EXPECT_NEAR(WM::zoomToFit({ 60, 10 }, 0.02, 0.02, { 300, 150 }), 12.36452792533032, 1e-6);
    // A narrow map is limited by the longitude span instead.
    EXPECT_NEAR(WM::zoomToFit({ 0, 0 }, 0.02, 0.02, { 100, 150 }), 12.779565475879124, 1e-6);
    // At the edge of the world half of the region is beyond it.
    EXPECT_NEAR(WM::zoomToFit({ 85.05, 0 }, 0.02, 0.02, { 300, 150 }), 10.676797352719245, 1e-6);
    EXPECT_EQ(WM::zoomToFit({ 0, 0 }, 0.02, 0.02, { 0, 150 }), 0);
    EXPECT_EQ(WM::zoomToFit({ 0, 0 }, 1e-12, 1e-12, { 300, 150 }), WM::maxZoom);
    EXPECT_EQ(WM::zoomToFit({ 0, 0 }, 180, 360, { 10, 10 }), 0);
}

TEST(GeoURI, DecimalDegreesWithoutExponentsOrTrailingZeros)
{
    EXPECT_EQ(Branwick::geoURI(48.8584, 2.2945).toString(), QStringLiteral("geo:48.8584,2.2945"));
    EXPECT_EQ(Branwick::geoURI(-33.5, 151).toString(), QStringLiteral("geo:-33.5,151"));
    EXPECT_EQ(Branwick::geoURI(0.00001, -0.00000001).toString(), QStringLiteral("geo:0.00001,0"));
    EXPECT_EQ(Branwick::geoURI(12.123456789, 190).toString(), QStringLiteral("geo:12.1234568,-170"));
    EXPECT_EQ(Branwick::geoURI(95, 0).toString(), QStringLiteral("geo:90,0"));
    EXPECT_TRUE(Branwick::geoURI(std::numeric_limits<double>::infinity(), 0).isEmpty());
}

} // namespace
