// Transition values and timings, and the running show on a hand-driven clock: steps at the ends,
// the timed advance, fades and layered transitions, ratings, settings, players and the soundtrack.

#include "Branwick/SlideshowModel.h"
#include "Branwick/SlideshowSoundtrackStore.h"
#include "Branwick/SlideshowTransition.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Branwick;
using namespace std::chrono_literals;

TEST(SlideshowTransitionValues, RawValuesTitlesAndResolution)
{
    // The raw word is "fade", not the enumerator's name, which the next check shows is rejected.
    EXPECT_EQ(transitionSettingFromRaw("fade"), SlideshowTransitionSetting::fadeThroughBlack);
    EXPECT_EQ(transitionSettingFromRaw("fadeThroughBlack"), std::nullopt);
    EXPECT_EQ(transitionSettingFromRaw("random"), SlideshowTransitionSetting::random);
    // "random" is a setting that still has to be resolved, so it parses as a setting but not as a
    // transition.
    EXPECT_EQ(transitionFromRaw("random"), std::nullopt);
    EXPECT_EQ(transitionFromRaw(""), std::nullopt);
    EXPECT_EQ(transitionSpeedFromRaw("fast"), SlideshowTransitionSpeed::fast);
    EXPECT_EQ(title(SlideshowTransitionSetting::fadeThroughBlack), "Fade Through Black");
    EXPECT_EQ(fixedTransition(SlideshowTransitionSetting::random), SlideshowTransition::fadeThroughBlack);
    // The picker gets the number of candidates and returns an index. Returning 0 and count - 1
    // pins both ends of the list: fadeThroughBlack first, push last.
    EXPECT_EQ(
        resolve(SlideshowTransitionSetting::random, [](int) { return 0; }), SlideshowTransition::fadeThroughBlack);
    EXPECT_EQ(
        resolve(SlideshowTransitionSetting::random, [](int count) { return count - 1; }), SlideshowTransition::push);
    // The draw is random, so it is repeated; none must never be among the candidates.
    for (int i = 0; i < 50; ++i)
        EXPECT_NE(resolveRandomly(SlideshowTransitionSetting::random), SlideshowTransition::none);
}

// The fade and layered lengths are in seconds, while the two holds are whole milliseconds.
struct TimingCase {
    SlideshowTransitionSpeed speed;
    double fadeIn;
    std::chrono::milliseconds fadeHold;
    double fadeOut;
    double layered;
    std::chrono::milliseconds layeredHold;
};
class TransitionTimings : public testing::TestWithParam<TimingCase> { };

TEST_P(TransitionTimings, FollowTheSpeed)
{
    const TimingCase& c = GetParam();
    const EffectiveTransitionTimings t(multiplier(c.speed));
    EXPECT_DOUBLE_EQ(t.fadeIn, c.fadeIn);
    EXPECT_EQ(t.fadeHold, c.fadeHold);
    EXPECT_DOUBLE_EQ(t.fadeOut, c.fadeOut);
    EXPECT_DOUBLE_EQ(t.layered, c.layered);
    EXPECT_EQ(t.layeredHold, c.layeredHold);
    EXPECT_EQ(t, EffectiveTransitionTimings(multiplier(c.speed)));
}

// Slow is 1.6 times normal and fast 0.6 times: a fade-in of 0.22 s becomes 0.352 s or 0.132 s, and
// a hold of 240 ms becomes 384 ms or 144 ms. Each hold is a little longer than the animation it
// covers, for example 240 ms against 220 ms.
INSTANTIATE_TEST_SUITE_P(Speeds, TransitionTimings,
    testing::Values(TimingCase { SlideshowTransitionSpeed::slow, 0.352, 384ms, 0.448, 0.56, 576ms },
        TimingCase { SlideshowTransitionSpeed::normal, 0.22, 240ms, 0.28, 0.35, 360ms },
        TimingCase { SlideshowTransitionSpeed::fast, 0.132, 144ms, 0.168, 0.21, 216ms }));

namespace {

// Counts the calls it receives and lets a test play the part of the film reaching its end through
// end().
class FakeVideo : public SlideshowVideoPlayback {
public:
    QObject* player() const override { return nullptr; }
    void play() override { ++plays; }
    void pause() override { ++pauses; }
    void stop() override
    {
        ++stops;
        // Once stopped, a later end() reports nothing to the model.
        onEnded = nullptr;
    }
    void setVolume(double v) override { volume = v; }
    void end()
    {
        if (onEnded)
            onEnded();
    }
    int plays = 0, pauses = 0, stops = 0;
    // -1 lies outside the 0 to 1 range, so it shows that no volume was ever passed on.
    double volume = -1;
};

// Writes every call into one log, so a test can check the order across different methods.
// std::to_string prints six decimals, hence entries such as "volume 1.000000".
class FakeSoundtrack : public SlideshowSoundtrackPlayback {
public:
    void start() override { log.push_back("start"); }
    void pause() override { log.push_back("pause"); }
    void resume() override { log.push_back("resume"); }
    void setVolume(double v) override { log.push_back("volume " + std::to_string(v)); }
    void setDucked(bool d) override { log.push_back(d ? "duck" : "unduck"); }
    void stop(double fade) override { log.push_back("stop " + std::to_string(fade)); }
    std::vector<std::string> log;
};

class SlideshowModelTest : public testing::Test {
protected:
    // Builds a model on the fixture's clock with its hooks filled in; the test calls start()
    // itself and can replace hooks before that. Ids are the index plus 1, so index 1 has id 2. The
    // hooks capture the fixture, so the model must not outlive it.
    std::unique_ptr<SlideshowModel> make(
        std::vector<MediaKind> kinds, SlideshowModel::Settings settings = {}, int start = 0)
    {
        std::vector<SlideshowModel::Entry> entries;
        for (std::size_t i = 0; i < kinds.size(); ++i)
            entries.push_back({ std::int64_t(i + 1), QStringLiteral("/m/%1").arg(i), 0, kinds[i] });
        auto model = std::make_unique<SlideshowModel>(entries, start, settings, nullptr, clock);
        // Pictures arrive at once unless a test holds them.
        model->loadImage = [this](const SlideshowModel::Entry& e, QObject*, std::function<void(ViewerImageRef)> done) {
            ++loads;
            // Read at each load, so a test can begin holding pictures in the middle of a show.
            // Otherwise done() runs before loadImage returns.
            if (holdLoads)
                held.push_back(std::move(done));
            else
                done(std::make_shared<const ViewerImage>());
            (void)e;
        };
        model->makeVideoPlayback = [this](const QString&) {
            auto video = std::make_shared<FakeVideo>();
            // The fixture keeps its own reference, so the counters can still be read after the
            // model lets go of the player.
            videos.push_back(video);
            return video;
        };
        model->onFinished = [this] { ++finished; };
        return model;
    }
    // Without a transition a step switches at once, which leaves only the timer and the step rules
    // to observe.
    static SlideshowModel::Settings plain(bool loops = true)
    {
        SlideshowModel::Settings s;
        s.transition = SlideshowTransitionSetting::none;
        s.loops = loops;
        return s;
    }

    ManualSlideshowClock clock;
    bool holdLoads = false;
    int loads = 0;
    std::vector<std::function<void(ViewerImageRef)>> held;
    std::vector<std::shared_ptr<FakeVideo>> videos;
    int finished = 0;
};

} // namespace

TEST_F(SlideshowModelTest, CreationRaisesTheDurationClampsVolumeAndStart)
{
    SlideshowModel::Settings s;
    s.duration = 0.5;
    s.volume = 1.7;
    auto model = make({ MediaKind::image, MediaKind::image }, s, 9);
    // 0.5 is raised to 1, the volume 1.7 is cut to 1, and start 9 in a show of two becomes the
    // last index, 1.
    EXPECT_EQ(model->duration(), 1.0);
    EXPECT_EQ(model->volume(), 1.0);
    EXPECT_EQ(model->index(), 1);
    // setDuration() does cap, at 60; a duration given at creation has only the lower limit.
    s.duration = 90;
    EXPECT_EQ(make({ MediaKind::image }, s)->duration(), 90.0) << "no cap at creation";
}

struct StepCase {
    bool loops;
    int from;
    int delta;
    bool holdAtEnd;
    int expectedIndex; // -1: the show ended
    int expectedDirection;
};
class SlideshowSteps : public SlideshowModelTest, public testing::WithParamInterface<StepCase> { };

TEST_P(SlideshowSteps, AtTheEnds)
{
    const StepCase& c = GetParam();
    auto model = make({ MediaKind::image, MediaKind::image, MediaKind::image }, plain(c.loops), c.from);
    model->start();
    model->step(c.delta, c.holdAtEnd);
    // No position is checked after the end, so the direction in such a row is never read.
    if (c.expectedIndex < 0) {
        EXPECT_EQ(finished, 1);
        return;
    }
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(model->index(), c.expectedIndex);
    EXPECT_EQ(model->transitionDirection(), c.expectedDirection);
}

// The show has three pictures. With looping, 2 + 1 wraps to 0 and 0 - 1 to 2, even when holdAtEnd
// is set. Without it, holdAtEnd decides between staying put and finishing. The direction follows
// the requested delta, not the change of index: a wrap from 2 to 0 still reads 1, and so does a
// step that stays at 2.
INSTANTIATE_TEST_SUITE_P(Ends, SlideshowSteps,
    testing::Values(StepCase { true, 2, 1, false, 0, 1 }, StepCase { false, 2, 1, true, 2, 1 },
        StepCase { false, 2, 1, false, -1, 0 }, StepCase { false, 0, -1, true, 0, -1 },
        StepCase { true, 0, -1, true, 2, -1 }, StepCase { false, 1, 1, false, 2, 1 }));

TEST_F(SlideshowModelTest, TheTimerAdvancesEndsAShowWithoutLoopAndPauseRestartsIt)
{
    auto model = make({ MediaKind::image, MediaKind::image }, plain(false));
    model->start();
    // The default duration is 3 seconds, so 2.9 stops just short of it.
    clock.advance(2.9);
    EXPECT_EQ(model->index(), 0);
    model->togglePlayPause();
    clock.advance(10);
    EXPECT_EQ(model->index(), 0) << "paused: no advance";
    model->togglePlayPause();
    // Had the 0.1 seconds left before the pause been kept, this would already have advanced.
    clock.advance(2.9);
    EXPECT_EQ(model->index(), 0) << "the full duration again after resuming";
    clock.advance(0.2);
    EXPECT_EQ(model->index(), 1);
    // The second picture is the last, so when its time runs out the show finishes instead of
    // wrapping to 0.
    clock.advance(3);
    EXPECT_EQ(finished, 1);
}

TEST_F(SlideshowModelTest, FadeThroughBlackSwitchesUnderTheOverlayAfterTheHold)
{
    SlideshowModel::Settings s = plain();
    s.transition = SlideshowTransitionSetting::fadeThroughBlack;
    auto model = make({ MediaKind::image, MediaKind::image }, s);
    model->start();
    model->step(1, true);
    // Half of the 0.22 s fade-in, so the overlay is about half opaque and the old picture must
    // still be the current one.
    clock.advance(0.11);
    EXPECT_NEAR(model->fadeOverlayOpacity(), 0.5, 0.05);
    EXPECT_EQ(model->index(), 0);
    clock.advance(0.125); // 0.235 s: opaque, not switched yet
    EXPECT_EQ(model->fadeOverlayOpacity(), 1.0);
    EXPECT_EQ(model->index(), 0);
    clock.advance(0.015); // past the 240 ms hold
    EXPECT_EQ(model->index(), 1);
    // Longer than the 0.28 s fade-out, so the overlay is clear again.
    clock.advance(0.3);
    EXPECT_EQ(model->fadeOverlayOpacity(), 0.0);
    // The timer counts from the end of the transition's switch.
    clock.advance(2.6);
    // 3.15 s have passed since the step but only about 2.91 s since the switch at 0.24 s. A timer
    // counting from the step would already have looped back to index 0.
    EXPECT_EQ(model->index(), 1);
}

TEST_F(SlideshowModelTest, SteppingDuringATransitionSnapsItToItsEnd)
{
    SlideshowModel::Settings s = plain();
    s.transition = SlideshowTransitionSetting::crossfade;
    // The middle entry is a video because its fake player records when it is stopped.
    auto model = make({ MediaKind::image, MediaKind::video, MediaKind::image }, s);
    model->start();
    model->step(1, true);
    EXPECT_EQ(model->index(), 1) << "a layered transition moves at once";
    ASSERT_TRUE(model->outgoing().has_value());
    EXPECT_EQ(model->activeTransition(), SlideshowTransition::crossfade);
    // Well inside the 0.35 s crossfade, so the next step interrupts it.
    clock.advance(0.1);
    EXPECT_GT(model->transitionProgress(), 0.0);
    EXPECT_LT(model->transitionProgress(), 1.0);
    model->step(1, true);
    EXPECT_EQ(videos.size(), 1u);
    // Checked before the clock moves: the stop comes with the step itself, not at the end of the
    // new crossfade.
    EXPECT_EQ(videos[0]->stops, 1) << "the outgoing video is stopped";
    // Enough to finish the crossfade, but short of the 3 seconds that would advance the show.
    clock.advance(1);
    EXPECT_EQ(model->index(), 2);
    EXPECT_FALSE(model->outgoing().has_value());
    EXPECT_EQ(model->activeTransition(), SlideshowTransition::none);
    EXPECT_EQ(model->transitionProgress(), 1.0);
}

TEST_F(SlideshowModelTest, ASlowPictureHoldsTheTransitionForOneSecondAtMost)
{
    SlideshowModel::Settings s = plain();
    s.transition = SlideshowTransitionSetting::push;
    auto model = make({ MediaKind::image, MediaKind::image }, s);
    model->start();
    // Set after start(), so the first picture has loaded and only the second is held back.
    holdLoads = true;
    model->step(1, true);
    clock.advance(0.9);
    EXPECT_EQ(model->transitionProgress(), 0.0) << "waiting for the picture";
    // 1.1 s in all: past the one-second limit, the push starts without its picture.
    clock.advance(0.2);
    EXPECT_GT(model->transitionProgress(), 0.0);
    clock.advance(1);
    EXPECT_EQ(model->activeTransition(), SlideshowTransition::none);
    ASSERT_EQ(held.size(), 1u);
    held[0](nullptr); // arrives late and still shows
    // Even a null picture leaves the entry with id 2 current.
    EXPECT_EQ(model->current()->entry.id, 2);
}

TEST_F(SlideshowModelTest, VideosAdvanceAtTheirEndAndStopWhenTheyLeave)
{
    auto model = make({ MediaKind::video, MediaKind::image }, plain());
    model->start();
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0]->plays, 1);
    EXPECT_EQ(videos[0]->volume, 1.0);
    // Ten times the default duration of a picture.
    clock.advance(30);
    EXPECT_EQ(model->index(), 0) << "a video has no timer";
    videos[0]->end();
    EXPECT_EQ(model->index(), 1);
    // A video that ended by itself is still stopped when it leaves.
    EXPECT_EQ(videos[0]->stops, 1);
}

TEST_F(SlideshowModelTest, RatingsFlashAndARefusalBeeps)
{
    auto model = make({ MediaKind::image }, plain());
    int beeps = 0;
    model->refusalFeedback = [&] { ++beeps; };
    model->start();
    model->rate(3);
    EXPECT_EQ(beeps, 1) << "the default refuses";
    std::vector<std::pair<std::int64_t, int>> rated;
    // Returning a value accepts the rating and shows the flash; nullopt would refuse it.
    model->onRate = [&](std::int64_t id, int r) {
        rated.emplace_back(id, r);
        return std::optional<int>(r);
    };
    // Ratings outside the range are dropped before onRate is called.
    model->rate(6);
    model->rate(-1);
    EXPECT_TRUE(rated.empty());
    model->rate(3);
    const auto first = model->ratingFlash();
    clock.advance(0.5);
    model->rate(3);
    ASSERT_TRUE(first && model->ratingFlash());
    EXPECT_EQ(model->ratingFlash()->value, 3);
    // The value is 3 both times, so the generation is what tells the new flash from the old one.
    EXPECT_NE(model->ratingFlash()->generation, first->generation);
    // 1.3 s after the first rating and 0.8 s after the second: the first one's expiry must not
    // clear the newer flash.
    clock.advance(0.8);
    EXPECT_TRUE(model->ratingFlash().has_value()) << "0.9 s after the latest";
    clock.advance(0.2);
    EXPECT_FALSE(model->ratingFlash().has_value());
}

TEST_F(SlideshowModelTest, SettingsAreClampedAndStored)
{
    auto model = make({ MediaKind::video }, plain());
    std::vector<double> durations, volumes;
    model->persistDuration = [&](double d) { durations.push_back(d); };
    model->persistVolume = [&](double v) { volumes.push_back(v); };
    model->start();
    model->setDuration(0.5);
    model->setDuration(90);
    model->setDuration(90);
    // 0.5 is stored as 1 and 90 as 60. The second 90 changes nothing and is not stored again.
    EXPECT_EQ(durations, (std::vector<double> { 1, 60 }));
    model->setVolume(1.0);
    model->setVolume(-2);
    // Setting 1.0 is stored although the volume was already 1, unlike a repeated duration; -2
    // becomes 0.
    EXPECT_EQ(volumes, (std::vector<double> { 1, 0 }));
    // The new volume reaches the video that is already playing.
    EXPECT_EQ(videos[0]->volume, 0.0);
}

TEST_F(SlideshowModelTest, TheSoundtrackDucksUnderVideosAndFadesOutAtTheEnd)
{
    auto model = make({ MediaKind::image, MediaKind::video }, plain());
    auto soundtrack = std::make_shared<FakeSoundtrack>();
    // The paths and the factory are set before start(), which begins the soundtrack.
    model->soundtrackPaths = { "/a.mp3" };
    model->makeSoundtrackPlayback = [&](const QStringList&) { return soundtrack; };
    model->start();
    model->step(1, true);
    model->togglePlayPause();
    model->stop();
    model->stop();
    // The volume is set before playback starts, and the video's arrival ducks the sound. The
    // second stop() adds no entry: the soundtrack is stopped once, with a fade of 1.
    EXPECT_EQ(soundtrack->log,
        (std::vector<std::string> {
            "volume 1.000000", "start", "unduck", "unduck", "duck", "pause", "unduck", "stop 1.000000" }));
    EXPECT_EQ(finished, 2) << "each stop calls onFinished";
}

// --- The soundtrack store ---

TEST(SlideshowSoundtrackStoreTest, ModesFilesAndTheirStoredForm)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("p.ini"), QSettings::IniFormat);
    // The stored word differs from the enumerator it stands for, audioInScope.
    settings.setValue(SlideshowSoundtrackStore::modeKey, "catalogueAudio");
    {
        SlideshowSoundtrackStore store(&settings);
        EXPECT_EQ(store.mode(), SlideshowSoundtrackStore::Mode::audioInScope);
        EXPECT_EQ(settings.value(SlideshowSoundtrackStore::modeKey).toString(), "catalogueAudio") << "not rewritten";
        // Stands in for the system's bookmarks: the path's own bytes serve as the bookmark, and a
        // .bad file cannot get one.
        store.makeBookmark = [](const QString& path) -> std::optional<QByteArray> {
            if (path.endsWith(".bad"))
                return std::nullopt;
            return path.toUtf8();
        };
        // b.bad gets no bookmark and is skipped, and the second a.mp3 replaces the first, which
        // leaves c, a. Adding files also switches the mode to files.
        store.addFiles({ "/m/a.mp3", "/m/b.bad", "/m/c.mp3", "/m/a.mp3" });
        EXPECT_EQ(store.mode(), SlideshowSoundtrackStore::Mode::files);
        ASSERT_EQ(store.entries().size(), 2u);
        EXPECT_EQ(store.entries()[0].path, "/m/c.mp3");
        EXPECT_EQ(store.entries()[1].name, "a.mp3") << "a path chosen again moves to the end";
    }
    // A second store on the same settings sees only what the first one wrote there.
    SlideshowSoundtrackStore reread(&settings);
    EXPECT_EQ(reread.entries().size(), 2u);
    EXPECT_EQ(settings.value(SlideshowSoundtrackStore::modeKey).toString(), "files");
    reread.clearFiles();
    // Clearing the list also turns the soundtrack off.
    EXPECT_EQ(reread.mode(), SlideshowSoundtrackStore::Mode::off);

    // Decoding is all or nothing, and nullopt keeps an unreadable list apart from an empty one,
    // which is stored as "[]".
    EXPECT_EQ(SlideshowSoundtrackStore::decodeEntries(R"([{"name":"a","path":"/a"}])"), std::nullopt)
        << "a missing bookmark makes the list unreadable";
    EXPECT_EQ(SlideshowSoundtrackStore::encodeEntries({}), "[]");
}
