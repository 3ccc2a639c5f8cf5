/*
 * Places each latitude and longitude on the unit sphere and keeps the tree as nothing but an
 * ordering of point indices. The constructor fills m_vectors before build arranges m_order, since
 * the ordering reads the vectors. search walks the same ranges with the same middle and axis rule
 * as build, so the two must change together. Comparisons use squared chords, and nearest first
 * converts its limit in metres to that measure.
 */
#include "GeoPointIndex.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Branwick {

namespace {

double axisValue(double x, double y, double z, int axis)
{
    return axis == 0 ? x : axis == 1 ? y : z;
}

} // namespace

GeoPointIndex::GeoPointIndex(const std::vector<Point>& points)
{
    m_vectors.reserve(points.size());
    for (const Point& point : points)
        m_vectors.push_back(unitVector(point));
    m_order.resize(points.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = i;
    build(0, m_order.size(), 0);
}

GeoPointIndex::Vector GeoPointIndex::unitVector(Point point)
{
    const double lat = point.latitude * std::numbers::pi / 180;
    const double lon = point.longitude * std::numbers::pi / 180;
    return { std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat) };
}

double GeoPointIndex::squaredChord(const Vector& a, const Vector& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

double GeoPointIndex::distance(Point a, Point b)
{
    const double chord = std::sqrt(squaredChord(unitVector(a), unitVector(b)));
    // Rounding can lift half the chord of opposite points just above 1, where asin would give NaN.
    return 2 * earthRadius * std::asin(std::min(1.0, chord / 2));
}

void GeoPointIndex::build(std::size_t begin, std::size_t end, int depth)
{
    if (end - begin <= 1)
        return;
    const int axis = depth % 3;
    const std::size_t middle = begin + (end - begin) / 2;
    // This only partitions: values equal to the middle's may land on either side of it. Five
    // points give middle 2 and the subranges [0, 2) and [3, 5).
    std::nth_element(
        m_order.begin() + begin, m_order.begin() + middle, m_order.begin() + end, [&](std::size_t a, std::size_t b) {
            const Vector& va = m_vectors[a];
            const Vector& vb = m_vectors[b];
            return axisValue(va.x, va.y, va.z, axis) < axisValue(vb.x, vb.y, vb.z, axis);
        });
    build(begin, middle, depth + 1);
    build(middle + 1, end, depth + 1);
}

void GeoPointIndex::search(std::size_t begin, std::size_t end, int depth, const Vector& target, double& best,
    std::optional<std::size_t>& bestIndex) const
{
    if (begin >= end)
        return;
    const int axis = depth % 3;
    const std::size_t middle = begin + (end - begin) / 2;
    const std::size_t index = m_order[middle];
    const Vector& node = m_vectors[index];

    const double squared = squaredChord(node, target);
    // best starts as the caller's limit with no index, so a point exactly at the limit is
    // accepted; later ties go to the lower index.
    if (squared < best || (squared == best && (!bestIndex || index < *bestIndex))) {
        best = squared;
        bestIndex = index;
    }

    const double offset = axisValue(target.x, target.y, target.z, axis) - axisValue(node.x, node.y, node.z, axis);
    // The target's own side goes first, because a smaller best lets the test below skip more of
    // the far side.
    const bool leftFirst = offset < 0;
    if (leftFirst)
        search(begin, middle, depth + 1, target, best, bestIndex);
    else
        search(middle + 1, end, depth + 1, target, best, bestIndex);
    // The far side can only hold a point as near when the splitting plane is no farther than the
    // best so far; equality is kept so that a tie with a lower index is still found.
    if (offset * offset <= best) {
        if (leftFirst)
            search(middle + 1, end, depth + 1, target, best, bestIndex);
        else
            search(begin, middle, depth + 1, target, best, bestIndex);
    }
}

std::optional<std::size_t> GeoPointIndex::nearest(double latitude, double longitude, double maximumDistance) const
{
    // The negated comparison rejects a NaN distance as well as a negative one.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !(maximumDistance >= 0))
        return std::nullopt;
    // Past half a turn the sine would shrink again, so larger limits, infinity included, stop at
    // pi, a chord of 2.
    const double angle = std::min(maximumDistance / earthRadius, std::numbers::pi);
    const double chord = 2 * std::sin(angle / 2);
    double best = chord * chord;
    std::optional<std::size_t> bestIndex;
    search(0, m_order.size(), 0, unitVector({ latitude, longitude }), best, bestIndex);
    return bestIndex;
}

} // namespace Branwick
