// The album tiles and the scans' reviews in the window as a user reaches them: photos imported
// through the session, the tiles from the sidebar's All Albums row, a scan from the Find menu, a
// copy chosen with a click. The Info pane describes the copy chosen in a review, whatever the review
// was opened over, and Compare stays shut over the tiles and over a review, whatever is selected.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/session/AlbumNavigation.h"
#include "app/session/CatalogueSession.h"
#include "app/session/CompareState.h"
#include "app/session/ItemLibrary.h"
#include "app/session/JobQueue.h"
#include "app/session/ScanReviews.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/DuplicatesReviewView.h"
#include "app/ui/EmptyStateView.h"
#include "app/ui/InfoPane.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/MainPane.h"
#include "app/ui/ReviewCopyCell.h"
#include "app/ui/SimilarImagesReviewView.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

#include <ostream>
#include <sstream>

using namespace Trovella;

namespace {

// One window over two copies of one photo and the same picture smaller (a duplicate pair, a
// similar trio), added through Add Media. Each test starts in the library with no review shown.
class ReviewOverTilesTest : public WindowTest::WindowSuite {
public:
    static void SetUpTestSuite()
    {
        WindowSuite::SetUpTestSuite();
        WindowTest::WindowDriver& w = driver();
        const QString photos = w.folder().makeFolder(QStringLiteral("Photos"));
        const QString shot = MediaFixtures::cameraPhoto(640, 480, 1);
        ASSERT_TRUE(QFile::copy(shot, photos + QStringLiteral("/a.jpg")));
        ASSERT_TRUE(QFile::copy(shot, photos + QStringLiteral("/b.jpg")));
        ASSERT_TRUE(QFile::copy(MediaFixtures::cameraPhoto(480, 360, 1), photos + QStringLiteral("/c.jpg")));
        ASSERT_TRUE(w.addMedia({ photos }));
        ASSERT_EQ(w.session().itemCount(), 3u);
    }

protected:
    void SetUp() override
    {
        if (review())
            ASSERT_TRUE(driver().clickButton(QStringLiteral("Done")));
        ASSERT_FALSE(review());
        ASSERT_TRUE(driver().clickSidebarRow(QStringLiteral("Library")));
        ASSERT_TRUE(driver().clickCell(0));
    }

    static CatalogueSession& session() { return driver().session(); }
    static InfoPane& info() { return *driver().window().sidebar()->infoPanel(); }

    static void pressCtrlA() { driver().press(Qt::Key_A, Qt::ControlModifier); }

    static void clickAllAlbums()
    {
        ASSERT_TRUE(driver().clickSidebarRow(QStringLiteral("All Albums")));
        ASSERT_TRUE(session().albumNavigation().showsAllAlbums());
    }

    // Find Duplicates… by its key, Find Similar Images… from the menu; returns once the review shows.
    static void scan(ScanKind kind)
    {
        WindowTest::WindowDriver& w = driver();
        if (kind == ScanKind::duplicates)
            w.press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        else
            ASSERT_TRUE(w.trigger({ "Find", "Find Similar Images\u2026" }));
        ScanReviews& reviews = session().scanReviews();
        ASSERT_TRUE(w.waitFor(
            [&] {
                const bool shown = kind == ScanKind::duplicates ? reviews.duplicateGroups().has_value()
                                                                : reviews.similarGroups().has_value();
                return shown && !session().jobQueue().hasRunningJob();
            },
            60000));
    }

    static ReviewPane* review()
    {
        MainPane* pane = driver().window().mainPane();
        if (pane->currentPane() == pane->duplicatesReview())
            return pane->duplicatesReview();
        if (pane->currentPane() == pane->similarReview())
            return pane->similarReview();
        return nullptr;
    }
};

TEST_F(ReviewOverTilesTest, InfoDescribesTheCopyChosenInAReviewOpenedOverAllAlbums)
{
    WindowTest::WindowDriver& w = driver();
    clickAllAlbums();
    ASSERT_TRUE(w.waitFor([] { return info().state() != InfoPane::State::item; }));
    EXPECT_EQ(info().noteText(), QStringLiteral("No Selection\nSelect an album or folder to see its information."));

    scan(ScanKind::duplicates);
    ReviewPane* pane = review();
    ASSERT_TRUE(pane);
    ASSERT_EQ(pane->cells().size(), 2u);
    ReviewCopyCell* second = pane->cells()[1];
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(session().focusedItemID(), second->item().id);
    ASSERT_TRUE(w.waitFor([&] { return info().state() == InfoPane::State::item; })) << info().noteText().toStdString();
    EXPECT_FALSE(info().placeholder().isVisibleTo(&info()));

    // Done goes back to the tiles, and the pane to what it says over them.
    ASSERT_TRUE(w.clickButton(QStringLiteral("Done")));
    ASSERT_TRUE(session().albumNavigation().showsAllAlbums());
    ASSERT_TRUE(w.waitFor([&] { return info().state() != InfoPane::State::item; }));
    EXPECT_EQ(info().noteText(), QStringLiteral("No Selection\nSelect an album or folder to see its information."));
}

enum class Over { allAlbums, duplicates, duplicatesOverAllAlbums, similarImages };

std::ostream& operator<<(std::ostream& stream, Over over)
{
    switch (over) {
    case Over::allAlbums:
        return stream << "AllAlbums";
    case Over::duplicates:
        return stream << "Duplicates";
    case Over::duplicatesOverAllAlbums:
        return stream << "DuplicatesOverAllAlbums";
    case Over::similarImages:
        return stream << "SimilarImages";
    }
    return stream;
}

class CompareShutTest : public ReviewOverTilesTest, public testing::WithParamInterface<Over> { };

// Every image is selected (Ctrl+A in the grid before, and again in a review), yet neither the menu
// item nor its key opens the compare window.
TEST_P(CompareShutTest, OverTheTilesAndOverAReview)
{
    WindowTest::WindowDriver& w = driver();
    pressCtrlA();
    ASSERT_EQ(session().selection().size(), 3u);
    ASSERT_TRUE(w.menuEnabled({ "Find", "Compare" })) << "the grid with three images selected compares them";

    switch (GetParam()) {
    case Over::allAlbums:
        clickAllAlbums();
        break;
    case Over::duplicatesOverAllAlbums:
        clickAllAlbums();
        [[fallthrough]];
    case Over::duplicates:
        scan(ScanKind::duplicates);
        break;
    case Over::similarImages:
        scan(ScanKind::similarImages);
        break;
    }
    if (GetParam() != Over::allAlbums) {
        ASSERT_TRUE(review());
        pressCtrlA();
        ASSERT_GE(session().selection().size(), 2u) << "a review's Select All selects its copies";
    }
    QAction* compare = w.menuItem({ "Find", "Compare" });
    ASSERT_TRUE(compare);
    EXPECT_FALSE(compare->isEnabled());
    EXPECT_TRUE(session().compare().compareCandidates().empty());
    w.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    compare->trigger(); // what a stale menu item would do
    EXPECT_TRUE(session().compare().compareTargets().empty());
    EXPECT_FALSE(session().compare().hasWindow());
}

INSTANTIATE_TEST_SUITE_P(Shown, CompareShutTest,
    testing::Values(Over::allAlbums, Over::duplicates, Over::duplicatesOverAllAlbums, Over::similarImages),
    [](const testing::TestParamInfo<Over>& info) {
        std::ostringstream name;
        name << info.param;
        return name.str();
    });

} // namespace
