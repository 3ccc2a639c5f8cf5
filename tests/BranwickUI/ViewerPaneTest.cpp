#include "MediaFixtures.h"
#include "ThumbnailCatalogue.h"
#include "ToolkitTestSupport.h"

#include "BranwickUI/ViewerPane.h"
#include "BranwickUI/ZoomableImageView.h"

#include "Branwick/ViewerImageLoader.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace Branwick;
using BranwickUI::ViewerPane;
using BranwickUI::ZoomableImageView;
using ToolkitTest::waitUntil;

namespace {

// A session of a few items whose files sit in a temporary folder.
class FakeViewerSession : public ViewerSession {
public:
    FakeViewerSession()
        : m_magnifier([](bool) {})
    {
    }
    struct Entry {
        ViewerItem item;
        std::optional<QString> path;
    };
    std::map<std::int64_t, Entry> entries;
    std::vector<std::int64_t> order;
    std::optional<std::int64_t> focus;
    std::set<std::int64_t> offline;
    std::shared_ptr<ThumbnailProvider> provider;
    bool pixelInspector = false;
    int leaves = 0;
    std::vector<MoveDirection> moves;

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

class ViewerPaneTest : public testing::Test {
protected:
    ViewerPaneTest()
        : settings(folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat)
    {
        ViewerImageLoader::shared().clearCache();
    }

    void addImage(std::int64_t id, const QString& name, int width, int height, bool missing = false)
    {
        const QString path = folder.file(name);
        MediaFixtures::writeFile(
            path, MediaFixtures::image("png", width, height, MediaFixtures::red, MediaFixtures::blue));
        ViewerItem item;
        item.id = id;
        item.name = name;
        item.rootID = 1;
        item.isMissing = missing;
        item.fileStamp = QStringLiteral("%1").arg(id);
        item.orientedPixelWidth = width;
        item.orientedPixelHeight = height;
        session.entries[id] = { item, path };
        session.order.push_back(id);
    }

    void show(int width = 800, int height = 600)
    {
        pane = std::make_unique<ViewerPane>(session, &settings, QStringLiteral("gone"), nullptr);
        pane->imageView()->setAnimationMilliseconds(0);
        pane->resize(width, height);
        pane->show();
        QCoreApplication::processEvents();
    }

    bool waitForContent(ViewerPane::Content content)
    {
        return waitUntil([&] { return pane->content() == content; });
    }

    void storeThumbnail(std::int64_t id, int width, int height)
    {
        session.provider
            = ToolkitTest::storeThumbnail(folder.file(QStringLiteral("catalog.sqlite")), id, width, height);
    }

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
    EXPECT_EQ(session.activeZoomController(), &pane->zoomController());
    pane->hide();
    EXPECT_EQ(session.activeZoomController(), nullptr);
}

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
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, click);
    EXPECT_NEAR(view->magnification(), 1.25, 1e-6);
    EXPECT_EQ(view->mode(), ZoomMode::free());
    // The clicked point of the image (400, 300) is now in the middle.
    const QPointF centre = view->visibleDocumentRect().center();
    EXPECT_NEAR(centre.x(), 400, 2);
    EXPECT_NEAR(centre.y(), 300, 2);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, click);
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
    QTest::mouseMove(viewport, QPoint(200, 150)); // the image's top-left corner
    ASSERT_TRUE(session.magnifier().reading());
    EXPECT_EQ(session.magnifier().reading()->imageFraction, QPointF(0, 0));
    EXPECT_EQ(session.magnifier().reading()->viewPoint, QPointF(200, 150));
    QTest::mouseMove(viewport, QPoint(400, 225));
    ASSERT_TRUE(session.magnifier().reading());
    EXPECT_EQ(session.magnifier().reading()->imageFraction, QPointF(0.5, 0.25));
    QTest::mouseMove(viewport, QPoint(50, 50)); // in the view, off the image
    EXPECT_EQ(session.magnifier().reading(), std::nullopt);
}

TEST_F(ViewerPaneTest, AMissingFileShowsItsThumbnailAsAPreviewInTheFilesScale)
{
    addImage(1, QStringLiteral("a.png"), 4096, 2048, true);
    storeThumbnail(1, 512, 256);
    session.focus = 1;
    show();
    ASSERT_TRUE(waitForContent(ViewerPane::Content::preview));
    EXPECT_DOUBLE_EQ(pane->zoomController().originalScaleFactor(), 0.125);
    EXPECT_EQ(session.viewerFallback(), ViewerFallback::unreadable); // the file is there, flagged missing
    ASSERT_TRUE(pane->shownImage());
    EXPECT_EQ(pane->shownImage()->width(), 512);
    EXPECT_EQ(session.paletteSourceImage(), pane->shownImage());
}

TEST_F(ViewerPaneTest, AnUndecodableFileFallsBackToItsThumbnail)
{
    addImage(1, QStringLiteral("a.png"), 64, 32);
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
    session.entries[1].path = folder.file(QStringLiteral("nowhere.png"));
    session.focus = 1;
    show();
    ASSERT_TRUE(waitForContent(ViewerPane::Content::fileMissing));
    EXPECT_EQ(pane->placeholderTitle(), QStringLiteral("File Missing"));
    EXPECT_EQ(pane->placeholderText(), QStringLiteral("gone"));
    EXPECT_EQ(session.viewerFallback(), std::nullopt);
}

TEST_F(ViewerPaneTest, ArrowsStepAtFitAndPanWhenZoomedIn)
{
    addImage(1, QStringLiteral("a.png"), 1600, 1200);
    session.focus = 1;
    show(800, 600);
    ASSERT_TRUE(waitForContent(ViewerPane::Content::image));
    ZoomableImageView* view = pane->imageView();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(session.moves, (std::vector<MoveDirection> { MoveDirection::right, MoveDirection::left }));
    pane->zoomController().setMagnification(1.0);
    EXPECT_EQ(view->mode(), ZoomMode::free());
    const int before = view->horizontalScrollBar()->value();
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(session.moves.size(), 2u) << "zoomed in, the arrow pans";
    EXPECT_EQ(view->horizontalScrollBar()->value(), before + 120); // 15 % of 800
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
    ToolkitTest::spin(200);
    ASSERT_TRUE(pane->shownImage());
    EXPECT_EQ(pane->shownImage()->width(), 30);
}

} // namespace
