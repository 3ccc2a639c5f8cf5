// The menu bar of the running window: its items in their places with their keys, and each menu's
// commands chosen as a person chooses them (the item by its titles, or its key sent to the
// window), reading what the window shows and what the catalogue holds. MenuLayout looks at a new
// window with an empty catalogue; MenuCommands imports the fixture folder first and its tests run
// in order over that window.

#include "WindowDriver.h"

#include "app/model/CatalogueStore.h"
#include "app/session/AdvancedSearch.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemRemoval.h"
#include "app/session/JobQueue.h"
#include "app/session/MediaViewer.h"
#include "app/session/OrganizePanel.h"
#include "app/session/ScanReviews.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/Sorting.h"
#include "app/ui/AppCommands.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/FullScreenSlideshow.h"
#include "app/ui/GridTab.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/InfoPane.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/MenuCommand.h"
#include "app/ui/MenuRules.h"
#include "app/ui/OrganizePanelView.h"
#include "app/ui/SearchField.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/WindowToolbar.h"

#include "Branwick/ViewerImageLoader.h"
#include "Branwick/ZoomController.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <map>
#include <set>

using namespace Trovella;
using Branwick::ViewMode;
using testing::HasSubstr;
using WindowTest::WindowDriver;
using C = MenuCommand;

namespace {

// "Menu/Submenu/Title<TAB>Shortcut" for every item shown, "-" for a divider; submenus that fill
// themselves as they open are listed without their content.
QStringList menuLayoutLines(QMenu* menu, const QString& path)
{
    // Walks the menu depth first: a submenu's own line comes before the lines of its content, so
    // View/Arrange is followed by View/Arrange/Move to Top and the rest, and then the walk returns
    // to the items after it.
    QStringList lines;
    for (QAction* action : menu->actions()) {
        // A hidden item drops out together with its submenu, because the walk skips it before it
        // looks for one. An item hidden in the state under test therefore has no place in the
        // expected list.
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            lines << path + QStringLiteral("/-");
            continue;
        }
        // The text is taken as it stands: a mnemonic's ampersand would show up in the line, since
        // only the titles on the bar itself are stripped of theirs.
        QString line = path + QLatin1Char('/') + action->text();
        if (!action->shortcut().isEmpty())
            line += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
        lines << line;
        // An empty submenu leaves just its own line, as View/Filter does. One with content passes
        // its title on as the path, which is how View/Slideshow/Transition/Push comes about.
        if (QMenu* sub = action->menu(); sub && !sub->actions().isEmpty())
            lines << menuLayoutLines(sub, path + QLatin1Char('/') + action->text());
    }
    return lines;
}

// text() returns a copy, so removing the ampersand leaves the real title alone. What stands on the
// bar has to be a menu, since the walk dereferences top->menu().
QStringList menuBarLayout(QMenuBar* bar)
{
    QStringList lines;
    for (QAction* top : bar->actions())
        lines << menuLayoutLines(top->menu(), top->text().remove(QLatin1Char('&')));
    return lines;
}

// --- A new window over an empty catalogue ---

class MenuLayout : public WindowTest::WindowSuite {
protected:
    static WindowDriver& w() { return driver(); }
};

// Pins the menus as one flat list, so an item added, moved, renamed or given another key fails
// here until the list below is changed with it. Keys are compared in Qt's portable form, which
// does not vary with the platform or the language.
TEST_F(MenuLayout, EveryItemIsInItsPlaceWithItsShortcut)
{
    // Titles that follow the session stand here as a new window shows them: Save with its
    // ellipsis, since the catalogue has no file yet, Lock rather than Unlock, Undo and Redo
    // without the name of a step.
    const QStringList expected {
        // clang-format off
        "File/New Catalogue\tCtrl+N", "File/Open Catalogue\u2026\tCtrl+O", "File/Open Recent",
        "File/Open Recent/Clear Menu", "File/-",
        "File/Add Media\u2026\tCtrl+Shift+I", "File/Add Media with Criteria\u2026\tCtrl+Alt+Shift+I",
        "File/Rescan Sources\tCtrl+Shift+R", "File/Re-authorize Sources\u2026", "File/Reset Folder Path",
        "File/Reset Paths\u2026", "File/Export Information\u2026", "File/Catalogue Info\u2026\tCtrl+Alt+I", "File/-",
        "File/Lock Catalogue\tCtrl+Shift+L", "File/-", "File/Close\tCtrl+W", "File/-", "File/Save\u2026\tCtrl+S",
        "File/Save As\u2026\tCtrl+Shift+S", "File/-", "File/Quit\tCtrl+Q",
        "Edit/Undo\tCtrl+Z", "Edit/Redo\tCtrl+Shift+Z", "Edit/-", "Edit/Cut\tCtrl+X", "Edit/Copy\tCtrl+C",
        "Edit/Paste\tCtrl+V", "Edit/Select All\tCtrl+A", "Edit/-",
        "Edit/Settings\u2026\tCtrl+,",
        "View/as List\tCtrl+1", "View/as Thumbnails\tCtrl+2", "View/as Media\tCtrl+3", "View/-", "View/Info\tCtrl+4",
        "View/Organize\tCtrl+5", "View/Sources\tCtrl+6", "View/Info Inspector\tCtrl+Alt+4", "View/-", "View/Sort By",
        "View/Arrange", "View/Arrange/Move to Top\tCtrl+Shift+Up", "View/Arrange/Move to Bottom\tCtrl+Shift+Down",
        "View/Arrange/Move to Location", "View/Arrange/-", "View/Arrange/Move Again", "View/Filter", "View/-",
        "View/Hide Selected Items\tCtrl+L", "View/Show Only Hidden Items\tCtrl+Shift+H", "View/Unhide All", "View/-",
        "View/Thumbnail Size", "View/-", "View/Cell Info", "View/-", "View/Slideshow",
        "View/Slideshow/Start Slideshow\tCtrl+Alt+P", "View/Slideshow/Play in Window", "View/Slideshow/-",
        "View/Slideshow/2 seconds", "View/Slideshow/3 seconds", "View/Slideshow/5 seconds",
        "View/Slideshow/10 seconds", "View/Slideshow/30 seconds", "View/Slideshow/-", "View/Slideshow/Loop",
        "View/Slideshow/Shuffle Order", "View/Slideshow/Advance Manually", "View/Slideshow/Transition",
        "View/Slideshow/Transition/None", "View/Slideshow/Transition/Fade Through Black",
        "View/Slideshow/Transition/Crossfade", "View/Slideshow/Transition/Push", "View/Slideshow/Transition/Random",
        "View/Slideshow/Transition/-", "View/Slideshow/Transition/Slow", "View/Slideshow/Transition/Normal",
        "View/Slideshow/Transition/Fast", "View/Slideshow/Soundtrack", "View/Slideshow/Soundtrack/Off",
        "View/Slideshow/Soundtrack/Use Catalogue Audio", "View/Slideshow/Soundtrack/Chosen Files",
        "View/Slideshow/Soundtrack/-", "View/Slideshow/Soundtrack/Choose Files\u2026", "View/Slideshow/Soundtrack/-",
        "View/Slideshow/Soundtrack/Clear Files", "View/-", "View/Hide Sidebar\tCtrl+Alt+S",
        "View/Enter Full Screen\tF11",
        "Image/Zoom In\tCtrl++", "Image/Zoom Out\tCtrl+-", "Image/Actual Size\tCtrl+0", "Image/Zoom to Fit\tCtrl+9",
        "Image/Zoom To", "Image/Zoom To/Fit in Window", "Image/Zoom To/Fit Width", "Image/Zoom To/Fit Height",
        "Image/Zoom To/100%", "Image/Zoom To/200%", "Image/Zoom To/400%", "Image/-",
        "Image/Rotate Counterclockwise\tCtrl+R", "Image/Rotate Clockwise\tCtrl+Alt+R", "Image/-",
        "Image/Show Magnifier\t<", "Image/Reset Palette", "Image/-", "Image/Rebuild Thumbnail",
        "Image/Set Poster Frame", "Image/-", "Image/Analyze", "Image/Analyze/Pixel Inspector",
        "Image/Analyze/Histogram", "Image/Analyze/Clipping Warning", "Image/-",
        "Image/Remove from Catalogue\tCtrl+Backspace",
        "Find/Find\tCtrl+F", "Find/-", "Find/Compare\tCtrl+Alt+C", "Find/-", "Find/Find Duplicates\u2026\tCtrl+Shift+D",
        "Find/Find Similar Images\u2026", "Find/-", "Find/Advanced Search\tCtrl+Shift+F", "Find/-",
        "Find/Show Last Import",
        "Album/New Album\u2026\tCtrl+Alt+N", "Album/New Folder\u2026\tCtrl+Alt+Shift+N", "Album/New Smart Album\u2026",
        "Album/-", "Album/Add to Album", "Album/-", "Album/Move to Folder", "Album/Remove from Folder", "Album/-",
        "Album/Edit Query\u2026",
        "Window/Minimize\tCtrl+M", "Window/-",
        "Help/Trovella Help\tF1", "Help/-", "Help/Check for Updates\u2026", "Help/-", "Help/About Trovella",
        // clang-format on
    };
    const QStringList actual = menuBarLayout(w().window().menuBar());
    // Line by line, so that a failure names the first place where the menus differ.
    for (qsizetype line = 0; line < std::min(actual.size(), expected.size()); ++line)
        ASSERT_EQ(actual[line], expected[line]) << "at line " << line << ", then:\n"
                                                << actual.mid(line + 1).join(u'\n').toStdString();
    // The loop stops at the end of the shorter list, so two lists that agree up to there need this
    // check: a surplus item at the end of the last menu would otherwise pass.
    EXPECT_EQ(actual.size(), expected.size());
}

// Goes through the table of menu items and not through the menus, so items that are hidden at the
// moment are checked too. The keys are compared as portable text, the form the reserved list is
// written in.
TEST_F(MenuLayout, NoShortcutIsSharedOrKeptByTheDesktop)
{
    // A key sequence on two items fires neither; these the desktops take before the window sees them.
    const QStringList reserved { "Ctrl+Alt+L", "Ctrl+Alt+T", "Ctrl+Alt+D", "Ctrl+Alt+F", "Ctrl+Alt+Up", "Ctrl+Alt+Down",
        "Ctrl+Alt+Left", "Ctrl+Alt+Right", "Ctrl+Alt+Del", "Ctrl+Alt+Backspace", "Ctrl+Alt+Esc" };
    std::map<QString, QString> owners;
    for (const MenuItemInfo& info : allMenuItems()) {
        QAction* action = w().window().commands()->action(info.command);
        ASSERT_TRUE(action) << info.title;
        const QString keys = action->shortcut().toString(QKeySequence::PortableText);
        if (keys.isEmpty())
            continue;
        EXPECT_FALSE(reserved.contains(keys)) << info.title;
        // emplace leaves an existing entry alone and reports false, so on a clash owner still
        // points at the first item and the message names both.
        const auto [owner, fresh] = owners.emplace(keys, action->text());
        EXPECT_TRUE(fresh) << keys.toStdString() << " on " << owner->second.toStdString() << " and " << info.title;
    }
}

TEST_F(MenuLayout, TheScanItemsAreDimmedInAnEmptyCatalogue)
{
    // The dimming below means something only while this holds: with items present the duplicate
    // scan is expected to be available.
    ASSERT_EQ(w().session().itemCount(), 0u);
    EXPECT_FALSE(w().menuEnabled({ "Find", "Find Duplicates\u2026" }));
    EXPECT_FALSE(w().menuEnabled({ "Find", "Find Similar Images\u2026" }));
    EXPECT_FALSE(w().menuEnabled({ "Find", "Show Last Import" })) << "no import has finished";
}

// Choices that exclude one another are drawn as such (a radio mark), and toggles as toggles.
TEST_F(MenuLayout, TheSlideshowsChoicesAreExclusiveAndItsFlagsAreNot)
{
    // Read in one opening: the submenu fills itself anew each time it opens.
    QAction* slideshow = w().menuItem({ "View", "Slideshow" });
    ASSERT_TRUE(slideshow && slideshow->menu());
    // Emitting the signal fills the submenu without putting a popup on the screen. The actions
    // gathered below belong to this filling, so nothing until the matching aboutToHide may open
    // the menu again.
    Q_EMIT slideshow->menu()->aboutToShow();
    std::map<QString, QAction*> items;
    // A lambda has no name for itself, so it receives itself as the second argument; the written
    // return type is needed because the body calls it before a type could be deduced.
    const auto collect = [&](QMenu* menu, const auto& self) -> void {
        for (QAction* action : menu->actions()) {
            items[action->text()] = action;
            if (action->menu())
                self(action->menu(), self);
        }
    };
    collect(slideshow->menu(), collect);
    // A null result has two meanings: no item with this title, or an item outside an action group.
    // That is why Loop is looked up in the map before its group is expected to be null; a missing
    // Loop would otherwise pass as ungrouped.
    const auto group = [&](const char* title) -> const QActionGroup* {
        const auto found = items.find(QString::fromUtf8(title));
        return found == items.end() ? nullptr : found->second->actionGroup();
    };
    for (const char* title : { "2 seconds", "30 seconds", "Crossfade", "Off" }) {
        ASSERT_TRUE(group(title)) << title;
        EXPECT_TRUE(group(title)->isExclusive()) << title;
    }
    // Delays share one group and transitions have another; in a single group, choosing Crossfade
    // would take the mark off the delay.
    EXPECT_EQ(group("2 seconds"), group("30 seconds"));
    EXPECT_NE(group("2 seconds"), group("Crossfade"));
    ASSERT_TRUE(items.count(QStringLiteral("Loop")));
    EXPECT_EQ(group("Loop"), nullptr);
    Q_EMIT slideshow->menu()->aboutToHide();
}

// Opens the window twice by its key, closing it in between, and compares the pointers: closing
// must keep the object, and with it the chosen tab.
TEST_F(MenuLayout, SettingsOpensTheOneSettingsWindowOnTheTabItShowedLast)
{
    w().press(QKeySequence(QStringLiteral("Ctrl+,")));
    SettingsWindow* settings = w().delegate().settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(w().waitFor([&] { return settings->isVisible(); }));
    settings->selectTab(SettingsTab::labels);
    settings->close();
    // Activation can follow the closing with a delay, and the second press is meant for the
    // catalogue window, so its return is awaited first.
    ASSERT_TRUE(w().waitActive(&w().window()));
    w().press(QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(w().delegate().settingsWindow(), settings);
    EXPECT_TRUE(w().waitFor([&] { return settings->isVisible(); }));
    EXPECT_EQ(settings->tab(), SettingsTab::labels);
    settings->close();
    ASSERT_TRUE(w().waitActive(&w().window()));
}

TEST_F(MenuLayout, TheHelpWindowDimsEveryCatalogueItemAndCtrlWClosesIt)
{
    w().press(Qt::Key_F1);
    HelpWindow* help = w().delegate().helpWindow();
    ASSERT_TRUE(help);
    ASSERT_TRUE(w().waitActive(help));
    auto* commands = help->findChild<AppCommands*>();
    ASSERT_TRUE(commands);
    // The pasteboard items wait for a text field with the focus; the help window has no sidebar.
    const std::set<C> ofTheWindow { C::cut, C::copy, C::paste, C::toggleSidebar };
    for (const MenuItemInfo& info : allMenuItems()) {
        QAction* action = commands->action(info.command);
        const bool routed = menuRoute(info.command).connected();
        // Enabled needs three things together: application level, a connected route, and not being
        // one of the four that follow the window and its focus. Copy, for instance, is expected
        // dimmed whatever its route says.
        EXPECT_EQ(
            action->isEnabled(), isApplicationLevel(info.command) && routed && !ofTheWindow.contains(info.command))
            << info.title;
    }
    // Read from the help window's own menu bar, the active one now.
    EXPECT_TRUE(w().menuItem({ "File", "Save\u2026" }));
    // Found by these exact titles, which are the ones for a window without a session: neither
    // plain Save nor Unlock Catalogue.
    EXPECT_TRUE(w().menuItem({ "File", "Lock Catalogue" }));
    w().press(QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_TRUE(w().waitFor([&] { return !help->isVisible(); }));
    ASSERT_TRUE(w().waitActive(&w().window()));
}

// --- The fixture folder in the catalogue ---

class MenuCommands : public WindowTest::FixtureFolderSuite {
public:
    // Hides the base class's function of the same name, so the import has to be called for here.
    // The count is asserted because later tests rely on cell numbers and totals of the fixture.
    static void SetUpTestSuite()
    {
        FixtureFolderSuite::SetUpTestSuite();
        ASSERT_EQ(driver().session().itemCount(), WindowDriver::fixtureItemCount);
    }

protected:
    static WindowDriver& w() { return driver(); }
    static CatalogueSession& session() { return driver().session(); }
    // A missing item is reported as a failure and then reads as unchecked, so
    // EXPECT_FALSE(checked(...)) cannot pass on a misspelt title.
    static bool checked(const QStringList& path)
    {
        QAction* item = w().menuItem(path);
        EXPECT_TRUE(item) << path.join('/').toStdString();
        return item && item->isChecked();
    }
    // The window is shared, so tests that leave the grid end with this. A failed wait returns from
    // the helper alone; the calling test carries on with the failure recorded.
    static void backToTheGrid()
    {
        w().press(QKeySequence(QStringLiteral("Ctrl+2")));
        ASSERT_TRUE(w().waitFor([] { return session().browser().viewMode() == ViewMode::thumbnails; }));
    }
};

TEST_F(MenuCommands, AnImportIsTheLastImportAndShowLastImportShowsIt)
{
    ASSERT_TRUE(w().menuEnabled({ "Find", "Show Last Import" }));
    ASSERT_TRUE(w().trigger({ "Find", "Show Last Import" }));
    EXPECT_TRUE(session().displayList().showsLastImportOnly());
    EXPECT_TRUE(checked({ "Find", "Show Last Import" }));
    // The whole fixture came in with that one import, so showing the last import shortens nothing;
    // the flag and the check are what tell the two states apart.
    EXPECT_EQ(w().shownNames().size(), int(WindowDriver::fixtureItemCount));
    ASSERT_TRUE(w().trigger({ "Find", "Show Last Import" }));
    EXPECT_FALSE(session().displayList().showsLastImportOnly());
}

TEST_F(MenuCommands, TheItemCommandsApplyToTheSelectedItem)
{
    ASSERT_TRUE(w().clickCell(1));
    EXPECT_TRUE(w().menuEnabled({ "Image", "Remove from Catalogue" }));
    EXPECT_TRUE(w().menuEnabled({ "Image", "Rebuild Thumbnail" }));
    EXPECT_TRUE(w().menuEnabled({ "File", "Rescan Sources" }));
}

TEST_F(MenuCommands, RescanAndFindReachTheSessionByTheirKeys)
{
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    EXPECT_TRUE(session().jobQueue().hasRunningJob() || !session().jobQueue().pending().empty())
        << "no rescan was queued";
    ASSERT_TRUE(w().waitIdle());
    EXPECT_EQ(session().itemCount(), WindowDriver::fixtureItemCount) << "the rescan found the folder as it was";

    QLineEdit* search = w().toolbar().searchField()->lineEdit();
    // Without this, a field that already had the focus would let the check of Ctrl+F pass for
    // nothing.
    ASSERT_FALSE(search->hasFocus());
    w().press(QKeySequence(QStringLiteral("Ctrl+F")));
    EXPECT_TRUE(w().waitFor([&] { return search->hasFocus(); }));
    // Back to the grid's keys.
    ASSERT_TRUE(w().clickCell(0));
    EXPECT_FALSE(search->hasFocus());
}

TEST_F(MenuCommands, TheScanItemsQueueTheirScansAndAreDimmedWhileTheyRun)
{
    const auto queued = [] { return session().jobQueue().hasRunningJob() || !session().jobQueue().pending().empty(); };
    ASSERT_TRUE(w().menuEnabled({ "Find", "Find Duplicates…" }));
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    // Read straight after the key press, while the job is still queued or running; a wait here
    // could let the scan finish and enable the item again.
    EXPECT_TRUE(queued());
    EXPECT_FALSE(w().menuEnabled({ "Find", "Find Duplicates…" })) << "dimmed while its job runs";
    // The camera photos that differ in their Exif alone.
    ASSERT_TRUE(w().waitFor([] { return session().scanReviews().duplicateGroups().has_value(); }, 60000));
    // A value says that the scan has reported, not what it found, so the number of groups is
    // checked on its own.
    EXPECT_EQ(session().scanReviews().duplicateGroups()->size(), 1u);
    EXPECT_EQ(w().inStore([](CatalogueStore& s) { return s.infoValue("pixel_hash_version"); }), "1");
    ASSERT_TRUE(w().clickButton(QStringLiteral("Done")));

    ASSERT_TRUE(w().trigger({ "Find", "Find Similar Images…" }));
    EXPECT_TRUE(queued());
    EXPECT_FALSE(w().menuEnabled({ "Find", "Find Similar Images…" })) << "dimmed while its job runs";
    // This scan may end without a review, so the wait is for an empty queue, and Done is pressed
    // below in case one is shown.
    ASSERT_TRUE(w().waitFor([&] { return !queued(); }, 60000));
    EXPECT_EQ(w().inStore([](CatalogueStore& s) { return s.infoValue("feature_print_version"); }), "1");
    if (session().scanReviews().reviewShown())
        ASSERT_TRUE(w().clickButton(QStringLiteral("Done")));
    EXPECT_TRUE(w().waitFor([] { return w().window().grid()->isVisible(); }));
}

TEST_F(MenuCommands, TheUndoItemsNameTheStepAndUndoReachesTheCatalogue)
{
    // Counts the items that have a label in the store. Entries with an empty set are dropped
    // first, so an item whose last label was taken away counts as unlabelled: 1 after the key, 0
    // after the undo.
    const auto labelled = [] {
        return w().inStore([](CatalogueStore& store) {
            std::map<ItemID, std::set<int>> labels = store.loadLabels();
            std::erase_if(labels, [](const auto& entry) { return entry.second.empty(); });
            return labels.size();
        });
    };
    ASSERT_TRUE(w().clickCell(1));
    w().press(Qt::Key_3);
    ASSERT_TRUE(w().waitFor([&] { return labelled() == 1u; }));
    EXPECT_THAT(w().menuTitles({ "Edit" }), testing::IsSupersetOf({ "Undo Add Label", "Redo" }));
    EXPECT_FALSE(w().menuEnabled({ "Edit", "Redo" }));

    // The item is looked up by its current title, so this line fails by itself if the title has
    // not followed the step.
    ASSERT_TRUE(w().trigger({ "Edit", "Undo Add Label" }));
    EXPECT_TRUE(w().waitFor([&] { return labelled() == 0u; }));
    EXPECT_THAT(w().menuTitles({ "Edit" }), testing::IsSupersetOf({ "Undo", "Redo Add Label" }));
    // Nothing may be left to undo at this point, so no earlier test over this window may leave an
    // undoable step behind.
    EXPECT_FALSE(w().menuEnabled({ "Edit", "Undo" }));
}

TEST_F(MenuCommands, ChoicesAndTogglesFollowTheSessionWhoeverChangesIt)
{
    InfoSidebar& sidebar = *w().window().sidebar();
    w().press(QKeySequence(QStringLiteral("Ctrl+5")));
    EXPECT_EQ(session().organizePanel().sidebarMode(), Branwick::SidebarMode::organize);
    EXPECT_EQ(sidebar.currentPanel(), static_cast<QWidget*>(sidebar.organizePanel()));
    w().press(QKeySequence(QStringLiteral("Ctrl+5")));
    EXPECT_TRUE(checked({ "View", "Organize" })) << "choosing the chosen one changes nothing";
    // The sidebar's own picker moves the menu's check.
    sidebar.modeButton(2)->click();
    EXPECT_EQ(session().organizePanel().sidebarMode(), Branwick::SidebarMode::sources);
    EXPECT_TRUE(w().window().commands()->action(C::sidebarSources)->isChecked());
    w().press(QKeySequence(QStringLiteral("Ctrl+4")));
    EXPECT_EQ(sidebar.currentPanel(), static_cast<QWidget*>(sidebar.infoPanel()));

    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+H")));
    EXPECT_TRUE(session().displayList().showsHiddenOnly());
    EXPECT_TRUE(w().menuItem({ "View", "Unhide Selected Items" }))
        << w().menuTitles({ "View" }).join(", ").toStdString();
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+H")));
    EXPECT_FALSE(session().displayList().showsHiddenOnly());
    EXPECT_EQ(w().shownNames().size(), int(WindowDriver::fixtureItemCount));

    // The panel is switched on in the grid, then the view goes to media and on to the list. Its
    // state outlasts both changes: the next press of the key turns it off, which it could not do
    // had the media view closed it.
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    EXPECT_TRUE(session().advancedSearch().isAdvancedSearchVisible());
    w().press(QKeySequence(QStringLiteral("Ctrl+3")));
    ASSERT_EQ(session().browser().viewMode(), ViewMode::media);
    EXPECT_FALSE(w().window().commands()->action(C::advancedSearch)->isEnabled())
        << "the media view has no advanced search";
    w().press(QKeySequence(QStringLiteral("Ctrl+1")));
    ASSERT_EQ(session().browser().viewMode(), ViewMode::list);
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    EXPECT_FALSE(session().advancedSearch().isAdvancedSearchVisible());
    EXPECT_FALSE(checked({ "Find", "Advanced Search" }));
    backToTheGrid();
}

TEST_F(MenuCommands, AnalyzeTogglesAreStoredAndNeedAnImageInTheMediaView)
{
    // A selected image is not enough; the item needs the media view, which the double click opens.
    ASSERT_TRUE(w().clickCell(1));
    EXPECT_FALSE(w().menuEnabled({ "Image", "Analyze" })) << "in the grid";
    ASSERT_TRUE(w().doubleClickCell(1));
    ASSERT_TRUE(w().waitFor([] { return session().browser().viewMode() == ViewMode::media; }));
    ASSERT_TRUE(w().menuEnabled({ "Image", "Analyze" }));
    ASSERT_TRUE(w().trigger({ "Image", "Analyze", "Histogram" }));
    EXPECT_TRUE(session().viewerShowsHistogram());
    EXPECT_TRUE(checked({ "Image", "Analyze", "Histogram" }));
    EXPECT_TRUE(w().preferences().value(QStringLiteral("viewerShowsHistogram")).toBool());
    ASSERT_TRUE(w().trigger({ "Image", "Analyze", "Histogram" }));
    EXPECT_FALSE(session().viewerShowsHistogram());
    backToTheGrid();
}

TEST_F(MenuCommands, ZoomAndMagnifierItemsDriveTheShownImage)
{
    ASSERT_TRUE(w().clickCell(1));
    for (const QStringList& path : { QStringList { "Image", "Zoom In" }, QStringList { "Image", "Zoom To", "200%" },
             QStringList { "Image", "Show Magnifier" }, QStringList { "Image", "Reset Palette" },
             QStringList { "Image", "Set Poster Frame" } })
        EXPECT_FALSE(w().menuEnabled(path)) << "in the grid: " << path.join('/').toStdString();

    ASSERT_TRUE(w().doubleClickCell(1));
    ASSERT_TRUE(w().waitFor([] { return session().browser().viewMode() == ViewMode::media; }));
    MediaViewer& viewer = session().viewer();
    // The view mode can change before the viewer has a zoom controller, so the pointer is awaited
    // before it is used. The copy kept below serves while this image is shown and is not touched
    // after the return to the grid.
    ASSERT_TRUE(w().waitFor([&] { return viewer.activeZoomController() != nullptr; }));
    Branwick::ZoomController* zoom = viewer.activeZoomController();
    EXPECT_TRUE(checked({ "Image", "Zoom To", "Fit in Window" }));

    ASSERT_TRUE(w().trigger({ "Image", "Zoom To", "200%" }));
    // percent takes a factor, so 2 stands for 200 %.
    EXPECT_EQ(zoom->mode(), Branwick::ZoomMode::percent(2));
    EXPECT_TRUE(checked({ "Image", "Zoom To", "200%" }));
    EXPECT_FALSE(checked({ "Image", "Zoom To", "Fit in Window" }));
    ASSERT_TRUE(w().trigger({ "Image", "Zoom To", "200%" }));
    EXPECT_TRUE(checked({ "Image", "Zoom To", "200%" })) << "choosing the checked preset keeps it";
    // The keys, and a zoom the view makes itself, reach the checks through the controller.
    w().press(QKeySequence(QStringLiteral("Ctrl+9")));
    EXPECT_EQ(zoom->mode(), Branwick::ZoomMode::fit());
    EXPECT_TRUE(w().window().commands()->action(C::zoomPresetFit)->isChecked());
    w().press(QKeySequence(QStringLiteral("Ctrl++")));
    // One step in from the fitted size leaves the presets: the mode becomes free and Fit in Window
    // loses its mark.
    EXPECT_EQ(zoom->mode(), Branwick::ZoomMode::free());
    EXPECT_FALSE(w().window().commands()->action(C::zoomPresetFit)->isChecked());
    w().press(QKeySequence(QStringLiteral("Ctrl+0")));
    // Actual Size and the 100 % preset amount to the same zoom, so the key moves the preset's
    // mark.
    EXPECT_TRUE(w().window().commands()->action(C::zoomPreset100)->isChecked());

    ASSERT_TRUE(w().trigger({ "Image", "Show Magnifier" }));
    EXPECT_TRUE(viewer.magnifier().isOn());
    EXPECT_TRUE(w().menuItem({ "Image", "Hide Magnifier" })) << w().menuTitles({ "Image" }).join(", ").toStdString();
    EXPECT_EQ(w().menuEnabled({ "Image", "Reset Palette" }), viewer.magnifierPaletteVisible());
    ASSERT_TRUE(w().trigger({ "Image", "Hide Magnifier" }));
    EXPECT_FALSE(viewer.magnifier().isOn());

    backToTheGrid();
    EXPECT_FALSE(w().menuEnabled({ "Image", "Zoom Out" }));
    // The zoom was last set to 100 %, yet in the grid its preset must show no mark.
    EXPECT_FALSE(checked({ "Image", "Zoom To", "100%" }));
}

TEST_F(MenuCommands, HidingRemovalAndResetFolderPathReachTheSession)
{
    ASSERT_TRUE(w().clickCell(0));
    const QString hidden = w().focusedName();
    w().press(QKeySequence(QStringLiteral("Ctrl+L")));
    ASSERT_TRUE(w().waitFor([&] { return !w().shownNames().contains(hidden); }));
    EXPECT_TRUE(w().waitFor([&] { return w().statusText().contains(QStringLiteral("1 hidden")); }))
        << w().statusText().toStdString();
    // Read from the catalogue, so the flag must have been stored and not just applied to the list.
    EXPECT_EQ(w().inStore([](CatalogueStore& s) {
        int count = 0;
        for (const MediaItem& item : s.loadItems())
            count += item.isHidden ? 1 : 0;
        return count;
    }),
        1);
    // The hidden count is read as the menu opens.
    ASSERT_TRUE(w().trigger({ "View", "Unhide All" }));
    EXPECT_TRUE(w().waitFor([&] { return w().shownNames().contains(hidden); }));
    EXPECT_FALSE(w().menuEnabled({ "View", "Unhide All" }));

    // Removal from the menu, and its undo from the menu.
    ASSERT_TRUE(w().clickCell(0));
    const QString removed = w().focusedName();
    ASSERT_TRUE(w().trigger({ "Image", "Remove from Catalogue" }));
    ASSERT_TRUE(w().waitFor([&] { return !w().shownNames().contains(removed); }));
    // The name may leave the grid before the removal is complete, so the running steps are awaited
    // before the items are counted.
    EXPECT_TRUE(w().waitFor([] { return session().itemRemoval().runningSteps() == 0; }));
    EXPECT_EQ(session().itemCount(), WindowDriver::fixtureItemCount - 1);
    ASSERT_TRUE(w().trigger({ "Edit", "Undo Remove from Catalogue" }));
    EXPECT_TRUE(w().waitFor([&] { return w().shownNames().contains(removed); }));
    EXPECT_TRUE(w().waitFor([] {
        return w().inStore([](CatalogueStore& s) { return s.loadItems().size(); }) == WindowDriver::fixtureItemCount;
    }));

    // One entry per source with items, named after its folder.
    EXPECT_EQ(w().menuTitles({ "File", "Reset Folder Path" }), QStringList { "Trip\u2026" });
}

TEST_F(MenuCommands, FilterMenuTicksKindsAndClearsEverythingInOneRebuild)
{
    ASSERT_TRUE(w().trigger({ "View", "Filter", "Images" }));
    ASSERT_TRUE(w().trigger({ "View", "Filter", "Videos" }));
    // Ticked kinds are joined: images and videos give 6 names. Taking Images away leaves Clip.mp4
    // alone, so 5 of the 6 were images.
    EXPECT_EQ(session().displayList().filters().kindFilter,
        (std::set { Branwick::MediaKind::image, Branwick::MediaKind::video }));
    EXPECT_THAT(w().shownNames(), testing::Not(testing::Contains(QStringLiteral("Song.flac"))));
    EXPECT_EQ(w().shownNames().size(), 6);
    EXPECT_TRUE(checked({ "View", "Filter", "Images" }));
    ASSERT_TRUE(w().trigger({ "View", "Filter", "Images" }));
    EXPECT_EQ(session().displayList().filters().kindFilter, (std::set { Branwick::MediaKind::video }));
    EXPECT_EQ(w().shownNames(), QStringList { "Clip.mp4" });
    ASSERT_TRUE(w().trigger({ "View", "Filter", "Images" }));
    // Kind and orientation narrow each other: of the 5 images and the video, Portrait leaves
    // IMG_0003.jpg alone.
    ASSERT_TRUE(w().trigger({ "View", "Filter", "Portrait" }));
    EXPECT_TRUE(w().waitFor([] { return !session().displayList().isRebuilding(); }));
    EXPECT_EQ(w().shownNames(), QStringList { "IMG_0003.jpg" }) << "shown upright by its orientation tag";
    ASSERT_TRUE(w().trigger({ "View", "Filter", "Any Label" }));
    // A label filter and a search text join the kinds and Portrait, so four different conditions
    // stand when the menu clears them. The full list at the end shows that the search text goes
    // too.
    session().displayList().setSearchText(QStringLiteral("IMG"));

    // Created after the filters are set, so it counts from the clearing on. One signal for four
    // conditions means that they are dropped together and the list is built once.
    QSignalSpy rebuilds(&session().displayList(), &DisplayList::rebuilt);
    ASSERT_TRUE(w().trigger({ "View", "Filter", "Clear Filters" }));
    EXPECT_TRUE(w().waitFor([] { return !session().displayList().isRebuilding(); }));
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_FALSE(session().displayList().hasActiveFilters());
    EXPECT_EQ(w().shownNames().size(), int(WindowDriver::fixtureItemCount));
}

TEST_F(MenuCommands, ArrangeMovesTheSelectionInTheManualOrder)
{
    ASSERT_TRUE(w().clickCell(0));
    EXPECT_FALSE(w().menuEnabled({ "View", "Arrange", "Move to Bottom" })) << "the catalogue sort is on";
    ASSERT_TRUE(w().trigger({ "View", "Sort By", "Manual" }));
    ASSERT_TRUE(session().sorting().manualSortActive());
    const QString first = w().shownNames().front();
    ASSERT_TRUE(w().clickCell(0));
    ASSERT_TRUE(w().menuEnabled({ "View", "Arrange", "Move to Bottom" }));
    // Move Again repeats an earlier move, so it is dimmed until the first one has been made.
    EXPECT_FALSE(w().menuEnabled({ "View", "Arrange", "Move Again" }));
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+Down")));
    // A list A B C D becomes B C D A. The click on cell 1 further down then takes C, and moving
    // that to the top gives C B D A, with A still last.
    EXPECT_TRUE(w().waitFor([&] { return w().shownNames().back() == first; }));
    EXPECT_TRUE(w().menuEnabled({ "View", "Arrange", "Move Again" }));
    ASSERT_TRUE(w().clickCell(1));
    const QString second = w().focusedName();
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+Up")));
    EXPECT_TRUE(w().waitFor([&] { return w().shownNames().front() == second && w().shownNames().back() == first; }));
    // Choosing Manual a second time switches it off and gives later tests the catalogue sort back.
    ASSERT_TRUE(w().trigger({ "View", "Sort By", "Manual" }));
    EXPECT_FALSE(session().sorting().manualSortActive());
}

TEST_F(MenuCommands, ASlideshowFromTheMenuDecodesItsSlidesAtTheScreensSize)
{
    ASSERT_TRUE(w().trigger({ "View", "Slideshow", "Play in Window" }));
    Branwick::SlideshowModel* shown = session().slideshow().inWindowSlideshow();
    ASSERT_TRUE(shown);
    const int expected = slideshowDecodeSize(w().window().screen());
    EXPECT_EQ(shown->decodePixelSize, expected);
    // The two sizes must differ, or a slideshow decoding at the viewer's maximum would pass the
    // check above unnoticed.
    EXPECT_LT(expected, Branwick::ViewerImageLoader::maxPixelSize);
    w().press(Qt::Key_Escape);
    EXPECT_TRUE(w().waitFor([] { return !session().slideshow().isRunning(); }));
}

TEST_F(MenuCommands, TheLockDimsTheCommandsThatChangeTheCatalogue)
{
    // The key works in both directions: the item stays enabled while the catalogue is locked,
    // under its other title, since the menu would otherwise offer no way to unlock it.
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(session().isLocked());
    EXPECT_TRUE(w().menuItem({ "File", "Unlock Catalogue" })) << w().menuTitles({ "File" }).join(", ").toStdString();
    EXPECT_FALSE(w().menuEnabled({ "File", "Add Media\u2026" }));
    EXPECT_FALSE(w().menuEnabled({ "File", "Rescan Sources" }));
    EXPECT_TRUE(w().menuEnabled({ "File", "Unlock Catalogue" }));
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    EXPECT_FALSE(session().isLocked());
    EXPECT_TRUE(w().menuEnabled({ "File", "Add Media\u2026" }));
}

} // namespace
