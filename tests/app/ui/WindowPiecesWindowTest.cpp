// The assembled window as a user meets it: the status bar and read-out bar before and after the
// first photos come in through Add Media, the media view's context menu, the view picker's clicks
// and the media view's way back, the toolbar's lock dimming what changes the catalogue, the sort
// menus and the list's header, and the View menu's modes and cell info. The tests share one window, which
// starts empty.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/CellInfoLines.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/Sorting.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CatalogueWindow.h"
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
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace Trovella;
using Branwick::SortComparator;
using Branwick::SortField;
using Branwick::ViewMode;

namespace {

class WindowPieces : public WindowTest::WindowSuite {
public:
    static void SetUpTestSuite()
    {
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
        toolbar->rebuildSortMenu();
        for (QAction* action : toolbar->sortMenu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }
};

TEST_F(WindowPieces, ReadoutStatusAndSubtitleFollowTheSession)
{
    WindowTest::WindowDriver& w = driver();
    EXPECT_EQ(window().statusBarView()->leftText(), QString()) << "no catalogue file yet";
    EXPECT_EQ(window().statusBarView()->countText(), QStringLiteral("0 items | 0 visible"));
    const QString photos = w.folder().makeFolder(QStringLiteral("Photos"));
    for (int i = 1; i <= 3; ++i)
        MediaFixtures::writeCameraPhoto(photos + QStringLiteral("/%1.jpg").arg(i), 320, 240);
    ASSERT_TRUE(w.addMedia({ photos }));
    EXPECT_EQ(window().mainPane()->readoutBar()->countText(), QStringLiteral("3 items"));
    EXPECT_TRUE(window().statusBarView()->leftText().startsWith(QStringLiteral("Catalogue ")));
    EXPECT_EQ(window().statusBarView()->countText(), QStringLiteral("3 images | 3 visible"));

    const ItemID first = session().library().ids()[session().displayList().rows()[0]];
    ASSERT_TRUE(w.doubleClickCell(0));
    ASSERT_EQ(session().browser().viewMode(), ViewMode::media);
    EXPECT_EQ(window().mainPane()->readoutBar()->countText(), QStringLiteral("3 items \u00B7 1 selected"));
    EXPECT_EQ(window().statusBarView()->countText(), QStringLiteral("3 images | 3 visible | 1 selected"));
    EXPECT_EQ(window().subtitle(), session().library().name(session().library().rowOf(first)));
    EXPECT_TRUE(window().windowTitle().endsWith(window().subtitle()));
    EXPECT_EQ(window().mainPane()->viewer()->shownName(), window().subtitle());
    w.press(Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(session().browser().viewMode(), ViewMode::thumbnails);
}

TEST_F(WindowPieces, TheViewersContextMenuOffersTheShownItemsCommands)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_TRUE(w.doubleClickCell(0));
    BranwickUI::ViewerPane* pane = window().mainPane()->viewer()->pane();
    ASSERT_TRUE(w.waitFor([&] { return pane->content() == BranwickUI::ViewerPane::Content::image; }));
    QWidget* surface = pane->imageView()->viewport();
    const QPoint middle = surface->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, middle, surface->mapToGlobal(middle));
    QCoreApplication::sendEvent(surface, &click);
    QMenu* menu = nullptr;
    ASSERT_TRUE(w.waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    QStringList names;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            names << action->objectName();
    }
    EXPECT_EQ(names, (QStringList { "addToAlbum", "reveal", "label", "hide", "remove" }));
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("reveal"))->isEnabled());
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("hide"))->text(), QStringLiteral("Hide"));
    w.press(Qt::Key_Escape);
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
        QAbstractButton* button = pane->pickerButton(int(mode));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    ASSERT_EQ(pane->currentView(), static_cast<QWidget*>(pane->grid()));
    pick(ViewMode::list);
    EXPECT_EQ(pane->currentView(), static_cast<QWidget*>(pane->list()));
    EXPECT_EQ(session().browser().viewMode(), ViewMode::list);

    pick(ViewMode::media);
    EXPECT_EQ(pane->currentView(), static_cast<QWidget*>(pane->viewer()));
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
    small->trigger();
    EXPECT_EQ(session().thumbnailTier(), ThumbnailTier::small) << "a covered tier is chosen while locked";
    clickLock();
    EXPECT_FALSE(session().isLocked());
}

TEST_F(WindowPieces, SortMenuWritesTheOrderOnceAndLeavesTheHeaderQuiet)
{
    WindowTest::WindowDriver& w = driver();
    w.press(Qt::Key_1, Qt::ControlModifier); // the list, whose header shows the order
    ASSERT_EQ(session().browser().viewMode(), ViewMode::list);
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
    const int x
        = header->sectionViewportPosition(int(ListColumn::size)) + header->sectionSize(int(ListColumn::size)) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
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
    QAction* off = toolbarSortItem(QStringLiteral("Manual"));
    EXPECT_TRUE(off->isChecked());
    off->trigger();
    EXPECT_FALSE(session().sorting().manualSortActive()) << "turning it off returns to the field sort";

    // And View ▸ Sort By.
    ASSERT_TRUE(w.trigger({ "View", "Sort By", "Manual" }));
    EXPECT_TRUE(session().sorting().manualSortActive());
    EXPECT_TRUE(w.menuItem({ "View", "Sort By", "Manual" })->isChecked());
    ASSERT_TRUE(w.trigger({ "View", "Sort By", "Manual" }));
    EXPECT_FALSE(session().sorting().manualSortActive());
}

TEST_F(WindowPieces, ViewMenuChoosesModesAndCellInfoOfTheWindowsSession)
{
    WindowTest::WindowDriver& w = driver();
    w.press(Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(w.trigger({ "View", "as List" }));
    EXPECT_EQ(session().browser().viewMode(), ViewMode::list);
    EXPECT_TRUE(w.menuItem({ "View", "as List" })->isChecked());
    w.press(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(session().browser().viewMode(), ViewMode::thumbnails);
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

} // namespace
