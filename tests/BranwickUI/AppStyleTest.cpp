/*
 * Paints the same scroll bar through plain Fusion and through AppStyle and demands identical
 * pixels. A BarCase describes the bar, painted() turns it into an image with whichever style it is
 * handed, and the test compares two AppStyle images with one from Fusion. Both AppStyle images
 * come from the same style object, so the second can draw on what the first left behind.
 */
#include "BranwickUI/AppStyle.h"
#include "BranwickUI/AppearanceSetting.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct BarCase {
    const char* name;
    Qt::Orientation orientation;
    QSize size;
    int value;
    int maximum;
    bool enabled;
    bool dark;
};

QImage painted(const QStyle& style, const BarCase& bar)
{
    QScrollBar widget(bar.orientation);
    widget.resize(bar.size);
    widget.setRange(0, bar.maximum);
    widget.setPageStep(50);
    widget.setValue(bar.value);
    widget.setEnabled(bar.enabled);
    widget.setPalette(bar.dark ? BranwickUI::darkPalette() : BranwickUI::lightPalette());
    QStyleOptionSlider option;
    // Copies the rect, palette and enabled state from the widget, so the calls that set them must
    // come first. Orientation, range and slider position are not part of that copy and are filled
    // in by hand below.
    option.initFrom(&widget);
    option.orientation = bar.orientation;
    if (bar.orientation == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = 0;
    option.maximum = bar.maximum;
    option.pageStep = 50;
    option.singleStep = 1;
    option.sliderPosition = option.sliderValue = bar.value;
    option.subControls = QStyle::SC_All;
    QImage image(bar.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and any the style leaves untouched would make the
    // comparison random.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &widget);
    return image;
}

class ScrollBarPixels : public testing::TestWithParam<BarCase> { };

// The kept groove and the parts drawn over it give exactly Fusion's pixels, the first time and
// from the cache, and a bar of another size, state or palette never gets a groove kept for another.
TEST_P(ScrollBarPixels, MatchFusion)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    BranwickUI::AppStyle style;
    const QImage expected = painted(*fusion, GetParam());
    EXPECT_EQ(painted(style, GetParam()), expected);
    EXPECT_EQ(painted(style, GetParam()), expected);
}

// With the page step of 50, a maximum of 1000 gives a slider of 50 / 1050, about 5% of the groove,
// while a maximum of 60 gives 50 / 110, about 45%.
INSTANTIATE_TEST_SUITE_P(Bars, ScrollBarPixels,
    testing::Values(BarCase { "TallAtTop", Qt::Vertical, { 15, 900 }, 0, 1000, true, false },
        BarCase { "TallInTheMiddle", Qt::Vertical, { 15, 900 }, 500, 1000, true, false },
        BarCase { "TallAtTheEnd", Qt::Vertical, { 15, 900 }, 1000, 1000, true, false },
        BarCase { "TallDark", Qt::Vertical, { 15, 900 }, 500, 1000, true, true },
        BarCase { "TallDisabled", Qt::Vertical, { 15, 900 }, 500, 1000, false, false },
        BarCase { "LongSlider", Qt::Vertical, { 15, 900 }, 37, 60, true, false },
        BarCase { "LongSliderDark", Qt::Vertical, { 15, 900 }, 60, 60, true, true },
        BarCase { "WideLongSlider", Qt::Horizontal, { 1200, 15 }, 10, 40, true, false },
        BarCase { "Short", Qt::Vertical, { 15, 40 }, 500, 1000, true, false },
        BarCase { "Wide", Qt::Horizontal, { 1200, 15 }, 300, 1000, true, false },
        BarCase { "WideDark", Qt::Horizontal, { 1200, 15 }, 300, 1000, true, true }),
    [](const testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

} // namespace
