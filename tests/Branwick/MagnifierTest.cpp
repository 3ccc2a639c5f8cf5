/*
 * Checks the magnifier from its plain values up to its state. The first tests cover percent steps,
 * stored settings, glass geometry and key bindings, which need no model. The later ones drive a
 * model through toggle, setReading, clearReading and dismiss, and compare the log of its cursor
 * callback with the expected hides and shows. Order matters there: a reading hides the cursor once
 * the glass is on, and the log must end with the cursor shown.
 */
#include "Branwick/Magnifier.h"
#include "Branwick/MagnifierModel.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace Branwick;

namespace {

TEST(MagnifierStep, SnapsAndClampsEveryPercent)
{
    // Steps lie 25 apart here, so the nearest one wins: the midpoint between 100 and 125 is 112.5,
    // which sends 112 down and 113 up. Values outside 100 to 800 go to the nearer end.
    const std::pair<int, int> cases[] = { { 112, 100 }, { 113, 125 }, { 790, 800 }, { 0, 100 }, { 5000, 800 },
        { 200, 200 }, { 137, 125 }, { 138, 150 } };
    for (const auto& [given, stored] : cases)
        EXPECT_EQ(MagnifierStep(given).percent(), stored) << given;
    EXPECT_EQ(MagnifierStep::allSteps().front().percent(), 100);
    EXPECT_EQ(MagnifierStep::allSteps().back().percent(), 800);
    EXPECT_EQ(MagnifierStep(200).title(), QStringLiteral("200 %"));
    // The diameter grows with the percentage: 70 points at 100 % become 140 at 200 %.
    EXPECT_DOUBLE_EQ(MagnifierStep(200).glassDiameter(1.0), 140);
    // Stepping past either end stays at that end and does not wrap round.
    EXPECT_EQ(MagnifierStep(800).stepped(1).percent(), 800);
    EXPECT_EQ(MagnifierStep(100).stepped(-1).percent(), 100);
}

TEST(MagnifierCoverage, ScalesHelpTextsAndStoredValues)
{
    EXPECT_EQ(help(MagnifierCoverage::standard), QStringLiteral("70 pt at 100 %, showing 140 pixels"));
    EXPECT_EQ(help(MagnifierCoverage::huge), QStringLiteral("250 pt at 100 %, showing 500 pixels"));
    // 250 is the point size in the help text of huge, not a raw value, so it is refused here and
    // falls back to standard when read from the settings below.
    EXPECT_EQ(magnifierCoverageFromRaw(250), std::nullopt);
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("magnifier-test"));
    // These settings are a real file in the user's scope, so values left by an interrupted run are
    // cleared first, and the test's own at the end.
    settings.clear();
    EXPECT_EQ(storedMagnifierCoverage(&settings), MagnifierCoverage::standard);
    settings.setValue(magnifierCoverageKey, 250);
    EXPECT_EQ(storedMagnifierCoverage(&settings), MagnifierCoverage::standard);
    settings.setValue(magnifierCoverageKey, 300);
    EXPECT_EQ(storedMagnifierCoverage(&settings), MagnifierCoverage::extraLarge);
    EXPECT_EQ(preferredMagnifierStyle(&settings), MagnifierStyle::glass);
    settings.setValue(magnifierStyleKey, QStringLiteral("Palette"));
    // Style names are matched with their case: "Palette" is unknown and gives the default, glass.
    EXPECT_EQ(preferredMagnifierStyle(&settings), MagnifierStyle::glass);
    settings.setValue(magnifierStyleKey, QStringLiteral("palette"));
    EXPECT_EQ(preferredMagnifierStyle(&settings), MagnifierStyle::palette);
    EXPECT_TRUE(MagnifierPaletteDefaults::showsPixelColour(&settings));
    settings.clear();
}

struct GeometryCase {
    const char* name;
    int percent;
    // Already multiplied by the percentage, before any limit from the viewer.
    double wanted; // points
    QSizeF viewer;
    double displayScale;
    double scaleFactor;
    double diameter;
    double sourcePixels;
};
class GlassGeometry : public testing::TestWithParam<GeometryCase> { };

TEST_P(GlassGeometry, DiameterAndSourceSquare)
{
    const GeometryCase& c = GetParam();
    const double d = MagnifierGeometry::fittedDiameter(c.wanted, c.viewer);
    EXPECT_NEAR(d, c.diameter, 1e-9) << c.name;
    EXPECT_NEAR(MagnifierGeometry::sourcePixels(c.percent, d, c.displayScale, c.scaleFactor), c.sourcePixels, 1e-9)
        << c.name;
}

// The source side is diameter * display scale * scale factor / (percent / 100). For the capped
// case, 999.6 is cut to 720, nine tenths of the shorter side 800, and 720 * 2 / 4 gives 360. A
// display scale of 0.5 is raised to 1, and an empty viewer sets no cap.
INSTANTIATE_TEST_SUITE_P(Cases, GlassGeometry,
    testing::Values(GeometryCase { "standard 200", 200, 140, { 1000, 800 }, 2, 1, 140, 140 },
        GeometryCase { "standard 800", 800, 560, { 1000, 800 }, 2, 1, 560, 140 },
        GeometryCase { "huge 400 capped", 400, 999.6, { 1000, 800 }, 2, 1, 720, 360 },
        GeometryCase { "preview quarter", 200, 140, { 1000, 800 }, 2, 0.25, 140, 35 },
        GeometryCase { "scale 1 counts as 1", 100, 70, { 1000, 800 }, 0.5, 1, 70, 70 },
        GeometryCase { "empty viewer", 200, 140, { 0, 0 }, 1, 1, 140, 70 }));

TEST(MagnifierGeometry, GlassCentreStaysInsideTheViewer)
{
    // The radius is 70, so the centre keeps at least 70 from the edges: x 10 moves to 70, while y
    // 300 is left alone.
    EXPECT_EQ(MagnifierGeometry::glassCentre({ 10, 300 }, 140, { 1000, 800 }), QPointF(70, 300));
    EXPECT_EQ(MagnifierGeometry::glassCentre({ 990, 795 }, 140, { 1000, 800 }), QPointF(930, 730));
    // A viewer 100 wide cannot hold a glass of 140, so x becomes the middle, 50.
    EXPECT_EQ(MagnifierGeometry::glassCentre({ 10, 10 }, 140, { 100, 800 }), QPointF(50, 70));
    EXPECT_EQ(MagnifierGeometry::glassCentre({ 0, 0 }, 140, { 0, 0 }), QPointF(0, 0));
}

TEST(MagnifierKeyBinding, CharactersAndKeypad)
{
    EXPECT_EQ(MagnifierKeyBinding::commandForCharacters({ QStringLiteral("=") }), MagnifierKey::increase);
    EXPECT_EQ(MagnifierKeyBinding::commandForCharacters({ QStringLiteral("_"), QStringLiteral("-") }),
        MagnifierKey::decrease);
    EXPECT_EQ(MagnifierKeyBinding::commandForCharacters({ QStringLiteral("a") }), std::nullopt);
    EXPECT_EQ(MagnifierKeyBinding::commandForKeypadKey(Qt::Key_Plus), MagnifierKey::increase);
}

class MagnifierModelTest : public testing::Test {
protected:
    // The callback logs true for a hide and false for a show, so tests can check the order and
    // number of calls.
    MagnifierModel model { [this](bool hidden) { cursorCalls.push_back(hidden); } };
    std::vector<bool> cursorCalls;
    const PointerReading reading { { 0.5, 0.5 }, { 10, 10 } };
};

TEST_F(MagnifierModelTest, StartsOffAtTwoHundredPercent)
{
    EXPECT_FALSE(model.isOn());
    EXPECT_EQ(model.step().percent(), 200);
    EXPECT_EQ(model.activeStyle(), std::nullopt);
    EXPECT_EQ(model.reading(), std::nullopt);
    EXPECT_FALSE(model.dismiss());
    EXPECT_FALSE(model.adjustStep(-1));
    EXPECT_TRUE(cursorCalls.empty());
}

// With true as second argument, toggling another style switches to it while on; toggling the
// active style turns the magnifier off. The palette had already shown the cursor, so turning off
// adds no third call.
TEST_F(MagnifierModelTest, AlternateToggleSwitchesStylesThenTurnsOff)
{
    EXPECT_TRUE(model.toggle(MagnifierStyle::glass, false));
    EXPECT_TRUE(model.showsGlass());
    model.setReading(reading);
    EXPECT_TRUE(model.cursorHidden());
    EXPECT_TRUE(model.toggle(MagnifierStyle::palette, true));
    EXPECT_TRUE(model.isOn());
    EXPECT_EQ(model.activeStyle(), MagnifierStyle::palette);
    EXPECT_FALSE(model.cursorHidden()); // the palette does not hide it
    EXPECT_TRUE(model.toggle(MagnifierStyle::palette, true));
    EXPECT_FALSE(model.isOn());
    EXPECT_EQ(model.reading(), std::nullopt);
    EXPECT_EQ(cursorCalls, (std::vector<bool> { true, false }));
}

TEST_F(MagnifierModelTest, CursorIsHiddenAndShownInPairsAsThePointerComesAndGoes)
{
    model.toggle(MagnifierStyle::glass, false);
    for (int pass = 0; pass < 3; ++pass) {
        model.setReading(reading);
        // A second reading in the same pass must not hide the cursor again: three passes log three
        // pairs, and dismiss closes the fourth.
        model.setReading(PointerReading { { 0.6, 0.5 }, { 12, 10 } });
        model.clearReading();
    }
    model.setReading(reading);
    EXPECT_TRUE(model.dismiss());
    EXPECT_EQ(cursorCalls, (std::vector<bool> { true, false, true, false, true, false, true, false }));
}

TEST(MagnifierModel, ShowsTheCursorAgainWhenDestroyedWhileHidingIt)
{
    std::vector<bool> calls;
    {
        MagnifierModel model([&](bool hidden) { calls.push_back(hidden); });
        model.toggle(MagnifierStyle::glass, false);
        model.setReading(PointerReading { { 0.5, 0.5 }, { 1, 1 } });
    }
    EXPECT_EQ(calls, (std::vector<bool> { true, false }));
}

TEST_F(MagnifierModelTest, StepKeysWorkOnlyWhileOn)
{
    model.toggle(MagnifierStyle::glass, false);
    EXPECT_TRUE(model.adjustStep(1));
    EXPECT_EQ(model.step().percent(), 225);
    model.setStep(800);
    // True although the step is already at its maximum: the result tells that the magnifier is on,
    // not that the step changed.
    EXPECT_TRUE(model.adjustStep(1));
    EXPECT_EQ(model.step().percent(), 800);
    model.toggle(MagnifierStyle::glass, false);
    EXPECT_FALSE(model.adjustStep(-1));
    EXPECT_EQ(model.step().percent(), 800);
}

} // namespace
