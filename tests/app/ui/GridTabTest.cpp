// The grid on the offscreen platform over a real scratch catalogue: its columns, clicks and keys as
// tables of what a person does, scrolling, and which thumbnails it reads.

#include "UiTestSupport.h"

#include "app/session/CellInfoLines.h"
#include "app/session/DisplayList.h"
#include "app/session/DragOut.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemHiding.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ManualOrdering.h"
#include "app/session/MissingFlags.h"
#include "app/session/SelectionModel.h"
#include "app/session/ThumbnailLoader.h"
#include "app/session/ThumbnailMaintenance.h"
#include "app/session/UndoManager.h"
#include "app/ui/CataloguePlaceholder.h"
#include "app/ui/GridTab.h"
#include "app/ui/NoResultsView.h"

#include <QBuffer>
#include <QDrag>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <functional>

using namespace Trovella;

namespace {

// Viewport widths for which the standard tier lays out six columns: 1000 points inside the padding.
constexpr int sixColumnWidth = 1032;

// Holds one session and one grid for each test. Cells are named by display index, and the helpers
// turn an index into an ID or a viewport point and back. With the standard tier and no info lines
// a cell is 144 × 180, with 16 points of padding around the grid and 16 between cells, so columns
// start at 16, 176, 336 and so on, and rows at 16, 212, 408 and so on.
class GridTabTest : public UiTest::DelegateTest {
protected:
    // Builds the session, fills it, and makes the grid last. The beforeGrid hook runs between the
    // two, when the items exist but no grid has yet asked for anything, so whatever it stores is
    // there for the grid's first read. The assertions need a function that returns void, and a
    // failed one leaves this function, not the test that called it.
    void makeGrid(int items, int height = 800, const std::function<void()>& beforeGrid = {})
    {
        session = std::make_unique<CatalogueSession>(delegate->services());
        giveItems(*session, items);
        if (beforeGrid)
            beforeGrid();
        grid = std::make_unique<GridTab>(*session);
        // A fixed scroll bar keeps the viewport's width the same whatever the content.
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The scroll bar's width is added on top, so the viewport keeps exactly 1032 points and,
        // less 16 of padding on each side, 1000 for cells. Six columns take 6 × 144 + 5 × 16 = 944
        // and a seventh would need 1104.
        grid->resize(sixColumnWidth + grid->verticalScrollBar()->sizeHint().width(), height);
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
        // Every index and point in these tests counts on rows of six. A style that put a frame
        // around the viewport would take width from it, and this stops the setup before the
        // mistake shows up as wrong selections.
        ASSERT_EQ(grid->viewport()->width(), sixColumnWidth);
    }

    // The grid is built on a reference to the session, so it has to go first.
    ~GridTabTest() override
    {
        grid.reset();
        session.reset();
    }

    // Goes from display index to catalogue row to ID. The answer changes when the display order
    // changes, so a test that moves, hides or adds items keeps the ID in a variable before it does
    // so.
    ItemID idAt(std::size_t index) const { return session->library().ids()[session->displayList().rows()[index]]; }
    // Keeps two kinds of absence apart: no ID gives nullopt, while an ID that is not on display
    // gives −1. A focus left on an undisplayed item therefore cannot pass for no focus.
    std::optional<int> indexOf(std::optional<ItemID> id) const
    {
        if (!id)
            return std::nullopt;
        const auto index = session->selectionModel().displayIndex(*id);
        return index ? int(*index) : -1;
    }
    // Translates the session's selection, not anything the grid holds. A selected item that is not
    // displayed appears as −1 and so fails a comparison with the expected cells instead of
    // dropping out of it.
    std::set<int> selectedIndices() const
    {
        std::set<int> indices;
        for (ItemID id : session->selection())
            indices.insert(*indexOf(id));
        return indices;
    }
    // The centre of a cell in viewport coordinates; index −1 is the padding left of the first cell.
    QPoint pointOf(int index) const
    {
        if (index < 0)
            return QPoint(4, 40);
        // The layout works in content coordinates and mouse events in viewport ones, so the scroll
        // offset comes off. Cell 8 unscrolled has its centre at (336 + 72, 212 + 90) = (408, 302).
        // The result holds until the next scroll, and a cell out of view gives a point outside the
        // viewport.
        return (grid->layout().cellRect(std::size_t(index)).center() - QPointF(0, grid->scrollOffset())).toPoint();
    }

    // A pointer move over the viewport, as the platform delivers it.
    void moveTo(QPoint point, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers modifiers = {})
    {
        // The buttons held must be passed in by the caller, since a move built by hand knows
        // nothing of an earlier QTest::mousePress. A drag or a band passes Qt::LeftButton, and a
        // hover leaves it out.
        QMouseEvent move(QEvent::MouseMove, point, grid->viewport()->mapToGlobal(point), Qt::NoButton, buttons,
            modifiers, QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(grid->viewport(), &move);
    }

    // Declared before the grid, so that members going in reverse order also take the grid away
    // first.
    std::unique_ptr<CatalogueSession> session;
    std::unique_ptr<GridTab> grid;
};

TEST_F(GridTabTest, ColumnsFollowTheWidthAndTheTier)
{
    makeGrid(20);
    EXPECT_EQ(grid->gridWidth(), 1000);
    EXPECT_EQ(grid->columnCount(), 6);
    session->setThumbnailTier(ThumbnailTier::small);
    EXPECT_EQ(grid->columnCount(), 10) << "a new tier counts again without a change of width";
    session->setThumbnailTier(ThumbnailTier::standard);
    // At most 200 − 32 = 168 points are left for cells, and two standard cells need 144 + 16 + 144
    // = 304.
    grid->resize(200, 800);
    EXPECT_EQ(grid->columnCount(), 1);
    // The point is worked out from the new layout: the second cell now starts at y = 212, so its
    // centre is (88, 302), where six columns would have shown the seventh item.
    EXPECT_EQ(grid->itemAt(pointOf(1)), idAt(1)) << "one column: the second cell is under the first";
}

struct Click {
    int index; // −1: the background
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// The clicks run in order on a fresh grid, and the last two fields describe the session after the
// last click. A focus of nullopt demands that no item is focused. The name becomes part of the
// test's name, so it has to be unique and made of letters and digits.
struct ClickCase {
    const char* name;
    std::vector<Click> clicks;
    std::set<int> selected;
    std::optional<int> focus;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class GridClicks : public GridTabTest, public testing::WithParamInterface<ClickCase> { };

TEST_P(GridClicks, SelectLikeTheSession)
{
    makeGrid(20);
    for (const Click& click : GetParam().clicks)
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, click.modifiers, pointOf(click.index));
    EXPECT_EQ(selectedIndices(), GetParam().selected);
    EXPECT_EQ(indexOf(session->focusedItemID()), GetParam().focus);
}

// The range 4 to 8 crosses the row edge between 5 and 6, so it follows display order and not a
// rectangle. In CtrlToggles the third click takes 4 out again, and the focus stays on 9 instead of
// going to the cell just removed. With Ctrl and Shift together the toggle wins, giving 1 and 3
// without 2. A background click drops the starting point of a range too, which is why the
// Shift-click after it selects 7 alone.
INSTANTIATE_TEST_SUITE_P(Sequences, GridClicks,
    testing::Values(ClickCase { "Plain", { { 3 } }, { 3 }, 3 },
        ClickCase { "ShiftRangeAcrossRows", { { 4 }, { 8, Qt::ShiftModifier } }, { 4, 5, 6, 7, 8 }, 8 },
        ClickCase { "CtrlToggles", { { 4 }, { 9, Qt::ControlModifier }, { 4, Qt::ControlModifier } }, { 9 }, 9 },
        ClickCase { "CtrlShiftToggles", { { 1 }, { 3, Qt::ControlModifier | Qt::ShiftModifier } }, { 1, 3 }, 3 },
        ClickCase { "BackgroundClears", { { 4 }, { 8, Qt::ShiftModifier }, { -1 } }, {}, std::nullopt },
        ClickCase { "ShiftAfterBackgroundIsPlain", { { 4 }, { -1 }, { 7, Qt::ShiftModifier } }, { 7 }, 7 }),
    [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST_F(GridTabTest, ClickTakesKeyboardFocusAndDoubleClickAsksToOpen)
{
    makeGrid(20);
    QSignalSpy opened(grid.get(), &GridTab::openRequested);
    // The platform sends a press and a release before the double click.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(5));
    // QTest::mouseDClick may deliver presses of its own, so the count below also checks that the
    // whole sequence asks to open once and not once per press.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(5));
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(selectedIndices(), std::set<int>({ 5 })) << "the first click selected";
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<ItemID>(), idAt(5));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(-1));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(-1));
    EXPECT_EQ(opened.count(), 1) << "the background opens nothing";
}

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Like the click cases, but with at most one plain click to set the starting focus and anchor
// before the keys are sent.
struct KeyCase {
    const char* name;
    int clicked; // −1: nothing clicked first
    std::vector<Key> keys;
    std::set<int> selected;
    std::optional<int> focus;
};

class GridKeys : public GridTabTest, public testing::WithParamInterface<KeyCase> { };

TEST_P(GridKeys, MoveTheFocusInRowsOfSix)
{
    makeGrid(20);
    if (GetParam().clicked >= 0)
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(GetParam().clicked));
    // Cases that click nothing first have not given the grid the keyboard focus, so it is set here
    // for all of them.
    grid->setFocus();
    for (const Key& key : GetParam().keys)
        QTest::keyClick(grid.get(), key.key, key.modifiers);
    EXPECT_EQ(selectedIndices(), GetParam().selected);
    EXPECT_EQ(indexOf(session->focusedItemID()), GetParam().focus);
}

const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers alt = Qt::AltModifier;

// Down adds six: 2, 8, 14. From 14 it would reach 20, past the last index 19, and from 4 Up would
// reach −2, so both stop at the ends instead of staying put. Twenty items fill four rows, so a
// page of rows from 2 or from 19 also runs past an end and is clamped. Without Alt the paging keys
// and Home and End leave focus and selection alone. Ctrl+A selects everything but keeps the focus
// on 5, while Escape drops both.
INSTANTIATE_TEST_SUITE_P(Sequences, GridKeys,
    testing::Values(KeyCase { "DownByRows", 2, { { Qt::Key_Down }, { Qt::Key_Down } }, { 14 }, 14 },
        KeyCase { "DownClampsToTheLast", 14, { { Qt::Key_Down } }, { 19 }, 19 },
        KeyCase { "UpClampsToTheFirst", 4, { { Qt::Key_Up } }, { 0 }, 0 },
        KeyCase { "ShiftRightExtends", 2, { { Qt::Key_Right, shift }, { Qt::Key_Right, shift } }, { 2, 3, 4 }, 4 },
        KeyCase { "ArrowWithNothingFocusedTakesTheFirst", -1, { { Qt::Key_Up } }, { 0 }, 0 },
        KeyCase { "AltEndFocusesTheLast", 3, { { Qt::Key_End, alt } }, { 19 }, 19 },
        KeyCase { "AltShiftHomeExtendsToTheFirst", 3, { { Qt::Key_Home, alt | shift } }, { 0, 1, 2, 3 }, 0 },
        KeyCase { "AltPageDownMovesAPageOfRows", 2, { { Qt::Key_PageDown, alt } }, { 19 }, 19 },
        KeyCase { "AltPageUpFromTheLastRow", 19, { { Qt::Key_PageUp, alt } }, { 0 }, 0 },
        KeyCase {
            "PlainPagingKeepsTheFocus", 2, { { Qt::Key_PageDown }, { Qt::Key_End }, { Qt::Key_Home } }, { 2 }, 2 },
        KeyCase { "CtrlASelectsAll", 5, { { Qt::Key_A, Qt::ControlModifier } },
            { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }, 5 },
        KeyCase { "CtrlShiftAIsNotSelectAll", 5, { { Qt::Key_A, Qt::ControlModifier | shift } }, { 5 }, 5 },
        KeyCase { "EscapeClears", 5, { { Qt::Key_Right, shift }, { Qt::Key_Escape } }, {}, std::nullopt }),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(GridTabTest, OpenKeysAskForTheFocusedItemAndPassOnWithNothing)
{
    makeGrid(20);
    QSignalSpy opened(grid.get(), &GridTab::openRequested);
    // The event is built and sent by hand because its accepted flag is what matters here, and
    // QTest::keyClick does not hand the event back. Qt passes a key event that a widget leaves
    // unaccepted on to the parent widget, where a shortcut or another handler can still take it.
    QKeyEvent nothing(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.get(), &nothing);
    EXPECT_FALSE(nothing.isAccepted()) << "Return with neither focus nor selection travels on";
    EXPECT_EQ(opened.count(), 0);

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(6));
    // Space stands beside Return as a key that opens. The click before it gave item 6 the focus,
    // so the event is now used up here and one request goes out.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.get(), &space);
    EXPECT_TRUE(space.isAccepted());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<ItemID>(), idAt(6));
}

TEST_F(GridTabTest, PagingScrollsByAPageLessOneRow)
{
    makeGrid(300); // 50 rows of 196 points
    const double pitch = grid->layout().rowPitch();
    ASSERT_EQ(pitch, 196);
    const int largest = grid->verticalScrollBar()->maximum();
    // The content is 16 + 50 × 196 − 16 + 16 = 9816 points high, since the last row has no gap
    // under it but the bottom padding is there. With 800 points in view the largest offset is
    // 9016.
    EXPECT_EQ(largest, int(grid->layout().contentHeight()) - grid->viewport()->height());
    grid->setFocus();
    QTest::keyClick(grid.get(), Qt::Key_PageDown);
    // One row stays in view for orientation: 800 − 196 = 604 points for a viewport 800 high.
    EXPECT_EQ(grid->scrollOffset(), grid->viewport()->height() - pitch);
    QTest::keyClick(grid.get(), Qt::Key_End);
    EXPECT_EQ(grid->scrollOffset(), largest);
    QTest::keyClick(grid.get(), Qt::Key_PageDown);
    EXPECT_EQ(grid->scrollOffset(), largest) << "the end stays at the largest offset";
    QTest::keyClick(grid.get(), Qt::Key_Home);
    EXPECT_EQ(grid->scrollOffset(), 0);
    EXPECT_EQ(session->focusedItemID(), std::nullopt) << "plain paging moves no focus";
}

TEST_F(GridTabTest, FocusMovesScrollTheirCellIntoView)
{
    makeGrid(300);
    grid->setFocus();
    // Cell 299 is in row 49, which starts at 16 + 49 × 196 = 9620 and ends at 9800, so it can be
    // seen only after scrolling. The two checks below ask that the whole cell is inside the
    // viewport, not just a part of it.
    QTest::keyClick(grid.get(), Qt::Key_End, Qt::AltModifier);
    const QRectF last = grid->layout().cellRect(299);
    EXPECT_GE(last.top(), grid->scrollOffset());
    EXPECT_LE(last.bottom(), grid->scrollOffset() + grid->viewport()->height());
    EXPECT_EQ(grid->itemAt(pointOf(299)), idAt(299));

    QTest::keyClick(grid.get(), Qt::Key_Home, Qt::AltModifier);
    // Coming from below, the scroll ends as soon as the cell's top edge is at the viewport's top.
    // That is an offset of 16 and not 0, so the top padding stays out of view.
    EXPECT_EQ(grid->scrollOffset(), grid->layout().cellRect(0).top()) << "the least scrolling that shows it";
    const double before = grid->scrollOffset();
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->scrollOffset(), before) << "a visible cell scrolls nothing";
}

TEST_F(GridTabTest, ReadsOnlyTheThumbnailsInView)
{
    makeGrid(300);
    ThumbnailLoader& loader = grid->thumbnailLoader();
    // Both conditions are needed. No pending reads alone would also be true before the grid has
    // asked for anything, and an answer for the first item alone could come while others are still
    // on their way. An answer can also be that there is no thumbnail, as the null image below
    // shows.
    ASSERT_TRUE(UiTest::waitUntil([&] { return loader.pendingCount() == 0 && loader.hasAnswer(idAt(0)); }));
    const auto visible = grid->visibleRange();
    EXPECT_EQ(visible.first, 0u);
    EXPECT_TRUE(loader.hasAnswer(idAt(visible.end - 1)));
    // Item 150 is in row 25, which starts at 16 + 25 × 196 = 4916, far below a viewport of 800
    // points.
    EXPECT_FALSE(loader.hasAnswer(idAt(150)));
    EXPECT_TRUE(loader.image(idAt(0)).isNull()) << "items without a stored thumbnail show their kind";

    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    ASSERT_TRUE(UiTest::waitUntil([&] { return loader.pendingCount() == 0 && loader.hasAnswer(idAt(299)); }));
    EXPECT_FALSE(loader.hasAnswer(idAt(0))) << "cells scrolled away keep nothing";
}

// Scrolls move pixels already painted and hovers, thumbnail answers and selections repaint single
// cells: after each, what the window shows must be what a full paint draws.
TEST_F(GridTabTest, PartialRepaintsShowWhatAFullPaintDraws)
{
    // Stored thumbnails of two shapes, so that a cell repainted short or in the wrong place shows.
    makeGrid(120, 500, [&] {
        // Encodes a plain rectangle of one colour as JPEG bytes in memory. The payload's width and
        // height come from the same size as the image, so the two cannot disagree.
        auto jpeg = [](QSize size, QColor colour) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(colour);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPG");
            return Branwick::ThumbnailPayload { size.width(), size.height(), bytes, std::nullopt };
        };
        const auto wide = jpeg(QSize(160, 100), Qt::darkCyan);
        const auto tall = jpeg(QSize(90, 160), Qt::darkMagenta);
        std::vector<std::pair<ItemID, Branwick::ThumbnailPayload>> thumbnails;
        // Odd rows get the wide picture and even rows the tall one, so neighbours in a row of
        // cells differ and a cell painted with its neighbour's pixels does not match by chance.
        for (Row row : session->library().liveRows())
            thumbnails.emplace_back(session->library().ids()[row], row % 2 ? wide : tall);
        // Waiting on the result keeps the list alive while the store reads it by reference, and
        // makes sure the thumbnails are written before the grid is made.
        session->store()->submit([&](CatalogueStore& store) { store.updateThumbnails(thumbnails); }).get();
    });
    ThumbnailLoader& loader = grid->thumbnailLoader();
    QWidget* viewport = grid->viewport();
    // What the window shows once the thumbnails asked for have arrived and every repaint is done.
    auto shown = [&] {
        // This expects instead of asserting because the lambda returns an image, and an assertion
        // can leave only a function that returns void.
        EXPECT_TRUE(UiTest::waitUntil([&] { return loader.pendingCount() == 0; }));
        // Updates asked for by the step or by arriving thumbnails are posted, not painted at once.
        // Without these two calls the grab could show the window as it was before the last
        // repaint.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QPoint origin = viewport->mapTo(grid.get(), QPoint(0, 0));
        // Reads the pixels the window already shows, with no paint of its own, so stale or
        // misplaced parts stay visible to the comparison. The origin shifts the grab from the
        // window's corner to the viewport's.
        return grid->screen()
            ->grabWindow(grid->winId(), origin.x(), origin.y(), viewport->width(), viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // Has the viewport paint itself from scratch into a new image. Both images take the same
    // format, so a difference between them is one of pixels and not of how they are stored.
    auto fullPaint = [&] { return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QScrollBar* bar = grid->verticalScrollBar();
    // The steps build on each other and must stay in this order: the hover on 9 needs the one on
    // 8, and each scroll starts where the last ended, at 37, then 14, then 714. The scrolls of 37
    // and 23 leave most of the 500-point viewport reusable, while the 700 leaves nothing of it.
    // The second step makes sure that stored pictures are really on screen, as placeholders alone
    // would match too easily.
    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "a small scroll down", [&] { bar->setValue(bar->value() + 37); } },
        { "the thumbnails in view", [&] { ASSERT_FALSE(loader.image(idAt(grid->visibleRange().first)).isNull()); } },
        { "a hover",
            [&] {
                moveTo(pointOf(8));
                ASSERT_TRUE(UiTest::waitUntil([&] { return grid->pictureScale(idAt(8)) >= 1 + GridTab::hoverGrowth; }));
            } },
        { "the hover moving on",
            [&] {
                moveTo(pointOf(9));
                ASSERT_TRUE(UiTest::waitUntil([&] {
                    // Waits for the old cell to shrink as well as for the new one to grow. A
                    // picture still changing size between the two grabs would make them differ
                    // without any repaint being wrong.
                    return grid->pictureScale(idAt(9)) >= 1 + GridTab::hoverGrowth && grid->pictureScale(idAt(8)) <= 1;
                }));
            } },
        { "a click", [&] { QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, pointOf(9)); } },
        { "a scroll back up", [&] { bar->setValue(bar->value() - 23); } },
        { "a scroll by more than the viewport", [&] { bar->setValue(bar->value() + 700); } },
        { "select all", [&] { session->selectAll(); } },
    };
    for (const auto& [name, step] : steps) {
        step();
        // The window is read first and kept as an image, so nothing the full paint does can change
        // what it is compared with.
        const QImage screen = shown();
        EXPECT_EQ(screen, fullPaint()) << "after " << name;
    }
}

TEST_F(GridTabTest, HoverFollowsThePointerIntoTheSessionAndGrowsThePicture)
{
    makeGrid(20);
    moveTo(pointOf(3));
    EXPECT_EQ(session->selectionModel().hoveredItemID(), idAt(3));
    const double grown = 1 + GridTab::hoverGrowth;
    // The growth is animated, so the scale is polled. The exact comparison asks that the animation
    // ends on its target and not just near it.
    EXPECT_TRUE(UiTest::waitUntil([&] { return grid->pictureScale(idAt(3)) == grown; }));
    moveTo(pointOf(4));
    EXPECT_TRUE(UiTest::waitUntil([&] { return grid->pictureScale(idAt(4)) == grown; }));
    // There is no wait here: by the time the new cell has fully grown, the old one must be back at
    // exactly 1.
    EXPECT_EQ(grid->pictureScale(idAt(3)), 1) << "the cell left goes back";
    moveTo(pointOf(-1));
    EXPECT_EQ(session->selectionModel().hoveredItemID(), std::nullopt);
    EXPECT_TRUE(UiTest::waitUntil([&] { return grid->pictureScale(idAt(4)) == 1; }));
}

TEST_F(GridTabTest, TheMissingMarkExplainsItself)
{
    makeGrid(6);
    // Every item's file is there but the third one's, as the check for missing files finds it.
    auto fileOf = [&](ItemID id) {
        const MediaItem item = *session->library().item(id);
        return item.rootPath + QLatin1Char('/') + item.relativePath;
    };
    // Opening for writing creates each file empty, and the temporary QFile closes it again. All
    // six are made and one is then removed, so the third differs from its neighbours in nothing
    // but the absent file.
    for (int index = 0; index < 6; ++index)
        ASSERT_TRUE(QFile(fileOf(idAt(std::size_t(index)))).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::remove(fileOf(idAt(2))));
    bool checked = false;
    // The check finishes later and reports through the callback. The flag is captured by
    // reference, so the test has to wait for it before going on to read the marks.
    ASSERT_TRUE(session->missingFlags().refresh([&] { checked = true; }));
    ASSERT_TRUE(UiTest::waitUntil([&] { return checked; }));
    // Finds a point 10 points in from the left and up from the bottom of the picture area, where
    // the mark sits. It works from the cell's frame, the picture inset and the tier's picture
    // side, so it follows the tier, and it takes off the scroll offset as pointOf does.
    auto markOf = [&](int index) {
        const QRectF cell = grid->layout().cellRect(std::size_t(index)).translated(0, -grid->scrollOffset());
        const double bottom
            = cell.top() + GridGeometry::pictureInset + GridGeometry::pictureSide(session->thumbnailTier());
        return QPoint(int(cell.left() + GridGeometry::pictureInset) + 10, int(bottom) - 10);
    };
    EXPECT_EQ(grid->toolTipAt(markOf(2)),
        QStringLiteral("Original file not found \u2014 thumbnail and info remain browsable"));
    EXPECT_EQ(grid->toolTipAt(pointOf(2)), std::nullopt) << "only over the mark";
    EXPECT_EQ(grid->toolTipAt(markOf(3)), std::nullopt) << "an item whose file is there has no mark";
}

TEST_F(GridTabTest, APressOnTheSelectionDragsItOutAndAClickSelectsOnRelease)
{
    makeGrid(12);
    // Three cells are selected so that the press lands inside a selection of several. At that
    // moment the grid cannot know whether a click or a drag follows, so narrowing the selection
    // has to wait for the release.
    session->setSelection({ idAt(1), idAt(2), idAt(3) });
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(2));
    EXPECT_EQ(selectedIndices(), std::set<int>({ 1, 2, 3 })) << "the press keeps the selection";
    // Four points beyond the platform's drag distance, with the button held, so the move counts as
    // a drag and not as a shaky click.
    moveTo(pointOf(2) + QPoint(QApplication::startDragDistance() + 4, 0), Qt::LeftButton);
    EXPECT_EQ(session->dragOut().draggedItemIDs(), (std::vector<ItemID> { idAt(1), idAt(2), idAt(3) }));
    // A QDrag is a child of the object it starts from, which is how the test gets at it and its
    // allowed actions.
    const auto* drag = grid->findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->supportedActions(), Qt::CopyAction | Qt::LinkAction) << "never a move of the originals";
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(2));
    EXPECT_EQ(selectedIndices(), std::set<int>({ 1, 2, 3 })) << "the release after a drag clicks nothing";

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(2));
    EXPECT_EQ(selectedIndices(), std::set<int>({ 2 }));
    // The plain click before left the anchor on 2, so this selects 2, 3 and 4. The Ctrl-click then
    // takes 3 out, although a plain press on a selected cell would have kept it until the release.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, pointOf(4));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, pointOf(3));
    EXPECT_EQ(selectedIndices(), std::set<int>({ 2, 4 })) << "a Ctrl-click on a selected cell still toggles";
}

TEST_F(GridTabTest, ABandFromTheBackgroundSelectsAndAutoScrolls)
{
    makeGrid(300);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(14));
    // Starts in the left padding, where there is no cell to drag. The band to (150, 150) then
    // covers x from 4 to 150, which touches the first column (16 to 160) and stops short of the
    // second at 176.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 100));
    moveTo(QPoint(150, 150), Qt::LeftButton);
    ASSERT_TRUE(grid->rubberBand().isBanding());
    EXPECT_EQ(selectedIndices(), std::set<int>({ 0 })) << "the band replaced the earlier selection";

    moveTo(QPoint(150, 795), Qt::LeftButton); // in the bottom edge zone
    EXPECT_TRUE(grid->rubberBand().isAutoScrolling());
    // The pointer does not move during this wait, so the scrolling has to keep itself going while
    // the button is held near the edge.
    ASSERT_TRUE(UiTest::waitUntil([&] { return grid->scrollOffset() > 600; }));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 795));
    EXPECT_FALSE(grid->rubberBand().isBanding());
    EXPECT_FALSE(grid->rubberBand().isAutoScrolling());
    // The first column from the top down to the row under the pointer, which scrolled in.
    const std::set<int> selected = selectedIndices();
    // Taking the first and last element of an empty set would be undefined, so the test stops here
    // if nothing is selected.
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(*selected.begin(), 0);
    // At an offset above 600 the pointer at 795 is over content below y = 1395. Row 7 starts at 16
    // + 7 × 196 = 1388, so the band reaches at least cell 42. This shows that the band grows with
    // the scrolling and not only with moves.
    EXPECT_GT(*selected.rbegin(), 30);
    for (int index : selected)
        EXPECT_EQ(index % 6, 0) << index;
    EXPECT_FALSE(session->selection().empty()) << "releasing after a band clears nothing";
}

TEST_F(GridTabTest, ModifiedBandsCombineWithTheStartingSelection)
{
    makeGrid(20);
    // With 0, 1 and 11 selected at the start, a band over 0, 1, 6 and 7 replaces them when plain,
    // adds to them with Shift, and flips each touched cell with Ctrl: 0 and 1 go out, 6 and 7 come
    // in, and 11 is left alone. After shrinking to cell 0, Shift gives back 0, 1 and 11, while
    // Ctrl flips 0 alone and leaves 1 and 11.
    struct Case {
        Qt::KeyboardModifiers modifiers;
        std::set<int> overFour; // the band over cells 0, 1, 6 and 7
        std::set<int> backToOne; // then shrunk to cell 0
    };
    const Case cases[] = {
        { Qt::NoModifier, { 0, 1, 6, 7 }, { 0 } },
        { Qt::ShiftModifier, { 0, 1, 6, 7, 11 }, { 0, 1, 11 } },
        { Qt::ControlModifier, { 6, 7, 11 }, { 1, 11 } },
    };
    for (const Case& c : cases) {
        // Each case sets the starting selection afresh, since the previous band left its own
        // result behind.
        session->setSelection({ idAt(0), idAt(1), idAt(11) });
        QTest::mousePress(grid->viewport(), Qt::LeftButton, c.modifiers, QPoint(4, 100));
        // The centre of cell 7 is (248, 302), so the band from (4, 100) reaches into the first two
        // columns and the first two rows. The next move, to (150, 110), touches cell 0 alone.
        moveTo(pointOf(7), Qt::LeftButton, c.modifiers);
        EXPECT_EQ(selectedIndices(), c.overFour) << c.modifiers;
        // Each step combines with the selection the band started from, not the one it made.
        moveTo(QPoint(150, 110), Qt::LeftButton, c.modifiers);
        EXPECT_EQ(selectedIndices(), c.backToOne) << c.modifiers;
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, c.modifiers, QPoint(150, 110));
        EXPECT_FALSE(grid->rubberBand().isBanding());
        EXPECT_EQ(selectedIndices(), c.backToOne) << "the release keeps what the band made";
    }
}

TEST_F(GridTabTest, EveryStepOfABandSelectsWhatItsRectangleTouches)
{
    using BranwickUI::RubberBand::bandOverlaps;
    makeGrid(45);
    const QPoint start(4, 60);
    // Growing and shrinking on both axes, into the gaps, past the last column and into the short
    // last row; the band keeps away from the edge zones, so nothing scrolls.
    const QPoint steps[] = { { 150, 150 }, { 600, 150 }, { 600, 600 }, { 300, 600 }, { 300, 300 }, { 1020, 700 },
        { 20, 70 }, { 600, 700 }, { 4, 60 }, { 900, 400 } };
    for (const Qt::KeyboardModifiers modifiers : { Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier }) {
        // Cells 0, 7 and 20 are within reach of the steps, so they are both touched and left
        // again. Cell 44 is in row 7, which starts at y = 1388 below every step, and so shows what
        // happens to a selected cell the band never meets. The indices here and the IDs on the
        // next line have to name the same cells.
        const std::set<int> baseline { 0, 7, 20, 44 };
        session->setSelection({ idAt(0), idAt(7), idAt(20), idAt(44) });
        QTest::mousePress(grid->viewport(), Qt::LeftButton, modifiers, start);
        for (const QPoint& step : steps) {
            moveTo(step, Qt::LeftButton, modifiers);
            // The step back to the starting point makes a band without any size. It must still
            // count as a band, because the drag distance matters for starting one and not for
            // keeping it.
            ASSERT_TRUE(grid->rubberBand().isBanding());
            // The band below is built from viewport points and compared with frames in content
            // coordinates, which agree only while the offset is 0.
            ASSERT_EQ(grid->scrollOffset(), 0);
            // Normalizing keeps left below right and top below bottom whichever way the pointer
            // went, as the overlap test on each axis expects ordered ends.
            const QRectF band = QRectF(QPointF(start), QPointF(step)).normalized();
            std::set<int> expected;
            // Tests all 45 frames one by one, as a slow but plain answer to compare the grid's
            // selection with. Whether a cell ends up selected depends on three things: whether the
            // band touches it, whether it was selected at the start, and how the modifiers combine
            // the two.
            for (std::size_t index = 0; index < 45; ++index) {
                const QRectF cell = grid->layout().cellRect(index);
                const bool hit = bandOverlaps(band.left(), band.right(), cell.left(), cell.right())
                    && bandOverlaps(band.top(), band.bottom(), cell.top(), cell.bottom());
                if (BranwickUI::RubberBand::selectedUnderBand(
                        hit, baseline.contains(int(index)), BranwickUI::RubberBand::combinationFor(modifiers)))
                    expected.insert(int(index));
            }
            EXPECT_EQ(selectedIndices(), expected) << modifiers << " to " << step.x() << "," << step.y();
        }
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, modifiers, steps[std::size(steps) - 1]);
    }
}

TEST_F(GridTabTest, RightClickTargetsTheHoveredItem)
{
    makeGrid(20);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, pointOf(4));
    // The pointer moves first because a right click acts on the hovered item, and the click helper
    // alone is not relied on to set the hover.
    moveTo(pointOf(3));
    QTest::mouseClick(grid->viewport(), Qt::RightButton, Qt::NoModifier, pointOf(3));
    EXPECT_EQ(selectedIndices(), std::set<int>({ 2, 3, 4 })) << "inside the selection it stays";

    moveTo(pointOf(9));
    QTest::mouseClick(grid->viewport(), Qt::RightButton, Qt::NoModifier, pointOf(9));
    EXPECT_EQ(selectedIndices(), std::set<int>({ 9 }));
    EXPECT_EQ(indexOf(session->focusedItemID()), 9);
    // The first plain click put the anchor on 2. The right click on 9 moves selection and focus
    // but not the anchor, so a later Shift-click would still extend from 2.
    EXPECT_EQ(indexOf(session->selectionModel().selectionAnchorID()), 2) << "the anchor does not move";

    moveTo(pointOf(-1));
    QTest::mouseClick(grid->viewport(), Qt::RightButton, Qt::NoModifier, pointOf(-1));
    EXPECT_EQ(selectedIndices(), std::set<int>({ 9 })) << "the background changes nothing";
}

} // namespace

namespace {

// Gives the texts of the entries that can be chosen, in menu order, so comparing the list checks
// order as well as presence. A submenu counts as one entry under its title, and its own entries
// are not listed.
QStringList enabledEntries(QMenu* menu)
{
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->isEnabled())
            entries << action->text();
    }
    return entries;
}

// Includes disabled entries, so a text missing from this list means that the menu does not have
// the entry at all, not that it is greyed out.
QStringList allEntries(QMenu* menu)
{
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            entries << action->text();
    }
    return entries;
}

TEST_F(GridTabTest, ContextMenuOffersArrangingOnlyInTheManualOrder)
{
    makeGrid(6);
    session->setSelection({ idAt(1), idAt(2) });
    // The caller owns the menu it gets, hence the unique_ptr. With two targets the menu offers a
    // comparison that names their number, and the moving entries are not among the enabled ones
    // because the order is not the manual one.
    std::unique_ptr<QMenu> sorted(grid->makeContextMenu(idAt(1)));
    EXPECT_EQ(enabledEntries(sorted.get()),
        QStringList({ "Show in File Manager", "Label", "Compare 2 Items", "Rotate Counterclockwise", "Rotate Clockwise",
            "Rebuild Thumbnail", "Hide", "Remove from Catalogue" }));
    EXPECT_FALSE(allEntries(sorted.get()).contains("Open in Media View")); // two targets

    session->manualOrdering().useManualOrder(true);
    session->setSelection({ idAt(4) });
    std::unique_ptr<QMenu> manual(grid->makeContextMenu(idAt(4)));
    EXPECT_EQ(enabledEntries(manual.get()),
        QStringList({ "Show in File Manager", "Open in Media View", "Move to Top", "Move to Bottom", "Move to Location",
            "Label", "Rotate Counterclockwise", "Rotate Clockwise", "Rebuild Thumbnail", "Hide",
            "Remove from Catalogue" }));
    // Move to Top from the menu acts on its targets and makes Move Again available.
    manual->findChild<QAction*>("moveToTop")->trigger();
    // After the move the first cell on display and the first entry of the stored manual order must
    // be the same item, so the grid has followed the change.
    EXPECT_EQ(idAt(0), session->manualOrdering().libraryManualOrder()[0]);
    std::unique_ptr<QMenu> again(grid->makeContextMenu(idAt(0)));
    EXPECT_TRUE(allEntries(again.get()).contains("Move Again"));
    EXPECT_EQ(again->findChild<QAction*>("compare"), nullptr) << "one image is no comparison";
}

TEST_F(GridTabTest, ContextMenuResetsPosterFramesAndHidesItsTargets)
{
    makeGrid(4);
    ItemAnnotations withTime;
    withTime.posterTime = 4.0;
    // Writes to the store directly, behind the session's back. The session learns of the poster
    // time from the reload that follows, which is why both are waited for before a menu is made.
    session->store()->submit([&](CatalogueStore& s) { s.setAnnotations({ { idAt(1), withTime } }); }).get();
    bool reloaded = false;
    session->reloadFromStore([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(UiTest::waitUntil([&] { return reloaded; }));

    std::unique_ptr<QMenu> plain(grid->makeContextMenu(idAt(0)));
    EXPECT_FALSE(allEntries(plain.get()).contains("Reset Poster Frame")) << "no poster time among the targets";
    std::unique_ptr<QMenu> poster(grid->makeContextMenu(idAt(1)));
    QAction* reset = poster->findChild<QAction*>("resetPosterFrame");
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(reset->isEnabled());
    reset->trigger();
    // The reset may leave the item with no annotations at all or with annotations that lack a
    // poster time, and either is accepted.
    const auto annotated = session->annotationsByID().find(idAt(1));
    EXPECT_TRUE(annotated == session->annotationsByID().end() || !annotated->second.posterTime);
    EXPECT_EQ(session->undoManager().undoActionName(), QStringLiteral("Reset Poster Frame"));
    // The reset also has a thumbnail rebuilt in the background. The test lets that finish before
    // it hides the same item.
    ASSERT_TRUE(UiTest::waitUntil([&] { return !session->isRebuildingThumbnails(); }));

    // Kept before hiding, because afterwards index 1 names the next item. The menu made for this
    // item is used again and still acts on it.
    const ItemID hidden = idAt(1);
    poster->findChild<QAction*>("hide")->trigger();
    EXPECT_EQ(session->displayList().size(), 3u);
    EXPECT_FALSE(session->selectionModel().displayIndex(hidden));

    // Locking turns off the entry that changes the catalogue but leaves the one that only shows a
    // file.
    session->toggleLock();
    std::unique_ptr<QMenu> locked(grid->makeContextMenu(idAt(0)));
    EXPECT_FALSE(locked->findChild<QAction*>("hide")->isEnabled());
    EXPECT_TRUE(locked->findChild<QAction*>("reveal")->isEnabled());
}

TEST_F(GridTabTest, ClickToPlacePlacesTheSelectionAtTheGapAndEscapeDisarms)
{
    makeGrid(12);
    session->manualOrdering().useManualOrder(true);
    const ItemID moved = idAt(0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(0));
    session->manualOrdering().armPlacement();
    ASSERT_TRUE(session->manualOrdering().movePlacementArmed());
    QTest::keyClick(grid.get(), Qt::Key_Escape);
    EXPECT_FALSE(session->manualOrdering().movePlacementArmed());
    // While placement is armed, Escape is used up by disarming. Unarmed, the same key would have
    // cleared the selection, which the next placement still needs.
    EXPECT_EQ(session->selection().size(), 1u);

    session->manualOrdering().armPlacement();
    // The gap left of the third cell of the second row: the selection goes in front of item 8.
    const ItemID before = idAt(8);
    // Cell 7 ends at x = 320 and cell 8 starts at 336, so eight points to the left is the middle
    // of the gap, at (328, 302), where no cell is hit.
    const QRectF cell = grid->layout().cellRect(8);
    const QPoint gap((cell.left() - 8), int(cell.center().y()));
    moveTo(gap);
    // The move alone must show where the item would land, before any click. After the click the
    // mark has to be gone again.
    ASSERT_TRUE(grid->insertionIndicator());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, gap);
    EXPECT_FALSE(session->manualOrdering().movePlacementArmed());
    EXPECT_FALSE(grid->insertionIndicator());
    // Taking the item out of index 0 moves the seven behind it one place forward, to 0 to 6. It
    // then lands at 7, directly in front of the item that was and still is at 8.
    EXPECT_EQ(idAt(7), moved);
    EXPECT_EQ(idAt(8), before);
    EXPECT_EQ(session->selection(), ItemIDSet({ moved })); // the click selected nothing else
}

TEST_F(GridTabTest, DropsTakeOnlyLocalFilesAndTheWindowsOwnDragReorders)
{
    makeGrid(6);
    // The second argument of acceptsDrag and handleDrop tells whether the drag began in this
    // window. A web address is turned down both while dragging and on dropping, and no import may
    // start from it.
    QMimeData remote;
    remote.setUrls({ QUrl(QStringLiteral("https://example.com/a.jpg")) });
    EXPECT_FALSE(grid->acceptsDrag(&remote, false));
    EXPECT_FALSE(grid->handleDrop(&remote, false, pointOf(1)));
    EXPECT_FALSE(session->isImporting());

    const QString file = folder.file(QStringLiteral("dropped.jpg"));
    std::ofstream(file.toStdString()) << "x";
    QMimeData local;
    local.setUrls({ QUrl::fromLocalFile(file) });
    EXPECT_TRUE(grid->acceptsDrag(&local, false));
    EXPECT_TRUE(grid->handleDrop(&local, false, pointOf(1)));
    // The import runs in the background, so the test waits until it has ended and the seventh item
    // is in the catalogue. The index 6 used below exists only after that.
    ASSERT_TRUE(UiTest::waitUntil([&] { return !session->isImporting() && session->itemCount() == 7; }));

    // The window's own drag, dropped in front of the first item, moves in the manual order.
    session->manualOrdering().useManualOrder(true);
    const ItemID last = idAt(6);
    const QList<QUrl> urls = session->dragOut().dragOutURLs({ last }, 0);
    ASSERT_EQ(urls.size(), 1);
    std::unique_ptr<QMimeData> own(session->dragOut().makeMimeData(urls));
    EXPECT_TRUE(grid->acceptsDrag(own.get(), true));
    // The centre of the first cell is at x = 88, so this drops at x = 28, in its left half, where
    // the insertion slot is the one in front of it.
    EXPECT_TRUE(grid->handleDrop(own.get(), true, pointOf(0) - QPoint(60, 0)));
    EXPECT_EQ(idAt(0), last);
    // The same mime data from another process is a foreign drop of files.
    EXPECT_FALSE(grid->handleDrop(own.get(), false, pointOf(0))
        && session->manualOrdering().libraryManualOrder().front() != last);
}

TEST_F(GridTabTest, NothingDisplayedShowsWhyAndClearsTheFilters)
{
    makeGrid(4);
    EXPECT_FALSE(grid->noResultsView()->isVisible());
    // The view appears straight away here, without a wait, because so few items are filtered
    // within the call.
    session->displayList().setSearchText(QStringLiteral("no such name"));
    ASSERT_TRUE(grid->noResultsView()->isVisible());
    EXPECT_EQ(grid->noResultsView()->title(), "No Results");
    EXPECT_EQ(grid->noResultsView()->symbol(), Symbol::filter);
    EXPECT_TRUE(grid->noResultsView()->showsSymbol());
    ASSERT_EQ(grid->noResultsView()->buttons().size(), 1);
    // Counts the rebuilds of the list, so that clearing the filters has to be one change and not
    // one for each filter.
    QSignalSpy rebuilt(&session->displayList(), &DisplayList::changed);
    grid->noResultsView()->buttons().front()->click();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_FALSE(grid->noResultsView()->isVisible());

    // Nothing is hidden, so the list is empty for another reason, and title and symbol must follow
    // that reason.
    session->displayList().setShowsHiddenOnly(true);
    EXPECT_EQ(grid->noResultsView()->title(), "No Hidden Items");
    EXPECT_EQ(grid->noResultsView()->symbol(), Symbol::hidden);
    EXPECT_TRUE(grid->noResultsView()->showsSymbol());
}

// While the first pass over a catalogue's items is on the pool, nothing is known to be missing: the
// grid shows no "No Results" before the items arrive.
TEST_F(GridTabTest, NoResultsWaitsForThePassOnThePool)
{
    Trovella::SessionServices services = delegate->services();
    services.displayBudgets.frameMilliseconds = 0; // every pass goes to the pool
    // The grid is made before the items are given, the reverse of makeGrid, because the time
    // between the two is what this test watches.
    session = std::make_unique<CatalogueSession>(services);
    grid = std::make_unique<GridTab>(*session);
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    // Checking visibility at the end would miss a view that appeared briefly and went away again,
    // so each Show event is counted as it happens. Returning false lets the events through to the
    // view unchanged.
    struct ShowCounter : QObject {
        int shown = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            shown += event->type() == QEvent::Show ? 1 : 0;
            return false;
        }
    } counter;
    grid->noResultsView()->installEventFilter(&counter);

    giveItems(*session, 4);
    EXPECT_TRUE(UiTest::waitUntil([&] { return session->displayList().size() == 4; }));
    EXPECT_EQ(counter.shown, 0);
    EXPECT_FALSE(grid->noResultsView()->isVisible());
    // The counter is a local and ends with the test body, while the grid lives until the fixture's
    // destructor.
    grid->noResultsView()->removeEventFilter(&counter);
}

TEST_F(GridTabTest, EverythingHiddenOffersToUnhideAll)
{
    makeGrid(3);
    // Hides all three items through the same path as the menu would need, with the session's parts
    // passed in. The list is then empty because of hiding, not because of a filter that hides
    // nothing itself.
    setHidden({ session->state(), *session, session->storeWrites(), session->displayList() },
        { idAt(0), idAt(1), idAt(2) }, true);
    ASSERT_TRUE(grid->noResultsView()->isVisible());
    EXPECT_EQ(grid->noResultsView()->title(), "Everything Here Is Hidden");
    const QList<QPushButton*> buttons = grid->noResultsView()->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1]->text(), "Unhide All");
    ASSERT_TRUE(buttons[1]->isEnabled());
    // Unhiding must bring back all three cells, so the layout's count is checked as well as the
    // view going away.
    buttons[1]->click();
    EXPECT_FALSE(grid->noResultsView()->isVisible());
    EXPECT_EQ(grid->layout().count(), 3u);
}

TEST_F(GridTabTest, ComingBackRestoresTheOffsetOrCentresAFocusThatMoved)
{
    makeGrid(300);
    grid->verticalScrollBar()->setValue(0);
    // The restore of the first showing settles: its timer has run.
    UiTest::waitPastTimersOf(GridTab::scrollSettleMilliseconds);
    grid->verticalScrollBar()->setValue(1200);
    grid->hide();
    grid->show();
    EXPECT_EQ(grid->scrollOffset(), 1200);
    grid->hide();
    // The focus changes while the grid is hidden, so the old offset of 1200 would not show the
    // item. Cell 250 is in row 41, which starts at 16 + 41 × 196 = 8052 and has its centre at
    // 8142. With 800 points in view the offset becomes 7742, which is below the largest offset of
    // 9016, so the cell can really be centred.
    session->setFocusedItemID(idAt(250));
    grid->show();
    const QRectF cell = grid->layout().cellRect(250).translated(0, -grid->scrollOffset());
    // The scroll bar holds whole points, so the centre may be off by a fraction.
    EXPECT_NEAR(cell.center().y(), grid->viewport()->height() / 2.0, 1.0);
}

struct InfoSlotCase {
    ThumbnailTier tier;
    int fieldCount;
    int slots;
};

class GridInfoSlots : public GridTabTest, public testing::WithParamInterface<InfoSlotCase> { };

// Every cell reserves the same slots: the chosen fields, never more than the tier's cap.
TEST_P(GridInfoSlots, CellsReserveTheChosenLinesUpToTheTiersCap)
{
    makeGrid(30);
    session->setThumbnailTier(GetParam().tier);
    // Takes the first fields in their declared order, so the count must not exceed the number of
    // fields there are.
    std::vector<Branwick::CellInfoField> fields(
        Branwick::allCellInfoFields.begin(), Branwick::allCellInfoFields.begin() + GetParam().fieldCount);
    session->cellInfoLines().setCellInfoFields(fields);
    EXPECT_EQ(grid->layout().cellHeight(), GridGeometry::cellHeight(GetParam().tier, GetParam().slots));
    // Hit tests follow the taller cells.
    EXPECT_EQ(grid->itemAt(pointOf(grid->columnCount())), idAt(std::size_t(grid->columnCount())));
    grid->viewport()->grab(); // paints the lines of the visible cells
}

// The slots are the smaller of the field count and the tier's cap: 3 fields in the standard tier
// give 2, 5 in the small one give 1, 6 in the largest give 4, and 1 in the large tier stays 1.
INSTANTIATE_TEST_SUITE_P(Tiers, GridInfoSlots,
    testing::Values(InfoSlotCase { ThumbnailTier::standard, 3, 2 }, InfoSlotCase { ThumbnailTier::standard, 0, 0 },
        InfoSlotCase { ThumbnailTier::small, 5, 1 }, InfoSlotCase { ThumbnailTier::large, 1, 1 },
        InfoSlotCase { ThumbnailTier::veryLarge, 6, 4 }));

TEST_F(GridTabTest, ShowNoneTakesTheInformationAreaAway)
{
    makeGrid(12);
    session->cellInfoLines().setCellInfoFields({ Branwick::CellInfoField::kind });
    EXPECT_EQ(grid->layout().cellHeight(), GridGeometry::cellHeight(ThumbnailTier::standard, 1));
    EXPECT_EQ(session->cellInfoLines().lines(idAt(0)), QStringList { QStringLiteral("Image") });
    session->cellInfoLines().setCellInfoFields({});
    // With no fields chosen a standard cell is back at 144 + 36 = 180 points, so the spacing that
    // comes with the lines goes too.
    EXPECT_EQ(grid->layout().cellHeight(), GridGeometry::cellHeight(ThumbnailTier::standard, 0));
}

// The rows of a cell's name band that hold ink of the text colour.
int nameInkRows(const QImage& image, const QRectF& cell)
{
    // The picture area is a square as wide as the cell, so the name band starts one cell width
    // below the top. Frames are used directly as image positions, which holds while the grid is
    // unscrolled and one point is one pixel.
    const int top = int(cell.top() + cell.width());
    int rows = 0;
    for (int y = top; y < top + int(GridGeometry::nameBandHeight) && y < image.height(); ++y) {
        for (int x = int(cell.left()); x < int(cell.right()); ++x) {
            // Counts a pixel as ink when its grey value is below 110 of 255, which takes dark text
            // on a lighter ground. The break makes a row count once however many dark pixels it
            // has.
            if (qGray(image.pixel(x, y)) < 110) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

TEST_F(GridTabTest, EveryNameDrawsInTheSameFontUnderInfoLines)
{
    makeGrid(6);
    session->cellInfoLines().setCellInfoFields({ Branwick::CellInfoField::kind });
    // Twice: the first frame after the lines appear, and one painted over the last cell's font.
    for (int frame = 0; frame < 2; ++frame) {
        const QImage image = grid->viewport()->grab().toImage();
        // The number of inked rows stands in for the height of the font: a name drawn in the
        // smaller font of the info lines would cover fewer rows. The comparison relies on names
        // whose letters reach equally high and low.
        const int first = nameInkRows(image, grid->layout().cellRect(0));
        ASSERT_GT(first, 0) << "the name was found";
        for (std::size_t index = 1; index < 4; ++index)
            EXPECT_EQ(nameInkRows(image, grid->layout().cellRect(index)), first) << "cell " << index;
    }
}

// The sign gives the direction, negative for up, and the bands are 44 points deep in a tall grid:
// 44 and 600 − 44 = 556 are the first positions that scroll nothing. Halfway in, at 22, the step
// is 24 and not half of 42. In a grid too low for two full bands each takes half the height, so at
// 80 points they meet at 40 without overlapping.
TEST(GridDropScroll, StepsDeepenTowardsTheEdges)
{
    EXPECT_EQ(GridTab::dropScrollStep(0, 600), -42);
    EXPECT_EQ(GridTab::dropScrollStep(22, 600), -24);
    EXPECT_EQ(GridTab::dropScrollStep(44, 600), 0);
    EXPECT_EQ(GridTab::dropScrollStep(556, 600), 0);
    EXPECT_EQ(GridTab::dropScrollStep(600, 600), 42);
    EXPECT_EQ(GridTab::dropScrollStep(40, 80), 0); // an 80-point grid has 40-point bands
    EXPECT_LT(GridTab::dropScrollStep(39, 80), 0);
}

} // namespace
