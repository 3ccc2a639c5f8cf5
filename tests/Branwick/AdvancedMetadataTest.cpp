#include "Branwick/AdvancedMetadata.h"

#include <gtest/gtest.h>

using namespace Branwick;

TEST(AdvancedMetadata, GroupsBecomeKeyPrefixes)
{
    const MetadataValues values = AdvancedMetadata::flatten(QStringLiteral(
        R"({"{GPS}":{"Latitude":48.5,"LatitudeRef":"N"},"{TIFF}":{"Make":"Canon"},"ProfileName":"sRGB",)"
        R"("Flash":true,"Keywords":["a","b"],"Version":[2,3],"{Exif}":{"Nested":{"x":1},"Mixed":[1,{"y":2}]}})"));
    EXPECT_EQ(values.value(u"GPS.Latitude"_qs), MetadataFieldValue { 48.5 });
    EXPECT_EQ(values.value(u"GPS.LatitudeRef"_qs), MetadataFieldValue { u"N"_qs });
    EXPECT_EQ(values.value(u"TIFF.Make"_qs), MetadataFieldValue { u"Canon"_qs });
    EXPECT_EQ(values.value(u"ProfileName"_qs), MetadataFieldValue { u"sRGB"_qs });
    EXPECT_EQ(values.value(u"Flash"_qs), MetadataFieldValue { true });
    EXPECT_EQ(values.value(u"Keywords"_qs), (MetadataFieldValue { QStringList { u"a"_qs, u"b"_qs } }));
    EXPECT_EQ(values.value(u"Version"_qs), (MetadataFieldValue { QStringList { u"2"_qs, u"3"_qs } }));
    // Deeper structures are left out.
    EXPECT_FALSE(values.contains(u"Exif.Nested"_qs));
    EXPECT_FALSE(values.contains(u"Exif.Mixed"_qs));
    EXPECT_EQ(values.size(), 7);
}

TEST(AdvancedMetadata, DamagedTextGivesNoValues)
{
    for (const char* text : { "", "{", "[1,2]", "null", "{\"a\":", "\"text\"" })
        EXPECT_TRUE(AdvancedMetadata::flatten(QString::fromUtf8(text)).isEmpty()) << text;
    const auto all = AdvancedMetadata::flattenAll({ { 1, u"{\"a\":1}"_qs }, { 2, u"x"_qs } });
    EXPECT_EQ(all.at(1).size(), 1);
    EXPECT_TRUE(all.at(2).isEmpty());
}
