// Shows with video slides as the application runs them: the real catalogue window over real mp4
// files from FFmpeg's encoders and a picture, imported with Add Media, the players registered as
// main() registers them, the show started from the View menu, full screen or in the window. One
// window per set of slides; each case sets its transition and starts a show of its own there. A
// video slide moves on when its player reports the clip's end, a picture when its time is up, as
// in the running show. The stage paints the clips' frames itself, so its own grab shows them, with
// the HUD, the fade, the flash and the transitions drawn over and with them.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SlideshowLaunch.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/FullScreenSlideshow.h"
#include "app/ui/GridTab.h"

#include "Branwick/SlideshowClock.h"
#include "Branwick/SlideshowPlayback.h"
#include "Branwick/SlideshowTransition.h"
#include "BranwickUI/SlideshowPlayers.h"
#include "BranwickUI/SlideshowRootView.h"

#include <QCoreApplication>
#include <QImage>
#include <QMediaPlayer>
#include <QMetaObject>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

using namespace Trovella;
using Branwick::MediaKind;
using Branwick::SlideshowModel;
using Branwick::SlideshowTransition;
using Branwick::SlideshowTransitionSetting;
using WindowTest::WindowDriver;

namespace {

enum class Host { fullScreen, inWindow };

struct ShowCase {
    const char* name;
    Host host;
    SlideshowTransitionSetting transition;
};

std::ostream& operator<<(std::ostream& stream, const ShowCase& c)
{
    return stream << c.name;
}

// Within what a small clip's compression and the fitting's smoothing change in a flat colour.
bool videoColourNear(const QColor& seen, const QColor& expected)
{
    constexpr int tolerance = 40;
    return std::abs(seen.red() - expected.red()) <= tolerance && std::abs(seen.green() - expected.green()) <= tolerance
        && std::abs(seen.blue() - expected.blue()) <= tolerance;
}

// How near a picture's edge, or the line between a clip's halves, a sample can't tell the colours
// apart, as a share of the picture's width: the smoothing and the compression blur them there.
constexpr double videoEdgeShare = 0.035;

QString videoColourText(const QColor& colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// A window over the suite's slides, in name order, clips far longer than the test, so that only the
// end the test reports moves the show on: red and blue halves, all green, and so on by turns; the
// picture blue and red.
class VideoSlideshowTest : public WindowTest::WindowSuite, public testing::WithParamInterface<ShowCase> {
protected:
    static void openWith(const std::vector<MediaKind>& slides)
    {
        clock = std::make_unique<Branwick::ManualSlideshowClock>();
        openWindow(clock.get());
        WindowDriver& w = driver();
        kinds = slides;
        colours.clear();
        const QString media = w.folder().makeFolder(QStringLiteral("Media"));
        int number = 0;
        for (const MediaKind kind : slides) {
            const QString stem = QStringLiteral("%1/%2 slide").arg(media).arg(++number);
            if (kind == MediaKind::video) {
                const bool halves = colours.size() % 2 == 0;
                MediaFixtures::writeVideo(stem + QStringLiteral(".mp4"), "mp4", 64, 48, 30.0, halves ? 15.0 : 0.0);
                colours.push_back(halves ? Halves { MediaFixtures::red, MediaFixtures::blue }
                                         : Halves { MediaFixtures::green, MediaFixtures::green });
            } else {
                MediaFixtures::writeFile(stem + QStringLiteral(".jpg"),
                    MediaFixtures::image("jpg", 64, 48, MediaFixtures::blue, MediaFixtures::red));
                colours.push_back(Halves { MediaFixtures::blue, MediaFixtures::red });
            }
        }
        w.preferences().setValue(QStringLiteral("slideshowLoops"), true);
        w.preferences().setValue(QStringLiteral("slideshowDuration"), 5.0);
        ASSERT_TRUE(w.addMedia({ media }));
        ASSERT_EQ(w.session().itemCount(), slides.size());
    }

    static void TearDownTestSuite()
    {
        WindowSuite::TearDownTestSuite();
        clock.reset();
    }

    void SetUp() override
    {
        driver().preferences().setValue(
            QStringLiteral("slideshowTransition"), Branwick::rawValue(GetParam().transition));
        // The show starts at the focused item, which the end of an in-window show moves: the first.
        ASSERT_TRUE(driver().waitFor([] { return driver().window().grid()->isVisible(); }));
        ASSERT_TRUE(driver().clickCell(0));
        ASSERT_EQ(driver().focusedName(), QStringLiteral("1 slide.mp4"));
    }

    void TearDown() override
    {
        session().slideshow().stopAll();
        clock->advance(2); // the soundtrack's fade and the last transition frames
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(driver().waitFor([] { return !session().slideshow().isRunning(); }));
    }

    static CatalogueSession& session() { return driver().session(); }

    // Starts the show from the View menu and gives its stage.
    BranwickUI::SlideshowRootView* start()
    {
        const bool fullScreen = GetParam().host == Host::fullScreen;
        EXPECT_TRUE(driver().trigger({ "View", "Slideshow", fullScreen ? "Start Slideshow" : "Play in Window" }));
        SlideshowLaunch& launch = session().slideshow();
        if (!fullScreen)
            return driver().window().slideshowStage();
        auto* presenter = dynamic_cast<FullScreenSlideshowPresenter*>(launch.slideshowPresenter());
        return presenter && presenter->window() ? presenter->window()->stage() : nullptr;
    }

    SlideshowModel& model() const
    {
        SlideshowLaunch& launch = session().slideshow();
        return launch.inWindowSlideshow() ? *launch.inWindowSlideshow() : launch.slideshowPresenter()->model();
    }

    // Runs the show's clock a frame at a time, letting the event loop turn between frames, until
    // the slide at index is on stage with no transition left (and, for a picture, its picture) and
    // the player of the slide before has gone with its slide.
    bool settleOn(int index, const QPointer<QMediaPlayer>& before = {})
    {

        return driver().waitFor([&] {
            const SlideshowModel& show = model();
            const auto& current = show.current();
            const bool settled = show.index() == index && current && current->entry == show.entries()[index]
                && show.activeTransition() == SlideshowTransition::none && show.fadeOverlayOpacity() == 0
                && !show.outgoing() && (current->entry.kind == MediaKind::video || current->image) && before.isNull();
            if (!settled)
                clock->advance(SlideshowModel::frameSeconds);
            return settled;
        });
    }

    // What the player does at the end of its clip.
    static void reportEndOfClip(QMediaPlayer* player)
    {
        QMetaObject::invokeMethod(player, "mediaStatusChanged", Qt::DirectConnection,
            Q_ARG(QMediaPlayer::MediaStatus, QMediaPlayer::EndOfMedia));
    }

    // The colour the stage should show at (x, y): each slide's picture fitted to the stage and
    // moved as a push moves it, the current slide over the outgoing one at its crossfade opacity,
    // all under the fade's black. None where the point lies too near an edge to tell.
    std::optional<QColor> expectedAt(const BranwickUI::SlideshowRootView& stage, QPoint point) const
    {
        const SlideshowModel& show = model();
        const QSize size = stage.size();
        const bool push = show.activeTransition() == SlideshowTransition::push;
        const double progress = show.transitionProgress();
        const int direction = show.transitionDirection();
        // A slide's colour at the point; black where it does not reach, none where it can't be told.
        struct Layer {
            bool covers = false;
            Rgb3 colour {};
        };
        auto layerOf = [&](const std::optional<SlideshowModel::Slide>& slide, double offset) -> std::optional<Layer> {
            if (!slide)
                return Layer {};
            const QRectF picture
                = BranwickUI::SlideshowRootView::fittedRect(QSizeF(64, 48), QSizeF(size)).translated(offset, 0);
            const double margin = picture.width() * videoEdgeShare;
            const double x = point.x() + 0.5;
            const double y = point.y() + 0.5;
            if (y < picture.top() - margin || y > picture.bottom() + margin)
                return Layer {};
            if (y < picture.top() + margin || y > picture.bottom() - margin)
                return std::nullopt;
            const int at = int(std::distance(
                show.entries().begin(), std::find(show.entries().begin(), show.entries().end(), slide->entry)));
            const Halves& halves = colours.at(std::size_t(at));
            auto rgb = [](const MediaFixtures::Rgb& c) { return Rgb3 { double(c[0]), double(c[1]), double(c[2]) }; };
            if (x < picture.left() - margin || x > picture.right() + margin)
                return Layer {};
            if (x > picture.left() + margin && x < picture.center().x() - margin)
                return Layer { true, rgb(halves.left) };
            if (x > picture.center().x() + margin && x < picture.right() - margin)
                return Layer { true, rgb(halves.right) };
            return std::nullopt;
        };
        const std::optional<Layer> under = layerOf(show.outgoing(), push ? -progress * size.width() * direction : 0);
        const std::optional<Layer> over = layerOf(show.current(), push ? direction * size.width() * (1 - progress) : 0);
        if (!under || !over)
            return std::nullopt;
        const double alpha = !over->covers                              ? 0.0
            : show.activeTransition() == SlideshowTransition::crossfade ? progress
                                                                        : 1.0;
        const double light = 1 - show.fadeOverlayOpacity();
        auto mix
            = [&](int c) { return float((over->colour[c] * alpha + under->colour[c] * (1 - alpha)) * light / 255); };
        QColor colour;
        colour.setRgbF(mix(0), mix(1), mix(2));
        return colour;
    }

    // Whether the current slide has its picture, or its clip's player has sent the stage a frame:
    // a clip coming in shows from its first frame on. (The clip going out keeps its last one.)
    bool currentSlideHasPicture(const BranwickUI::SlideshowRootView& stage) const
    {
        const auto& current = model().current();
        if (!current)
            return false;
        if (!current->playback)
            return current->image != nullptr;
        for (const auto* view : stage.findChildren<BranwickUI::SlideshowVideoLayerView*>()) {
            if (view->player() == current->playback->player())
                return view->hasFrame();
        }
        return false;
    }

    // The cases, for each suite's slides.
    void passesEverySlideRoundTheLoopShowingOnlyThePlayerOnStage();
    void paintsTheClipUnderTheHUDFlashAndFadeAndMixesItInTransitions();

    using Rgb3 = std::array<double, 3>;
    struct Halves {
        MediaFixtures::Rgb left;
        MediaFixtures::Rgb right;
    };
    static std::vector<Halves> colours; // by slide, in show order
    static std::vector<MediaKind> kinds;
    // The windows' sessions get the clock that the test turns; it is made before the window.
    static std::unique_ptr<Branwick::ManualSlideshowClock> clock;
};

std::vector<VideoSlideshowTest::Halves> VideoSlideshowTest::colours;
std::vector<MediaKind> VideoSlideshowTest::kinds;
std::unique_ptr<Branwick::ManualSlideshowClock> VideoSlideshowTest::clock;

void VideoSlideshowTest::passesEverySlideRoundTheLoopShowingOnlyThePlayerOnStage()
{
    BranwickUI::SlideshowRootView* stage = start();
    ASSERT_NE(stage, nullptr);
    const std::vector<MediaKind>& slides = kinds;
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
            EXPECT_NE(player->videoSink(), nullptr) << "visit " << visit;
            previous = player;
            reportEndOfClip(player);
        } else {
            previous = nullptr;
            clock->advance(model().duration());
        }
    }
    EXPECT_FALSE(model().isStopped());

    // Stopped while a clip plays (Escape, the stop button): the stage goes, and the players with it.
    ASSERT_FALSE(onStage.isNull());
    QPointer<BranwickUI::SlideshowRootView> shownStage(stage);
    session().slideshow().stopAll();
    ASSERT_TRUE(driver().waitFor(
        [&] { return !session().slideshow().isRunning() && shownStage.isNull() && onStage.isNull(); }));
}

void VideoSlideshowTest::paintsTheClipUnderTheHUDFlashAndFadeAndMixesItInTransitions()
{
    BranwickUI::SlideshowRootView* stage = start();
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(settleOn(0));
    auto* player = qobject_cast<QMediaPlayer*>(model().current()->playback->player());
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(driver().waitFor(
        [&] { return player->playbackState() == QMediaPlayer::PlayingState && currentSlideHasPicture(*stage); }));

    // Samples across the middle of the stage, each against what the slides should give there.
    const int count = int(kinds.size());
    int mixed = 0;
    auto checkStage = [&](const QString& when) {
        const QImage grab = stage->grab().toImage();
        for (int i = 0; i < 20; ++i) {
            const QPoint point(stage->width() * (2 * i + 1) / 40, stage->height() / 2);
            const std::optional<QColor> expected = expectedAt(*stage, point);
            if (!expected)
                continue;
            const QColor seen = grab.pixelColor(point);
            EXPECT_TRUE(videoColourNear(seen, *expected))
                << qPrintable(when) << " at x " << point.x() << ": " << qPrintable(videoColourText(seen))
                << " where the slides give " << qPrintable(videoColourText(*expected));
        }
    };
    checkStage(QStringLiteral("the first clip playing"));

    // The HUD's bar over the clip: its dark capsule where the clip shows around it.
    stage->showHUD();
    ASSERT_TRUE(stage->hud()->isVisible());
    const QRect bar = stage->hud()->geometry();
    const QPoint onBar(bar.left() + 12, bar.center().y());
    const std::optional<QColor> clipUnderBar = expectedAt(*stage, onBar);
    ASSERT_TRUE(clipUnderBar && clipUnderBar->value() > 200) << "the bar is not over the clip";
    {
        const QImage grab = stage->grab().toImage();
        const QColor seen = grab.pixelColor(onBar);
        QColor capsule;
        capsule.setRgbF(float(0.85 * 30 / 255 + 0.15 * clipUnderBar->redF()),
            float(0.85 * 30 / 255 + 0.15 * clipUnderBar->greenF()),
            float(0.85 * 30 / 255 + 0.15 * clipUnderBar->blueF()));
        EXPECT_TRUE(videoColourNear(seen, capsule))
            << "the HUD's bar shows " << qPrintable(videoColourText(seen)) << " over the clip's "
            << qPrintable(videoColourText(*clipUnderBar));
    }

    // The rating flash's badge over the clip, above the bar.
    // A rating the slide has not got from an earlier case, as the same rating again clears it.
    const ItemLibrary& library = session().library();
    const int stars = library.item(library.rowOf(model().current()->entry.id)).rating == 4 ? 3 : 4;
    model().rate(stars);
    ASSERT_EQ(stage->flashText(), QStringLiteral("Rated %1 stars").arg(stars));
    // Near the badge's bottom, left of the line between the clip's halves under its middle.
    const QRectF clip = BranwickUI::SlideshowRootView::fittedRect(QSizeF(64, 48), QSizeF(stage->size()));
    const QPoint onBadge(int(clip.center().x() - clip.width() * videoEdgeShare) - 6, stage->height() - 120 - 4);
    const std::optional<QColor> clipUnderBadge = expectedAt(*stage, onBadge);
    ASSERT_TRUE(clipUnderBadge && clipUnderBadge->value() > 200) << "the badge is not over the clip";
    {
        const QImage grab = stage->grab().toImage();
        const QColor seen = grab.pixelColor(onBadge);
        const double alpha = 200.0 / 255;
        QColor badge;
        badge.setRgbF(float(alpha * 40 / 255 + (1 - alpha) * clipUnderBadge->redF()),
            float(alpha * 40 / 255 + (1 - alpha) * clipUnderBadge->greenF()),
            float(alpha * 40 / 255 + (1 - alpha) * clipUnderBadge->blueF()));
        EXPECT_TRUE(videoColourNear(seen, badge))
            << "the rating flash shows " << qPrintable(videoColourText(seen)) << " over the clip's "
            << qPrintable(videoColourText(*clipUnderBadge));
    }
    clock->advance(SlideshowModel::flashSeconds + 0.5);

    // Every step round the loop, frame by frame: the clip going out keeps its last picture, the
    // one coming in shows once its player has sent a frame.
    for (int visit = 1; visit <= count; ++visit) {
        const int index = visit % count;
        const SlideshowModel::Slide leaving = *model().current();
        if (leaving.playback)
            reportEndOfClip(qobject_cast<QMediaPlayer*>(leaving.playback->player()));
        else
            clock->advance(model().duration());
        ASSERT_TRUE(driver().waitFor([&] {
            const SlideshowModel& show = model();
            if (show.index() == index && show.activeTransition() == SlideshowTransition::none
                && show.fadeOverlayOpacity() == 0 && !show.outgoing() && show.current()
                && show.current()->entry == show.entries()[std::size_t(index)] && !(*show.current() == leaving)
                && currentSlideHasPicture(*stage))
                return true;
            // A picture or a clip's first frame on its way: the stage is checked once it is there.
            if (currentSlideHasPicture(*stage)) {
                const double progress = show.transitionProgress();
                const double fade = show.fadeOverlayOpacity();
                const bool between
                    = (show.activeTransition() != SlideshowTransition::none && progress > 0.25 && progress < 0.75)
                    || (fade > 0.25 && fade < 0.75);
                mixed += between ? 1 : 0;
                checkStage(QStringLiteral("step to slide %1, progress %2, fade %3").arg(index).arg(progress).arg(fade));
                clock->advance(SlideshowModel::frameSeconds);
            }
            return false;
        })) << "slide "
            << index << " never settled";
        checkStage(QStringLiteral("slide %1 on stage").arg(index));
        if (HasFailure())
            return;
    }
    // A show of one slide starts it over without a transition.
    if (GetParam().transition != SlideshowTransitionSetting::none && count > 1)
        EXPECT_GT(mixed, 0) << "no frame of a transition was halfway";
}

const std::vector<MediaKind> fourSlides { MediaKind::video, MediaKind::video, MediaKind::image, MediaKind::video };

class FourSlideShow : public VideoSlideshowTest {
public:
    static void SetUpTestSuite() { openWith(fourSlides); }
};

TEST_P(FourSlideShow, PassesEverySlideRoundTheLoopShowingOnlyThePlayerOnStage)
{
    passesEverySlideRoundTheLoopShowingOnlyThePlayerOnStage();
}

TEST_P(FourSlideShow, PaintsTheClipUnderTheHUDFlashAndFadeAndMixesItInTransitions)
{
    paintsTheClipUnderTheHUDFlashAndFadeAndMixesItInTransitions();
}

// Three suites of the same slides, each with a window of its own, so that their shows run side by side.
INSTANTIATE_TEST_SUITE_P(FullScreenCuts, FourSlideShow,
    testing::Values(ShowCase { "Cut", Host::fullScreen, SlideshowTransitionSetting::none },
        ShowCase { "FadeThroughBlack", Host::fullScreen, SlideshowTransitionSetting::fadeThroughBlack }),
    [](const testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(FullScreenMixes, FourSlideShow,
    testing::Values(ShowCase { "Crossfade", Host::fullScreen, SlideshowTransitionSetting::crossfade },
        ShowCase { "Push", Host::fullScreen, SlideshowTransitionSetting::push }),
    [](const testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(InWindow, FourSlideShow,
    testing::Values(ShowCase { "Cut", Host::inWindow, SlideshowTransitionSetting::none },
        ShowCase { "Crossfade", Host::inWindow, SlideshowTransitionSetting::crossfade }),
    [](const testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

class OneVideoShow : public VideoSlideshowTest {
public:
    static void SetUpTestSuite() { openWith({ MediaKind::video }); }
};

TEST_P(OneVideoShow, PassesEverySlideRoundTheLoopShowingOnlyThePlayerOnStage)
{
    passesEverySlideRoundTheLoopShowingOnlyThePlayerOnStage();
}

TEST_P(OneVideoShow, PaintsTheClipUnderTheHUDFlashAndFadeAndMixesItInTransitions)
{
    paintsTheClipUnderTheHUDFlashAndFadeAndMixesItInTransitions();
}

INSTANTIATE_TEST_SUITE_P(Looping, OneVideoShow,
    testing::Values(ShowCase { "FadeThroughBlack", Host::fullScreen, SlideshowTransitionSetting::fadeThroughBlack },
        ShowCase { "Cut", Host::fullScreen, SlideshowTransitionSetting::none }),
    [](const testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

} // namespace
