// The compare window of a catalogue window: opened from the menu bar and the grid, a 2 × 2 grid of
// panes with the catalogue's menus and label keys, undo from the window, and closing with the
// catalogue window.

#include "WindowDriver.h"

#include "app/session/CatalogueSession.h"
#include "app/session/CompareState.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/MediaViewer.h"
#include "app/session/UndoManager.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/CompareWindowContent.h"
#include "app/ui/LabelKeyMonitor.h"

#include "BranwickUI/CompareContent.h"
#include "BranwickUI/ComparePane.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace Trovella;
using C = MenuCommand;

namespace {

// One catalogue window over the fixture folder (five images among its items), added through Add
// Media. Each test starts with the compare window shut and the catalogue unlocked.
class CompareWindowTest : public WindowTest::FixtureFolderSuite {
public:
    // This hides the base class's function of the same name, so it has to call it, and first,
    // because imageRows needs the window and its items. Five images are required since the tests
    // use image numbers 0 to 4.
    static void SetUpTestSuite()
    {
        FixtureFolderSuite::SetUpTestSuite();
        ASSERT_GE(imageRows().size(), 5u);
    }

protected:
    // Only the window, the lock and the activation are reset. Turns, labels and removals made by
    // earlier tests stay in the shared catalogue, so a test should read an item's starting state
    // when it depends on it.
    void SetUp() override
    {
        if (CompareWindowContent* content = compareContent())
            content->window()->close();
        // Checked without waiting: closing the window must clear the session's record of it at
        // once.
        ASSERT_FALSE(compare().hasWindow());
        if (session().isLocked())
            session().toggleLock();
        ASSERT_TRUE(driver().waitActive(&driver().window()));
    }

    static CatalogueSession& session() { return driver().session(); }
    static CompareState& compare() { return session().compare(); }
    // The places of the images in the shown order, and the item at the k-th of them.
    static std::vector<std::size_t> imageRows()
    {
        // Other kinds of media take up places in the grid too, so the number of an image and its
        // place can differ. An image, a video and an image give { 0, 2 }.
        std::vector<std::size_t> images;
        const auto& rows = session().displayList().rows();
        for (std::size_t index = 0; index < rows.size(); ++index) {
            if (session().library().item(rows[index]).kind == Branwick::MediaKind::image)
                images.push_back(index);
        }
        return images;
    }
    static ItemID idAt(std::size_t image)
    {
        // Goes from the image's number to its place in the grid, from there to its row in the
        // library, and then to the ID. It is worked out anew at each call, so after a removal or a
        // new sort the same number may name another item.
        return session().library().ids()[session().displayList().rows()[imageRows().at(image)]];
    }
    static QAction* item(MenuCommand command) { return driver().window().commands()->action(command); }

    // Clicks the first image and Ctrl-clicks the others given.
    static void select(std::initializer_list<std::size_t> images)
    {
        // The plain first click replaces whatever was selected before, and the Ctrl-clicks add to
        // it. A number given twice would take its item off again, which the size check catches.
        bool first = true;
        for (const std::size_t image : images) {
            ASSERT_TRUE(driver().clickCell(imageRows().at(image), first ? Qt::NoModifier : Qt::ControlModifier));
            first = false;
        }
        // A failed assertion leaves only this helper, and the calling test runs on.
        ASSERT_EQ(session().selection().size(), images.size());
    }

    // Opens the window on the first four images through the menu bar.
    static CompareWindowContent* openOnFour()
    {
        // The function returns a value, so it can use EXPECT but not ASSERT. Callers have to check
        // the pointer themselves before using it.
        select({ 0, 1, 2, 3 });
        EXPECT_TRUE(driver().trigger({ "Find", "Compare" }));
        auto* content = compareContent();
        EXPECT_TRUE(content);
        return content;
    }
    static CompareWindowContent* compareContent()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // A window that was closed but not yet deleted can still be among the top-level
            // widgets, so only a visible one counts. The result is null when none is shown.
            if (auto* content = top->findChild<CompareWindowContent*>(); content && top->isVisible())
                return content;
        }
        return nullptr;
    }
};

TEST_F(CompareWindowTest, CompareIsDimmedUntilTwoImagesAreSelected)
{
    WindowTest::WindowDriver& w = driver();
    select({ 0 });
    EXPECT_FALSE(w.menuEnabled({ "Find", "Compare" }));
    EXPECT_EQ(item(C::compare)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+C")));
    // The first and the fifth image are enough for Compare, so the two needn't be neighbours.
    select({ 0, 4 });
    EXPECT_TRUE(w.menuEnabled({ "Find", "Compare" }));
}

TEST_F(CompareWindowTest, OpensATwoByTwoGridWithTheCataloguesTextsAndLabelDots)
{
    CompareWindowContent* content = openOnFour();
    ASSERT_TRUE(content);
    QWidget* compareWindow = content->window();
    EXPECT_EQ(compareWindow->windowTitle(), QStringLiteral("Compare"));
    const std::vector<BranwickUI::ComparePane*> panes = content->content()->panes();
    ASSERT_EQ(panes.size(), 4u);
    // Cells count from zero, so the last of four panes filling two rows of two is at { 1, 1 }.
    EXPECT_EQ(content->content()->cellOf(panes[3]), (std::pair { 1, 1 }));
    EXPECT_EQ(content->content()->itemCountText(), QStringLiteral("4 items"));
    EXPECT_EQ(panes[0]->captionName(), session().library().name(session().library().rowOf(idAt(0))));
    EXPECT_TRUE(panes[0]->accessory()) << "each pane's caption carries the item's label dots";
    EXPECT_TRUE(panes[0]->isFocused());
    // Zooming from the menus belongs to the compare panes now.
    EXPECT_TRUE(session().viewer().hasCompareTargets());

    // Asked again with the catalogue window's keys, the one window comes forward with the new set.
    driver().window().activateWindow();
    // Opening the compare window may have taken the activation away, and both the clicks in the
    // grid and the shortcut need the catalogue window to be the active one.
    ASSERT_TRUE(driver().waitActive(&driver().window()));
    select({ 3, 4 });
    driver().press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    // The same pointer shows that the window was used again and no second one opened. The new pair
    // replaces the four panes and isn't added to them.
    EXPECT_EQ(compareContent(), content);
    EXPECT_EQ(content->content()->panes().size(), 2u);
}

TEST_F(CompareWindowTest, NumberKeysLabelTheFocusedPanesItemOnly)
{
    CompareWindowContent* content = openOnFour();
    ASSERT_TRUE(content);
    content->window()->activateWindow();
    ASSERT_TRUE(driver().waitActive(content->window()));
    select({ 0, 2 }); // the catalogue window's selection is not the target
    // The focus goes to image 1, which isn't in the selection of 0 and 2, so a label landing on a
    // selected item would show up in the checks below.
    compare().focusCompareItem(idAt(1));
    // Hands the event straight to the key handler. Its result tells whether the key was taken,
    // which is separate from whether a label changed.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return content->labelKeys()->handleKeyPress(event);
    };
    const auto labelsOf = [&](ItemID id) { return session().library().item(id)->labels; };
    EXPECT_TRUE(press(Qt::Key_3));
    EXPECT_TRUE(press(Qt::Key_5));
    EXPECT_EQ(labelsOf(idAt(1)), (std::set<int> { 3, 5 }));
    EXPECT_TRUE(labelsOf(idAt(0)).empty());
    EXPECT_TRUE(labelsOf(idAt(2)).empty());
    EXPECT_TRUE(press(Qt::Key_3)) << "a label the item has is taken off";
    EXPECT_EQ(labelsOf(idAt(1)), std::set<int> { 5 });
    // Keys with Ctrl, keypad digits and letters must be refused, so that they remain for whatever
    // else handles them, and the labels must stay { 5 }.
    EXPECT_FALSE(press(Qt::Key_4, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_4, Qt::KeypadModifier)) << "the keypad's digits do not count";
    EXPECT_FALSE(press(Qt::Key_A));
    EXPECT_EQ(labelsOf(idAt(1)), std::set<int> { 5 });
    EXPECT_TRUE(press(Qt::Key_0));
    EXPECT_TRUE(labelsOf(idAt(1)).empty()) << "0 clears the labels";
    // One undo takes back only the last key: the labels went { 3, 5 }, { 5 }, empty, and are now {
    // 5 } again.
    session().undoManager().undo();
    EXPECT_EQ(labelsOf(idAt(1)), std::set<int> { 5 }) << "a label key's change is undoable";

    session().toggleLock();
    EXPECT_TRUE(press(Qt::Key_7)) << "taken, but nothing changes while locked";
    EXPECT_EQ(labelsOf(idAt(1)), std::set<int> { 5 });
}

TEST_F(CompareWindowTest, APanesMenuActsOnItsItemAndFollowsTheLock)
{
    CompareWindowContent* content = openOnFour();
    ASSERT_TRUE(content);
    // The selection is image 0 while the menu belongs to the third pane, so an action that wrongly
    // followed the selection would change the wrong item and fail.
    session().setSelection({ idAt(0) });
    const ItemID shown = content->content()->panes()[2]->item().id;
    const auto menuOf = [&](QMenu& menu) {
        // The pane's item is read anew each time, and each block fills a fresh menu, so the
        // enabled states are those of the lock at that moment.
        content->fillPaneMenu(menu, content->content()->panes()[2]->item());
        QStringList names;
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator())
                names << action->objectName();
        }
        return names;
    };
    const auto entry
        = [](QMenu& menu, const char* name) { return menu.findChild<QAction*>(QString::fromLatin1(name)); };
    {
        QMenu menu;
        EXPECT_EQ(menuOf(menu), (QStringList { "rotateLeft", "rotateRight", "label", "reveal", "remove" }));
        for (const char* name : { "rotateLeft", "rotateRight", "label", "reveal", "remove" })
            EXPECT_TRUE(entry(menu, name)->isEnabled()) << name;
        entry(menu, "rotateRight")->trigger();
        EXPECT_EQ(session().library().item(shown)->rotation, 1) << "only the pane's item turns";
        EXPECT_EQ(session().library().item(idAt(0))->rotation, 0);
        // The label entries aren't among the top-level names listed above. findChild searches all
        // descendants, so it reaches them as well.
        menu.findChild<QAction*>(QStringLiteral("label4"))->trigger();
        EXPECT_EQ(session().library().item(shown)->labels, std::set<int> { 4 });
        EXPECT_TRUE(session().library().item(idAt(0))->labels.empty());
    }
    session().toggleLock();
    {
        QMenu menu;
        menuOf(menu);
        for (const char* name : { "rotateLeft", "rotateRight", "label", "remove" })
            EXPECT_FALSE(entry(menu, name)->isEnabled()) << name << " while locked";
        // Reveal changes nothing in the catalogue, so the lock leaves it enabled.
        EXPECT_TRUE(entry(menu, "reveal")->isEnabled());
    }
    session().toggleLock();
    {
        QMenu menu;
        menuOf(menu);
        entry(menu, "remove")->trigger();
    }
    EXPECT_FALSE(session().library().contains(shown));
    EXPECT_TRUE(session().library().contains(idAt(0))) << "the selection stays";
    // The removed item's ID is kept by the comparison. The pane can stay where it is, and the
    // other panes don't move.
    EXPECT_TRUE(compare().compareRemovedIDs().contains(shown)) << "the pane shows the removed texts";
    EXPECT_EQ(content->content()->panes().size(), 4u) << "and stays in its slot";
}

TEST_F(CompareWindowTest, CtrlZInTheWindowUndoesInTheCatalogue)
{
    CompareWindowContent* content = openOnFour();
    ASSERT_TRUE(content);
    BranwickUI::ComparePane* pane = content->content()->panes()[1];
    const ItemID shown = pane->item().id;
    // Read instead of assumed to be 0, since earlier tests may have turned this item. The modulo
    // covers a start at 3, where one turn to the right gives 0.
    const int turned = session().library().item(shown)->rotation;
    {
        QMenu menu;
        content->fillPaneMenu(menu, pane->item());
        menu.findChild<QAction*>(QStringLiteral("rotateRight"))->trigger();
    }
    ASSERT_EQ(session().library().item(shown)->rotation, (turned + 1) % 4);
    content->window()->activateWindow();
    // The undo must come from the compare window's own shortcut, so that window has to be active
    // before the key is pressed.
    ASSERT_TRUE(driver().waitActive(content->window()));
    driver().press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(session().library().item(shown)->rotation, turned);
}

TEST_F(CompareWindowTest, TheUserClosingTheWindowClearsTheComparison)
{
    CompareWindowContent* content = openOnFour();
    ASSERT_TRUE(content);
    content->window()->close();
    // Closing the window also empties the set of compared items, and the viewer has no compare
    // panes left as targets.
    EXPECT_TRUE(compare().compareTargets().empty());
    EXPECT_FALSE(compare().hasWindow());
    EXPECT_FALSE(session().viewer().hasCompareTargets());
}

// The label keys read the number row by its place on the keyboard.
TEST(CompareLabelKeys, NumberRowKeysAreReadByTheirPlace)
{
    // X key codes 10 … 19 are the number row, whatever the layout makes of them.
    const auto digit = [](quint32 code, Qt::Key key) {
        // The code is passed as the native scan code. Code 10 gives 1, 18 gives 9, and 19 gives 0,
        // because the zero key comes after the nine.
        return LabelKeyMonitor::digitForKey(QKeyEvent(QEvent::KeyPress, key, {}, code, 0, 0));
    };
    EXPECT_EQ(digit(10, Qt::Key_Ampersand), 1);
    EXPECT_EQ(digit(18, Qt::Key_Ccedilla), 9);
    EXPECT_EQ(digit(19, Qt::Key_Agrave), 0);
    EXPECT_EQ(digit(20, Qt::Key_Minus), std::nullopt);
    // The key value says 1, but the code lies outside the number row, so the place on the keyboard
    // decides and not the value.
    EXPECT_EQ(digit(87, Qt::Key_1), std::nullopt) << "keypad 1";
}

// Its own window: the test closes it.
class CompareWindowClosing : public CompareWindowTest { };

// The derived class counts as a suite of its own, so the inherited suite setup runs again for it
// and the closed window isn't one that other tests use.
TEST_F(CompareWindowClosing, ClosingTheCatalogueWindowClosesTheCompareWindow)
{
    CompareWindowContent* content = openOnFour();
    ASSERT_TRUE(content);
    QPointer<QWidget> compareWindow = content->window();
    // Queued before the close, because closing the catalogue window asks about saving and takes
    // its answer from this list.
    driver().asker.answers.push_back(2); // Don't Save
    driver().window().close();
    // The window must be gone from the screen as soon as close returns. Its deletion may need the
    // event loop, so that is waited for separately.
    EXPECT_FALSE(compareWindow && compareWindow->isVisible());
    EXPECT_TRUE(driver().waitFor([&] { return compareWindow.isNull(); }));
}

} // namespace
