/*
 * Drives a ViewerPane through a fake session and checks what it shows, how it zooms and what it
 * hands back to the session. A typical test writes an image into a temporary folder, registers it
 * with the session, sets the focus and only then calls show(), which builds the pane. Loading and
 * zooming end some time after the call that starts them, so the tests poll for a state before they
 * measure anything. The parameterised suites run one body over several image shapes, and the last
 * tests grab rendered pixels or read the magnifier's layout.
 */
#include "MediaFixtures.h"
#include "ThumbnailCatalogue.h"
#include "ToolkitTestSupport.h"

#include "BranwickUI/MagnifierGlass.h"
#include "BranwickUI/MagnifierPalette.h"
#include "BranwickUI/ViewerPane.h"
#include "BranwickUI/ZoomableImageView.h"

#include "Branwick/ViewerImageLoader.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Branwick;
using BranwickUI::ViewerPane;
using BranwickUI::ZoomableImageView;
using ToolkitTest::waitUntil;

namespace {

// Zoom commands animate as they do in the application; this waits for the one under way to land.
bool viewerZoomEnds(const ZoomableImageView& view)
{
    return waitUntil([&] { return !view.isZooming(); });
}

// A session of a few items whose files sit in a temporary folder.
class FakeViewerSession : public ViewerSession {
public:
    FakeViewerSession()
        : m_magnifier([](bool) {})
    {
    }
    // The path is kept apart from the item, so a test can point it at a file that does not exist
    // while the item stays as registered.
    struct Entry {
        ViewerItem item;
        std::optional<QString> path;
    };
    // Looked up with at(), so a focus or an item whose id was not registered here throws instead
    // of yielding an empty item.
    std::map<std::int64_t, Entry> entries;
    std::vector<std::int64_t> order;
    // Tests assign this directly before show(), when there is no pane to tell. Once the pane
    // exists, use setFocus() so that the change is signalled.
    std::optional<std::int64_t> focus;
    std::set<std::int64_t> offline;
    // Null until a test stores a thumbnail, which is how the tests without a preview come about.
    std::shared_ptr<ThumbnailProvider> provider;
    bool pixelInspector = false;
    int leaves = 0;
    // Keeps the direction of each request only; the other two arguments of moveFocus() are
    // dropped.
    std::vector<MoveDirection> moves;

    // The new focus is stored before the signal goes out, so a slot that asks for the focused item
    // already gets the new one.
    void setFocus(std::optional<std::int64_t> id)
    {
        focus = id;
        Q_EMIT focusedItemChanged();
    }

    std::optional<ViewerItem> focusedItem() const override
    {
        return focus ? std::optional(entries.at(*focus).item) : std::nullopt;
    }
    std::optional<std::int64_t> focusedItemID() const override { return focus; }
    MagnifierModel& magnifier() override { return m_magnifier; }
    bool viewerShowsPixelInspector() const override { return pixelInspector; }
    bool viewerShowsHistogram() const override { return false; }
    bool viewerShowsClipping() const override { return false; }
    std::uint64_t thumbnailGeneration() const override { return 0; }
    std::shared_ptr<ThumbnailProvider> thumbnails() const override { return provider; }
    bool isSourceOffline(std::int64_t rootID) const override { return offline.count(rootID) != 0; }
    bool hasCompareTargets() const override { return false; }
    bool isLightbox() const override { return false; }
    std::optional<QString> fileURL(const ViewerItem& item) const override { return entries.at(item.id).path; }
    std::optional<QString> rootPath(const ViewerItem&) const override { return std::nullopt; }
    std::vector<ViewerItem> neighbourItems(std::int64_t) const override { return {}; }
    void leaveMediaView() override { ++leaves; }
    void showMagnifierPalette() override { }
    void hideMagnifierPalette() override { }
    std::unique_ptr<QMimeData> focusedItemDragData() override { return nullptr; }
    void moveFocus(MoveDirection direction, int, bool) override { moves.push_back(direction); }

private:
    MagnifierModel m_magnifier;
};

// Gives each test its own folder, preferences file and session. The pane is not made here, because
// its session has to be filled first.
class ViewerPaneTest : public testing::Test {
protected:
    ViewerPaneTest()
        : settings(folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat)
    {
        // The loader is shared by the whole process, while ids, names and stamps repeat from test
        // to test (id 1, "a.png", stamp "1"). Emptying its cache keeps one test's image from
        // standing in for another's.
        ViewerImageLoader::shared().clearCache();
    }

    // Writes a PNG with the given left and right colours and registers it under the id. The
    // missing argument sets only the item's flag: the file is written all the same, and a test
    // that wants it gone must change the entry's path afterwards.
    void addImage(std::int64_t id, const QString& name, int width, int height, bool missing = false,
        MediaFixtures::Rgb left = MediaFixtures::red, MediaFixtures::Rgb right = MediaFixtures::blue)
    {
        const QString path = folder.file(name);
        MediaFixtures::writeFile(path, MediaFixtures::image("png", width, height, left, right));
        ViewerItem item;
        item.id = id;
        item.name = name;
        item.rootID = 1;
        item.isMissing = missing;
        // Derived from the id alone, so writing other bytes to the file later leaves the stamp as
        // it was.
        item.fileStamp = QStringLiteral("%1").arg(id);
        item.orientedPixelWidth = width;
        item.orientedPixelHeight = height;
        session.entries[id] = { item, path };
        session.order.push_back(id);
    }

    // Call this after the items, the focus and any thumbnail are in place. The string "gone" is
    // the text expected under the File Missing title, and the events are processed once so that
    // the show and resize reach the pane before the test goes on.
    void show(int width = 800, int height = 600)
    {
        pane = std::make_unique<ViewerPane>(session, &settings, QStringLiteral("gone"), nullptr);
        pane->resize(width, height);
        pane->show();
        QCoreApplication::processEvents();
    }

    bool waitForContent(ViewerPane::Content content)
    {
        return waitUntil([&] { return pane->content() == content; });
    }

    // Replaces the session's provider, so it must run before show() for the pane to find the
    // thumbnail when it loads.
    void storeThumbnail(std::int64_t id, int width, int height)
    {
        session.provider
            = ToolkitTest::storeThumbnail(folder.file(QStringLiteral("catalog.sqlite")), id, width, height);
    }

    // The order of these members matters. The folder comes first because the settings file and the
    // images live in it, and the pane comes last so that it is destroyed before the session and
    // the settings it was given.
    TemporaryFolder folder;
    QSettings settings;
    FakeViewerSession session;
    std::unique_ptr<ViewerPane> pane;
};

TEST_F(ViewerPaneTest, NothingFocusedShowsThePlaceholder)
{
    show();
    EXPECT_EQ(pane->content(), ViewerPane::Content::noItem);
    EXPECT_EQ(pane->placeholderTitle(), QStringLiteral("No Item Selected"));
    EXPECT_EQ(pane->placeholderText(), QStringLiteral("Select an item in List or Thumbnails view."));
    // The pane's zoom controller is the session's active one only while the pane is visible;
    // hiding it must leave null behind, not a pointer to a controller out of sight.
    EXPECT_EQ(session.activeZoomController(), &pane->zoomController());
    pane->hide();
    EXPECT_EQ(session.activeZoomController(), nullptr);
}

// One image size with the fit expected in an 800 by 600 view. The scale is the smallest of 1, 800
// / width and 600 / height: for 1600 by 300 that is 0.5, the image is then 150 high, and (600 -
// 150) / 2 puts its top at 225.
struct FitCase {
    int width;
    int height;
    double magnification;
    QPointF origin; // of the image in the view, centred where it is smaller
};
class ViewerPaneFitting : public ViewerPaneTest, public testing::WithParamInterface<FitCase> { };

TEST_P(ViewerPaneFitting, FitsWithoutEnlargingAndCentres)
{
    const FitCase& c = GetParam();
    addImage(1, QStringLiteral("a.png"), c.width, c.height);
    session.focus = 1;
    show(800, 600);
    ASSERT_TRUE(waitForContent(ViewerPane::Content::image));
    ZoomableImageView* view = pane->imageView();
    EXPECT_NEAR(view->magnification(), c.magnification, 1e-6);
    EXPECT_NEAR(pane->zoomController().magnification(), c.magnification, 1e-6);
    EXPECT_EQ(pane->zoomController().mode(), ZoomMode::fit());
    EXPECT_NEAR(view->documentOrigin().x(), c.origin.x(), 1);
    EXPECT_NEAR(view->documentOrigin().y(), c.origin.y(), 1);
    // The file itself is shown here, so its pixels and the image's are the same; a smaller preview
    // gives a factor below 1.
    EXPECT_DOUBLE_EQ(pane->zoomController().originalScaleFactor(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewerPaneFitting,
    testing::Values(FitCase { 400, 300, 1.0, { 200, 150 } }, // smaller: actual pixels, centred
        FitCase { 1600, 1200, 0.5, { 0, 0 } }, // larger: fitted
        FitCase { 1600, 300, 0.5, { 0, 225 } })); // wide: fitted on width, centred vertically

TEST_F(ViewerPaneTest, DoubleClickZoomsAroundThePointAndBackToFit)
{
    addImage(1, QStringLiteral("a.png"), 1600, 1200);
    session.focus = 1;
    show(800, 600);
    ASSERT_TRUE(waitForContent(ViewerPane::Content::image));
    ZoomableImageView* view = pane->imageView();
    const QPoint click(200, 150); // a quarter into the image
    // The image is fitted at 0.5, so the view point (200, 150) lies on the image point (200 / 0.5,
    // 150 / 0.5) = (400, 300).
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, click);
    ASSERT_TRUE(viewerZoomEnds(*view));
    EXPECT_NEAR(view->magnification(), 1.25, 1e-6);
    EXPECT_EQ(view->mode(), ZoomMode::free());
    // The clicked point of the image (400, 300) is now in the middle.
    const QPointF centre = view->visibleDocumentRect().center();
    // At 1.25 the view covers about 640 by 480 image pixels. The point (400, 300) is further than
    // half of that from the left and top edges, so it can reach the middle without the scroll
    // range stopping it.
    EXPECT_NEAR(centre.x(), 400, 2);
    EXPECT_NEAR(centre.y(), 300, 2);
    // In free mode the same gesture goes back to fit, wherever the click falls.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, click);
    ASSERT_TRUE(viewerZoomEnds(*view));
    EXPECT_NEAR(view->magnification(), 0.5, 1e-6);
    EXPECT_EQ(view->mode(), ZoomMode::fit());
}

TEST_F(ViewerPaneTest, PointerReadingsAreFractionsOfTheImageAndNoneOffIt)
{
    addImage(1, QStringLiteral("a.png"), 400, 300);
    session.focus = 1;
    session.pixelInspector = true;
    show(800, 600);
    ASSERT_TRUE(waitForContent(ViewerPane::Content::image));
    QWidget* viewport = pane->imageView()->viewport();
    // A 400 by 300 image is not enlarged, so it covers x from 200 to 600 and y from 150 to 450 in
    // this view.
    QTest::mouseMove(viewport, QPoint(200, 150)); // the image's top-left corner
    ASSERT_TRUE(session.magnifier().reading());
    EXPECT_EQ(session.magnifier().reading()->imageFraction, QPointF(0, 0));
    EXPECT_EQ(session.magnifier().reading()->viewPoint, QPointF(200, 150));
    // (400 - 200) / 400 = 0.5 across and (225 - 150) / 300 = 0.25 down.
    QTest::mouseMove(viewport, QPoint(400, 225));
    ASSERT_TRUE(session.magnifier().reading());
    EXPECT_EQ(session.magnifier().reading()->imageFraction, QPointF(0.5, 0.25));
    QTest::mouseMove(viewport, QPoint(50, 50)); // in the view, off the image
    // The earlier reading must be cleared, not kept, once the pointer leaves the image for the
    // empty margin.
    EXPECT_EQ(session.magnifier().reading(), std::nullopt);
}

TEST_F(ViewerPaneTest, AMissingFileShowsItsThumbnailAsAPreviewInTheFilesScale)
{
    addImage(1, QStringLiteral("a.png"), 4096, 2048, true);
    storeThumbnail(1, 512, 256);
    session.focus = 1;
    show();
    ASSERT_TRUE(waitForContent(ViewerPane::Content::preview));
    // The thumbnail is 512 wide for a file of 4096, and 512 / 4096 = 0.125. The factor relates the
    // preview to the file's own size, so a magnification can still be told in file pixels.
    EXPECT_DOUBLE_EQ(pane->zoomController().originalScaleFactor(), 0.125);
    EXPECT_EQ(session.viewerFallback(), ViewerFallback::unreadable); // the file is there, flagged missing
    ASSERT_TRUE(pane->shownImage());
    EXPECT_EQ(pane->shownImage()->width(), 512);
    // The palette has to magnify the same image the pane shows, which is the thumbnail here.
    EXPECT_EQ(session.paletteSourceImage(), pane->shownImage());
}

TEST_F(ViewerPaneTest, AnUndecodableFileFallsBackToItsThumbnail)
{
    addImage(1, QStringLiteral("a.png"), 64, 32);
    // Overwritten after the item was registered as present, so the path exists and only decoding
    // can fail. The result must match that of the item flagged missing: a preview, with the file
    // reported as unreadable.
    MediaFixtures::writeFile(*session.entries[1].path, "damaged beyond reading");
    storeThumbnail(1, 64, 32);
    session.focus = 1;
    show();
    ASSERT_TRUE(waitForContent(ViewerPane::Content::preview));
    EXPECT_EQ(session.viewerFallback(), ViewerFallback::unreadable);
}

TEST_F(ViewerPaneTest, AGoneFileWithoutThumbnailSaysFileMissing)
{
    addImage(1, QStringLiteral("a.png"), 64, 32, true);
    // Both the flag and the path now say the file is absent, and no thumbnail is stored. With
    // nothing to fall back on, the pane shows its placeholder and the session has no fallback to
    // report.
    session.entries[1].path = folder.file(QStringLiteral("nowhere.png"));
    session.focus = 1;
    show();
    ASSERT_TRUE(waitForContent(ViewerPane::Content::fileMissing));
    EXPECT_EQ(pane->placeholderTitle(), QStringLiteral("File Missing"));
    EXPECT_EQ(pane->placeholderText(), QStringLiteral("gone"));
    EXPECT_EQ(session.viewerFallback(), std::nullopt);
}

// The player's clock shows whole seconds rounded, as every duration in the program reads.
TEST_F(ViewerPaneTest, APlayedFileShowsItsLengthRoundedToTheSecond)
{
    const QString path = folder.file(QStringLiteral("clip.mp4"));
    MediaFixtures::writeVideo(path, "mp4", 64, 48, 1.6, 0.8);
    // Filled in by hand because addImage() writes a PNG and leaves the kind at its default,
    // whereas the player is chosen for a video.
    ViewerItem item;
    item.id = 1;
    item.name = QStringLiteral("clip.mp4");
    item.rootID = 1;
    item.kind = MediaKind::video;
    session.entries[1] = { item, path };
    session.focus = 1;
    show();
    ASSERT_TRUE(waitForContent(ViewerPane::Content::player));
    auto* time = pane->findChild<QLabel*>(QStringLiteral("time"));
    ASSERT_NE(time, nullptr);
    // The label is polled because the length may be known only after the player has appeared. 1.6
    // seconds must read 0:02; cutting off the fraction would give 0:01.
    EXPECT_TRUE(waitUntil([&] { return time->text() == QStringLiteral("0:00 / 0:02"); })) << time->text().toStdString();
}

TEST_F(ViewerPaneTest, ArrowsStepAtFitAndPanWhenZoomedIn)
{
    addImage(1, QStringLiteral("a.png"), 1600, 1200);
    session.focus = 1;
    show(800, 600);
    ASSERT_TRUE(waitForContent(ViewerPane::Content::image));
    ZoomableImageView* view = pane->imageView();
    // At fit there is nothing to pan, so the arrows become requests to the session to move the
    // focus.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(session.moves, (std::vector<MoveDirection> { MoveDirection::right, MoveDirection::left }));
    // At 1.0 the 1600 by 1200 image is larger than the view on both axes, which leaves room to
    // scroll right. Unlike the zoom commands elsewhere, this call is followed by no wait: the mode
    // is expected to change at once.
    pane->zoomController().setMagnification(1.0);
    EXPECT_EQ(view->mode(), ZoomMode::free());
    const int before = view->horizontalScrollBar()->value();
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(session.moves.size(), 2u) << "zoomed in, the arrow pans";
    EXPECT_EQ(view->horizontalScrollBar()->value(), before + 120); // 15 % of 800
    // Escape leaves the view even while zoomed in; it does not first return to fit.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(session.leaves, 1);
}

TEST_F(ViewerPaneTest, ALaterFocusWinsOverAnEarlierLoad)
{
    addImage(1, QStringLiteral("a.png"), 2000, 1000);
    addImage(2, QStringLiteral("b.png"), 30, 20);
    session.focus = 1;
    show();
    session.setFocus(2); // before the first image has arrived
    ASSERT_TRUE(waitForContent(ViewerPane::Content::image));
    // The wait above could end before the slower first load does. Running the event loop longer
    // gives that late result the chance to arrive, and the width of 30 then shows that it did not
    // replace the newer image.
    ToolkitTest::spin(200);
    ASSERT_TRUE(pane->shownImage());
    EXPECT_EQ(pane->shownImage()->width(), 30);
}

} // namespace

namespace {

// The whole image in the viewport's width (or height), with no scroll bar across that axis.
struct RefitCase {
    // Becomes the suffix of the test's name, so it must be unique among the cases and hold only
    // characters GoogleTest accepts there.
    const char* name;
    QSize image;
    ZoomMode mode;
    bool horizontalBar; // after fitting
    bool verticalBar;
};
class ViewerPaneRefitting : public ViewerPaneTest, public testing::WithParamInterface<RefitCase> { };

// Starts from a state with scroll bars, because they shrink the viewport: a fit computed from that
// smaller area would leave a gap once the bars go. The opposite also counts, as a bar that stays
// must be taken off the space to fill.
TEST_P(ViewerPaneRefitting, FittingAfterAZoomFillsTheViewportTheScrollBarsLeave)
{
    const RefitCase& c = GetParam();
    addImage(1, QStringLiteral("a.png"), c.image.width(), c.image.height());
    session.focus = 1;
    show(800, 600);
    ASSERT_TRUE(waitForContent(ViewerPane::Content::image));
    ZoomableImageView* view = pane->imageView();
    pane->zoomController().zoomIn();
    ASSERT_TRUE(viewerZoomEnds(*view));
    pane->zoomController().zoomIn();
    ASSERT_TRUE(waitUntil([&] {
        // Either bar will do, since a narrow image may overflow on one axis only. The 1000 by 4000
        // image fits at 0.15, and two steps make it about 300 by 1200: too high for the view, but
        // not too wide.
        return view->horizontalScrollBar()->isVisible() || view->verticalScrollBar()->isVisible();
    })) << "zoomed in, scroll bars show";

    pane->zoomController().applyMode(c.mode);
    // The end of the animation and the state of the bars are awaited together, because either may
    // settle after the other.
    ASSERT_TRUE(waitUntil([&] {
        return !view->isZooming() && view->horizontalScrollBar()->isVisible() == c.horizontalBar
            && view->verticalScrollBar()->isVisible() == c.verticalBar;
    })) << "scroll bars: "
        << view->horizontalScrollBar()->isVisible() << view->verticalScrollBar()->isVisible();
    // Lets pending layout events run, so that the figures below describe a settled view and not
    // one whose bars are about to change.
    ToolkitTest::spin(50);
    const QSize viewport = view->viewport()->size();
    const QSizeF shown = view->documentSize() * view->magnification();
    // The tighter axis of a fit, or the named one.
    const bool byWidth = c.mode == ZoomMode::fitWidth()
        || (c.mode == ZoomMode::fit() && c.image.width() * viewport.height() >= c.image.height() * viewport.width());
    if (byWidth) {
        EXPECT_NEAR(shown.width(), viewport.width(), 1e-6) << "fills the width";
    } else {
        EXPECT_NEAR(shown.height(), viewport.height(), 1e-6) << "fills the height";
    }
    // The range is checked besides the visibility, so a hidden bar with something left to scroll
    // fails too.
    EXPECT_EQ(view->horizontalScrollBar()->maximum() > 0, c.horizontalBar);
    EXPECT_EQ(view->verticalScrollBar()->maximum() > 0, c.verticalBar);
    EXPECT_DOUBLE_EQ(pane->zoomController().magnification(), view->magnification());
    EXPECT_EQ(pane->zoomController().mode(), c.mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewerPaneRefitting,
    testing::Values(RefitCase { "fit", { 1600, 1200 }, ZoomMode::fit(), false, false },
        RefitCase { "fitLandscape", { 3000, 1000 }, ZoomMode::fit(), false, false },
        // A tall image fitted to the width scrolls vertically; the bar narrows the width it fills.
        RefitCase { "fitWidthTall", { 1000, 4000 }, ZoomMode::fitWidth(), false, true },
        RefitCase { "fitHeightWide", { 4000, 1000 }, ZoomMode::fitHeight(), true, false }),
    [](const testing::TestParamInfo<RefitCase>& info) { return std::string(info.param.name); });

// Each pixel of the middle row of the view is the image's red or blue, none a blend of the two.
bool drawsHardEdges(ZoomableImageView& view)
{
    // RGB32 sets the alpha of each pixel to opaque, so the values can be compared directly with
    // those of qRgb().
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int y = shot.height() / 2;
    int edges = 0;
    for (int x = 0; x < shot.width(); ++x) {
        const QRgb pixel = shot.pixel(x, y);
        // The view's background fails here as well, so the image has to cover the full width of
        // the viewport.
        if (pixel != qRgb(255, 0, 0) && pixel != qRgb(0, 0, 255))
            return false;
        // Adds 1 where a pixel differs from its left neighbour; the first column has none and is
        // skipped.
        edges += x > 0 && pixel != shot.pixel(x - 1, y);
    }
    // Exactly one change of colour means that both halves are in sight. A row of a single colour
    // has no blend either, but would prove nothing.
    return edges == 1;
}

} // namespace

TEST_F(ViewerPaneTest, ZoomStepsLandOnWholePercentagesAndDrawThemCrisp)
{
    addImage(1, QStringLiteral("a.png"), 1600, 1200); // red left half, blue right half
    session.focus = 1;
    show(800, 600);
    ASSERT_TRUE(waitForContent(ViewerPane::Content::image));
    ZoomableImageView* view = pane->imageView();
    ZoomController& zoom = pane->zoomController();
    zoom.actualSize();
    ASSERT_TRUE(viewerZoomEnds(*view));
    EXPECT_EQ(view->magnification(), 1.0);
    EXPECT_EQ(zoom.mode(), ZoomMode::percent(1.0));
    ToolkitTest::spin(50);
    EXPECT_TRUE(drawsHardEdges(*view)) << "100 % copies the pixels";

    // Each row holds a signed number of steps, negative for zooming out, and the magnification
    // they must end on. The rows build on each other, starting from 1.0. The comparison is exact:
    // two steps of 1.414 give 1.999396, so 2.0 is reached only if the zoom settles on the whole
    // percentage nearby.
    const std::vector<std::pair<int, double>> steps { { 2, 2.0 }, { 2, 4.0 }, { -4, 1.0 }, { -2, 0.5 }, { -2, 0.25 },
        { 6, 2.0 } };
    for (const auto& [count, landing] : steps) {
        for (int i = 0; i < std::abs(count); ++i) {
            count > 0 ? zoom.zoomIn() : zoom.zoomOut();
            // Waiting after each step keeps the steps apart; overlapping ones are tested at the
            // end.
            ASSERT_TRUE(viewerZoomEnds(*view));
        }
        EXPECT_EQ(view->magnification(), landing) << count << " steps";
        EXPECT_EQ(zoom.magnification(), landing);
    }
    // Stepping leaves the mode free even when it lands on a whole percentage. Only actualSize()
    // and applyMode() are seen to give a percent mode here.
    EXPECT_EQ(zoom.mode(), ZoomMode::free());
    ToolkitTest::spin(50);
    EXPECT_TRUE(drawsHardEdges(*view)) << "200 % draws each pixel as a hard square";
    // One step is no named percentage: it stays where 1.414 puts it.
    zoom.zoomIn();
    ASSERT_TRUE(viewerZoomEnds(*view));
    EXPECT_NEAR(view->magnification(), 2.828, 1e-9);

    zoom.applyMode(ZoomMode::percent(4.0));
    ASSERT_TRUE(viewerZoomEnds(*view));
    EXPECT_EQ(view->magnification(), 4.0);

    // Two presses in quick succession, the second while the first still animates.
    zoom.actualSize();
    ASSERT_TRUE(viewerZoomEnds(*view));
    zoom.zoomIn();
    // Makes sure the presses really overlap; without it the test would repeat the case above.
    ASSERT_TRUE(view->isZooming());
    zoom.zoomIn();
    ASSERT_TRUE(viewerZoomEnds(*view));
    // The second step has to count from where the first was heading, about 1.414. Counted from the
    // size reached midway, it would end below 2.0.
    EXPECT_EQ(view->magnification(), 2.0);
}

TEST_F(ViewerPaneTest, TheGlassShowsThePixelsUnderItAsTheyAre)
{
    constexpr MediaFixtures::Rgb white { 255, 255, 255 };
    // Both halves are white, so any other colour found inside the disc was drawn by the glass
    // itself.
    addImage(1, QStringLiteral("white.png"), 1600, 1200, false, white, white);
    session.focus = 1;
    show(800, 600);
    ASSERT_TRUE(waitForContent(ViewerPane::Content::image));
    session.magnifier().toggle(MagnifierStyle::glass, false);
    QTest::mouseMove(pane->imageView()->viewport(), QPoint(400, 300));
    BranwickUI::MagnifierGlass* glass = pane->glass();
    ASSERT_TRUE(waitUntil([&] { return glass->isVisible(); }));
    const auto geometry = glass->glassGeometry();
    ASSERT_TRUE(geometry && geometry->source);
    EXPECT_EQ(geometry->diameter, 140);

    const QImage shot = glass->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Everything inside the rim is the image's white: no shadow or rim colour over the disc.
    const double inside = geometry->diameter / 2 - 5;
    int checked = 0;
    for (int y = int(geometry->centre.y() - inside); y <= int(geometry->centre.y() + inside); ++y) {
        for (int x = int(geometry->centre.x() - inside); x <= int(geometry->centre.x() + inside); ++x) {
            // Measured from the middle of each pixel, hence the 0.5, to cut the square that the
            // loops scan down to a disc.
            if (std::hypot(x + 0.5 - geometry->centre.x(), y + 0.5 - geometry->centre.y()) > inside)
                continue;
            ASSERT_EQ(shot.pixel(x, y), qRgb(255, 255, 255)) << x << ", " << y;
            ++checked;
        }
    }
    // A disc of radius 65 holds about 13270 pixels. The lower bound catches a disc so small that
    // the loops would pass without checking much.
    EXPECT_GT(checked, 10000);
}

// At its default width the palette's readout shows the colour and the whole position in the
// file's pixels, each where the other does not cover it, also with the preview's note.
TEST_F(ViewerPaneTest, ThePalettesReadoutShowsTheWholePositionAtItsDefaultWidth)
{
    addImage(1, QStringLiteral("a.png"), 2000, 1500);
    session.focus = 1;
    show(800, 600);
    ASSERT_TRUE(waitForContent(ViewerPane::Content::image));
    session.magnifier().toggle(MagnifierStyle::palette, false);
    // Near the bottom right corner: four digits on each axis.
    QTest::mouseMove(pane->imageView()->viewport(), QPoint(798, 573));
    ASSERT_TRUE(waitUntil([&] { return session.magnifier().reading().has_value(); }));

    // The palette is built on the same session as the pane, and only once a reading exists, so it
    // has a position to show from the start.
    BranwickUI::MagnifierPaletteView palette(session, &settings);
    const QSize size = BranwickUI::MagnifierPalettePresenter::frameSize(140);
    EXPECT_EQ(size, QSize(180, 258));
    palette.resize(size);
    palette.show();
    const QString position = palette.positionText();
    ASSERT_TRUE(position.startsWith(QStringLiteral("X 199"))) << position.toStdString();
    const auto readout = palette.readoutLayout();
    ASSERT_TRUE(readout.swatch);
    EXPECT_EQ(readout.colour, palette.colourText());
    // The laid-out text must equal the full text, which rules out an elided one; the rectangles
    // below then show that it fits inside the palette and overlaps neither the swatch nor the
    // colour.
    EXPECT_EQ(readout.position, position) << "not shortened";
    EXPECT_TRUE(palette.rect().contains(readout.positionRect));
    EXPECT_FALSE(readout.positionRect.intersects(readout.swatchRect));
    EXPECT_FALSE(readout.positionRect.intersects(readout.colourRect));
}
