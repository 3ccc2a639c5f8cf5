// The window's pieces on the offscreen platform over a real scratch catalogue: the list's
// selection and header sorting, its column layout, the search field's tokens and debounced text,
// and the message boxes' icons.

#include "UiTestSupport.h"

#include "app/session/BrowserState.h"
#include "app/session/CellInfoLines.h"
#include "app/session/DisplayList.h"
#include "app/session/DragOut.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemPatches.h"
#include "app/session/LabelEdits.h"
#include "app/session/SelectionModel.h"
#include "app/session/Sorting.h"
#include "app/ui/AppCommands.h"
#include "app/ui/GridTab.h"
#include "app/ui/ListCellDelegate.h"
#include "app/ui/ListModel.h"
#include "app/ui/ListTab.h"
#include "app/ui/MessageBoxAsker.h"
#include "app/ui/NoResultsView.h"
#include "app/ui/SearchField.h"

#include "Branwick/ContentType.h"

#include <QAbstractButton>
#include <QDrag>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <string>

using namespace Trovella;
using Branwick::SortComparator;
using Branwick::SortField;
using Branwick::ViewMode;

namespace {

// Runs the list, the search field and the message boxes as real widgets and checks both
// directions: input to a widget has to reach the session, and a change made on the session has to
// show in the widget. The two fixtures build a CatalogueSession on the delegate's services, fill
// it through giveItems() and then put the widget on it; the list tests do this by calling
// makeList() first, the search field tests in SetUp(). Both destroy the widget before the session
// it was built on. Results that come from a timer or from background work are waited for with
// UiTest::waitUntil(), while the others are checked straight after the call. The cell text and
// message box tests at the two ends need no session.
class ListTabTest : public UiTest::DelegateTest {
protected:
    // Items go in before the list is built, so the table starts with its rows. The wait for
    // exposure matters because clickRow() and the pixel checks rely on a laid out, visible table.
    // An ASSERT in this helper leaves only the helper, so a test goes on after a failure here.
    void makeList(int items)
    {
        session = std::make_unique<CatalogueSession>(delegate->services());
        giveItems(*session, items);
        list = std::make_unique<ListTab>(*session, &settings);
        list->resize(900, 400);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    // The list goes first because it works on the session. This body runs before the base fixture
    // is torn down, so the delegate whose services the session uses is still there. A test may
    // have reset the list already; resetting a null pointer does nothing.
    ~ListTabTest() override
    {
        list.reset();
        session.reset();
    }
    // Takes a row of the table as displayed now, so the same number can mean another item after a
    // removal, a search or a sort. The result is dereferenced unchecked: the row has to exist.
    ItemID idAt(int row) const { return *list->listModel().idAt(row); }
    // Clicks the middle of the cell in column 1. Item views give cell rectangles in viewport
    // coordinates and take their mouse events there, so the click goes to the viewport and not to
    // the list itself. The row has to be scrolled into view.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect rect = list->visualRect(list->listModel().index(row, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    // Both pointers are null until makeList() has run.
    std::unique_ptr<CatalogueSession> session;
    std::unique_ptr<ListTab> list;
};

TEST_F(ListTabTest, TableSelectionBecomesTheSessionsAndFocusFollows)
{
    makeList(5);
    clickRow(1);
    EXPECT_EQ(session->selection(), ItemIDSet { idAt(1) });
    EXPECT_EQ(session->focusedItemID(), idAt(1));
    EXPECT_EQ(session->selectionModel().selectionAnchorID(), idAt(1));

    // The anchor left by the plain click is row 1, so Shift on row 3 selects rows 1 to 3 and the
    // focus has no reason to move.
    clickRow(3, Qt::ShiftModifier);
    EXPECT_EQ(session->selection(), (ItemIDSet { idAt(1), idAt(2), idAt(3) }));
    EXPECT_EQ(session->focusedItemID(), idAt(1)) << "the focused item is still selected";

    // Control takes row 1 out again, and that row held the focus. The test fixes only that the
    // focus lands on one of the two items left, not on which.
    clickRow(1, Qt::ControlModifier);
    EXPECT_EQ(session->selection(), (ItemIDSet { idAt(2), idAt(3) }));
    ASSERT_TRUE(session->focusedItemID());
    EXPECT_TRUE(session->selection().contains(*session->focusedItemID())) << "focus moves into the selection";
}

// Hidden behind another tab, the table follows no change of the display; shown again it has the
// rows and the selection the session has then, and a click picks the item it shows.
TEST_F(ListTabTest, ChangesMadeWhileHiddenShowWhenTheTableComesBack)
{
    makeList(6);
    // The ids are noted while all six rows are there, since idAt() reads the current model and
    // would name other items after the removal.
    const std::vector<ItemID> before { idAt(0), idAt(1), idAt(2), idAt(3), idAt(4), idAt(5) };
    list->hide();
    // With the first two items gone, row r shows what was row r + 2: four rows are left and the
    // selected item, once row 5, stands at row 3.
    session->removeItems({ before[0], before[1] });
    session->setSelection({ before[5] });
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    ASSERT_EQ(list->listModel().rowCount(), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(idAt(row), before[std::size_t(row) + 2]);
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 3);
    // A table still holding its old rows would pick before[0] here, an item that is no longer in
    // the catalogue.
    clickRow(0);
    EXPECT_EQ(session->selection(), ItemIDSet { before[2] });
}

// Select All in the table takes what the table shows: every item left after a removal, and only
// the matching ones under a search.
TEST_F(ListTabTest, SelectAllTakesWhatTheTableShows)
{
    makeList(12);
    std::vector<ItemID> ids;
    for (int row = 0; row < 12; ++row)
        ids.push_back(idAt(row));
    // One item goes from the start and one from the middle, so the expected selection is not
    // simply a shorter run of the old rows.
    session->removeItems({ ids[0], ids[5] });
    ASSERT_TRUE(UiTest::waitUntil([&] { return list->listModel().rowCount() == 10; }));
    list->selectAll();
    ItemIDSet left;
    for (ItemID id : ids) {
        if (id != ids[0] && id != ids[5])
            left.insert(id);
    }
    EXPECT_EQ(session->selection(), left);

    // Emptied first, so that the second Select All cannot pass on what the first one left
    // selected.
    list->clearSelection();
    session->displayList().setSearchText(QStringLiteral("IMG_1"));
    // The count has to lie between 1 and 9: 10 would be the table before the search took effect,
    // and 0 would make the comparison below empty on both sides.
    ASSERT_TRUE(UiTest::waitUntil([&] {
        return !session->displayList().isRebuilding() && list->listModel().rowCount() > 0
            && list->listModel().rowCount() < 10;
    }));
    list->selectAll();
    // The expected set is read from the table's own rows, so the test does not depend on how many
    // names the search text matches.
    ItemIDSet matching;
    for (int row = 0; row < list->listModel().rowCount(); ++row)
        matching.insert(idAt(row));
    EXPECT_EQ(session->selection(), matching);
}

TEST_F(ListTabTest, SelectionMadeElsewhereShowsInTheTable)
{
    makeList(6);
    // Rows 0, 4 and 5 leave a gap, so the table has to show more than one range.
    session->setSelection({ idAt(0), idAt(4), idAt(5) });
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    // A set, because selectedRows() promises no order.
    std::set<int> shown;
    for (const QModelIndex& index : rows)
        shown.insert(index.row());
    EXPECT_EQ(shown, (std::set<int> { 0, 4, 5 }));
    session->selectAll();
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 6);
    session->setSelection({});
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());

    // Hidden behind the grid, the list takes what changed meanwhile when it is shown again.
    list->hide();
    // Selection and focus are both set while the table is hidden; on showing, it has to take the
    // rows and the current index from the session.
    session->setSelection({ idAt(2), idAt(3) });
    session->setFocusedItemID(idAt(3));
    list->show();
    // The set still holds 0, 4 and 5 from the first half of the test.
    shown.clear();
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        shown.insert(index.row());
    EXPECT_EQ(shown, (std::set<int> { 2, 3 }));
    EXPECT_EQ(list->selectionModel()->currentIndex().row(), 3);
    // Every item selected meanwhile: all rows, and the focused one current.
    list->hide();
    // The focus is set before everything is selected, so row 1 being current at the end also shows
    // that selectAll() left the focus alone.
    session->setFocusedItemID(idAt(1));
    session->selectAll();
    list->show();
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 6);
    EXPECT_EQ(list->selectionModel()->currentIndex().row(), 1);
}

TEST_F(ListTabTest, HeaderClicksAskForASortAndFlipARepeatedColumn)
{
    makeList(3);
    QSignalSpy requests(list.get(), &ListTab::sortRequested);
    const int sizeColumn = int(ListColumn::size);
    // Emitting the header's signal stands in for the mouse click. It reaches the list's handler
    // without QHeaderView's own handling of a press, which would move the indicator by itself.
    list->horizontalHeader()->sectionClicked(sizeColumn);
    ASSERT_EQ(requests.size(), 1);
    // Taking the entry out empties the spy, so the later size checks count only the clicks that
    // follow.
    auto order = requests.takeFirst().at(0).value<SortOrder>();
    ASSERT_FALSE(order.empty());
    // The flag is true for ascending: a column that was not leading the order starts ascending.
    EXPECT_EQ(order.front(), (SortComparator { SortField::size, true }));
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), int(ListColumn::name))
        << "the indicator shows the session's order until it changes";

    // The list only asks for a sort. Nothing in this test answers sortRequested, so the order is
    // set by hand, and the indicator follows the session from there. Asking for the same column
    // again then turns true into false.
    session->sorting().setSortOrder({ SortComparator { SortField::size, true } });
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), sizeColumn);
    EXPECT_EQ(list->orderForHeaderClick(sizeColumn)->front(), (SortComparator { SortField::size, false }));

    list->horizontalHeader()->sectionClicked(int(ListColumn::thumbnail));
    EXPECT_EQ(requests.size(), 0) << "the thumbnail column does not sort";
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), sizeColumn);

    // Tags and Dimensions sort by keys of their own, with the earlier order behind them.
    list->horizontalHeader()->sectionClicked(int(ListColumn::tags));
    ASSERT_EQ(requests.size(), 1);
    // The clicked column's key comes first and the order in force, size ascending, stays behind it
    // to settle ties between items with the same tags.
    EXPECT_EQ(requests.takeFirst().at(0).value<SortOrder>(),
        (SortOrder { SortComparator { Branwick::SortKey::tagNames, true }, SortComparator { SortField::size, true } }));
    session->sorting().setSortOrder({ SortComparator { Branwick::SortKey::pixelCount, true } });
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), int(ListColumn::dimensions));
}

TEST_F(ListTabTest, SortChosenElsewhereMovesTheIndicatorWithoutAnEcho)
{
    makeList(3);
    QSignalSpy requests(list.get(), &ListTab::sortRequested);
    QSignalSpy orders(&session->sorting(), &Sorting::sortOrderChanged);
    // Moving the indicator from code makes QHeaderView emit its own change signal. If the list
    // took that for a click, it would ask for a sort again; no request and a single order change
    // show that the loop stays closed.
    session->sorting().setSortOrder({ SortComparator { SortField::captureDate, false } });
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), int(ListColumn::captured));
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(requests.size(), 0) << "the header's echo is no new request";
    EXPECT_EQ(orders.size(), 1) << "the order is written once";
}

TEST_F(ListTabTest, ColumnLayoutIsKeptAndADamagedOneIsIgnored)
{
    makeList(2);
    list->horizontalHeader()->setSectionHidden(int(ListColumn::kind), true);
    // moveSection() takes visual positions. The column's logical number serves as one here because
    // no column has been moved yet.
    list->horizontalHeader()->moveSection(int(ListColumn::path), 2);
    // The list is destroyed before the settings are read, so the next one can know the layout only
    // from what was stored under columnsKey.
    list.reset();
    ASSERT_TRUE(settings.contains(QString::fromLatin1(ListTab::columnsKey)));

    list = std::make_unique<ListTab>(*session, &settings);
    EXPECT_TRUE(list->horizontalHeader()->isSectionHidden(int(ListColumn::kind)));
    EXPECT_EQ(list->horizontalHeader()->visualIndex(int(ListColumn::path)), 2);

    // These bytes are no state that QHeaderView can restore, so the new list has to come up with
    // its default columns, the hidden one visible again. The right side of the assignment runs
    // first: the new list reads the settings before the old one is destroyed, and nothing the old
    // one stores on its way out can replace the damaged value in time.
    settings.setValue(QString::fromLatin1(ListTab::columnsKey), QByteArray("not a header state"));
    list = std::make_unique<ListTab>(*session, &settings);
    EXPECT_FALSE(list->horizontalHeader()->isSectionHidden(int(ListColumn::kind)));
    EXPECT_EQ(list->horizontalHeader()->count(), listColumnCount);
}

TEST_F(ListTabTest, DateColumnsShowTheirWidestDateWhole)
{
    makeList(2);
    const QString widest = widestListDateText();
    ASSERT_FALSE(widest.isEmpty());
    // The text has a margin on both sides, hence twice; what is left of the section's width is the
    // room for the date.
    const int margins = 2 * ListCellDelegate::textMargin(list->style(), list.get());
    for (const ListColumn column : { ListColumn::captured, ListColumn::modified }) {
        const int room = list->horizontalHeader()->sectionSize(int(column)) - margins;
        // elidedText() returns its input unchanged when it fits, so equality means that no
        // character was cut.
        EXPECT_EQ(list->fontMetrics().elidedText(widest, Qt::ElideMiddle, room), widest) << int(column);
    }
    EXPECT_EQ(list->horizontalHeader()->sectionSize(int(ListColumn::name)), listColumns()[1].idealWidth)
        << "other columns keep their ideal widths";
}

// Text cells draw their text inside the cell's margins, at the side their alignment gives, in
// plain and selected rows, and again elided when the column narrows after a paint.
TEST_F(ListTabTest, CellTextsStayInsideTheirCellsOnTheSideOfTheirAlignment)
{
    makeList(3);
    // Row 1 is painted with the selection's background, which gives the pixel checks below a
    // second background colour to cope with.
    session->setSelection({ idAt(1) });
    const int margin = ListCellDelegate::textMargin(list->style(), list.get());
    struct Case {
        ListColumn column;
        int width;
        int row; // row 1 is selected
    };
    // The order counts: each narrow path case comes after a wide one of the same column, so a text
    // laid out for 220 pixels and reused at 45 would run over the margin and fail.
    const Case cases[] = {
        { ListColumn::path, 220, 0 },
        { ListColumn::path, 220, 1 },
        { ListColumn::path, 45, 0 },
        { ListColumn::path, 45, 1 },
        { ListColumn::size, 180, 0 },
        { ListColumn::size, 180, 1 },
        { ListColumn::size, 50, 1 },
    };
    for (const Case& c : cases) {
        const std::string what = "column " + std::to_string(int(c.column)) + ", width " + std::to_string(c.width)
            + ", row " + std::to_string(c.row);
        list->horizontalHeader()->resizeSection(int(c.column), c.width);
        const QModelIndex index = list->listModel().index(c.row, int(c.column));
        list->scrollTo(index);
        const QImage image = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // On a scaled display the grabbed image has more pixels than the widget has units. Equal
        // sizes make sure that cell coordinates can be used as pixel positions.
        ASSERT_EQ(image.size(), list->viewport()->size()) << what;
        // A cell reaching past the viewport is cut to the image, since pixel() is valid only
        // inside it.
        const QRect cell = list->visualRect(index).intersected(image.rect());
        ASSERT_GT(cell.width(), 2 * margin) << what;
        // The corner pixel lies in the margin, where no text is drawn, so it gives the background
        // for plain and selected rows alike.
        const QRgb background = image.pixel(cell.left(), cell.top());
        // True when some pixel in column x differs from the background by more than 24, summed
        // over red, green and blue. Differences of 8, 8 and 8 make 24 and still count as
        // background, while 9, 8 and 8 count as ink; faint shading is passed over this way.
        const auto inked = [&](int x) {
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                const QRgb pixel = image.pixel(x, y);
                if (std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background))
                        + std::abs(qBlue(pixel) - qBlue(background))
                    > 24)
                    return true;
            }
            return false;
        };
        // The scan runs from left to right: left keeps the first inked column, right the last one
        // so far. A left of -1 after the loop means that the cell is blank, and this is asserted
        // first because the margin checks would mean nothing then.
        int left = -1;
        int right = -1;
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (inked(x)) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
        ASSERT_GE(left, 0) << what << ": no text drawn";
        EXPECT_GE(left, cell.left() + margin) << what;
        EXPECT_LE(right, cell.right() - margin) << what;
        // Three pixels are allowed for the empty space a glyph has at its own edge. With a margin
        // of 4 and a cell ending at x = 300, the last ink of a number has to fall between 293 and
        // 296.
        if (listColumns()[std::size_t(c.column)].numeric)
            EXPECT_GE(right, cell.right() - margin - 3) << what << ": a number stands at the right";
        else
            EXPECT_LE(left, cell.left() + margin + 3) << what << ": a text starts at the left";
    }
}

TEST_F(ListTabTest, SpaceOpensTheFocusedItemAndPassesWhenThereIsNone)
{
    makeList(3);
    // A key event starts out accepted, so finding it not accepted shows that the list ignored it
    // and left it to others.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(list.get(), &space);
    EXPECT_FALSE(space.isAccepted());
    EXPECT_EQ(session->browser().viewMode(), ViewMode::thumbnails);

    // The mode is switched to the list first, because opening the item has to record the mode to
    // return to; without this line it would still be thumbnails.
    session->browser().setViewMode(ViewMode::list);
    clickRow(2);
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(list.get(), &again);
    EXPECT_TRUE(again.isAccepted());
    EXPECT_EQ(session->browser().viewMode(), ViewMode::media);
    EXPECT_EQ(session->browser().mediaReturnMode(), ViewMode::list);
    EXPECT_EQ(session->focusedItemID(), idAt(2));
}

TEST_F(ListTabTest, ContextMenuTargetsTheSelectionOnlyWhenTheRowIsInIt)
{
    makeList(4);
    session->setSelection({ idAt(0), idAt(1), idAt(2) });
    // Row 1 is part of the selection, so the menu acts on all three items. Row 3 is outside it and
    // stands alone, and -1, which is no row, gives no targets.
    EXPECT_EQ(list->contextMenuTargets(1), (std::set<ItemID> { idAt(0), idAt(1), idAt(2) }));
    EXPECT_EQ(list->contextMenuTargets(3), std::set<ItemID> { idAt(3) });
    EXPECT_TRUE(list->contextMenuTargets(-1).empty());

    // The menus are built but not opened, so no popup loop blocks the test. The caller owns them.
    std::unique_ptr<QMenu> several(list->makeContextMenu(list->contextMenuTargets(1)));
    std::unique_ptr<QMenu> one(list->makeContextMenu(list->contextMenuTargets(3)));
    auto titles = [](QMenu& menu) {
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << action->text();
        return texts;
    };
    EXPECT_FALSE(titles(*several).contains(QStringLiteral("Open in Media View")));
    EXPECT_TRUE(titles(*one).contains(QStringLiteral("Open in Media View")));
}

TEST_F(ListTabTest, ContextMenuHidesTheTargetsUnlessLocked)
{
    makeList(4);
    session->setSelection({ idAt(0), idAt(1) });
    // Gives null when no action has the title, so the checks can tell an entry that is absent from
    // one that is there but disabled.
    auto entry = [](QMenu& menu, const QString& title) -> QAction* {
        for (QAction* action : menu.actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    };
    std::unique_ptr<QMenu> menu(list->makeContextMenu(list->contextMenuTargets(0)));
    for (const char* title : { "Label", "Remove from Catalogue" })
        EXPECT_NE(entry(*menu, QString::fromLatin1(title)), nullptr) << title;
    QAction* hide = entry(*menu, QStringLiteral("Hide"));
    ASSERT_NE(hide, nullptr);
    ASSERT_TRUE(hide->isEnabled());
    // The menu was made for the two selected items, so triggering it takes both out of the display
    // and leaves two of four.
    hide->trigger();
    EXPECT_EQ(session->displayList().size(), 2u);

    // Under the lock, Hide stays in the menu but is disabled, while showing the file, which
    // changes nothing in the catalogue, stays enabled.
    session->toggleLock();
    std::unique_ptr<QMenu> locked(list->makeContextMenu(list->contextMenuTargets(0)));
    EXPECT_FALSE(entry(*locked, QStringLiteral("Hide"))->isEnabled());
    EXPECT_TRUE(entry(*locked, QStringLiteral("Show in File Manager"))->isEnabled());
    // The lock is taken off again before the display turns to the hidden items. Row 0 is then one
    // of the two hidden above, and its menu offers the way back.
    session->toggleLock();
    session->displayList().setShowsHiddenOnly(true);
    std::unique_ptr<QMenu> hidden(list->makeContextMenu(list->contextMenuTargets(0)));
    EXPECT_NE(entry(*hidden, QStringLiteral("Unhide")), nullptr);
}

TEST_F(ListTabTest, APressOnTheSelectionDragsItOutAndAClickSelectsOnRelease)
{
    makeList(5);
    session->setSelection({ idAt(0), idAt(1), idAt(2) });
    const QPoint start = list->visualRect(list->listModel().index(1, 1)).center();
    // A press on a selected row may be the start of a drag, so it cannot reduce the selection to
    // that row yet; this has to wait for the release.
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_EQ(session->selection().size(), 3u) << "the press keeps the selection";
    // Builds a move with the left button held: the held button goes in the second button argument,
    // and the first is NoButton because a move changes no button.
    auto move = [&](QPoint point) {
        QMouseEvent event(QEvent::MouseMove, point, list->viewport()->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier, QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(list->viewport(), &event);
    };
    // Two pixels are meant to stay short of the drag distance, where an ordinary table would
    // already start to select a range.
    move(start + QPoint(0, 2));
    EXPECT_EQ(session->selection().size(), 3u) << "no range selection on the way to a drag";
    // Well past the drag distance, so this move starts the drag, with the ids in the order of
    // their rows.
    move(start + QPoint(0, QApplication::startDragDistance() + 30));
    EXPECT_EQ(session->dragOut().draggedItemIDs(), (std::vector<ItemID> { idAt(0), idAt(1), idAt(2) }));
    // The drag is found as a child of the list, which lets the test read the actions it offers.
    const auto* drag = list->findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->supportedActions(), Qt::CopyAction | Qt::LinkAction) << "never a move of the originals";
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 30));
    EXPECT_EQ(session->selection().size(), 3u) << "the release after a drag clicks nothing";

    // The same row pressed and released without a move between is a plain click, which does reduce
    // the three selected items to one.
    clickRow(1);
    EXPECT_EQ(session->selection(), ItemIDSet { idAt(1) });
}

TEST_F(ListTabTest, NothingDisplayedShowsWhyInsteadOfAnEmptyTable)
{
    makeList(3);
    EXPECT_FALSE(list->noResultsView()->isVisible());
    session->displayList().setSearchText(QStringLiteral("no such name"));
    ASSERT_TRUE(list->noResultsView()->isVisible());
    EXPECT_EQ(list->noResultsView()->title(), QStringLiteral("No Results"));
    // The view's single button undoes the cause: after the click the search is gone and all three
    // rows are back.
    ASSERT_EQ(list->noResultsView()->buttons().size(), 1);
    list->noResultsView()->buttons().front()->click();
    EXPECT_FALSE(list->noResultsView()->isVisible());
    EXPECT_EQ(list->listModel().rowCount(), 3);
}

TEST(ListCells, RotationRatingAndUnknownValues)
{
    EXPECT_EQ(ratingToolTip(0), QString());
    EXPECT_EQ(ratingToolTip(1), QStringLiteral("1 star"));
    EXPECT_EQ(ratingToolTip(4), QStringLiteral("4 stars"));

    // A library filled directly is enough here, as the cell texts are worked out from it and the
    // label definitions alone.
    ItemLibrary library;
    MediaItem rotated;
    rotated.id = 1;
    rotated.name = QStringLiteral("r.jpg");
    rotated.pixelWidth = 4000;
    rotated.pixelHeight = 3000;
    // A rotation of 1 swaps the sides in the text: 4000 by 3000 pixels are shown as 3000 × 4000.
    rotated.rotation = 1;
    rotated.rating = 3;
    MediaItem bare;
    bare.id = 2;
    bare.name = QStringLiteral("b.jpg");
    // Out of order on purpose, with one number too high. Labels count from 1, so 2 is
    // definitions[1] and 9 is definitions[8]; 12 has no definition and is dropped.
    bare.labels = { 9, 2, 12 };
    library.merge({ rotated, bare });
    const std::vector<LabelDefinition> definitions = LabelDefinition::defaults();
    const Row r = library.rowOf(1);
    const Row b = library.rowOf(2);
    EXPECT_EQ(listCellText(library, r, ListColumn::dimensions, definitions), QStringLiteral("3000 \u00D7 4000"));
    // The second item has no pixel size, file size or capture date set, and each of these reads as
    // a dash, not as zero.
    EXPECT_EQ(listCellText(library, b, ListColumn::dimensions, definitions), QStringLiteral("\u2014"));
    EXPECT_EQ(listCellText(library, b, ListColumn::size, definitions), QStringLiteral("\u2014"));
    EXPECT_EQ(listCellText(library, b, ListColumn::captured, definitions), QStringLiteral("\u2014"));
    EXPECT_EQ(listCellText(library, r, ListColumn::rating, definitions), QStringLiteral("\u2605\u2605\u2605"));
    EXPECT_EQ(listCellText(library, b, ListColumn::label, definitions),
        definitions[1].name + QStringLiteral(", ") + definitions[8].name)
        << "ascending, numbers beyond the definitions left out";
    EXPECT_EQ(listCellText(library, r, ListColumn::kind, definitions), QStringLiteral("Image"));
}

// --- Search field ---

class SearchFieldTest : public UiTest::DelegateTest {
protected:
    // The field and a second line edit share one host window, so focus can be moved between them.
    // The second one sits lower to keep clear of the field. A failed ASSERT in SetUp() makes the
    // test framework skip the test body.
    void SetUp() override
    {
        session = std::make_unique<CatalogueSession>(delegate->services());
        giveItems(*session, 3);
        host = std::make_unique<QWidget>();
        field = new SearchField(*session, host.get());
        other = new QLineEdit(host.get());
        other->move(0, 60);
        host->resize(500, 100);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    // Destroying the host deletes the field and the other edit as its children, before the session
    // the field works on.
    void TearDown() override
    {
        host.reset();
        session.reset();
    }
    std::unique_ptr<CatalogueSession> session;
    std::unique_ptr<QWidget> host;
    // Owned by the host as child widgets; these pointers dangle once it is reset.
    SearchField* field = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(SearchFieldTest, TypingReachesTheSessionOnceAfterAPause)
{
    QSignalSpy filters(&session->displayList(), &DisplayList::filtersChanged);
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("IMG_1"));
    EXPECT_EQ(session->displayList().filters().searchText, QString()) << "not before the pause";
    ASSERT_TRUE(UiTest::waitUntil([&] { return !session->displayList().filters().searchText.isEmpty(); }));
    EXPECT_EQ(session->displayList().filters().searchText, QStringLiteral("IMG_1"));
    // Five keys make one change: the filters are set once the typing has stopped, not with each
    // letter.
    EXPECT_EQ(filters.size(), 1);
    EXPECT_EQ(session->displayList().size(), 1u);

    // A change made elsewhere shows in the field and is not written back.
    session->displayList().clearFilters();
    EXPECT_EQ(field->lineEdit()->text(), QString());
    // Emptying the field from code must not start the timer that writes the text back. After
    // waiting out the debounce time the count is still 2, one for the typed text and one for
    // clearFilters(); a write back could have made it 3.
    UiTest::waitPastTimersOf(SearchField::debounceMilliseconds);
    EXPECT_EQ(filters.size(), 2);
}

TEST_F(SearchFieldTest, TokensShowTheFiltersAndRemovingOneClearsIt)
{
    session->displayList().setKindFilter({ Branwick::MediaKind::video });
    session->displayList().setLabelFilter({ 2 });
    // A label token reads as the label is named, and follows a rename.
    EXPECT_EQ(field->tokenTitles(), (QStringList { QStringLiteral("Videos"), QStringLiteral("Orange") }));
    // Labels count from 1, so label 2 has its definition at index 1. Its palette index is passed
    // on unchanged, which makes this a rename only. The new name arrives later, hence the wait.
    session->labelEdits().setLabelDefinition(
        2, QStringLiteral("To print"), session->labelDefinitions()[1].paletteIndex);
    ASSERT_TRUE(UiTest::waitUntil([&] { return session->labelDefinitions()[1].name == QStringLiteral("To print"); }));
    EXPECT_EQ(field->tokenTitles(), (QStringList { QStringLiteral("Videos"), QStringLiteral("To print") }));
    // Tokens stand in the order of the titles checked above, so index 0 is the kind filter; the
    // label filter has to survive the click.
    field->tokenButton(0)->click();
    EXPECT_TRUE(session->displayList().filters().kindFilter.empty());
    EXPECT_EQ(field->tokenTitles(), QStringList { QStringLiteral("To print") });
}

TEST_F(SearchFieldTest, FacetAndWholeSourceTokensReadAsTheirRowsDo)
{
    // A default constructed QLocale is a copy of the current default. The guard puts it back even
    // when an ASSERT leaves the test early, so later tests do not inherit the English month names
    // needed here.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    using Branwick::FacetKind;
    using Branwick::FacetTerm;
    // The filter's terms are keys and the tokens show readable titles: the place loses its
    // country, 2024-05 becomes a month name, and the file type is described in words.
    session->displayList().setFacetFilter({ FacetTerm { FacetKind::place, QStringLiteral("France/Paris") },
        FacetTerm { FacetKind::date, QStringLiteral("2024-05") },
        FacetTerm { FacetKind::fileType, QStringLiteral("public.jpeg") } });
    const QStringList facets = field->tokenTitles();
    EXPECT_TRUE(facets.contains(QStringLiteral("Paris"))) << facets.join(u'|').toStdString();
    EXPECT_TRUE(facets.contains(QStringLiteral("May 2024"))) << facets.join(u'|').toStdString();
    EXPECT_TRUE(facets.contains(*Branwick::ContentType::description(QStringLiteral("public.jpeg"))));
    session->displayList().setFacetFilter({});

    ASSERT_FALSE(session->rootsByID().empty());
    const auto& [rootID, root] = *session->rootsByID().begin();
    // A term with an empty path stands for the whole root and reads as the root's folder name. The
    // loose group's root has a title of its own, and the longer path, 2023/trip/day 1, is cut to
    // its last two parts.
    session->displayList().setFolderFilter({ Branwick::FolderTerm { Branwick::FolderTerm::looseGroupRootID, {} },
        Branwick::FolderTerm { rootID, {} }, Branwick::FolderTerm { rootID, QStringLiteral("2023/trip/day 1") } });
    const QStringList folders = field->tokenTitles();
    EXPECT_TRUE(folders.contains(QStringLiteral("Individual Files")));
    EXPECT_TRUE(folders.contains(QFileInfo(root.path).fileName())) << folders.join(u'|').toStdString();
    // A sub-folder reads as its last two folders.
    EXPECT_TRUE(folders.contains(QStringLiteral("trip/day 1"))) << folders.join(u'|').toStdString();
    EXPECT_FALSE(folders.contains(QString())) << "no token without a title";
}

TEST_F(SearchFieldTest, ALongTokenIsShortenedAndKeepsItsRemoveMark)
{
    const QString place = QStringLiteral("Saint-Remy-en-Bouzemont-Saint-Genest-et-Isson, Grand Est");
    session->displayList().setFacetFilter(
        { Branwick::FacetTerm { Branwick::FacetKind::place, QStringLiteral("France/") + place } });
    ASSERT_EQ(field->tokenTitles(), QStringList { place });
    QToolButton* token = field->tokenButton(0);
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->text().endsWith(QStringLiteral("\u2715"))) << token->text().toStdString();
    // The hint covers the whole button with its mark, and still has to be less than half as wide
    // as the full place name alone.
    EXPECT_LT(token->sizeHint().width(), token->fontMetrics().horizontalAdvance(place) / 2) << "leaves room to type";
    EXPECT_TRUE(token->toolTip().contains(place)) << "the whole title in the tip";
}

TEST_F(SearchFieldTest, BackspaceInAnEmptyFieldRemovesTheTokensOneByOneAndKeepsTheField)
{
    session->displayList().setKindFilter({ Branwick::MediaKind::image });
    session->displayList().setRequiresAnyRating(true);
    session->displayList().setLabelFilter({ 1 });
    field->lineEdit()->setFocus();
    ASSERT_TRUE(UiTest::waitUntil([&] { return field->lineEdit()->hasFocus(); }));
    ASSERT_EQ(field->tokenTitles().size(), 3);
    // The key goes to whichever widget has the focus, as a real one would. If removing a token
    // moved the focus elsewhere, the next Backspace would go there and the test would notice.
    // Events are then processed so that pending focus changes take effect.
    const auto backspace = [&] {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : host.get(), Qt::Key_Backspace);
        QCoreApplication::processEvents();
    };
    // Removal runs from the last token to the first: three become two, and after the second press
    // only the kind filter's token is left.
    backspace();
    EXPECT_EQ(field->tokenTitles().size(), 2);
    EXPECT_TRUE(field->lineEdit()->hasFocus());
    backspace();
    EXPECT_EQ(field->tokenTitles(), QStringList { QStringLiteral("Images") });
    EXPECT_TRUE(field->lineEdit()->hasFocus());

    // A token's button in an empty field takes the focus off it.
    session->displayList().setRequiresAnyRating(true);
    // The rating token stands behind the kind token, so it has index 1.
    field->tokenButton(1)->click();
    EXPECT_FALSE(session->displayList().filters().requiresAnyRating);
    ASSERT_TRUE(UiTest::waitUntil([&] { return !field->lineEdit()->hasFocus(); }));

    // With text, Backspace edits the text and the focus stays.
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("ab"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("a"));
    EXPECT_EQ(field->tokenTitles(), QStringList { QStringLiteral("Images") });
    // A focus change that was only queued would otherwise come after the check and go unseen.
    UiTest::waitPastQueuedEvents();
    EXPECT_TRUE(field->lineEdit()->hasFocus());
}

TEST_F(SearchFieldTest, SuggestionsOfferTokensNotYetActiveAndAddThem)
{
    field->lineEdit()->setFocus();
    ASSERT_TRUE(UiTest::waitUntil([&] { return field->suggestionList()->isVisible(); }));
    QStringList offered = field->suggestionTitles();
    ASSERT_TRUE(offered.contains(QStringLiteral("Images")));
    // Looks up the row by its text, because chooseSuggestion() takes a position in the list. The
    // ASSERT before it rules out the -1.
    const int row = [&] {
        for (int r = 0; r < field->suggestionList()->count(); ++r) {
            if (field->suggestionList()->item(r)->text() == QStringLiteral("Images"))
                return r;
        }
        return -1;
    }();
    // Choosing a suggestion sets the filter at once, and a filter that is active is no longer
    // offered.
    field->chooseSuggestion(row);
    EXPECT_EQ(session->displayList().filters().kindFilter, std::set { Branwick::MediaKind::image });
    EXPECT_FALSE(field->suggestionTitles().contains(QStringLiteral("Images")));
}

TEST_F(SearchFieldTest, TagsNamedAlikeShowTheirColoursAndTheTextIsCompleted)
{
    const ItemID first = session->library().ids()[session->itemRows()[0]];
    // The work is handed to the store and get() waits for it, which keeps the variables captured
    // by reference alive and passes on an exception thrown inside.
    session->store()
        ->submit([&](CatalogueStore& s) {
            std::vector<Branwick::PendingItem> tagged(2);
            for (int i = 0; i < 2; ++i) {
                tagged[std::size_t(i)].name = QStringLiteral("tagged %1.jpg").arg(i);
                tagged[std::size_t(i)].relativePath = tagged[std::size_t(i)].name;
                // Both tags are named Red and differ only in the colour number, 6 and 0, so the
                // list has to keep them as two entries.
                tagged[std::size_t(i)].tags = { Branwick::FinderTag { QStringLiteral("Red"), i == 0 ? 6 : 0 } };
            }
            s.upsertItems(tagged, s.addRoot(folder.makeFolder(QStringLiteral("Tagged")), std::nullopt).id);
            s.setTerms(
                QStringLiteral("keywords"), { { first, { QStringLiteral("Paris 2019"), QStringLiteral("Rome") } } });
        })
        .get();
    bool reloaded = false;
    // The items were written directly to the store, past the session, so the session has to read
    // them again before the field can offer their tags.
    session->reloadFromStore([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(UiTest::waitUntil([&] { return reloaded; }));

    field->lineEdit()->setFocus();
    ASSERT_TRUE(UiTest::waitUntil([&] { return field->suggestionList()->isVisible(); }));
    // The tags' counts are gathered in the background and fill the list when they arrive.
    UiTest::waitUntil([&] { return field->suggestionTitles().contains(QStringLiteral("Red")); });
    const QStringList titles = field->suggestionTitles();
    const auto dots = field->suggestionDots();
    // Dots and titles run in parallel, so index i of one belongs to index i of the other. An entry
    // without a dot is empty, which is why both are checked before they are dereferenced.
    std::vector<std::optional<QColor>> redDots;
    for (int i = 0; i < titles.size(); ++i) {
        if (titles[i] == QStringLiteral("Red"))
            redDots.push_back(dots[std::size_t(i)]);
    }
    ASSERT_EQ(redDots.size(), 2u) << titles.join(u'|').toStdString();
    ASSERT_TRUE(redDots[0] && redDots[1]) << "both tags show a dot";
    EXPECT_NE(*redDots[0], *redDots[1]) << "the coloured tag and the plain one tell apart";
    EXPECT_TRUE(field->completionTitles().isEmpty()) << "no text, no completions";

    // Set on the session directly, so there is no typing pause to wait for. The text par finds
    // Paris 2019 whatever the case and leaves out Rome, and the title names the set the word comes
    // from.
    session->displayList().setSearchText(QStringLiteral("par"));
    EXPECT_EQ(field->completionTitles(), QStringList { QStringLiteral("Paris 2019 (Keywords)") });
    // The completion is the last row of the list. Choosing it puts only the word into the field,
    // without the bracketed set name, and the session receives it later.
    const int row = field->suggestionList()->count() - 1;
    field->chooseSuggestion(row);
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("Paris 2019"));
    ASSERT_TRUE(
        UiTest::waitUntil([&] { return session->displayList().filters().searchText == QStringLiteral("Paris 2019"); }));
}

TEST_F(SearchFieldTest, FocusRequestsFocusTheField)
{
    // The other edit takes the focus first, so the field having it at the end can only come from
    // the request.
    other->setFocus();
    ASSERT_TRUE(UiTest::waitUntil([&] { return other->hasFocus(); }));
    session->browser().requestSearchFocus();
    EXPECT_TRUE(UiTest::waitUntil([&] { return field->lineEdit()->hasFocus(); }));
}

} // namespace

struct AlertIconCase {
    AlertStyle style;
    QMessageBox::Icon icon;
};

class MessageBoxAlerts : public testing::TestWithParam<AlertIconCase> { };

// A result is told with the information icon; the warning sign is kept for risks and failures.
TEST_P(MessageBoxAlerts, CarryTheIconOfWhatTheyTell)
{
    MessageBoxAsker asker;
    // Starts at a value neither case expects, so a box that was never seen fails the comparison.
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    QTimer poll;
    // ask() does not return until the box is answered, so the answer has to come from a timer that
    // fires inside the box's own event loop. Ticks that find no message box do nothing and the
    // timer tries again. The icon is read before the click, because the click closes the box.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->icon();
            box->buttons().first()->click();
        }
    });
    poll.start(5);
    // The answer is the position of the pressed button in the list passed in, so the only button
    // gives 0.
    EXPECT_EQ(
        asker.ask({ QStringLiteral("Rescan complete."), QString(), { QStringLiteral("OK") }, GetParam().style }), 0);
    EXPECT_EQ(shown, GetParam().icon);
}

INSTANTIATE_TEST_SUITE_P(Styles, MessageBoxAlerts,
    testing::Values(AlertIconCase { AlertStyle::informational, QMessageBox::Information },
        AlertIconCase { AlertStyle::warning, QMessageBox::Warning }));
