// The album tiles and the scans' reviews in the window as a user reaches them: photos imported
// through the session, the tiles from the sidebar's All Albums row, a scan from the Find menu, a
// copy chosen with a click. The Info pane describes the copy chosen in a review, whatever the review
// was opened over, and Compare stays shut over the tiles and over a review, whatever is selected.

#include "MediaFixtures.h"
#include "UiTestSupport.h"

#include "app/session/AlbumNavigation.h"
#include "app/session/CompareState.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/JobQueue.h"
#include "app/session/ScanReviews.h"
#include "app/ui/AlbumsOutlineModel.h"
#include "app/ui/AlbumsOutlineView.h"
#include "app/ui/AlbumsSection.h"
#include "app/ui/AppCommands.h"
#include "app/ui/DuplicatesReviewView.h"
#include "app/ui/EmptyStateView.h"
#include "app/ui/InfoPane.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/MainPane.h"
#include "app/ui/MenuCommand.h"
#include "app/ui/ReviewCopyCell.h"
#include "app/ui/SimilarImagesReviewView.h"

#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <ostream>
#include <sstream>

using namespace Trovella;
using UiTest::waitUntil;

namespace {

class ReviewOverTilesTest : public UiTest::DelegateTest {
protected:
    void SetUp() override
    {
        // Two copies of one photo, and the same picture smaller: a duplicate pair, a similar trio.
        const QString photos = folder.makeFolder(QStringLiteral("Photos"));
        const QString shot = MediaFixtures::cameraPhoto(640, 480, 1);
        ASSERT_TRUE(QFile::copy(shot, photos + QStringLiteral("/a.jpg")));
        ASSERT_TRUE(QFile::copy(shot, photos + QStringLiteral("/b.jpg")));
        ASSERT_TRUE(QFile::copy(MediaFixtures::cameraPhoto(480, 360, 1), photos + QStringLiteral("/c.jpg")));

        window = new CatalogueWindow(*delegate);
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        session().importJobs().enqueueImport({ photos }, std::nullopt, std::nullopt, std::nullopt, false);
        ASSERT_TRUE(waitUntil([&] { return session().itemCount() == 3 && !session().isImporting(); }, 60000));
    }

    CatalogueSession& session() { return window->session(); }
    InfoPane& info() { return *window->sidebar()->infoPanel(); }

    void pressCtrlA() { QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier); }

    // A click on the sidebar's All Albums row.
    void clickAllAlbums()
    {
        AlbumsOutlineView* outline = window->sidebar()->albumsSection()->outline();
        ASSERT_TRUE(outline);
        const QModelIndex row = outline->outlineModel()->index(0, 0);
        ASSERT_EQ(outline->outlineModel()->item(row).kind, OutlineItem::Kind::allAlbums);
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(row).center());
        ASSERT_TRUE(session().albumNavigation().showsAllAlbums());
    }

    // Find Duplicates… by its key, Find Similar Images… from the menu; returns once the review shows.
    void scan(ScanKind kind)
    {
        if (kind == ScanKind::duplicates) {
            QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            QAction* item = window->commands()->action(MenuCommand::findSimilarImages);
            ASSERT_TRUE(item->isEnabled());
            item->trigger();
        }
        ScanReviews& reviews = session().scanReviews();
        ASSERT_TRUE(waitUntil(
            [&] {
                const bool shown = kind == ScanKind::duplicates ? reviews.duplicateGroups().has_value()
                                                                : reviews.similarGroups().has_value();
                return shown && !session().jobQueue().hasRunningJob();
            },
            60000));
    }

    ReviewPane* review() const
    {
        MainPane* pane = window->mainPane();
        if (pane->currentPane() == pane->duplicatesReview())
            return pane->duplicatesReview();
        if (pane->currentPane() == pane->similarReview())
            return pane->similarReview();
        return nullptr;
    }

    QPointer<CatalogueWindow> window;
};

TEST_F(ReviewOverTilesTest, InfoDescribesTheCopyChosenInAReviewOpenedOverAllAlbums)
{
    clickAllAlbums();
    QCoreApplication::processEvents();
    EXPECT_EQ(info().noteText(), QStringLiteral("No Selection\nSelect an album or folder to see its information."));

    scan(ScanKind::duplicates);
    ReviewPane* pane = review();
    ASSERT_TRUE(pane);
    ASSERT_EQ(pane->cells().size(), 2u);
    ReviewCopyCell* second = pane->cells()[1];
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(session().focusedItemID(), second->item().id);
    ASSERT_TRUE(waitUntil([&] { return info().state() == InfoPane::State::item; })) << info().noteText().toStdString();
    EXPECT_FALSE(info().placeholder().isVisibleTo(&info()));

    // Done goes back to the tiles, and the pane to what it says over them.
    QTest::mouseClick(window->mainPane()->duplicatesReview()->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(session().albumNavigation().showsAllAlbums());
    ASSERT_TRUE(waitUntil([&] { return info().state() != InfoPane::State::item; }));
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
    pressCtrlA();
    ASSERT_EQ(session().selection().size(), 3u);
    QAction* compare = window->commands()->action(MenuCommand::compare);
    ASSERT_TRUE(compare->isEnabled()) << "the grid with three images selected compares them";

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
    if (auto* menu = qobject_cast<QMenu*>(compare->associatedObjects().value(0)))
        Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(compare->isEnabled());
    EXPECT_TRUE(session().compare().compareCandidates().empty());
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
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
