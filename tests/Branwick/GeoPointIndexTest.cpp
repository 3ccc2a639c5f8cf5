// The nearest-point index against a plain scan of every point, over the whole globe.

#include "Branwick/GeoPointIndex.h"

#include <gtest/gtest.h>

#include <random>

using namespace Branwick;

namespace {

// Reference answer for the index: it measures every point, so it has no shortcuts that could go
// wrong near the poles or the antimeridian.
std::optional<std::size_t> scanned(
    const std::vector<GeoPointIndex::Point>& points, GeoPointIndex::Point target, double maximumDistance)
{
    std::optional<std::size_t> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double distance = GeoPointIndex::distance(points[i], target);
        // The limit is inclusive, and the strict comparison keeps the earliest of equally distant
        // points.
        if (distance <= maximumDistance && (!best || distance < bestDistance)) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

TEST(GeoPointIndex, FindsWhatAScanOfEveryPointFinds)
{
    // The fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> latitude(-90, 90);
    std::uniform_real_distribution<double> longitude(-180, 180);
    std::vector<GeoPointIndex::Point> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back({ latitude(random), longitude(random) });
    // Crowds where the coordinates wrap: the poles and the antimeridian.
    for (int i = 0; i < 200; ++i) {
        // The latitude climbs from 89.5 to 89.9975 at i = 199 and so stays below 90.
        points.push_back({ 89.5 + i * 0.0025, longitude(random) });
        // Odd and even points fall on opposite sides of the antimeridian, so a near neighbour may
        // have a longitude of the other sign.
        points.push_back({ latitude(random) / 10, i % 2 ? 179.99 - i * 0.001 : -179.99 + i * 0.001 });
    }
    const GeoPointIndex index(points);

    std::vector<GeoPointIndex::Point> targets { { 90, 0 }, { -90, 0 }, { 0, 180 }, { 0, -180 }, { 10, 179.9999 } };
    for (int i = 0; i < 2000; ++i)
        targets.push_back({ latitude(random), longitude(random) });
    // Limits are in metres: 1e9 exceeds any distance on Earth, while 20 km leaves some targets
    // with possibly no point in reach.
    for (const double maximumDistance : { 1e9, 300'000.0, 20'000.0 }) {
        for (const auto& target : targets) {
            const auto found = index.nearest(target.latitude, target.longitude, maximumDistance);
            const auto expected = scanned(points, target, maximumDistance);
            // Stops the test on a mismatch, so the dereference of the expected value below is
            // reached only when it exists.
            ASSERT_EQ(found.has_value(), expected.has_value()) << target.latitude << "," << target.longitude;
            if (found) {
                // Equal distances may pick either of the tied points; compare the distances.
                EXPECT_DOUBLE_EQ(GeoPointIndex::distance(points[*found], target),
                    GeoPointIndex::distance(points[*expected], target));
            }
        }
    }
}

TEST(GeoPointIndex, TiesGoToTheFirstListedAndTheLimitCounts)
{
    // The first three points all lie one degree from the origin, and the fourth repeats the first.
    const GeoPointIndex index({ { 0, 1 }, { 0, -1 }, { 1, 0 }, { 0, 1 } });
    EXPECT_EQ(index.nearest(0, 0, 1e9), std::optional<std::size_t>(0));
    EXPECT_EQ(index.nearest(0, 0.9, 1e9), std::optional<std::size_t>(0)) << "the duplicate listed later loses";
    const double oneDegree = GeoPointIndex::distance({ 0, 0 }, { 0, 1 });
    // One degree of a great circle on a sphere of radius 6,371 km is about 111,195 m.
    EXPECT_NEAR(oneDegree, 111'195, 1);
    EXPECT_FALSE(index.nearest(0, 0, oneDegree * 0.99));
    EXPECT_FALSE(GeoPointIndex({}).nearest(0, 0, 1e9));
    // A NaN coordinate yields no result, even with an unlimited search distance.
    EXPECT_FALSE(index.nearest(std::nan(""), 0, 1e9));
}

} // namespace
