/*
 * Runs the compare window's content against a session kept in memory, with real image files in a
 * temporary folder. A test adds images, calls show(), then changes the session or clicks a button
 * and reads the panes. Changes travel by signal: the fake session stores the new state and emits,
 * and the content reads it back through the session's interface. Captions and placeholders follow
 * at once, while images arrive later and have to be waited for. The last tests cover the info
 * text, the presenter that owns the window, and the window's undo keys.
 */
#include "MediaFixtures.h"
#include "ThumbnailCatalogue.h"
#include "ToolkitTestSupport.h"

#include "BranwickUI/CompareAnalysisViews.h"
#include "BranwickUI/CompareContent.h"
#include "BranwickUI/ComparePane.h"
#include "BranwickUI/ComparePresenter.h"
#include "BranwickUI/ZoomSliderView.h"
#include "BranwickUI/ZoomableImageView.h"

#include "Branwick/ViewerImageLoader.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

using namespace Branwick;
using BranwickUI::CompareContent;
using BranwickUI::ComparePane;
using BranwickUI::ComparePresenter;
using BranwickUI::CompareWindow;
using ToolkitTest::waitUntil;

namespace {

// A compare set over files in a temporary folder.
class FakeCompareSession : public CompareSession {
public:
    std::map<std::int64_t, ViewerItem> items;
    // An item without an entry here has no file, and fileURL() returns nothing for it.
    std::map<std::int64_t, QString> paths;
    std::vector<std::int64_t> targets;
    std::set<std::int64_t> removed;
    std::optional<std::int64_t> focused;
    // Holds root ids, not item ids, so one entry takes each item of that root offline.
    std::set<std::int64_t> offline;
    // Null until a test stores a thumbnail.
    std::shared_ptr<ThumbnailProvider> provider;
    std::vector<std::pair<std::int64_t, int>> steps;

    // The list is replaced before the signal goes out, because listeners read it back while they
    // are being called. Emitting for an unchanged list is allowed and makes them look at the items
    // again.
    void setTargets(std::vector<std::int64_t> ids)
    {
        targets = std::move(ids);
        Q_EMIT compareEntriesChanged();
    }
    void setRemoved(std::set<std::int64_t> ids)
    {
        removed = std::move(ids);
        Q_EMIT compareEntriesChanged();
    }

    // The slot is the position in targets, and ids without an item are skipped without closing the
    // gap: for targets 1, 9, 2 with 9 unknown, the entries carry slots 0 and 2.
    std::vector<CompareEntry> compareEntries() const override
    {
        std::vector<CompareEntry> entries;
        for (std::size_t slot = 0; slot < targets.size(); ++slot) {
            if (const auto item = items.find(targets[slot]); item != items.end())
                entries.push_back({ int(slot), item->second });
        }
        return entries;
    }
    std::optional<std::int64_t> compareFocusedID() const override { return focused; }
    const std::set<std::int64_t>& compareRemovedIDs() const override { return removed; }
    const std::vector<std::int64_t>& compareTargets() const override { return targets; }
    // Ignores an id that is not compared and one that is focused already, so the signal stands for
    // a real change of focus.
    void focusCompareItem(std::int64_t id) override
    {
        if (std::find(targets.begin(), targets.end(), id) == targets.end() || focused == id)
            return;
        focused = id;
        Q_EMIT compareFocusedIDChanged();
    }
    void stepCompareItem(std::int64_t id, int step) override { steps.emplace_back(id, step); }
    std::uint64_t thumbnailGeneration() const override { return 0; }
    std::shared_ptr<ThumbnailProvider> thumbnails() const override { return provider; }
    bool isSourceOffline(std::int64_t rootID) const override { return offline.contains(rootID); }
    std::optional<QString> fileURL(const ViewerItem& item) const override
    {
        const auto found = paths.find(item.id);
        return found == paths.end() ? std::nullopt : std::optional(found->second);
    }
};

class CompareViewTest : public testing::Test {
protected:
    // The loader is shared by the whole process. Clearing it keeps an image loaded by an earlier
    // test from answering a request in this one.
    CompareViewTest() { ViewerImageLoader::shared().clearCache(); }

    // Writes a PNG with the two given colours and registers its item under the id, replacing an
    // earlier one. Call it before the id becomes a target, since the session leaves out ids it has
    // no item for.
    void addImage(std::int64_t id, int width, int height, std::int64_t rootID = 1,
        MediaFixtures::Rgb left = MediaFixtures::red, MediaFixtures::Rgb right = MediaFixtures::blue)
    {
        const QString name = QStringLiteral("%1.png").arg(id);
        const QString path = preferences.folder.file(name);
        MediaFixtures::writeFile(path, MediaFixtures::image("png", width, height, left, right));
        ViewerItem item;
        item.id = id;
        item.name = name;
        item.rootID = rootID;
        // The stamp is made from the size, so a rewritten file looks changed only if its size
        // differs: 60x40 and then 90x40, for example.
        item.fileStamp = QStringLiteral("%1x%2").arg(width).arg(height);
        item.orientedPixelWidth = width;
        item.orientedPixelHeight = height;
        // A fixed figure for the caption, not the size of the file just written.
        item.fileSize = 2048;
        session.items[id] = item;
        session.paths[id] = path;
    }

    // Sets the targets and focuses the first one directly, without signals, since there is no
    // content yet to hear them. Preferences the content should start with have to be stored before
    // this call.
    void show(std::vector<std::int64_t> targets, int width = 1000, int height = 700)
    {
        session.targets = std::move(targets);
        if (!session.targets.empty())
            session.focused = session.targets.front();
        content = std::make_unique<CompareContent>(session, &preferences.settings,
            CompareContent::Options {
                QStringLiteral("Removed"),
                QStringLiteral("gone"),
                {},
                {},
            });
        content->resize(width, height);
        content->show();
        QCoreApplication::processEvents();
    }

    // Uses at(), so asking for a pane that does not exist throws instead of reading past the list.
    ComparePane* pane(std::size_t index) { return content->panes().at(index); }

    // Waits for each pane to have finished and to hold an image. A pane that ends without an image
    // never satisfies this, so tests of that case wait on isLoading() alone.
    bool allLoaded()
    {
        return waitUntil([&] {
            for (ComparePane* pane : content->panes()) {
                if (pane->isLoading() || !pane->image())
                    return false;
            }
            return true;
        });
    }

    // Puts a provider over a catalogue in the temporary folder into the session, in place of any
    // earlier one.
    void storeThumbnail(std::int64_t id, int width, int height)
    {
        session.provider
            = ToolkitTest::storeThumbnail(preferences.folder.file(QStringLiteral("catalog.sqlite")), id, width, height);
    }

    // The content refers to the session and the settings, so it is declared last and destroyed
    // first.
    ToolkitTest::Preferences preferences;
    FakeCompareSession session;
    std::unique_ptr<CompareContent> content;
};

struct ArrangementCase {
    CompareLayout layout;
    int panes;
    std::vector<std::pair<int, int>> cells; // row, column of each pane in slot order
};

// GoogleTest finds this by the type's namespace and uses it to name the case in failure messages,
// where it would otherwise print raw bytes.
void PrintTo(const ArrangementCase& c, std::ostream* out)
{
    *out << CompareLayouts::rawValue(c.layout).toStdString() << " of " << c.panes;
}

// Takes the parameter through WithParamInterface because CompareViewTest is already a test
// fixture; TestWithParam would bring in a second testing::Test base.
class CompareArrangement : public CompareViewTest, public testing::WithParamInterface<ArrangementCase> { };

TEST_P(CompareArrangement, PlacesThePanesInEqualCells)
{
    const ArrangementCase& c = GetParam();
    std::vector<std::int64_t> ids;
    for (int id = 1; id <= c.panes; ++id) {
        addImage(id, 40, 30);
        ids.push_back(id);
    }
    preferences.settings.setValue(QStringLiteral("compareLayout"), CompareLayouts::rawValue(c.layout));
    show(ids);
    // Stops here on a wrong count, because the loops below index up to c.panes.
    ASSERT_EQ(content->panes().size(), std::size_t(c.panes));
    for (int index = 0; index < c.panes; ++index)
        EXPECT_EQ(content->cellOf(pane(std::size_t(index))), c.cells[std::size_t(index)]) << index;
    // One pixel of difference is allowed because a width rarely divides evenly, as with 1000 over
    // three columns.
    for (int index = 1; index < c.panes; ++index) {
        EXPECT_NEAR(pane(std::size_t(index))->width(), pane(0)->width(), 1) << "every pane equally wide";
        EXPECT_NEAR(pane(std::size_t(index))->height(), pane(0)->height(), 1) << "and equally high";
    }
}

// Three panes in the grid leave the cell at row 1, column 1 empty. The third pane must not stretch
// into it, since the test wants it as wide as the first.
INSTANTIATE_TEST_SUITE_P(Layouts, CompareArrangement,
    testing::Values(ArrangementCase { CompareLayout::grid, 2, { { 0, 0 }, { 0, 1 } } },
        ArrangementCase { CompareLayout::portrait, 2, { { 0, 0 }, { 1, 0 } } },
        ArrangementCase { CompareLayout::grid, 3, { { 0, 0 }, { 0, 1 }, { 1, 0 } } },
        ArrangementCase { CompareLayout::landscape, 3, { { 0, 0 }, { 0, 1 }, { 0, 2 } } },
        ArrangementCase { CompareLayout::grid, 4, { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } } },
        ArrangementCase { CompareLayout::portrait, 4, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 } } }));

TEST_F(CompareViewTest, CountsItemsAndReadsAnUnknownStoredLayoutAsTheGrid)
{
    // The raw value is "grid" in lower case, so this capitalised one is not recognised.
    preferences.settings.setValue(QStringLiteral("compareLayout"), QStringLiteral("Grid"));
    show({});
    EXPECT_EQ(content->itemCountText(), QStringLiteral("0 items"));
    EXPECT_EQ(content->compareLayout(), CompareLayout::grid);
    EXPECT_TRUE(content->layoutButton(CompareLayout::grid)->isChecked());
    addImage(1, 40, 30);
    // The count is checked straight after the change, without running the event loop, so the
    // content has to update while the signal is being delivered.
    session.setTargets({ 1 });
    EXPECT_EQ(content->itemCountText(), QStringLiteral("1 item"));
    content->layoutButton(CompareLayout::portrait)->click();
    EXPECT_EQ(preferences.settings.value(QStringLiteral("compareLayout")).toString(), QStringLiteral("portrait"));
    addImage(2, 40, 30);
    session.setTargets({ 1, 2 });
    // The second pane lands in row 1, column 0, which shows that the click changed the layout in
    // use as well as the stored value.
    EXPECT_EQ(content->cellOf(pane(1)), (std::pair { 1, 0 }));
}

TEST_F(CompareViewTest, AStepKeepsThePaneItsZoomAndItsImageUntilTheNextArrives)
{
    addImage(1, 800, 600);
    addImage(2, 800, 600);
    addImage(3, 64, 48);
    show({ 1, 2 });
    ASSERT_TRUE(allLoaded());
    ComparePane* first = pane(0);
    Branwick::ZoomController* controller = &first->zoomController();
    controller->setMagnification(2.0);
    // Holding a reference keeps the old image alive, so the comparison below cannot be fooled by a
    // new image at the same address.
    const ViewerImageRef before = first->image();
    // Slot 0 goes from item 1 to item 3 and slot 1 keeps item 2. The checks up to the wait run
    // before any event is processed, so they see the state between the step and the arrival of the
    // new image.
    session.setTargets({ 3, 2 });
    EXPECT_EQ(pane(0), first);
    EXPECT_EQ(&first->zoomController(), controller);
    EXPECT_EQ(first->captionName(), QStringLiteral("3.png")) << "the caption changes at once";
    EXPECT_EQ(first->image(), before) << "the old image stays under the indicator";
    EXPECT_TRUE(first->isLoading());
    ASSERT_TRUE(waitUntil([&] { return !first->isLoading(); }));
    EXPECT_EQ(first->image()->width(), 64);
    EXPECT_EQ(first->zoomController().mode(), ZoomMode::free()) << "the zoom mode is kept";
}

TEST_F(CompareViewTest, ALateResultForAnItemThatLeftThePaneLandsNowhere)
{
    // The first load is slow; the pane's item changes before it arrives, and the old item is still
    // compared, now in the other pane.
    addImage(1, 3000, 2000);
    addImage(2, 30, 20);
    addImage(3, 40, 30);
    show({ 1, 2 });
    session.setTargets({ 3, 1 });
    ASSERT_TRUE(waitUntil([&] { return !pane(0)->isLoading() && !pane(1)->isLoading(); }));
    // Gives a stray result time to arrive after both panes report that they are done. The widths
    // then tell the images apart: 40 belongs to item 3 and 3000 to item 1.
    ToolkitTest::spin(100);
    ASSERT_TRUE(pane(0)->image());
    EXPECT_EQ(pane(0)->image()->width(), 40);
    ASSERT_TRUE(allLoaded());
    EXPECT_EQ(pane(1)->image()->width(), 3000);
}

TEST_F(CompareViewTest, AFileChangedOnDiskIsReadAgain)
{
    addImage(1, 60, 40);
    addImage(2, 60, 40);
    show({ 1, 2 });
    ASSERT_TRUE(allLoaded());
    const ViewerItem old = session.items[1];
    addImage(1, 90, 40); // rewritten: another size, another stamp
    // The ids are the same as before, so the item's new stamp is what has to set off the reading.
    session.setTargets({ 1, 2 });
    ASSERT_TRUE(waitUntil([&] { return pane(0)->image() && pane(0)->image()->width() == 90; }));
    EXPECT_NE(session.items[1].fileStamp, old.fileStamp);
}

TEST_F(CompareViewTest, AnOfflineItemShowsItsThumbnailAsAPreviewInTheFilesScale)
{
    addImage(1, 4096, 2048, 7);
    addImage(2, 60, 40);
    // Item 1 lies in root 7 and its file still exists on disk, so the pane has to go by the
    // session's word that the source is offline. Item 2 is in root 1 and loads normally.
    session.offline = { 7 };
    storeThumbnail(1, 512, 256);
    show({ 1, 2 });
    ASSERT_TRUE(allLoaded());
    EXPECT_TRUE(pane(0)->showingStandIn());
    EXPECT_TRUE(pane(0)->showsPreviewBadge());
    // The thumbnail is 512 wide and the file 4096, and 512 / 4096 is 0.125. Zoom levels can thus
    // refer to the file's pixels although fewer are there.
    EXPECT_DOUBLE_EQ(pane(0)->zoomController().originalScaleFactor(), 0.125);
    EXPECT_FALSE(pane(1)->showsPreviewBadge());
    EXPECT_EQ(pane(0)->captionInfo(), ComparePane::infoText(session.items[1]));
}

TEST_F(CompareViewTest, AnItemWithNeitherFileNorThumbnailLeavesThePaneBlack)
{
    addImage(1, 60, 40);
    addImage(2, 60, 40);
    // Takes away the path but not the item, and no thumbnail provider is set, so both sources of
    // an image are gone.
    session.paths.erase(1);
    show({ 1, 2 });
    ASSERT_TRUE(waitUntil([&] { return !pane(0)->isLoading(); }));
    EXPECT_FALSE(pane(0)->image());
    EXPECT_EQ(pane(0)->imageView(), nullptr);
}

TEST_F(CompareViewTest, AnalysisRunsOnlyWhileAskedAndThresholdsRecomputeOnlyTheMask)
{
    addImage(1, 64, 32, 1, MediaFixtures::red, { 0, 0, 0 }); // half blown red, half black
    addImage(2, 64, 32);
    show({ 1, 2 });
    ASSERT_TRUE(allLoaded());
    // Leaves time for an analysis to start by mistake before the count is checked.
    ToolkitTest::spin(50);
    EXPECT_EQ(pane(0)->analysisBuildCount(), 0);
    EXPECT_FALSE(pane(0)->histogramPanel()->isVisible());

    content->histogramButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane(0)->hasAnalysis() && pane(1)->hasAnalysis(); }));
    EXPECT_TRUE(pane(0)->histogramPanel()->isVisible());
    EXPECT_FALSE(pane(0)->hasClippingMask());
    EXPECT_TRUE(preferences.settings.value(QStringLiteral("compareShowsHistogram")).toBool());

    content->clippingButton()->click();
    EXPECT_TRUE(pane(0)->hasClippingMask()) << "the kept buffer gives the mask at once";
    EXPECT_TRUE(pane(0)->imageView()->hasClippingOverlay());
    // The narrowest thresholds there are. Red at 255 and black at 0 sit at the ends of the range,
    // so this image keeps something to mark, and the fractional 255.4 has to be read as the whole
    // number 255.
    preferences.settings.setValue(QStringLiteral("compareShadowThreshold"), 0.0);
    preferences.settings.setValue(QStringLiteral("compareHighlightThreshold"), 255.4);
    // Values written straight into the settings take effect with this call, unlike those changed
    // through the content's own buttons.
    content->reloadPreferences();
    EXPECT_EQ(pane(0)->switches().highlightThreshold, 255);
    EXPECT_TRUE(pane(0)->hasClippingMask());
    EXPECT_EQ(pane(0)->analysisBuildCount(), 1) << "only the mask was made again";
}

TEST_F(CompareViewTest, ScrollLockTiesThePanesAndAlignsThemWithTheFocusedOne)
{
    addImage(1, 1600, 1200);
    addImage(2, 1600, 1200);
    show({ 1, 2 });
    ASSERT_TRUE(allLoaded());
    // The other pane is still at its fit, about 500 / 1600 = 0.31 in a content 1000 wide, well
    // under the 0.9 it is checked against.
    pane(0)->zoomController().setMagnification(1.0);
    EXPECT_LT(pane(1)->zoomController().magnification(), 0.9) << "not locked: the other pane stays";
    // The lock aligns the others with the focused pane once it has moved since it last reported;
    // a wheel scroll moves it without reporting.
    content->scrollLockButton()->click();
    EXPECT_LT(pane(1)->zoomController().magnification(), 0.9) << "reported already while unlocked";
    // Unlocked again, so that the wheel scroll happens while the panes are not tied and the next
    // lock has a new state to pass on.
    content->scrollLockButton()->click();
    QWidget* viewport = pane(0)->imageView()->viewport();
    QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    content->scrollLockButton()->click();
    EXPECT_TRUE(content->syncBus().isEnabled());
    EXPECT_NEAR(pane(1)->zoomController().magnification(), 1.0, 1e-9) << "aligned with the focused pane";
    EXPECT_NEAR(pane(1)->zoomController().visibleCenterFraction().y(),
        pane(0)->zoomController().visibleCenterFraction().y(), 0.01);
    // The lock works both ways: the pane that is not focused leads here and the focused one
    // follows.
    pane(1)->zoomController().setMagnification(1.5);
    EXPECT_NEAR(pane(0)->zoomController().magnification(), 1.5, 1e-9);
    EXPECT_GT(content->syncBus().generation(), 0u);
    content->scrollLockButton()->click();
    EXPECT_FALSE(content->syncBus().isEnabled());
    EXPECT_EQ(content->syncBus().generation(), 0u);
    // The first pane stays at the 1.5 it last followed to, so unlocking neither resets it nor lets
    // this change through.
    pane(1)->zoomController().setMagnification(2.0);
    EXPECT_NEAR(pane(0)->zoomController().magnification(), 1.5, 1e-9);
}

TEST_F(CompareViewTest, InspectorsShowTheirOwnPointOrEveryoneThePointUnderScrollLock)
{
    addImage(1, 40, 20, 1, MediaFixtures::red, MediaFixtures::blue);
    addImage(2, 40, 20, 1, MediaFixtures::green, MediaFixtures::green);
    show({ 1, 2 });
    ASSERT_TRUE(allLoaded());
    content->pixelInspectorButton()->click();
    ASSERT_TRUE(pane(0)->pixelInspector()->isVisible());
    // On an image 40 wide, 0.1 falls on column 4, inside the red left half. The second image is
    // green throughout, so its readout under the lock shows that the pane samples its own image at
    // the shared point.
    content->inspectorBus().publish(QPointF(0.1, 0.5), 1);
    EXPECT_EQ(pane(0)->pixelInspector()->readout(), QStringLiteral("255 0 0"));
    EXPECT_EQ(pane(1)->pixelInspector()->readout(), QStringLiteral("Move over an image"));
    content->setScrollLocked(true);
    EXPECT_EQ(pane(1)->pixelInspector()->readout(), QStringLiteral("0 255 0"));
    EXPECT_TRUE(content->pixelInspectorButton()->toolTip().contains(QStringLiteral("mirrored")));
}

TEST_F(CompareViewTest, ARemovedItemShowsThePlaceholderAndItsImageAgainWhenBack)
{
    addImage(1, 60, 40);
    addImage(2, 60, 40);
    show({ 1, 2 });
    // Switched on so that there is a visible panel for the removal to hide.
    content->histogramButton()->click();
    ASSERT_TRUE(allLoaded());
    ASSERT_TRUE(waitUntil([&] { return pane(1)->histogramPanel()->isVisible(); }));
    // Item 2 stays among the targets, so its pane remains and changes what it shows.
    session.setRemoved({ 2 });
    EXPECT_TRUE(pane(1)->removedPlaceholder()->isVisible());
    EXPECT_EQ(pane(1)->imageView(), nullptr) << "a removed pane neither zooms nor follows";
    EXPECT_FALSE(pane(1)->histogramPanel()->isVisible());
    EXPECT_TRUE(pane(1)->captionBar()->isVisible());
    // The pane keeps its image while the placeholder is up. Finding the same one below, without
    // any waiting, shows that it was not loaded again.
    const ViewerImageRef kept = pane(1)->image();
    session.setRemoved({});
    ASSERT_TRUE(pane(1)->imageView());
    EXPECT_EQ(pane(1)->imageView()->image(), kept);
}

TEST_F(CompareViewTest, AClickAnywhereInAPaneFocusesIt)
{
    addImage(1, 60, 40);
    addImage(2, 60, 40);
    show({ 1, 2 });
    ASSERT_TRUE(allLoaded());
    EXPECT_TRUE(pane(0)->isFocused());
    QTest::mouseClick(pane(1)->captionBar(), Qt::LeftButton, {}, QPoint(3, 3));
    // The click reaches the session first, and the pane's own focus follows from the signal that
    // sends back.
    EXPECT_EQ(session.focused, 2);
    EXPECT_TRUE(pane(1)->isFocused());
    // A scroll area receives mouse events on its viewport, so the click on the image has to be
    // sent there.
    QTest::mouseClick(pane(0)->imageView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(session.focused, 1);
}

// A fitted pane has nothing to scroll; zoomed in, its scroll bars lie clear of the caption bar,
// whose controls are drawn light on it.
TEST_F(CompareViewTest, TheCaptionBarLeavesTheImageAndItsScrollBarsInSight)
{
    // One wide and one tall image, so the fit is limited by the pane's width in the first case and
    // by its height in the second.
    addImage(1, 1600, 1000);
    addImage(2, 900, 1400);
    show({ 1, 2 });
    ASSERT_TRUE(allLoaded());
    ToolkitTest::spin(50);
    for (ComparePane* each : content->panes()) {
        BranwickUI::ZoomableImageView* view = each->imageView();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(view->verticalScrollBar()->isVisible());
        EXPECT_FALSE(view->geometry().intersects(each->captionBar()->geometry()));
    }

    BranwickUI::ZoomableImageView* view = pane(0)->imageView();
    pane(0)->zoomController().applyMode(ZoomMode::percent(1.0));
    ASSERT_TRUE(waitUntil([&] { return view->horizontalScrollBar()->isVisible(); }));
    const QScrollBar* bar = view->horizontalScrollBar();
    // A scroll bar's geometry is relative to its container inside the scroll area. It is mapped to
    // the pane before being compared with the caption bar.
    const QRect barInPane(bar->mapTo(pane(0), QPoint(0, 0)), bar->size());
    EXPECT_FALSE(barInPane.intersects(pane(0)->captionBar()->geometry()));

    const auto* slider = pane(0)->captionBar()->findChild<BranwickUI::ZoomSliderView*>();
    ASSERT_TRUE(slider);
    // Converted to a format that is not premultiplied, so a partly transparent pixel gives its
    // real colour and not a darkened one.
    const QImage glyph = slider->presetButton()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int lightest = 0;
    for (int y = 0; y < glyph.height(); ++y) {
        for (int x = 0; x < glyph.width(); ++x) {
            const QRgb pixel = glyph.pixel(x, y);
            // Mostly transparent pixels are left out, since their colour hardly shows on the bar.
            if (qAlpha(pixel) > 128)
                lightest = std::max(lightest, qGray(pixel));
        }
    }
    EXPECT_GT(lightest, 200) << "the preset button's glyph is light on the dark bar";
}

TEST(ComparePaneInfo, JoinsWhatIsKnown)
{
    ViewerItem item;
    EXPECT_EQ(ComparePane::infoText(item), QString());
    // With the size as the one known part there is nothing to join, so no separator may appear.
    item.fileSize = 2048;
    EXPECT_FALSE(ComparePane::infoText(item).contains(QStringLiteral("\u00B7")));
    item.orientedPixelWidth = 600;
    item.orientedPixelHeight = 400;
    EXPECT_TRUE(ComparePane::infoText(item).contains(QStringLiteral(" \u00B7 ")));
}

// --- The window and its presenter ---

struct PlacementCase {
    QRect parent;
    QRect expected;
};

class ComparePlacement : public testing::TestWithParam<PlacementCase> { };

TEST_P(ComparePlacement, InsetsByFourPercentWithAFloor)
{
    EXPECT_EQ(ComparePresenter::placement(GetParam().parent), GetParam().expected);
}

// For 1000 by 700 the insets are 40 and 28, which gives 920 by 644 at (140, 78). For 500 by 400
// they would be 20 and 16, so the floors of 24 across and 20 down apply and leave 452 by 360.
INSTANTIATE_TEST_SUITE_P(Parents, ComparePlacement,
    testing::Values(PlacementCase { QRect(100, 50, 1000, 700), QRect(140, 78, 920, 644) },
        PlacementCase { QRect(0, 0, 500, 400), QRect(24, 20, 452, 360) }));

TEST(ComparePresenter, ShowsOneWindowAndReportsItsClosingOnce)
{
    int closings = 0;
    ComparePresenter presenter([&] { ++closings; });
    QWidget parent;
    // Large enough for the placement to stay above the minimum size: insets of 56 and 40 leave
    // 1288 by 920, against 720 by 480.
    parent.setGeometry(100, 100, 1400, 1000);
    presenter.show(&parent, {}, {}, std::make_unique<QLabel>(QStringLiteral("first")));
    QWidget* window = presenter.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Compare"));
    EXPECT_EQ(window->minimumSize(), QSize(720, 480));
    EXPECT_EQ(window->geometry(), ComparePresenter::placement(parent.geometry()));
    presenter.show(&parent, {}, {}, std::make_unique<QLabel>(QStringLiteral("second")));
    EXPECT_EQ(presenter.window(), window);
    EXPECT_EQ(window->findChildren<QLabel*>().size(), 1) << "the second content is dropped";
    // Closing the window itself must be reported just like a close through the presenter, which
    // also has to forget the window. The later presenter.close() then finds nothing open and
    // reports nothing.
    window->close();
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(presenter.window(), nullptr);
    presenter.close();
    EXPECT_EQ(closings, 1);
}

// A key press with the number of undo and redo calls it should cause, and whether the window
// should keep the event.
struct UndoKeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int undos;
    int redos;
    bool consumed;
};

class CompareWindowKeys : public testing::TestWithParam<UndoKeyCase> { };

TEST_P(CompareWindowKeys, UndoAndRedoThroughTheCallbacks)
{
    const UndoKeyCase& c = GetParam();
    CompareWindow window;
    int undos = 0;
    int redos = 0;
    window.onUndo = [&] { ++undos; };
    window.onRedo = [&] { ++redos; };
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    // A new key event starts out accepted. Clearing that first means it ends accepted only if the
    // window handles the key.
    press.ignore();
    QCoreApplication::sendEvent(&window, &press);
    EXPECT_EQ(undos, c.undos);
    EXPECT_EQ(redos, c.redos);
    EXPECT_EQ(press.isAccepted(), c.consumed);
}

// Shift alone turns undo into redo. An extra Alt changes nothing, and neither Ctrl+Y nor a bare Z
// is taken.
INSTANTIATE_TEST_SUITE_P(Keys, CompareWindowKeys,
    testing::Values(UndoKeyCase { Qt::Key_Z, Qt::ControlModifier, 1, 0, true },
        UndoKeyCase { Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 0, 1, true },
        UndoKeyCase { Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, 1, 0, true },
        UndoKeyCase { Qt::Key_Y, Qt::ControlModifier, 0, 0, false },
        UndoKeyCase { Qt::Key_Z, Qt::NoModifier, 0, 0, false }));

// With neither callback set, the window must still keep the key and must not try to call what is
// not there.
TEST(CompareWindowKeysWithoutUndo, AreStillConsumed)
{
    CompareWindow window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    press.ignore();
    QCoreApplication::sendEvent(&window, &press);
    EXPECT_TRUE(press.isAccepted());
}

} // namespace
