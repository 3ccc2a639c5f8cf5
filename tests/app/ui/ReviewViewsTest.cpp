// The duplicates and similar-images reviews in the main pane, their copy cells and preview
// windows, offscreen; and the texts and key walks they are made of.

#include "MediaFixtures.h"
#include "UiTestSupport.h"

#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemRemoval.h"
#include "app/session/ScanReviews.h"
#include "app/session/UndoManager.h"
#include "app/ui/DuplicatesReviewView.h"
#include "app/ui/InfoSection.h"
#include "app/ui/ItemInfoView.h"
#include "app/ui/MainPane.h"
#include "app/ui/ReviewCopyCell.h"
#include "app/ui/ReviewNavigation.h"
#include "app/ui/ReviewPreviewWindow.h"
#include "app/ui/SimilarImagesReviewView.h"

#include "Branwick/MediaFormat.h"
#include "Branwick/ZoomController.h"
#include "BranwickUI/ElidedLabel.h"
#include "BranwickUI/WrappedTextLabel.h"
#include "BranwickUI/ZoomSliderView.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

using namespace Trovella;

namespace {

// Both walks run from one table. stepCopy treats the groups as one flat row of copies and stops at
// either end, while stepGroup goes to the neighbouring group and keeps the place within it. A row
// names its case, and the checks go on after a failure, so one run shows which of the rows broke.
TEST(ReviewNavigation, ArrowsWalkCopiesAndGroupsWithoutWrapping)
{
    // The sizes 3, 2 and 3 matter to the group walk. Down from copy 3, the third of its group,
    // finds no third place in the pair and ends on 5, the pair's last. Down from 5 then gives 7,
    // the second place, and not 8: the walk goes by where the focus is now, not by where it was
    // before.
    const std::vector<std::vector<ItemID>> groups { { 1, 2, 3 }, { 4, 5 }, { 6, 7, 8 } };
    struct Case {
        const char* what;
        bool byGroup;
        std::optional<ItemID> focused;
        int step;
        std::optional<ItemID> expected;
    };
    // With nothing focused, a step by copy enters from the side it comes from: +1 gives 1 and -1
    // gives 8. A step by group gives 1 in both directions. An ID that is in no group, such as 99,
    // is treated like no focus at all.
    for (const Case& c : std::vector<Case> {
             { "right from nothing", false, std::nullopt, +1, 1 },
             { "left from nothing", false, std::nullopt, -1, 8 },
             { "right across groups", false, 3, +1, 4 },
             { "right at the end", false, 8, +1, 8 },
             { "left at the start", false, 1, -1, 1 },
             { "a copy in no group", false, 99, +1, 1 },
             { "down from nothing", true, std::nullopt, +1, 1 },
             { "up from nothing", true, std::nullopt, -1, 1 },
             { "down from the third copy into a pair", true, 3, +1, 5 },
             { "down keeps the position", true, 5, +1, 7 },
             { "down in the last group", true, 7, +1, 7 },
             { "up in the first group", true, 2, -1, 2 },
         }) {
        const auto got = c.byGroup ? ReviewNavigation::stepGroup(groups, c.focused, c.step)
                                   : ReviewNavigation::stepCopy(groups, c.focused, c.step);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // With no groups there is nowhere to go, so the answer is empty even when a focused copy is
    // given.
    EXPECT_EQ(ReviewNavigation::stepCopy({}, 1, +1), std::nullopt);
    EXPECT_EQ(ReviewNavigation::stepGroup({}, std::nullopt, +1), std::nullopt);
}

// The texts come from static functions fed with plain values, so neither a view nor a session is
// needed here. Changing a wording in a view means changing it here as well.
TEST(ReviewTexts, HeadersCountAndNameTheScope)
{
    // Only item 2 has a known size. The group that holds it shows a byte count, and the groups
    // without it show the summary's form with no sizes.
    const auto size = [](ItemID id) -> std::optional<std::int64_t> {
        if (id == 2)
            return 1000;
        return std::nullopt;
    };
    using Tier = DuplicateGroup::Tier;
    // The scope holds three IDs but its text says nine items. The expected lines repeat the text,
    // so the summary must take the scope's words as given and not count the IDs itself.
    const ScanScope selection { std::make_shared<const ScanScope::IDs>(ScanScope::IDs { 1, 2, 3 }),
        QStringLiteral("in the selection (9 items)") };
    // The first copy of a group is the one that stays, so { 1, 2 } frees one file, and the bytes
    // are those of item 2 alone. The expected size goes through fileSize, which keeps the check
    // apart from how that function writes a number. An empty scope adds no words.
    EXPECT_EQ(DuplicatesReviewView::summaryLine({ { 1, Tier::identicalFiles, { 1, 2 } } }, {}, size),
        QStringLiteral("1 duplicate group \u2014 1 file could be freed (") + *Branwick::MediaFormat::fileSize(1000)
            + ')');
    // The groups free 3 - 1 and 2 - 1 files, 3 in total. None of the items 3, 4 and 6 has a known
    // size, so the bracket with the bytes is left out instead of showing a zero.
    EXPECT_EQ(
        DuplicatesReviewView::summaryLine(
            { { 1, Tier::identicalFiles, { 1, 3, 4 } }, { 5, Tier::identicalImages, { 5, 6 } } }, selection, size),
        QStringLiteral("2 duplicate groups in the selection (9 items) \u2014 3 files could be freed"));
    EXPECT_EQ(DuplicatesReviewView::summaryLine({}, selection, size),
        QStringLiteral("No duplicate groups remain in the selection (9 items)"));
    // A count of zero gives no note at all, not a sentence about zero items.
    EXPECT_EQ(DuplicatesReviewView::excludedNote(0), QString());
    EXPECT_EQ(DuplicatesReviewView::excludedNote(1),
        QStringLiteral("1 item couldn\u2019t be checked (no reachable original)."));

    // The two counts are handled differently at zero: the burst part disappears, while the group
    // part is still written, as the next check shows with "0 similar groups". The scope's words
    // come last, after both counts.
    EXPECT_EQ(SimilarImagesReviewView::title(1, 0, std::nullopt), QStringLiteral("1 similar group"));
    EXPECT_EQ(
        SimilarImagesReviewView::title(0, 2, std::nullopt), QStringLiteral("0 similar groups \u00B7 2 likely bursts"));
    EXPECT_EQ(SimilarImagesReviewView::title(3, 1, QStringLiteral("in \u201CTrip\u201D")),
        QStringLiteral("3 similar groups \u00B7 1 likely burst in \u201CTrip\u201D"));
    // The flag adds the sentence about very many close pairs, and the count adds the one about
    // unchecked images, here in the singular. Both follow the fixed first sentence in this order.
    EXPECT_EQ(SimilarImagesReviewView::subtitle(true, 1),
        QStringLiteral("Experimental \u2014 similarity is a judgement call; tune the slider. Very many close pairs: "
                       "showing only the closest ones. 1 image couldn\u2019t be checked."));
    // The distance has two decimals in both cases: 0.2749 is rounded to 0.27, and 0.3 is filled up
    // to 0.30.
    EXPECT_EQ(SimilarImagesReviewView::distanceText(0.2749), QStringLiteral("widest distance 0.27"));
    EXPECT_EQ(SimilarImagesReviewView::distanceText(0.3), QStringLiteral("widest distance 0.30"));
}

TEST(ReviewTexts, CopyCellSummaryTurnsThePixelSizeWithOddQuarterTurns)
{
    MediaItem item;
    // An item with neither a pixel size nor a file size gives an empty line, with no dash or
    // separator in it.
    EXPECT_EQ(ReviewCopyCell::summaryText(item), QString());
    item.pixelWidth = 4000;
    item.pixelHeight = 3000;
    const QString upright = *Branwick::MediaFormat::dimensions(4000, 3000);
    const QString turned = *Branwick::MediaFormat::dimensions(3000, 4000);
    // The rotation counts quarter turns, and an odd number swaps the sides: 4000 by 3000 reads as
    // 3000 by 4000 at 1. The case -1 is there because -1 % 2 is -1 in C++, so a check for a
    // remainder of exactly 1 would miss it.
    for (const auto& [rotation, size] :
        std::vector<std::pair<int, QString>> { { 0, upright }, { 1, turned }, { 2, upright }, { -1, turned } }) {
        item.rotation = rotation;
        EXPECT_EQ(ReviewCopyCell::summaryText(item), size) << rotation;
    }
    item.rotation = 0;
    item.fileSize = 2048;
    // The separator stands between two facts, so it can be expected only now that the item has
    // both a pixel size and a file size.
    EXPECT_TRUE(ReviewCopyCell::summaryText(item).contains(QStringLiteral(" \u00B7 ")));
    EXPECT_EQ(ReviewCopyCell::folderText(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(ReviewCopyCell::folderText(QStringLiteral("/media/photos/a.jpg")), QStringLiteral("/media/photos"));
}

// The shapes are placed by fractions of the size, so two calls with different sizes draw the same
// scene at two scales. At 320 by 240 the ellipse starts at 32, 48 and is 128 by 120; at 160 by 120
// it starts at 16, 24 and is 64 by 60. The files differ in their bytes yet look alike, which the
// similar-images tests rely on.
QByteArray picture(int width, int height, QColor tint, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(tint);
    QPainter painter(&image);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(width * 0.1, height * 0.2, width * 0.4, height * 0.5));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(width * 0.6, height * 0.1, width * 0.3, height * 0.7));
    // The drawing is ended before the image is read for saving, so no painter is still at work on
    // it.
    painter.end();
    QByteArray bytes;
    // The buffer writes straight into bytes, so the array has to be declared before it and live
    // longer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class ReviewViewsTest : public UiTest::DelegateTest {
protected:
    // The pane is built on the session, so the session comes first. The services are members of
    // the base class that the session gets by pointer, and they have to outlive it. The pane is
    // really shown because later checks ask for isVisible, which is false for a child of a hidden
    // window.
    void SetUp() override
    {
        session
            = std::make_unique<CatalogueSession>(SessionServices { &asker, &picker, &bookmarks, &settings, &recents });
        session->setWindowAttached(true);
        pane = std::make_unique<MainPane>(*session, &settings);
        pane->resize(1100, 800);
        pane->show();
    }
    // The reverse of SetUp: the pane holds on to the session it was given and has to go before it.
    void TearDown() override
    {
        pane.reset();
        session.reset();
    }

    // sizes: the file sizes the catalogue records, by position; none given records none.
    void catalogue(const std::vector<std::pair<QString, QByteArray>>& files, Branwick::MediaKind kind,
        const std::vector<std::optional<std::int64_t>>& sizes = {})
    {
        const auto store = session->ensureStore();
        const QString source = folder.makeFolder(QStringLiteral("Media"));
        std::vector<Branwick::PendingItem> pending;
        // The bytes are really written to disk, and the same bytes under two names are what the
        // duplicates tests count as a pair. The QFile closes at the end of its round, so its
        // contents are written out before a scan can read them.
        for (const auto& [name, bytes] : files) {
            QFile out(source + QLatin1Char('/') + name);
            // A fatal check in a helper leaves the helper alone. The failure is recorded, but the
            // calling test goes on with its next line.
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            Branwick::PendingItem item;
            item.name = item.relativePath = name;
            item.kind = kind;
            // The item is added to pending only afterwards, so pending.size() is the position of
            // the file in hand. A list of sizes that is empty or shorter than the files leaves the
            // remaining items without a size.
            if (pending.size() < sizes.size())
                item.fileSize = sizes[pending.size()];
            pending.push_back(item);
        }
        // The work runs with references to pending and source, so get() has to wait for it here
        // before these locals go. The root is added inside the same piece of work, because the
        // items need its ID.
        store->submit([&](CatalogueStore& s) { s.upsertItems(pending, s.addRoot(source, std::nullopt).id); }).get();
        bool reloaded = false;
        // The reload reports back through the callback, which writes to a local. The wait below
        // keeps that local alive until then, and the tests see the library with the new items in
        // it.
        session->reloadFromStore([&](std::exception_ptr) { reloaded = true; });
        ASSERT_TRUE(UiTest::waitUntil([&] { return reloaded; }));
    }
    // Queues the scan and waits until neither an import nor a job is running, so a test can read
    // the review right after the call.
    void scan(ScanKind kind)
    {
        session->scanReviews().queueScan(kind);
        ASSERT_TRUE(UiTest::waitUntil([&] { return !session->isImporting() && !session->jobQueue().hasRunningJob(); }));
    }
    // Serves for a removal and for its undo alike, since the tests wait in the same way after
    // both. It covers the catalogue's steps only; the review is grouped again later and needs a
    // wait of its own.
    void waitForRemoval()
    {
        ASSERT_TRUE(UiTest::waitUntil([&] { return session->itemRemoval().runningSteps() == 0; }));
    }
    // Looks among the application's top-level windows and takes a visible one with the title asked
    // for. A closed window whose object still exists is passed over, so a null answer means that
    // none is on screen.
    ReviewPreviewWindow* previewWindow(const QString& title)
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = dynamic_cast<ReviewPreviewWindow*>(widget);
            if (window && window->isVisible() && window->windowTitle() == title)
                return window;
        }
        return nullptr;
    }

    // The order matters here too: members are destroyed from the last to the first, so the pane
    // would go before the session even without TearDown.
    std::unique_ptr<CatalogueSession> session;
    std::unique_ptr<MainPane> pane;
};

// Follows one pair through the whole review: walking with the keys, opening the preview, removing
// a copy, undoing that and leaving. The files hold plain text under audio names, so the grouping
// rests on equal bytes, and c.m4a stays out because its content differs.
TEST_F(ReviewViewsTest, DuplicatesReviewWalksOpensRemovesAndLeaves)
{
    catalogue({ { "a.m4a", "same" }, { "b.m4a", "same" }, { "c.m4a", "other" } }, Branwick::MediaKind::audio);
    ASSERT_EQ(pane->currentPane(), pane->currentView()->parentWidget()->parentWidget()) << "the browser at first";
    scan(ScanKind::duplicates);

    DuplicatesReviewView* review = pane->duplicatesReview();
    ASSERT_EQ(pane->currentPane(), review);
    EXPECT_EQ(review->summaryLabel()->text(), QStringLiteral("1 duplicate group \u2014 1 file could be freed"));
    EXPECT_FALSE(review->excludedLabel()->isVisible());
    EXPECT_EQ(review->cardTitles(), QStringList { QStringLiteral("Identical files") });
    const auto cells = review->cells();
    ASSERT_EQ(cells.size(), 2u);
    // isVisibleTo asks whether the badge would show if its cell did, so the answer does not depend
    // on whether the cell itself is on screen.
    EXPECT_TRUE(cells[0]->oldestBadge()->isVisibleTo(cells[0]));
    EXPECT_FALSE(cells[1]->oldestBadge()->isVisibleTo(cells[1]));
    EXPECT_EQ(cells[0]->symbolName(), QStringLiteral("waveform"));

    // The keys go to the list and the focus is read from the session, which both sides share. The
    // first Right has no focus to start from and lands on the first copy; the second moves to its
    // neighbour, and Return opens that one.
    QTest::keyClick(review->groupList(), Qt::Key_Right);
    EXPECT_EQ(session->focusedItemID(), cells[0]->item().id);
    QTest::keyClick(review->groupList(), Qt::Key_Right);
    EXPECT_EQ(session->focusedItemID(), cells[1]->item().id);
    QTest::keyClick(review->groupList(), Qt::Key_Return);
    ReviewPreviewWindow* window = previewWindow(QStringLiteral("Duplicate Preview"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->nameLabel()->text(), QStringLiteral("b.m4a"));
    EXPECT_EQ(window->positionLabel()->text(), QStringLiteral("2 of 2"));
    EXPECT_FALSE(window->zoomSlider()->isVisibleTo(window)) << "audio has no zoom";
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_EQ(window->nameLabel()->text(), QStringLiteral("a.m4a"));

    // Removing a copy of the pair dissolves the group; the review stays, empty, and the window closes.
    QTest::mouseClick(cells[1]->removeButton(), Qt::LeftButton);
    // The catalogue has to finish its steps first, as the new grouping follows from them. The cell
    // pointers taken above belong to the old cards and are not used after this point; later checks
    // ask the review for its cells again.
    waitForRemoval();
    // The review is grouped again on the pool once the items have changed.
    UiTest::waitUntil([&] { return review->showsEmptyState(); });
    EXPECT_TRUE(review->showsEmptyState());
    EXPECT_EQ(review->summaryLabel()->text(), QStringLiteral("No duplicate groups remain"));
    EXPECT_TRUE(UiTest::waitUntil([&] { return !previewWindow(QStringLiteral("Duplicate Preview")); }));

    // The undo goes back over the same path as the removal: first the catalogue's steps, then a
    // new grouping, which is waited for apart.
    session->undoManager().undo();
    waitForRemoval();
    UiTest::waitUntil([&] { return !review->showsEmptyState(); });
    EXPECT_FALSE(review->showsEmptyState()) << "undo brings the copy back into the review";
    EXPECT_EQ(review->cells().size(), 2u);

    QTest::mouseClick(review->doneButton(), Qt::LeftButton);
    EXPECT_NE(pane->currentPane(), review);
    // Done does more than switch the pane: it also drops the groups, so there is no review left to
    // go back to.
    EXPECT_FALSE(session->scanReviews().duplicateGroups());
}

TEST_F(ReviewViewsTest, LongReviewMakesCardsAsTheyComeNear)
{
    // The two files of a pair hold the same number and no other pair holds it, so 300 files give
    // exactly 150 groups of two.
    constexpr int pairs = 150;
    std::vector<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < pairs; ++i) {
        files.emplace_back(QStringLiteral("a%1.m4a").arg(i), QByteArray::number(i));
        files.emplace_back(QStringLiteral("b%1.m4a").arg(i), QByteArray::number(i));
    }
    catalogue(files, Branwick::MediaKind::audio);
    scan(ScanKind::duplicates);
    DuplicatesReviewView* review = pane->duplicatesReview();
    ASSERT_EQ(pane->currentPane(), review);
    EXPECT_EQ(review->entryCount(), std::size_t(pairs));
    EXPECT_GT(review->madeEntries(), 0u);
    // 150 / 4 is 37, so fewer than 37 cards may exist at first. The bound leaves room for
    // different card heights, and still fails if the whole list is made at once.
    EXPECT_LT(review->madeEntries(), std::size_t(pairs) / 4) << "only the cards near the view";
    EXPECT_EQ(review->cells().size(), 2 * review->madeEntries());

    // Left from nothing walks to the last copy: its card is made and brought into view.
    QTest::keyClick(review->groupList(), Qt::Key_Left);
    ASSERT_TRUE(session->focusedItemID());
    EXPECT_TRUE(review->cell(*session->focusedItemID())) << "the walk makes the card it reaches";
    // Cards are made from the top down without gaps, so reaching the last copy makes the 150 of
    // them.
    EXPECT_EQ(review->madeEntries(), std::size_t(pairs));

    // Every card, made long after the list was set, shows its own group's members, in order, each
    // with its own record.
    std::vector<ItemID> members;
    // Putting the groups' members one after another gives the order the cells must have. A card
    // filled from the wrong group, or with its copies swapped, breaks the comparison below.
    for (const DuplicateGroup& group : *session->scanReviews().duplicateGroups())
        members.insert(members.end(), group.itemIDs.begin(), group.itemIDs.end());
    std::vector<ItemID> shown;
    for (ReviewCopyCell* made : review->cells()) {
        shown.push_back(made->item().id);
        EXPECT_EQ(made->item(), session->library().item(made->item().id));
    }
    EXPECT_EQ(shown, members);

    // A regrouping makes the cards again down to the place the list stood at, and no further.
    QScrollBar* bar = review->groupList()->verticalScrollBar();
    bar->setValue(bar->maximum() / 3);
    const int place = bar->value();
    // At zero the later check that the place was kept would pass without showing anything.
    EXPECT_GT(place, 0);
    // Removing one copy of the first pair leaves a single item there, which is no group any more,
    // so 149 groups remain. The card that goes stands above the place the list was scrolled to.
    session->itemRemoval().removeFromCatalogue({ review->cells().front()->item().id });
    waitForRemoval();
    UiTest::waitUntil([&] { return session->scanReviews().duplicateGroups()->size() == std::size_t(pairs) - 1; });
    EXPECT_EQ(session->scanReviews().duplicateGroups()->size(), std::size_t(pairs) - 1);
    EXPECT_EQ(bar->value(), place);
    const std::size_t made = review->madeEntries();
    EXPECT_LT(made, std::size_t(pairs));
    bar->setValue(bar->maximum());
    // This also shows that the regrouping stopped early: had it made the 149 cards already,
    // scrolling to the end could add none.
    EXPECT_GT(review->madeEntries(), made) << "scrolling down makes the next cards";
    // With the focus cleared, Left enters from the end again and makes the cards down to the last.
    // Only then is cells().back() the last copy of the last group.
    session->setFocusedItemID(std::nullopt);
    QTest::keyClick(review->groupList(), Qt::Key_Left);
    ASSERT_EQ(review->madeEntries(), review->entryCount());
    const auto& regrouped = *session->scanReviews().duplicateGroups();
    const ReviewCopyCell* last = review->cells().back();
    EXPECT_EQ(last->item().id, regrouped.back().itemIDs.back());
    EXPECT_EQ(last->item(), session->library().item(last->item().id));
}

TEST_F(ReviewViewsTest, DuplicatesSummaryCountsTheBytesOfEveryCopyButTheFirst)
{
    // One group of four copies: the first copy's size is never counted, and a copy without a
    // recorded size adds nothing.
    const std::vector<std::optional<std::int64_t>> sizes { 1000, 20000, std::nullopt, 300000 };
    // The recorded sizes differ from the real ones, as the four files hold the same four bytes.
    // The expected sum therefore shows that the summary reads the catalogue's records and not the
    // disk.
    catalogue({ { "a.m4a", "same" }, { "b.m4a", "same" }, { "c.m4a", "same" }, { "d.m4a", "same" } },
        Branwick::MediaKind::audio, sizes);
    scan(ScanKind::duplicates);
    const auto& groups = *session->scanReviews().duplicateGroups();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].itemIDs.size(), 4u);
    // The sum follows the group's own order, since the test does not assume which copy comes
    // first. With a.m4a first it is 20000 + 0 + 300000 = 320000; counting the first copy as well
    // would give 321000.
    std::int64_t bytes = 0;
    for (std::size_t i = 1; i < groups[0].itemIDs.size(); ++i)
        bytes += session->library().item(groups[0].itemIDs[i])->fileSize.value_or(0);
    EXPECT_EQ(pane->duplicatesReview()->summaryLabel()->text(),
        QStringLiteral("1 duplicate group \u2014 3 files could be freed (") + *Branwick::MediaFormat::fileSize(bytes)
            + QLatin1Char(')'));
}

TEST_F(ReviewViewsTest, ClosingThePreviewWindowForgetsItsTarget)
{
    catalogue({ { "a.m4a", "same" }, { "b.m4a", "same" } }, Branwick::MediaKind::audio);
    scan(ScanKind::duplicates);
    const auto& groups = *session->scanReviews().duplicateGroups();
    // Opens the preview through the session instead of a key, which sets the same target that
    // closing the window has to clear.
    session->scanReviews().openPreview(ScanKind::duplicates, groups[0].id, groups[0].itemIDs[1]);
    ReviewPreviewWindow* window = previewWindow(QStringLiteral("Duplicate Preview"));
    ASSERT_TRUE(window);
    window->close();
    EXPECT_FALSE(session->scanReviews().previewTarget(ScanKind::duplicates));
    EXPECT_TRUE(session->scanReviews().duplicateGroups()) << "the review stays";
    // The closed window is forgotten: opening again shows a new one.
    session->scanReviews().openPreview(ScanKind::duplicates, groups[0].id, groups[0].itemIDs[0]);
    // The window is looked up again, because the old pointer belongs to the window that was
    // closed.
    window = previewWindow(QStringLiteral("Duplicate Preview"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->nameLabel()->text(), QStringLiteral("a.m4a"));
}

// A copy whose file went after the scan: the preview shows its thumbnail fitted to the picture
// area, its information scrolls in its column with every line whole, and Ctrl+W closes it.
TEST_F(ReviewViewsTest, PreviewFitsTheThumbnailScrollsItsInformationAndClosesWithCtrlW)
{
    const QString media = folder.makeFolder(QStringLiteral("Camera"));
    const QString name = QStringLiteral("IMG_20240601_143210_Alpine_meadow_at_dawn_with_low_fog_0001");
    const QString first = media + u'/' + name + QStringLiteral(".jpg");
    const QString second = media + u'/' + name + QStringLiteral("-2.jpg");
    // The sides are 3 to 2, which gives the ratio of 1.5 that the shown thumbnail is measured
    // against further down.
    MediaFixtures::writeCameraPhoto(first, 3000, 2000);
    ASSERT_TRUE(QFile::copy(first, second));
    // Goes through a real import, unlike catalogue(), since this test needs the picture's
    // thumbnail and its information and not just a record in the store.
    session->importJobs().enqueueImport({ first, second }, std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(UiTest::waitUntil(
        [&] { return session->itemCount() == 2 && !session->isImporting() && !session->jobQueue().hasRunningJob(); }));
    scan(ScanKind::duplicates);
    ASSERT_TRUE(session->scanReviews().duplicateGroups());
    const auto& groups = *session->scanReviews().duplicateGroups();
    ASSERT_EQ(groups.size(), 1u);
    // The group's order is not assumed, so the copy to lose is found by the end of its name. The
    // first member is just a starting value for the loop.
    ItemID gone = groups[0].itemIDs[0];
    for (ItemID id : groups[0].itemIDs) {
        if (session->library().item(id)->name.endsWith(QStringLiteral("-2.jpg")))
            gone = id;
    }
    // The file may go only now. The import and the scan had to read it, and the preview opened
    // next has to do without it.
    ASSERT_TRUE(QFile::remove(second));
    session->scanReviews().openPreview(ScanKind::duplicates, groups[0].id, gone);
    ReviewPreviewWindow* window = previewWindow(QStringLiteral("Duplicate Preview"));
    ASSERT_TRUE(window);
    // The caption bar's Remove reads: its text stands apart from its face, as it did not in white on white.
    QPushButton* remove = nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Remove"))
            remove = button;
    }
    ASSERT_TRUE(remove);
    // Lightness runs from 0 to 255, so the text and its face must lie almost half the scale apart.
    // Two whites would give 0.
    EXPECT_GT(std::abs(remove->palette().color(QPalette::ButtonText).lightness()
                  - remove->palette().color(QPalette::Button).lightness()),
        120);

    // The picture comes in later than the window. A size of 64 by 64 is the symbol shown in the
    // meantime, so the wait goes on until another size appears.
    ASSERT_TRUE(UiTest::waitUntil([&] {
        const QSize shown = window->shownFallbackSize();
        return !shown.isEmpty() && shown != QSize(64, 64);
    })) << "the thumbnail, not the kind's symbol";
    const QSize shown = window->shownFallbackSize();
    const QRect area = window->fallbackArea();
    EXPECT_LE(shown.width(), area.width());
    EXPECT_LE(shown.height(), area.height());
    // Fitted means that neither side is larger than the area and at least one reaches it, give or
    // take a pixel of rounding. In an area of 900 by 500, a picture of 1.5 becomes 750 by 500: the
    // height fills the area and the width stays below it.
    EXPECT_TRUE(std::abs(shown.width() - area.width()) <= 1 || std::abs(shown.height() - area.height()) <= 1)
        << shown.width() << " x " << shown.height() << " in " << area.width() << " x " << area.height();
    EXPECT_NEAR(double(shown.width()) / shown.height(), 1.5, 0.02);

    ItemInfoView* info = window->infoView();
    info->setAdvancedExpanded(true);
    ASSERT_TRUE(UiTest::waitUntil([&] { return info->advancedLoaded() && !info->advancedGroups().empty(); }));
    // The condition is never true, so this waits out its limit of 100 and gives the layout time to
    // settle before sizes are read.
    UiTest::waitUntil([] { return false; }, 100); // laid out
    QScrollArea* column = window->infoScroll();
    EXPECT_GT(column->verticalScrollBar()->maximum(), 0) << "longer than the window, it scrolls";
    EXPECT_EQ(column->horizontalScrollBar()->maximum(), 0);
    for (const InfoSection* section : info->sections()) {
        for (int line = 0; line < section->lineCount(); ++line) {
            const BranwickUI::WrappedTextLabel* value = section->valueLabel(line);
            // A label lower than the height its text needs at its width would cut off the last
            // wrapped line.
            EXPECT_GE(value->height(), value->heightForWidth(value->width())) << value->text().toStdString();
            // The label's place is turned into the viewport's coordinates. QRect::right() is the
            // last pixel inside, so in a viewport 300 wide the largest allowed value is 299, hence
            // the - 1.
            const QRect placed(value->mapTo(column->viewport(), QPoint(0, 0)), value->size());
            EXPECT_LE(placed.right(), column->viewport()->width() - 1) << value->text().toStdString();
        }
    }

    // Qt matches shortcuts against the active window, so the preview is activated before the keys
    // are sent.
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(UiTest::waitUntil([&] { return !previewWindow(QStringLiteral("Duplicate Preview")); }));
}

TEST_F(ReviewViewsTest, SimilarReviewRegroupsWithTheSliderAndLeaves)
{
    // The same scene in two sizes and two formats: the bytes have nothing in common, so the pair
    // can be found by its look alone.
    catalogue({ { "big.png", picture(320, 240, QColor(200, 120, 40), "PNG") },
                  { "small.jpg", picture(160, 120, QColor(200, 120, 40), "JPEG") } },
        Branwick::MediaKind::image);
    scan(ScanKind::similarImages);

    SimilarImagesReviewView* review = pane->similarReview();
    ASSERT_EQ(pane->currentPane(), review);
    EXPECT_EQ(review->titleLabel()->text(), QStringLiteral("1 similar group"));
    EXPECT_EQ(review->slider()->value(), 300);
    ASSERT_EQ(review->cells().size(), 2u);
    EXPECT_FALSE(review->burstsToggle());
    // This reference points into the current grouping. It is read only before the slider moves,
    // since a new threshold can replace the groups.
    const SimilarGroup& group = session->scanReviews().similarGroups()->front();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(review->cells()[i]->item().id, group.itemIDs[i]);
        EXPECT_EQ(review->cells()[i]->item(), session->library().item(group.itemIDs[i]));
    }

    review->slider()->setValue(review->slider()->minimum());
    EXPECT_DOUBLE_EQ(session->similarityThreshold(), 0.1);
    // The new threshold goes to the session and to the stored settings as well, so the two have to
    // agree after one move of the slider.
    EXPECT_DOUBLE_EQ(settings.value(QStringLiteral("similarityThreshold")).toDouble(), 0.1);
    review->slider()->setValue(review->slider()->maximum());
    EXPECT_FALSE(review->showsEmptyState());

    // Escape leaves the review in the way Done does for duplicates: the pane changes and the
    // groups are dropped.
    QTest::keyClick(review->groupList(), Qt::Key_Escape);
    EXPECT_NE(pane->currentPane(), review);
    EXPECT_FALSE(session->scanReviews().similarGroups());
}

// A group of six copies with long facts lays out in the columns the pane's width holds: each copy
// shortens its lines to its column, so nothing of a third column is cut off and nothing scrolls
// sideways.
TEST_F(ReviewViewsTest, ACardsColumnsFitThePaneAndTheirLinesGiveWay)
{
    const auto store = session->ensureStore();
    const QString source = folder.makeFolder(QStringLiteral("A folder with a rather long name for its photos"));
    std::vector<Branwick::PendingItem> pending;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("IMG_2024_06_01_summer_meadow_%1.jpg").arg(i);
        QFile out(source + QLatin1Char('/') + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The widths run from 320 to 325, so the six files are not the same, while the scene in
        // them is. The recorded pixel size below is far larger than the drawn one; it is there to
        // make the summary line long.
        out.write(picture(320 + i, 240, QColor(200, 120, 40), "JPEG"));
        Branwick::PendingItem item;
        item.name = item.relativePath = name;
        item.kind = Branwick::MediaKind::image;
        item.fileSize = 12'345'678;
        item.pixelWidth = 8192;
        item.pixelHeight = 5464;
        item.createdAt = Branwick::Date { 1'734'600'000.0 + i };
        pending.push_back(item);
    }
    store->submit([&](CatalogueStore& s) { s.upsertItems(pending, s.addRoot(source, std::nullopt).id); }).get();
    bool reloaded = false;
    session->reloadFromStore([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(UiTest::waitUntil([&] { return reloaded; }));
    scan(ScanKind::similarImages);
    SimilarImagesReviewView* review = pane->similarReview();
    ASSERT_EQ(pane->currentPane(), review);
    ASSERT_EQ(review->cells().size(), 6u);

    // The pane gets narrower after the cards were made at 1100, so the columns have to be worked
    // out again for the new width.
    pane->resize(800, 800);
    auto* scroll = review->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    ASSERT_TRUE(UiTest::waitUntil([&] { return review->cells().front()->isVisible(); }));
    UiTest::waitUntil([] { return false; }, 100); // laid out
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    for (const ReviewCopyCell* cell : review->cells()) {
        const QRect placed(cell->mapTo(scroll->viewport(), QPoint(0, 0)), cell->size());
        EXPECT_LE(placed.right(), scroll->viewport()->width() - 1) << cell->item().name.toStdString();
        // The label's text() stays whole when the drawn line is shortened, and the tip has to
        // repeat it, so a reader can still get at the part that is cut.
        EXPECT_EQ(cell->summaryLabel()->toolTip(), cell->summaryLabel()->text()) << "the whole summary in its tip";
    }
}

} // namespace
