/*
 * Checks how items are gathered into duplicate groups, and which items are still picked for a
 * duplicate or a similarity scan. The grouping cases form a table: a row feeds items with short
 * made-up hashes to groupDuplicates and compares the whole result, order included. The two
 * candidate tests need real files instead, because an item whose path leads to no file counts as
 * unreachable. Items and files are tied together by the name f plus the ID, so the item helper and
 * the loops that create the files must keep to the same pattern.
 */
#include "TemporaryFolder.h"

#include "app/scan/ScanEntries.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Trovella;
using Branwick::MediaKind;
using ScanEntries::DuplicateGroup;
using Tier = ScanEntries::DuplicateGroup::Tier;

namespace {

// An empty optional stands for a hash that was not computed; two items that both lack a hash do
// not match through it.
struct Hashes {
    std::optional<QString> content;
    std::optional<QString> pixels;
};

MediaItem item(std::int64_t id, Hashes hashes, std::optional<double> created = std::nullopt,
    MediaKind kind = MediaKind::image, std::optional<QString> type = QStringLiteral("public.jpeg"))
{
    MediaItem result;
    result.id = id;
    result.kind = kind;
    result.contentTypeIdentifier = std::move(type);
    // The candidate tests create their files under this same name: item 4 becomes reachable once
    // f4 exists in the folder.
    result.relativePath = QStringLiteral("f%1").arg(id);
    result.contentHash = std::move(hashes.content);
    result.pixelHash = std::move(hashes.pixels);
    if (created)
        result.createdAt = Branwick::Date { *created };
    return result;
}

const QString c1 = QStringLiteral("c1"), c2 = QStringLiteral("c2"), c3 = QStringLiteral("c3");
const QString p1 = QStringLiteral("p1"), p2 = QStringLiteral("p2");

struct GroupCase {
    const char* name;
    std::vector<MediaItem> items;
    std::vector<DuplicateGroup> expected;
};

class DuplicateGrouping : public testing::TestWithParam<GroupCase> { };

} // namespace

TEST_P(DuplicateGrouping, GroupsByChainsOfEqualHashes)
{
    EXPECT_EQ(ScanEntries::groupDuplicates(GetParam().items), GetParam().expected);
}

// An expected group reads as its smallest member ID, its tier, then its members with the oldest
// first. In the chain case 1 and 2 share c1 while 3 joins through p1 alone, so the whole group
// drops to identicalImages. A content hash that equals another item's pixel hash links nothing.
// Groups are ordered by size and then by ID: the trio of 40 comes before the pairs, and 7 before
// 12 although 12 is listed first.
INSTANTIATE_TEST_SUITE_P(Tables, DuplicateGrouping,
    testing::Values(GroupCase { "ByteIdenticalOldestFirst", { item(1, { c1, p1 }, 20), item(2, { c1, p1 }, 10) },
                        { { 1, Tier::identicalFiles, { 2, 1 } } } },
        GroupCase { "SamePixelsOtherBytes", { item(1, { c1, p1 }), item(2, { c2, p1 }) },
            { { 1, Tier::identicalImages, { 1, 2 } } } },
        GroupCase { "ChainOfContentThenPixels", { item(1, { c1, p1 }), item(2, { c1, p1 }), item(3, { c2, p1 }) },
            { { 1, Tier::identicalImages, { 1, 2, 3 } } } },
        GroupCase { "ContentAndPixelHashesNeverMeet", { item(1, { p1, std::nullopt }), item(2, { c1, p1 }) }, {} },
        GroupCase { "UndatedAfterDatedThenByID",
            { item(9, { c1, std::nullopt }), item(3, { c1, std::nullopt }), item(5, { c1, std::nullopt }, 1) },
            { { 3, Tier::identicalFiles, { 5, 3, 9 } } } },
        GroupCase { "LargerFirstThenSmallerID",
            { item(12, { c1, {} }), item(13, { c1, {} }), item(7, { c2, {} }), item(8, { c2, {} }),
                item(40, { c3, {} }), item(41, { c3, {} }), item(42, { c3, {} }) },
            { { 40, Tier::identicalFiles, { 40, 41, 42 } }, { 7, Tier::identicalFiles, { 7, 8 } },
                { 12, Tier::identicalFiles, { 12, 13 } } } },
        GroupCase { "MissingContentHashMakesImages", { item(1, { std::nullopt, p1 }), item(2, { c1, p1 }) },
            { { 1, Tier::identicalImages, { 1, 2 } } } }),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST(ScanEntries, DuplicateCandidatesAndTheExcludedCount)
{
    TemporaryFolder folder;
    // Item 99 stands for an item without any path, while 5 and 6 get a path that leads to no file.
    const auto resolve = [&](const MediaItem& item) -> std::optional<QString> {
        if (item.id == 99)
            return std::nullopt;
        return folder.file(item.relativePath);
    };
    std::vector<MediaItem> items { item(1, { c1, {} }), // JPEG lacking a pixel hash: a candidate
        item(2, { c1, {} }, {}, MediaKind::image, QStringLiteral("com.canon.cr2-raw-image")), // RAW: done
        item(3, { c1, p1 }), // done
        item(4, {}, {}, MediaKind::video, QStringLiteral("public.mpeg-4")), // video: content hash only
        item(5, {}), // unreachable, never hashed: counted
        item(6, { c2, {} }), // unreachable, hashed before: not counted
        item(99, {}) }; // no path: counted
    // Items 5 and 6 are left out on purpose, which is what makes them unreachable.
    for (std::int64_t id : { 1, 2, 3, 4 }) {
        QFile file(folder.file(QStringLiteral("f%1").arg(id)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The entry's pixel count is the product of the two sides: 4000 x 3000 = 12,000,000.
    items[0].pixelWidth = 4000;
    items[0].pixelHeight = 3000;
    const auto work = ScanEntries::makeDuplicateEntries(items, resolve);
    ASSERT_EQ(work.entries.size(), 2u);
    EXPECT_EQ(work.entries[0].id, 1);
    EXPECT_EQ(work.entries[0].pixelCount, 12'000'000);
    EXPECT_EQ(work.entries[1].id, 4);
    EXPECT_EQ(work.entries[1].kind, MediaKind::video);
    EXPECT_EQ(work.excluded, 2);
}

TEST(ScanEntries, SimilarityCandidatesNeedACurrentPrint)
{
    TemporaryFolder folder;
    const auto resolve
        = [&](const MediaItem& item) -> std::optional<QString> { return folder.file(item.relativePath); };
    std::vector<MediaItem> items { item(1, { c1, {} }), // print current: done
        item(2, { c2, {} }), // print from older content: a candidate
        item(3, {}), // no content hash: a candidate
        item(4, {}, {}, MediaKind::video), // never a candidate
        item(5, { c3, {} }, {}, MediaKind::image, QStringLiteral("com.canon.cr2-raw-image")), // RAW candidate
        item(6, { c3, {} }), // unreachable with an old print: not counted
        item(7, {}) }; // unreachable without a print: counted
    for (std::int64_t id : { 1, 2, 3, 4, 5 }) {
        QFile file(folder.file(QStringLiteral("f%1").arg(id)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Maps an item ID to the content hash its print was made from. Item 1 still has c1 and is
    // done; item 2 now has c2, so its print is out of date.
    const std::map<std::int64_t, QString> stored { { 1, c1 }, { 2, c1 }, { 6, c1 } };
    const auto work = ScanEntries::makeSimilarityEntries(items, stored, resolve);
    std::vector<std::int64_t> ids;
    for (const auto& entry : work.entries)
        ids.push_back(entry.id);
    // Entries keep the order of the items, so index 2 below is item 5, the RAW one.
    EXPECT_EQ(ids, (std::vector<std::int64_t> { 2, 3, 5 }));
    EXPECT_TRUE(work.entries[2].isRAW);
    EXPECT_EQ(work.entries[0].existingContentHash, c2);
    EXPECT_EQ(work.excluded, 1);
}
