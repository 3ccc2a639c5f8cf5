// The full-screen show as the application runs it, over photos imported through the session, the
// players registered as main() registers them, the show started with its menu key: the arrows step
// after a click on the volume slider, and a rating the locked catalogue refuses beeps with the
// sound the window installs. And quitting with a show up: File ▸ Quit and closing the last
// catalogue window both end the application, in its own event loop, as in the running program.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/session/CatalogueSession.h"
#include "app/session/SlideshowLaunch.h"
#include "app/ui/AlertSound.h"
#include "app/ui/AppCommands.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/FullScreenSlideshow.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/MenuCommand.h"

#include "Branwick/SlideshowPlayback.h"
#include "Branwick/SlideshowTransition.h"
#include "BranwickUI/SlideshowRootView.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <ostream>

using namespace Trovella;
using Branwick::SlideshowModel;

namespace {

// Three photos in a folder, and the show's settings: long slides with no transition, so that
// only the keys move the show.
QString prepareShow(WindowTest::WindowDriver& w)
{
    const QString photos = w.folder().makeFolder(QStringLiteral("Photos"));
    for (int i = 1; i <= 3; ++i)
        MediaFixtures::writeCameraPhoto(photos + QStringLiteral("/%1.jpg").arg(i), 320 + 40 * i, 240);
    w.preferences().setValue(QStringLiteral("slideshowDuration"), 600.0);
    w.preferences().setValue(
        QStringLiteral("slideshowTransition"), Branwick::rawValue(Branwick::SlideshowTransitionSetting::none));
    w.preferences().setValue(QStringLiteral("slideshowLoops"), false);
    return photos;
}

// View ▸ Slideshow ▸ Start Slideshow by its key; returns the show's window once it has the keys.
SlideshowWindow* startShow(WindowTest::WindowDriver& w)
{
    w.press(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    auto* presenter = dynamic_cast<FullScreenSlideshowPresenter*>(w.session().slideshow().slideshowPresenter());
    if (!presenter || !presenter->window())
        return nullptr;
    SlideshowWindow* show = presenter->window();
    if (!w.waitActive(show))
        return nullptr;
    return show;
}

class FullScreenShowTest : public WindowTest::WindowSuite {
public:
    static void SetUpTestSuite()
    {
        WindowSuite::SetUpTestSuite();
        WindowTest::WindowDriver& w = driver();
        ASSERT_TRUE(w.addMedia({ prepareShow(w) }));
        ASSERT_EQ(w.session().itemCount(), 3u);
    }

protected:
    void TearDown() override { driver().session().slideshow().stopAll(); }

    static CatalogueSession& session() { return driver().session(); }
    static SlideshowModel& model() { return session().slideshow().slideshowPresenter()->model(); }
};

TEST_F(FullScreenShowTest, ArrowsStepAfterAClickOnTheVolumeAndARefusedRatingBeeps)
{
    WindowTest::WindowDriver& w = driver();
    // Locked with File ▸ Lock Catalogue's key before the show.
    w.press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(session().isLocked());
    SlideshowWindow* show = startShow(w);
    ASSERT_TRUE(show);
    ASSERT_EQ(model().index(), 0);

    // Return pins the heads-up display, which holds the volume slider.
    w.press(Qt::Key_Return);
    auto* volume = show->stage()->findChild<QSlider*>(QStringLiteral("volume"));
    ASSERT_TRUE(volume);
    ASSERT_TRUE(w.waitFor([&] { return volume->isVisible(); }));
    const double loudness = model().volume();
    QTest::mouseClick(volume, Qt::LeftButton, {}, volume->rect().center());
    const double clicked = model().volume();
    w.press(Qt::Key_Right);
    EXPECT_TRUE(w.waitFor([&] { return model().index() == 1; }, 3000)) << "the slider took the arrow";
    EXPECT_EQ(model().volume(), clicked) << "from " << loudness;
    w.press(Qt::Key_Left);
    EXPECT_TRUE(w.waitFor([&] { return model().index() == 0; }, 3000));

    QSignalSpy beeps(&AlertSound::shared(), &AlertSound::played);
    w.press(Qt::Key_3);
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

// Each case ends the application, so each has a window of its own, made as the driver makes one.
class QuittingTest : public testing::TestWithParam<QuitCase> {
protected:
    void SetUp() override
    {
        driver = std::make_unique<WindowTest::WindowDriver>();
        ASSERT_TRUE(driver->addMedia({ prepareShow(*driver) }));
        ASSERT_EQ(driver->session().itemCount(), 3u);
    }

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

    std::unique_ptr<WindowTest::WindowDriver> driver;
};

TEST_P(QuittingTest, EndsTheApplication)
{
    const QuitCase& c = GetParam();
    WindowTest::WindowDriver& w = *driver;
    QPointer<CatalogueWindow> window = &w.window();
    QPointer<SlideshowWindow> show;
    if (c.show) {
        show = startShow(w);
        ASSERT_TRUE(show);
    }
    if (c.help) {
        w.delegate().showHelp();
        ASSERT_TRUE(w.delegate().helpWindow()->isVisible());
    }
    // The catalogue is unsaved: Quit asks about it, closing its window asks to save it.
    w.asker.answers = { c.ending == Ending::fileQuit ? 0 : 2 }; // Quit Anyway; Don't Save
    bool showUpWhenAsked = false;
    w.asker.onAsk = [&](const Question&) { showUpWhenAsked = show && show->isVisible(); };
    QAction* quit = window->commands()->action(MenuCommand::quit);
    const bool quits = quitsAfter([&] {
        if (c.ending == Ending::fileQuit)
            quit->trigger();
        else
            window->close();
    });
    EXPECT_TRUE(quits) << "still running";
    ASSERT_EQ(w.asker.asked.size(), 1u);
    EXPECT_EQ(w.asker.asked[0].message,
        c.ending == Ending::fileQuit ? QStringLiteral("You have an unsaved catalogue.")
                                     : QStringLiteral("Do you want to save this catalogue?"));
    if (c.ending == Ending::fileQuit) {
        EXPECT_FALSE(showUpWhenAsked) << "the show covered the question";
    }
    EXPECT_TRUE(show.isNull() || !show->isVisible()) << "the show is still up";
    // The window may already have torn its catalogue down and gone.
    if (window) {
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(window->session().slideshow().slideshowPresenter());
    }
    if (c.help) {
        EXPECT_FALSE(w.delegate().helpWindow()->isVisible());
    }
    w.asker.onAsk = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, QuittingTest,
    testing::Values(QuitCase { "FileQuitDuringAShow", Ending::fileQuit, true, false },
        QuitCase { "ClosingTheLastWindowDuringAShow", Ending::closingTheLastWindow, true, false },
        QuitCase { "ClosingTheLastWindowWithHelpOpen", Ending::closingTheLastWindow, false, true },
        QuitCase { "ClosingTheLastWindow", Ending::closingTheLastWindow, false, false }),
    [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

} // namespace
