// Manual orders and arrange moves over a scratch catalogue of six items named a … f; cases name
// items by letter so each reads like what a person arranges.

#include "SessionTestSupport.h"

#include "app/session/DisplayList.h"
#include "app/session/ManualOrdering.h"
#include "app/session/Sorting.h"
#include "app/session/StoreWrites.h"

#include <QSignalSpy>

using namespace Trovella;

namespace {

// One call of the reordering function, on plain ids without a session.
struct ReorderCase {
    const char* name;
    // The order of this list counts: the items are put down in it.
    std::vector<ItemID> moved;
    // The item to go in front of; no value means the end.
    std::optional<ItemID> target;
    std::vector<ItemID> order;
    std::vector<ItemID> expected;
};

void PrintTo(const ReorderCase& c, std::ostream* out)
{
    *out << c.name;
}

class Reordering : public testing::TestWithParam<ReorderCase> { };

TEST_P(Reordering, MovesInFrontOfTheTarget)
{
    const ReorderCase& c = GetParam();
    // The moved ids are taken out first and then put before the target. With 3 and 1 moved before
    // 2 in 1, 2, 3, 4, what remains is 2, 4 and the result is 3, 1, 2, 4.
    EXPECT_EQ(ManualOrdering::reorderedManualOrder(c.moved, c.target, c.order), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reordering,
    testing::Values(ReorderCase { "front", { 3 }, 1, { 1, 2, 3 }, { 3, 1, 2 } },
        ReorderCase { "end", { 1 }, std::nullopt, { 1, 2, 3 }, { 2, 3, 1 } },
        ReorderCase { "given order kept", { 3, 1 }, 2, { 1, 2, 3, 4 }, { 3, 1, 2, 4 } },
        ReorderCase { "target not in order goes to end", { 1 }, 9, { 1, 2, 3 }, { 2, 3, 1 } },
        ReorderCase { "moved id not in order is inserted", { 7 }, 2, { 1, 2 }, { 1, 7, 2 } },
        ReorderCase { "already there", { 2 }, 3, { 1, 2, 3 }, { 1, 2, 3 } }),
    [](const auto& info) {
        // Only spaces are replaced here, so a case name may contain nothing but letters, digits
        // and spaces.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

class ManualOrderingTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        addScratchItems(*session, { "a", "b", "c", "d", "e", "f" });
        // Maps each item's first letter to its id, so the names need different first letters.
        for (Row row : session->itemRows())
            idOf[session->library().name(row).at(0).toLatin1()] = session->library().ids()[row];
    }

    ManualOrdering& manual() { return session->manualOrdering(); }
    // Spells the rows in display order, one letter for each item, so a test can compare a whole
    // arrangement with one string.
    std::string displayed() const
    {
        std::string letters;
        for (Row row : session->displayList().rows())
            letters += session->library().name(row).at(0).toLatin1();
        return letters;
    }
    // Gives a set, so "ce" and "ec" mean the same and a move cannot depend on the order of the
    // letters. A letter outside a to f throws.
    std::set<ItemID> ids(const std::string& letters)
    {
        std::set<ItemID> set;
        for (char letter : letters)
            set.insert(idOf.at(letter));
        return set;
    }
    void select(const std::string& letters)
    {
        const auto set = ids(letters);
        session->setSelection(ItemIDSet(set.begin(), set.end()));
    }
    // Creates the album straight in the store and reloads, since the session would not know of it
    // otherwise.
    std::int64_t makeAlbum(const std::string& members)
    {
        const auto memberIDs = ids(members);
        const auto id = session->store()
                            ->submit([&](CatalogueStore& s) {
                                const Album album = s.createAlbum(QStringLiteral("album"));
                                s.addItemsToAlbum(std::vector<ItemID>(memberIDs.begin(), memberIDs.end()), album.id);
                                return album.id;
                            })
                            .get();
        reload(*session);
        return id;
    }
    std::vector<ItemID> storedLibraryOrder()
    {
        // Waits until the session has no writes pending, so the order read next is the latest one.
        // One test calls this just for the waiting.
        EXPECT_TRUE(pumpUntil([&] { return session->storeWrites().pendingCount() == 0; }));
        return session->store()->submit([](CatalogueStore& s) { return s.loadManualOrder(); }).get();
    }

    std::unique_ptr<CatalogueSession> session;
    std::map<char, ItemID> idOf;
};

TEST_F(ManualOrderingTest, SwitchingOnStartsFromTheSortAndKeepsItsOrderAcrossOffAndOn)
{
    EXPECT_FALSE(manual().canArrangeManually());
    manual().useManualOrder(true);
    // The library had no arrangement yet, so switching on fills it with all six items in the
    // sorted order.
    EXPECT_EQ(session->manualOrdering().libraryManualOrder().size(), 6u);
    manual().moveSelectionToBottom(ids("a"));
    EXPECT_EQ(displayed(), "bcdefa");
    // Switching off shows the sort again but keeps the arrangement, which the next switch brings
    // back.
    manual().useManualOrder(false);
    EXPECT_EQ(displayed(), "abcdef");
    manual().useManualOrder(true);
    EXPECT_EQ(displayed(), "bcdefa");
    const std::vector<ItemID> stored = storedLibraryOrder();
    EXPECT_EQ(stored, session->manualOrdering().libraryManualOrder());
}

TEST_F(ManualOrderingTest, MoveToTopGoesBeforeTheFirstUnselectedItem)
{
    manual().useManualOrder(true);
    // The first unselected item is a, so c and e go before it and keep their own order.
    manual().moveSelectionToTop(ids("ce"));
    EXPECT_EQ(displayed(), "ceabdf");
    // Everything selected: nothing moves and Move Again stays what it was.
    manual().moveSelectionToBottom(ids("f"));
    // f was last already, yet the move is remembered for Move Again; a move with everything
    // selected is not.
    ASSERT_EQ(manual().lastArrangeMove(), ArrangeMove::toBottom());
    manual().moveSelectionToTop(ids("abcdef"));
    EXPECT_EQ(manual().lastArrangeMove(), ArrangeMove::toBottom());
}

TEST_F(ManualOrderingTest, MovingToWhereItemsAlreadyAreWritesAndRebuildsNothing)
{
    manual().useManualOrder(true);
    // Lets the write caused by switching on finish, so that a pending write seen later could only
    // come from the move.
    storedLibraryOrder();
    QSignalSpy rebuilt(&session->displayList(), &DisplayList::changed);
    const std::vector<ItemID> order = manual().libraryManualOrder();
    // b stands directly before c already, so the resulting order equals the present one.
    manual().moveItems(ids("b"), idOf['c']);
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(manual().libraryManualOrder(), order);
    EXPECT_EQ(session->storeWrites().pendingCount(), 0);
}

TEST_F(ManualOrderingTest, PlacementBeforeASelectedItemMovesNothingButMoveAgainGoesToTheEnd)
{
    manual().useManualOrder(true);
    select("bc");
    manual().armPlacement();
    ASSERT_TRUE(manual().movePlacementArmed());
    // The target c is itself selected, so there is no place to go to. The placement is still used
    // up and remembered.
    manual().placeSelection(idOf['c']);
    EXPECT_FALSE(manual().movePlacementArmed());
    EXPECT_EQ(displayed(), "abcdef");
    EXPECT_EQ(manual().lastArrangeMove(), ArrangeMove::toLocation(idOf['c']));
    // Here the same target sends b and c to the end: taking them out of abcdef leaves adef, and bc
    // follows.
    manual().repeatLastMove();
    EXPECT_EQ(displayed(), "adefbc");
}

TEST_F(ManualOrderingTest, ArmingFiresOncePerArmingAndDisarming)
{
    QSignalSpy armed(&manual(), &ManualOrdering::movePlacementArmedChanged);
    manual().armPlacement(); // manual order off: refused
    EXPECT_EQ(armed.count(), 0);
    manual().useManualOrder(true);
    select("a");
    manual().armPlacement();
    // Already armed, so this sends no signal; neither does disarming after the shuffle has done
    // it. That leaves two signals, one for arming and one for the shuffle.
    manual().armPlacement();
    session->sorting().shuffle(); // disarms
    manual().disarmPlacement();
    EXPECT_EQ(armed.count(), 2);
    EXPECT_FALSE(manual().movePlacementArmed());
}

TEST_F(ManualOrderingTest, AnAlbumBorrowingTheLibraryOrderTakesItAsItsOwnOnTheFirstMove)
{
    manual().useManualOrder(true);
    manual().moveSelectionToTop(ids("f"));
    ASSERT_EQ(displayed(), "fabcde");
    const std::vector<ItemID> libraryOrder = session->manualOrdering().libraryManualOrder();
    const std::int64_t album = makeAlbum("bdf");
    // The album now follows the library's order fabcde, of which its members b, d and f make fbd.
    manual().useManualOrderFrom(ManualOrderSource::library(), album);
    session->setActiveAlbumID(album);
    session->displayList().rebuild();
    EXPECT_EQ(displayed(), "fbd");
    manual().moveSelectionToBottom(ids("f"));
    EXPECT_EQ(displayed(), "bdf");
    // The move was made in the album's own copy, so the library keeps f in front. The album no
    // longer names a source.
    EXPECT_EQ(session->manualOrdering().libraryManualOrder(), libraryOrder);
    const Album& stored = session->albums().front();
    EXPECT_EQ(stored.manualSourceRaw, std::nullopt);
}

TEST_F(ManualOrderingTest, SourcesThatWouldLoopAreRefused)
{
    const std::int64_t a = makeAlbum("ab");
    const std::int64_t b = makeAlbum("cd");
    EXPECT_TRUE(manual().wouldCreateCycle(a, ManualOrderSource::album(a)));
    EXPECT_FALSE(manual().wouldCreateCycle(a, ManualOrderSource::library()));
    // b now follows a, so letting a follow b would send the search for an order round in a circle.
    manual().useManualOrderFrom(ManualOrderSource::album(a), b);
    EXPECT_TRUE(manual().wouldCreateCycle(a, ManualOrderSource::album(b)));
    manual().useManualOrderFrom(ManualOrderSource::album(b), a); // refused
    const auto album
        = std::find_if(session->albums().begin(), session->albums().end(), [&](const Album& x) { return x.id == a; });
    EXPECT_EQ(album->manualSourceRaw, std::nullopt);
}

TEST_F(ManualOrderingTest, MoveAgainOfAPlacementWhoseTargetWasRemovedGoesToTheEnd)
{
    manual().useManualOrder(true);
    select("a");
    manual().armPlacement();
    manual().placeSelection(idOf['d']);
    ASSERT_EQ(displayed(), "bcadef");
    // Takes away the item the remembered placement points to, leaving bcaef.
    session->store()->submit([&](CatalogueStore& s) { s.deleteItems({ idOf['d'] }); }).get();
    reload(*session);
    select("b");
    manual().repeatLastMove();
    // Without its target the repeated move puts b at the end instead of failing.
    EXPECT_EQ(displayed(), "caefb");
}

TEST_F(ManualOrderingTest, NothingMovesWhileShuffledOrLocked)
{
    manual().useManualOrder(true);
    session->sorting().shuffle();
    select("a");
    manual().armPlacement();
    EXPECT_FALSE(manual().movePlacementArmed());
    // The shuffle is ended first, so that only the lock can stop the move below and the display is
    // back in a fixed order.
    session->sorting().clearShuffle();
    session->toggleLock();
    manual().moveSelectionToBottom(ids("a"));
    EXPECT_EQ(displayed(), "abcdef");
}

} // namespace
