// The selection's set of ids kept as bits over library rows: what it holds after each kind of
// change, across libraries whose rows are numbered differently, and through a session's reload and
// merges, where rows move under it.

#include "SessionTestSupport.h"

#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemSelection.h"
#include "app/session/SelectionModel.h"

#include <QSignalSpy>

#include <algorithm>
#include <functional>

using namespace Trovella;

namespace {

// Rows in an order other than the ids', so a mix-up of the two shows.
const std::vector<ItemID> rowOrder { 50, 10, 40, 20, 30, 70, 60 };

// One parameterised case. The ops run on an empty selection and may hold checks of their own on
// return values; expected is what the selection must hold afterwards, ids without a library row
// included.
struct OpsCase {
    const char* name;
    // The library comes along so that a case can turn ids into rows with rowOf() instead of
    // writing row numbers out.
    std::function<void(ItemSelection&, const ItemLibrary&)> ops;
    ItemIDSet expected;
};

// googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// OpsCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OpsCase& c, std::ostream* out)
{
    *out << c.name;
}

class SelectionOps : public testing::TestWithParam<OpsCase> { };

// Rows as a removal hands them over.
std::vector<Row> ascending(std::vector<Row> rows)
{
    // Row numbers don't follow the ids: under rowOrder the ids 30, 60, 10 give rows 4, 6, 1, which
    // come back as 1, 4, 6. The vector is taken by value, so callers can pass a braced list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The same rows as bits of the library's rows.
RowBits bitsOfRows(const ItemLibrary& library, const std::vector<Row>& rows)
{
    // The bits cover exactly the library's rows, so the rows passed in must come from that same
    // library.
    RowBits bits(library.rowCount());
    for (Row row : rows)
        bits.set(row);
    return bits;
}

// Reads one result through size, id set, comparison, iteration, lookup and first(), so that a
// change which updates one of these views but not another fails here.
TEST_P(SelectionOps, HoldExactlyTheExpectedIDs)
{
    const auto library = libraryOf(rowOrder);
    ItemSelection selection(library);
    GetParam().ops(selection, *library);
    // A wrong tally would not show in the id set, so the size is checked separately.
    EXPECT_EQ(selection.size(), GetParam().expected.size());
    EXPECT_EQ(selection.ids(), GetParam().expected);
    EXPECT_EQ(selection, GetParam().expected);
    ItemIDSet iterated;
    // Collecting into a set would hide an id that the iterator yields twice, hence the check on
    // what insert() returns.
    for (ItemID id : selection)
        EXPECT_TRUE(iterated.insert(id).second) << "each id once";
    EXPECT_EQ(iterated, GetParam().expected);
    // Asks about ids of the library that are held and ones that are not. An id without a row, such
    // as 999, is covered by the set comparisons above.
    for (ItemID id : rowOrder)
        EXPECT_EQ(selection.contains(id), GetParam().expected.contains(id)) << id;
    // Checks just whether there is a first id; which one it is depends on row order and is tested
    // with firstOutside().
    EXPECT_EQ(selection.first().has_value(), !GetParam().expected.empty());
}

// The case name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Changes, SelectionOps,
    testing::Values(OpsCase { "Nothing", [](ItemSelection&, const ItemLibrary&) {}, {} },
        OpsCase { "InsertTwiceCountsOnce",
            [](ItemSelection& s, const ItemLibrary&) {
                // insert() reports whether the selection changed, so the second call returns false
                // and the size stays 1.
                EXPECT_TRUE(s.insert(40));
                EXPECT_FALSE(s.insert(40));
            },
            { 40 } },
        OpsCase { "UnknownIDsAreKeptAside",
            [](ItemSelection& s, const ItemLibrary&) {
                // The library has no row for 999, so no bit can stand for it, yet it counts, is
                // listed and is refused a second time like other ids.
                EXPECT_TRUE(s.insert(999));
                EXPECT_FALSE(s.insert(999));
                EXPECT_FALSE(s.erase(998));
                s.insert(10);
            },
            { 10, 999 } },
        OpsCase { "RowsWithRepeats",
            [](ItemSelection& s, const ItemLibrary& l) {
                // These are rows 5, 3, 5, 0: out of order and with one repeat. The size must come
                // to 3, not 4.
                const std::vector<Row> rows { l.rowOf(70), l.rowOf(20), l.rowOf(70), l.rowOf(50) };
                s.insertRows(rows);
            },
            { 20, 50, 70 } },
        OpsCase { "EraseAfterRows",
            [](ItemSelection& s, const ItemLibrary& l) {
                s.insertRows(l.liveRows());
                // Erasing by id and erasing by row reach the same bit, so the second call finds
                // nothing left to take out.
                EXPECT_TRUE(s.erase(40));
                EXPECT_FALSE(s.eraseRow(l.rowOf(40)));
            },
            { 10, 20, 30, 50, 60, 70 } },
        OpsCase { "RetainTakesOutTheRest",
            [](ItemSelection& s, const ItemLibrary& l) {
                s.insertRows(l.liveRows());
                s.insert(999); // displays nothing: pruning takes it out
                // The test sees rows, not ids, so it looks up the id itself: 20, 40 and 60 pass.
                // The second call drops nothing and so returns false.
                EXPECT_TRUE(s.retainRows([&](Row row) { return l.ids()[row] % 20 == 0; }));
                EXPECT_FALSE(s.retainRows([](Row) { return true; }));
            },
            { 20, 40, 60 } },
        OpsCase { "EraseRowsTakesOutThoseHeld",
            [](ItemSelection& s, const ItemLibrary& l) {
                s.insertRows(std::vector<Row> { l.rowOf(10), l.rowOf(20), l.rowOf(30) });
                s.insert(999);
                // One held row among those given is enough for true. The row of 60 is not held and
                // is passed over, and 999 stays because it has no row to be named by.
                EXPECT_TRUE(s.eraseRows(ascending({ l.rowOf(30), l.rowOf(60), l.rowOf(10) })));
                EXPECT_FALSE(s.eraseRows(ascending({ l.rowOf(60), l.rowOf(70) })));
            },
            { 20, 999 } },
        OpsCase { "EraseMarkedTakesOutThoseHeld",
            [](ItemSelection& s, const ItemLibrary& l) {
                s.insertRows(std::vector<Row> { l.rowOf(10), l.rowOf(20), l.rowOf(30) });
                s.insert(999);
                EXPECT_TRUE(s.eraseMarked(bitsOfRows(l, { l.rowOf(30), l.rowOf(60), l.rowOf(10) })));
                EXPECT_FALSE(s.eraseMarked(bitsOfRows(l, { l.rowOf(60), l.rowOf(70) })));
                // A default-made set has no rows at all, which must count as nothing to erase.
                EXPECT_FALSE(s.eraseMarked(RowBits()));
            },
            { 20, 999 } },
        OpsCase { "EraseMarkedOfEveryRowHeldKeepsTheStrays",
            [](ItemSelection& s, const ItemLibrary& l) {
                s.insertRows(std::vector<Row> { l.rowOf(50), l.rowOf(40) });
                s.insert(999);
                EXPECT_TRUE(s.eraseMarked(bitsOfRows(l, { l.rowOf(40), l.rowOf(70), l.rowOf(50) })));
                // With its last row gone the selection still has to accept a new one, and the id
                // kept aside must survive both steps.
                s.insert(60);
            },
            { 60, 999 } },
        OpsCase { "EraseRowsInAnyOrderWithRepeats",
            [](ItemSelection& s, const ItemLibrary& l) {
                s.insertRows(std::vector<Row> { l.rowOf(10), l.rowOf(20), l.rowOf(30) });
                const Row ten = l.rowOf(10);
                const Row thirty = l.rowOf(30);
                // The list is rows 4, 1, 1: descending, then a repeat. Row 1 must lower the count
                // once, leaving one id.
                EXPECT_TRUE(s.eraseRows(std::vector<Row> { std::max(ten, thirty), std::min(ten, thirty), ten }));
            },
            { 20 } },
        OpsCase { "EraseRowsOfEveryRowHeldKeepsTheStrays",
            [](ItemSelection& s, const ItemLibrary& l) {
                s.insertRows(std::vector<Row> { l.rowOf(50), l.rowOf(40) });
                s.insert(999);
                EXPECT_TRUE(s.eraseRows(ascending({ l.rowOf(40), l.rowOf(70), l.rowOf(50) })));
                // No row is held any more, so this returns false although the selection is not
                // empty: 999 is still in it.
                EXPECT_FALSE(s.eraseRows(std::vector<Row> { l.rowOf(40) }));
                s.insert(60);
            },
            { 60, 999 } },
        OpsCase { "ClearEmpties",
            [](ItemSelection& s, const ItemLibrary& l) {
                s.insertRows(l.liveRows());
                s.clear();
            },
            {} }),
    [](const testing::TestParamInfo<OpsCase>& info) { return std::string(info.param.name); });

// Rows taken out a word of 64 at a time: runs of rows in one word, words skipped, rows past the
// selection's bits and rows it never held leave exactly the held ones out, whatever the order.
TEST(ItemSelectionTest, EraseRowsAcrossManyWordsTakesOutOnlyHeldRows)
{
    std::vector<ItemID> ids;
    // 300 rows take five words of 64 bits, the last of them partly used.
    for (ItemID id = 1; id <= 300; ++id)
        ids.push_back(id);
    const auto library = libraryOf(ids);
    std::vector<Row> taken;
    for (Row row = 0; row < 300; row += 3)
        taken.push_back(row);
    taken.push_back(5000); // past every word
    std::vector<Row> shuffled = taken;
    // Reversed, the list starts with row 5000 and then runs 297, 294 and so on down to 0, so the
    // words are visited from the far end.
    std::reverse(shuffled.begin(), shuffled.end());
    shuffled.push_back(shuffled.front()); // a repeat in another run
    for (const bool inOrder : { true, false }) {
        SCOPED_TRACE(inOrder ? "ascending" : "in any order, with a repeat");
        ItemSelection selection(library);
        ItemIDSet expected;
        // The 150 even rows are selected. Those that are also multiples of 3, namely 0, 6, 12 up
        // to 294, are taken out, which leaves 100.
        for (Row row = 0; row < 300; row += 2) {
            selection.insertRow(row);
            if (row % 3 != 0)
                expected.insert(library->ids()[row]);
        }
        EXPECT_TRUE(selection.eraseRows(inOrder ? taken : shuffled));
        EXPECT_EQ(selection.size(), expected.size());
        EXPECT_EQ(selection.ids(), expected);
        EXPECT_FALSE(selection.eraseRows(inOrder ? taken : shuffled)) << "none of them is held now";
    }
    // As bits, of more rows than the selection has words for and of fewer.
    for (const std::size_t rows : { std::size_t(6000), std::size_t(130) }) {
        // 6000 bits have room for row 5000, far past the selection's words. 130 bits end inside
        // the third word, so the words above that have no counterpart in the mask.
        SCOPED_TRACE(rows);
        ItemSelection selection(library);
        ItemIDSet expected;
        for (Row row = 0; row < 300; row += 2) {
            selection.insertRow(row);
            // Rows beyond the mask stay even when divisible by 3: with 130 bits, row 126 goes but
            // row 132 is kept.
            if (row % 3 != 0 || row >= rows)
                expected.insert(library->ids()[row]);
        }
        RowBits bits(rows);
        for (Row row : taken) {
            // A row past the end has no bit to set, so it is left out of the mask.
            if (row < rows)
                bits.set(row);
        }
        EXPECT_TRUE(selection.eraseMarked(bits));
        EXPECT_EQ(selection.size(), expected.size());
        EXPECT_EQ(selection.ids(), expected);
        EXPECT_FALSE(selection.eraseMarked(bits));
    }
}

// The rows a removal takes: the selected ones that are also live, as bits of the live bits' size,
// though the selection's bits reach past it or stop short of it.
TEST(ItemSelectionTest, RowsAlsoInKeepsTheSelectedRowsOfTheOtherSet)
{
    std::vector<ItemID> ids;
    for (ItemID id = 1; id <= 200; ++id)
        ids.push_back(id);
    const auto library = libraryOf(ids);
    for (const std::size_t rows : { std::size_t(70), std::size_t(200), std::size_t(1000) }) {
        SCOPED_TRACE(rows);
        ItemSelection selection(library);
        RowBits other(rows);
        std::vector<Row> expected;
        // The selection gets multiples of 3 and the other set even rows, so they share multiples
        // of 6. With 70 bits that means 0 to 66, twelve rows; row 72 is selected but lies outside.
        // With 200 or 1000 bits it is 0 to 198, thirty-four rows.
        for (Row row = 0; row < 200; ++row) {
            if (row % 3 == 0)
                selection.insertRow(row);
            if (row % 2 == 0 && row < rows)
                other.set(row);
            if (row % 6 == 0 && row < rows)
                expected.push_back(row);
        }
        const RowBits shared = selection.rowsAlsoIn(other);
        EXPECT_EQ(shared.size(), rows);
        std::vector<Row> got;
        // The vectors are compared in order, so this also requires forEach() to visit rows
        // ascending.
        shared.forEach([&](Row row) { got.push_back(row); });
        EXPECT_EQ(got, expected);
        EXPECT_EQ(shared.count(), expected.size());
    }
}

TEST(ItemSelectionTest, CopiesKeepTheirIDsWhicheverOfThemChanges)
{
    // Copies share their bits until one changes: every kind of change must leave the others alone,
    // whether the original or a copy makes it.
    const auto library = libraryOf(rowOrder);
    // A change added here must really alter the set { 10, 20 }, because the loop below expects the
    // two selections to differ afterwards.
    const std::vector<std::pair<const char*, std::function<void(ItemSelection&)>>> changes {
        { "insert", [](ItemSelection& s) { s.insert(30); } },
        { "insertRow", [&](ItemSelection& s) { s.insertRow(library->rowOf(70)); } },
        { "insertRows",
            [&](ItemSelection& s) {
                // The row of 50 is row 0, so this names row 0 twice plus row 1, which holds 10 and
                // is already selected. Only 50 is new.
                s.insertRows(std::vector<Row> { library->rowOf(50), 0, 1 });
            } },
        { "erase", [](ItemSelection& s) { s.erase(10); } },
        { "eraseRow", [&](ItemSelection& s) { s.eraseRow(library->rowOf(20)); } },
        { "eraseRows of one",
            [&](ItemSelection& s) {
                // 60 is not selected, so one row goes and 20's neighbour 10 stays; the next entry
                // empties the selection instead.
                s.eraseRows(ascending({ library->rowOf(20), library->rowOf(60) }));
            } },
        { "eraseRows of all",
            [&](ItemSelection& s) {
                s.eraseRows(ascending({ library->rowOf(20), library->rowOf(10) }));
            } },
        { "eraseMarked of one",
            [&](ItemSelection& s) { s.eraseMarked(bitsOfRows(*library, { library->rowOf(20) })); } },
        { "eraseMarked of all",
            [&](ItemSelection& s) {
                s.eraseMarked(bitsOfRows(*library, { library->rowOf(20), library->rowOf(10) }));
            } },
        { "clear", [](ItemSelection& s) { s.clear(); } },
        { "retainRows", [&](ItemSelection& s) { s.retainRows([&](Row row) { return row != library->rowOf(10); }); } },
    };
    for (const auto& [name, change] : changes) {
        for (const bool changeTheCopy : { false, true }) {
            SCOPED_TRACE(std::string(name) + (changeTheCopy ? " on the copy" : " on the original"));
            ItemSelection original(library, { 10, 20 });
            ASSERT_EQ(original.ids(), (ItemIDSet { 10, 20 })); // the id view is built and shared now
            ItemSelection copy = original;
            // The references let the same checks run in both directions: whichever side changes,
            // the other must still read as { 10, 20 }.
            ItemSelection& changed = changeTheCopy ? copy : original;
            const ItemSelection& kept = changeTheCopy ? original : copy;
            change(changed);
            EXPECT_EQ(kept.ids(), (ItemIDSet { 10, 20 }));
            EXPECT_EQ(kept.size(), 2u);
            EXPECT_TRUE(kept.contains(10) && kept.contains(20) && !kept.contains(30));
            EXPECT_FALSE(kept == changed);
            // Rebuilt id by id from what the changed selection iterates over. If its id view were
            // still the one built before the change, the two would differ.
            ItemSelection fresh(library);
            for (ItemID id : changed)
                fresh.insert(id);
            EXPECT_EQ(changed.ids(), fresh.ids()) << "the changed one reads as what it holds";
        }
    }
}

TEST(ItemSelectionTest, InsertingEveryLiveRowLeavesRemovedRowsOut)
{
    const auto library = libraryOf(rowOrder);
    // The removal comes before the selection is made, so the rows of 40 and 60 are no longer live
    // when they could be picked up.
    library->remove({ 40, 60 });
    ItemSelection selection(library, { 10 });
    EXPECT_FALSE(selection.holdsEveryLiveRow());
    // 10 is selected already and must not be counted again: four rows are added, giving five.
    selection.insertLiveRows();
    EXPECT_EQ(selection.ids(), (ItemIDSet { 10, 20, 30, 50, 70 }));
    EXPECT_EQ(selection.size(), 5u);
    EXPECT_TRUE(selection.holdsEveryLiveRow());
    selection.insertLiveRows();
    EXPECT_EQ(selection.size(), 5u) << "a second pass adds nothing";
    selection.erase(30);
    EXPECT_FALSE(selection.holdsEveryLiveRow()) << "one live row missing";
    EXPECT_TRUE(ItemSelection(library, { 10, 20, 30, 50, 70 }).holdsEveryLiveRow()) << "removed rows are not needed";
}

TEST(ItemSelectionTest, LibrariesNumberingRowsDifferentlyCompareByID)
{
    const auto first = libraryOf(rowOrder);
    const auto second = libraryOf({ 60, 70, 10, 20, 30, 40, 50, 80 });
    // The same id has different rows here: 10 is row 1 in the first library and row 2 in the
    // second. Equality must therefore go by id.
    ItemSelection a(first, { 10, 40, 70 });
    ItemSelection b(second, { 70, 40, 10 });
    EXPECT_EQ(a, b);
    b.insert(80);
    EXPECT_FALSE(a == b);

    // Rebinding looks ids up in the target library. 10 gets its row there; 80 has none and stays
    // as a bare id.
    ItemSelection moved = ItemSelection(second, { 10, 80 }).reboundTo(first);
    EXPECT_EQ(moved.library(), first);
    EXPECT_EQ(moved.ids(), (ItemIDSet { 10, 80 })) << "an id the library lacks is kept aside";
    EXPECT_TRUE(moved.containsRow(first->rowOf(10)));
    EXPECT_EQ(ItemSelection(second, { 10, 80 }).reboundTo(first, false), ItemIDSet { 10 }) << "or left out";
    // Rebinding to the same library can't simply return a copy when ids without a row are to be
    // dropped: 80 has to go here too.
    EXPECT_EQ(moved.reboundTo(first, false), ItemIDSet { 10 }) << "also by the library it has";
    EXPECT_TRUE(ItemSelection(second, { 10, 80 }).reboundTo(libraryOf({}), false).empty());
}

TEST(ItemSelectionTest, FirstOutsideFindsWhatTheOtherLacks)
{
    const auto first = libraryOf(rowOrder);
    const ItemSelection a(first, { 10, 40, 70 });
    EXPECT_EQ(a.firstOutside(ItemSelection(first, { 10, 70 })), 40);
    // Nothing is reported when the other selection holds everything in this one, even if it holds
    // more.
    EXPECT_EQ(ItemSelection(first, { 10, 70 }).firstOutside(a), std::nullopt);
    EXPECT_EQ(a.firstOutside(ItemSelection(first)), 10) << "the first in row order; the other has no words";
    // 10 is in the other selection, so the search has to go on past the rows to the ids kept
    // aside.
    EXPECT_EQ(ItemSelection(first, { 10, 999 }).firstOutside(a), 999) << "an id kept aside";

    const auto second = libraryOf({ 60, 70, 10, 20, 30, 40, 50, 80 });
    EXPECT_EQ(a.firstOutside(ItemSelection(second, { 40, 10 })), 70) << "another library: by id";
    EXPECT_EQ(ItemSelection(second, { 40, 10 }).firstOutside(a), std::nullopt);
}

TEST(ItemSelectionTest, RowsAppendedLaterAreNotSelected)
{
    const auto library = libraryOf(rowOrder);
    ItemSelection selection(library);
    selection.insertRows(library->liveRows());
    ItemSelection early(library, { 250 }); // not an item yet
    std::vector<MediaItem> more;
    for (ItemID id = 100; id < 300; ++id)
        more.push_back(libraryItem(id));
    // The library goes from 7 rows to 207, while both selections were made when it had 7.
    library->merge(std::move(more)); // grows past the selection's words
    EXPECT_EQ(selection.size(), rowOrder.size());
    EXPECT_FALSE(selection.contains(250));
    // A row past the end of the selection's bits must read as not selected.
    EXPECT_FALSE(selection.containsRow(library->rowOf(250)));
    EXPECT_TRUE(selection.insert(250));
    EXPECT_TRUE(selection.contains(250));
    EXPECT_EQ(selection.size(), rowOrder.size() + 1);
    // One selection took 250 before it had a row, the other after. They store it differently but
    // must compare equal.
    EXPECT_EQ(early, ItemSelection(library, { 250 })) << "the same id, kept aside or by row";
    // The library now has a row for 250, but the id was kept aside earlier. Insertion must notice
    // that, or the id would be counted twice.
    EXPECT_FALSE(early.insert(250));
}

// --- Through the session ---

class SessionSelectionTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        addScratchItems(*session, { "a", "b", "c", "d", "e", "f" });
        ASSERT_EQ(session->displayList().size(), 6u);
    }
    // Goes from display position to row to id, as display order need not match row order. The
    // index must be below the display list's size.
    ItemID idAt(std::size_t index) const { return session->library().ids()[session->displayList().rows()[index]]; }

    // googletest builds a new fixture for each test, so no selection or library change carries
    // over from one to the next.
    std::unique_ptr<CatalogueSession> session;
};

TEST_F(SessionSelectionTest, AReloadThatRenumbersRowsKeepsTheSameItems)
{
    // The ids are read before the deletion, since display positions may mean other items after the
    // reload.
    const ItemID gone = idAt(0);
    const ItemIDSet kept { idAt(2), idAt(4), idAt(5) };
    ItemIDSet chosen = kept;
    chosen.insert(gone);
    session->setSelection(chosen);
    const ItemID last = *kept.rbegin();
    const Row rowBefore = session->library().rowOf(last);
    // Deletes in the store rather than through the session, and get() waits for it to finish, so
    // the reload below is sure to read a store without the item.
    session->store()->submit([&](CatalogueStore& store) { store.deleteItems({ gone }); }).get();
    // The spy is attached after setSelection(), so the signal for the initial choice is not
    // counted.
    QSignalSpy changed(session.get(), &CatalogueSession::selectionChanged);
    reload(*session);
    // If the row had stayed put, bits carried over without translation would pass the checks below
    // and prove nothing.
    ASSERT_NE(session->library().rowOf(last), rowBefore) << "the fixture must move rows";
    EXPECT_EQ(session->selection(), kept);
    for (ItemID id : kept)
        EXPECT_TRUE(session->selection().containsRow(session->library().rowOf(id)));
    EXPECT_EQ(changed.count(), 1) << "the removed item left in one change";
}

TEST_F(SessionSelectionTest, SelectAllLeavesItemsImportedLaterUnselected)
{
    session->selectAll();
    ASSERT_EQ(session->selection().size(), 6u);
    // Copies an existing item to have the other fields filled in, then changes the id, name and
    // path so that the merge sees a separate item.
    MediaItem added = session->library().item(session->displayList().rows()[0]);
    added.id = 1000;
    added.name = QStringLiteral("z.jpg");
    added.relativePath = added.name;
    session->mergeImportedItems({ added });
    // The display list may catch up with the merge later, so events are pumped until the seventh
    // item shows. Checking earlier could pass before the new row had arrived.
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().size() == 7; }));
    EXPECT_EQ(session->selection().size(), 6u);
    EXPECT_FALSE(session->selection().contains(1000));
    // Clicked with these flags the item joins the six already selected instead of replacing them,
    // which also shows that it can be selected normally.
    session->selectionModel().clickItem(1000, true, false);
    EXPECT_EQ(session->selection().size(), 7u);
}

TEST_F(SessionSelectionTest, SettingAnEqualSelectionNotifiesNothing)
{
    session->selectAll();
    // The spy and the generation are taken after the first selectAll(), so that real change is not
    // counted.
    QSignalSpy changed(session.get(), &CatalogueSession::selectionChanged);
    const std::uint64_t generation = session->selectionGeneration();
    // Passed as plain ids, the selection has to be recognised as equal by content. selectAll()
    // then asks for the same set by another route.
    session->setSelection(session->selection().ids());
    session->selectAll();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(session->selectionGeneration(), generation);
    // A real change as a counter-check: without it, a spy or counter that never moved would also
    // pass the checks above.
    session->selectionModel().clickItem(idAt(3), true, false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(session->selectionGeneration(), generation + 1);
}

} // namespace
