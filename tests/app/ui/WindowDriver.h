#pragma once

// Drives a real catalogue window the way a person does. The window is built as the application
// builds it (AppServices, AppDelegate, File ▸ New Catalogue at launch), with the same services,
// except the seams that would wait for a person or reach outside the program: the asker answers
// from a script and records each question, the catalogue, folder and media pickers answer from a
// script, the file manager revealer records, the preferences live in a temporary file, and a suite
// may give the shows a clock it turns itself (WindowSuite::openWindow). The
// test main (WindowTestMain.cpp) gives the process a throwaway HOME and XDG folders and the
// application's name, icon themes and slideshow players, as main() does.
//
// One window per test suite: derive the suite from WindowSuite and reach the driver through
// driver(). The tests of a suite share the window, in the order they are written; each leaves it
// as the next one expects, or says what it expects in its own first lines. CTest runs every suite
// in its own process, side by side.
//
//     class MainRoad : public WindowTest::WindowSuite {};
//
//     TEST_F(MainRoad, ImportsTheFixtureFolder)
//     {
//         WindowTest::WindowDriver& w = driver();
//         ASSERT_TRUE(w.addMedia({ w.makeMediaFolder(QStringLiteral("Trip")) }));
//         EXPECT_EQ(w.session().itemCount(), WindowTest::WindowDriver::fixtureItemCount);
//         ASSERT_TRUE(w.trigger({ "View", "as List" }));
//         w.press(QKeySequence(QStringLiteral("Ctrl+2")));
//         w.clickCell(0);
//         EXPECT_THAT(w.statusText(), testing::HasSubstr("1 selected"));
//     }
//
// The verbs:
// - menus: menuItem({ "File", "Add Media…" }) finds an item by the titles the menu bar of the
//   active window shows (without the mnemonic's "&"), opening each menu on the way so that the
//   menus fill and update as they would; trigger(...) chooses it, failing with the titles there are
//   when it is missing, and when it or a menu on the way is dimmed or hidden. menuEnabled(path)
//   and menuTitles(path) read them. Opening a menu brings its items up to date, so a test of
//   whether the items follow the session by themselves presses their keys instead.
// - keys: press(QKeySequence) sends each key of the sequence as QTest key events to the window's
//   focus widget (to the open menu while one is open), so shortcuts go through Qt's shortcut
//   machinery as a person's keys do; typeText().
// - mouse: clickCell(index) and doubleClickCell(index) click the displayed item at that position
//   of the display list in the grid or the list, whichever is shown, scrolling it into view first;
//   clickToolbar(title) clicks a toolbar item (failing when it is missing, hidden or disabled),
//   clickButton(title) the shown push button of that title in the active window, clickSidebarRow
//   (title) the albums outline's row of that title, or the Library row above it.
// - panels: answerFileDialog(path) answers the next file dialog that comes up modally (a save
//   panel the window runs itself) with that file, as a person types it in and presses Save.
// - reading: statusText() (every text of the status bar, left to right), toolbarItem(title),
//   toolbarEnabled(title), toolbarEnabledItems(), sidebarRows() (the albums outline's visible rows,
//   nested ones indented by two spaces a level), shownNames() (the display list's names in order),
//   focusedName().
// - the catalogue: inStore(work) runs work(CatalogueStore&) on the store's queue and returns its
//   result, to assert on what the catalogue holds.
// - waiting: waitFor(condition) turns the event loop until the condition holds (10 s by default);
//   waitIdle() until no import or scan runs.
// - files: makeMediaFolder(name) writes a folder of real files (four camera JPEGs with Exif, one
//   of them portrait by its orientation tag, a PNG, an mp4 video and a FLAC song: fixtureItemCount
//   items), addMedia(paths) imports through File ▸ Add Media… with the media picker answering paths.

#include "ScriptedAsker.h"
#include "TemporaryFolder.h"

#include "app/model/CatalogueStore.h"
#include "app/session/CataloguePicker.h"
#include "app/session/CatalogueSession.h"
#include "app/session/FolderPicker.h"
#include "app/session/Revealer.h"

#include <QKeySequence>
#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QTimer;
class QMenu;
class QWidget;

// Readable QString values in failure messages (gtest finds it by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Branwick {
class SlideshowClock;
} // namespace Branwick

namespace Trovella {
class AppDelegate;
class AppServices;
class CatalogueWindow;
class WindowToolbar;
} // namespace Trovella

namespace WindowTest {

// Answers the open and save panels from a script (then cancels) and counts what was asked.
class ScriptedCataloguePicker : public Trovella::CataloguePicker {
public:
    std::optional<QString> chooseCatalogueToOpen() override;
    std::optional<QString> chooseSaveLocation(const QString& proposedName, const QString& folder) override;

    std::deque<QString> openChoices;
    std::deque<QString> saveChoices;
    QStringList proposedNames;
};

// Answers the source commands' folder panel from a script (then cancels) and records the panels.
class ScriptedFolderPicker : public Trovella::FolderPicker {
public:
    std::optional<QString> chooseFolder(const Trovella::FolderPanel& panel) override;

    std::deque<QString> choices;
    std::vector<Trovella::FolderPanel> panels;
};

// Records what Show in File Manager would show.
class RecordingRevealer : public Trovella::Revealer {
public:
    void reveal(const QList<QUrl>& files) override { revealed.push_back(files); }
    std::vector<QList<QUrl>> revealed;
};

class WindowDriver {
public:
    static constexpr std::size_t fixtureItemCount = 7;

    // The sessions' shows run on slideshowClock (none: the system's); it must outlive the driver.
    explicit WindowDriver(Branwick::SlideshowClock* slideshowClock = nullptr);
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    Trovella::CatalogueWindow& window() const;
    Trovella::CatalogueSession& session() const;
    Trovella::AppDelegate& delegate() const { return *m_delegate; }
    Trovella::WindowToolbar& toolbar() const;
    QSettings& preferences() { return m_preferences; }
    TemporaryFolder& folder() { return m_folder; }

    // The seams' scripts and records.
    ScriptedAsker asker;
    ScriptedCataloguePicker picker;
    ScriptedFolderPicker folderPicker;
    RecordingRevealer revealer;
    // What the Add Media panel answers next (then it is cancelled).
    std::deque<QStringList> mediaChoices;

    // --- Files ---
    // A folder of real media files under the temporary folder; see the header's comment.
    QString makeMediaFolder(const QString& name);
    // File ▸ Add Media… with the panel answering paths; waits until the import has ended.
    [[nodiscard]] testing::AssertionResult addMedia(const QStringList& paths);

    // --- Menus ---
    // The item at the end of the path of titles, or null (with the reason in why).
    QAction* menuItem(const QStringList& path, QString* why = nullptr);
    [[nodiscard]] testing::AssertionResult trigger(const QStringList& path);
    // Whether the item is there, shown and enabled, as it stands after its menus have opened.
    bool menuEnabled(const QStringList& path);
    // The titles of a menu's shown items, after it has opened (dividers left out).
    QStringList menuTitles(const QStringList& path);

    // --- Keys ---
    void press(const QKeySequence& keys);
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void typeText(const QString& text);
    QWidget* focusWidget() const;
    // The window that has the keyboard (the catalogue window when none has).
    QWidget* activeWindow() const;
    // Waits until window is the active one.
    [[nodiscard]] bool waitActive(QWidget* window) const;

    // --- Mouse ---
    [[nodiscard]] testing::AssertionResult clickCell(std::size_t index, Qt::KeyboardModifiers modifiers = {});
    [[nodiscard]] testing::AssertionResult doubleClickCell(std::size_t index);
    [[nodiscard]] testing::AssertionResult clickToolbar(const QString& title);
    [[nodiscard]] testing::AssertionResult clickButton(const QString& title);
    [[nodiscard]] testing::AssertionResult clickSidebarRow(const QString& title);

    // --- Panels ---
    void answerFileDialog(const QString& path);
    // Whether every answer given has been taken.
    bool fileDialogsAnswered() const { return m_fileAnswers.empty(); }

    // --- Reading ---
    QString statusText() const;
    // The toolbar's item with that title (its text, or its button's), or null.
    QAction* toolbarItem(const QString& title) const;
    // Shown and enabled; a missing item fails the test.
    bool toolbarEnabled(const QString& title) const;
    QStringList toolbarEnabledItems() const;
    QStringList sidebarRows() const;
    QStringList shownNames() const;
    QString focusedName() const;
    QStringList selectedNames() const;

    // --- The catalogue ---
    template <class Work> auto inStore(Work&& work) const
    {
        return session().store()->submit(std::forward<Work>(work)).get();
    }

    // --- Waiting ---
    [[nodiscard]] bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) const;
    [[nodiscard]] bool waitIdle(int milliseconds = 60000) const;

private:
    std::optional<QPoint> cellCenter(std::size_t index, QWidget*& target);

    TemporaryFolder m_folder;
    QSettings m_preferences;
    std::unique_ptr<Trovella::AppServices> m_services;
    std::unique_ptr<Trovella::AppDelegate> m_delegate;
    QPointer<Trovella::CatalogueWindow> m_window;
    std::deque<QString> m_fileAnswers;
    std::unique_ptr<QTimer> m_fileDialogWatch;
};

// A suite whose tests share one window, made before its first test and closed after its last.
class WindowSuite : public testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    static WindowDriver& driver() { return *s_driver; }
    // For a suite's own SetUpTestSuite: its window with the shows on that clock.
    static void openWindow(Branwick::SlideshowClock* slideshowClock);

private:
    static std::unique_ptr<WindowDriver> s_driver;
};

// A suite's one window over the fixture folder "Trip", added through File ▸ Add Media….
class FixtureFolderSuite : public WindowSuite {
public:
    static void SetUpTestSuite();
};

} // namespace WindowTest
