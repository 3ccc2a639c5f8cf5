// The selection rules as sequences of user actions over ten displayed items; positions are display
// indices, so each case reads like what a person does in a grid of three columns.

#include "SessionTestSupport.h"

#include "app/session/DisplayList.h"
#include "app/session/SelectionModel.h"

#include <climits>

using namespace Trovella;

namespace {

enum class Op {
    click,
    ctrlClick,
    shiftClick,
    ctrlShiftClick,
    up,
    down,
    left,
    right,
    shiftDown,
    shiftRight,
    pageBy,
    shiftPageBy,
    home,
    shiftEnd,
    selectAll,
    rightClick,
    clear
};

// A sequence of these is replayed by perform against a new session.
struct Action {
    Op op;
    long long value = 0; // the index clicked, or the item count of a page move
};

struct SelectionCase {
    const char* name;
    std::vector<Action> actions;
    // Display indices, like focus and anchor below; nullopt there means that none is set.
    std::set<int> selected;
    std::optional<int> focus;
    // Where the next Shift range starts, which need not be where the focus is.
    std::optional<int> anchor;
};

// GoogleTest finds this by its name and uses it to print a failing case.
void PrintTo(const SelectionCase& c, std::ostream* out)
{
    *out << c.name;
}

// Up and down move by this many items. Ten items make the rows 0-2, 3-5 and 6-8, with 9 alone in
// the last one.
constexpr int columns = 3;

class SelectionModelTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        addScratchItems(*session, { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j" });
        // The cases use indices up to 9. A fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_EQ(session->displayList().size(), 10u);
    }

    // Goes from display index to library row to id, looked up afresh at each call, so after a
    // deletion the same index can give another item. The index must be below the display size.
    ItemID idAt(int index) const { return session->library().ids()[session->displayList().rows()[index]]; }
    // Keeps two situations apart: no id gives nullopt, while an id that is no longer displayed
    // gives -1 and so fails a comparison with a real index.
    std::optional<int> indexOf(std::optional<ItemID> id) const
    {
        if (!id)
            return std::nullopt;
        const auto index = session->selectionModel().displayIndex(*id);
        return index ? std::optional<int>(int(*index)) : std::optional<int>(-1);
    }
    std::set<int> selectedIndices() const
    {
        std::set<int> indices;
        // indexOf has a value whenever it is given an id, so it can be dereferenced here; a
        // selected item that is not displayed would show up as -1.
        for (ItemID id : session->selection())
            indices.insert(*indexOf(id));
        return indices;
    }

    void perform(const Action& action)
    {
        SelectionModel& model = session->selectionModel();
        // Used by the click actions only. Page moves pass the full 64-bit value, which the
        // LLONG_MIN and LLONG_MAX cases depend on.
        const auto index = int(action.value);
        switch (action.op) {
        case Op::click:
            return model.clickItem(idAt(index), false, false);
        case Op::ctrlClick:
            return model.clickItem(idAt(index), true, false);
        case Op::shiftClick:
            return model.clickItem(idAt(index), false, true);
        case Op::ctrlShiftClick:
            return model.clickItem(idAt(index), true, true);
        case Op::up:
            // Focus moves return the item reached, which is dropped here; only the state after the
            // whole sequence is compared.
            model.moveFocus(FocusDirection::up, columns, false);
            return;
        case Op::down:
            model.moveFocus(FocusDirection::down, columns, false);
            return;
        case Op::left:
            model.moveFocus(FocusDirection::left, columns, false);
            return;
        case Op::right:
            model.moveFocus(FocusDirection::right, columns, false);
            return;
        case Op::shiftDown:
            model.moveFocus(FocusDirection::down, columns, true);
            return;
        case Op::shiftRight:
            model.moveFocus(FocusDirection::right, columns, true);
            return;
        case Op::pageBy:
            model.moveFocusBy(action.value, false);
            return;
        case Op::shiftPageBy:
            model.moveFocusBy(action.value, true);
            return;
        case Op::home:
            // The first argument picks the last item instead of the first, the second extends the
            // selection as Shift does.
            model.focusEdge(false, false);
            return;
        case Op::shiftEnd:
            model.focusEdge(true, true);
            return;
        case Op::selectAll:
            return session->selectAll();
        case Op::rightClick:
            return model.selectForContextMenu(idAt(index));
        case Op::clear:
            return model.clearSelection();
        }
    }

    std::unique_ptr<CatalogueSession> session;
};

class SelectionSequences : public SelectionModelTest, public testing::WithParamInterface<SelectionCase> { };

// Only the end state is checked, so an intermediate state that matters needs a case of its own.
TEST_P(SelectionSequences, EndInTheExpectedState)
{
    const SelectionCase& c = GetParam();
    for (const Action& action : c.actions)
        perform(action);
    EXPECT_EQ(selectedIndices(), c.selected);
    EXPECT_EQ(indexOf(session->focusedItemID()), c.focus);
    EXPECT_EQ(indexOf(session->selectionModel().selectionAnchorID()), c.anchor);
}

// A Shift range replaces the selection and leaves the anchor: from 2, Shift at 5 gives 2 to 5,
// then Shift at 0 gives 0 to 2. A Ctrl click moves the anchor even when it deselects: after 2, 4
// and 4 again, 2 is selected and focused but the anchor is 4. Moves clamp: down from 8 would be 11
// and lands on 9, and a page of 7 from 5 stops at 9 too. Select all sets no anchor, so Shift and
// down from the focus at 0 selects just 3.
INSTANTIATE_TEST_SUITE_P(Actions, SelectionSequences,
    testing::Values(SelectionCase { "PlainClick", { { Op::click, 2 } }, { 2 }, 2, 2 },
        SelectionCase { "ShiftClickRanges", { { Op::click, 2 }, { Op::shiftClick, 5 } }, { 2, 3, 4, 5 }, 5, 2 },
        SelectionCase { "ShiftClickReRangesFromTheAnchor",
            { { Op::click, 2 }, { Op::shiftClick, 5 }, { Op::shiftClick, 0 } }, { 0, 1, 2 }, 0, 2 },
        SelectionCase { "ShiftClickWithNothingIsAPlainClick", { { Op::shiftClick, 4 } }, { 4 }, 4, 4 },
        SelectionCase { "ShiftClickReplacesAToggledSelection",
            { { Op::click, 0 }, { Op::ctrlClick, 8 }, { Op::shiftClick, 6 } }, { 6, 7, 8 }, 6, 8 },
        SelectionCase { "CtrlClickAdds", { { Op::click, 2 }, { Op::ctrlClick, 4 } }, { 2, 4 }, 4, 4 },
        SelectionCase { "CtrlClickOnTheFocusMovesTheFocus",
            { { Op::click, 2 }, { Op::ctrlClick, 4 }, { Op::ctrlClick, 4 } }, { 2 }, 2, 4 },
        SelectionCase { "CtrlClickOnAnotherSelectedKeepsTheFocus",
            { { Op::click, 2 }, { Op::ctrlClick, 4 }, { Op::ctrlClick, 2 } }, { 4 }, 4, 2 },
        SelectionCase {
            "CtrlClickOnTheLastSelectedEmpties", { { Op::click, 3 }, { Op::ctrlClick, 3 } }, {}, std::nullopt, 3 },
        SelectionCase { "CtrlWinsOverShift", { { Op::click, 1 }, { Op::ctrlShiftClick, 4 } }, { 1, 4 }, 4, 4 },
        SelectionCase { "UpOnTheFirstRowLandsOnTheFirstItem", { { Op::click, 1 }, { Op::up } }, { 0 }, 0, 0 },
        SelectionCase { "DownOnTheLastRowLandsOnTheLastItem", { { Op::click, 8 }, { Op::down } }, { 9 }, 9, 9 },
        SelectionCase { "LeftOnTheFirstItemStays", { { Op::click, 0 }, { Op::left } }, { 0 }, 0, 0 },
        SelectionCase { "RightOnTheLastItemDoesNotWrap", { { Op::click, 9 }, { Op::right } }, { 9 }, 9, 9 },
        SelectionCase { "ArrowWithNoFocusTakesTheFirstItem", { { Op::down } }, { 0 }, 0, 0 },
        SelectionCase { "LeftWithNoFocusTakesTheFirstItem", { { Op::left } }, { 0 }, 0, 0 },
        SelectionCase { "DownMovesAWholeRow", { { Op::click, 1 }, { Op::down }, { Op::down } }, { 7 }, 7, 7 },
        SelectionCase { "ShiftArrowsExtendFromTheAnchor", { { Op::click, 4 }, { Op::shiftRight }, { Op::shiftRight } },
            { 4, 5, 6 }, 6, 4 },
        SelectionCase { "ShiftDownAfterSelectAllWithoutAnchorCollapses", { { Op::selectAll }, { Op::shiftDown } },
            { 3 }, 3, std::nullopt },
        SelectionCase {
            "SelectAllFocusesTheFirstItem", { { Op::selectAll } }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 0, std::nullopt },
        SelectionCase {
            "SelectAllKeepsAFocus", { { Op::click, 5 }, { Op::selectAll } }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 5, 5 },
        SelectionCase {
            "PageMovesClampAtTheEnd", { { Op::click, 5 }, { Op::shiftPageBy, 7 } }, { 5, 6, 7, 8, 9 }, 9, 5 },
        SelectionCase { "PageMovesClampAtTheStart", { { Op::click, 5 }, { Op::pageBy, LLONG_MIN } }, { 0 }, 0, 0 },
        SelectionCase { "HugePageDownDoesNotOverflow", { { Op::click, 5 }, { Op::pageBy, LLONG_MAX } }, { 9 }, 9, 9 },
        SelectionCase { "HomeFocusesTheFirstItem", { { Op::click, 5 }, { Op::home } }, { 0 }, 0, 0 },
        SelectionCase { "ShiftEndExtendsToTheLastItem", { { Op::click, 7 }, { Op::shiftEnd } }, { 7, 8, 9 }, 9, 7 },
        SelectionCase {
            "RightClickSelectsWithoutMovingTheAnchor", { { Op::click, 1 }, { Op::rightClick, 5 } }, { 5 }, 5, 1 },
        SelectionCase { "RightClickInsideASelectionKeepsIt",
            { { Op::click, 1 }, { Op::shiftClick, 3 }, { Op::rightClick, 2 } }, { 1, 2, 3 }, 3, 1 },
        SelectionCase { "ClearForgetsEverything", { { Op::click, 1 }, { Op::shiftClick, 3 }, { Op::clear } }, {},
            std::nullopt, std::nullopt }),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST_F(SelectionModelTest, TargetsFollowTheSelectionThenTheFocus)
{
    SelectionModel& model = session->selectionModel();
    EXPECT_TRUE(model.commandTargets().empty());
    model.clickItem(idAt(2), false, false);
    // Ctrl on the only selected item empties the selection and drops the focus with it.
    model.clickItem(idAt(2), true, false); // nothing selected, nothing focused
    EXPECT_TRUE(model.commandTargets().empty());
    // With nothing selected, the focused item alone becomes the target.
    session->setFocusedItemID(idAt(6));
    EXPECT_EQ(model.commandTargets(), std::set<ItemID>({ idAt(6) }));
    session->setFocusedItemID(ItemID { 987654321 });
    EXPECT_TRUE(model.commandTargets().empty()) << "a focus the library does not hold is no target";
    session->setFocusedItemID(idAt(6));
    // A click at 1 and a Shift click at 3 select three items, and from then on the selection
    // decides instead of the focus.
    model.clickItem(idAt(1), false, false);
    model.clickItem(idAt(3), false, true);
    const std::set<ItemID> range { idAt(1), idAt(2), idAt(3) };
    EXPECT_EQ(model.commandTargets(), range);
    // A context menu opened on a selected item covers the whole selection; on an item outside it,
    // only that item.
    EXPECT_EQ(model.contextMenuTargets(idAt(2)), range);
    EXPECT_EQ(model.contextMenuTargets(idAt(8)), std::set<ItemID>({ idAt(8) }));
    EXPECT_EQ(session->selection(), range) << "asking for targets changes nothing";
}

TEST_F(SelectionModelTest, HoverStaysWithTheCellEnteredLast)
{
    SelectionModel& model = session->selectionModel();
    model.hoverEntered(idAt(1));
    model.hoverEntered(idAt(2));
    // The next cell can report its entry before the previous one reports the leave. A leave
    // therefore clears the hover only if it names the item hovered now; otherwise this late one
    // would wipe out item 2.
    model.hoverLeft(idAt(1));
    EXPECT_EQ(model.hoveredItemID(), idAt(2));
    model.hoverLeft(idAt(2));
    EXPECT_EQ(model.hoveredItemID(), std::nullopt);
}

TEST_F(SelectionModelTest, AStaleAnchorFallsBackToAPlainClick)
{
    SelectionModel& model = session->selectionModel();
    // The id is kept because after the deletion index 2 belongs to another item.
    const ItemID removed = idAt(2);
    model.clickItem(idAt(0), false, false);
    model.clickItem(removed, false, true); // anchor 0, focus on the item about to go
    // The Shift click left the anchor at 0, so it is put on the doomed item by hand.
    model.setSelectionAnchorID(removed);
    // Waiting for the result makes sure the deletion is done before the session reloads.
    session->store()->submit([&](CatalogueStore& store) { store.deleteItems({ removed }); }).get();
    reload(*session);
    ASSERT_EQ(session->displayList().size(), 9u);
    EXPECT_FALSE(session->selection().contains(removed));
    // Items 0, 1 and 2 were selected; the reload drops the deleted one and keeps the other two.
    EXPECT_EQ(session->selection().size(), 2u);

    // The anchor's item is gone, so there is no range to span: the click selects just this item
    // and makes it the new anchor.
    model.clickItem(idAt(5), false, true);
    EXPECT_EQ(session->selection(), std::set<ItemID>({ idAt(5) }));
    EXPECT_EQ(model.selectionAnchorID(), idAt(5));
}

TEST_F(SelectionModelTest, AnEmptyDisplayMovesNothing)
{
    // The fixture's own session already holds ten items, so an empty one is made here. Each kind
    // of move has to return nullopt and leave selection and focus unset, whatever its direction or
    // Shift state.
    auto empty = makeSession();
    SelectionModel& model = empty->selectionModel();
    EXPECT_EQ(model.moveFocus(FocusDirection::down, 3, false), std::nullopt);
    EXPECT_EQ(model.moveFocusBy(-5, true), std::nullopt);
    EXPECT_EQ(model.focusEdge(true, false), std::nullopt);
    EXPECT_TRUE(empty->selection().empty());
    EXPECT_EQ(empty->focusedItemID(), std::nullopt);
}

} // namespace
