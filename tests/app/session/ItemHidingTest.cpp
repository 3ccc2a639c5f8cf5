// Hiding, unhiding and Unhide All over three scratch items: the views follow at once, the flags
// reach the catalogue, and a locked catalogue refuses every one.

#include "SessionTestSupport.h"

#include "app/session/DisplayList.h"
#include "app/session/ItemHiding.h"
#include "app/session/StoreWrites.h"

using namespace Trovella;

namespace {

// Every test starts with a session of its own and three items, none hidden, whose ids are
// collected in row order. The helpers count at different depths: what is displayed, what the
// library flags in memory, and what is flagged after a reload.
class ItemHidingTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        addScratchItems(*session, { "a.jpg", "b.jpg", "c.jpg" });
        for (Row row : session->itemRows())
            ids.push_back(session->library().ids()[row]);
    }
    // As the window hands them over.
    ItemHidingParts hiding() { return { session->state(), *session, session->storeWrites(), session->displayList() }; }
    std::size_t displayed() const { return session->displayList().size(); }
    int hiddenInLibrary() const
    {
        int count = 0;
        for (Row row : session->itemRows())
            count += (session->library().flags()[row] & ItemFlag::hidden) ? 1 : 0;
        return count;
    }
    // The flags as the catalogue holds them, once every write has landed.
    int hiddenInStore()
    {
        // A reload with a write still pending could read the old flags, so the queue has to drain
        // first.
        EXPECT_TRUE(pumpUntil([&] { return session->storeWrites().pendingCount() == 0; }));
        reload(*session);
        return hiddenInLibrary();
    }

    std::unique_ptr<CatalogueSession> session;
    std::vector<ItemID> ids;
};

TEST_F(ItemHidingTest, HiddenItemsLeaveTheViewAtOnceAndTheFlagIsStored)
{
    // The id 424242 belongs to none of the three items and must change nothing: 3 less 2 leaves 1
    // displayed, and 2 flags are stored, not 3.
    setHidden(hiding(), { ids[0], ids[1], 424242 }, true);
    EXPECT_EQ(displayed(), 1u);
    EXPECT_EQ(hiddenInStore(), 2);

    session->displayList().setShowsHiddenOnly(true);
    EXPECT_EQ(displayed(), 2u);
    setHidden(hiding(), { ids[1] }, false);
    EXPECT_EQ(displayed(), 1u) << "unhiding in the hidden-items view takes the item out of it";
    EXPECT_EQ(hiddenInStore(), 1);
}

TEST_F(ItemHidingTest, UnhideAllShowsEverythingAndLeavesTheHiddenItemsView)
{
    session->displayList().setShowsHiddenOnly(true);
    unhideAll(hiding());
    EXPECT_TRUE(session->displayList().showsHiddenOnly()) << "with nothing hidden the view stays";

    setHidden(hiding(), { ids[0], ids[2] }, true);
    unhideAll(hiding());
    EXPECT_FALSE(session->displayList().showsHiddenOnly());
    EXPECT_EQ(displayed(), 3u);
    EXPECT_EQ(hiddenInStore(), 0);
}

TEST_F(ItemHidingTest, ALockedCatalogueRefusesEveryChange)
{
    // One item is hidden before the lock, so a refused hide leaves the count at 1 instead of 2,
    // and a refused unhideAll leaves it at 1 instead of 0. The hidden-items view is turned on to
    // show that a refusal keeps it as well.
    setHidden(hiding(), { ids[0] }, true);
    session->toggleLock();
    ASSERT_TRUE(session->isLocked());
    setHidden(hiding(), { ids[1] }, true);
    EXPECT_EQ(hiddenInLibrary(), 1);
    session->displayList().setShowsHiddenOnly(true);
    unhideAll(hiding());
    EXPECT_EQ(hiddenInLibrary(), 1);
    EXPECT_TRUE(session->displayList().showsHiddenOnly());
}

} // namespace
