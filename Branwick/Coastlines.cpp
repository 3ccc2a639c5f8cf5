/*
 * Loads coastline polylines from a binned netCDF file, in which the world is cut into equal bins
 * and points are stored as 16-bit offsets from a bin's corner. A small wrapper owns the open file
 * and turns each failed call or unexpected shape into a CoastlineError carrying the path. The
 * reader first loads all lists and checks their sizes against each other, then walks bins, their
 * segments and the segments' points, converting offsets to degrees. Inconsistent data aborts the
 * whole read, so no partial result is returned.
 */
#include "Coastlines.h"

#include <QFile>
#include <QFileInfo>

#include <netcdf.h>

#include <cstdint>
#include <type_traits>

namespace Branwick {

// what() gives path and message joined as UTF-8, while the two are also kept apart for callers
// that show them separately.
CoastlineError::CoastlineError(const QString& path, const QString& message)
    : std::runtime_error((path + QStringLiteral(": ") + message).toStdString())
    , m_path(path)
    , m_message(message)
{
}

namespace Coastlines {

namespace {

// Level 5 and 6 pieces trace Antarctica's grounding line; the ice front is drawn instead.
constexpr int maxLevel = 4;

// Owns the netCDF id for its lifetime. Copying is disabled because two owners would close the same
// id twice.
class NetCDFFile {
public:
    explicit NetCDFFile(const QString& path)
        : m_path(path)
    {
        // If opening fails, check throws out of the constructor and the destructor does not run,
        // so nc_close is not called on an id that was never opened.
        check(nc_open(QFile::encodeName(path).constData(), NC_NOWRITE, &m_id));
        m_open = true;
    }
    ~NetCDFFile()
    {
        if (m_open)
            nc_close(m_id);
    }
    NetCDFFile(const NetCDFFile&) = delete;
    NetCDFFile& operator=(const NetCDFFile&) = delete;

    [[noreturn]] void fail(const QString& message) const { throw CoastlineError(m_path, message); }

    void check(int status) const
    {
        if (status != NC_NOERR)
            fail(QString::fromUtf8(nc_strerror(status)));
    }

    // The whole one-dimensional variable, read as T (netCDF converts between integer types).
    template <class T> std::vector<T> values(const char* name) const
    {
        int variable = 0;
        if (nc_inq_varid(m_id, name, &variable) != NC_NOERR)
            fail(QStringLiteral("no variable %1").arg(QLatin1String(name)));
        int dimensions = 0;
        check(nc_inq_varndims(m_id, variable, &dimensions));
        // Must come before nc_inq_vardimid, which writes one id per dimension: with more than one
        // it would write past the single int below.
        if (dimensions != 1)
            fail(QStringLiteral("%1 is not a list").arg(QLatin1String(name)));
        int dimension = 0;
        check(nc_inq_vardimid(m_id, variable, &dimension));
        std::size_t length = 0;
        check(nc_inq_dimlen(m_id, dimension, &length));
        std::vector<T> result(length);
        if (length == 0)
            return result;
        int status = NC_NOERR;
        // The element type picks the netCDF call. A stored value that does not fit the type makes
        // the call return a range error, which check turns into an exception.
        if constexpr (std::is_same_v<T, int>)
            status = nc_get_var_int(m_id, variable, result.data());
        else if constexpr (std::is_same_v<T, short>)
            status = nc_get_var_short(m_id, variable, result.data());
        else
            status = nc_get_var_schar(m_id, variable, result.data());
        check(status);
        return result;
    }

    // A single number is stored as a list of length one, so any other length is refused.
    int scalar(const char* name) const
    {
        const std::vector<int> value = values<int>(name);
        if (value.size() != 1)
            fail(QStringLiteral("%1 is not one number").arg(QLatin1String(name)));
        return value.front();
    }

private:
    QString m_path;
    int m_id = 0;
    bool m_open = false;
};

} // namespace

std::vector<CoastlineSegment> read(const QString& path)
{
    const NetCDFFile file(path);
    const int binMinutes = file.scalar("Bin_size_in_minutes");
    const int binsAcross = file.scalar("N_bins_in_360_longitude_range");
    const int binsDown = file.scalar("N_bins_in_180_degree_latitude_range");
    // Bins must cover exactly 21600 by 10800 minutes: with 120-minute bins that means 180 across
    // and 90 down. The products are taken in 64 bits so that large counts from the file cannot
    // overflow and pass by accident.
    if (binMinutes <= 0 || binsAcross <= 0 || binsDown <= 0 || std::int64_t(binsAcross) * binMinutes != 360 * 60
        || std::int64_t(binsDown) * binMinutes != 180 * 60)
        file.fail(QStringLiteral("the bins do not tile the world"));

    const auto firstSegment = file.values<int>("Id_of_first_segment_in_a_bin");
    const auto segmentCount = file.values<short>("N_segments_in_a_bin");
    const auto segmentInfo = file.values<int>("Embedded_npts_levels_exit_entry_for_a_segment");
    const auto firstPoint = file.values<int>("Id_of_first_point_in_a_segment");
    const auto dx = file.values<short>("Relative_longitude_from_SW_corner_of_bin");
    const auto dy = file.values<short>("Relative_latitude_from_SW_corner_of_bin");
    const std::size_t bins = std::size_t(binsAcross) * std::size_t(binsDown);
    // The loop below indexes both lists by bin without further checks and relies on this.
    if (firstSegment.size() != bins || segmentCount.size() != bins)
        file.fail(QStringLiteral("the bin lists do not hold one entry per bin"));
    if (firstPoint.size() != segmentInfo.size() || dx.size() != dy.size())
        file.fail(QStringLiteral("the segment or point lists differ in length"));

    const double binDegrees = binMinutes / 60.0;
    // Offsets run from 0 to 65535 across a bin, so 65535 lands on the opposite edge, where the
    // neighbouring bin begins.
    const double step = binDegrees / 65535.0;
    std::vector<CoastlineSegment> segments;
    for (std::size_t bin = 0; bin < bins; ++bin) {
        // Bins are numbered eastwards from longitude 0, row by row from the north. With 2-degree
        // bins, bin 0 has its south-west corner at 88 north, 0 east, and bin 180 starts the next
        // row at 86 north. Longitudes therefore run up to 360 and are not folded to negative
        // values.
        const double west = double(bin % std::size_t(binsAcross)) * binDegrees;
        const double south = 90.0 - double(bin / std::size_t(binsAcross) + 1) * binDegrees;
        const std::int64_t first = firstSegment[bin];
        const std::int64_t count = segmentCount[bin];
        if (count == 0)
            continue;
        // An empty bin was skipped above, so its first id is not examined. The sum is 64-bit and
        // cannot wrap.
        if (first < 0 || count < 0 || first + count > std::int64_t(segmentInfo.size()))
            file.fail(QStringLiteral("bin %1 names segments that are not there").arg(bin));
        for (std::int64_t s = first; s < first + count; ++s) {
            // Packed as point count from bit 9 up and level in bits 6 to 8; the low six bits are
            // not used here. 2624 is 5 * 512 + 64, so five points at level 1. The unsigned type
            // keeps the shift from dragging in a sign bit.
            const auto info = std::uint32_t(segmentInfo[std::size_t(s)]);
            const std::int64_t points = info >> 9;
            const int level = int((info >> 6) & 7);
            const std::int64_t start = firstPoint[std::size_t(s)];
            if (start < 0 || start + points > std::int64_t(dx.size()))
                file.fail(QStringLiteral("segment %1 names points that are not there").arg(s));
            // Comes after the range check, so a segment with a bad point range fails the read even
            // if its level would have been dropped. Fewer than two points make no line.
            if (level < 1 || level > maxLevel || points < 2)
                continue;
            CoastlineSegment segment;
            segment.level = level;
            segment.points.reserve(std::size_t(points));
            for (std::int64_t p = start; p < start + points; ++p) {
                // The offsets were read as signed shorts; the cast restores the upper half of the
                // range, so a stored -1 counts as 65535 and not as a step outside the bin.
                segment.points.push_back({ south + std::uint16_t(dy[std::size_t(p)]) * step,
                    west + std::uint16_t(dx[std::size_t(p)]) * step });
            }
            segments.push_back(std::move(segment));
        }
    }
    return segments;
}

// The order of the names is the order of preference: the first that exists as a regular file wins,
// and none is returned when the folder holds none of them. The contents are not examined until
// read opens the file.
std::optional<QString> installedPath(const QString& folder)
{
    for (const char* name : { "binned_GSHHS_i.nc", "binned_GSHHS_l.nc", "binned_GSHHS_c.nc" }) {
        const QString path = folder + u'/' + QLatin1String(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

} // namespace Coastlines

} // namespace Branwick
