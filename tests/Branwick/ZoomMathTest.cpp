/*
 * Checks the zoom arithmetic with tables of cases, then the zoom modes and the controller that
 * holds the current state. The free functions take their whole input as arguments, so one case
 * needs no set-up. The controller both stores values, announcing changes by a signal, and passes
 * commands on to a display through installed functions; without those, its commands do nothing.
 */
#include "Branwick/ZoomMath.h"
#include "Branwick/ZoomController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using Branwick::ZoomController;
using Branwick::ZoomMode;
namespace ZoomMath = Branwick::ZoomMath;

namespace {

constexpr double zoomNan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The actual magnification is the base for percent modes and the ceiling for the fit modes when
// upscaling is off. No expected value means that the mode leaves the magnification alone.
struct ModeCase {
    const char* name;
    ZoomMode mode;
    bool upscaling;
    ZoomMath::Size image;
    ZoomMath::Size visible;
    double actual;
    std::optional<double> expected;
};

class MagnificationForMode : public testing::TestWithParam<ModeCase> { };

TEST_P(MagnificationForMode, FollowsTheRule)
{
    const ModeCase& c = GetParam();
    const std::optional<double> result
        = ZoomMath::magnificationForMode(c.mode, c.upscaling, c.image, c.visible, c.actual);
    // Must end the test on a mismatch, because the next check reads the expected value whenever
    // there is a result.
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
    if (result)
        EXPECT_NEAR(*result, *c.expected, 1e-9) << c.name;
}

// Fit takes the smaller ratio: 800 / 4000 is 0.2 and 800 / 3000 is about 0.27, so 0.2 wins. Fit
// width ignores the height, so 800 / 400 gives 2 even in an area 10 high. With an empty image or
// an unusable area the actual magnification comes back unclamped, as 60 and 0.01 show: both lie
// outside the range of 0.02 to 40.
INSTANTIATE_TEST_SUITE_P(Modes, MagnificationForMode,
    testing::Values(
        ModeCase { "free keeps its own", ZoomMode::free(), false, { 100, 100 }, { 50, 50 }, 1, std::nullopt },
        ModeCase { "percent of actual", ZoomMode::percent(4), false, { 1, 1 }, { 1, 1 }, 0.5, 2.0 },
        ModeCase { "percent clamped above", ZoomMode::percent(100), false, { 1, 1 }, { 1, 1 }, 1, 40.0 },
        ModeCase { "fit takes the tighter axis", ZoomMode::fit(), false, { 4000, 3000 }, { 800, 800 }, 0.5, 0.2 },
        ModeCase { "fit capped at actual", ZoomMode::fit(), false, { 4000, 3000 }, { 10000, 10000 }, 0.5, 0.5 },
        ModeCase { "fit with upscaling", ZoomMode::fit(), true, { 4000, 3000 }, { 10000, 10000 }, 0.5, 2.5 },
        ModeCase { "fit of an empty image", ZoomMode::fit(), false, { 0, 3000 }, { 800, 800 }, 60.0, 60.0 },
        ModeCase { "fit in a 1-point area", ZoomMode::fit(), false, { 400, 300 }, { 1, 800 }, 0.01, 0.01 },
        ModeCase { "fit width", ZoomMode::fitWidth(), true, { 400, 3000 }, { 800, 10 }, 1, 2.0 },
        ModeCase { "fit height capped", ZoomMode::fitHeight(), false, { 400, 300 }, { 10, 900 }, 1, 1.0 },
        ModeCase { "fit width without area", ZoomMode::fitWidth(), false, { 400, 300 }, { 0, 900 }, 0.5, 0.5 }),
    [](const testing::TestParamInfo<ModeCase>& info) {
        // GoogleTest allows letters, digits and underscores in these names, so "fit width" becomes
        // fit_width. The cast matters because std::isalnum is undefined for negative char values.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(ZoomMath, ClampHoldsEveryValueInRangeIncludingNonFiniteOnes)
{
    EXPECT_EQ(ZoomMath::clamp(0), 0.02);
    EXPECT_EQ(ZoomMath::clamp(1000), 40);
    EXPECT_EQ(ZoomMath::clamp(inf), 40);
    EXPECT_EQ(ZoomMath::clamp(-inf), 0.02);
    // NaN compares false with everything, so a clamp made of plain comparisons could let it
    // through; here it must become the lower limit.
    EXPECT_EQ(ZoomMath::clamp(zoomNan), 0.02);
    EXPECT_EQ(ZoomMath::clamp(1.5), 1.5);
}

TEST(ZoomMath, ZoomedPastFitOnlyInFreeModeBeyondFivePercent)
{
    // The limit itself does not count: 1.05 times the fit is not yet past it.
    EXPECT_FALSE(ZoomMath::isZoomedPastFit(ZoomMode::free(), 1.05, 1.0));
    EXPECT_TRUE(ZoomMath::isZoomedPastFit(ZoomMode::free(), 1.0500001, 1.0));
    for (const ZoomMode& mode : ZoomMode::presets())
        EXPECT_FALSE(ZoomMath::isZoomedPastFit(mode, 30, 1.0)) << mode.id().toStdString();
}

struct SliderCase {
    double magnification;
    double lower;
    double upper;
    double position;
};
class SliderMapping : public testing::TestWithParam<SliderCase> { };

// The scale is logarithmic: in the range 0.2 to 2.0 the middle is 0.2 times the square root of 10,
// about 0.632, and not 1.1.
TEST_P(SliderMapping, PositionsAndMagnificationsRoundTrip)
{
    const SliderCase& c = GetParam();
    EXPECT_NEAR(ZoomMath::sliderPosition(c.magnification, c.lower, c.upper), c.position, 1e-9);
    // The way back is checked just for values inside a usable range. 7.0 is held at position 1,
    // which leads back to 2.0, and NaN fails the comparisons and is skipped.
    if (c.lower > 0 && c.upper > c.lower && c.magnification >= c.lower && c.magnification <= c.upper)
        EXPECT_NEAR(ZoomMath::magnificationForSliderPosition(c.position, c.lower, c.upper), c.magnification, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Ranges, SliderMapping,
    testing::Values(SliderCase { 0.2, 0.2, 2.0, 0.0 }, SliderCase { 0.2 * std::sqrt(10.0), 0.2, 2.0, 0.5 },
        SliderCase { 2.0, 0.2, 2.0, 1.0 }, SliderCase { 7.0, 0.2, 2.0, 1.0 }, // beyond the top
        SliderCase { 0.01, 0.2, 2.0, 0.0 }, // below fit
        SliderCase { 1.0, 0.0, 2.0, 0.0 }, // fit not known yet
        SliderCase { 1.0, 3.0, 2.0, 0.0 }, // fit above 400 %
        SliderCase { zoomNan, 0.2, 2.0, 0.0 }));

// Positions outside 0 to 1 are held at the ends. A range that is upside down or starts at 0 gives
// its lower bound.
TEST(ZoomMath, SliderEndsAndUnusableRanges)
{
    EXPECT_DOUBLE_EQ(ZoomMath::magnificationForSliderPosition(-1, 0.2, 2.0), 0.2);
    EXPECT_DOUBLE_EQ(ZoomMath::magnificationForSliderPosition(9, 0.2, 2.0), 2.0);
    EXPECT_DOUBLE_EQ(ZoomMath::magnificationForSliderPosition(0.5, 3.0, 2.0), 3.0);
    EXPECT_DOUBLE_EQ(ZoomMath::magnificationForSliderPosition(0.5, 0.0, 2.0), 0.0);
}

TEST(ZoomMode, TitlesIdsAndEquality)
{
    // 12.5 is rounded up in the title, while the id of a percent mode keeps its decimal.
    EXPECT_EQ(ZoomMode::percent(0.125).title(), QStringLiteral("13%"));
    EXPECT_EQ(ZoomMode::percent(1.0).title(), QStringLiteral("100%"));
    EXPECT_EQ(ZoomMode::percent(1.0).id(), QStringLiteral("percent-1.0"));
    EXPECT_EQ(ZoomMode::fitWidth().id(), QStringLiteral("fitWidth"));
    QStringList titles;
    for (const ZoomMode& mode : ZoomMode::presets())
        titles << mode.title();
    EXPECT_EQ(titles, (QStringList { "Fit in Window", "Fit Width", "Fit Height", "100%", "200%", "400%" }));
    EXPECT_EQ(ZoomMode::percent(2), ZoomMode::percent(2.0));
    EXPECT_NE(ZoomMode::percent(2), ZoomMode::percent(1.5));
    // Percent modes compare by their number, and NaN is not equal to itself.
    EXPECT_NE(ZoomMode::percent(zoomNan), ZoomMode::percent(zoomNan));
    EXPECT_EQ(ZoomMode::free(), ZoomMode::free());
}

TEST(ZoomController, StartsEmptyAndIgnoresCommandsWithoutADisplay)
{
    ZoomController controller;
    EXPECT_EQ(controller.magnification(), 0);
    EXPECT_EQ(controller.fitMagnification(), 0);
    EXPECT_EQ(controller.actualMagnification(), 1.0);
    EXPECT_EQ(controller.mode(), ZoomMode::fit());
    EXPECT_EQ(controller.originalScaleFactor(), 1.0);
    EXPECT_EQ(controller.visibleCenterFraction(), QPointF(0.5, 0.5));
    controller.zoomIn();
    controller.setMagnification(3);
    controller.applyMode(ZoomMode::percent(1));
    EXPECT_EQ(controller.magnification(), 0);
}

// Two of the five calls change something: the first magnification and the first mode. The repeats,
// and a centre equal to the initial one, must stay silent.
TEST(ZoomController, AnnouncesOnlyRealChanges)
{
    ZoomController controller;
    int changes = 0;
    QObject::connect(&controller, &ZoomController::changed, [&] { ++changes; });
    controller.setMagnificationValue(2);
    controller.setMagnificationValue(2);
    controller.setMode(ZoomMode::percent(1));
    controller.setMode(ZoomMode::percent(1.0));
    controller.setVisibleCenterFraction({ 0.5, 0.5 });
    EXPECT_EQ(changes, 2);
}

TEST(ZoomController, InstalledCommandsReachTheDisplayUntilUninstalled)
{
    ZoomController controller;
    double set = 0;
    // The other commands stay empty, so zoomIn below finds nothing to call.
    controller.install({ .setMagnification = [&](double m) { set = m; } });
    controller.setMagnification(1.5);
    controller.zoomIn(); // not installed: nothing
    EXPECT_EQ(set, 1.5);
    controller.uninstall();
    // After uninstalling, the 3 must not reach the lambda, so the value stays at 1.5.
    controller.setMagnification(3);
    EXPECT_EQ(set, 1.5);
}

} // namespace
