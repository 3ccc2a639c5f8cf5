/*
 * Tests the in-memory table of catalogue items: its merges and removals, the indexes kept beside
 * its columns, loading from a database, sorting and comparing. Items are addressed by row. A
 * removed item's row stays behind as a dead one, so rows held elsewhere keep their meaning, and an
 * id that returns gets a new row. Many tests therefore make a change and then compare the library
 * with a simple reference, such as a map, a freshly built index or a stable sort over whole items.
 * The random runs use fixed seeds, so a failing step comes back on the next run. The loading tests
 * write a catalogue through CatalogueStore first and then read the same file with one and with
 * four connections.
 */
#include "TemporaryFolder.h"

#include "app/model/CatalogueStore.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemSorting.h"

#include "Branwick/MediaItemProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>

using namespace Trovella;

namespace {

MediaItem makeItem(ItemID id, const QString& name, int rating = 0)
{
    MediaItem item;
    item.id = id;
    item.rootID = 1;
    item.name = name;
    // The relative path ends with the name and the root path is shared, the ordinary layout of an
    // item in a folder. Tests that need another layout overwrite these fields.
    item.relativePath = QStringLiteral("2024/") + name;
    item.rootPath = QStringLiteral("/photos");
    item.rating = rating;
    return item;
}

std::vector<ItemID> idsOf(const ItemLibrary& library, const std::vector<Row>& rows)
{
    std::vector<ItemID> ids;
    for (Row row : rows)
        ids.push_back(library.ids()[row]);
    // Sorting by id lets a test list the ids it expects without depending on the order in which a
    // change reports its rows.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every live item by id, and checks that the index and the live rows agree with each other.
std::map<ItemID, MediaItem> contents(const ItemLibrary& library)
{
    std::map<ItemID, MediaItem> items;
    for (Row row : library.liveRows()) {
        EXPECT_EQ(library.rowOf(library.ids()[row]), row);
        items.emplace(library.ids()[row], library.item(row));
    }
    // A second live row with the same id would be dropped by emplace, leaving the map smaller than
    // the library's size, so this also catches duplicates.
    EXPECT_EQ(items.size(), library.size());
    return items;
}

// The value bits against the columns they index, row by row.
void expectValueBitsMatchColumns(const ItemLibrary& library)
{
    // Goes over dead rows as well: their bits have to agree with their columns just as those of
    // live rows do.
    for (Row row = 0; row < library.rowCount(); ++row) {
        ASSERT_EQ(library.liveBits().test(row), library.isLive(row)) << row;
        ASSERT_EQ(library.hiddenBits().test(row), (library.flags()[row] & ItemFlag::hidden) != 0) << row;
        for (int kind = 0; kind < ItemLibrary::kindCount; ++kind)
            ASSERT_EQ(library.kindBits(std::uint8_t(kind)).test(row), library.kinds()[row] == kind) << row;
        const int rating = library.ratings()[row];
        for (int value = 0; value <= ItemLibrary::maxIndexedRating; ++value)
            ASSERT_EQ(library.ratingBits(value).test(row), rating == value) << row;
        // A rating past the indexed range sets this bit and none of the value bits. With a range
        // of 0 to 5, a rating of 7 or -1 is found only here.
        ASSERT_EQ(library.otherRatingBits().test(row), rating < 0 || rating > ItemLibrary::maxIndexedRating) << row;
        // Labels run from 1 to 15, each at the mask bit of its own number, so a mask of binary 100
        // means label 2. Bit 0 stands for no label and is not checked.
        for (int label = 1; label < 16; ++label)
            ASSERT_EQ(library.labelBits(label).test(row), (library.labelMasks()[row] >> label & 1u) != 0) << row;
    }
}

// The folded names kept through changes against names folded afresh.
void expectFoldedNamesCurrent(const ItemLibrary& library, const std::vector<std::string>& operands)
{
    // A failed ASSERT leaves only this helper, not the test that called it. The caller has to look
    // for a fatal failure itself if it wants to stop.
    ASSERT_NE(library.foldedNames(), nullptr);
    const FoldedNames& kept = *library.foldedNames();
    const FoldedNames fresh = FoldedNames::build(library.rowCount(), [&](Row row) { return library.nameUtf8(row); });
    ASSERT_EQ(kept.rowCount(), library.rowCount());
    // Three answers are compared for each operand: the search over the whole table, the check of a
    // single row, and whether a row's entry is a regular one. The first two must agree with each
    // other too, since both are held against the same fresh rows.
    for (const std::string& operand : operands) {
        RowBits keptRows(library.rowCount());
        RowBits freshRows(library.rowCount());
        kept.find(operand, keptRows);
        fresh.find(operand, freshRows);
        EXPECT_EQ(keptRows, freshRows) << operand;
        for (Row row = 0; row < library.rowCount(); ++row) {
            ASSERT_EQ(kept.contains(row, operand), freshRows.test(row)) << operand << " " << row;
            ASSERT_EQ(kept.regularEntry(row), fresh.regularEntry(row)) << row;
        }
    }
}

} // namespace

// --- Merge and removal rules ---

struct MergeCase {
    // The name becomes part of the test's name, so it has to be unique within the suite and made
    // of letters, digits and underscores.
    const char* name;
    std::vector<MediaItem> initial;
    std::vector<MediaItem> batch;
    // Both id lists are written in ascending order, because idsOf sorts what it is compared with.
    std::vector<ItemID> inserted;
    std::vector<ItemID> updated;
    std::map<ItemID, QString> namesAfter;
};

class LibraryMerge : public testing::TestWithParam<MergeCase> { };

TEST_P(LibraryMerge, ChangesAndContents)
{
    const MergeCase& c = GetParam();
    ItemLibrary library;
    library.merge(c.initial);
    // Only this second merge is judged; the first one just sets the scene. The rows in the change
    // are turned into ids through the library as it stands after the merge.
    const ItemChange change = library.merge(c.batch);
    EXPECT_EQ(idsOf(library, change.inserted), c.inserted);
    EXPECT_EQ(idsOf(library, change.updated), c.updated);
    EXPECT_TRUE(change.removed.empty());
    std::map<ItemID, QString> names;
    for (const auto& [id, item] : contents(library))
        names.emplace(id, item.name);
    EXPECT_EQ(names, c.namesAfter);
}

// A batch is judged by its net effect. When id 1 goes from "a" to "b" and back to "a" within one
// batch, nothing is reported, and a new id given twice is inserted once with its last record. In
// MixedBatch id 2 is equal and stays out of the change, while the step from "a" to "A" counts as
// an update.
INSTANTIATE_TEST_SUITE_P(Rules, LibraryMerge,
    testing::Values(MergeCase { "InsertIntoEmpty", {}, { makeItem(1, "a"), makeItem(2, "b") }, { 1, 2 }, {},
                        { { 1, "a" }, { 2, "b" } } },
        MergeCase { "UpdateAChangedRecord", { makeItem(1, "a") }, { makeItem(1, "z") }, {}, { 1 }, { { 1, "z" } } },
        MergeCase {
            "EqualRecordChangesNothing", { makeItem(1, "a", 3) }, { makeItem(1, "a", 3) }, {}, {}, { { 1, "a" } } },
        MergeCase {
            "OnlyTheRatingChanged", { makeItem(1, "a", 3) }, { makeItem(1, "a", 4) }, {}, { 1 }, { { 1, "a" } } },
        MergeCase {
            "RepeatedNewIdKeepsItsLastRecord", {}, { makeItem(3, "x"), makeItem(3, "y") }, { 3 }, {}, { { 3, "y" } } },
        MergeCase { "RepeatedIdEndingEqualChangesNothing", { makeItem(1, "a") }, { makeItem(1, "b"), makeItem(1, "a") },
            {}, {}, { { 1, "a" } } },
        MergeCase { "MixedBatch", { makeItem(1, "a"), makeItem(2, "b") },
            { makeItem(2, "b"), makeItem(9, "n"), makeItem(1, "A") }, { 9 }, { 1 },
            { { 1, "A" }, { 2, "b" }, { 9, "n" } } }),
    [](const testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST(ItemLibrary, RemovalLeavesStableRowsAndAnIdCanComeBack)
{
    ItemLibrary library;
    library.merge({ makeItem(1, "a"), makeItem(2, "b"), makeItem(3, "c") });
    // Kept to show that removing the row before it does not move this one.
    const Row rowOfThree = library.rowOf(3);
    const ItemChange removed = library.remove({ 2, 2, 42 }); // repeated and unknown ids
    ASSERT_EQ(removed.removed.size(), 1u);
    EXPECT_FALSE(library.isLive(removed.removed[0]));
    EXPECT_EQ(library.size(), 2u);
    EXPECT_EQ(library.rowOf(2), noRow);
    EXPECT_EQ(library.rowOf(3), rowOfThree);
    // Removing an id that is already gone reports nothing, so a removal can be repeated without
    // effect.
    EXPECT_TRUE(library.remove({ 2 }).empty());

    const ItemChange back = library.merge({ makeItem(2, "b again") });
    ASSERT_EQ(back.inserted.size(), 1u);
    EXPECT_NE(back.inserted[0], removed.removed[0]); // a new row; the old one stays dead
    EXPECT_EQ(library.item(ItemID(2))->name, QStringLiteral("b again"));
    EXPECT_EQ(library.size(), 3u);
    // The row count includes the dead row: three rows at first and one for the returning item make
    // 4, while only 3 items are live.
    EXPECT_EQ(library.rowCount(), 4u);
}

TEST(ItemLibrary, SnapshotKeepsRemovedAndEditedItemsAsTheyStood)
{
    auto library = std::make_shared<ItemLibrary>();
    library->merge({ makeItem(1, "a", 1), makeItem(2, "b", 2), makeItem(3, "c", 3) });
    // Changes before the snapshot is taken keep nothing for it.
    library->remove({ 3 });
    // From here on the library has to keep the old record of whatever it removes or edits, for as
    // long as the snapshot needs it.
    const auto snapshot = ItemLibrary::snapshot(library);
    library->remove({ 1 });
    library->merge({ makeItem(2, "b renamed", 5) });
    ASSERT_TRUE(snapshot->item(1).has_value());
    EXPECT_EQ(snapshot->item(1)->name, QStringLiteral("a"));
    ASSERT_TRUE(snapshot->item(2).has_value());
    EXPECT_EQ(snapshot->item(2)->name, QStringLiteral("b"));
    EXPECT_EQ(snapshot->item(2)->rating, 2);
    // Item 3 went before the snapshot was taken, so it is unknown to the snapshot as well, unlike
    // item 1, which went after.
    EXPECT_FALSE(snapshot->item(3).has_value());
    EXPECT_FALSE(library->item(ItemID(1)).has_value());
    EXPECT_EQ(library->item(ItemID(2))->name, QStringLiteral("b renamed"));
}

TEST(RowBits, CountsSharedRowsAcrossWordsAndSizes)
{
    // The sizes differ and neither is a multiple of 64, so the last word of each set is only
    // partly used. The rows sit on both sides of the word edge at 63 and 64. Both sets hold 0, 64
    // and 69, which makes 3; row 65 is only in the narrow set, and 130 and 199 lie past its end.
    RowBits wide(200);
    RowBits narrow(70);
    for (Row row : { 0u, 63u, 64u, 69u, 130u, 199u })
        wide.set(row);
    for (Row row : { 0u, 64u, 65u, 69u })
        narrow.set(row);
    // Rows past the shorter set count as absent, whichever side is asked.
    EXPECT_EQ(wide.countShared(narrow), 3u);
    EXPECT_EQ(narrow.countShared(wide), 3u);
    EXPECT_EQ(wide.countShared(wide), wide.count());
    EXPECT_EQ(wide.countShared(RowBits()), 0u);
}

TEST(ItemLibrary, RemovingRowsInAnyOrderReportsEachLiveOneOnceInOrder)
{
    // Few rows are sorted, many go through a bitmap: both give the same answer.
    for (const std::size_t count : { std::size_t(10), std::size_t(300) }) {
        ItemLibrary library;
        std::vector<MediaItem> items;
        for (std::size_t k = 0; k < count; ++k)
            items.push_back(makeItem(ItemID(k + 1), "x"));
        library.merge(items);
        // Id 2 sits at row 1, so that row is dead before the removal under test.
        library.remove({ 2 });
        // Out of order on purpose, with row 0 twice, the dead row 1, one row past the end and
        // noRow. Only rows 0, count / 2 and count - 1 name live items.
        std::vector<Row> rows { Row(count - 1), 0, 1, 0, Row(count), noRow, Row(count / 2) };
        const std::vector<Row> expected { 0, Row(count / 2), Row(count - 1) }; // row 1 was dead already
        // The larger library adds the odd rows from 3 to 297, which are 148. Together with rows 0,
        // 150 and 299 that makes 151 removed, and 300 - 1 - 151 leaves 148 items.
        if (count > 64) {
            for (Row row = 3; row < Row(count - 1); row += 2)
                rows.push_back(row);
        }
        const ItemChange change = library.removeRows(rows);
        // If sorting and dropping repeats changes nothing, the reported rows were already
        // ascending and distinct.
        std::vector<Row> sorted = change.removed;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(change.removed, sorted) << count;
        for (Row row : expected)
            EXPECT_TRUE(std::binary_search(change.removed.begin(), change.removed.end(), row)) << count;
        EXPECT_EQ(library.size(), count - 1 - change.removed.size()) << count;
        EXPECT_EQ(library.rowOf(1), noRow) << count;
    }
}

// Merges of up to `merged` records and removals of up to `removed` ids per step: small removals
// erase their entries one by one, large ones leave them behind as dead entries, which later inserts
// take over; with `compacted`, every few steps an index made as on the pool is adopted.
struct IndexCase {
    const char* name;
    // Both numbers are used as a modulus, so they are never reached themselves: 40 gives batches
    // of 0 to 39 records. Neither may be 0.
    int merged;
    int removed;
    bool compacted = false;
};
class IndexInStep : public testing::TestWithParam<IndexCase> { };

TEST_P(IndexInStep, ThroughManyChanges)
{
    // A reference map against a long run of merges and removals, across index growth and the
    // backward shifts of removal (ids chosen to collide often).
    ItemLibrary library;
    std::map<ItemID, MediaItem> reference;
    std::mt19937 random(7);
    for (int step = 0; step < 300; ++step) {
        std::vector<MediaItem> batch;
        const int size = int(random() % std::uint32_t(GetParam().merged));
        for (int i = 0; i < size; ++i) {
            // There are only 500 possible ids, so batches keep meeting ids that are present, that
            // were removed, or that appear twice in the same batch. Id 0 is one of them and has to
            // work like the others.
            const ItemID id = ItemID(random() % 500) * 1024;
            // With five names and six ratings, some records turn out equal to the ones they
            // replace, which exercises the merges that change nothing.
            batch.push_back(makeItem(id, QStringLiteral("n%1").arg(random() % 5), int(random() % 6)));
        }
        library.merge(batch);
        // Assigning in batch order lets the last record of a repeated id win, the same rule the
        // library follows.
        for (const MediaItem& item : batch)
            reference[item.id] = item;
        std::vector<ItemID> gone;
        for (int i = 0, count = int(random() % std::uint32_t(GetParam().removed)); i < count; ++i)
            gone.push_back(ItemID(random() % 500) * 1024);
        library.remove(gone);
        for (ItemID id : gone)
            reference.erase(id);
        if (GetParam().compacted && step % 3 == 0) {
            std::optional<ItemLibrary::IDIndex> index = library.makeIndex();
            ASSERT_TRUE(index);
            // Nothing has changed since the index was made, so it must be accepted. An index made
            // from the live rows holds no entries for removed ids, hence the zero below.
            ASSERT_TRUE(library.adoptIndex(std::move(*index))) << "step " << step;
            ASSERT_EQ(library.deadIndexEntries(), 0u);
        }
        ASSERT_EQ(contents(library), reference) << "step " << step;
        ASSERT_EQ(library.size(), reference.size()) << "step " << step;
    }
    // Asks for every id that could have been drawn, so the ones that are absent at the end are
    // tested too.
    for (ItemID id = 0; id < 500 * 1024; id += 1024)
        EXPECT_EQ(library.contains(id), reference.contains(id)) << id;
}

// FewAtATime removes at most 19 ids a step. AllAndBack draws up to 2999 ids from 500, about six
// for each id, so a large draw nearly empties the library before later merges fill it again.
INSTANTIATE_TEST_SUITE_P(Removals, IndexInStep,
    testing::Values(IndexCase { "FewAtATime", 40, 20 }, IndexCase { "MostAtOnce", 200, 600 },
        IndexCase { "AllAndBack", 500, 3000 }, IndexCase { "MostAtOnceCompacted", 200, 600, true }),
    [](const testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

TEST(ItemLibrary, HalfRemovedAndBroughtBackUnderNewIDsIsFoundByEveryID)
{
    // Half of the items at once, as a removal of every other displayed item, then the same records
    // under new ids, as an undo writes them back.
    ItemLibrary library;
    std::vector<MediaItem> items;
    for (ItemID id = 1; id <= 4000; ++id)
        items.push_back(makeItem(id, QStringLiteral("n%1").arg(id)));
    library.merge(items);
    std::vector<ItemID> gone;
    for (ItemID id = 2; id <= 4000; id += 2)
        gone.push_back(id);
    EXPECT_EQ(library.remove(gone).removed.size(), 2000u);
    for (ItemID id = 1; id <= 4000; ++id)
        ASSERT_EQ(library.contains(id), id % 2 == 1) << id;
    std::vector<MediaItem> back;
    // The new ids run from 10002 to 14000 and meet none of the old ones, so all 2000 records must
    // count as inserted. An old id that were still found would point to a stale index entry.
    for (ItemID id : gone)
        back.push_back(makeItem(id + 10000, QStringLiteral("n%1").arg(id)));
    EXPECT_EQ(library.merge(back).inserted.size(), 2000u);
    EXPECT_EQ(library.size(), 4000u);
    for (ItemID id : gone) {
        const Row row = library.rowOf(id + 10000);
        ASSERT_NE(row, noRow) << id;
        ASSERT_EQ(library.ids()[row], id + 10000);
        ASSERT_FALSE(library.contains(id)) << id;
    }
}

// Removals large enough to be cleared in slices side by side, whose rows run across the words of
// the live bits in several ways; with a snapshot held they are cleared one by one.
struct LargeRemovalCase {
    const char* name;
    // A plain function pointer is enough, as the cases pass lambdas that capture nothing. The test
    // calls it again after the removal, so it must give the same answer for a row each time.
    bool (*removed)(Row row);
    bool snapshotHeld = false;
};
class LargeLibraryRemoval : public testing::TestWithParam<LargeRemovalCase> { };

TEST_P(LargeLibraryRemoval, ClearsExactlyItsRows)
{
    constexpr Row rows = 60000;
    ItemLibrary library;
    std::vector<MediaItem> items;
    // Row r holds id r + 1, as the library starts empty and takes the records in order. The checks
    // below go from row to id by that sum.
    for (Row row = 0; row < rows; ++row)
        items.push_back(makeItem(ItemID(row) + 1, QStringLiteral("n%1").arg(row)));
    library.merge(items);
    // A snapshot is taken from a shared pointer, but this library lives on the stack, so the
    // deleter does nothing. The pointer and the snapshot are declared after the library and are
    // therefore destroyed before it.
    const auto shared = std::shared_ptr<const ItemLibrary>(&library, [](const ItemLibrary*) {});
    std::shared_ptr<const ItemLibrary::Snapshot> snapshot;
    if (GetParam().snapshotHeld)
        snapshot = ItemLibrary::snapshot(shared);
    // Collected in ascending order, without repeats and all live, so the reported rows can be
    // compared with this list directly.
    std::vector<Row> gone;
    for (Row row = 0; row < rows; ++row) {
        if (GetParam().removed(row))
            gone.push_back(row);
    }
    // Guards the cases themselves: a pattern that removes too few rows might no longer reach the
    // path for large removals. OneBlockAndAFew gives 40,000 rows in the block and 40 outside it.
    ASSERT_GT(gone.size(), 20000u);
    EXPECT_EQ(library.removeLiveRows(gone).removed, gone);
    EXPECT_EQ(library.size(), std::size_t(rows) - gone.size());
    EXPECT_EQ(library.liveBits().count(), library.size());
    for (Row row = 0; row < rows; ++row) {
        const bool kept = !GetParam().removed(row);
        ASSERT_EQ(library.isLive(row), kept) << row;
        ASSERT_EQ(library.liveBits().test(row), kept) << row;
        ASSERT_EQ(library.contains(ItemID(row) + 1), kept) << row;
    }
    // The first removed item must still be readable through the snapshot, though the library no
    // longer has it.
    if (snapshot)
        EXPECT_TRUE(snapshot->item(ItemID(gone.front()) + 1));
}

// The patterns meet the live bits differently. Every other row leaves half of each word, runs of
// three in seven start at a different bit from word to word, and the block of 40,000 covers whole
// words with single rows around it. The last case repeats the first with a snapshot held.
INSTANTIATE_TEST_SUITE_P(Rows, LargeLibraryRemoval,
    testing::Values(LargeRemovalCase { "EveryOther", [](Row row) { return row % 2 == 0; } },
        LargeRemovalCase { "RunsAcrossWords", [](Row row) { return row % 7 < 3 || row % 97 == 5; } },
        LargeRemovalCase { "OneBlockAndAFew", [](Row row) { return (row >= 1000 && row < 41000) || row % 500 == 0; } },
        LargeRemovalCase { "EveryOtherWithASnapshotHeld", [](Row row) { return row % 2 == 0; }, true }),
    [](const testing::TestParamInfo<LargeRemovalCase>& info) { return std::string(info.param.name); });

TEST(ItemLibrary, AnIndexMadeBeforeAChangeIsRefused)
{
    // The index made on the pool holds the rows as they were: one made before a merge or a removal
    // would lose the merged items or find the removed ones.
    ItemLibrary library;
    std::vector<MediaItem> items;
    for (ItemID id = 1; id <= 3000; ++id)
        items.push_back(makeItem(id, QStringLiteral("n%1").arg(id)));
    library.merge(items);
    std::vector<ItemID> gone;
    for (ItemID id = 2; id <= 3000; id += 2)
        gone.push_back(id);
    library.remove(gone);
    // A removal this large leaves all 1500 entries in the index as dead ones instead of erasing
    // them, which gives makeIndex something to clear.
    EXPECT_EQ(library.deadIndexEntries(), gone.size());

    // Made between the large removal and the merge below, so it knows nothing of id 5000.
    std::optional<ItemLibrary::IDIndex> stale = library.makeIndex();
    ASSERT_TRUE(stale);
    library.merge({ makeItem(5000, QStringLiteral("late")) });
    EXPECT_FALSE(library.adoptIndex(std::move(*stale)));
    // This one does hold id 5000, but it is made before id 1 goes and would still find it.
    std::optional<ItemLibrary::IDIndex> beforeRemoval = library.makeIndex();
    ASSERT_TRUE(beforeRemoval);
    library.remove({ 1 });
    EXPECT_FALSE(library.adoptIndex(std::move(*beforeRemoval)));
    // A refused index must leave the library's own one in use, with both later changes in it.
    EXPECT_TRUE(library.contains(5000));
    EXPECT_FALSE(library.contains(1));

    std::optional<ItemLibrary::IDIndex> current = library.makeIndex();
    ASSERT_TRUE(current);
    // With no change in between, the index is taken and the dead entries are gone, including the
    // one of id 1.
    EXPECT_TRUE(library.adoptIndex(std::move(*current)));
    EXPECT_EQ(library.deadIndexEntries(), 0u);
    // Of the ids up to 3000, the odd ones remain except 1.
    for (ItemID id = 1; id <= 3000; ++id)
        ASSERT_EQ(library.contains(id), id % 2 == 1 && id != 1) << id;
    EXPECT_EQ(library.ids()[library.rowOf(5000)], 5000);
}

TEST(ItemLibrary, ValueBitsAndFoldedNamesFollowEveryChange)
{
    // Kinds, ratings (also outside 0 … 5), labels, the hidden flag and names (renames, accents,
    // bytes that are no UTF-8) changing at random, with removals, ids that come back, and labels, ratings
    // and the hidden flag set in place.
    ItemLibrary library;
    std::mt19937 random(11);
    const QString names[] = { QStringLiteral("Holiday.JPG"), QStringLiteral("été à Paris.jpg"),
        QStringLiteral("scan-1.TIFF"), QStringLiteral("ÉTÉ.png"), QStringLiteral("holidays 2.heic"),
        QString::fromUtf8("bad \xC3( byte.jpg"), QStringLiteral("\uFEFFmarked.jpg") };
    for (int step = 0; step < 120; ++step) {
        std::vector<MediaItem> batch;
        for (int i = 0, size = int(random() % 12); i < size; ++i) {
            // Sixty ids over 120 steps make sure that items are renamed, removed and brought back.
            // The rating runs from -1 to 7, so -1, 6 and 7 fall outside the indexed range.
            MediaItem item = makeItem(ItemID(random() % 60), names[random() % std::size(names)], int(random() % 9) - 1);
            item.kind = Branwick::MediaKind(random() % 3);
            item.isHidden = random() % 4 == 0;
            if (random() % 3 == 0)
                item.labels = { int(random() % 15) + 1, int(random() % 15) + 1 };
            batch.push_back(item);
        }
        library.merge(batch);
        // The folded names are made in the middle of the run. From this step on each merge and
        // removal has to keep them current; before it there are none to check.
        if (step == 10)
            library.makeFoldedNames();
        std::vector<ItemID> gone;
        for (int i = 0, count = int(random() % 4); i < count; ++i)
            gone.push_back(ItemID(random() % 60));
        library.remove(gone);
        // Labels and ratings changed in place, on live and dead rows alike.
        std::vector<Row> rows;
        std::vector<std::uint16_t> masks;
        std::vector<std::int32_t> ratings;
        // A row may be drawn twice, and the last value given for it then counts in the columns and
        // the bits alike. The three lists run in parallel, with one mask and one rating for each
        // row.
        for (int i = 0, count = int(random() % 6); i < count && library.rowCount() > 0; ++i) {
            rows.push_back(Row(random() % library.rowCount()));
            // Clears bit 0, as labels start at 1.
            masks.push_back(std::uint16_t(random() & 0xFFFEu));
            ratings.push_back(std::int32_t(random() % 9) - 1);
        }
        library.setLabelMasks(rows, masks);
        library.setRatings(rows, ratings);
        library.setFlag(rows, ItemFlag::hidden, random() % 2 == 0);
        // Checked after every kind of change in the step, so a bit that one of them forgot shows
        // up in the same step.
        expectValueBitsMatchColumns(library);
        if (step >= 10)
            expectFoldedNamesCurrent(library, { "holiday", "été", "é", ".tiff", "(" });
        // The helpers' ASSERTs end only the helper. This stops the run at the first bad step
        // instead of reporting it again in each later one.
        if (testing::Test::HasFatalFailure())
            FAIL() << "step " << step;
    }
}

TEST(ItemLibrary, EveryFieldSurvivesTheRoundTrip)
{
    MediaItem full = makeItem(77, QStringLiteral("Été 10.jpg"), 5);
    full.relativePath = QStringLiteral("elsewhere/other name.jpg"); // does not end with the name
    full.kind = Branwick::MediaKind::video;
    full.contentTypeIdentifier = QStringLiteral("public.mpeg-4");
    // Too large for 32 bits, so a narrower column would cut it.
    full.fileSize = 123456789012;
    full.createdAt = Branwick::Date { 1.5e9 };
    // A time before 1970 with a fraction, which an unsigned or whole-second column would lose.
    full.modifiedAt = Branwick::Date { -2.25 };
    full.pixelWidth = 1920;
    full.pixelHeight = 1080;
    full.duration = 12.5;
    full.captureDate = Branwick::Date { 1.6e9 };
    full.captureOffset = -7200;
    full.isMissing = true;
    // More than a full turn: the value has to come back as 7, not reduced to 3.
    full.rotation = 7;
    full.tags = { { QStringLiteral("Red"), 6 }, { QStringLiteral("Work"), 0 } };
    full.isHidden = true;
    // One hash is 64 hex digits and the other is no hex at all. Whatever form they are kept in,
    // both must come back as the same text.
    full.contentHash = QString(64, QLatin1Char('a'));
    full.pixelHash = QStringLiteral("ABC not hex");
    full.labels = { 2, 9 };
    full.sampleColor = 0x123456;
    full.latitude = 48.85;
    full.longitude = 2.35;
    MediaItem loose = makeItem(78, QStringLiteral("one.jpg"));
    // A loose file has no relative path; its root path is the file itself. The flag checked at the
    // end follows from this.
    loose.relativePath.clear();
    loose.rootPath = QStringLiteral("/single/one.jpg");
    // Only the id is set, so this shows that unset values come back unset and do not turn into
    // zeros or empty texts.
    MediaItem bare;
    bare.id = 79;

    ItemLibrary library;
    library.merge({ full, loose, bare });
    EXPECT_EQ(library.item(ItemID(77)), full);
    EXPECT_EQ(library.item(ItemID(78)), loose);
    EXPECT_EQ(library.item(ItemID(79)), bare);
    EXPECT_TRUE(library.flags()[library.rowOf(78)] & ItemFlag::looseFile);
}

// Columns and texts past the size where they move to blocks of their own keep every value across
// the move, and back when they shrink.
TEST(ItemLibrary, LargeColumnsAndTextsKeepTheirValues)
{
    Column<std::int64_t> column;
    // The threshold is in bytes, so it is divided by the size of one value; the 1000 extra values
    // take the column clearly past it.
    const std::size_t large = Branwick::LargeBlock::threshold / sizeof(std::int64_t) + 1000;
    for (std::size_t i = 0; i < large; ++i)
        column.push_back(std::int64_t(i) * 3);
    // A block of its own starts on a 2 MiB boundary, which shows that the column did move.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(column.data()) % (std::uintptr_t(2) << 20), 0u);
    for (std::size_t i = 0; i < large; i += 997)
        ASSERT_EQ(column[i], std::int64_t(i) * 3);
    // Ten values take 80 bytes. Resizing alone need not give back the capacity, so shrink_to_fit
    // is what brings the column below the threshold again.
    column.resize(10);
    column.shrink_to_fit();
    for (std::size_t i = 0; i < column.size(); ++i)
        ASSERT_EQ(column[i], std::int64_t(i) * 3);

    // Names of most of a text page each: the later ones are cut from large blocks.
    ItemLibrary library;
    std::vector<MediaItem> items;
    // Each name repeats one letter, from b to y, 614,400 times. As the letters differ, a name read
    // from another item's text would not pass.
    for (ItemID id = 1; id <= 24; ++id)
        items.push_back(makeItem(id, QString(600 * 1024, QChar(u'a' + int(id)))));
    library.merge(items);
    for (const MediaItem& item : items)
        ASSERT_EQ(library.item(item.id)->name, item.name) << item.id;
}

// The VmFlags line of the mapping that holds address, as /proc/self/smaps lists it; empty when none.
std::string mappingFlags(const void* address)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        // A mapping begins with a line such as "7f00-7f80 rw-p", which reads as a hex number, a
        // dash and a hex number. The lines of details under it do not fit that form, so they
        // belong to the last range seen. The end address is not part of the mapping.
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= wanted && wanted < end;
            continue;
        }
        // Flags are looked up with a space on both sides, such as " hg ". The added space lets the
        // last flag on the line match as well.
        if (inside && line.starts_with("VmFlags:"))
            return line + ' ';
    }
    return {};
}

// Rows appended later are written a batch at a time on the main thread: the room past them, up to
// the last huge page of each column's block (which the capacity ends inside of), takes small pages,
// so no merge zeroes 2 MiB at once.
TEST(ItemLibrary, RoomPastTheRowsTakesSmallPagesToTheEndOfTheBlock)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    // As a load begins: room for twice the rows, 4.8 MB of ids in a block mapped as three huge pages.
    std::vector<std::int64_t> ids(300001);
    std::iota(ids.begin(), ids.end(), 1);
    ItemLibrary library;
    library.begin(ids, 1, {});
    const auto* begin = reinterpret_cast<const char*>(library.ids().data());
    const std::size_t bytes = library.ids().capacity() * sizeof(ItemID);
    ASSERT_GE(bytes, Branwick::LargeBlock::threshold);
    ASSERT_NE(bytes % hugePage, 0u) << "the capacity ends inside a huge page";
    // The kernel lists hg for a mapping that was advised to use huge pages. Where it is absent
    // there is nothing to tell apart, so the test is skipped rather than failed.
    if (mappingFlags(begin).find(" hg ") == std::string::npos)
        GTEST_SKIP() << "no transparent huge pages here";
    // Rounds up to the first page that holds no loaded row. The rows reach into page 1, so page 2
    // is the first spare one, and with three pages in all it is the one checked for nh, the flag
    // for no huge pages.
    const std::size_t firstSpare = (ids.size() * sizeof(ItemID) + hugePage - 1) / hugePage;
    const std::size_t pages = (bytes + hugePage - 1) / hugePage;
    ASSERT_LT(firstSpare, pages);
    for (std::size_t page = firstSpare; page < pages; ++page)
        EXPECT_NE(mappingFlags(begin + page * hugePage).find(" nh "), std::string::npos) << "huge page " << page;
    // Advice given for the spare pages must not spread to the front of the block, where the loaded
    // rows are.
    EXPECT_NE(mappingFlags(begin).find(" hg "), std::string::npos) << "the loaded rows keep huge pages";
}

// --- Loading ---

class LibraryLoading : public testing::Test {
protected:
    // A catalogue with gaps in its ids, loose and nested items, tags, labels and ratings.
    // Requires: count is not a multiple of 7.
    QString makeCatalogue(int count)
    {
        const QString database = folder.file(QStringLiteral("Big.trovella/catalog.sqlite"));
        auto store = CatalogueStore::open(database);
        store
            ->submit([&](CatalogueStore& s) {
                // Two roots are needed: a folder for the nested items, and a single file whose one
                // item has no relative path.
                const auto root = s.addRoot(folder.makeFolder(QStringLiteral("media")), std::nullopt);
                const auto single = s.addRoot(folder.file(QStringLiteral("single.jpg")), std::nullopt);
                std::vector<Branwick::PendingItem> pending;
                for (int i = 0; i < count; ++i) {
                    Branwick::PendingItem item;
                    item.name = QStringLiteral("IMG_%1.JPG").arg(count - i);
                    // Every third item lies directly in the root, the others in one of seven
                    // folders.
                    item.relativePath = (i % 3 ? QStringLiteral("folder %1/").arg(i % 7) : QString()) + item.name;
                    item.kind = Branwick::MediaKind(i % 3);
                    item.fileSize = i % 5 ? std::optional<std::int64_t>(i * 1000) : std::nullopt;
                    // Capture dates out of id order: the narrowest index gives the ids unsorted.
                    item.captureDate = Branwick::Date { 1e9 + double(i * 7 % count) };
                    if (i % 4 == 0)
                        item.tags = { { QStringLiteral("Tag %1").arg(i % 8), i % 8 } };
                    // Pads the number to 64 hex digits, the length of a full hash, so that each
                    // item has a different one.
                    item.contentHash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
                    pending.push_back(item);
                }
                const auto stored = s.upsertItems(pending, root.id);
                Branwick::PendingItem loose;
                loose.name = QStringLiteral("single.jpg");
                s.upsertItems({ loose }, single.id);
                std::vector<ItemID> gone;
                std::map<ItemID, std::set<int>> labels;
                ItemNumbers ratings;
                for (std::size_t i = 0; i < stored.size(); ++i) {
                    // Every eleventh item is deleted, which makes the gaps in the ids. Skipping
                    // the rest of the loop keeps labels and ratings off items that are about to
                    // go.
                    if (i % 11 == 0) {
                        gone.push_back(stored[i].id);
                        continue;
                    }
                    // Every fifth item gets label 3 and one from 1 to 9. Where that is 3 as well,
                    // the set holds just one label.
                    if (i % 5 == 0)
                        labels[stored[i].id] = { int(i % 9) + 1, 3 };
                    if (i % 6 == 1)
                        ratings.emplace_back(stored[i].id, int(i % 5) + 1);
                }
                s.deleteItems(gone);
                s.setLabels(labels);
                s.setRatings(ratings);
            })
            .get();
        // Read by the store's own loader after all changes, this is the independent answer that
        // ItemLibrary::load is compared with.
        reference = store->submit([](CatalogueStore& s) { return s.loadItems(); }).get();
        return database;
    }

    TemporaryFolder folder;
    std::vector<MediaItem> reference;
};

TEST_F(LibraryLoading, SeveralConnectionsReadExactlyWhatOneReads)
{
    const QString database = makeCatalogue(5000);
    auto single = ItemLibrary::load(database, { 1 });
    auto parallel = ItemLibrary::load(database, { 4 });
    expectValueBitsMatchColumns(*parallel);
    // The rows themselves must match, not only the items: however the ids were divided among the
    // connections, each item has to land at the same row.
    ASSERT_EQ(single->rowCount(), parallel->rowCount());
    for (Row row = 0; row < single->rowCount(); ++row)
        ASSERT_EQ(single->item(row), parallel->item(row)) << row;
    EXPECT_TRUE(single->sameItems(*parallel));
    // And both hold what the store's own reader returns.
    std::map<ItemID, MediaItem> expected;
    for (const MediaItem& item : reference)
        expected.emplace(item.id, item);
    // Compared by id, since the order of the store's list need not be the order of the rows.
    EXPECT_EQ(contents(*parallel), expected);
}

// The manual order comes from the rows the workers read, merged across their ranges.
TEST_F(LibraryLoading, TheManualOrderComesWithTheRowsWhateverTheConnections)
{
    const QString database = makeCatalogue(3000);
    std::vector<ItemID> placed;
    {
        auto store = CatalogueStore::open(database);
        placed = store
                     ->submit([](CatalogueStore& s) {
                         std::vector<ItemID> ids;
                         for (const MediaItem& item : s.loadItems()) {
                             // Only a third of the items get a place, so the loader must also cope
                             // with items that have none.
                             if (item.id % 3 == 0)
                                 ids.push_back(item.id);
                         }
                         // Reversed, the manual order runs against the ids, so an order taken from
                         // the rows as they were read would not pass.
                         std::reverse(ids.begin(), ids.end());
                         s.setManualOrder(ids);
                         // Two items on one place: the lower id goes first.
                         s.database().execute(QStringLiteral(
                             "UPDATE items SET manual_position = 1 WHERE id IN (SELECT MIN(id) FROM items)"));
                         return s.loadManualOrder();
                     })
                     .get();
    }
    // Makes sure that the comparison has something to compare: of 3000 items 273 are deleted and
    // one loose one is added, and a third of those 2728 is about 909.
    ASSERT_GT(placed.size(), 900u);
    // With one connection nothing has to be merged, with four the parts read by each have to be.
    // Both must give the order that the store reads.
    for (int connections : { 1, 4 }) {
        std::vector<ItemID> order;
        auto library = ItemLibrary::load(database, { connections }, &order);
        EXPECT_EQ(order, placed) << connections;
        EXPECT_EQ(library->size(), reference.size());
    }
}

TEST_F(LibraryLoading, AnEmptyCatalogueLoadsEmpty)
{
    const QString database = folder.file(QStringLiteral("Empty.trovella/catalog.sqlite"));
    // Opening is enough to create the database, and the returned store is let go at once.
    CatalogueStore::open(database);
    auto library = ItemLibrary::load(database, { 4 });
    EXPECT_TRUE(library->empty());
    EXPECT_EQ(library->rowOf(1), noRow);
}

// --- Order ---

class RowSorting : public testing::TestWithParam<Branwick::SortComparator> { };

// The keys made once per item give the order of the comparator over whole items.
TEST_P(RowSorting, AgreesWithTheItemComparator)
{
    const Branwick::SortComparator comparator = GetParam();
    std::vector<MediaItem> items;
    const char* names[]
        = { "img10.jpg", "img2.jpg", "B.jpg", "a.jpg", "\u00E9t\u00E9.jpg", "ete.jpg", "A.jpg", "IMG2.jpg" };
    std::mt19937 random(3);
    for (int i = 0; i < 64; ++i) {
        // Ids fall from 100 to 37 as the list goes on, the reverse of the insertion order. With
        // eight names for 64 items there are many ties, and these would come out wrong if they
        // kept the row order instead of going by id.
        MediaItem item
            = makeItem(100 - i, QString::fromUtf8(names[std::size_t(i) % std::size(names)]), int(random() % 3));
        item.kind = Branwick::MediaKind(random() % 3);
        // About a third of the items are left without a size, and the same holds for the dates,
        // the duration and the pixel sides below, so missing values are sorted among real ones.
        if (random() % 3)
            item.fileSize = std::int64_t(random() % 4);
        if (random() % 3)
            item.captureDate = Branwick::Date { double(random() % 3) };
        if (random() % 3)
            item.modifiedAt = Branwick::Date { double(random() % 3) };
        if (random() % 3)
            item.duration = double(random() % 3);
        if (random() % 2)
            item.labels = { int(random() % 3) + 1, 8 };
        item.relativePath = QStringLiteral("d%1/").arg(random() % 3) + item.name;
        // Tag lists shared by several items, and sizes with a side missing.
        static const char* tagNames[] = { "Work", "work", "\u00C9t\u00E9", "Beach" };
        for (unsigned n = random() % 3; n > 0; --n)
            item.tags.push_back(Branwick::FinderTag { QString::fromUtf8(tagNames[random() % 4]), 0 });
        if (random() % 3)
            item.pixelWidth = std::int64_t(random() % 4) * 1000;
        if (random() % 3)
            item.pixelHeight = std::int64_t(random() % 4) * 1000;
        items.push_back(item);
    }
    ItemLibrary library;
    library.merge(items);
    const std::vector<Row> rows = sortRows(library, library.liveRows(), { comparator });

    std::vector<MediaItem> expected = items;
    // The expected order builds the keys of whole items afresh at every comparison. That is slow
    // but plain, and it shares no prepared keys with sortRows.
    std::stable_sort(expected.begin(), expected.end(), [&](const MediaItem& a, const MediaItem& b) {
        auto keys = [](const MediaItem& item) {
            Branwick::SortKeys k;
            k.name = item.name;
            k.kind = Branwick::rawValue(item.kind);
            // A missing value takes a key below any that the test data can hold: -1 for a size or
            // a duration, and -1e300 for a date.
            k.size = item.fileSize.value_or(-1);
            k.captureDate = item.captureDate ? item.captureDate->secondsSince1970 : -1e300;
            k.modifiedDate = item.modifiedAt ? item.modifiedAt->secondsSince1970 : -1e300;
            k.duration = item.duration.value_or(-1);
            k.label = item.labels.empty() ? 0 : *item.labels.begin();
            k.rating = item.rating;
            k.path = item.rootPath + QLatin1Char('/') + item.relativePath;
            k.tagNames = Branwick::Items::tagNamesText(Branwick::RecordItemView(item));
            k.pixelCount = Branwick::Items::pixelCount(Branwick::RecordItemView(item));
            return k;
        };
        const int result = Branwick::compare(comparator, keys(a), keys(b));
        // Ties go by ascending id even when the comparator is descending, so only the compared
        // field is turned round.
        return result != 0 ? result < 0 : a.id < b.id;
    });
    std::vector<ItemID> expectedIDs, actualIDs;
    for (const MediaItem& item : expected)
        expectedIDs.push_back(item.id);
    for (Row row : rows)
        actualIDs.push_back(library.ids()[row]);
    EXPECT_EQ(actualIDs, expectedIDs);

    // Inserting a batch into a sorted order gives the same order as sorting everything.
    std::vector<MediaItem> more;
    // The new items use the same names as the old ones, so they have to be placed between and
    // beside equal keys and not just at the end.
    for (int i = 0; i < 10; ++i)
        more.push_back(makeItem(1000 + i, QString::fromUtf8(names[std::size_t(i * 3) % std::size(names)]), i % 3));
    std::vector<Row> inserted = library.merge(more).inserted;
    std::vector<Row> merged = rows;
    // Changes the sorted rows in place. They must already be in the order of the same comparator,
    // which is why the rows sorted above are copied.
    insertSortedRows(library, merged, inserted, { comparator });
    EXPECT_EQ(merged, sortRows(library, library.liveRows(), { comparator }));
}

INSTANTIATE_TEST_SUITE_P(Fields, RowSorting,
    testing::Values(Branwick::SortComparator { Branwick::SortField::name, true },
        Branwick::SortComparator { Branwick::SortField::name, false },
        Branwick::SortComparator { Branwick::SortField::kind, true },
        Branwick::SortComparator { Branwick::SortField::size, true },
        Branwick::SortComparator { Branwick::SortField::size, false },
        Branwick::SortComparator { Branwick::SortField::captureDate, true },
        Branwick::SortComparator { Branwick::SortField::modifiedDate, false },
        Branwick::SortComparator { Branwick::SortField::duration, true },
        Branwick::SortComparator { Branwick::SortField::label, true },
        Branwick::SortComparator { Branwick::SortField::rating, false },
        Branwick::SortComparator { Branwick::SortField::path, true },
        Branwick::SortComparator { Branwick::SortKey::tagNames, true },
        Branwick::SortComparator { Branwick::SortKey::tagNames, false },
        Branwick::SortComparator { Branwick::SortKey::pixelCount, true }),
    [](const testing::TestParamInfo<Branwick::SortComparator>& info) {
        // The comparators over the item's own fields are named after the field; the two keys
        // without one, tag names and pixel count, are named here. The direction is added because
        // the same field occurs both ways and test names must differ.
        const std::optional<Branwick::SortField> field = info.param.field();
        const std::string key = field                       ? Branwick::rawValue(*field).toStdString()
            : info.param.key == Branwick::SortKey::tagNames ? "tagNames"
                                                            : "pixelCount";
        return key + (info.param.ascending ? "Ascending" : "Descending");
    });

TEST(ItemLibrary, FinderOrderOfNames)
{
    // Digits by value and case ignored, whatever the process locale.
    ItemLibrary library;
    library.merge({ makeItem(1, "img10"), makeItem(2, "img2"), makeItem(3, "B"), makeItem(4, "a") });
    const auto rows = sortRows(library, library.liveRows(), { { Branwick::SortField::name, true } });
    std::vector<QString> names;
    for (Row row : rows)
        names.push_back(library.name(row));
    // "img2" comes before "img10" because 2 is less than 10, though a comparison by character
    // would turn them round, and "a" comes before "B" although capitals have the lower codes.
    EXPECT_EQ(names, (std::vector<QString> { "a", "B", "img2", "img10" }));
}

TEST(ItemLibrary, OrderedByIDs)
{
    ItemLibrary library;
    library.merge({ makeItem(1, "a"), makeItem(2, "b"), makeItem(3, "c"), makeItem(4, "d") });
    const std::vector<Row> rows { library.rowOf(1), library.rowOf(2), library.rowOf(3), library.rowOf(4) };
    auto ids = [&](const std::vector<Row>& ordered) {
        std::vector<ItemID> result;
        for (Row row : ordered)
            result.push_back(library.ids()[row]);
        return result;
    };
    // An empty order names nothing, so all rows keep the sequence they came in.
    EXPECT_EQ(ids(orderedByIDs(library, rows, {})), (std::vector<ItemID> { 1, 2, 3, 4 }));
    // Named ones first in the order's sequence (a repeat counts at its first place), unknown ids
    // ignored, the rest in their previous order.
    EXPECT_EQ(ids(orderedByIDs(library, rows, { 3, 9, 1, 3 })), (std::vector<ItemID> { 3, 1, 2, 4 }));
}

// --- Same items at the same rows ---

namespace {
// Enough items for the comparison to take several slices of rows, so a difference near the end is
// found past the first.
constexpr ItemID comparedItems = 20000;

std::vector<MediaItem> numberedItems()
{
    // Id k lands at row k - 1 when these are merged into an empty library, so two libraries filled
    // this way match row by row.
    std::vector<MediaItem> items;
    for (ItemID id = 1; id <= comparedItems; ++id)
        items.push_back(makeItem(id, QStringLiteral("img%1.jpg").arg(id)));
    return items;
}

struct SameRowsCase {
    const char* name;
    // Made from the same items as the other library, then changed by this.
    std::function<void(std::vector<MediaItem>& items, ItemLibrary& made)> change;
    bool same;
};

class SameRowsAndItems : public testing::TestWithParam<SameRowsCase> { };
} // namespace

TEST_P(SameRowsAndItems, AtTheChangeCountGiven)
{
    ItemLibrary library;
    library.merge(numberedItems());
    std::vector<MediaItem> items = numberedItems();
    ItemLibrary other;
    // A case can work in two ways. It either edits the items and leaves the other library empty,
    // to be filled below, or fills that library itself, in which case the items are not used
    // again.
    GetParam().change(items, other);
    if (other.empty())
        other.merge(std::move(items));
    // The answer is an optional: true or false when the count is current, nullopt when it is not.
    // A caller must not read nullopt as "different".
    EXPECT_EQ(library.sameRowsAndItemsAt(library.changeCount(), other), GetParam().same);
    // A count the library has left behind (or not reached) gives no answer, whatever the items.
    EXPECT_EQ(library.sameRowsAndItemsAt(library.changeCount() + 1, other), std::nullopt);
    // The count was right a moment ago, but the merge moves the library on, so a comparison asked
    // for at the old count is no longer answered.
    const std::uint64_t before = library.changeCount();
    library.merge({ makeItem(comparedItems + 1, QStringLiteral("new.jpg")) });
    EXPECT_EQ(library.sameRowsAndItemsAt(before, other), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(ItemLibrary, SameRowsAndItems,
    testing::Values(SameRowsCase { "Identical", [](auto&, ItemLibrary&) {}, true },
        SameRowsCase { "CoordinatesOfTheLastItem",
            [](std::vector<MediaItem>& items, ItemLibrary&) {
                items.back().latitude = 48.85;
                items.back().longitude = 2.35;
            },
            false },
        SameRowsCase { "RatingOfTheFirstItem",
            [](std::vector<MediaItem>& items, ItemLibrary&) { items.front().rating = 3; }, false },
        SameRowsCase { "NameInALaterSlice",
            [](std::vector<MediaItem>& items, ItemLibrary&) { items[15000].name = QStringLiteral("renamed.jpg"); },
            false },
        // The same items, two of them at each other's rows.
        SameRowsCase { "SwappedRows",
            [](std::vector<MediaItem>& items, ItemLibrary&) { std::swap(items[10], items[11]); }, false },
        SameRowsCase { "OneMoreItem",
            [](std::vector<MediaItem>& items, ItemLibrary&) {
                items.push_back(makeItem(comparedItems + 1, QStringLiteral("extra.jpg")));
            },
            false },
        // The item is back, at the end: a dead row where the library has it.
        SameRowsCase { "RemovedAndBackAtAnotherRow",
            [](std::vector<MediaItem>& items, ItemLibrary& made) {
                // Merging here keeps the test from filling the library again. Item 12000 leaves
                // row 11999 dead and returns at row 20000, so both libraries hold equal items but
                // not at the same rows.
                made.merge(std::move(items));
                made.remove({ 12000 });
                made.merge({ makeItem(12000, QStringLiteral("img12000.jpg")) });
            },
            false }),
    [](const testing::TestParamInfo<SameRowsCase>& info) { return std::string(info.param.name); });
