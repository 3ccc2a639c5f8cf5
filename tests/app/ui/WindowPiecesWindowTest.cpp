// The assembled window as a user meets it: the status bar and read-out bar before and after the
// first photos come in through Add Media, the view picker's clicks and the media view's way back,
// and the toolbar's lock dimming what changes the catalogue. The tests share one window, which
// starts empty.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/GridTab.h"
#include "app/ui/ListTab.h"
#include "app/ui/MainPane.h"
#include "app/ui/StatusBarView.h"
#include "app/ui/ViewerTab.h"
#include "app/ui/WindowToolbar.h"

#include "BranwickUI/SelectionReadoutBar.h"

#include <QAbstractButton>
#include <QLocale>
#include <QMenu>
#include <QTest>

using namespace Trovella;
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

} // namespace
