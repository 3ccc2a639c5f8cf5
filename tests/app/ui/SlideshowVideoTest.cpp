// Shows with video slides as the application runs them: a catalogue window over real mp4 files
// from FFmpeg's encoders and a picture, the players registered as main() registers them, the show
// started from the View menu, full screen or in the window. A video slide moves on when its player
// reports the clip's end, a picture when its time is up, as in the running show.

#include "UiTestSupport.h"

#include "MediaFixtures.h"

#include "app/session/ImportJobs.h"
#include "app/session/JobThread.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/Sorting.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/FullScreenSlideshow.h"

#include "Branwick/SlideshowClock.h"
#include "Branwick/SlideshowPlayback.h"
#include "Branwick/SlideshowTransition.h"
#include "BranwickUI/SlideshowPlayers.h"
#include "BranwickUI/SlideshowRootView.h"

#include <QMediaPlayer>
#include <QMenu>
#include <QMetaObject>

#include <ostream>
#include <vector>

using namespace Trovella;
using namespace UiTest;
using Branwick::MediaKind;
using Branwick::SlideshowModel;
using Branwick::SlideshowTransition;
using Branwick::SlideshowTransitionSetting;

namespace {

enum class Host { fullScreen, inWindow };

struct ShowCase {
    const char* name;
    Host host;
    SlideshowTransitionSetting transition;
    std::vector<MediaKind> slides; // in name order
};

std::ostream& operator<<(std::ostream& stream, const ShowCase& c)
{
    return stream << c.name;
}

class VideoSlideshowTest : public DelegateTest, public testing::WithParamInterface<ShowCase> {
protected:
    // The windows' sessions get the clock that the test turns; it is made before any window.
    VideoSlideshowTest()
        : DelegateTest(&clock)
    {
    }

    void SetUp() override
    {
        savedVideoMaker = Branwick::SlideshowPlayerMakers::video();
        savedSoundtrackMaker = Branwick::SlideshowPlayerMakers::soundtrack();
        BranwickUI::registerSlideshowPlayers();

        // Clips far longer than the test, so that only the end the test reports moves the show on.
        const QString media = folder.makeFolder(QStringLiteral("Media"));
        int number = 0;
        for (const MediaKind kind : GetParam().slides) {
            const QString stem = QStringLiteral("%1/%2 slide").arg(media).arg(++number);
            if (kind == MediaKind::video)
                MediaFixtures::writeVideo(stem + QStringLiteral(".mp4"), "mp4", 64, 48, 30.0, 15.0);
            else
                MediaFixtures::writeFile(stem + QStringLiteral(".jpg"),
                    MediaFixtures::image("jpg", 64, 48, MediaFixtures::red, MediaFixtures::blue));
        }
        settings.setValue(QStringLiteral("slideshowTransition"), Branwick::rawValue(GetParam().transition));
        settings.setValue(QStringLiteral("slideshowLoops"), true);
        settings.setValue(QStringLiteral("slideshowDuration"), 5.0);

        window = new CatalogueWindow(*delegate);
        window->resize(900, 600);
        window->show();
        CatalogueSession& session = window->session();
        session.sorting().setSortOrder({ Branwick::SortComparator { Branwick::SortField::name, true } });
        session.importJobs().enqueueImport({ media }, std::nullopt, std::nullopt, std::nullopt, false);
        ASSERT_TRUE(waitUntil(
            [&] { return session.itemCount() == GetParam().slides.size() && !session.isImporting(); }, 60000));
    }

    void TearDown() override
    {
        if (window)
            window->session().slideshow().stopAll();
        clock.advance(2); // the soundtrack's fade and the last transition frames
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Branwick::SlideshowPlayerMakers::video() = savedVideoMaker;
        Branwick::SlideshowPlayerMakers::soundtrack() = savedSoundtrackMaker;
        ASSERT_TRUE(waitUntil([] { return runningJobThreads() == 0; }));
    }

    // Starts the show from the View menu and gives its stage.
    BranwickUI::SlideshowRootView* start()
    {
        const MenuCommand command
            = GetParam().host == Host::fullScreen ? MenuCommand::startSlideshow : MenuCommand::playInWindow;
        QAction* action = window->commands()->action(command);
        if (auto* menu = qobject_cast<QMenu*>(action->associatedObjects().value(0)))
            Q_EMIT menu->aboutToShow();
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
        SlideshowLaunch& launch = window->session().slideshow();
        if (GetParam().host == Host::inWindow)
            return window->slideshowStage();
        auto* presenter = dynamic_cast<FullScreenSlideshowPresenter*>(launch.slideshowPresenter());
        return presenter && presenter->window() ? presenter->window()->stage() : nullptr;
    }

    SlideshowModel& model() const
    {
        SlideshowLaunch& launch = window->session().slideshow();
        return launch.inWindowSlideshow() ? *launch.inWindowSlideshow() : launch.slideshowPresenter()->model();
    }

    // Runs the show's clock a frame at a time, letting the event loop turn between frames, until
    // the slide at index is on stage with no transition left (and, for a picture, its picture) and
    // the player of the slide before has gone with its slide.
    bool settleOn(int index, const QPointer<QMediaPlayer>& before = {})
    {
        return waitUntil([&] {
            const SlideshowModel& show = model();
            const auto& current = show.current();
            const bool settled = show.index() == index && current && current->entry == show.entries()[index]
                && show.activeTransition() == SlideshowTransition::none && show.fadeOverlayOpacity() == 0
                && !show.outgoing() && (current->entry.kind == MediaKind::video || current->image) && before.isNull();
            if (!settled)
                clock.advance(SlideshowModel::frameSeconds);
            return settled;
        });
    }

    // What the player does at the end of its clip.
    static void reportEndOfClip(QMediaPlayer* player)
    {
        QMetaObject::invokeMethod(player, "mediaStatusChanged", Qt::DirectConnection,
            Q_ARG(QMediaPlayer::MediaStatus, QMediaPlayer::EndOfMedia));
    }

    Branwick::ManualSlideshowClock clock;
    QPointer<CatalogueWindow> window;
    Branwick::VideoPlaybackMaker savedVideoMaker;
    Branwick::SoundtrackPlaybackMaker savedSoundtrackMaker;
};

TEST_P(VideoSlideshowTest, PassesEverySlideRoundTheLoopShowingOnlyThePlayerOnStage)
{
    BranwickUI::SlideshowRootView* stage = start();
    ASSERT_NE(stage, nullptr);
    const std::vector<MediaKind>& slides = GetParam().slides;
    ASSERT_EQ(model().entries().size(), slides.size());
    for (std::size_t i = 0; i < slides.size(); ++i)
        ASSERT_EQ(model().entries()[i].kind, slides[i]) << "slide " << i;
    const QList<BranwickUI::SlideshowVideoLayerView*> views
        = stage->findChildren<BranwickUI::SlideshowVideoLayerView*>();
    ASSERT_EQ(views.size(), 2);

    // Once round and on to the second slide again: every kind of slide gives way to every other,
    // and the first video starts over after the last slide.
    QPointer<QMediaPlayer> previous;
    QPointer<QMediaPlayer> onStage;
    const int count = int(slides.size());
    for (int visit = 0; visit < count + 2; ++visit) {
        const int index = visit % count;
        // A slide's player goes with its slide; a new visit gets a new one.
        ASSERT_TRUE(settleOn(index, previous))
            << "slide " << index << " of visit " << visit << " never settled, or the slide before kept its player";
        const SlideshowModel::Slide& slide = *model().current();
        QMediaPlayer* player = slide.playback ? qobject_cast<QMediaPlayer*>(slide.playback->player()) : nullptr;
        EXPECT_EQ(slide.entry.kind == MediaKind::video, player != nullptr) << "visit " << visit;
        int showing = 0;
        for (BranwickUI::SlideshowVideoLayerView* view : views) {
            if (!view->player())
                continue;
            ++showing;
            EXPECT_EQ(view->player(), player) << "the stage shows a player that is not on stage, visit " << visit;
        }
        EXPECT_EQ(showing, player ? 1 : 0) << "visit " << visit;
        onStage = player;
        if (visit == count + 1)
            break; // stopped below, on a clip's slide
        if (player) {
            EXPECT_NE(player->videoOutput(), nullptr) << "visit " << visit;
            previous = player;
            reportEndOfClip(player);
        } else {
            previous = nullptr;
            clock.advance(model().duration());
        }
    }
    EXPECT_FALSE(model().isStopped());

    // Stopped while a clip plays (Escape, the stop button): the stage goes, and the players with it.
    ASSERT_FALSE(onStage.isNull());
    QPointer<BranwickUI::SlideshowRootView> shownStage(stage);
    window->session().slideshow().stopAll();
    ASSERT_TRUE(waitUntil(
        [&] { return !window->session().slideshow().isRunning() && shownStage.isNull() && onStage.isNull(); }));
}

INSTANTIATE_TEST_SUITE_P(Shows, VideoSlideshowTest,
    testing::Values(ShowCase { "FullScreenCut", Host::fullScreen, SlideshowTransitionSetting::none,
                        { MediaKind::video, MediaKind::video, MediaKind::image, MediaKind::video } },
        ShowCase { "FullScreenFadeThroughBlack", Host::fullScreen, SlideshowTransitionSetting::fadeThroughBlack,
            { MediaKind::video, MediaKind::video, MediaKind::image, MediaKind::video } },
        ShowCase { "FullScreenCrossfade", Host::fullScreen, SlideshowTransitionSetting::crossfade,
            { MediaKind::video, MediaKind::video, MediaKind::image, MediaKind::video } },
        ShowCase { "FullScreenPush", Host::fullScreen, SlideshowTransitionSetting::push,
            { MediaKind::video, MediaKind::video, MediaKind::image, MediaKind::video } },
        ShowCase { "InWindowCut", Host::inWindow, SlideshowTransitionSetting::none,
            { MediaKind::video, MediaKind::video, MediaKind::image, MediaKind::video } },
        ShowCase { "InWindowCrossfade", Host::inWindow, SlideshowTransitionSetting::crossfade,
            { MediaKind::video, MediaKind::video, MediaKind::image, MediaKind::video } },
        ShowCase {
            "OneVideoLooping", Host::fullScreen, SlideshowTransitionSetting::fadeThroughBlack, { MediaKind::video } },
        ShowCase { "OneVideoLoopingCut", Host::fullScreen, SlideshowTransitionSetting::none, { MediaKind::video } }),
    [](const testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

} // namespace
