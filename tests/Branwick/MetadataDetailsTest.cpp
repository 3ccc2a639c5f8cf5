/*
 * Checks how MetadataDetails::parse turns the JSON text of a file's metadata into optional fields.
 * Text whose top level is not an object gives no record at all. Inside an object, a missing value
 * or one of the wrong type leaves just its own field absent, and the rest is still read.
 */
#include "Branwick/MetadataDetails.h"

#include <gtest/gtest.h>

using Branwick::MetadataDetails;

namespace {

// Reports a failed parse but goes on with an empty record, so that reading fields from the result
// stays valid.
MetadataDetails parsed(const char* json)
{
    const std::optional<MetadataDetails> details = MetadataDetails::parse(QString::fromUtf8(json));
    EXPECT_TRUE(details) << json;
    return details.value_or(MetadataDetails {});
}

TEST(MetadataDetails, ReadsEveryField)
{
    // Text is trimmed, the first speed of the list is taken, and 299.99 loses its fraction. Flash
    // is read by its lowest bit, which is set in 25 and clear in the 16 of the next test. The
    // references S and W turn the coordinates negative.
    const MetadataDetails details = parsed(R"({"{TIFF}":{"Make":"  Maker \n","Model":"X100"},
        "{Exif}":{"LensModel":"23mm","FNumber":2.8,"ExposureTime":0.004,"ISOSpeedRatings":[400,800],
                  "FocalLength":23,"Flash":25,"Duration":99},
        "{GPS}":{"Latitude":48.85,"LatitudeRef":"S","Longitude":2.35,"LongitudeRef":"W"},
        "ColorModel":"RGB","Depth":8,"DPIWidth":299.99,"Duration":12.5})");
    EXPECT_EQ(details.cameraMake, QStringLiteral("Maker"));
    EXPECT_EQ(details.cameraModel, QStringLiteral("X100"));
    EXPECT_EQ(details.lensModel, QStringLiteral("23mm"));
    EXPECT_EQ(details.fNumber, 2.8);
    EXPECT_EQ(details.exposureSeconds, 0.004);
    EXPECT_EQ(details.iso, 400);
    EXPECT_EQ(details.focalLengthMM, 23.0);
    EXPECT_EQ(details.flashFired, true);
    EXPECT_EQ(details.latitude, -48.85);
    EXPECT_EQ(details.longitude, -2.35);
    EXPECT_EQ(details.colorModel, QStringLiteral("RGB"));
    EXPECT_EQ(details.depth, 8);
    EXPECT_EQ(details.dpiWidth, 299);
    EXPECT_EQ(details.duration, 12.5); // the top-level one, not the Exif one
    EXPECT_TRUE(details.hasCameraDetails());
    EXPECT_TRUE(details.hasLocation());
}

TEST(MetadataDetails, WrongTypesLeaveFieldsAbsent)
{
    // The speed needs a list and the exposure a number, and blank text counts as missing. The
    // lower-case "s" is no southern mark, so the latitude stays positive.
    const MetadataDetails details = parsed(R"({"{TIFF}":{"Make":"   ","Model":7},
        "{Exif}":{"ExposureTime":"1/125","ISOSpeedRatings":400,"Flash":16},
        "{GPS}":{"Latitude":48.85,"LatitudeRef":"s"},"Depth":"8"})");
    EXPECT_EQ(details.cameraMake, std::nullopt);
    EXPECT_EQ(details.cameraModel, std::nullopt);
    EXPECT_EQ(details.exposureSeconds, std::nullopt);
    EXPECT_EQ(details.iso, std::nullopt);
    EXPECT_EQ(details.flashFired, false);
    EXPECT_EQ(details.latitude, 48.85);
    EXPECT_EQ(details.longitude, std::nullopt);
    EXPECT_EQ(details.depth, std::nullopt);
    EXPECT_FALSE(details.hasLocation());
    // Flash alone is no camera detail.
    EXPECT_FALSE(details.hasCameraDetails());
}

TEST(MetadataDetails, EdgeValues)
{
    EXPECT_EQ(parsed(R"({"{Exif}":{"ISOSpeedRatings":[]}})").iso, std::nullopt);
    EXPECT_EQ(parsed(R"({"{Exif}":{"Flash":true}})").flashFired, true);
    // The reference flips the sign whatever it was, so -33.9 becomes 33.9.
    EXPECT_EQ(parsed(R"({"{GPS}":{"Latitude":-33.9,"LatitudeRef":"S"}})").latitude, 33.9);
    // Too large for 64 bits, so it is clamped; the next value is cut towards zero, from -1.5 to
    // -1.
    EXPECT_EQ(parsed(R"({"DPIWidth":1e300})").dpiWidth, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parsed(R"({"Depth":-1.5})").depth, -1);
    EXPECT_EQ(parsed("{}"), MetadataDetails {});
}

TEST(MetadataDetails, NoRecordWithoutAnObject)
{
    for (const char* text : { "[1,2]", "42", "\"text\"", "null", "not json", "" })
        EXPECT_EQ(MetadataDetails::parse(QString::fromUtf8(text)), std::nullopt) << text;
}

} // namespace
