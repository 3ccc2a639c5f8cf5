#pragma once

// Finds the nearest of a fixed set of points on the Earth, by great-circle distance on a sphere,
// across the poles and the antimeridian alike. A k-d tree over the points' unit vectors: the chord
// between two unit vectors grows with the arc between them, so the nearest by chord is the nearest
// on the sphere. Built once; queries cost about log n.
//
// Immutable after construction: queries from any thread.

#include <cstddef>
#include <optional>
#include <vector>

namespace Branwick {

class GeoPointIndex {
public:
    struct Point {
        double latitude = 0; // degrees
        double longitude = 0; // degrees
    };

    // Mean Earth radius, metres.
    static constexpr double earthRadius = 6'371'008.8;

    explicit GeoPointIndex(const std::vector<Point>& points);

    // The index (in the constructor's list) of the point nearest to latitude, longitude within
    // maximumDistance metres; of equally near points, the one listed first. None when there is none.
    std::optional<std::size_t> nearest(double latitude, double longitude, double maximumDistance) const;

    std::size_t size() const { return m_vectors.size(); }

    // Great-circle distance in metres.
    static double distance(Point a, Point b);

private:
    struct Vector {
        double x = 0, y = 0, z = 0;
    };
    static Vector unitVector(Point point);
    static double squaredChord(const Vector& a, const Vector& b);

    void build(std::size_t begin, std::size_t end, int depth);
    void search(std::size_t begin, std::size_t end, int depth, const Vector& target, double& best,
        std::optional<std::size_t>& bestIndex) const;

    std::vector<Vector> m_vectors;
    // Point indices in tree order: the middle of each range is its node, split on axis depth % 3.
    std::vector<std::size_t> m_order;
};

} // namespace Branwick
