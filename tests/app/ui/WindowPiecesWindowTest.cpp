// The assembled window as a user meets it: the status bar and read-out bar before and after the
// first photos come in through Add Media, the media view's context menu, the view picker's clicks
// and the media view's way back, the toolbar's lock dimming what changes the catalogue, the sort
// menus and the list's header, the View menu's modes and cell info, folders dropped on the window
// with its highlight, the media view's zoom, and drags out of the window, refused once a file has
// gone missing. The tests share one window, which starts empty; files dropped on a cell of the
// grid in the manual order have a window of their own.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/CellInfoLines.h"
#include "app/session/DisplayList.h"
#include "app/session/DragOut.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ManualOrdering.h"
#include "app/session/MediaViewer.h"
#include "app/session/Sorting.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/DropHighlight.h"
#include "app/ui/GridTab.h"
#include "app/ui/ListModel.h"
#include "app/ui/ListTab.h"
#include "app/ui/MainPane.h"
#include "app/ui/StatusBarView.h"
#include "app/ui/ViewerTab.h"
#include "app/ui/WindowToolbar.h"

#include "BranwickUI/SelectionReadoutBar.h"
#include "BranwickUI/ViewerPane.h"
#include "BranwickUI/ZoomableImageView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace Trovella;
using Branwick::SortComparator;
using Branwick::SortField;
using Branwick::ViewMode;

namespace {

// The tests build on one another, and GoogleTest runs them in the order written here. The first
// brings in 1.jpg, 2.jpg and 3.jpg, the drop test makes the count five, and the drag test leaves
// 2.jpg missing for the last. The view mode, the sort and the lock carry over too, so a test that
// is moved, or run by itself, can fail on its first assertions.
class WindowPieces : public WindowTest::WindowSuite {
public:
    static void SetUpTestSuite()
    {
        // This comes before the base's set-up because a QLocale takes the default as it stands
        // when it is made. The tests compare shown texts to the letter, whatever the machine's own
        // settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        WindowSuite::SetUpTestSuite();
    }

protected:
    static CatalogueWindow& window() { return driver().window(); }
    static CatalogueSession& session() { return driver().session(); }

    // The toolbar's Sort By menu, as it opens.
    static QAction* toolbarSortItem(const QString& title)
    {
        WindowToolbar* toolbar = driver().window().toolbar();
        // Rebuilding stands in for opening the menu and brings its items up to date with the
        // session. Tests therefore ask for an item again after a trigger instead of keeping the
        // earlier pointer.
        toolbar->rebuildSortMenu();
        for (QAction* action : toolbar->sortMenu()->actions()) {
            if (action->text() == title)
                return action;
        }
        // The title must match to the letter. Callers that are not sure of the item assert against
        // null before they trigger it.
        return nullptr;
    }

    static void clickLock()
    {
        WindowToolbar* toolbar = window().toolbar();
        // The click goes to the button the toolbar made for the action, not to the action's
        // trigger, so the mouse path is tested as well. The click toggles: a test that locks must
        // click again before it ends.
        QWidget* button = toolbar->widgetForAction(toolbar->action(QStringLiteral("lock")));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // A press at start and a move past the drag distance with the button held, then the release:
    // the start of a drag, as a person's mouse makes it.
    static void dragFrom(QWidget* surface, QPoint start, QPoint direction)
    {
        // The direction is a unit step. With a drag distance of 10 and a direction of (1, 0), the
        // end lies 14 pixels to the right of the start, clear of the threshold.
        const QPoint end = start + direction * (QApplication::startDragDistance() + 4);
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, start);
        // A move has no button that caused it, hence NoButton, but reports the left one as held;
        // that held state is what tells a drag from a plain hover.
        QMouseEvent move(QEvent::MouseMove, end, surface->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier, QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(surface, &move);
        // The release leaves no button down for whatever the shared window is sent next.
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, end);
    }

    // The grid's cell showing the displayed item at index, scrolled into view.
    static QPoint gridCellCenter(std::size_t index)
    {
        GridTab* grid = window().grid();
        // A displayed position is not a library position: rows() turns the first into the second,
        // and ids() turns that into the item's identity. The index must be below the number of
        // displayed items.
        grid->scrollToItem(session().library().ids()[session().displayList().rows()[index]]);
        // Pending events are handled first, so that the offset read below is the one after
        // scrolling.
        QCoreApplication::processEvents();
        // The layout gives cells in the coordinates of the whole content, and mouse events need
        // those of the viewport. A cell centred at y 900 with a scroll offset of 600 is clicked at
        // y 300.
        return grid->layout().cellRect(index).translated(0, -grid->scrollOffset()).center().toPoint();
    }

    // A drag coming over the window, moving on it and then dropped or taken away, as the
    // platform's drag delivers it.
    static bool dragEnters(const QMimeData* data)
    {
        const QPoint at = window().rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        // The enter has to come first, since Qt passes the later move and drop to the widget that
        // took it. It is sent to the window itself, so the widgets lying under the point are not
        // asked.
        QCoreApplication::sendEvent(&window(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window(), &move);
        // The answer is that of the move, not of the enter. The drag is still over the window on
        // return, so the caller ends it with dragLeaves or drops.
        return move.isAccepted();
    }
    static void dragLeaves()
    {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&window(), &leave);
    }
    // Finishes a drag begun with dragEnters at the same point, and tells whether the drop was
    // accepted. An accepted drop only starts the import; the caller waits for its end.
    static bool drops(const QMimeData* data)
    {
        QDropEvent drop(
            QPointF(window().rect().center()), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window(), &drop);
        return drop.isAccepted();
    }

    // Deletes the file and lets File ▸ Rescan Sources find it gone.
    static testing::AssertionResult loseFile(const QString& path)
    {
        WindowTest::WindowDriver& w = driver();
        if (!QFile::remove(path))
            return testing::AssertionFailure() << "cannot remove " << path.toStdString();
        // The count is taken before the rescan starts, so a message left from an earlier command
        // is not mistaken for this one's.
        const std::size_t asked = w.asker.asked.size();
        if (testing::AssertionResult chosen = w.trigger({ "File", "Rescan Sources" }); !chosen)
            return chosen;
        if (!w.waitFor([&] { return w.asker.asked.size() > asked; }, 60000))
            return testing::AssertionFailure() << "the rescan told nothing";
        // The message can come before the work has wound down, so the helper also waits for idle
        // before the caller looks at the results.
        if (!w.waitIdle())
            return testing::AssertionFailure() << "the rescan never ended";
        return testing::AssertionSuccess();
    }

    // The displayed position of the item of that name.
    static std::size_t shownIndexOf(const QString& name) { return std::size_t(driver().shownNames().indexOf(name)); }
};

TEST_F(WindowPieces, ReadoutStatusAndSubtitleFollowTheSession)
{
    WindowTest::WindowDriver& w = driver();
    EXPECT_EQ(window().statusBarView()->leftText(), QString()) << "no catalogue file yet";
    // An empty catalogue counts "items"; once it holds nothing but photos, the same text says
    // "images".
    EXPECT_EQ(window().statusBarView()->countText(), QStringLiteral("0 items | 0 visible"));
    const QString photos = w.folder().makeFolder(QStringLiteral("Photos"));
    // The files are 320 by 240, or 76800 pixels. The Dimensions test later relies on that lying
    // between its two other sizes.
    for (int i = 1; i <= 3; ++i)
        MediaFixtures::writeCameraPhoto(photos + QStringLiteral("/%1.jpg").arg(i), 320, 240);
    ASSERT_TRUE(w.addMedia({ photos }));
    EXPECT_EQ(window().mainPane()->readoutBar()->countText(), QStringLiteral("3 items"));
    EXPECT_TRUE(window().statusBarView()->leftText().startsWith(QStringLiteral("Catalogue ")));
    EXPECT_EQ(window().statusBarView()->countText(), QStringLiteral("3 images | 3 visible"));

    // The identity is noted before the double click, so the subtitle is checked against the item
    // that was in the cell beforehand.
    const ItemID first = session().library().ids()[session().displayList().rows()[0]];
    ASSERT_TRUE(w.doubleClickCell(0));
    ASSERT_EQ(session().browser().viewMode(), ViewMode::media);
    // Opening a cell also selects it, which is why both texts gain "1 selected". The read-out bar
    // and the status bar word the count differently.
    EXPECT_EQ(window().mainPane()->readoutBar()->countText(), QStringLiteral("3 items \u00B7 1 selected"));
    EXPECT_EQ(window().statusBarView()->countText(), QStringLiteral("3 images | 3 visible | 1 selected"));
    EXPECT_EQ(window().subtitle(), session().library().name(session().library().rowOf(first)));
    EXPECT_TRUE(window().windowTitle().endsWith(window().subtitle()));
    EXPECT_EQ(window().mainPane()->viewer()->shownName(), window().subtitle());
    // Back to the grid, because the next test begins by double-clicking a cell.
    w.press(Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(session().browser().viewMode(), ViewMode::thumbnails);
}

TEST_F(WindowPieces, TheViewersContextMenuOffersTheShownItemsCommands)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_TRUE(w.doubleClickCell(0));
    BranwickUI::ViewerPane* pane = window().mainPane()->viewer()->pane();
    // The picture arrives some time after the view has switched, so the test waits for it before
    // it uses the image's surface.
    ASSERT_TRUE(w.waitFor([&] { return pane->content() == BranwickUI::ViewerPane::Content::image; }));
    QWidget* surface = pane->imageView()->viewport();
    const QPoint middle = surface->rect().center();
    // The event carries the same spot twice, in the surface's own coordinates and in the screen's,
    // as a real right click does.
    QContextMenuEvent click(QContextMenuEvent::Mouse, middle, surface->mapToGlobal(middle));
    QCoreApplication::sendEvent(surface, &click);
    QMenu* menu = nullptr;
    // The condition also does the fetching: each poll stores the open popup in menu, and the cast
    // gives null while there is none or it is no menu.
    ASSERT_TRUE(w.waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    QStringList names;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            names << action->objectName();
    }
    // Object names are compared, in the order of the menu, so a change of wording does not break
    // this check but a moved or added command does.
    EXPECT_EQ(names, (QStringList { "addToAlbum", "reveal", "label", "hide", "remove" }));
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("reveal"))->isEnabled());
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("hide"))->text(), QStringLiteral("Hide"));
    w.press(Qt::Key_Escape);
    // The menu has to be gone before the next key, as an open popup takes the keyboard and Ctrl+2
    // would not reach the window.
    ASSERT_TRUE(w.waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    // On the offscreen platform no window has the activation once this popup has closed; a window
    // manager gives it back to the catalogue window, as here.
    if (!QApplication::activeWindow())
        ASSERT_TRUE(w.waitActive(&window()));
    w.press(Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(session().browser().viewMode(), ViewMode::thumbnails);
}

TEST_F(WindowPieces, PickerSwitchesViewsAndMediaRemembersTheWayBack)
{
    MainPane* pane = window().mainPane();
    const auto pick = [&](ViewMode mode) {
        // The picker's buttons are numbered by the value of the view mode they choose.
        QAbstractButton* button = pane->pickerButton(int(mode));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    // Both sides are cast to the same pointer type, since the pane gives its current view as a
    // plain widget.
    ASSERT_EQ(pane->currentView(), static_cast<QWidget*>(pane->grid()));
    pick(ViewMode::list);
    EXPECT_EQ(pane->currentView(), static_cast<QWidget*>(pane->list()));
    EXPECT_EQ(session().browser().viewMode(), ViewMode::list);

    pick(ViewMode::media);
    EXPECT_EQ(pane->currentView(), static_cast<QWidget*>(pane->viewer()));
    // Media was entered from the list, so the list is the way back. Picking thumbnails next leaves
    // media by another road: the remembered mode stays list, and the back button goes.
    EXPECT_EQ(session().browser().mediaReturnMode(), ViewMode::list);
    EXPECT_TRUE(window().toolbar()->action(QStringLiteral("back"))->isVisible());
    pick(ViewMode::thumbnails);
    EXPECT_EQ(session().browser().mediaReturnMode(), ViewMode::list) << "leaving media keeps it";
    EXPECT_FALSE(window().toolbar()->action(QStringLiteral("back"))->isVisible());
}

TEST_F(WindowPieces, LockDisablesTheCommandsThatChangeTheCatalogue)
{
    WindowToolbar* toolbar = window().toolbar();
    QAction* lock = toolbar->action(QStringLiteral("lock"));
    // Hides the fixture's function of the same name within this test.
    const auto clickLock = [&] {
        QWidget* button = toolbar->widgetForAction(lock);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    EXPECT_TRUE(toolbar->action(QStringLiteral("addMedia"))->isEnabled());
    clickLock();
    ASSERT_TRUE(session().isLocked());
    EXPECT_FALSE(toolbar->action(QStringLiteral("addMedia"))->isEnabled());
    // The thumbnails stored at 256 px still serve the two smaller tiers.
    EXPECT_TRUE(toolbar->widgetForAction(toolbar->action(QStringLiteral("thumbnailSize")))->isEnabled());
    // The menu is built again after the lock has closed, so that its items show what a locked
    // catalogue still allows.
    toolbar->rebuildThumbnailSizeMenu();
    QStringList enabled;
    QAction* small = nullptr;
    for (QAction* action : toolbar->thumbnailSizeMenu()->actions()) {
        if (action->isEnabled() && !action->isSeparator())
            enabled << action->text();
        if (action->text() == QStringLiteral("Small (128 px)"))
            small = action;
    }
    EXPECT_EQ(enabled, QStringList({ "Small (128 px)", "Standard (256 px)" }));
    ASSERT_NE(small, nullptr);
    // The tier stays small for the tests that follow; nothing here sets it back.
    small->trigger();
    EXPECT_EQ(session().thumbnailTier(), ThumbnailTier::small) << "a covered tier is chosen while locked";
    // The lock must be open again, since later tests sort, import and rescan in the same window.
    clickLock();
    EXPECT_FALSE(session().isLocked());
}

TEST_F(WindowPieces, SortMenuWritesTheOrderOnceAndLeavesTheHeaderQuiet)
{
    WindowTest::WindowDriver& w = driver();
    w.press(Qt::Key_1, Qt::ControlModifier); // the list, whose header shows the order
    ASSERT_EQ(session().browser().viewMode(), ViewMode::list);
    // Two spies tell the directions apart: orders counts changes made in the session, requests
    // counts those the list asks for. Moving a header's sort mark makes Qt signal just as a click
    // does, so a list that passed that on would raise the second count.
    QSignalSpy orders(&session().sorting(), &Sorting::sortOrderChanged);
    QSignalSpy requests(window().list(), &ListTab::sortRequested);
    QAction* size = toolbarSortItem(QStringLiteral("Size"));
    ASSERT_NE(size, nullptr);
    size->trigger();
    EXPECT_EQ(session().sorting().sortOrder(), (SortOrder { SortComparator { SortField::size, true } }));
    EXPECT_EQ(orders.size(), 1);
    EXPECT_EQ(requests.size(), 0);
    EXPECT_EQ(window().list()->horizontalHeader()->sortIndicatorSection(), int(ListColumn::size));

    // Choosing the marked field again changes nothing.
    toolbarSortItem(QStringLiteral("Size"))->trigger();
    EXPECT_EQ(orders.size(), 1);

    // A click on the header goes through the session once.
    QHeaderView* header = window().list()->horizontalHeader();
    // The column's left edge in the viewport plus half its width: an edge at 200 and a width of 80
    // give x 240. The middle keeps clear of the borders, where a press would resize the column.
    const int x
        = header->sectionViewportPosition(int(ListColumn::size)) + header->sectionSize(int(ListColumn::size)) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    // Size was already the ascending sort column, so a click on it turns the direction round. The
    // count going from 1 to 2 shows that the click was not applied twice.
    EXPECT_EQ(session().sorting().sortOrder().front(), (SortComparator { SortField::size, false }));
    EXPECT_EQ(orders.size(), 2);
}

TEST_F(WindowPieces, ManualInEitherSortMenuTurnsTheManualOrderOnAndOff)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_FALSE(session().sorting().manualSortActive());
    QAction* on = toolbarSortItem(QStringLiteral("Manual"));
    ASSERT_NE(on, nullptr);
    EXPECT_FALSE(on->isChecked());
    on->trigger();
    EXPECT_TRUE(session().sorting().manualSortActive());
    // Fetched anew, as the mark has to reflect the order switched on a moment ago.
    QAction* off = toolbarSortItem(QStringLiteral("Manual"));
    EXPECT_TRUE(off->isChecked());
    off->trigger();
    EXPECT_FALSE(session().sorting().manualSortActive()) << "turning it off returns to the field sort";

    // And View ▸ Sort By.
    ASSERT_TRUE(w.trigger({ "View", "Sort By", "Manual" }));
    EXPECT_TRUE(session().sorting().manualSortActive());
    EXPECT_TRUE(w.menuItem({ "View", "Sort By", "Manual" })->isChecked());
    // The manual order ends switched off, so the next test finds a field sort whose direction it
    // can read.
    ASSERT_TRUE(w.trigger({ "View", "Sort By", "Manual" }));
    EXPECT_FALSE(session().sorting().manualSortActive());
}

TEST_F(WindowPieces, ViewMenuChoosesModesAndCellInfoOfTheWindowsSession)
{
    WindowTest::WindowDriver& w = driver();
    // The header test left the list showing, so the window first returns to thumbnails; otherwise
    // "as List" would have nothing to change.
    w.press(Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(w.trigger({ "View", "as List" }));
    EXPECT_EQ(session().browser().viewMode(), ViewMode::list);
    EXPECT_TRUE(w.menuItem({ "View", "as List" })->isChecked());
    w.press(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(session().browser().viewMode(), ViewMode::thumbnails);
    // The mode was changed by key, not through the menu, so this shows that the menu's mark
    // follows the session. Index 1 is the thumbnails entry, the one Ctrl+2 stands for.
    EXPECT_TRUE(window().commands()->viewModeActions()[1]->isChecked()) << "the check follows the key";

    ASSERT_TRUE(w.trigger({ "View", "Cell Info", "Kind" }));
    ASSERT_TRUE(w.trigger({ "View", "Cell Info", "Dimensions" }));
    EXPECT_EQ(session().cellInfoLines().cellInfoFields(),
        (std::vector<Branwick::CellInfoField> { Branwick::CellInfoField::kind, Branwick::CellInfoField::dimensions }));
    ASSERT_TRUE(w.trigger({ "View", "Cell Info", "Show None" }));
    EXPECT_TRUE(session().cellInfoLines().cellInfoFields().empty());
    EXPECT_FALSE(w.menuEnabled({ "View", "Cell Info", "Show None" })) << "nothing left to clear";

    // The order keeps its direction and takes the field chosen.
    const bool ascending = session().sorting().sortOrder().front().ascending;
    ASSERT_TRUE(w.trigger({ "View", "Sort By", "Name" }));
    EXPECT_EQ(session().sorting().sortOrder(), (SortOrder { SortComparator { SortField::name, ascending } }));
}

TEST_F(WindowPieces, DropsFollowTheRefusalOrderAndTheHighlightTheRules)
{
    WindowTest::WindowDriver& w = driver();
    const QString more = w.folder().makeFolder(QStringLiteral("More"));
    // Big.jpg has 307200 pixels and Small.jpg 19200, so they fall on either side of the 76800 of
    // the first three photos.
    MediaFixtures::writeCameraPhoto(more + QStringLiteral("/Big.jpg"), 640, 480);
    MediaFixtures::writeCameraPhoto(more + QStringLiteral("/Small.jpg"), 160, 120);
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(more) });
    const auto& ids = session().library().ids();
    DragOut& dragOut = session().dragOut();
    // The caller owns what makeMimeData returns, hence the unique_ptr. The two items are taken in
    // library order, which does not matter for a refusal.
    const std::unique_ptr<QMimeData> own(dragOut.makeMimeData(dragOut.dragOutURLs({ ids[0], ids[1] }, 0)));
    // Without this check, the refusals below could come from data with no files in it instead of
    // from the drag being the window's own.
    ASSERT_TRUE(own->hasUrls());
    QMimeData nothing;
    DropHighlight* highlight = window().dropHighlight();

    EXPECT_FALSE(dragEnters(own.get()));
    EXPECT_FALSE(highlight->isVisible()) << "the window's own drag shows nothing";
    EXPECT_FALSE(drops(own.get()));
    EXPECT_TRUE(dragEnters(&files));
    EXPECT_TRUE(highlight->isVisible());
    EXPECT_EQ(highlight->text(), QStringLiteral("Drop folders or media files to import"));
    dragLeaves();
    EXPECT_FALSE(highlight->isVisible());
    EXPECT_FALSE(dragEnters(&nothing));
    EXPECT_FALSE(drops(&nothing));
    EXPECT_FALSE(highlight->isVisible()) << "a drop takes the highlight away";

    clickLock();
    ASSERT_TRUE(session().isLocked());
    EXPECT_FALSE(dragEnters(&files));
    // The refused drags differ in what is shown: the window's own drag leaves the highlight
    // hidden, while files over a locked window bring it up with the reason in place of the
    // invitation.
    EXPECT_TRUE(highlight->isVisible()) << "a locked window still shows the highlight";
    EXPECT_EQ(highlight->text(), QStringLiteral("Catalogue is locked"));
    EXPECT_FALSE(drops(&files));
    EXPECT_FALSE(session().isImporting());
    // Still the three photos of the first test, so the refused drop brought nothing in.
    EXPECT_EQ(session().itemCount(), 3u);
    clickLock();
    ASSERT_FALSE(session().isLocked());

    EXPECT_TRUE(dragEnters(&files));
    EXPECT_TRUE(drops(&files));
    EXPECT_FALSE(highlight->isVisible());
    // Three items and the two dropped make five. Both conditions are needed, because the count can
    // be right while the import is still finishing.
    ASSERT_TRUE(w.waitFor([&] { return !session().isImporting() && session().itemCount() == 5; }, 120000))
        << session().itemCount() << " items";
    EXPECT_TRUE(w.shownNames().contains(QStringLiteral("Big.jpg")));
    EXPECT_TRUE(w.shownNames().contains(QStringLiteral("Small.jpg")));
}

TEST_F(WindowPieces, DimensionsHeaderSortsThroughTheSessionAndStoresTheNameSort)
{
    WindowTest::WindowDriver& w = driver();
    w.press(Qt::Key_1, Qt::ControlModifier);
    ASSERT_EQ(session().browser().viewMode(), ViewMode::list);
    QHeaderView* header = window().list()->horizontalHeader();
    const auto clickDimensions = [&] {
        // The column's place is worked out on each click, so the helper does not depend on where
        // the header stood before.
        const int column = int(ListColumn::dimensions);
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    clickDimensions();
    EXPECT_EQ(session().sorting().sortOrder().front(), (SortComparator { Branwick::SortKey::pixelCount, true }));
    // The live order takes the pixel count, but the stored sort keeps Name as its field and
    // follows only the direction: ascending here, descending after the second click.
    EXPECT_EQ(session().sorting().currentStoredSort(), (StoredSort { SortField::name, true, false }))
        << "a list-only key is no stored field";
    QStringList shown = w.shownNames();
    ASSERT_EQ(shown.size(), 5);
    // Ascending by pixels puts 19200 first and 307200 last, with the three photos of 76800 between
    // them. Their order among themselves is not checked.
    EXPECT_EQ(shown.front(), QStringLiteral("Small.jpg"));
    EXPECT_EQ(shown.back(), QStringLiteral("Big.jpg"));

    clickDimensions();
    EXPECT_EQ(session().sorting().sortOrder().front(), (SortComparator { Branwick::SortKey::pixelCount, false }));
    EXPECT_EQ(session().sorting().catalogueSort(), (StoredSort { SortField::name, false, false }));
    shown = w.shownNames();
    EXPECT_EQ(shown.front(), QStringLiteral("Big.jpg"));
    EXPECT_EQ(shown.back(), QStringLiteral("Small.jpg"));
    // The next two tests assert the thumbnails view at their start.
    w.press(Qt::Key_2, Qt::ControlModifier);
}

TEST_F(WindowPieces, TheMediaViewLendsItsZoomToTheToolbarAndTheStatusBar)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_EQ(session().browser().viewMode(), ViewMode::thumbnails);
    MediaViewer& viewer = session().viewer();
    EXPECT_FALSE(window().toolbar()->action(QStringLiteral("zoom"))->isVisible());
    EXPECT_TRUE(window().statusBarView()->viewerStatusText().isEmpty());
    // The small photo fits the view whole, so it is shown at its own size.
    ASSERT_TRUE(w.doubleClickCell(shownIndexOf(QStringLiteral("Small.jpg"))));
    ASSERT_EQ(session().browser().viewMode(), ViewMode::media);
    BranwickUI::ViewerPane* pane = window().mainPane()->viewer()->pane();
    ASSERT_TRUE(viewer.activeZoomController());
    // The controller belongs to the pane; the session's viewer points to it only while the media
    // view is showing, and is back to null once the view is left.
    EXPECT_EQ(viewer.activeZoomController(), &pane->zoomController());
    EXPECT_TRUE(window().toolbar()->action(QStringLiteral("zoom"))->isVisible());
    EXPECT_TRUE(window().toolbar()->action(QStringLiteral("magnifier"))->isVisible());
    // The percentage is read after the picture is there, as the zoom of an image depends on its
    // size.
    ASSERT_TRUE(w.waitFor([&] { return pane->content() == BranwickUI::ViewerPane::Content::image; }));
    EXPECT_EQ(window().statusBarView()->viewerStatusText(), QStringLiteral("100%"));
    window().mainPane()->pickerButton(int(ViewMode::thumbnails))->click();
    EXPECT_EQ(viewer.activeZoomController(), nullptr);
    EXPECT_FALSE(window().toolbar()->action(QStringLiteral("zoom"))->isVisible());
    EXPECT_TRUE(window().statusBarView()->viewerStatusText().isEmpty());
}

TEST_F(WindowPieces, TheMediaViewDragsTheShownFileOutAsACopy)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_EQ(session().browser().viewMode(), ViewMode::thumbnails);
    const std::size_t index = shownIndexOf(QStringLiteral("2.jpg"));
    // The identity is noted while the grid shows, to compare with what the drag says it carries.
    const ItemID shown = session().library().ids()[session().displayList().rows()[index]];
    ASSERT_TRUE(w.doubleClickCell(index));
    ViewerTab* viewerTab = window().mainPane()->viewer();
    ASSERT_TRUE(viewerTab->isVisible());
    BranwickUI::ViewerPane* pane = viewerTab->pane();
    ASSERT_TRUE(w.waitFor([&] { return pane->content() == BranwickUI::ViewerPane::Content::image; }));
    QWidget* surface = pane->imageView()->viewport();
    dragFrom(surface, surface->rect().center(), QPoint(1, 0));
    EXPECT_EQ(session().dragOut().draggedItemIDs(), std::vector<ItemID> { shown });
    // The drag object is looked for beneath the media tab after the mouse has been released, so it
    // has to outlive the gesture for these checks.
    const auto* drag = viewerTab->findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->supportedActions(), Qt::CopyAction | Qt::LinkAction) << "never a move of the original";
    EXPECT_TRUE(session().dragOut().isOwnDrag(drag->mimeData())) << "a drop back into the window is its own drag";
    ASSERT_TRUE(drag->mimeData()->hasUrls());
    EXPECT_EQ(drag->mimeData()->urls(), QList<QUrl> { QUrl::fromLocalFile(w.folder().file(u"Photos/2.jpg"_qs)) });

    // The file goes while its picture is still open. The view must stay in media mode, since the
    // second drag starts from the same surface.
    ASSERT_TRUE(loseFile(w.folder().file(u"Photos/2.jpg"_qs)));
    ASSERT_EQ(session().browser().viewMode(), ViewMode::media);
    dragFrom(surface, surface->rect().center(), QPoint(0, 1));
    EXPECT_EQ(window().statusBarView()->leftText(), QStringLiteral("Nothing was dragged out: 1 missing."));
    w.press(Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(session().browser().viewMode(), ViewMode::thumbnails);
}

TEST_F(WindowPieces, StatusBarShowsARefusedDragAndThePlacementHint)
{
    WindowTest::WindowDriver& w = driver();
    StatusBarView* bar = window().statusBarView();
    // The photo found missing above.
    const std::size_t missing = shownIndexOf(QStringLiteral("2.jpg"));
    const std::size_t present = shownIndexOf(QStringLiteral("1.jpg"));
    ASSERT_TRUE(w.clickCell(present));
    // The ordinary text for this selection is kept as the yardstick: the bar must return to it
    // after the refusal and again after the cancelled placement.
    const QString sizes = bar->leftText();
    ASSERT_TRUE(sizes.startsWith(QStringLiteral("Catalogue "))) << sizes.toStdString();
    dragFrom(window().grid()->viewport(), gridCellCenter(missing), QPoint(1, 0));
    EXPECT_EQ(bar->leftText(), QStringLiteral("Nothing was dragged out: 1 missing."));
    EXPECT_TRUE(bar->showsWarning());
    // Another cell has to be clicked, because it is the change of selection that takes the warning
    // away.
    ASSERT_TRUE(w.clickCell(present));
    EXPECT_EQ(bar->leftText(), sizes) << "a new selection clears the refusal";
    EXPECT_FALSE(bar->showsWarning());

    // The manual order is left on; no later test uses this window.
    ASSERT_TRUE(w.trigger({ "View", "Sort By", "Manual" }));
    ASSERT_TRUE(w.trigger({ "View", "Arrange", "Move to Location" }));
    ASSERT_TRUE(session().manualOrdering().movePlacementArmed());
    EXPECT_EQ(bar->leftText(), QStringLiteral("Click between thumbnails to place the selection \u2014 Esc cancels"));
    // Escape drops the pending placement without moving the photo selected above, and the hint
    // gives way to the usual text.
    w.press(Qt::Key_Escape);
    EXPECT_FALSE(session().manualOrdering().movePlacementArmed());
    EXPECT_EQ(bar->leftText(), sizes);
}

// Files dropped on a cell of the grid in the manual order: a window of its own, over the fixture
// folder.
class GridFileDrops : public WindowTest::FixtureFolderSuite {
protected:
    static CatalogueSession& session() { return driver().session(); }

    // A drag of the files entering the grid at point, moving there and dropped, as the platform
    // delivers it to the grid's surface.
    static bool dropOnGrid(const QMimeData* data, QPoint point)
    {
        // The events go to the grid's viewport and not to the window as in the other suite, so the
        // point is in the grid's own coordinates and can name a cell.
        QWidget* surface = driver().window().grid()->viewport();
        const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
        QDragEnterEvent enter(point, actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &enter);
        QDragMoveEvent move(point, actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &move);
        QDropEvent drop(QPointF(point), actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &drop);
        return drop.isAccepted();
    }
};

TEST_F(GridFileDrops, FilesDroppedInFrontOfACellInTheManualOrderGoThereAndStayThere)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_TRUE(w.trigger({ "View", "Sort By", "Manual" }));
    ASSERT_TRUE(session().sorting().manualSortActive());
    // The order is taken after Manual is on and before the drop, as the result is compared with it
    // name by name.
    const QStringList before = w.shownNames();
    ASSERT_EQ(before.size(), int(WindowTest::WindowDriver::fixtureItemCount));

    const QString more = w.folder().makeFolder(QStringLiteral("More"));
    MediaFixtures::writeCameraPhoto(more + QStringLiteral("/Big.jpg"), 640, 480);
    MediaFixtures::writeCameraPhoto(more + QStringLiteral("/Small.jpg"), 160, 120);
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(more) });
    // Left of the second cell's middle: the files go in front of it.
    GridTab* grid = driver().window().grid();
    const QRectF second = grid->layout().cellRect(1).translated(0, -grid->scrollOffset());
    // Four pixels in from the left edge at mid-height. For a cell from 200 to 380 that is x 204,
    // well before its middle at 290, so the gap in front of the cell is meant.
    ASSERT_TRUE(dropOnGrid(&files, QPoint(int(second.left()) + 4, int(second.center().y()))));
    ASSERT_TRUE(w.waitFor(
        [&] { return !session().isImporting() && session().itemCount() == std::size_t(before.size()) + 2; }, 120000))
        << session().itemCount() << " items";
    // The item count belongs to the catalogue and the names to the display, which may catch up a
    // little later, so the two are awaited separately.
    ASSERT_TRUE(w.waitFor([&] { return w.shownNames().size() == before.size() + 2; }));

    const QStringList shown = w.shownNames();
    EXPECT_EQ(shown.front(), before[0]);
    // A set, because the order of the two new files between themselves is left open. From a, b, c
    // the result may be a, Big, Small, b, c or a, Small, Big, b, c.
    EXPECT_EQ(QSet<QString>({ shown[1], shown[2] }), QSet<QString>({ u"Big.jpg"_qs, u"Small.jpg"_qs }))
        << shown.join(u", ").toStdString();
    EXPECT_EQ(shown.mid(3), before.mid(1)) << "the rest keep their order behind them";
    const std::vector<ItemID> kept = session().manualOrdering().libraryManualOrder();
    // The order in memory is compared with one loaded from the store, so a drop that rearranged
    // the window without saving would fail here.
    EXPECT_EQ(w.inStore([](CatalogueStore& store) { return store.loadManualOrder(); }), kept)
        << "the catalogue keeps the order the drop made";
}

} // namespace
