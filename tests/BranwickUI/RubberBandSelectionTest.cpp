// The rubber band over a host of hand-placed frames: its step curve and combination as tables, then
// drags, suppression, modifiers and the auto-scroll loop.

#include "BranwickUI/RubberBandSelection.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>

using namespace BranwickUI;

namespace {

// One pointer position and the scroll step it must give: y and height are in view points, and a
// negative step scrolls towards the top.
struct StepCase {
    double y;
    double height;
    double step;
};

class EdgeScrollSteps : public testing::TestWithParam<StepCase> { };

TEST_P(EdgeScrollSteps, RiseTowardsTheEdges)
{
    const StepCase& c = GetParam();
    EXPECT_DOUBLE_EQ(RubberBand::edgeScrollStep(c.y, c.height), c.step) << c.y << " in " << c.height;
}

// The steps fit a straight line: 6 plus 39 times the depth into the zone, as a fraction of the
// zone. At y 10 of 600 the pointer is 30 points into a 40-point zone, so 6 + 39 × 0.75 = 35.25.
// One point in gives 6 + 39 × 0.025 = 6.975, so the step jumps from 0 to about 6 at the border. A
// zone takes no more than half the height, which keeps the two from overlapping in a low view. A
// height that is zero, negative or not a number gives no step.
INSTANTIATE_TEST_SUITE_P(Pointers, EdgeScrollSteps,
    testing::Values(StepCase { 10, 600, -35.25 }, // 10 points below the top edge
        StepCase { 0, 600, -45 }, StepCase { -300, 600, -45 }, // above the grid: clamped
        StepCase { 700, 600, 45 }, // 100 points below the bottom edge
        StepCase { 40, 600, 0 }, StepCase { 39, 600, -6.975 }, // the top zone's inner border
        StepCase { 560, 600, 0 }, StepCase { 561, 600, 6.975 }, StepCase { 300, 600, 0 },
        StepCase { 15, 60, -25.5 }, // a 60-point area: zones of 30
        StepCase { 45, 60, 25.5 }, StepCase { 10, 0, 0 }, // not measured yet
        StepCase { 10, std::numeric_limits<double>::quiet_NaN(), 0 }, StepCase { 10, -5, 0 }));

// The baseline is the selection as it was when the band began, and the hits are the items under
// the band now.
struct CombineCase {
    ItemIDSet hits;
    ItemIDSet baseline;
    Qt::KeyboardModifiers modifiers;
    ItemIDSet result;
};

class Combinations : public testing::TestWithParam<CombineCase> { };

TEST_P(Combinations, MergeWithTheBaseline)
{
    const CombineCase& c = GetParam();
    EXPECT_EQ(RubberBand::combineSelection(c.hits, c.baseline, RubberBand::combinationFor(c.modifiers)), c.result);
}

// With hits { 2, 3 } over baseline { 1, 2 }, no modifier replaces and gives { 2, 3 }, Shift joins
// and gives { 1, 2, 3 }, and Ctrl flips each hit, so 2 drops out, 3 comes in and 1 stays. Alt
// counts as no modifier. An empty band therefore clears the selection only when it replaces.
INSTANTIATE_TEST_SUITE_P(Modifiers, Combinations,
    testing::Values(CombineCase { {}, { 1, 2 }, Qt::NoModifier, {} },
        CombineCase { {}, { 1, 2 }, Qt::ShiftModifier, { 1, 2 } },
        CombineCase { {}, { 1, 2 }, Qt::ControlModifier, { 1, 2 } },
        CombineCase { { 2, 3 }, { 1, 2 }, Qt::NoModifier, { 2, 3 } },
        CombineCase { { 2, 3 }, { 1, 2 }, Qt::ShiftModifier, { 1, 2, 3 } },
        CombineCase { { 2, 3 }, { 1, 2 }, Qt::ControlModifier, { 1, 3 } },
        CombineCase { { 2, 3 }, { 1, 2 }, Qt::ControlModifier | Qt::ShiftModifier, { 1, 3 } }, // Ctrl wins
        CombineCase { { 2, 3 }, { 1, 2 }, Qt::AltModifier, { 2, 3 } }));

// The per-item rule and the set rule must agree, or an item asked about alone would differ from
// the selection written. Three combinations by hit by baseline membership make 12 cases, each run
// on sets holding at most item 1.
TEST(Combinations, OneItemFollowsTheSameRule)
{
    for (const auto combination :
        { RubberBand::Combination::replace, RubberBand::Combination::toggle, RubberBand::Combination::extend }) {
        for (const bool hit : { false, true }) {
            for (const bool inBaseline : { false, true }) {
                const ItemIDSet combined = RubberBand::combineSelection(
                    hit ? ItemIDSet { 1 } : ItemIDSet {}, inBaseline ? ItemIDSet { 1 } : ItemIDSet {}, combination);
                EXPECT_EQ(RubberBand::selectedUnderBand(hit, inBaseline, combination), combined.contains(1))
                    << int(combination) << hit << inBaseline;
            }
        }
    }
}

// The first two arguments are the band's span, the last two the cell's. A band of no width acts as
// a point in a half-open cell: it counts at the cell's start, 5, but not at its end, 20.
TEST(BandOverlap, EdgesThatTouchDoNotCount)
{
    EXPECT_TRUE(RubberBand::bandOverlaps(0, 10, 5, 20));
    EXPECT_FALSE(RubberBand::bandOverlaps(0, 5, 5, 20));
    EXPECT_FALSE(RubberBand::bandOverlaps(20, 30, 5, 20));
    EXPECT_TRUE(RubberBand::bandOverlaps(7, 7, 5, 20)) << "a band of no width inside the cell";
    EXPECT_TRUE(RubberBand::bandOverlaps(5, 5, 5, 20));
    EXPECT_FALSE(RubberBand::bandOverlaps(20, 20, 5, 20));
}

// Frames in a column at x 0…100, 100 points high, 20 apart: item n at y = n × 120.
class FakeHost : public RubberBandHost {
public:
    FakeHost()
    {
        for (int n = 0; n < 20; ++n)
            frames[n] = QRectF(0, n * 120, 100, 100);
    }
    bool hasItemAt(QPointF point) const override
    {
        for (const auto& [id, frame] : frames) {
            if (frame.contains(point))
                return true;
        }
        return false;
    }
    // Both axes must overlap for a hit. The band is in content coordinates like the frames, so the
    // scroll offset plays no part here.
    ItemIDSet itemsInBand(const QRectF& band) const
    {
        ItemIDSet hits;
        for (const auto& [id, frame] : frames) {
            if (RubberBand::bandOverlaps(band.left(), band.right(), frame.left(), frame.right())
                && RubberBand::bandOverlaps(band.top(), band.bottom(), frame.top(), frame.bottom()))
                hits.insert(id);
        }
        return hits;
    }
    // The snapshot taken here stays fixed for the whole band. Each update starts from it again,
    // which lets items go when the band shrinks and keeps a Ctrl toggle from flipping back and
    // forth between updates.
    void beginBand() override
    {
        EXPECT_FALSE(baseline) << "a band began inside another";
        baseline = selected;
    }
    void selectBand(const QRectF& band, RubberBand::Combination combination) override
    {
        // A fatal assertion, because the next line dereferences the baseline; it returns from this
        // method before that happens.
        ASSERT_TRUE(baseline) << "a band selected before it began";
        selected = RubberBand::combineSelection(itemsInBand(band), *baseline, combination);
        ++writes;
    }
    // Only the snapshot is dropped; the selection stays as the last update wrote it.
    void endBand() override
    {
        EXPECT_TRUE(baseline) << "a band ended that never began";
        baseline.reset();
        ++ends;
    }
    double scrollOffset() const override { return offset; }
    double maxScrollOffset() const override { return largest; }
    double viewportHeight() const override { return height; }
    void scrollTo(double y) override
    {
        offset = y;
        ++scrolls;
    }
    Qt::KeyboardModifiers modifiers() const override { return held; }

    std::map<std::int64_t, QRectF> frames;
    ItemIDSet selected;
    std::optional<ItemIDSet> baseline;
    int writes = 0;
    int ends = 0;
    double offset = 0;
    double largest = 2000;
    double height = 600;
    int scrolls = 0;
    Qt::KeyboardModifiers held;
};

// Turns the event loop until the condition holds, so posted events and timers can run meanwhile.
// The condition is tested before the clock, and a timeout returns false instead of hanging the
// test.
bool waitFor(const std::function<bool()>& done, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(RubberBandTest, ABandSelectsWhatItTouchesFromTheBackground)
{
    FakeHost host;
    host.selected = { 7 };
    RubberBandSelection band(host);
    // The band covers x 50 to 150 and y 50 to 230, which meets item 0 (0 to 100) and item 1 (120
    // to 220). Without a modifier the earlier selection { 7 } is replaced.
    band.dragChanged({ 150, 50 }, { 50, 230 }); // from the right of the column down to item 1
    EXPECT_TRUE(band.isBanding());
    EXPECT_EQ(host.selected, ItemIDSet({ 0, 1 }));
    band.dragChanged({ 150, 50 }, { 50, 110 }); // back into the gap under item 0
    EXPECT_EQ(host.selected, ItemIDSet({ 0 }));
    EXPECT_EQ(band.bandInViewport(), QRectF(50, 50, 100, 60));

    host.held = Qt::ShiftModifier; // read at every update: the baseline { 7 } joins in
    band.dragChanged({ 150, 50 }, { 50, 111 });
    EXPECT_EQ(host.selected, ItemIDSet({ 0, 7 }));
    band.reset();
    EXPECT_FALSE(band.bandInViewport());
    EXPECT_EQ(host.selected, ItemIDSet({ 0, 7 })) << "the selection stays as the band left it";
    EXPECT_EQ(host.ends, 1);
    band.reset();
    EXPECT_EQ(host.ends, 1) << "a band ends once";
}

TEST(RubberBandTest, CtrlTogglesAgainstTheStartingSelection)
{
    FakeHost host;
    host.selected = { 1, 5 };
    host.held = Qt::ControlModifier;
    RubberBandSelection band(host);
    // The hits 0, 1 and 2 flip against { 1, 5 }: 1 leaves, 0 and 2 join, and 5 is untouched.
    band.dragChanged({ 150, 10 }, { 50, 250 }); // over 0, 1 and 2
    EXPECT_EQ(host.selected, ItemIDSet({ 0, 2, 5 }));
    // From x 120 to 150 the band misses the column, which ends at 100, so no hits remain and the
    // baseline comes back whole.
    band.dragChanged({ 150, 10 }, { 120, 250 }); // off the items again
    EXPECT_EQ(host.selected, ItemIDSet({ 1, 5 }));
}

TEST(RubberBandTest, ADragFromAnItemNeverBands)
{
    FakeHost host;
    host.selected = { 3 };
    RubberBandSelection band(host);
    // The press lands inside item 0. The second call has the same start point and so belongs to
    // the same drag, which stays suppressed; even a pointer 300 points below the view starts no
    // scrolling.
    band.dragChanged({ 50, 50 }, { 150, 600 });
    band.dragChanged({ 50, 50 }, { 150, 900 });
    EXPECT_TRUE(band.isSuppressed());
    EXPECT_FALSE(band.isBanding());
    EXPECT_EQ(host.writes, 0);
    EXPECT_FALSE(band.isAutoScrolling());

    // A drag from elsewhere means the suppressed one ended unannounced.
    band.dragChanged({ 150, 50 }, { 50, 60 });
    EXPECT_TRUE(band.isBanding());
    EXPECT_EQ(host.selected, ItemIDSet({ 0 }));
}

TEST(RubberBandTest, TheBandKeepsItsAnchorOnTheContentWhileScrolling)
{
    FakeHost host;
    host.offset = 240; // item 2 at the top of the view
    RubberBandSelection band(host);
    // View y 10 and 100 at offset 240 are content y 250 and 340. That meets item 2 (240 to 340)
    // and stops short of item 3 at 360.
    band.dragChanged({ 150, 10 }, { 50, 100 });
    EXPECT_EQ(host.selected, ItemIDSet({ 2 }));
    host.offset = 0; // scrolled up by hand; the anchor stays at content y 250
    // The pointer is now at content y 100 while the anchor is still at 250, so the band spans 100
    // to 250. It grows upwards although both arguments are unchanged.
    band.dragChanged({ 150, 10 }, { 50, 100 });
    EXPECT_EQ(host.selected, ItemIDSet({ 1, 2 })) << "item 0 ends where the band begins";
    EXPECT_EQ(band.bandInViewport(), QRectF(50, 100, 100, 150));
}

TEST(RubberBandTest, AutoScrollsTowardsTheEdgeAndGrowsTheBand)
{
    FakeHost host;
    RubberBandSelection band(host);
    band.dragChanged({ 150, 300 }, { 50, 700 }); // 100 points below the bottom edge
    EXPECT_EQ(band.autoScrollStep(), 45);
    EXPECT_EQ(host.offset, 45) << "the first step is taken at once";
    EXPECT_TRUE(band.isAutoScrolling());
    // The remaining steps need the event loop. At 45 points each, 44 steps reach 1980, so the last
    // one is cut to 20 to end exactly at 2000.
    ASSERT_TRUE(waitFor([&] { return !band.isAutoScrolling(); }));
    EXPECT_EQ(host.offset, 2000) << "it stops at the end of the content";
    // The band reaches from content y 300 to 2700: items 2 … 19, though the pointer never moved.
    EXPECT_EQ(host.selected.size(), 18u);
    EXPECT_TRUE(host.selected.contains(19));

    band.dragChanged({ 150, 300 }, { 50, 300 }); // out of the zone
    EXPECT_EQ(band.autoScrollStep(), 0);
    EXPECT_FALSE(band.isAutoScrolling());
}

TEST(RubberBandTest, NoScrollPastTheTopOrWithoutAMeasuredArea)
{
    FakeHost host;
    RubberBandSelection band(host);
    // The pointer is in the top zone, so the step is negative, but with the offset already 0 there
    // is nowhere to scroll and the host is never called.
    band.dragChanged({ 150, 300 }, { 50, 5 });
    EXPECT_LT(band.autoScrollStep(), 0);
    EXPECT_FALSE(band.isAutoScrolling()) << "at offset 0 the loop stops at once";
    EXPECT_EQ(host.scrolls, 0);
    // Ends the first drag; the next one has the same start point and would otherwise continue it.
    band.reset();

    host.height = 0;
    // With a height of 0 the pointer's distance below the view means nothing, so even y 5000 gives
    // no step.
    band.dragChanged({ 150, 300 }, { 50, 5000 });
    EXPECT_EQ(band.autoScrollStep(), 0);
    EXPECT_EQ(host.scrolls, 0);
}

TEST(RubberBandTest, DisablingEndsTheBandAndKeepsTheSelection)
{
    FakeHost host;
    RubberBandSelection band(host);
    // Ten points above the bottom edge is inside the 40-point zone, so the loop is running when
    // the band is disabled.
    band.dragChanged({ 150, 300 }, { 50, 590 });
    ASSERT_TRUE(band.isAutoScrolling());
    // A copy taken after the first scroll step; no events are processed before the comparison, so
    // only disabling could change the selection.
    const ItemIDSet selected = host.selected;
    band.setEnabled(false);
    EXPECT_FALSE(band.isBanding());
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(band.isAutoScrolling());
    EXPECT_EQ(host.selected, selected);
    band.dragChanged({ 150, 300 }, { 50, 100 });
    EXPECT_FALSE(band.isBanding()) << "a disabled band ignores drags";
}

} // namespace
