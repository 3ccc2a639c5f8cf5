/*
 * Checks how a catalogue window closes, behaves during a quit, reports errors and hosts a
 * slideshow. Tests script the answers first, since questions are asked inside the call that closes
 * or quits, then act and compare the recorded questions, the window and the scratch package on
 * disk. A closed window is deleted a little later, so QPointers tell when it is gone, and its
 * session is used only while it lives. An agreed quit is remembered by the delegate, and the
 * windows' own close question then stays away.
 */
#include "UiTestSupport.h"

#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SlideshowLaunch.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/MainPane.h"
#include "app/ui/MenuCommand.h"
#include "app/ui/StatusBarView.h"
#include "app/ui/ViewerTab.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include "BranwickUI/SlideshowRootView.h"

using namespace Trovella;
using namespace UiTest;

namespace {

// With none no question is expected, so no answer is scripted.
enum class Answer { none, save, cancel, dontSave };

// One row: items, answer and saveChosen are the input; asks and closes are what must follow.
struct CloseCase {
    const char* name;
    int items;
    Answer answer;
    bool saveChosen; // the save panel gives a place (else it is cancelled)
    bool asks;
    bool closes;
};

// gtest prints parameters with this in failure messages; without it they would show as raw bytes.
std::ostream& operator<<(std::ostream& stream, const CloseCase& c)
{
    return stream << c.name;
}

class CloseGuardTest : public DelegateTest, public testing::WithParamInterface<CloseCase> { };

TEST_P(CloseGuardTest, AsksOnlyForUnsavedItemsAndDeletesTheScratchPackageOnceClosed)
{
    const CloseCase& c = GetParam();
    // The window is deleted some time after closing, and the QPointer becomes null then.
    QPointer<CatalogueWindow> window = new CatalogueWindow(*delegate);
    window->show();
    CatalogueSession& session = window->session();
    ASSERT_TRUE(session.isWindowAttached());
    if (c.items > 0)
        giveItems(session, c.items);
    // Copied now, because the path is still needed after the window is gone. An empty catalogue
    // may have none, hence the checks before its use.
    const std::optional<QString> scratch = session.scratchURL();

    const QString destination = folder.file(QStringLiteral("Saved.trovella"));
    picker.saveChoice = c.saveChosen ? std::optional<QString>(destination) : std::nullopt;
    switch (c.answer) {
    case Answer::save:
        // Answers are button positions in the order the question lists them: 0 is Save…, 1 is
        // Cancel, 2 is Don't Save.
        asker.answers = { 0 };
        break;
    case Answer::cancel:
        asker.answers = { 1 };
        break;
    case Answer::dontSave:
        asker.answers = { 2 };
        break;
    case Answer::none:
        break;
    }
    bool scratchExistedWhenAsked = false;
    // Looked up while the question is up; a check after close() couldn't tell whether the package
    // was there at that moment.
    asker.onAsk = [&](const Question&) { scratchExistedWhenAsked = scratch && QFileInfo::exists(*scratch); };

    window->close();

    if (c.asks) {
        ASSERT_EQ(asker.asked.size(), 1u);
        // With 1 item the text says "It contains 1 item.", with 3 it says "It contains 3 items."
        EXPECT_EQ(asker.asked[0],
            (Question { QStringLiteral("Do you want to save this catalogue?"),
                c.items == 1
                    ? QStringLiteral("It contains 1 item. If you don't save, the catalogue will be discarded.")
                    : QStringLiteral("It contains %1 items. If you don't save, the catalogue will be discarded.")
                          .arg(c.items),
                { QStringLiteral("Save\u2026"), QStringLiteral("Cancel"), QStringLiteral("Don't Save") } }));
        EXPECT_TRUE(scratchExistedWhenAsked);
    } else {
        EXPECT_TRUE(asker.asked.empty());
    }
    // Whatever was answered, nothing is deleted before the window has really gone.
    if (scratch) {
        EXPECT_TRUE(QFileInfo::exists(*scratch));
    }

    // With Save the window's state right after close() is left open; the waits below cover it.
    if (c.closes && c.answer != Answer::save) {
        // Gone from view and detached at once (a quit right after must not count it), torn down later.
        ASSERT_FALSE(window.isNull());
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(session.isWindowAttached());
    }
    if (c.closes) {
        ASSERT_TRUE(waitUntil([&] { return window.isNull(); })) << "the window was not torn down";
        if (scratch) {
            EXPECT_FALSE(QFileInfo::exists(*scratch)) << "the scratch package outlived its window";
        }
    } else {
        // Long enough for a save panel or a teardown that should not happen.
        waitUntil([] { return false; }, 200);
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(session.isWindowAttached());
        // The rows that stay open all have items, so a scratch package must exist.
        ASSERT_TRUE(scratch);
        EXPECT_TRUE(QFileInfo::exists(*scratch));
        EXPECT_EQ(session.itemCount(), std::size_t(c.items));
    }
    // The save panel comes up once for Save, even if it is then cancelled, and not at all
    // otherwise.
    EXPECT_EQ(picker.saveRequests, c.answer == Answer::save ? 1 : 0);
    if (c.answer == Answer::save && c.saveChosen) {
        EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/catalog.sqlite")).isFile());
        EXPECT_EQ(asker.asked.size(), 1u) << "closing after the save asked again";
    }
}

// In SaveCancelledInPanel the answer is 0 and the picker gives no path, so the window stays open
// with its 3 items. The names become part of the test names, where gtest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CloseGuardTest,
    testing::Values(CloseCase { "EmptyUntitled", 0, Answer::none, false, false, true },
        CloseCase { "Cancel", 3, Answer::cancel, false, true, false },
        CloseCase { "DontSave", 3, Answer::dontSave, false, true, true },
        CloseCase { "DontSaveTheOnlyItem", 1, Answer::dontSave, false, true, true },
        CloseCase { "SaveCancelledInPanel", 3, Answer::save, false, true, false },
        CloseCase { "SaveThenClose", 3, Answer::save, true, true, true }),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

class QuitGuardTest : public DelegateTest { };

TEST_F(QuitGuardTest, AsksOnceForUnsavedCataloguesThenLetsWindowsCloseWithoutAsking)
{
    QPointer<CatalogueWindow> window = new CatalogueWindow(*delegate);
    window->show();
    giveItems(window->session(), 2);
    const QString scratch = *window->session().scratchURL();

    // Here 0 is Quit Anyway and 1 is Cancel; in the close question 0 means Save….
    asker.answers = { 1 };
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    // A cancelled quit must leave this off, or later closes would drop unsaved items without
    // asking.
    EXPECT_FALSE(delegate->isTerminating());
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0],
        (Question { QStringLiteral("You have an unsaved catalogue."),
            QStringLiteral(
                "Its imported items will be discarded. Save it with File \u25B8 Save before quitting to keep it."),
            { QStringLiteral("Quit Anyway"), QStringLiteral("Cancel") } }));

    asker.answers = { 0 };
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_TRUE(delegate->isTerminating());
    // Once a quit is agreed the close asks nothing, so the count stays at two, one for each
    // attempt to quit, and the scratch package goes with its window.
    window->close();
    EXPECT_EQ(asker.asked.size(), 2u) << "the close guard asked while quitting";
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
    EXPECT_FALSE(QFileInfo::exists(scratch));
}

TEST_F(QuitGuardTest, AsksAboutARunningImportBeforeTheUnsavedCatalogue)
{
    auto* window = new CatalogueWindow(*delegate);
    window->show();
    giveItems(window->session(), 2);
    // Only the flag is set; no import runs.
    window->session().state().setImporting(true);

    asker.answers = { 0, 1 }; // Quit Anyway, then Cancel
    // Both questions must be agreed to: the 0 passes the import, then the 1 cancels at the unsaved
    // catalogue.
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    ASSERT_EQ(asker.asked.size(), 2u);
    EXPECT_EQ(asker.asked[0],
        (Question { QStringLiteral("An import is still running."),
            QStringLiteral("Quitting now stops it partway through (an import in progress). Already-imported items are "
                           "kept \u2014 import the same folder again later to finish."),
            { QStringLiteral("Quit Anyway"), QStringLiteral("Cancel") } }));
    EXPECT_EQ(asker.asked[1].message, QStringLiteral("You have an unsaved catalogue."));

    // Emptied so that the next count covers the second attempt alone.
    asker.asked.clear();
    asker.answers = { 1 };
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    EXPECT_EQ(asker.asked.size(), 1u) << "cancelling the first question asks nothing more";
    EXPECT_FALSE(delegate->isTerminating());
}

class ErrorAlertTest : public DelegateTest { };

TEST_F(ErrorAlertTest, ShowsTheMessageUntilDismissedAndDismissingClearsIt)
{
    auto* window = new CatalogueWindow(*delegate);
    window->show();
    CatalogueSession& session = window->session();
    EXPECT_EQ(window->errorAlert(), nullptr);

    session.setLastErrorMessage(QStringLiteral("Save failed: disk full"));
    // The alert exists as soon as the message is set; no events need to run.
    QMessageBox* alert = window->errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(alert->text(), QStringLiteral("Save failed: disk full"));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().constFirst()->text(), QStringLiteral("OK"));

    // A newer error while the alert is up replaces its text rather than stacking alerts.
    session.setLastErrorMessage(QStringLiteral("Can't open catalogue: gone"));
    EXPECT_EQ(window->errorAlert(), alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Can't open catalogue: gone"));

    // errorAlert() is null right after the click, while the box itself is deleted later, so a
    // QPointer is needed to see it go.
    QPointer<QMessageBox> dismissed(alert);
    alert->buttons().constFirst()->click();
    EXPECT_EQ(session.lastErrorMessage(), std::nullopt);
    EXPECT_EQ(window->errorAlert(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return dismissed.isNull(); }));

    // Cleared by the session itself: the alert goes away and nothing is cleared twice.
    session.setLastErrorMessage(QStringLiteral("Save failed: again"));
    QPointer<QMessageBox> second(window->errorAlert());
    ASSERT_FALSE(second.isNull());
    session.setLastErrorMessage(std::nullopt);
    EXPECT_EQ(window->errorAlert(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return second.isNull(); }));
    EXPECT_EQ(session.lastErrorMessage(), std::nullopt);
}

class InWindowSlideshowTest : public DelegateTest { };

// Play in Window from the media view puts the show in place of the whole detail column (main
// pane, status bar) and of the sidebar, and the window stops naming the item it showed; Escape
// gives everything back, names the item the show stopped on, and leaves the keys with the media
// view rather than with the toolbar's search field.
TEST_F(InWindowSlideshowTest, TakesTheDetailColumnAndTheSidebarAndGivesThemBack)
{
    auto* window = new CatalogueWindow(*delegate);
    window->resize(1000, 700);
    window->show();
    // Without an active window, focusWidget() returns null and the focus checks at the end can't
    // work.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    CatalogueSession& session = window->session();
    giveItems(session, 3);
    // A display row holds an index into the library, which gives the name.
    const auto nameAt = [&](std::size_t index) { return session.library().name(session.displayList().rows()[index]); };
    session.browser().openInMediaView(session.library().ids()[session.displayList().rows()[0]]);
    ASSERT_EQ(window->subtitle(), nameAt(0));
    QWidget* detail = window->mainPane()->parentWidget();

    QAction* play = window->commands()->action(MenuCommand::playInWindow);
    // Sent as opening the menu would, so that whatever refreshes the command's enabled state then
    // has run before it is checked. Without a menu the cast gives null and the step is skipped.
    if (auto* menu = qobject_cast<QMenu*>(play->associatedObjects().value(0)))
        Q_EMIT menu->aboutToShow();
    ASSERT_TRUE(play->isEnabled());
    play->trigger();
    BranwickUI::SlideshowRootView* stage = window->slideshowStage();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->parentWidget(), detail);
    EXPECT_FALSE(window->mainPane()->isVisible());
    EXPECT_FALSE(window->statusBarView()->isVisible());
    EXPECT_FALSE(window->sidebar()->isVisible());
    EXPECT_EQ(window->subtitle(), QString());
    EXPECT_EQ(window->windowTitle(), session.catalogueName());
    QCoreApplication::processEvents(); // a widget added to a shown layout shows on the next turn
    detail->layout()->activate();
    EXPECT_TRUE(stage->isVisible());
    EXPECT_EQ(stage->geometry(), detail->rect());

    // Keys as the keyboard gives them: to the focused widget.
    const auto press = [&](Qt::Key key) {
        // Looked up again for each key, since the focus can move between one key and the next.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, key);
    };
    press(Qt::Key_Right);
    // The next slide takes the stage once its picture is read (here: found missing).
    ASSERT_TRUE(waitUntil([&] { return session.slideshow().inWindowSlideshow()->index() == 1; }));
    press(Qt::Key_Escape);
    // Gone within the key press, so no wait is needed before these checks.
    EXPECT_EQ(window->slideshowStage(), nullptr);
    EXPECT_TRUE(window->mainPane()->isVisible());
    EXPECT_TRUE(window->statusBarView()->isVisible());
    EXPECT_TRUE(window->sidebar()->isVisible());
    EXPECT_EQ(window->subtitle(), nameAt(1));
    EXPECT_TRUE(window->windowTitle().endsWith(nameAt(1)));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(window->mainPane()->viewer()->isAncestorOf(focus)) << focus->metaObject()->className();
}

} // namespace
