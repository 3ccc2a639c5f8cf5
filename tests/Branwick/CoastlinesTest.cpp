/*
 * Checks the reading of binned shorelines by writing small netCDF files with the C library and
 * comparing the segments that come back. A Fixture starts out as a consistent file. One test
 * writes it unchanged and checks the coordinates, while another spoils one aspect before each
 * write and expects a CoastlineError carrying the path. The last test checks which data file is
 * picked from a folder by its name.
 */
#include "Branwick/Coastlines.h"

#include "support/TemporaryFolder.h"

#include <QFile>

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdint>
#include <vector>

using Branwick::CoastlineError;
using Branwick::CoastlineSegment;
namespace Coastlines = Branwick::Coastlines;

namespace {

// A binned shoreline file in the layout of the GSHHG data: 90° bins, so eight of them, numbered
// from the north-west, row by row.
struct Fixture {
    // 5400 minutes are 90°, so 360 / 90 gives four bins across and 180 / 90 gives two down. The
    // three values must agree, or the file is refused.
    int binMinutes = 90 * 60;
    int binsAcross = 4;
    int binsDown = 2;
    // Together with the counts below, this gives bin 0 the segments 0 to 2 and bin 5 the segment
    // 3; the other bins have none.
    std::vector<int> firstSegment { 0, 0, 0, 0, 0, 3, 0, 0 };
    std::vector<short> segmentCount { 3, 0, 0, 0, 0, 1, 0, 0 };
    std::vector<int> segmentInfo;
    // Segment lengths of 3, 2, 1 and 2 give the starts 0, 3, 5 and 6. The last segment ends at 8,
    // the size of dx and dy.
    std::vector<int> firstPoint { 0, 3, 5, 6 };
    std::vector<short> dx;
    std::vector<short> dy;
    // When false, only the latitude variable is left out; the longitudes are still written.
    bool withPoints = true;

    Fixture()
    {
        // Packs the point count from bit 9 upwards, the level into bits 6 to 8, and two more
        // three-bit values below it. Three points at level 1 give 1536 + 64 + 16 + 1 = 1617.
        const auto info = [](int points, int level) { return points << 9 | level << 6 | 2 << 3 | 1; };
        // Bin 0 (0° to 90° E, 0° to 90° N): a shore of three points, an Antarctic grounding line
        // (level 6) and a single point; bin 5 (90° to 180° E, south): a lake shore.
        segmentInfo = { info(3, 1), info(2, 6), info(1, 1), info(2, 2) };
        // Stored signed: -1 is 65535, the bin's east edge, and -32768 is 32768, its middle.
        dx = { 0, -32768, -1, 0, 100, 5, 0, -1 };
        dy = { 0, 16384, -1, 0, 100, 5, -32768, -32768 };
    }

    // Returns void because the fatal ASSERT macros need that; the lambda below returns an id and
    // so uses EXPECT. A fatal failure leaves this function only, and the caller carries on.
    void write(const QString& path) const
    {
        int file = 0;
        // NC_CLOBBER allows an existing file to be replaced, which the spoiled cases need because
        // they write to the same path in turn.
        ASSERT_EQ(nc_create(QFile::encodeName(path).constData(), NC_CLOBBER, &file), NC_NOERR);
        const auto dimension = [&](const char* name, std::size_t length) {
            int id = 0;
            EXPECT_EQ(nc_def_dim(file, name, length, &id), NC_NOERR) << name;
            return id;
        };
        const int scalar = dimension("Dimension_of_scalar", 1);
        // The length is taken from the vector as it stands. With one bin removed, the file is
        // still valid netCDF, but it lists 7 bins where the grid has 4 * 2 = 8.
        const int binDim = dimension("Dimension_of_bin_arrays", firstSegment.size());
        const int segmentDim = dimension("Dimension_of_segment_arrays", segmentInfo.size());
        const int pointDim = dimension("Dimension_of_point_arrays", dx.size());
        // The data pointer is borrowed, and the type decides how it is cast when written, so the
        // two must match.
        struct Variable {
            const char* name;
            nc_type type;
            int dimension;
            const void* data;
        };
        const int one[] = { binMinutes, binsAcross, binsDown };
        std::vector<Variable> variables { { "Bin_size_in_minutes", NC_INT, scalar, &one[0] },
            { "N_bins_in_360_longitude_range", NC_INT, scalar, &one[1] },
            { "N_bins_in_180_degree_latitude_range", NC_INT, scalar, &one[2] },
            { "Id_of_first_segment_in_a_bin", NC_INT, binDim, firstSegment.data() },
            { "N_segments_in_a_bin", NC_SHORT, binDim, segmentCount.data() },
            { "Embedded_npts_levels_exit_entry_for_a_segment", NC_INT, segmentDim, segmentInfo.data() },
            { "Id_of_first_point_in_a_segment", NC_INT, segmentDim, firstPoint.data() },
            { "Relative_longitude_from_SW_corner_of_bin", NC_SHORT, pointDim, dx.data() } };
        if (withPoints)
            variables.push_back({ "Relative_latitude_from_SW_corner_of_bin", NC_SHORT, pointDim, dy.data() });
        // Runs parallel to variables: ids[i] belongs to variables[i].
        std::vector<int> ids;
        for (const Variable& variable : variables) {
            int id = 0;
            EXPECT_EQ(nc_def_var(file, variable.name, variable.type, 1, &variable.dimension, &id), NC_NOERR);
            ids.push_back(id);
        }
        // Definitions end here. In the classic netCDF format, values can be written only after
        // define mode has been left.
        ASSERT_EQ(nc_enddef(file), NC_NOERR);
        for (std::size_t i = 0; i < variables.size(); ++i) {
            const int status = variables[i].type == NC_INT
                ? nc_put_var_int(file, ids[i], static_cast<const int*>(variables[i].data))
                : nc_put_var_short(file, ids[i], static_cast<const short*>(variables[i].data));
            EXPECT_EQ(status, NC_NOERR) << variables[i].name;
        }
        ASSERT_EQ(nc_close(file), NC_NOERR);
    }
};

class CoastlinesTest : public testing::Test {
protected:
    QString written(const Fixture& fixture)
    {
        const QString path = folder.file(QStringLiteral("shore.nc"));
        fixture.write(path);
        return path;
    }
    TemporaryFolder folder;
};

TEST_F(CoastlinesTest, ReadsEachBinsPiecesFromItsSouthWestCorner)
{
    const std::vector<CoastlineSegment> segments = Coastlines::read(written(Fixture()));
    ASSERT_EQ(segments.size(), 2u) << "the grounding line and the lone point are left out";
    EXPECT_EQ(segments[0].level, 1);
    ASSERT_EQ(segments[0].points.size(), 3u);
    // 65535 steps span one bin, so a stored 65535 lands on the far edge at exactly 90°, while
    // 32768 steps come to about 45.0007°.
    const double step = 90.0 / 65535.0;
    EXPECT_DOUBLE_EQ(segments[0].points[0].longitude, 0);
    EXPECT_DOUBLE_EQ(segments[0].points[0].latitude, 0);
    EXPECT_DOUBLE_EQ(segments[0].points[1].longitude, 32768 * step);
    EXPECT_DOUBLE_EQ(segments[0].points[1].latitude, 16384 * step);
    EXPECT_DOUBLE_EQ(segments[0].points[2].longitude, 90);
    EXPECT_DOUBLE_EQ(segments[0].points[2].latitude, 90);

    EXPECT_EQ(segments[1].level, 2);
    ASSERT_EQ(segments[1].points.size(), 2u);
    // Bin 5 is row 1, column 1 (5 = 1 * 4 + 1), so its south-west corner is at 90° E, 90° S.
    // Offset 0 gives longitude 90, and offset 65535 gives 90 + 90 = 180.
    EXPECT_DOUBLE_EQ(segments[1].points[0].longitude, 90);
    EXPECT_DOUBLE_EQ(segments[1].points[0].latitude, -90 + 32768 * step);
    EXPECT_DOUBLE_EQ(segments[1].points[1].longitude, 180);
}

TEST_F(CoastlinesTest, InconsistentFilesAreRefusedWithTheirPath)
{
    // The spoil member is a plain function pointer, so the lambdas cannot capture anything and
    // work only on the fixture passed in.
    struct Case {
        const char* name;
        void (*spoil)(Fixture&);
    };
    // Each entry breaks one rule of a consistent file. Bin 5 starts at segment 3, so a count of 2
    // reaches past the four segments. Segment 3 has two points, so a start at 7 would end at 9 of
    // 8. Five bins of 90° would cover 450°.
    const Case cases[] {
        { "bins beyond the segments", [](Fixture& f) { f.segmentCount[5] = 2; } },
        { "a negative first segment", [](Fixture& f) { f.firstSegment[0] = -1; } },
        { "points beyond the list", [](Fixture& f) { f.firstPoint[3] = 7; } },
        { "bins that do not tile the world", [](Fixture& f) { f.binsAcross = 5; } },
        { "no bin size", [](Fixture& f) { f.binMinutes = 0; } },
        { "a bin list of the wrong length",
            [](Fixture& f) {
                f.firstSegment.pop_back();
                f.segmentCount.pop_back();
            } },
        { "no latitudes", [](Fixture& f) { f.withPoints = false; } },
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps the damage of one from reaching the next.
        Fixture fixture;
        c.spoil(fixture);
        const QString path = written(fixture);
        try {
            Coastlines::read(path);
            // Reached only when read returns without throwing. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.name << ": read";
        } catch (const CoastlineError& error) {
            EXPECT_EQ(error.path(), path) << c.name;
            EXPECT_FALSE(error.message().isEmpty()) << c.name;
        }
    }

    QFile text(folder.file(QStringLiteral("notes.nc")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a netCDF file");
    // Closing flushes the buffered text, so the reader meets these bytes and not an empty file.
    text.close();
    EXPECT_THROW(Coastlines::read(text.fileName()), CoastlineError);
    EXPECT_THROW(Coastlines::read(folder.file(QStringLiteral("absent.nc"))), CoastlineError);
}

TEST_F(CoastlinesTest, PrefersTheIntermediateSetAndIsAbsentWithoutThePackage)
{
    EXPECT_EQ(Coastlines::installedPath(folder.path()), std::nullopt);
    // The files stay empty, so the choice between them can rest only on their names.
    for (const char* name : { "binned_GSHHS_c.nc", "binned_GSHHS_l.nc" }) {
        QFile file(folder.file(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(Coastlines::installedPath(folder.path()), folder.file(QStringLiteral("binned_GSHHS_l.nc")));
}

} // namespace
