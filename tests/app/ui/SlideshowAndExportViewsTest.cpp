// The Export Information sheet's estimate and texts, and the slideshow's heads-up display and keys
// on a hand-driven clock.

#include "app/ui/ExportInfoSheet.h"
#include "app/ui/SlideshowKeys.h"

#include "BranwickUI/SlideshowRootView.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Trovella;
using Branwick::MediaKind;
using Branwick::SlideshowModel;

namespace {

// Checks the export sheet's size estimate and texts, then the slideshow's bar, rating flash and
// key table. The sheet tests feed made-up totals through a small plan builder, so no catalogue is
// read. The slideshow tests share a fixture that joins a model and its view to a clock which moves
// only when a test advances it, making each hide time exact. The key tests turn single key events
// into actions without any show running.
ExportPlan plan(std::size_t count, std::int64_t metadata, std::int64_t thumbnails)
{
    ExportPlan p;
    p.itemIDs.resize(count);
    p.scope = QStringLiteral("Exporting the whole library");
    p.metadataBytes = metadata;
    p.thumbnailBytes = thumbnails;
    return p;
}

} // namespace

TEST(ExportInfoSheetTest, EstimatesWithAndWithoutThumbnails)
{
    // The expected texts carry a grouping comma and a decimal point, so the default locale is
    // fixed before the sheet is made.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The expected sum is 2000 bytes an item plus the metadata: 3 * 2000 + 1500 = 7500.
    EXPECT_EQ(ExportInfoSheet::estimatedBytes(plan(3, 1500, 30000), false), 7500);
    // Thumbnails count at four thirds of their bytes: 30000 * 4 / 3 = 40000 on top of the 7500.
    EXPECT_EQ(ExportInfoSheet::estimatedBytes(plan(3, 1500, 30000), true), 47500);
    EXPECT_EQ(ExportInfoSheet::estimatedBytes(plan(2, 0, 0), true), 4000) << "unread totals add nothing";
    // 2 * 4 / 3 gives 2 in whole numbers, whereas 2 / 3 * 4 would give 0 and a total of 2000.
    EXPECT_EQ(ExportInfoSheet::estimatedBytes(plan(1, 0, 2), true), 2002) << "multiplied before the division";

    ExportInfoSheet sheet(plan(12345, 1500, 300000000));
    EXPECT_EQ(sheet.itemCountText(), QStringLiteral("12,345"));
    EXPECT_FALSE(sheet.includesThumbnails());
    const QString without = sheet.estimatedSizeText();
    EXPECT_EQ(sheet.explanationText(), QStringLiteral("Without them the file is small and text-only."));
    sheet.thumbnailToggle()->setChecked(true);
    EXPECT_NE(sheet.estimatedSizeText(), without);
    EXPECT_TRUE(sheet.explanationText().startsWith(QStringLiteral("The catalogue's own thumbnails travel")));
    EXPECT_EQ(sheet.width(), ExportInfoSheet::sheetWidth);

    // The size reads as the other values and the Info pane's sizes do: the number and the unit one
    // ordinary space apart, in the sheet's font rather than a fixed-pitch one.
    const auto* size = sheet.findChild<QLabel*>(QStringLiteral("estimatedSize"));
    const auto* items = sheet.findChild<QLabel*>(QStringLiteral("itemCount"));
    ASSERT_TRUE(size && items);
    // 12345 * 2000 + 1500 + 400000000 = 424691500 bytes, shown in decimal megabytes; the
    // thumbnails are in because the toggle was checked above.
    EXPECT_EQ(size->text(), QStringLiteral("424.7 MB"));
    EXPECT_EQ(QFontMetrics(size->font()).horizontalAdvance(QLatin1Char(' ')),
        QFontMetrics(items->font()).horizontalAdvance(QLatin1Char(' ')));
    // QFontInfo gives the family really in use after font matching, not just the one asked for.
    EXPECT_EQ(QFontInfo(size->font()).family(), QFontInfo(items->font()).family());
}

class SlideshowHUDTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<SlideshowModel::Entry> entries;
        for (int i = 0; i < 3; ++i)
            entries.push_back({ i + 1, QStringLiteral("/m/%1.jpg").arg(i), 0, MediaKind::image });
        SlideshowModel::Settings settings;
        // A fraction close to the next second tells cutting from rounding: the bar must read 7 s,
        // not 8 s.
        settings.duration = 7.9;
        settings.transition = Branwick::SlideshowTransitionSetting::none;
        model = std::make_unique<SlideshowModel>(entries, 0, settings, nullptr, clock);
        // Answers at once with no picture, so the paths need not exist and no test waits for a
        // load. It is set before start().
        model->loadImage = [](const SlideshowModel::Entry&, QObject*,
                               std::function<void(Branwick::ViewerImageRef)> done) { done(nullptr); };
        view = std::make_unique<BranwickUI::SlideshowRootView>(*model, [this] { ++stops; });
        view->resize(800, 600);
        model->start();
    }

    // Members are destroyed in reverse order, so the view goes before its model and the model
    // before the clock.
    Branwick::ManualSlideshowClock clock;
    std::unique_ptr<SlideshowModel> model;
    std::unique_ptr<BranwickUI::SlideshowRootView> view;
    int stops = 0;
};

TEST_F(SlideshowHUDTest, ShowsOnDemandHidesAfterTwoAndAHalfSecondsUnlessPinned)
{
    model->togglePlayPause(); // paused, so the timed advance leaves the counter alone
    EXPECT_FALSE(view->hudShown()) << "a new show has no bar";
    EXPECT_EQ(view->counterText(), QStringLiteral("1 | 3"));
    EXPECT_EQ(view->durationText(), QStringLiteral("7 s"));
    view->showHUD();
    // 2.4 and then 0.2 seconds fall on either side of the 2.5 second limit.
    clock.advance(2.4);
    EXPECT_TRUE(view->hudShown());
    clock.advance(0.2);
    EXPECT_FALSE(view->hudShown());

    model->setHUDPinned(true);
    clock.advance(10);
    EXPECT_TRUE(view->hudShown());
    model->setHUDPinned(false);
    clock.advance(2.4);
    EXPECT_TRUE(view->hudShown()) << "unpinning restarts the hide";
    clock.advance(0.2);
    EXPECT_FALSE(view->hudShown());

    // The bar is hidden here, so finding it shown afterwards proves that the step itself brought
    // it back.
    view->hudButton(QStringLiteral("forward"))->click();
    EXPECT_EQ(view->counterText(), QStringLiteral("2 | 3"));
    EXPECT_TRUE(view->hudShown());
    view->hudButton(QStringLiteral("longer"))->click();
    EXPECT_EQ(view->durationText(), QStringLiteral("8 s"));
    view->hudButton(QStringLiteral("stop"))->click();
    EXPECT_EQ(stops, 1);
}

TEST_F(SlideshowHUDTest, FlashesTheStoredRating)
{
    // Stands in for the catalogue's answer: a 4 comes back as 0, so the flash must follow the
    // rating returned, not the one requested.
    model->onRate = [](std::int64_t, int rating) { return std::optional<int>(rating == 4 ? 0 : rating); };
    model->rate(4);
    EXPECT_EQ(view->flashText(), QStringLiteral("Rating cleared"));
    model->rate(3);
    EXPECT_EQ(view->flashText(), QStringLiteral("Rated 3 stars"));
}

struct SlideshowKeyCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    // Empty when the show must leave the key alone.
    std::optional<SlideshowKeyAction> expected;
};
class SlideshowKeyMap : public testing::TestWithParam<SlideshowKeyCase> { };

TEST_P(SlideshowKeyMap, TakesOnlyTheShowsKeys)
{
    const SlideshowKeyCase& c = GetParam();
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    EXPECT_EQ(slideshowKeyAction(event), c.expected);
}

// Shift still lets a digit rate, while Alt and the keypad modifier do not; 7 is no rating, and
// Control turns an arrow away.
INSTANTIATE_TEST_SUITE_P(Keys, SlideshowKeyMap,
    testing::Values(SlideshowKeyCase { Qt::Key_Return, Qt::NoModifier, SlideshowKeyAction { SlideshowKey::togglePin } },
        SlideshowKeyCase { Qt::Key_Space, Qt::NoModifier, SlideshowKeyAction { SlideshowKey::togglePlay } },
        SlideshowKeyCase { Qt::Key_Escape, Qt::NoModifier, SlideshowKeyAction { SlideshowKey::stop } },
        SlideshowKeyCase { Qt::Key_Left, Qt::NoModifier, SlideshowKeyAction { SlideshowKey::previous } },
        SlideshowKeyCase { Qt::Key_Right, Qt::ControlModifier, std::nullopt },
        SlideshowKeyCase { Qt::Key_5, Qt::NoModifier, SlideshowKeyAction { SlideshowKey::rate, 5 } },
        SlideshowKeyCase { Qt::Key_3, Qt::ShiftModifier, SlideshowKeyAction { SlideshowKey::rate, 3 } },
        SlideshowKeyCase { Qt::Key_7, Qt::NoModifier, std::nullopt },
        SlideshowKeyCase { Qt::Key_1, Qt::AltModifier, std::nullopt },
        SlideshowKeyCase { Qt::Key_3, Qt::KeypadModifier, std::nullopt },
        SlideshowKeyCase { Qt::Key_A, Qt::NoModifier, std::nullopt }));
