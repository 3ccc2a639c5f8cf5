#pragma once

// The world's shorelines from the binned netCDF files of the GSHHG data set (as the Debian package
// gmt-gshhg-low installs them), for the map's base layer: every shore piece as a line of
// coordinates. The data cut each shoreline at the edges of square bins, so a piece is a line, not
// a closed area; only the Antarctic ice front is kept, not its grounding line.
// Pure reads; any thread.

#include "WebMercator.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace Branwick {

// A coastline file that cannot be opened or does not hold consistent bins, segments and points.
class CoastlineError : public std::runtime_error {
public:
    CoastlineError(const QString& path, const QString& message);
    const QString& path() const { return m_path; }
    const QString& message() const { return m_message; }

private:
    QString m_path;
    QString m_message;
};

// Longitudes run east from Greenwich, from 0 to 360, so no piece jumps across the antimeridian.
struct CoastlineSegment {
    // 1 the shore of land against the sea, 2 of a lake, 3 of an island in a lake, 4 of a pond on it.
    int level = 1;
    std::vector<WebMercator::Coordinate> points;
    bool operator==(const CoastlineSegment&) const = default;
};

namespace Coastlines {

// Throws CoastlineError.
std::vector<CoastlineSegment> read(const QString& path);

// The most detailed shoreline file installed in folder that is not too heavy to draw (the
// intermediate set, else the low, else the crude one); none when the package is absent.
std::optional<QString> installedPath(const QString& folder = QStringLiteral("/usr/share/gmt-gshhg"));

} // namespace Coastlines

} // namespace Branwick
