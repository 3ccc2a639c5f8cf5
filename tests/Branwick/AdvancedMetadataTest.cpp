#include "Branwick/AdvancedMetadata.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Branwick;

TEST(AdvancedMetadata, GroupsBecomeKeyPrefixes)
{
    const MetadataValues values = AdvancedMetadata::flatten(
        QStringLiteral(R"({"{GPS}":{"Latitude":48.5,"LatitudeRef":"N"},"{TIFF}":{"Make":"Canon"},"ProfileName":"sRGB",)"
                       R"("Flash":true,"Keywords":["a","b"],"{{IPTC}}":{"Contact":{"City":"Lyon","Deeper":{"x":1}}},)"
                       R"("Plain":{"Key":2},"{Empty}":{},"{Exif}":{"Nothing":{}}})"));
    EXPECT_EQ(values.value(u"GPS.Latitude"_qs), MetadataFieldValue { 48.5 });
    EXPECT_EQ(values.value(u"GPS.LatitudeRef"_qs), MetadataFieldValue { u"N"_qs });
    EXPECT_EQ(values.value(u"TIFF.Make"_qs), MetadataFieldValue { u"Canon"_qs });
    EXPECT_EQ(values.value(u"ProfileName"_qs), MetadataFieldValue { u"sRGB"_qs });
    EXPECT_EQ(values.value(u"Flash"_qs), MetadataFieldValue { true });
    EXPECT_EQ(values.value(u"Keywords"_qs), (MetadataFieldValue { QStringList { u"a"_qs, u"b"_qs } }));
    // A group's inner object gives keys of three parts; anything deeper is left out.
    EXPECT_EQ(values.value(u"IPTC.Contact.City"_qs), MetadataFieldValue { u"Lyon"_qs });
    EXPECT_EQ(values.value(u"Plain.Key"_qs), MetadataFieldValue { 2.0 });
    EXPECT_EQ(values.size(), 8) << values.keys().join(u' ').toStdString();
}

TEST(AdvancedMetadata, DamagedTextGivesNoValues)
{
    for (const char* text : { "", "{", "[1,2]", "null", "{\"a\":", "\"text\"" })
        EXPECT_TRUE(AdvancedMetadata::flatten(QString::fromUtf8(text)).isEmpty()) << text;
    const auto all = AdvancedMetadata::flattenAll(
        { { 1, u"{\"a\":1}"_qs }, { 2, u"x"_qs }, { 3, u"{\"empty\":[],\"none\":null}"_qs } });
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at(1).size(), 1);
}

// How a value under "Key" is indexed: what rules compare it with.
struct ArrayCase {
    const char* name;
    const char* json;
    std::optional<MetadataFieldValue> expected;
};

void PrintTo(const ArrayCase& c, std::ostream* stream)
{
    *stream << c.json;
}

class AdvancedMetadataArrays : public testing::TestWithParam<ArrayCase> { };

TEST_P(AdvancedMetadataArrays, Converts)
{
    const QString json = QStringLiteral("{\"{Exif}\":{\"Key\":%1}}").arg(QString::fromUtf8(GetParam().json));
    const MetadataValues values = AdvancedMetadata::flatten(json);
    const auto found = values.constFind(u"Exif.Key"_qs);
    const std::optional<MetadataFieldValue> actual = found == values.constEnd() ? std::nullopt : std::optional(*found);
    EXPECT_EQ(actual, GetParam().expected) << json.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Values, AdvancedMetadataArrays,
    testing::Values(
        // ISO speed is stored as a list of one: a number, so that "ISO at least 400" matches.
        ArrayCase { "oneNumber", "[400]", MetadataFieldValue { 400.0 } },
        ArrayCase { "oneText", R"(["Canon"])", MetadataFieldValue { u"Canon"_qs } },
        ArrayCase { "oneBoolean", "[true]", MetadataFieldValue { true } },
        ArrayCase { "oneListOfOne", "[[2.8]]", MetadataFieldValue { 2.8 } },
        ArrayCase { "oneObject", R"([{"a":1}])", std::nullopt }, ArrayCase { "oneNull", "[null]", std::nullopt },
        ArrayCase { "empty", "[]", std::nullopt },
        // Longer lists are texts; numbers keep a fraction or an exponent.
        ArrayCase { "numbers", "[100,200]", MetadataFieldValue { QStringList { u"100.0"_qs, u"200.0"_qs } } },
        ArrayCase {
            "fractionAndExponent", "[2.8,0.00001]", MetadataFieldValue { QStringList { u"2.8"_qs, u"1e-05"_qs } } },
        ArrayCase { "booleans", "[true,false]", MetadataFieldValue { QStringList { u"Yes"_qs, u"No"_qs } } },
        ArrayCase { "mixed", R"(["f",1,true])", MetadataFieldValue { QStringList { u"f"_qs, u"1.0"_qs, u"Yes"_qs } } },
        ArrayCase { "nestedLists", R"([["a","b"],[3]])", MetadataFieldValue { QStringList { u"a, b"_qs, u"3.0"_qs } } },
        // What gives nothing is skipped; the rest stays a list even when one element is left.
        ArrayCase { "someSkipped", R"([null,{"y":2},[],5])", MetadataFieldValue { QStringList { u"5.0"_qs } } },
        ArrayCase { "nothingLeft", R"([null,{"y":2}])", std::nullopt }),
    [](const testing::TestParamInfo<ArrayCase>& info) { return std::string(info.param.name); });
