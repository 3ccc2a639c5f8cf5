// A clip with a display matrix, written by FFmpeg's encoders as phones and cameras write them, on
// a slideshow's stage with the players main() registers: the stage paints it turned as the matrix
// says (as the poster frames are), fitted to the stage with its shown proportions.

#include "ToolkitTestSupport.h"

#include "MediaFixtures.h"

#include "Branwick/SlideshowClock.h"
#include "Branwick/SlideshowModel.h"
#include "Branwick/SlideshowPlayback.h"
#include "BranwickUI/SlideshowPlayers.h"
#include "BranwickUI/SlideshowRootView.h"

#include <QImage>
#include <QMediaPlayer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

using Branwick::SlideshowModel;
using MediaFixtures::Rgb;

namespace {

// The edge of the shown picture where the clip's red half ends up; the blue half takes the
// opposite edge.
enum class RedSide { left, right, top, bottom };

struct TurnedClipCase {
    const char* name;
    const char* format;
    std::optional<double> rotation; // as av_display_rotation_set() takes it
    // True for the quarter turns, which swap 64 × 48 into 48 × 64 and leave bars at both sides of
    // the stage.
    bool portrait;
    RedSide redSide;
};

std::ostream& operator<<(std::ostream& stream, const TurnedClipCase& c)
{
    return stream << c.name;
}

// Compares channel by channel with a wide tolerance: lossy encoding, the conversion to and from
// YUV and the scaling all shift the colours a little. Red, blue and black stay much further apart
// than 40.
bool stageColourNear(const QColor& seen, const Rgb& expected)
{
    constexpr int tolerance = 40;
    return std::abs(seen.red() - expected[0]) <= tolerance && std::abs(seen.green() - expected[1]) <= tolerance
        && std::abs(seen.blue() - expected[2]) <= tolerance;
}

// The player makers are shared by the whole process and reached through references, so each case
// saves them, registers the real ones and puts the old ones back for the tests that run after it.
class SlideshowTurnedClip : public testing::TestWithParam<TurnedClipCase> {
protected:
    void SetUp() override
    {
        // Read before registerSlideshowPlayers(), so that TearDown() restores what was there
        // before this case.
        savedVideoMaker = Branwick::SlideshowPlayerMakers::video();
        savedSoundtrackMaker = Branwick::SlideshowPlayerMakers::soundtrack();
        BranwickUI::registerSlideshowPlayers();
    }
    void TearDown() override
    {
        Branwick::SlideshowPlayerMakers::video() = savedVideoMaker;
        Branwick::SlideshowPlayerMakers::soundtrack() = savedSoundtrackMaker;
    }

    TemporaryFolder folder;
    Branwick::VideoPlaybackMaker savedVideoMaker;
    Branwick::SoundtrackPlaybackMaker savedSoundtrackMaker;
};

TEST_P(SlideshowTurnedClip, IsPaintedTurnedAsItsMatrixSays)
{
    const TurnedClipCase& param = GetParam();
    const QString path = folder.file(QStringLiteral("clip.") + QLatin1String(param.format));
    MediaFixtures::writeVideo(path, param.format, 64, 48, 30.0, 30.0, param.rotation);

    // Declared before the model that is given it, so it is destroyed after the model.
    Branwick::ManualSlideshowClock clock;
    SlideshowModel::Settings settings;
    // Without a transition the grab cannot catch the slide part of the way through one.
    settings.transition = Branwick::SlideshowTransitionSetting::none;
    settings.volume = 0;
    SlideshowModel model({ { 1, path, 0, Branwick::MediaKind::video } }, 0, settings, nullptr, clock);
    {
        // The stage shows the model, so this block ends its life before the model is stopped and
        // destroyed.
        BranwickUI::SlideshowRootView stage(model, [] {});
        stage.resize(800, 600);
        stage.show();
        model.start();
        // Checked right after start(), with no event loop run between, because the next line
        // dereferences both.
        ASSERT_TRUE(model.current() && model.current()->playback);
        const QObject* player = model.current()->playback->player();
        const BranwickUI::SlideshowVideoLayerView* view = nullptr;
        // Views are matched by the player they show, not by their place among the children, so
        // other video views on the stage do not mislead the test.
        for (const auto* candidate : stage.findChildren<BranwickUI::SlideshowVideoLayerView*>()) {
            if (candidate->player() == player)
                view = candidate;
        }
        ASSERT_NE(view, nullptr) << "no view shows the slide's player";
        // Frames arrive only while the event loop runs. Grabbing the stage sooner would compare
        // the points with a stage that has no picture yet.
        ASSERT_TRUE(ToolkitTest::waitUntil([&] { return view->hasFrame(); }, 10000)) << "the player sent no frame";

        const QImage grab = stage.grab().toImage();
        // 64 × 48 shown on 800 × 600: the whole stage, or 450 × 600 in its middle when upright.
        const Rgb black { 0, 0, 0 };
        // Upright, the picture is scaled by 600 / 64 to 450 × 600 and spans x 175 to 625, so 240
        // and 560 lie inside it on either side of the middle at 400.
        const QPoint left(param.portrait ? 240 : 150, 300);
        const QPoint right(param.portrait ? 560 : 650, 300);
        const QPoint top(400, 100);
        const QPoint bottom(400, 500);
        // At x 100 this is outside the upright picture, which starts at 175, but inside the left
        // half of one that fills the stage.
        const QPoint aside(100, 300);
        std::vector<std::pair<QPoint, Rgb>> expected;
        switch (param.redSide) {
        case RedSide::left:
            expected = { { left, MediaFixtures::red }, { right, MediaFixtures::blue } };
            break;
        case RedSide::right:
            expected = { { left, MediaFixtures::blue }, { right, MediaFixtures::red } };
            break;
        case RedSide::top:
            expected = { { top, MediaFixtures::red }, { bottom, MediaFixtures::blue } };
            break;
        case RedSide::bottom:
            expected = { { top, MediaFixtures::blue }, { bottom, MediaFixtures::red } };
            break;
        }
        // Tells a fitted picture from a stretched one: an upright clip must leave black here. The
        // unturned and upside-down clips cover the point with whatever colour their left half has.
        expected.push_back({ aside,
            param.portrait ? black : (param.redSide == RedSide::left ? MediaFixtures::red : MediaFixtures::blue) });
        for (const auto& [point, colour] : expected) {
            const QColor seen = grab.pixelColor(point);
            EXPECT_TRUE(stageColourNear(seen, colour))
                << "at (" << point.x() << ", " << point.y() << "): " << seen.red() << ", " << seen.green() << ", "
                << seen.blue();
        }
    }
    model.stop();
    clock.advance(2);
}

// The stored picture is red on the left, as the upright case shows. Turning it clockwise carries
// the left edge to the top, counter-clockwise to the bottom, and a half turn to the right.
INSTANTIATE_TEST_SUITE_P(Matrices, SlideshowTurnedClip,
    testing::Values(TurnedClipCase { "upright", "mp4", std::nullopt, false, RedSide::left },
        // The matrix of a phone held upright, which players turn clockwise.
        TurnedClipCase { "clockwise", "mov", 90, true, RedSide::top },
        TurnedClipCase { "counterClockwise", "mp4", -90, true, RedSide::bottom },
        TurnedClipCase { "upsideDown", "mp4", 180, false, RedSide::right }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
