/*
 * Checks how a WindowPresenter keeps one window and reports its end through a callback.
 * TestPresenter makes a CountingWindow when it has none to raise, and the fixture counts the
 * callbacks. The tests end the window by a user's close, a key, the program, deletion or the
 * presenter's own destruction, then compare the count with whether the presenter still holds a
 * window.
 */
#include "ToolkitTestSupport.h"

#include "BranwickUI/WindowPresenter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A secondary window that counts the close events it receives and can refuse them.
class CountingWindow : public QWidget {
public:
    int closeEvents = 0;
    bool refusesClose = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeEvents;
        if (refusesClose)
            event->ignore();
        else
            event->accept();
    }
};

class TestPresenter : public BranwickUI::WindowPresenter {
public:
    using WindowPresenter::WindowPresenter;
    int windowsMade = 0;

    void show()
    {
        // True while a window is held, even a hidden one, so a new one is made only after the last
        // was let go.
        if (raiseWindow())
            return;
        ++windowsMade;
        showWindow(std::make_unique<CountingWindow>());
    }
    // The cast is valid because show() hands over no other type; with no window it yields null.
    CountingWindow* counting() const { return static_cast<CountingWindow*>(window()); }
};

class WindowPresenterTest : public testing::Test {
protected:
    WindowPresenterTest()
        : presenter(std::make_unique<TestPresenter>([this] { ++closedCalls; }))
    {
    }
    // Declared before the presenter, so it outlives it: the callback writes to this counter.
    int closedCalls = 0;
    std::unique_ptr<TestPresenter> presenter;
};

TEST_F(WindowPresenterTest, CloseWithoutAWindowDoesNothing)
{
    presenter->close();
    presenter->windowDidGoAway();
    EXPECT_EQ(closedCalls, 0);
}

TEST_F(WindowPresenterTest, UserCloseIsReportedOnceAndForgotten)
{
    presenter->show();
    // The window is deleted later, from the event loop. QPointer turns null then, where a plain
    // pointer would dangle.
    QPointer<CountingWindow> window = presenter->counting();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->isVisible());

    window->close();
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(presenter->window(), nullptr);
    presenter->close();
    EXPECT_EQ(closedCalls, 1);

    // Released when nothing needs it any more, and the next show makes a fresh window.
    EXPECT_TRUE(ToolkitTest::waitUntil([&] { return window.isNull(); }));
    presenter->show();
    EXPECT_EQ(presenter->windowsMade, 2);
    EXPECT_NE(presenter->window(), nullptr);
}

TEST_F(WindowPresenterTest, TheDesktopsCloseKeyClosesTheWindowAsTheUserWould)
{
    presenter->show();
    QPointer<CountingWindow> window = presenter->counting();
    ASSERT_TRUE(window);
    window->activateWindow();
    // Activation takes effect through the event loop, so the key is sent only once the window is
    // the active one.
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return QApplication::activeWindow() == window; }));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(window->closeEvents, 1);
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(presenter->window(), nullptr);
}

TEST_F(WindowPresenterTest, ProgramCloseHidesWithoutACloseEvent)
{
    presenter->show();
    QPointer<CountingWindow> window = presenter->counting();
    presenter->close();
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(presenter->window(), nullptr);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->closeEvents, 0);
    presenter->close();
    EXPECT_EQ(closedCalls, 1);
    EXPECT_TRUE(ToolkitTest::waitUntil([&] { return window.isNull(); }));
}

TEST_F(WindowPresenterTest, ShowingAgainKeepsTheWindow)
{
    presenter->show();
    QWidget* first = presenter->window();
    // Hiding is not closing: the callback stays silent and the same window comes back.
    first->hide();
    presenter->show();
    EXPECT_EQ(presenter->window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(presenter->windowsMade, 1);
    EXPECT_EQ(closedCalls, 0);
}

TEST_F(WindowPresenterTest, RefusedCloseKeepsTheWindow)
{
    presenter->show();
    CountingWindow* window = presenter->counting();
    window->refusesClose = true;
    window->close();
    EXPECT_EQ(closedCalls, 0);
    EXPECT_EQ(presenter->window(), window);
    // A refused close leaves nothing behind that would mistake a later hide for a close.
    ToolkitTest::spin();
    window->hide();
    EXPECT_EQ(closedCalls, 0);
    EXPECT_EQ(presenter->window(), window);
}

TEST_F(WindowPresenterTest, OwnerMayDropThePresenterFromTheCallback)
{
    for (bool userCloses : { true, false }) {
        std::unique_ptr<TestPresenter> owned;
        int calls = 0;
        // The callback destroys the presenter while that presenter is still handling the close, so
        // the presenter must not touch its own members after calling it. Both ways of closing are
        // run, since each reaches the callback by its own path.
        owned = std::make_unique<TestPresenter>([&] {
            ++calls;
            owned.reset();
        });
        owned->show();
        QPointer<QWidget> window = owned->window();
        if (userCloses)
            window->close();
        else
            owned->close();
        EXPECT_EQ(calls, 1) << userCloses;
        EXPECT_EQ(owned, nullptr);
        EXPECT_TRUE(ToolkitTest::waitUntil([&] { return window.isNull(); })) << userCloses;
    }
}

TEST_F(WindowPresenterTest, DestroyingThePresenterTakesTheWindowQuietly)
{
    presenter->show();
    QPointer<QWidget> window = presenter->window();
    presenter.reset();
    // Checked without a wait: the destructor deletes the window at once, unlike a close, and makes
    // no callback.
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(closedCalls, 0);
}

TEST_F(WindowPresenterTest, WindowDeletedElsewhereIsForgotten)
{
    presenter->show();
    // A deletion from outside counts as a close: it is reported once, and the presenter drops its
    // pointer, so the later close() finds nothing.
    delete presenter->window();
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(presenter->window(), nullptr);
    presenter->close();
    EXPECT_EQ(closedCalls, 1);
}

} // namespace
