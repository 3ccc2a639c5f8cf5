// The browser view and the hand-overs of the list and the media view: which view the media view
// returns to, what opening an item selects, and how the list's own selection edits move the focus.

#include "SessionTestSupport.h"

#include "app/session/BrowserState.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SelectionModel.h"

#include <QSignalSpy>

using namespace Trovella;
using Branwick::ViewMode;

namespace {

// Drives the view mode, the media view hand-over, the focus sync and stepping on a session filled
// with four items. SetUp makes that session anew for each test, and the browser under test belongs
// to it, so a call on the browser is checked by reading selection, anchor and focus back from the
// session. Items are addressed by display row through id(), which keeps the expectations free of
// the actual ID values. The parameterized sync cases reuse the same fixture and describe
// selections as sets of row numbers.
class BrowserStateTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        addScratchItems(*session, { "a", "b", "c", "d" });
    }
    // A display row holds an index into the library, so the ID takes two lookups: rows()[index],
    // then ids() at that index. Nothing checks the range; with four items, index must be 0 to 3.
    ItemID id(int index) const { return session->library().ids()[session->displayList().rows()[std::size_t(index)]]; }
    BrowserState& browser() const { return session->browser(); }

    std::unique_ptr<CatalogueSession> session;
};

TEST_F(BrowserStateTest, MediaViewReturnsToTheViewItWasEnteredFrom)
{
    QSignalSpy modes(&browser(), &BrowserState::viewModeChanged);
    browser().setViewMode(ViewMode::thumbnails);
    EXPECT_EQ(modes.size(), 0) << "an equal mode notifies nothing";
    browser().setViewMode(ViewMode::list);
    browser().setViewMode(ViewMode::media);
    EXPECT_EQ(browser().mediaReturnMode(), ViewMode::list);
    // Leaves by choosing another mode rather than through leaveMediaView, so the stored return
    // mode (list) is not used here.
    browser().setViewMode(ViewMode::thumbnails);
    EXPECT_EQ(browser().mediaReturnMode(), ViewMode::list) << "leaving the media view keeps it";
    // Entering again from thumbnails overwrites the stored list mode, which is why leaving now
    // ends in thumbnails.
    browser().setViewMode(ViewMode::media);
    browser().leaveMediaView();
    EXPECT_EQ(browser().viewMode(), ViewMode::thumbnails);
}

TEST_F(BrowserStateTest, OpeningKeepsASelectionThatHoldsTheItem)
{
    session->setSelection({ id(0), id(1), id(2) });
    // The anchor sits on another item than the one opened, so a kept anchor can be told from a
    // moved one.
    session->selectionModel().setSelectionAnchorID(id(0));
    browser().openInMediaView(id(1));
    EXPECT_EQ(session->selection(), (ItemIDSet { id(0), id(1), id(2) }));
    EXPECT_EQ(session->focusedItemID(), id(1));
    EXPECT_EQ(session->selectionModel().selectionAnchorID(), id(0));
    EXPECT_EQ(browser().viewMode(), ViewMode::media);
    EXPECT_EQ(browser().mediaReturnMode(), ViewMode::thumbnails);

    // Row 3 is outside the selection, so the selection shrinks to it and the anchor moves along.
    browser().openInMediaView(id(3));
    EXPECT_EQ(session->selection(), ItemIDSet { id(3) });
    EXPECT_EQ(session->selectionModel().selectionAnchorID(), id(3));
}

struct SyncCase {
    const char* name;
    std::set<int> before;
    std::optional<int> focus;
    std::set<int> after;
    std::set<int> focusAmong; // empty: no focus
};
// The test framework finds this by argument lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const SyncCase& c, std::ostream* out)
{
    *out << c.name;
}

class ListSelectionSync : public BrowserStateTest, public testing::WithParamInterface<SyncCase> { };

TEST_P(ListSelectionSync, FocusFollowsTheTable)
{
    const SyncCase& c = GetParam();
    ItemSelection before = session->emptySelection();
    for (int i : c.before)
        before.insert(id(i));
    ItemSelection after = session->emptySelection();
    for (int i : c.after)
        after.insert(id(i));
    session->setFocusedItemID(c.focus ? std::optional(id(*c.focus)) : std::nullopt);
    // The session already holds the new selection when the sync runs, so the old one has to be
    // passed in.
    session->replaceSelection(after);
    browser().syncListSelection(before, after);
    if (c.focusAmong.empty()) {
        EXPECT_EQ(session->focusedItemID(), std::nullopt);
        return;
    }
    ASSERT_TRUE(session->focusedItemID());
    std::set<ItemID> allowed;
    for (int i : c.focusAmong)
        allowed.insert(id(i));
    // Several rows can be right: going from {0, 1} to {1, 2, 3} with focus on 0 allows 2 or 3, but
    // not 1, which was selected before.
    EXPECT_TRUE(allowed.contains(*session->focusedItemID()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ListSelectionSync,
    testing::Values(SyncCase { "one row selected", {}, 3, { 1 }, { 1 } },
        SyncCase { "the focused row stays selected", { 0 }, 0, { 0, 1, 2 }, { 0 } },
        SyncCase { "focus leaves for an added row", { 0, 1 }, 0, { 1, 2, 3 }, { 2, 3 } },
        SyncCase { "nothing added: any selected row", { 0, 1, 2 }, 0, { 1, 2 }, { 1, 2 } },
        SyncCase { "an empty selection drops the focus", { 1, 2 }, 1, {}, {} }));

TEST_F(BrowserStateTest, StepsStayInsideTheDisplayList)
{
    EXPECT_FALSE(browser().canStep(1)) << "nothing focused";
    session->setFocusedItemID(id(0));
    EXPECT_FALSE(browser().canStep(-1));
    EXPECT_TRUE(browser().canStep(1));
    session->setFocusedItemID(id(3));
    EXPECT_FALSE(browser().canStep(1));
    // Three steps back from row 3 land on row 0, the last position still inside.
    EXPECT_TRUE(browser().canStep(-3));
}

} // namespace
