// The advanced search bar in the window: the toolbar's toggle and Find's key show and hide it
// between the view picker and the read-out bar, and the toggle follows however it was shown.

#include "WindowDriver.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/CatalogueSession.h"
#include "app/ui/AdvancedSearchBar.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/MainPane.h"
#include "app/ui/WindowToolbar.h"

#include "BranwickUI/SelectionReadoutBar.h"

#include <QAction>

using namespace Trovella;

namespace {

class AdvancedSearchWindowTest : public WindowTest::FixtureFolderSuite {
public:
};

TEST_F(AdvancedSearchWindowTest, TheToolbarToggleShowsAndHidesTheBar)
{
    WindowTest::WindowDriver& w = driver();
    AdvancedSearch& search = w.session().advancedSearch();
    AdvancedSearchBar* bar = w.window().mainPane()->advancedSearchBar();
    QAction* toggle = w.toolbarItem(QStringLiteral("Advanced Search"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(w.toolbarEnabled(QStringLiteral("Advanced Search")));
    EXPECT_FALSE(bar->isVisible());

    ASSERT_TRUE(w.clickToolbar(QStringLiteral("Advanced Search")));
    EXPECT_TRUE(search.isAdvancedSearchVisible());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(search.advancedQuery().has_value());
    // Between the view picker and the read-out bar.
    EXPECT_LT(bar->geometry().bottom(), w.window().mainPane()->readoutBar()->geometry().top());

    ASSERT_TRUE(w.clickToolbar(QStringLiteral("Advanced Search")));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(search.advancedQuery().has_value());

    // Shown with Find's key, the toggle follows.
    w.press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    w.press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(toggle->isChecked());
}

} // namespace
