// The full-screen show as the application runs it, over photos imported through the session, the
// players registered as main() registers them, the show started with its menu key: the arrows step
// after a click on the volume slider, and a rating the locked catalogue refuses beeps with the
// sound the window installs. And quitting with a show up: File ▸ Quit and closing the last
// catalogue window both end the application, in its own event loop, as in the running program.

#include "MediaFixtures.h"
#include "UiTestSupport.h"

#include "app/session/ImportJobs.h"
#include "app/session/JobThread.h"
#include "app/session/SlideshowLaunch.h"
#include "app/ui/AlertSound.h"
#include "app/ui/AppCommands.h"
#include "app/ui/FullScreenSlideshow.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/MenuCommand.h"

#include "Branwick/SlideshowPlayback.h"
#include "Branwick/SlideshowTransition.h"
#include "BranwickUI/SlideshowPlayers.h"
#include "BranwickUI/SlideshowRootView.h"

#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <ostream>

using namespace Trovella;
using Branwick::SlideshowModel;
using UiTest::waitUntil;

namespace {

class FullScreenShowTest : public UiTest::DelegateTest {
protected:
    void SetUp() override
    {
        savedVideoMaker = Branwick::SlideshowPlayerMakers::video();
        savedSoundtrackMaker = Branwick::SlideshowPlayerMakers::soundtrack();
        BranwickUI::registerSlideshowPlayers();

        const QString photos = folder.makeFolder(QStringLiteral("Photos"));
        for (int i = 1; i <= 3; ++i)
            MediaFixtures::writeCameraPhoto(photos + QStringLiteral("/%1.jpg").arg(i), 320 + 40 * i, 240);
        // Long slides with no transition: only the keys move the show.
        settings.setValue(QStringLiteral("slideshowDuration"), 600.0);
        settings.setValue(
            QStringLiteral("slideshowTransition"), Branwick::rawValue(Branwick::SlideshowTransitionSetting::none));
        settings.setValue(QStringLiteral("slideshowLoops"), false);

        window = new CatalogueWindow(*delegate);
        window->resize(1000, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        session().importJobs().enqueueImport({ photos }, std::nullopt, std::nullopt, std::nullopt, false);
        ASSERT_TRUE(waitUntil([&] { return session().itemCount() == 3 && !session().isImporting(); }, 60000));
    }

    void TearDown() override
    {
        if (window)
            window->session().slideshow().stopAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Branwick::SlideshowPlayerMakers::video() = savedVideoMaker;
        Branwick::SlideshowPlayerMakers::soundtrack() = savedSoundtrackMaker;
        ASSERT_TRUE(waitUntil([] { return runningJobThreads() == 0; }));
    }

    CatalogueSession& session() { return window->session(); }

    // A key as the keyboard gives it: to the focused widget of the active window.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow();
        ASSERT_TRUE(target);
        QTest::keyClick(target, key, modifiers);
    }

    // View ▸ Slideshow ▸ Start Slideshow by its key; returns the show's window once it has the keys.
    SlideshowWindow* startShow()
    {
        press(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        auto* presenter = dynamic_cast<FullScreenSlideshowPresenter*>(session().slideshow().slideshowPresenter());
        if (!presenter || !presenter->window())
            return nullptr;
        SlideshowWindow* show = presenter->window();
        if (!QTest::qWaitForWindowActive(show))
            return nullptr;
        return show;
    }

    SlideshowModel& model() { return session().slideshow().slideshowPresenter()->model(); }

    QPointer<CatalogueWindow> window;
    Branwick::VideoPlaybackMaker savedVideoMaker;
    Branwick::SoundtrackPlaybackMaker savedSoundtrackMaker;
};

TEST_F(FullScreenShowTest, ArrowsStepAfterAClickOnTheVolumeAndARefusedRatingBeeps)
{
    // Locked with File ▸ Lock Catalogue's key before the show.
    press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(session().isLocked());
    SlideshowWindow* show = startShow();
    ASSERT_TRUE(show);
    ASSERT_EQ(model().index(), 0);

    // Return pins the heads-up display, which holds the volume slider.
    press(Qt::Key_Return);
    auto* volume = show->stage()->findChild<QSlider*>(QStringLiteral("volume"));
    ASSERT_TRUE(volume);
    ASSERT_TRUE(waitUntil([&] { return volume->isVisible(); }));
    const double loudness = model().volume();
    QTest::mouseClick(volume, Qt::LeftButton, {}, volume->rect().center());
    const double clicked = model().volume();
    press(Qt::Key_Right);
    EXPECT_TRUE(waitUntil([&] { return model().index() == 1; }, 3000)) << "the slider took the arrow";
    EXPECT_EQ(model().volume(), clicked) << "from " << loudness;
    press(Qt::Key_Left);
    EXPECT_TRUE(waitUntil([&] { return model().index() == 0; }, 3000));

    QSignalSpy beeps(&AlertSound::shared(), &AlertSound::played);
    press(Qt::Key_3);
    EXPECT_EQ(beeps.count(), 1) << "a refused rating beeps";
    EXPECT_FALSE(model().ratingFlash()) << "and flashes no rating";
    ASSERT_TRUE(session().slideshow().slideshowPresenter()) << "the show goes on";
}

enum class Ending { fileQuit, closingTheLastWindow };

struct QuitCase {
    const char* name;
    Ending ending;
    bool show; // a full-screen show plays
    bool help; // the help window is open
};

std::ostream& operator<<(std::ostream& stream, const QuitCase& c)
{
    return stream << c.name;
}

class QuittingTest : public FullScreenShowTest, public testing::WithParamInterface<QuitCase> {
protected:
    // Runs the application's event loop, as main() does, with `act` as its first step; true when the
    // application quit, false when the loop was still running after a while.
    static bool quitsAfter(const std::function<void()>& act)
    {
        QTimer::singleShot(0, qApp, act);
        // The guard dies with this call, so it cannot fire into a later test's loop.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        guard.start(15000);
        return QApplication::exec() == 0;
    }
};

TEST_P(QuittingTest, EndsTheApplication)
{
    const QuitCase& c = GetParam();
    QPointer<SlideshowWindow> show;
    if (c.show) {
        show = startShow();
        ASSERT_TRUE(show);
    }
    if (c.help) {
        delegate->showHelp();
        ASSERT_TRUE(delegate->helpWindow()->isVisible());
    }
    // The catalogue is unsaved: Quit asks about it, closing its window asks to save it.
    asker.answers = { c.ending == Ending::fileQuit ? 0 : 2 }; // Quit Anyway; Don't Save
    bool showUpWhenAsked = false;
    asker.onAsk = [&](const Question&) { showUpWhenAsked = show && show->isVisible(); };
    QAction* quit = window->commands()->action(MenuCommand::quit);
    const bool quits = quitsAfter([&] {
        if (c.ending == Ending::fileQuit)
            quit->trigger();
        else
            window->close();
    });
    EXPECT_TRUE(quits) << "still running";
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].message,
        c.ending == Ending::fileQuit ? QStringLiteral("You have an unsaved catalogue.")
                                     : QStringLiteral("Do you want to save this catalogue?"));
    if (c.ending == Ending::fileQuit) {
        EXPECT_FALSE(showUpWhenAsked) << "the show covered the question";
    }
    EXPECT_TRUE(show.isNull() || !show->isVisible()) << "the show is still up";
    // The window may already have torn its catalogue down and gone.
    if (window) {
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(session().slideshow().slideshowPresenter());
    }
    if (c.help) {
        EXPECT_FALSE(delegate->helpWindow()->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuittingTest,
    testing::Values(QuitCase { "FileQuitDuringAShow", Ending::fileQuit, true, false },
        QuitCase { "ClosingTheLastWindowDuringAShow", Ending::closingTheLastWindow, true, false },
        QuitCase { "ClosingTheLastWindowWithHelpOpen", Ending::closingTheLastWindow, false, true },
        QuitCase { "ClosingTheLastWindow", Ending::closingTheLastWindow, false, false }),
    [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

} // namespace
