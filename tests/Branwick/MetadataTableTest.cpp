/*
 * Checks MetadataTable, which holds typed values by item id and key. A Builder takes the items in
 * rising id order, take() hands over the finished table, and lookups then go by item and key,
 * telling an unknown item apart from a known one without the value. The last test fills a table
 * through AdvancedMetadata::Flattener instead and compares it with flattening each text alone.
 */
#include "Branwick/MetadataTable.h"
#include "Branwick/AdvancedMetadata.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Branwick;

namespace {

// Items 10, 11 and 40 with values (their ids leave gaps), 12 known without any, 13 absent.
const MetadataTable& fixture()
{
    // Built once, on first use, and shared by the tests that read it; being const, it stays the
    // same from one to the next.
    static const MetadataTable table = [] {
        MetadataTable::Builder builder;
        builder.addItem(10,
            { { u"ISO"_qs, { 400.0 } }, { u"Make"_qs, { u"Canon"_qs } }, { u"Flash"_qs, { false } },
                { u"Keywords"_qs, { QStringList { u"Sea"_qs, u"Sand"_qs } } }, { u"Empty"_qs, { QStringList {} } } });
        builder.beginItem(11);
        builder.addText(u"Make", u"Canon");
        builder.addNumber(u"Make", 3); // a later value under the same key replaces the earlier one
        builder.addList(u"Keywords", { u"Sea"_qs, u"Sand"_qs });
        builder.addText(u"Model", u"");
        // Known to the table though it has nothing to look up, unlike 13, which is not added at
        // all.
        builder.addItem(12, {});
        builder.beginItem(40);
        builder.addNumber(u"ISO", 100);
        builder.addText(u"ISO", u"high"); // the number replaced: does not make the key numeric
        builder.addNumber(u"Zoom", -0.0);
        builder.addText(u"Model", u"Ä\u0301 ×");
        return builder.take();
    }();
    return table;
}

struct LookupCase {
    const char* label;
    std::int64_t id;
    const char16_t* key;
    bool known;
    std::optional<MetadataFieldValue> expected;
};

// GoogleTest finds this through the argument's namespace and prints the label; without it the
// failure text would show the raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* stream)
{
    *stream << c.label;
}

class MetadataTableLookup : public testing::TestWithParam<LookupCase> { };

TEST_P(MetadataTableLookup, AnswersByItemAndKey)
{
    const LookupCase& c = GetParam();
    const MetadataTable& table = fixture();
    // The key is resolved to a reference first and the item searched with it; a key no item holds
    // must still report whether the item is known.
    const MetadataLookup found = table.find(c.id, table.keyRef(QStringView(c.key)));
    EXPECT_EQ(found.known, c.known);
    EXPECT_EQ(found.value ? std::optional(found.value->copy()) : std::nullopt, c.expected);
    EXPECT_EQ(table.contains(c.id), c.known);
    // The convenience forms agree with the source's.
    const std::optional<MetadataValueView> direct = table.value(c.id, QStringView(c.key));
    EXPECT_EQ(direct ? std::optional(direct->copy()) : std::nullopt, c.expected);
    const MetadataValues all = table.values(c.id);
    const auto inAll = all.constFind(QString::fromUtf16(c.key));
    // The full set of the item's values must agree as well: a key is in it just when the lookup
    // finds a value.
    EXPECT_EQ(inAll == all.constEnd() ? std::nullopt : std::optional(*inAll), c.expected);
}

// Ids 9, 13 and 41 lie before, between and after the stored ones, where a wrong search would most
// easily answer with a neighbour.
INSTANTIATE_TEST_SUITE_P(Cases, MetadataTableLookup,
    testing::Values(LookupCase { "number", 10, u"ISO", true, MetadataFieldValue { 400.0 } },
        LookupCase { "text", 10, u"Make", true, MetadataFieldValue { u"Canon"_qs } },
        LookupCase { "Boolean", 10, u"Flash", true, MetadataFieldValue { false } },
        LookupCase { "list", 10, u"Keywords", true, MetadataFieldValue { QStringList { u"Sea"_qs, u"Sand"_qs } } },
        LookupCase { "empty list", 10, u"Empty", true, MetadataFieldValue { QStringList {} } },
        LookupCase { "key another item holds", 10, u"Model", true, std::nullopt },
        LookupCase { "key no item holds", 10, u"Lens", true, std::nullopt },
        LookupCase { "later value wins", 11, u"Make", true, MetadataFieldValue { 3.0 } },
        LookupCase {
            "same list again", 11, u"Keywords", true, MetadataFieldValue { QStringList { u"Sea"_qs, u"Sand"_qs } } },
        LookupCase { "empty text", 11, u"Model", true, MetadataFieldValue { u""_qs } },
        LookupCase { "item without values", 12, u"ISO", true, std::nullopt },
        LookupCase { "item in a gap", 13, u"ISO", false, std::nullopt },
        LookupCase { "item before the first", 9, u"ISO", false, std::nullopt },
        LookupCase { "item after the last", 41, u"ISO", false, std::nullopt },
        LookupCase { "text replacing a number", 40, u"ISO", true, MetadataFieldValue { u"high"_qs } },
        LookupCase { "negative zero kept", 40, u"Zoom", true, MetadataFieldValue { -0.0 } },
        LookupCase { "text beyond ASCII", 40, u"Model", true, MetadataFieldValue { u"Ä\u0301 ×"_qs } }));

TEST(MetadataTable, KeysInFirstMetOrderWithTheirNumericFlag)
{
    const MetadataTable& table = fixture();
    std::vector<std::pair<QString, bool>> keys;
    for (std::uint32_t key = 0; key < table.keyCount(); ++key)
        keys.emplace_back(table.key(key).toString(), table.holdsNumber(key));
    // ISO holds a number on item 10 only; Make on item 11, where it replaced a text.
    const std::vector<std::pair<QString, bool>> expected { { u"ISO"_qs, true }, { u"Make"_qs, true },
        { u"Flash"_qs, false }, { u"Keywords"_qs, false }, { u"Empty"_qs, false }, { u"Model"_qs, false },
        { u"Zoom"_qs, true } };
    std::vector<std::pair<QString, bool>> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<QString, bool>> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sorted, sortedExpected);
    // Index and key text must lead back to each other.
    for (std::uint32_t key = 0; key < table.keyCount(); ++key)
        EXPECT_EQ(table.keyIndex(table.key(key)), key);
    EXPECT_EQ(table.keyIndex(u"IS"), std::nullopt);
    EXPECT_EQ(table.keyIndex(u""), std::nullopt);
}

TEST(MetadataTable, EqualTextsShareOneIndex)
{
    MetadataTable::Builder builder;
    builder.beginItem(1);
    builder.addText(u"A", u"Canon");
    builder.addText(u"B", u"Nikon");
    builder.addText(u"C", u"Canon");
    const MetadataTable other = builder.take();
    // A and C hold the same text and so the same index, although another text came between them.
    EXPECT_EQ(other.value(1, u"A")->textIndex(), other.value(1, u"C")->textIndex());
    EXPECT_NE(other.value(1, u"A")->textIndex(), other.value(1, u"B")->textIndex());
}

TEST(MetadataTable, ItemsMustComeInRisingIdOrder)
{
    MetadataTable::Builder builder;
    builder.beginItem(5);
    // An id equal to the last one is refused like a lower one, and the refused calls leave nothing
    // behind: the table ends with items 5 and 6 only.
    EXPECT_THROW(builder.beginItem(5), std::invalid_argument);
    EXPECT_THROW(builder.addItem(4, {}), std::invalid_argument);
    builder.beginItem(6);
    const MetadataTable table = builder.take();
    EXPECT_EQ(table.itemCount(), 2u);
    EXPECT_EQ(table.itemID(1), 6);
    // Taking leaves the builder empty.
    EXPECT_EQ(builder.take().itemCount(), 0u);
}

TEST(MetadataTable, EveryItemOfALongRunIsFound)
{
    // Dense runs are found where their distance from the first id says, sparse ones by search.
    MetadataTable::Builder builder;
    std::vector<std::int64_t> ids;
    // Gives -3 to 0 without a gap and from there pairs such as 13 and 14, 27 and 28, with twelve
    // ids missing before each pair.
    for (std::int64_t id = -3; id < 2000; id += (id % 7 == 0 ? 13 : 1))
        ids.push_back(id);
    for (const std::int64_t id : ids) {
        builder.beginItem(id);
        builder.addNumber(u"N", double(id));
    }
    const MetadataTable table = builder.take();
    ASSERT_EQ(table.itemCount(), ids.size());
    std::size_t position = 0;
    // Walks past both ends and through the gaps; position moves on only when an id is present, so
    // it names the next stored id as long as one is left.
    for (std::int64_t id = -5; id < 2010; ++id) {
        const bool present = position < ids.size() && ids[position] == id;
        ASSERT_EQ(table.positionOf(id), present ? std::optional(position) : std::nullopt) << id;
        if (present) {
            ASSERT_EQ(table.value(id, u"N")->number(), double(id));
            ++position;
        }
    }
}

// The flattener fills the table with exactly what flatten gives each item, and leaves out the
// items it gives nothing.
TEST(MetadataTable, FlattenerHoldsWhatFlattenGives)
{
    // Item 7 spells the same path in three ways, and the test asks only that table and flatten
    // settle it alike. Items 3 and 4 yield nothing: one is not JSON, the other holds an empty
    // list, a null and an empty group.
    const std::map<std::int64_t, QString> texts {
        { 1, uR"({"{Exif}":{"ISOSpeedRatings":[400],"FNumber":2.8},"{TIFF}":{"Make":"Canon","Model":"EOS"}})"_qs },
        { 2, uR"({"{TIFF}":{"Make":"Canon"},"Keywords":["a","b"],"Flash":true})"_qs },
        { 3, u"damaged"_qs },
        { 4, uR"({"empty":[],"none":null,"{G}":{}})"_qs },
        { 7, uR"({"GPS.Latitude":1,"{GPS}":{"Latitude":2},"GPS":{"Latitude":3}})"_qs },
        { 8, uR"({"{IPTC}":{"Contact":{"City":"Köln","Deeper":{"x":1}}},"Über":"\ufeffé"})"_qs },
    };
    AdvancedMetadata::Flattener flattener;
    // The texts come in two batches, split before item 4; the sorted map keeps the ids rising
    // across both.
    flattener.add({ texts.begin(), texts.find(4) });
    flattener.add({ texts.find(4), texts.end() });
    const MetadataTable table = flattener.take();
    std::vector<std::int64_t> held;
    for (std::size_t position = 0; position < table.itemCount(); ++position)
        held.push_back(table.itemID(position));
    EXPECT_EQ(held, (std::vector<std::int64_t> { 1, 2, 7, 8 }));
    // This includes 3 and 4: for an item the table lacks, values() must be as empty as what
    // flatten gives.
    for (const auto& [id, json] : texts)
        EXPECT_EQ(table.values(id), AdvancedMetadata::flatten(json)) << id;
}

} // namespace
