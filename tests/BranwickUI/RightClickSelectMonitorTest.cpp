// The right-click monitor on a plain widget: what it selects, and that the press still arrives.

#include "BranwickUI/RightClickSelectMonitor.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace BranwickUI;

namespace {

class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(RightClickSelectMonitorTest, SelectsTheHoveredItemAndNeverSwallowsThePress)
{
    PressCounter widget;
    PressCounter other;
    std::optional<std::int64_t> hovered = 7;
    std::vector<std::int64_t> selected;
    auto* monitor = new RightClickSelectMonitor(
        &widget, [&] { return hovered; }, [&](std::int64_t id) { selected.push_back(id); }, &widget);

    QTest::mouseClick(&widget, Qt::RightButton);
    QTest::mouseClick(&widget, Qt::LeftButton);
    QTest::mouseClick(&other, Qt::RightButton); // another window's click never selects here
    hovered.reset();
    QTest::mouseClick(&widget, Qt::RightButton); // nothing under the pointer: nothing changes
    EXPECT_EQ(selected, std::vector<std::int64_t>({ 7 }));
    EXPECT_EQ(widget.presses, 3) << "every press reaches the widget";

    delete monitor;
    hovered = 9;
    QTest::mouseClick(&widget, Qt::RightButton);
    EXPECT_EQ(selected.size(), 1u) << "a removed monitor selects nothing";
}

} // namespace
