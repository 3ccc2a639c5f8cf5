// The sort operations of a window over small scratch catalogues: what each does to the order, the
// manual flag and what is stored, and the background sort of a large catalogue.

#include "SessionTestSupport.h"

#include "app/session/DisplayList.h"
#include "app/session/ManualOrdering.h"
#include "app/session/Sorting.h"
#include "app/session/StoreWrites.h"

#include "Branwick/SQLiteError.h"

#include <QSignalSpy>

#include <future>

using namespace Trovella;
using Branwick::SortField;

namespace {

// Changes the order of a four-item scratch catalogue through sorting() and manualOrdering(), then
// compares the display list, the sort in memory and the rows in the store. Sort changes reach the
// store through a queue of writes, so tests call settleWrites before reading stored values back.
// Two tests work on that queue directly, with writes that coalesce or fail. The second fixture
// builds catalogues on either side of the background threshold: below it the sort has ended when
// the call returns, from it on the event loop must run until isSorting is false.
class SortingTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        // Names that tell the orders apart: by plain character codes they would run C, a10, a2, b,
        // while the name sort gives a2, a10, b, C.
        addScratchItems(*session, { "b", "a10", "a2", "C" });
    }

    // Goes through the display list, so a manual or shuffled order shows here as well as a field
    // sort.
    QStringList displayedNames() const
    {
        QStringList names;
        for (Row row : session->displayList().rows())
            names << session->library().name(row);
        return names;
    }

    // Waits until every queued store write has finished.
    void settleWrites()
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(pumpUntil([&] { return session->storeWrites().pendingCount() == 0; }));
    }

    // Blocks until the store has answered, which is why the lambda may capture key by reference.
    // Empty when no such row exists.
    std::optional<QString> storedInfo(const QString& key)
    {
        return session->store()->submit([&](CatalogueStore& s) { return s.infoValue(key); }).get();
    }

    // With a query the album is a smart one, otherwise a plain album. The reload at the end makes
    // the session know the album, so that its id can be made active.
    std::int64_t makeAlbum(const std::vector<ItemID>& members, const std::optional<QString>& query = std::nullopt)
    {
        const auto id = session->store()
                            ->submit([&](CatalogueStore& s) {
                                const Album album
                                    = query ? s.createSmartAlbum(QStringLiteral("smart"), *query) : s.createAlbum("A");
                                s.addItemsToAlbum(members, album.id);
                                return album.id;
                            })
                            .get();
        reload(*session);
        return id;
    }

    // Ids in the order of the session's item rows, not of the display list. A row is an index into
    // the library's ids.
    std::vector<ItemID> allIDs() const
    {
        std::vector<ItemID> ids;
        for (Row row : session->itemRows())
            ids.push_back(session->library().ids()[row]);
        return ids;
    }

    // Destroyed before the base class's destructor runs, so the fakes and settings its services
    // point to outlive it.
    std::unique_ptr<CatalogueSession> session;
};

TEST_F(SortingTest, NameOrderIsFinderOrderAndAFieldKeepsTheDirection)
{
    EXPECT_EQ(displayedNames(), QStringList({ "a2", "a10", "b", "C" }));
    session->sorting().toggleSortAscending();
    EXPECT_EQ(displayedNames(), QStringList({ "C", "b", "a10", "a2" }));
    // The new field takes over the descending direction. The items lie directly in their source,
    // so path and name are equal and the displayed list stays the same.
    session->sorting().setSortField(SortField::path);
    EXPECT_EQ(session->sorting().sortOrder().front(), (Branwick::SortComparator { SortField::path, false }));
    EXPECT_EQ(displayedNames(), QStringList({ "C", "b", "a10", "a2" }));
}

TEST_F(SortingTest, ChoosingAFieldLeavesTheManualOrderAndShowsTheSort)
{
    session->manualOrdering().useManualOrder(true);
    // The rows are in name order here, so ids[3] is "C", the last one.
    const std::vector<ItemID> ids = allIDs();
    session->setSelection({ ids[3] });
    session->manualOrdering().moveSelectionToTop({ ids[3] });
    EXPECT_EQ(displayedNames().front(), "C");
    // Created after the move, so that it counts only the rebuild caused by choosing the field.
    QSignalSpy rebuilt(&session->displayList(), &DisplayList::changed);
    session->sorting().setSortField(SortField::name); // rows already in name order
    EXPECT_FALSE(session->sorting().manualSortActive());
    EXPECT_EQ(displayedNames(), QStringList({ "a2", "a10", "b", "C" }));
    // The rows need no reordering, yet the list must be rebuilt once to stop showing the manual
    // order.
    EXPECT_EQ(rebuilt.count(), 1);
}

TEST_F(SortingTest, AscendingDoesNothingToAManualOrderButFlipsASmartAlbum)
{
    session->manualOrdering().useManualOrder(true);
    const QStringList manual = displayedNames();
    session->sorting().toggleSortAscending();
    EXPECT_EQ(displayedNames(), manual);
    EXPECT_TRUE(session->sorting().sortOrder().front().ascending);

    // A smart album is filled by its rules instead of by added members, so the member list stays
    // empty.
    const std::int64_t smart = makeAlbum({}, QStringLiteral(R"({"rules":[],"match":"all"})"));
    session->setActiveAlbumID(smart);
    session->sorting().toggleSortAscending();
    EXPECT_FALSE(session->sorting().sortOrder().front().ascending);
    // The flag is still set, so the flip above did not come from leaving the manual order.
    EXPECT_TRUE(session->sorting().manualSortActive());
}

TEST_F(SortingTest, TheLibrarySortIsStoredAsInfoRows)
{
    session->sorting().setSortField(SortField::size);
    session->sorting().toggleSortAscending();
    settleWrites();
    EXPECT_EQ(storedInfo("sortField"), "size");
    EXPECT_EQ(storedInfo("sortAscending"), "0");
    EXPECT_EQ(storedInfo("manualSortActive"), "0");
    // The fields are the sort field, ascending and manual, matching the three rows above.
    EXPECT_EQ(session->sorting().catalogueSort(), (StoredSort { SortField::size, false, false }));
}

TEST_F(SortingTest, AnAlbumKeepsItsOwnSortUntilItUsesTheCatalogueSort)
{
    const std::int64_t album = makeAlbum(allIDs());
    session->setActiveAlbumID(album);
    session->sorting().setSortField(SortField::kind);
    settleWrites();
    // The catalogue's own sort is untouched: the choice went to the active album alone.
    EXPECT_EQ(session->sorting().catalogueSort(), (StoredSort { SortField::name, true, false }));
    const auto stored = session->store()->submit([](CatalogueStore& s) { return s.loadAlbums(); }).get();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].sort, (StoredSort { SortField::kind, true, false }));

    session->sorting().useCatalogueSort();
    settleWrites();
    EXPECT_EQ(session->sorting().sortOrder().front().field(), SortField::name);
    const auto cleared = session->store()->submit([](CatalogueStore& s) { return s.loadAlbums(); }).get();
    // The album's sort is removed, not overwritten with a copy of the catalogue's, so later
    // catalogue changes can apply to it.
    EXPECT_EQ(cleared[0].sort, std::nullopt);
}

TEST_F(SortingTest, ShuffleEndsWithAFieldButNotWithTheCatalogueSort)
{
    session->sorting().shuffle();
    // Only the presence of a shuffle order is tested, since a shuffle may yield any permutation.
    ASSERT_TRUE(session->displayList().shuffleOrder());
    EXPECT_FALSE(session->manualOrdering().canArrangeManually());
    session->sorting().useCatalogueSort();
    EXPECT_TRUE(session->displayList().shuffleOrder());
    // Name is already the sort field, but choosing it again still ends the shuffle.
    session->sorting().setSortField(SortField::name);
    EXPECT_FALSE(session->displayList().shuffleOrder());
    EXPECT_EQ(displayedNames(), QStringList({ "a2", "a10", "b", "C" }));
}

TEST_F(SortingTest, WritesWaitingForTheStoreCoalesceSoTheNewestLandsLast)
{
    auto store = session->store();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // Holds the store's thread until release, so all three writes below are queued together.
    // Without it the first could run before the second arrives, and runs would exceed 1.
    store->post([gate](CatalogueStore&) { gate.wait(); });
    // Atomic because the store's thread counts; settleWrites keeps this local alive until the
    // write is done.
    std::atomic<int> runs = 0;
    for (const char* value : { "1", "2", "3" }) {
        // The three share the key "k", so each replaces the one still waiting: "1" and "2" are
        // dropped and "3" runs.
        session->storeWrites().write(
            store, QStringLiteral("k"), QStringLiteral("k"), [&runs, value](CatalogueStore& s) {
                ++runs;
                s.setInfo(QStringLiteral("probe"), QString::fromLatin1(value));
            });
    }
    release.set_value();
    settleWrites();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(storedInfo("probe"), "3");
}

TEST_F(SortingTest, AFailedWriteIsReported)
{
    // The third argument is the wording that the error message puts after "Couldn't save".
    session->storeWrites().write(session->store(), QStringLiteral("k"), QStringLiteral("the sort order"),
        [](CatalogueStore&) { throw Branwick::SQLiteError(13, QStringLiteral("disk full"), QStringLiteral("x")); });
    // A write that throws also leaves the pending count, so this wait ends.
    settleWrites();
    ASSERT_TRUE(session->lastErrorMessage());
    EXPECT_TRUE(session->lastErrorMessage()->startsWith("Couldn't save the sort order: "))
        << session->lastErrorMessage()->toStdString();
}

class LargeSortingTest : public SessionTest {
protected:
    std::unique_ptr<CatalogueSession> sessionWith(int count)
    {
        auto session = makeSession();
        QStringList names;
        // Names run downwards, for a count of 3 as n3, n2, n1, so insertion order is not already
        // name order.
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("n%1").arg(count - i);
        auto store = session->ensureStore();
        const QString source = folder.makeFolder(QStringLiteral("many"));
        store->submit(
                 [&](CatalogueStore& s) { s.upsertItems(pendingItems(names), s.addRoot(source, std::nullopt).id); })
            .get();
        // A large reload takes its time under the sanitizers.
        bool finished = false;
        // Not the fixture's reload(), whose wait ends after 30 seconds; this one allows 300.
        session->reloadFromStore([&](std::exception_ptr) { finished = true; });
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(pumpUntil([&] { return finished; }, 300000));
        return session;
    }
    static bool inOrder(const CatalogueSession& session)
    {
        return rowsAreSorted(session.library(), session.itemRows(), session.sorting().sortOrder());
    }
};

TEST_F(LargeSortingTest, BelowTheThresholdTheSortIsImmediate)
{
    auto session = sessionWith(int(Sorting::backgroundThreshold) - 1);
    session->sorting().setSortField(SortField::path);
    EXPECT_FALSE(session->sorting().isSorting());
    // No events are processed before this check, so the sort must have finished inside
    // setSortField.
    EXPECT_TRUE(inOrder(*session));
}

TEST_F(LargeSortingTest, FromTheThresholdItRunsInTheBackgroundAndRestartsWhenItemsChange)
{
    auto session = sessionWith(int(Sorting::backgroundThreshold));
    session->sorting().toggleSortAscending();
    EXPECT_TRUE(session->sorting().isSorting());
    // A batch merged meanwhile stops the stale sort; the restarted one includes the new item.
    MediaItem extra;
    extra.id = 99999999;
    // In the descending order set above, "zzz" comes before every "n" name, so the item must end
    // up in front.
    extra.name = QStringLiteral("zzz");
    extra.rootID = session->library().rootIDs()[0];
    session->mergeImportedItems({ extra });
    ASSERT_TRUE(pumpUntil([&] { return !session->sorting().isSorting(); }));
    EXPECT_TRUE(inOrder(*session));
    // A result computed without the new item could not have it here.
    EXPECT_EQ(session->library().ids()[session->itemRows().front()], extra.id);
}

} // namespace
