// The toolbar and the menu bar as one set of commands, driven through the window: a toolbar item
// is enabled exactly when its menu item is and does what it does, the menus follow a review's
// end and a slideshow's by themselves (their keys work without a menu having been opened), the
// Catalogue Info window carries the menu bar of its catalogue, and the menu bar has the standard
// items a Linux desktop's programs have.

#include "WindowDriver.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ScanReviews.h"
#include "app/session/SlideshowLaunch.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CatalogueInfoWindow.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/SearchField.h"
#include "app/ui/WindowToolbar.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gmock/gmock.h>

using namespace Trovella;
using Branwick::ViewMode;

namespace {

// Reads the rotation from the store instead of the session's memory, so a test sees what was
// really saved. The first item with the name wins, so the name must be unique in the catalogue. An
// unknown name gives -1, which can't be taken for the 0 of an unturned picture.
int storedRotation(const WindowTest::WindowDriver& w, const QString& name)
{
    return w.inStore([name](CatalogueStore& store) {
        for (const MediaItem& item : store.loadItems()) {
            if (item.name == name)
                return item.rotation;
        }
        return -1;
    });
}

// --- The toolbar's commands are the menu's ---

class ToolbarCommands : public WindowTest::WindowSuite { };

// Rotation counts clockwise quarter turns and wraps at four: one counterclockwise turn takes 0 to
// 3, and one clockwise turn takes 3 back to 0.
TEST_F(ToolbarCommands, RotateIsEnabledForASelectedImageAndTurnsItInTheCatalogue)
{
    WindowTest::WindowDriver& w = driver();
    const QString trip = w.makeMediaFolder(QStringLiteral("Trip"));
    ASSERT_TRUE(w.addMedia({ trip }));
    EXPECT_FALSE(w.toolbarEnabled(QStringLiteral("Rotate Counterclockwise"))) << "nothing is selected";

    ASSERT_TRUE(w.clickCell(1));
    // The rotation is looked up by name, so the clicked cell has to be that very picture. Were the
    // grid's order to change, the test would stop here and not wait on the wrong item.
    ASSERT_EQ(w.focusedName(), "IMG_0001.jpg");
    EXPECT_TRUE(w.menuEnabled({ "Image", "Rotate Counterclockwise" }));
    ASSERT_TRUE(w.clickToolbar(QStringLiteral("Rotate Counterclockwise")));
    EXPECT_TRUE(w.waitFor([&] { return storedRotation(w, QStringLiteral("IMG_0001.jpg")) == 3; }));

    // Alt turns the control the other way, and its click turns the picture back.
    QTest::keyPress(w.focusWidget(), Qt::Key_Alt, Qt::AltModifier);
    // While Alt is held the item is found under its other title, so the lookup and the click both
    // have to come before the key is released.
    ASSERT_NE(w.toolbarItem(QStringLiteral("Rotate Clockwise")), nullptr);
    ASSERT_TRUE(w.clickToolbar(QStringLiteral("Rotate Clockwise")));
    QTest::keyRelease(w.focusWidget(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_TRUE(w.waitFor([&] { return storedRotation(w, QStringLiteral("IMG_0001.jpg")) == 0; }));
    // With Alt released, the item must be back under its first title.
    EXPECT_NE(w.toolbarItem(QStringLiteral("Rotate Counterclockwise")), nullptr);
}

// This test adds no media: cell 1 comes from the Trip folder that the first test added to the
// window the suite shares. It therefore depends on running after that test.
TEST_F(ToolbarCommands, TheLockDimsTheSameCommandsInTheToolbarAndTheMenus)
{
    WindowTest::WindowDriver& w = driver();
    // With an image selected, only the lock can be what dims Rotate. Without the selection the
    // check below would pass for the wrong reason.
    ASSERT_TRUE(w.clickCell(1));
    w.press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(w.session().isLocked());
    // Each pair is a toolbar title and the path of its menu item. The two are written out
    // separately because they may differ, as "Add Media" and "Add Media…" do.
    for (const auto& [toolbar, menu] : std::vector<std::pair<QString, QStringList>> {
             { QStringLiteral("Rotate Counterclockwise"), { "Image", "Rotate Counterclockwise" } },
             { QStringLiteral("Add Media"), { "File", "Add Media…" } } }) {
        EXPECT_FALSE(w.toolbarEnabled(toolbar)) << toolbar.toStdString();
        EXPECT_FALSE(w.menuEnabled(menu)) << toolbar.toStdString();
    }
    // While the catalogue is locked, the toolbar's lock item goes by the title "Locked", and
    // clicking it unlocks. That also leaves the shared window unlocked for the tests after this
    // one.
    ASSERT_TRUE(w.clickToolbar(QStringLiteral("Locked")));
    EXPECT_FALSE(w.session().isLocked());
    EXPECT_TRUE(w.toolbarEnabled(QStringLiteral("Add Media")));
    // Rotate comes back without another click in the grid, so locking and unlocking must keep the
    // selection.
    EXPECT_TRUE(w.toolbarEnabled(QStringLiteral("Rotate Counterclockwise")));
}

TEST_F(ToolbarCommands, AReviewDisablesTheSlideshowAndAdvancedSearchAndItsEndGivesTheViewsBack)
{
    WindowTest::WindowDriver& w = driver();
    // A second copy of a photo, for the scan to find.
    const QString copies = w.folder().makeFolder(QStringLiteral("Copies"));
    // The copy has the same bytes under another name and in another folder, so only its content
    // ties it to the original. The source file was made by the first test of the suite.
    ASSERT_TRUE(QFile::copy(w.folder().file(QStringLiteral("Trip/IMG_0002.jpg")), copies + "/IMG_0002 copy.jpg"));
    ASSERT_TRUE(w.addMedia({ copies }));
    ASSERT_TRUE(w.clickCell(0));
    EXPECT_TRUE(w.toolbarEnabled(QStringLiteral("Slideshow")));
    EXPECT_TRUE(w.toolbarEnabled(QStringLiteral("Advanced Search")));

    w.press(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    // The groups are an optional, empty until the scan has delivered. The checks that follow need
    // the review to be up, so they can't start earlier.
    ASSERT_TRUE(w.waitFor([&] { return w.session().scanReviews().duplicateGroups().has_value(); }, 60000));
    EXPECT_FALSE(w.toolbarEnabled(QStringLiteral("Slideshow")));
    EXPECT_FALSE(w.toolbarEnabled(QStringLiteral("Advanced Search")));
    EXPECT_FALSE(w.menuEnabled({ "View", "Slideshow", "Start Slideshow" }));
    // Clicking a disabled item is expected to report false, and the next check makes sure that the
    // click didn't start a slideshow all the same.
    EXPECT_FALSE(w.clickToolbar(QStringLiteral("Slideshow")));
    EXPECT_FALSE(w.session().slideshow().isRunning());

    ASSERT_TRUE(w.clickButton(QStringLiteral("Done")));
    ASSERT_FALSE(w.session().scanReviews().reviewShown());
    // The keys work at once, before any menu has been opened.
    w.press(QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(w.session().browser().viewMode(), ViewMode::list);
    w.press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    EXPECT_TRUE(w.session().advancedSearch().isAdvancedSearchVisible());
    EXPECT_TRUE(w.toolbarEnabled(QStringLiteral("Slideshow")));
    w.press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    // Goes back to thumbnails, so the list view chosen above isn't left behind in the shared
    // window.
    w.press(QKeySequence(QStringLiteral("Ctrl+2")));
    EXPECT_EQ(w.session().browser().viewMode(), ViewMode::thumbnails);
}

TEST_F(ToolbarCommands, TheEndOfAnInWindowSlideshowGivesTheViewKeysBack)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_TRUE(w.trigger({ "View", "Slideshow", "Play in Window" }));
    ASSERT_TRUE(w.session().slideshow().inWindowSlideshow());
    EXPECT_FALSE(w.toolbarEnabled(QStringLiteral("Slideshow")));
    EXPECT_FALSE(w.toolbarEnabled(QStringLiteral("Advanced Search")));
    w.press(Qt::Key_Escape);
    // The slideshow's end is waited for before the next key. No menu is opened in between, so
    // Ctrl+1 works only if the menu actions were enabled again by the end itself.
    ASSERT_TRUE(w.waitFor([&] { return !w.session().slideshow().isRunning(); }));
    w.press(QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(w.session().browser().viewMode(), ViewMode::list);
    w.press(QKeySequence(QStringLiteral("Ctrl+2")));
}

TEST_F(ToolbarCommands, TheToolbarsSlideshowMenuHoldsTheMenuBarsItems)
{
    WindowTest::WindowDriver& w = driver();
    QMenu* menu = w.toolbar().slideshowMenu();
    // Emitting the signal by hand runs whatever is connected to fill or refresh the menu, without
    // putting a popup on the screen.
    Q_EMIT menu->aboutToShow();
    ASSERT_GE(menu->actions().size(), 2);
    // The pointers are compared, not the titles: both menus must hold the very same actions, so
    // their enabled state and effect can't drift apart.
    EXPECT_EQ(menu->actions()[0], w.window().commands()->action(MenuCommand::startSlideshow));
    EXPECT_EQ(menu->actions()[1], w.window().commands()->action(MenuCommand::playInWindow));
}

// --- The Catalogue Info window ---

class CatalogueInfoMenus : public WindowTest::WindowSuite { };

TEST_F(CatalogueInfoMenus, ItsMenuBarActsOnItsCatalogueAndCtrlWClosesIt)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_TRUE(w.addMedia({ w.makeMediaFolder(QStringLiteral("Trip")) }));
    w.press(QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    // The info window is a window of its own on the screen, but it belongs to the catalogue
    // window's object tree, which is why findChild reaches it.
    auto* info = w.window().findChild<CatalogueInfoWindow*>();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(w.waitActive(info));
    // The keys below must start from the info window. If the focus were still in the catalogue
    // window, that window's own shortcuts could make the checks pass.
    ASSERT_EQ(w.focusWidget()->window(), info);

    w.press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    EXPECT_TRUE(w.session().isLocked());
    EXPECT_TRUE(w.menuEnabled({ "File", "Unlock Catalogue" })) << "the info window's own menu bar";
    w.press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    EXPECT_FALSE(w.session().isLocked());

    // The pointer turns null when the window is deleted, so the wait can accept both a hidden
    // window and a deleted one without touching freed memory.
    QPointer<CatalogueInfoWindow> closing(info);
    w.press(QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_TRUE(w.waitFor([&] { return !closing || !closing->isVisible(); }));
    EXPECT_TRUE(w.window().isVisible()) << "the catalogue window stays";
}

// --- The standard items ---

class StandardMenuItems : public WindowTest::WindowSuite { };

// Even with no catalogue to list, the submenu itself stays enabled and holds one entry, which is
// dimmed because there is nothing to clear.
TEST_F(StandardMenuItems, OpenRecentIsNeverDimmedAndAnEmptyListShowsClearMenuDimmed)
{
    WindowTest::WindowDriver& w = driver();
    EXPECT_TRUE(w.menuEnabled({ "File", "Open Recent" }));
    EXPECT_EQ(w.menuTitles({ "File", "Open Recent" }), QStringList { "Clear Menu" });
    EXPECT_FALSE(w.menuEnabled({ "File", "Open Recent", "Clear Menu" }));
}

TEST_F(StandardMenuItems, CutCopyAndPasteActOnTheFocusedTextField)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_TRUE(w.addMedia({ w.makeMediaFolder(QStringLiteral("Trip")) }));
    ASSERT_TRUE(w.clickCell(0));
    EXPECT_FALSE(w.menuEnabled({ "Edit", "Copy" })) << "the grid has the focus";
    EXPECT_FALSE(w.menuEnabled({ "Edit", "Paste" }));

    QLineEdit* field = w.toolbar().searchField()->lineEdit();
    // The Edit items act on the widget with the focus, so the click has to move it from the grid
    // into the field before anything is typed.
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(w.focusWidget(), field);
    w.typeText(QStringLiteral("IMG"));
    // Cut and Copy need a selection. Cutting all of the text also leaves the field empty, so the
    // paste that follows must give exactly "IMG" and not add to what was there.
    field->selectAll();
    ASSERT_TRUE(w.trigger({ "Edit", "Cut" }));
    EXPECT_EQ(QApplication::clipboard()->text(), "IMG");
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(w.trigger({ "Edit", "Paste" }));
    EXPECT_EQ(field->text(), "IMG");
    field->selectAll();
    ASSERT_TRUE(w.trigger({ "Edit", "Copy" }));
    EXPECT_EQ(field->text(), "IMG");
    // Empties the search and gives the focus back to the grid, so that neither is carried over
    // into the next test.
    field->clear();
    ASSERT_TRUE(w.clickCell(0));
}

TEST_F(StandardMenuItems, TheSidebarAndFullScreenItemsToggleTheWindow)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_TRUE(w.trigger({ "View", "Hide Sidebar" }));
    // isHidden tells whether the sidebar itself was hidden, whatever the state of the window
    // around it. The menu item changes its title with that state, so it is looked up as "Show
    // Sidebar" afterwards.
    EXPECT_TRUE(w.window().sidebar()->isHidden());
    EXPECT_NE(w.menuItem({ "View", "Show Sidebar" }), nullptr);
    w.press(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    EXPECT_FALSE(w.window().sidebar()->isHidden());

    ASSERT_TRUE(w.trigger({ "View", "Enter Full Screen" }));
    // The change to full screen goes through the window system and may arrive after the trigger
    // returns, so it is waited for here and again on the way out.
    EXPECT_TRUE(w.waitFor([&] { return w.window().isFullScreen(); }));
    EXPECT_NE(w.menuItem({ "View", "Exit Full Screen" }), nullptr);
    w.press(Qt::Key_F11);
    EXPECT_TRUE(w.waitFor([&] { return !w.window().isFullScreen(); }));
}

TEST_F(StandardMenuItems, TheWindowMenuListsTheOpenWindowsAndBringsOneForward)
{
    WindowTest::WindowDriver& w = driver();
    const QString title = w.window().windowTitle();
    // With one window open the order is fixed, Minimize and then the window. With two, the later
    // check leaves the order open and asks only that nothing is missing or extra.
    EXPECT_THAT(w.menuTitles({ "Window" }), testing::ElementsAre("Minimize", title));
    ASSERT_TRUE(w.trigger({ "File", "Catalogue Info…" }));
    auto* info = w.window().findChild<CatalogueInfoWindow*>();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(w.waitActive(info));
    EXPECT_THAT(w.menuTitles({ "Window" }), testing::UnorderedElementsAre("Minimize", title, "Catalogue Info"));

    ASSERT_TRUE(w.trigger({ "Window", title }));
    EXPECT_TRUE(w.waitFor([&] { return QApplication::activeWindow() == &w.window(); }));
    info->close();
}

} // namespace
