#include "ToolkitTestSupport.h"

#include "BranwickUI/CompareAnalysisViews.h"
#include "BranwickUI/PopupPlacement.h"
#include "BranwickUI/WindowFrameMemory.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace Placement = BranwickUI::PopupPlacement;

namespace {

struct PopupPlacementCase {
    const char* name;
    QRect anchor;
    Placement::Alignment alignment;
    QPoint expected;
};

class PopupPosition : public testing::TestWithParam<PopupPlacementCase> { };

// A 200 x 100 popup on a screen of 1000 x 800 whose top 30 points the desktop's bar takes.
TEST_P(PopupPosition, OpensBesideItsAnchorInsideTheScreen)
{
    const QRect available(0, 30, 1000, 770);
    const PopupPlacementCase& c = GetParam();
    EXPECT_EQ(Placement::position(QSize(200, 100), c.anchor, available, 4, c.alignment), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupPosition,
    testing::Values(
        // Room below: centred under the anchor, 4 points down.
        PopupPlacementCase { "below", QRect(400, 100, 100, 20), Placement::Alignment::centred, QPoint(350, 124) },
        // The legend at the bottom of the viewer: above it.
        PopupPlacementCase { "above", QRect(800, 760, 100, 20), Placement::Alignment::centred, QPoint(750, 656) },
        // At the right edge: pulled in so that its right edge is the screen's.
        PopupPlacementCase { "rightEdge", QRect(940, 100, 60, 20), Placement::Alignment::centred, QPoint(800, 124) },
        PopupPlacementCase { "leftEdge", QRect(0, 100, 40, 20), Placement::Alignment::centred, QPoint(0, 124) },
        // No room below nor above (an anchor as tall as the screen): at the bottom of the screen.
        PopupPlacementCase { "neither", QRect(300, 40, 100, 740), Placement::Alignment::centred, QPoint(250, 700) },
        // A field's list starts at the field's left edge, and flips above it at the bottom.
        PopupPlacementCase { "leading", QRect(120, 300, 300, 22), Placement::Alignment::leading, QPoint(120, 326) },
        PopupPlacementCase {
            "leadingAbove", QRect(120, 770, 300, 22), Placement::Alignment::leading, QPoint(120, 666) }),
    [](const testing::TestParamInfo<PopupPlacementCase>& info) { return std::string(info.param.name); });

TEST(PopupInside, ALargerPopupKeepsItsTopLeftCornerOnTheScreen)
{
    const QRect available(0, 30, 1000, 770);
    EXPECT_EQ(Placement::inside(QRect(-50, -50, 1200, 900), available), QPoint(0, 30));
    EXPECT_EQ(Placement::inside(QRect(900, 700, 200, 200), available), QPoint(800, 600));
    EXPECT_EQ(Placement::inside(QRect(10, 40, 20, 20), available), QPoint(10, 40));
}

// The viewer's clipping legend sits at the bottom of the viewer; with the window at the bottom of
// the screen its thresholds popup opens above the legend, on the screen. (The table above covers
// the screen's sides.)
TEST(ClippingThresholdsPopup, OpensAboveTheLegendAtTheBottomOfTheScreen)
{
    ToolkitTest::Preferences preferences;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    auto window = std::make_unique<QWidget>();
    window->setGeometry(available.center().x() - 150, available.bottom() - 200, 300, 200);
    auto* chip = new BranwickUI::ClippingLegendChip(&preferences.settings, window.get());
    chip->adjustSize();
    chip->move(window->width() - chip->width() - 8, window->height() - chip->height() - 8);
    window->show();
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return window->isVisible(); }));
    QWidget* popup = chip->showThresholds();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return popup->isVisible(); }));
    const QRect shown(popup->pos(), popup->size());
    EXPECT_TRUE(available.contains(shown))
        << shown.x() << ", " << shown.y() << " " << shown.width() << " x " << shown.height();
    const QRect chipOnScreen(chip->mapToGlobal(QPoint(0, 0)), chip->size());
    EXPECT_LE(shown.bottom(), chipOnScreen.top()) << "above the legend, which has no room below it";
    popup->close();
}

// A palette's frame, place and size, is remembered when the user moves or resizes it and when it
// goes, and a new window of the kind takes it.
TEST(WindowFrameMemory, RemembersWhereAndHowLargeTheWindowWasLeft)
{
    ToolkitTest::Preferences preferences;
    const QString key = QStringLiteral("magnifierPalette");
    {
        QWidget first(nullptr, Qt::Tool);
        first.resize(180, 258);
        EXPECT_FALSE(BranwickUI::WindowFrameMemory::install(&first, preferences.settings, key)) << "none stored yet";
        first.show();
        ASSERT_TRUE(ToolkitTest::waitUntil([&] { return first.isVisible(); }));
        first.move(140, 120);
        first.resize(300, 378);
        ToolkitTest::spin();
        first.hide();
    }
    ASSERT_TRUE(preferences.settings.contains(key));
    QWidget second(nullptr, Qt::Tool);
    second.resize(180, 258);
    EXPECT_TRUE(BranwickUI::WindowFrameMemory::install(&second, preferences.settings, key));
    second.show();
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return second.isVisible(); }));
    EXPECT_EQ(second.size(), QSize(300, 378));
    EXPECT_EQ(second.pos(), QPoint(140, 120));
}

} // namespace
