/*
 * Drives the menus through their QActions and checks both directions: what triggering an item does
 * to the catalogue session, and how a change in the session shows in an item's title, check mark
 * or enabled state. The fixture shows a catalogue window before a test body runs, and tests then
 * look actions up by MenuCommand through that window's AppCommands. Menus that fill as they open
 * are never popped up; the tests emit aboutToShow themselves and read the actions afterwards. Work
 * that finishes later, such as scans, removals and rebuilds, is waited for with UiTest::waitUntil
 * before its result is read.
 */
#include "UiTestSupport.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/BrowserState.h"
#include "app/session/DisplayList.h"
#include "app/session/ErrorDescription.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemRemoval.h"
#include "app/session/ManualOrdering.h"
#include "app/session/MediaViewer.h"
#include "app/session/OrganizePanel.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/UndoManager.h"
#include "app/ui/AppCommands.h"
#include "app/ui/FullScreenSlideshow.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/SearchField.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/WindowToolbar.h"

#include <QActionGroup>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace Trovella;
using C = MenuCommand;

namespace {

// "Menu/Submenu/Title<TAB>Shortcut" for every item shown, "-" for a divider; submenus that fill
// themselves as they open are listed without their content.
QStringList layoutOf(QMenu* menu, const QString& path)
{
    QStringList lines;
    for (QAction* action : menu->actions()) {
        // An invisible action leaves no line, so an item that got hidden fails the layout test
        // just as a missing one does.
        if (!action->isVisible())
            continue;
        // Tested before the title is read, as a divider has no title worth listing; with path
        // "View" it gives "View/-".
        if (action->isSeparator()) {
            lines << path + QStringLiteral("/-");
            continue;
        }
        QString line = path + QLatin1Char('/') + action->text();
        // PortableText writes "Ctrl+N" whatever the platform or language, which lets the expected
        // list be fixed text. The tab is added only when there is a shortcut, so "Edit/Redo"
        // without one would end at the title.
        if (!action->shortcut().isEmpty())
            line += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
        lines << line;
        // The submenu's own line is already in the list, so its children follow it directly and
        // carry its title in their path: "View/Arrange" comes first, then "View/Arrange/Move to
        // Top".
        if (QMenu* sub = action->menu(); sub && !sub->actions().isEmpty())
            lines << layoutOf(sub, path + QLatin1Char('/') + action->text());
    }
    return lines;
}

QStringList layoutOf(QMenuBar* bar)
{
    QStringList lines;
    // Only the top titles lose their "&" mnemonic marker, so "&View" becomes the path "View".
    // Titles further down are kept as they are, and a marker in one of them would show up as a
    // difference.
    for (QAction* top : bar->actions())
        lines << layoutOf(top->menu(), top->text().remove(QLatin1Char('&')));
    return lines;
}

// Holds a shown catalogue window and shortcuts to its commands and session. The delegate, the
// settings and the temporary folder used by the tests come from the base fixture.
class MenuBarTest : public UiTest::DelegateTest {
protected:
    void SetUp() override
    {
        window = new CatalogueWindow(*delegate);
        window->show();
        // A failed assertion in SetUp makes GoogleTest skip the test body, so no test runs with
        // commands still null.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        commands = window->commands();
    }

    // Returns the very action that sits in the menus, so triggering it takes the same route as a
    // click or its shortcut. A disabled QAction ignores trigger(), which is why many tests assert
    // isEnabled() first.
    QAction* item(MenuCommand command) { return commands->action(command); }
    CatalogueSession& session() { return window->session(); }

    // A QPointer turns null if the window is destroyed, where a plain pointer would dangle.
    QPointer<CatalogueWindow> window;
    AppCommands* commands = nullptr;
};

} // namespace

// Compares the whole menu bar, in order, with a fixed list. A new, moved or renamed item, or a
// changed shortcut, has to be entered here as well.
TEST_F(MenuBarTest, EveryItemIsInItsPlaceWithItsShortcut)
{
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
    // No menu has been opened at this point, so submenus that are still empty, such as Sort By and
    // Filter, appear as a single line.
    const QStringList actual = layoutOf(window->menuBar());
    // Line by line, so that a failure names the first place where the menus differ.
    for (qsizetype line = 0; line < std::min(actual.size(), expected.size()); ++line)
        ASSERT_EQ(actual[line], expected[line]) << "at line " << line << ", then:\n"
                                                << actual.mid(line + 1).join(u'\n').toStdString();
    // The loop stops at the end of the shorter list. If one list merely continues after the other,
    // only this comparison notices.
    EXPECT_EQ(actual.size(), expected.size());
}

// Starts the slideshow through its menu item and compares the decode size its model was given with
// the size worked out for the window's screen.
TEST_F(MenuBarTest, ASlideshowFromTheMenuDecodesItsSlidesAtTheScreensSize)
{
    giveItems(session(), 3);
    commands->refresh();
    ASSERT_TRUE(item(C::playInWindow)->isEnabled());
    item(C::playInWindow)->trigger();
    Branwick::SlideshowModel* shown = session().slideshow().inWindowSlideshow();
    ASSERT_TRUE(shown);
    const int expected = slideshowDecodeSize(window->screen());
    EXPECT_EQ(shown->decodePixelSize, expected);
    // Keeps the comparison above meaningful: if the screen's size equalled the loader's maximum, a
    // slideshow that ignored the screen and decoded at the maximum would pass too.
    EXPECT_LT(expected, Branwick::ViewerImageLoader::maxPixelSize);
    // Ends the slideshow inside the test, so that it isn't still running while the fixture is
    // taken down.
    session().slideshow().stopAll();
}

TEST_F(MenuBarTest, NoShortcutIsSharedOrKeptByTheDesktop)
{
    // A key sequence on two items fires neither; these the desktops take before the window sees them.
    const QStringList reserved { "Ctrl+Alt+L", "Ctrl+Alt+T", "Ctrl+Alt+D", "Ctrl+Alt+F", "Ctrl+Alt+Up", "Ctrl+Alt+Down",
        "Ctrl+Alt+Left", "Ctrl+Alt+Right", "Ctrl+Alt+Del", "Ctrl+Alt+Backspace", "Ctrl+Alt+Esc" };
    // Maps a shortcut's portable text to the title of the first item found with it.
    std::map<QString, QString> owners;
    for (const MenuItemInfo& info : allMenuItems()) {
        QAction* action = item(info.command);
        ASSERT_TRUE(action) << info.title;
        const QString keys = action->shortcut().toString(QKeySequence::PortableText);
        // Items without a shortcut all have the same empty text and would otherwise be reported as
        // sharing one.
        if (keys.isEmpty())
            continue;
        EXPECT_FALSE(reserved.contains(keys)) << info.title;
        // emplace leaves an existing entry alone. If two items had Ctrl+L, the second call would
        // return fresh as false and owner pointing at the first item, so the message can name
        // both.
        const auto [owner, fresh] = owners.emplace(keys, action->text());
        EXPECT_TRUE(fresh) << keys.toStdString() << " on " << owner->second.toStdString() << " and " << info.title;
    }
}

TEST_F(MenuBarTest, ItemsOfSubsystemsStillToComeAreDimmedNotMissing)
{
    giveItems(session(), 3);
    session().setSelection({ session().library().ids()[0] });
    commands->refresh();
    // Their rules hold already; only the route is missing.
    EXPECT_TRUE(menuItemEnabled(C::removeFromCatalogue, [] {
        // The rule is asked with a state made by hand, apart from any window. Only these two flags
        // are set and the rest keep their defaults, so the call shows that an open session and a
        // focused item are enough for this command.
        MenuSessionState s;
        s.hasSession = true;
        s.hasFocusedItem = true;
        return s;
    }()));
    EXPECT_TRUE(item(C::rebuildThumbnail)->isEnabled());
    EXPECT_TRUE(item(C::rescanSources)->isEnabled());
}

// Runs both scans one after the other on two items and then reads the version marks they leave in
// the catalogue.
TEST_F(MenuBarTest, ScanItemsQueueTheirScansOverTheCurrentScope)
{
    commands->refresh();
    EXPECT_FALSE(item(C::findDuplicates)->isEnabled()) << "an empty catalogue";
    EXPECT_FALSE(item(C::findSimilarImages)->isEnabled());
    giveItems(session(), 2);
    session().setWindowAttached(false); // no alert for the scans that find nothing
    commands->refresh();
    ASSERT_TRUE(item(C::findDuplicates)->isEnabled());
    ASSERT_TRUE(item(C::findSimilarImages)->isEnabled());
    EXPECT_EQ(item(C::findDuplicates)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+D")));

    for (C command : { C::findDuplicates, C::findSimilarImages }) {
        item(command)->trigger();
        // A job may have started at once or may still be waiting its turn; either one shows that
        // the command reached the queue.
        EXPECT_TRUE(session().jobQueue().hasRunningJob() || !session().jobQueue().pending().empty())
            << menuItemInfo(command).title;
        commands->refresh();
        EXPECT_FALSE(item(command)->isEnabled()) << "dimmed while its job runs";
        // Waits until the queue is done before the next command, so that the second scan isn't
        // judged while the first is still at work. After the last round it also ensures that the
        // marks read below have been written.
        ASSERT_TRUE(UiTest::waitUntil([&] { return !session().isImporting(); }));
    }
    const auto store = session().store();
    // The value is read by a function handed to the store, and get() blocks until that function
    // has run and returned its result.
    EXPECT_EQ(store->submit([](CatalogueStore& s) { return s.infoValue("pixel_hash_version"); }).get(), "1");
    EXPECT_EQ(store->submit([](CatalogueStore& s) { return s.infoValue("feature_print_version"); }).get(), "1");
}

TEST_F(MenuBarTest, RescanFindAndLastImportReachTheSession)
{
    giveItems(session(), 2);
    ASSERT_TRUE(item(C::rescanSources)->isEnabled());
    item(C::rescanSources)->trigger();
    EXPECT_TRUE(session().jobQueue().hasRunningJob() || !session().jobQueue().pending().empty());
    ASSERT_TRUE(UiTest::waitUntil([&] { return !session().isImporting(); }));

    // The counter is compared with its value just before the trigger, so requests made earlier,
    // while the window was being set up, don't matter.
    const int requests = session().browser().searchFocusRequestCount();
    item(C::find)->trigger();
    EXPECT_EQ(session().browser().searchFocusRequestCount(), requests + 1);
    // The request is counted at once, but the focus may reach the line edit only after events have
    // been processed, hence the wait.
    EXPECT_TRUE(UiTest::waitUntil([&] { return window->toolbar()->searchField()->lineEdit()->hasFocus(); }));

    EXPECT_FALSE(item(C::showLastImport)->isEnabled()) << "no import has finished";
    // Names one of the two items as the last import. The filter must then leave exactly one row,
    // which neither an ignored filter (2) nor an empty result (0) would give.
    session().displayList().setLastImportIDs(ItemIDSet { session().library().ids()[0] });
    ASSERT_TRUE(item(C::showLastImport)->isEnabled());
    item(C::showLastImport)->trigger();
    EXPECT_TRUE(session().displayList().showsLastImportOnly());
    EXPECT_TRUE(item(C::showLastImport)->isChecked());
    EXPECT_EQ(session().displayList().size(), 1u);
}

TEST_F(MenuBarTest, UndoTitlesFollowTheStepsAndUndoReachesTheCatalogue)
{
    giveItems(session(), 1);
    int value = 0;
    UndoManager& undo = session().undoManager();
    // An edit whose undo runs the edit back, as the session's edits do.
    std::function<void(int)> set = [&](int rating) {
        // The old value is captured by copy and the function by reference. set(1) stores 1 and
        // registers set(0); undoing calls set(0), which stores 0 and registers set(1). Since that
        // happens during an undo, it becomes the redo step. A std::function is needed here because
        // the lambda calls itself by name.
        const int old = value;
        value = rating;
        undo.registerUndo([&, old] { set(old); });
        undo.setActionName(QStringLiteral("Set Rating"));
    };
    set(1);
    EXPECT_EQ(item(C::undo)->text(), QStringLiteral("Undo Set Rating"));
    EXPECT_EQ(item(C::redo)->text(), QStringLiteral("Redo"));
    EXPECT_FALSE(item(C::redo)->isEnabled());
    item(C::undo)->trigger();
    EXPECT_EQ(value, 0);
    // The only step has been used up, so the title falls back to the bare word and the item is
    // dimmed, while the action name has moved over to Redo.
    EXPECT_EQ(item(C::undo)->text(), QStringLiteral("Undo"));
    EXPECT_FALSE(item(C::undo)->isEnabled());
    EXPECT_EQ(item(C::redo)->text(), QStringLiteral("Redo Set Rating"));
}

TEST_F(MenuBarTest, ChoicesAndTogglesFollowTheSessionWhoeverChangesIt)
{
    giveItems(session(), 2);
    item(C::sidebarOrganize)->trigger();
    EXPECT_EQ(session().organizePanel().sidebarMode(), Branwick::SidebarMode::organize);
    // The item is checkable, and a second trigger must not uncheck it, or the sidebar would be
    // left with no mode chosen.
    item(C::sidebarOrganize)->trigger();
    EXPECT_TRUE(item(C::sidebarOrganize)->isChecked()) << "choosing the chosen one changes nothing";
    // This time the session is changed directly rather than through an item; the check mark has to
    // follow all the same.
    session().organizePanel().setSidebarMode(Branwick::SidebarMode::sources);
    EXPECT_TRUE(item(C::sidebarSources)->isChecked());

    item(C::showOnlyHiddenItems)->trigger();
    EXPECT_TRUE(session().displayList().showsHiddenOnly());
    // While only hidden items are shown, the same command does the opposite, and its title says
    // so.
    EXPECT_EQ(item(C::hideSelectedItems)->text(), QStringLiteral("Unhide Selected Items"));
    item(C::showOnlyHiddenItems)->trigger();
    EXPECT_FALSE(session().displayList().showsHiddenOnly());

    item(C::advancedSearch)->trigger();
    EXPECT_TRUE(session().advancedSearch().isAdvancedSearchVisible());
    session().browser().setViewMode(Branwick::ViewMode::media);
    EXPECT_FALSE(item(C::advancedSearch)->isEnabled()) << "the media view has no advanced search";
    // Leaving the media view comes first because the item is dimmed there and its trigger would be
    // ignored, leaving the search panel open.
    session().browser().setViewMode(Branwick::ViewMode::list);
    item(C::advancedSearch)->trigger();
    EXPECT_FALSE(session().advancedSearch().isAdvancedSearchVisible());
    EXPECT_FALSE(item(C::advancedSearch)->isChecked());

    session().toggleLock();
    EXPECT_EQ(item(C::lockCatalogue)->text(), QStringLiteral("Unlock Catalogue"));
    EXPECT_FALSE(item(C::addMedia)->isEnabled());
    EXPECT_FALSE(item(C::rescanSources)->isEnabled());
    // Locking dims the items that change the catalogue, but this one has to stay available, as it
    // is also the way to unlock.
    EXPECT_TRUE(item(C::lockCatalogue)->isEnabled());
}

TEST_F(MenuBarTest, AnalyzeTogglesAreStoredAndNeedAnImageInTheMediaView)
{
    giveItems(session(), 1);
    const ItemID id = session().library().ids()[0];
    EXPECT_FALSE(item(C::analyze)->isEnabled());
    session().browser().openInMediaView(id);
    ASSERT_TRUE(item(C::analyze)->isEnabled());
    item(C::histogram)->trigger();
    EXPECT_TRUE(session().viewerShowsHistogram());
    EXPECT_TRUE(item(C::histogram)->isChecked());
    // Read from the settings and not from the session, so it shows that the toggle was stored as
    // well as applied.
    EXPECT_EQ(settings.value(QStringLiteral("viewerShowsHistogram")).toBool(), true);
}

TEST_F(MenuBarTest, ZoomAndMagnifierItemsDriveTheShownImage)
{
    giveItems(session(), 2);
    MediaViewer& viewer = session().viewer();
    // A sample of commands that need an image in the media view; in the grid there is none for
    // them to act on.
    for (C command : { C::zoomIn, C::zoomPreset200, C::toggleMagnifier, C::resetPalette, C::setPosterFrame })
        EXPECT_FALSE(item(command)->isEnabled()) << "in the grid: " << menuItemInfo(command).title;
    session().browser().openInMediaView(session().library().ids()[0]);
    Branwick::ZoomController* zoom = viewer.activeZoomController();
    ASSERT_TRUE(zoom);
    ASSERT_TRUE(item(C::zoomIn)->isEnabled());
    EXPECT_TRUE(item(C::zoomPresetFit)->isChecked());

    item(C::zoomPreset200)->trigger();
    // percent takes a factor, so 2 stands for the 200% of the menu item.
    EXPECT_EQ(zoom->mode(), Branwick::ZoomMode::percent(2));
    EXPECT_TRUE(item(C::zoomPreset200)->isChecked());
    EXPECT_FALSE(item(C::zoomPresetFit)->isChecked());
    item(C::zoomPreset200)->trigger();
    EXPECT_TRUE(item(C::zoomPreset200)->isChecked()) << "choosing the checked preset keeps it";
    // A zoom the view makes itself reaches the checks through the controller.
    zoom->zoomToFit();
    EXPECT_TRUE(item(C::zoomPresetFit)->isChecked());
    item(C::zoomIn)->trigger();
    // A zoom step leaves the presets for a free zoom, and therefore no preset may stay checked.
    EXPECT_EQ(zoom->mode(), Branwick::ZoomMode::free());
    EXPECT_FALSE(item(C::zoomPresetFit)->isChecked());
    item(C::actualSize)->trigger();
    // Actual Size and the 100% preset are two items for one zoom, so choosing the first checks the
    // second.
    EXPECT_TRUE(item(C::zoomPreset100)->isChecked());

    ASSERT_TRUE(item(C::toggleMagnifier)->isEnabled());
    item(C::toggleMagnifier)->trigger();
    EXPECT_TRUE(viewer.magnifier().isOn());
    EXPECT_EQ(item(C::toggleMagnifier)->text(), QStringLiteral("Hide Magnifier"));
    // Whether the palette is visible is left open here; what counts is that the item is enabled
    // exactly when the viewer says it is.
    EXPECT_EQ(item(C::resetPalette)->isEnabled(), viewer.magnifierPaletteVisible());
    item(C::toggleMagnifier)->trigger();
    EXPECT_FALSE(viewer.magnifier().isOn());

    session().browser().setViewMode(Branwick::ViewMode::thumbnails);
    EXPECT_FALSE(item(C::zoomOut)->isEnabled());
    // Back in the grid no image is zoomed, so the 100% check set above has to go too.
    EXPECT_FALSE(item(C::zoomPreset100)->isChecked());
}

TEST_F(MenuBarTest, HidingRemovalAndResetFolderPathReachTheSession)
{
    giveItems(session(), 3);
    // rows() holds indexes into the library's ids, in display order. The item at the top is
    // therefore ids()[rows()[0]], which need not be ids()[0].
    const ItemID first = session().library().ids()[session().displayList().rows()[0]];
    session().setSelection({ first });
    commands->refresh();
    item(C::hideSelectedItems)->trigger();
    EXPECT_EQ(session().displayList().size(), 2u);
    // Takes the first object the action was added to, which the next line requires to be a menu.
    // Its aboutToShow signal is what refreshes the hidden count.
    auto* viewMenu = qobject_cast<QMenu*>(item(C::unhideAll)->associatedObjects().value(0));
    ASSERT_TRUE(viewMenu);
    Q_EMIT viewMenu->aboutToShow();
    ASSERT_TRUE(item(C::unhideAll)->isEnabled()) << "the hidden count is read as the menu opens";
    item(C::unhideAll)->trigger();
    EXPECT_EQ(session().displayList().size(), 3u);

    session().setSelection({ first });
    commands->refresh();
    ASSERT_TRUE(item(C::removeFromCatalogue)->isEnabled());
    item(C::removeFromCatalogue)->trigger();
    EXPECT_EQ(session().itemCount(), 2u);
    // The item count drops at once, while the removal still has steps running. They must be
    // finished before the undo title is read and the undo is triggered.
    ASSERT_TRUE(UiTest::waitUntil([&] { return session().itemRemoval().runningSteps() == 0; }));
    commands->refresh();
    EXPECT_EQ(item(C::undo)->text(), QStringLiteral("Undo Remove from Catalogue"));
    item(C::undo)->trigger();
    EXPECT_TRUE(UiTest::waitUntil([&] { return session().itemCount() == 3u; }));

    // One entry per source with items, named after its folder.
    QMenu* reset = commands->submenu(C::resetFolderPath);
    Q_EMIT reset->aboutToShow();
    ASSERT_EQ(reset->actions().size(), 1);
    EXPECT_EQ(reset->actions().front()->text(), QStringLiteral("Photos\u2026"));
}

TEST_F(MenuBarTest, FilterMenuTicksKindsAndClearsEverythingInOneRebuild)
{
    giveItems(session(), 3);
    QMenu* filter = commands->submenu(C::filter);
    // Opens the menu anew for each choice, so that its actions match the current filters, then
    // triggers the first one with that title. It returns false if there is none, so a misspelt
    // title fails the test instead of passing unnoticed.
    const auto choose = [&](const QString& title) {
        Q_EMIT filter->aboutToShow();
        for (QAction* action : filter->actions()) {
            if (action->text() == title) {
                action->trigger();
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(choose(QStringLiteral("Images")));
    ASSERT_TRUE(choose(QStringLiteral("Videos")));
    EXPECT_EQ(session().displayList().filters().kindFilter,
        (std::set { Branwick::MediaKind::image, Branwick::MediaKind::video }));
    // Kinds are toggled one by one: choosing Images and Videos gives both, and choosing Images
    // again leaves Videos alone.
    ASSERT_TRUE(choose(QStringLiteral("Images")));
    EXPECT_EQ(session().displayList().filters().kindFilter, (std::set { Branwick::MediaKind::video }));
    ASSERT_TRUE(choose(QStringLiteral("Portrait")));
    ASSERT_TRUE(choose(QStringLiteral("Any Label")));
    session().displayList().setSearchText(QStringLiteral("IMG"));

    // Created only after the filters and the search text have been set, so it counts just the
    // rebuilds caused by Clear Filters.
    QSignalSpy rebuilds(&session().displayList(), &DisplayList::rebuilt);
    ASSERT_TRUE(choose(QStringLiteral("Clear Filters")));
    EXPECT_TRUE(UiTest::waitUntil([&] { return !session().displayList().isRebuilding(); }));
    // Two kinds of filter, the label and the search text are cleared together; clearing them one
    // at a time could rebuild the list several times.
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_FALSE(session().displayList().hasActiveFilters());
    EXPECT_EQ(session().displayList().size(), 3u);
}

TEST_F(MenuBarTest, ArrangeMovesTheSelectionInTheManualOrder)
{
    giveItems(session(), 3);
    EXPECT_FALSE(item(C::moveToBottom)->isEnabled()) << "the catalogue sort is on";
    session().manualOrdering().useManualOrder(true);
    // Looks the display list up afresh on each call, so it can be used inside waitUntil to watch
    // an item change its place.
    const auto idAt
        = [&](std::size_t position) { return session().library().ids()[session().displayList().rows()[position]]; };
    const ItemID first = idAt(0);
    session().setSelection({ first });
    ASSERT_TRUE(item(C::moveToBottom)->isEnabled());
    // Move Again needs an earlier move to repeat, and none has been made yet.
    EXPECT_FALSE(item(C::moveAgain)->isEnabled());
    item(C::moveToBottom)->trigger();
    // With items a, b, c, moving a to the bottom gives b, c, a, so the moved item is found at
    // position 2.
    EXPECT_TRUE(UiTest::waitUntil([&] { return idAt(2) == first; }));
    EXPECT_TRUE(item(C::moveAgain)->isEnabled());
    session().setSelection({ idAt(1) });
    item(C::moveToTop)->trigger();
    EXPECT_TRUE(UiTest::waitUntil([&] { return idAt(0) != first && idAt(2) == first; }));
}

TEST_F(MenuBarTest, AWindowWithoutACatalogueDimsEveryCatalogueItem)
{
    delegate->showHelp();
    // This local hides the fixture's member of the same name: from here on the commands are those
    // of the help window, which has no catalogue session.
    auto* commands = delegate->helpWindow()->findChild<AppCommands*>();
    ASSERT_TRUE(commands);
    // The pasteboard items wait for a text field with the focus; the help window has no sidebar.
    const std::set<C> ofTheWindow { C::cut, C::copy, C::paste, C::toggleSidebar };
    for (const MenuItemInfo& info : allMenuItems()) {
        QAction* action = commands->action(info.command);
        const bool routed = menuRoute(info.command).connected();
        // An item is expected to be enabled only if it belongs to the application, has a connected
        // route and isn't one of the four exceptions above. The test goes through all menu items,
        // so a new command is covered without being named here.
        EXPECT_EQ(
            action->isEnabled(), isApplicationLevel(info.command) && routed && !ofTheWindow.contains(info.command))
            << info.title;
    }
    EXPECT_EQ(commands->action(C::save)->text(), QStringLiteral("Save\u2026"));
    EXPECT_EQ(commands->action(C::lockCatalogue)->text(), QStringLiteral("Lock Catalogue"));
    // Close acts on the window that owns the menu, so the help window is hidden and not the
    // catalogue window.
    commands->action(C::close)->trigger();
    EXPECT_FALSE(delegate->helpWindow()->isVisible());
}

// Builds its own window, session and commands, so that the session can be destroyed while the
// menus live on.
TEST_F(MenuBarTest, AnItemChosenAfterItsSessionWentAwayDoesNothing)
{
    QMainWindow host;
    auto session = std::make_unique<CatalogueSession>(delegate->services());
    AppCommands menus(&host, session.get(), *delegate);
    QAction* find = menus.action(C::find);
    ASSERT_TRUE(find->isEnabled());
    // The action is still enabled from before, so the trigger below does reach the command's code,
    // which must notice that its session is gone. The commands that need no catalogue stay
    // available.
    session.reset();
    find->trigger(); // the shortcut's last chance, before anything read the session again
    EXPECT_FALSE(find->isEnabled());
    EXPECT_TRUE(menus.action(C::newCatalogue)->isEnabled());
}

TEST_F(MenuBarTest, SettingsOpensTheOneSettingsWindowOnTheTabItShowedLast)
{
    item(C::settings)->trigger();
    SettingsWindow* settingsWindow = delegate->settingsWindow();
    ASSERT_TRUE(settingsWindow);
    EXPECT_TRUE(settingsWindow->isVisible());
    settingsWindow->selectTab(SettingsTab::labels);
    settingsWindow->close();
    item(C::settings)->trigger();
    // The same pointer shows that the closed window was kept and shown again. A new one would have
    // lost the chosen tab unless that was stored elsewhere.
    EXPECT_EQ(delegate->settingsWindow(), settingsWindow);
    EXPECT_TRUE(settingsWindow->isVisible());
    EXPECT_EQ(settingsWindow->tab(), SettingsTab::labels);
}

// --- A command that fails on its own ---

namespace {
// These are globals because Qt takes a plain function as its message handler, and such a function
// can't capture anything from the test.
QStringList menuFailureLogLines;
QtMessageHandler menuFailurePreviousHandler = nullptr;

void keepMenuFailureLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    menuFailureLogLines << message;
    // Passes the line on, so that it still appears in the test's output. The pointer is null until
    // the first qInstallMessageHandler call has returned, and a message arriving before then is
    // only kept.
    if (menuFailurePreviousHandler)
        menuFailurePreviousHandler(type, context, message);
}
} // namespace

TEST_F(MenuBarTest, ACommandsOwnFailureSaysWhatHappenedAndLogsTheTechnicalText)
{
    // A catalogue file that is not a database, as a disk error or another program leaves one.
    const QString package = folder.makeFolder(QStringLiteral("Damaged.trovella"));
    QFile file(package + QStringLiteral("/catalog.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Fills the file with 8192 bytes of x, so it has content but no SQLite header, and opening it
    // must fail with an error from the database.
    file.write(QByteArray(8192, 'x'));
    file.close();
    std::exception_ptr failure;
    try {
        CatalogueStore::open(file.fileName());
    } catch (...) {
        // Keeps the exception itself rather than its text, because both the message for the user
        // and the technical description are made from it.
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);

    menuFailureLogLines.clear();
    menuFailurePreviousHandler = qInstallMessageHandler(keepMenuFailureLines);
    // Does two things at once: it returns the sentence for the user and logs the technical text.
    // The handler is therefore installed around this call alone and put back right after it.
    const QString message = commandFailureMessage(C::openCatalogue, failure);
    qInstallMessageHandler(menuFailurePreviousHandler);

    EXPECT_EQ(message, QStringLiteral("Open Catalogue failed: the catalogue is damaged and can't be read"));
    const QString technical = describeError(failure);
    // Guards the search below: contains() is true for an empty text, so an empty description would
    // match a log line without proving anything.
    ASSERT_TRUE(technical.contains(QStringLiteral("SQLite error"))) << technical.toStdString();
    // Both parts must stand in the same line, so that a reader of the log can tell which command
    // the error belongs to.
    EXPECT_TRUE(std::any_of(menuFailureLogLines.begin(), menuFailureLogLines.end(), [&](const QString& line) {
        return line.contains(technical) && line.contains(QStringLiteral("Open Catalogue"));
    })) << menuFailureLogLines.join(u'\n').toStdString();
}

// Choices that exclude one another are drawn as such (a radio mark), and toggles as toggles.
TEST_F(MenuBarTest, TheSlideshowsChoicesAreExclusiveAndItsFlagsAreNot)
{
    QMenu* slideshow = commands->submenu(C::slideshow);
    ASSERT_TRUE(slideshow);
    Q_EMIT slideshow->aboutToShow();
    std::map<QString, QAction*> items;
    // A lambda can't refer to itself when declared with auto, so it is passed to itself as the
    // second argument. It flattens the submenus into one map keyed by title; where a title occurs
    // twice, the later action wins.
    const auto collect = [&](QMenu* menu, const auto& self) -> void {
        for (QAction* action : menu->actions()) {
            items[action->text()] = action;
            if (action->menu())
                self(action->menu(), self);
        }
    };
    collect(slideshow, collect);
    // One or more titles from the durations, the transitions and the soundtrack, each of which
    // must belong to an exclusive group.
    for (const char* title : { "2 seconds", "30 seconds", "Crossfade", "Off" }) {
        ASSERT_TRUE(items.count(QString::fromLatin1(title))) << title;
        const QActionGroup* group = items[QString::fromLatin1(title)]->actionGroup();
        ASSERT_TRUE(group) << title;
        EXPECT_TRUE(group->isExclusive()) << title;
    }
    EXPECT_EQ(items[QStringLiteral("2 seconds")]->actionGroup(), items[QStringLiteral("30 seconds")]->actionGroup());
    // Durations and transitions need separate groups; in a shared one, choosing Crossfade would
    // uncheck the chosen duration.
    EXPECT_NE(items[QStringLiteral("2 seconds")]->actionGroup(), items[QStringLiteral("Crossfade")]->actionGroup());
    // Asserted first because operator[] adds a null action for an unknown title, and the next line
    // would then call through it.
    ASSERT_TRUE(items.count(QStringLiteral("Loop")));
    EXPECT_EQ(items[QStringLiteral("Loop")]->actionGroup(), nullptr);
}
