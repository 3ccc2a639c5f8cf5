/*
 * Checks how metadata stored as JSON text becomes flat keys with typed values for rules, and
 * titled groups of text lines for display, and how facts about a file on disk become one more such
 * group. The first tests pass literal JSON to flatten and flattenAll, the next ones pass it to
 * groups with a fixed locale. The last ones create real files, set permissions and extended
 * attributes on them, and read them back through fileSystemGroup. Damaged input is expected to
 * give empty results, not errors.
 */
#include "Branwick/AdvancedMetadata.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <plist/plist.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <optional>

using namespace Branwick;

TEST(AdvancedMetadata, GroupsBecomeKeyPrefixes)
{
    // Braces around a group's name are dropped, doubled ones too, and a group written without
    // braces is treated alike. Empty groups and groups holding just empty objects leave no key.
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
    // The JSON integer 2 is expected as a double.
    EXPECT_EQ(values.value(u"Plain.Key"_qs), MetadataFieldValue { 2.0 });
    // The count catches what the lookups above cannot: a key made from "Deeper", "{Empty}" or
    // "Nothing" would raise it above eight.
    EXPECT_EQ(values.size(), 8) << values.keys().join(u' ').toStdString();
}

TEST(AdvancedMetadata, DamagedTextGivesNoValues)
{
    // Both broken JSON and valid JSON whose root is not an object.
    for (const char* text : { "", "{", "[1,2]", "null", "{\"a\":", "\"text\"" })
        EXPECT_TRUE(AdvancedMetadata::flatten(QString::fromUtf8(text)).isEmpty()) << text;
    // Items without any value are left out of the result instead of being mapped to an empty set:
    // 2 is not JSON, and 3 holds just an empty list and a null.
    const auto all = AdvancedMetadata::flattenAll(
        { { 1, u"{\"a\":1}"_qs }, { 2, u"x"_qs }, { 3, u"{\"empty\":[],\"none\":null}"_qs } });
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at(1).size(), 1);
}

TEST(AdvancedMetadata, WhereKeysMeetTheLastInKeyOrderWins)
{
    // Members are taken in the order of their raw keys ("GPS" < "GPS.Latitude" < "{GPS}"); a
    // repeated raw key keeps its last member, even a plain value over a group. Texts beyond ASCII
    // are decoded as UTF-8 is everywhere, a leading byte order mark dropped.
    const MetadataValues values = AdvancedMetadata::flatten(
        uR"({"GPS.Latitude":1,"{GPS}":{"Latitude":2},"GPS":{"Latitude":3},"{G}":{"k":1},"{G}":5,"a":1,"a":"two",)"
        uR"("Über":{"Straße":"\ufeffé"}})"_qs);
    // GPS.Latitude is set to 3 by "GPS", to 1 by the dotted key and last to 2 by "{GPS}". "{G}"
    // ends as the plain number 5 and keeps its braces, since it is no longer a group.
    const MetadataValues expected { { u"GPS.Latitude"_qs, { 2.0 } }, { u"{G}"_qs, { 5.0 } }, { u"a"_qs, { u"two"_qs } },
        { u"Über.Straße"_qs, { u"é"_qs } } };
    EXPECT_EQ(values, expected);
}

// How a value under "Key" is indexed: what rules compare it with.
struct ArrayCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Put into the surrounding JSON as it stands, so it must be a complete JSON value.
    const char* json;
    // Without a value, the key must be missing from the result altogether.
    std::optional<MetadataFieldValue> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArrayCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ArrayCase& c, std::ostream* stream)
{
    *stream << c.json;
}

class AdvancedMetadataArrays : public testing::TestWithParam<ArrayCase> { };

TEST_P(AdvancedMetadataArrays, Converts)
{
    const QString json = QStringLiteral("{\"{Exif}\":{\"Key\":%1}}").arg(QString::fromUtf8(GetParam().json));
    const MetadataValues values = AdvancedMetadata::flatten(json);
    // Looked up with constFind because value() would return a default value for a missing key,
    // hiding the difference between absent and empty.
    const auto found = values.constFind(u"Exif.Key"_qs);
    const std::optional<MetadataFieldValue> actual = found == values.constEnd() ? std::nullopt : std::optional(*found);
    EXPECT_EQ(actual, GetParam().expected) << json.toStdString();
}

// A list of one is unwrapped, through both levels in [[2.8]]. The length that decides is the one
// before skipping: the list with null, an object, an empty list and 5 has four elements, so its
// single survivor remains a list. An inner list is joined into one text, so ["a","b"] becomes "a,
// b".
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

namespace {

// Passed to groups() explicitly, so the expected texts do not depend on the machine's locale.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// Keeps the lines in the order given, so comparing with the result checks the order too.
AdvancedMetadataGroup group(const char* title, std::vector<std::pair<const char*, const char*>> lines)
{
    AdvancedMetadataGroup result { QString::fromUtf8(title), {} };
    for (const auto& [key, value] : lines)
        result.entries.push_back({ QString::fromUtf8(key), QString::fromUtf8(value) });
    return result;
}

TEST(AdvancedMetadataGroups, GeneralFirstThenGroupsByTitle)
{
    const auto groups = AdvancedMetadata::groups(
        QStringLiteral(R"({"{TIFF}":{"Model":"X","Make":"M"},"{Exif}":{"FNumber":2.8},"PixelWidth":1920,)"
                       R"("Duration":12.5,"{Empty}":{},"{Hollow}":{"Nothing":{}},)"
                       R"("{IPTC}":{"Contact":{"City":"Lyon"}},"Flags":[true,false],"Fine":2.123456789,"Big":12345.5,)"
                       R"("Key10":1,"key2":2,"Key1":3})"),
        english);
    // Members outside any group are gathered under "General", which comes first although "Exif"
    // sorts before it. Keys sort without regard to case and with numbers by value: Key1, key2,
    // Key10. Numbers are rounded to six decimals, so 2.123456789 shows as 2.123457, and 12345.5
    // gets no thousands separator. Groups without lines are not shown.
    const std::vector<AdvancedMetadataGroup> expected {
        group("General",
            { { "Big", "12345.5" }, { "Duration", "12.5" }, { "Fine", "2.123457" }, { "Flags", "Yes, No" },
                { "Key1", "3" }, { "key2", "2" }, { "Key10", "1" }, { "PixelWidth", "1920" } }),
        group("Exif", { { "FNumber", "2.8" } }),
        group("IPTC", { { "Contact.City", "Lyon" } }),
        group("TIFF", { { "Make", "M" }, { "Model", "X" } }),
    };
    EXPECT_EQ(groups, expected);
}

TEST(AdvancedMetadataGroups, DamagedTextGivesNoGroups)
{
    for (const char* text : { "", "[1]", "null", "{" })
        EXPECT_TRUE(AdvancedMetadata::groups(QString::fromUtf8(text), english).empty()) << text;
}

// Takes over the node and frees it, so the caller must not use it afterwards.
QByteArray binaryPlist(plist_t node)
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    // Copies the bytes, which lets the buffer be released before returning.
    QByteArray result(bytes, qsizetype(length));
    free(bytes);
    plist_free(node);
    return result;
}

// Extended attributes need a file system that keeps user attributes; a temporary folder on one
// that does not skips the cases.
bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    // Flags of 0 create the attribute or replace an existing one. The length is passed explicitly,
    // so no terminating NUL is stored.
    return setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

// Gives the first entry with this key, or null when there is none. The pointer leads into the
// group, which must outlive it.
const AdvancedMetadataEntry* line(const AdvancedMetadataGroup& group, const char* key)
{
    for (const AdvancedMetadataEntry& entry : group.entries) {
        if (entry.key == QString::fromUtf8(key))
            return &entry;
    }
    return nullptr;
}

TEST(AdvancedMetadataFileSystem, ReadsFileFacts)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These bytes are no JPEG, so the type identifier checked below has to come from the file's
    // name.
    file.write(QByteArray(5000, 'x'));
    file.close();
    // Set explicitly because the mode of a new file depends on the umask: read and write for the
    // owner (4 + 2), read for the group and others (4 each) give 644.
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    const std::optional<AdvancedMetadataGroup> facts = AdvancedMetadata::fileSystemGroup(path);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->title, QStringLiteral("File System"));
    ASSERT_TRUE(line(*facts, "Permissions"));
    EXPECT_EQ(line(*facts, "Permissions")->value, QStringLiteral("644"));
    ASSERT_TRUE(line(*facts, "Type identifier"));
    EXPECT_EQ(line(*facts, "Type identifier")->value, QStringLiteral("public.jpeg"));
    // The owner's name differs between machines, so just the presence of the line is checked.
    EXPECT_TRUE(line(*facts, "Owner"));
    EXPECT_EQ(line(*facts, "Where from"), nullptr);
    EXPECT_EQ(line(*facts, "Finder comment"), nullptr);
    // The lines keep their fixed order.
    QStringList keys;
    for (const AdvancedMetadataEntry& entry : facts->entries)
        keys.append(entry.key);
    // Lines may be absent but not out of place. A key missing from this list has position -1 and
    // fails the comparison below, and so does a repeated key, because positions must strictly
    // rise.
    const QStringList order { QStringLiteral("Type identifier"), QStringLiteral("Size on disk"),
        QStringLiteral("Last opened"), QStringLiteral("Volume"), QStringLiteral("Owner"),
        QStringLiteral("Permissions") };
    qsizetype last = -1;
    for (const QString& key : keys) {
        const qsizetype position = order.indexOf(key);
        EXPECT_GT(position, last) << key.toStdString();
        last = position;
    }

    // A missing file gives no group at all, not one without lines.
    EXPECT_EQ(AdvancedMetadata::fileSystemGroup(folder.filePath(QStringLiteral("gone.jpg"))), std::nullopt);
}

TEST(AdvancedMetadataFileSystem, ReadsOriginsAndComments)
{
    QTemporaryDir folder;
    const QString both = folder.filePath(QStringLiteral("both.jpg"));
    const QString xdg = folder.filePath(QStringLiteral("xdg.jpg"));
    const QString empty = folder.filePath(QStringLiteral("empty.jpg"));
    for (const QString& path : { both, xdg, empty }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The array takes over the appended strings, so freeing it in binaryPlist releases them as
    // well.
    plist_t origins = plist_new_array();
    plist_array_append_item(origins, plist_new_string("https://example.org/photo.jpg"));
    plist_array_append_item(origins, plist_new_string("https://example.org/"));
    // The first attribute decides whether the file system keeps user attributes; once it is set, a
    // later failure counts as an error.
    if (!setAttribute(both, "user.com.apple.metadata:kMDItemWhereFroms", binaryPlist(origins)))
        GTEST_SKIP() << "no user attributes on this file system";
    ASSERT_TRUE(
        setAttribute(both, "user.com.apple.metadata:kMDItemFinderComment", binaryPlist(plist_new_string("Lovely"))));
    // The xdg attributes hold plain text, not a property list.
    ASSERT_TRUE(setAttribute(both, "user.xdg.origin.url", "https://example.org/other"));
    ASSERT_TRUE(setAttribute(xdg, "user.xdg.origin.url", "https://example.org/x"));
    ASSERT_TRUE(setAttribute(xdg, "user.xdg.comment", "From the web"));
    ASSERT_TRUE(setAttribute(empty, "user.com.apple.metadata:kMDItemFinderComment", binaryPlist(plist_new_string(""))));
    // Present but unreadable as a property list, unlike the comment above, which is well formed
    // but empty.
    ASSERT_TRUE(setAttribute(empty, "user.com.apple.metadata:kMDItemWhereFroms", "not a property list"));

    const auto bothGroup = AdvancedMetadata::fileSystemGroup(both);
    // The conditions run from left to right, so the group is not dereferenced when absent, and the
    // lines are known to exist before their values are read.
    ASSERT_TRUE(bothGroup && line(*bothGroup, "Where from") && line(*bothGroup, "Finder comment"));
    // Origins from the property list come first in their stored order, then the xdg one, joined by
    // commas.
    EXPECT_EQ(line(*bothGroup, "Where from")->value,
        QStringLiteral("https://example.org/photo.jpg, https://example.org/, https://example.org/other"));
    EXPECT_EQ(line(*bothGroup, "Finder comment")->value, QStringLiteral("Lovely"));

    const auto xdgGroup = AdvancedMetadata::fileSystemGroup(xdg);
    ASSERT_TRUE(xdgGroup && line(*xdgGroup, "Where from") && line(*xdgGroup, "Finder comment"));
    EXPECT_EQ(line(*xdgGroup, "Where from")->value, QStringLiteral("https://example.org/x"));
    EXPECT_EQ(line(*xdgGroup, "Finder comment")->value, QStringLiteral("From the web"));

    const auto emptyGroup = AdvancedMetadata::fileSystemGroup(empty);
    // An empty or malformed attribute costs its own line but not the group.
    ASSERT_TRUE(emptyGroup);
    EXPECT_EQ(line(*emptyGroup, "Where from"), nullptr);
    EXPECT_EQ(line(*emptyGroup, "Finder comment"), nullptr);
}

} // namespace
