/*
 * Tests the two buses that connect compare panes: one passes zoom and centre from a leading pane
 * to its followers, the other carries the point under the cursor. The first tests call the buses
 * directly, with plain addresses or numbers standing for panes. The SyncedViews tests then wire
 * two real image views to one sync bus: a zoom set on a controller makes its view report, the
 * report is published, and the bus calls the other view. The reports are recorded on the way, so
 * an echo from the follower shows up as an extra entry.
 */
#include "ToolkitTestSupport.h"

#include "BranwickUI/CompareInspectorBus.h"
#include "BranwickUI/CompareSyncBus.h"
#include "BranwickUI/ZoomableImageView.h"

#include "Branwick/ZoomController.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using BranwickUI::CompareInspectorBus;
using BranwickUI::CompareSyncBus;
using BranwickUI::ZoomableImageView;
using State = CompareSyncBus::State;

namespace {

// Used for their addresses alone, which serve as the followers' identities; the values are never
// read.
int paneA = 0;
int paneB = 0;
int paneC = 0;

TEST(CompareSyncBus, DeliversToEveryOtherFollowerOnlyWhileEnabled)
{
    CompareSyncBus bus;
    // An entry appears when a callback first runs, so an empty map proves that nobody was called.
    // Reading with [] would add an entry, hence count() for the pane that must have none.
    std::map<const void*, std::vector<State>> received;
    for (const void* pane :
        { static_cast<const void*>(&paneA), static_cast<const void*>(&paneB), static_cast<const void*>(&paneC) })
        bus.registerFollower(pane, [&received, pane](const State& state) { received[pane].push_back(state); });
    const State state { 2.0, { 0.25, 0.75 } };

    bus.publish(&paneA, state);
    EXPECT_TRUE(received.empty()) << "sync off";
    EXPECT_EQ(bus.generation(), 0u);

    bus.setEnabled(true);
    bus.publish(&paneA, state);
    EXPECT_EQ(received.count(&paneA), 0u) << "the leader is not called back";
    EXPECT_EQ(received[&paneB], std::vector<State> { state });
    EXPECT_EQ(received[&paneC], std::vector<State> { state });
    // The generation counts publishes, not distinct states: one from A and two equal ones from B
    // make 3.
    bus.publish(&paneB, state);
    bus.publish(&paneB, state);
    EXPECT_EQ(bus.generation(), 3u);

    bus.setEnabled(false);
    EXPECT_EQ(bus.generation(), 0u);
    EXPECT_EQ(bus.followerCount(), 3u) << "turning sync off keeps the followers";
    // Switching on again starts from 0 and does not resume at 3.
    bus.setEnabled(true);
    EXPECT_EQ(bus.generation(), 0u);
}

TEST(CompareSyncBus, RegistrationsReplaceAndFollowersMayLeaveDuringDelivery)
{
    CompareSyncBus bus;
    bus.setEnabled(true);
    int first = 0;
    int second = 0;
    int other = 0;
    // Both registrations use the same identity, so the second callback takes the place of the
    // first, and one publish must raise second alone.
    bus.registerFollower(&paneA, [&](const State&) { ++first; });
    bus.registerFollower(&paneA, [&](const State&) { ++second; });
    // A follower that takes another one out while it is called: this delivery still reaches it.
    bus.registerFollower(&paneB, [&](const State&) { bus.unregisterFollower(&paneC); });
    bus.registerFollower(&paneC, [&](const State&) { ++other; });
    bus.unregisterFollower(reinterpret_cast<const void*>(0x1)); // not registered: nothing happens
    // No follower is registered under a null identity, so none is left out as the leader and B's
    // callback gets to run.
    bus.publish(nullptr, State {});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(other, 1);
    bus.publish(nullptr, State {});
    EXPECT_EQ(other, 1);
}

// Two states and whether they count as close under the tolerances the test passes: 0.25 for the
// zoom and 0.125 for each axis of the centre.
struct CloseCase {
    State a;
    State b;
    bool close;
};

class SyncStateCloseness : public testing::TestWithParam<CloseCase> { };

TEST_P(SyncStateCloseness, UsesInclusiveTolerancesPerAxis)
{
    EXPECT_EQ(GetParam().a.isClose(GetParam().b, 0.25, 0.125), GetParam().close);
}

// Each comparison with NaN is false, so a check written as "not further apart than" would call
// such states close. The cases using it require the opposite.
const double nan = std::numeric_limits<double>::quiet_NaN();

// The boundary values are exact in binary, so 1.25 - 1.0 is precisely 0.25 and tests the inclusive
// limit. The centre moved by 0.125 on both axes lies about 0.177 away in a straight line, which
// would fail if the distance were measured that way.
INSTANTIATE_TEST_SUITE_P(Cases, SyncStateCloseness,
    testing::Values(CloseCase { { 1.0, { 0.5, 0.5 } }, { 1.25, { 0.5, 0.5 } }, true }, // exactly the zoom tolerance
        CloseCase { { 1.0, { 0.5, 0.5 } }, { 1.3, { 0.5, 0.5 } }, false },
        CloseCase { { 1.0, { 0.5, 0.5 } }, { 1.0, { 0.625, 0.375 } }, true }, // each axis on its own
        CloseCase { { 1.0, { 0.5, 0.5 } }, { 1.0, { 0.5, 0.7 } }, false },
        CloseCase { { nan, { 0.5, 0.5 } }, { nan, { 0.5, 0.5 } }, false },
        CloseCase { { 1.0, { nan, 0.5 } }, { 1.0, { 0.5, 0.5 } }, false }));

TEST(CompareSyncBus, MagnificationAndUsableSizes)
{
    // The result is the product of both arguments held between 0.02 and 40: 0.01 is raised, 50 is
    // lowered, and 2 * 0.5 passes as 1. NaN ends at the lower bound.
    EXPECT_DOUBLE_EQ(CompareSyncBus::magnification(0.01, 1.0), 0.02);
    EXPECT_DOUBLE_EQ(CompareSyncBus::magnification(50, 1.0), 40);
    EXPECT_DOUBLE_EQ(CompareSyncBus::magnification(2, 0.5), 1);
    EXPECT_DOUBLE_EQ(CompareSyncBus::magnification(nan, 1.0), 0.02);
    // Both sides must be greater than 1, so a width of exactly 1 fails even beside a height of
    // 100.
    EXPECT_FALSE(CompareSyncBus::isUsableSize(1, 100));
    EXPECT_TRUE(CompareSyncBus::isUsableSize(1.5, 1.5));
}

TEST(CompareInspectorBus, ALeavingPaneClearsOnlyItsOwnPoint)
{
    CompareInspectorBus bus;
    QSignalSpy changes(&bus, &CompareInspectorBus::changed);
    bus.publish(QPointF(0.25, 0.5), 1);
    bus.publish(std::nullopt, 2); // B reports leaving: A's point stays
    EXPECT_EQ(bus.point(), QPointF(0.25, 0.5));
    EXPECT_EQ(bus.sourceItemID(), 1);
    // The second argument decides whether an item also gets a point that came from another one.
    // Item 1 published the point and gets it either way.
    EXPECT_EQ(bus.pointFor(2, false), std::nullopt);
    EXPECT_EQ(bus.pointFor(2, true), QPointF(0.25, 0.5));
    EXPECT_EQ(bus.pointFor(1, false), QPointF(0.25, 0.5));
    bus.publish(QPointF(0.25, 0.5), 1);
    EXPECT_EQ(changes.count(), 1) << "the same point again changes nothing";
    bus.publish(std::nullopt, 1);
    EXPECT_EQ(bus.point(), std::nullopt);
    EXPECT_EQ(bus.sourceItemID(), std::nullopt);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(bus.pointFor(1, true), std::nullopt);
}

// Two image views of one window on one bus, as two compare panes wire them.
class SyncedViews : public testing::Test {
protected:
    SyncedViews()
    {
        bus.setEnabled(true);
        for (int index = 0; index < 2; ++index) {
            auto view = std::make_unique<ZoomableImageView>();
            view->setController(&controllers[index]);
            ZoomableImageView* raw = view.get();
            view->setOnUserZoomOrPan([this, raw](const State& state) {
                reports.push_back(state);
                bus.publish(raw->syncIdentity(), state);
            });
            view->setSyncTarget(
                [this](CompareSyncBus::Identity identity, ZoomableImageView::SyncFollower follower) {
                    bus.registerFollower(identity, std::move(follower));
                },
                [this](CompareSyncBus::Identity identity) { bus.unregisterFollower(identity); });
            // The size is set before the images arrive, so the fit is worked out for 400 by 300:
            // roughly 400 / 2000 = 0.2 for the first image and 0.1 for the second.
            view->resize(400, 300);
            view->show();
            views.push_back(std::move(view));
        }
        views[0]->setImage(image(2000, 1500));
        views[1]->setImage(image(4000, 3000)); // fits at half the first one's magnification
        QCoreApplication::processEvents();
    }

    // Builds an image of one level with four bytes per pixel. The pixels are left unpainted,
    // because these tests look at zoom and position and not at colours.
    static Branwick::ViewerImageRef image(int width, int height)
    {
        auto made = std::make_shared<Branwick::ViewerImage>();
        Branwick::ViewerImage::Level level;
        level.width = width;
        level.height = height;
        level.bytesPerRow = width * 4;
        // Widened before the multiplication, so the byte count is not computed in int.
        level.pixels.resize(std::size_t(level.bytesPerRow) * height);
        made->levels.push_back(std::move(level));
        made->fileWidth = width;
        made->fileHeight = height;
        return made;
    }

    // Members are destroyed in reverse order, so the views go before the controllers and the bus.
    // A view unregisters itself when it goes and needs the bus alive for that.
    CompareSyncBus bus;
    Branwick::ZoomController controllers[2];
    std::vector<std::unique_ptr<ZoomableImageView>> views;
    std::vector<State> reports;
};

TEST_F(SyncedViews, AUserZoomLeadsAndTheFollowerShowsTheSamePixelsWithoutEchoing)
{
    ZoomableImageView& leader = *views[0];
    ZoomableImageView& follower = *views[1];
    // Counts as a user's zoom, so the view reports it and the bus moves the follower. Had the
    // follower reported its own change in turn, there would be two reports.
    controllers[0].setMagnification(1.0);
    ASSERT_EQ(reports.size(), 1u) << "only the leader reports";
    EXPECT_NEAR(reports[0].zoomRelativeToActual, 1.0 / leader.actualMagnification(), 1e-9);
    EXPECT_NEAR(follower.magnification(), 1.0, 1e-9);
    EXPECT_EQ(follower.mode(), Branwick::ZoomMode::free());
    EXPECT_NEAR(controllers[1].visibleCenterFraction().x(), controllers[0].visibleCenterFraction().x(), 0.01);

    // A move within the tolerances since the last report is not reported again.
    controllers[0].setMagnification(1.0005);
    EXPECT_EQ(reports.size(), 1u);

    // Scrolling with the wheel publishes into the controller but leads nothing.
    QWheelEvent wheel(QPointF(200, 150), leader.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(leader.viewport(), &wheel);
    EXPECT_EQ(reports.size(), 1u);

    // An arrow pan does, and the follower takes the same centre.
    leader.setIsActivePane([] { return true; });
    QTest::keyClick(&leader, Qt::Key_Right, Qt::AltModifier);
    leader.setArrowsAlwaysNavigate(true);
    QTest::keyClick(&leader, Qt::Key_Right, Qt::AltModifier);
    // A lower bound, because the key is pressed once before and once after arrows are set to
    // navigate, and the test does not fix which press pans. The last report is the one the
    // follower must match.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_NEAR(controllers[1].visibleCenterFraction().x(), reports.back().visibleCenter.x(), 0.01);
}

TEST_F(SyncedViews, AFollowerNeverShowsItsImageSmallerThanFit)
{
    // The follower's fit is roughly 0.1, so following the leader down to 0.02 would shrink the
    // image below it. The follower has to stop at the fit.
    const double fit = views[1]->fitMagnification();
    views[0]->setMagnificationCommand(0.02); // the smallest zoom there is
    EXPECT_NEAR(views[1]->magnification(), fit, 1e-9);
}

TEST_F(SyncedViews, BroadcastReportsTheCurrentStateOnceAndAGoneViewLeavesTheBus)
{
    // Nothing has been zoomed by a user yet, so this first broadcast is also the first report.
    controllers[0].broadcastCurrentState();
    EXPECT_EQ(reports.size(), 1u);
    controllers[0].broadcastCurrentState();
    EXPECT_EQ(reports.size(), 1u) << "unchanged since the last report";
    EXPECT_EQ(bus.followerCount(), 2u);
    views.pop_back();
    EXPECT_EQ(bus.followerCount(), 1u);
}

} // namespace
