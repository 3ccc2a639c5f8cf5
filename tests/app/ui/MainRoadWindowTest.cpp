// The main road through one window, as a person takes it: import a folder with Add Media, browse
// it in the grid and the list, open an item in the media view and step with the arrows, label it
// with the number keys, remove it and take the removal back with Ctrl+Z. Each step reads what the
// window shows and what the catalogue holds. The tests run in order over one window; each later
// step imports the folder itself when it runs alone.

#include "WindowDriver.h"

#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/GridTab.h"
#include "app/ui/ListTab.h"
#include "app/ui/StatusBarView.h"

#include <gmock/gmock.h>

using namespace Trovella;
using Branwick::ViewMode;
using testing::HasSubstr;

namespace {

class MainRoad : public WindowTest::WindowSuite {
protected:
    // The window with the folder in it, imported here when no earlier step did.
    static WindowTest::WindowDriver& imported()
    {
        WindowTest::WindowDriver& w = driver();
        if (w.session().itemCount() == 0) {
            EXPECT_TRUE(w.addMedia({ w.makeMediaFolder(QStringLiteral("Trip")) }));
            EXPECT_TRUE(w.waitFor(
                [&] { return w.shownNames().size() == qsizetype(WindowTest::WindowDriver::fixtureItemCount); }));
        }
        return w;
    }
};

TEST_F(MainRoad, AddMediaImportsTheFolderIntoTheCatalogue)
{
    WindowTest::WindowDriver& w = driver();
    EXPECT_EQ(w.session().itemCount(), 0u);
    ASSERT_TRUE(w.addMedia({ w.makeMediaFolder(QStringLiteral("Trip")) }));

    EXPECT_EQ(w.session().itemCount(), WindowTest::WindowDriver::fixtureItemCount);
    EXPECT_THAT(w.shownNames(),
        testing::UnorderedElementsAre(
            "IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg", "IMG_0004.jpg", "Screenshot.png", "Clip.mp4", "Song.flac"));
    EXPECT_EQ(w.inStore([](CatalogueStore& store) { return store.loadItems().size(); }),
        WindowTest::WindowDriver::fixtureItemCount);
    EXPECT_EQ(w.inStore([](CatalogueStore& store) { return store.loadRoots().size(); }), 1u);
    EXPECT_TRUE(w.waitFor([&] { return w.statusText().contains(QStringLiteral("7 items | 7 visible")); }))
        << w.statusText().toStdString();
    // The import is over: Add Media may be chosen again, from the menu and the toolbar.
    EXPECT_TRUE(w.menuEnabled({ "File", "Add Media…" }));
    EXPECT_TRUE(w.toolbarEnabled(QStringLiteral("Add Media")));
}

TEST_F(MainRoad, TheViewKeysSwitchBetweenTheListAndTheGrid)
{
    WindowTest::WindowDriver& w = imported();
    ASSERT_TRUE(w.clickCell(0));
    w.press(QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(w.session().browser().viewMode(), ViewMode::list);
    EXPECT_TRUE(w.window().list()->isVisible());
    EXPECT_TRUE(w.menuItem({ "View", "as List" })->isChecked());

    ASSERT_TRUE(w.clickCell(2));
    EXPECT_EQ(w.selectedNames(), QStringList { w.shownNames()[2] });
    EXPECT_THAT(w.statusText().toStdString(), HasSubstr("1 selected"));

    w.press(QKeySequence(QStringLiteral("Ctrl+2")));
    EXPECT_EQ(w.session().browser().viewMode(), ViewMode::thumbnails);
    EXPECT_TRUE(w.window().grid()->isVisible());
    EXPECT_TRUE(w.menuItem({ "View", "as Thumbnails" })->isChecked());
    // The selection goes along.
    EXPECT_EQ(w.selectedNames(), QStringList { w.shownNames()[2] });

    ASSERT_TRUE(w.trigger({ "View", "as List" }));
    EXPECT_EQ(w.session().browser().viewMode(), ViewMode::list);
    ASSERT_TRUE(w.trigger({ "View", "as Thumbnails" }));
    EXPECT_EQ(w.session().browser().viewMode(), ViewMode::thumbnails);
}

TEST_F(MainRoad, AnItemOpensInTheMediaViewAndTheArrowsStepThroughTheItems)
{
    WindowTest::WindowDriver& w = imported();
    // By name: the video first, then the photos.
    const QStringList names = w.shownNames();
    ASSERT_EQ(names[1], "IMG_0001.jpg");
    ASSERT_TRUE(w.doubleClickCell(1));
    ASSERT_TRUE(w.waitFor([&] { return w.session().browser().viewMode() == ViewMode::media; }));
    EXPECT_EQ(w.focusedName(), names[1]);
    EXPECT_TRUE(w.toolbarEnabled(QStringLiteral("Next \u203A")));

    w.press(Qt::Key_Right);
    EXPECT_EQ(w.focusedName(), names[2]);
    w.press(Qt::Key_Right);
    EXPECT_EQ(w.focusedName(), names[3]);
    w.press(Qt::Key_Left);
    EXPECT_EQ(w.focusedName(), names[2]);
    EXPECT_THAT(w.window().windowTitle().toStdString(), HasSubstr(names[2].toStdString()));

    w.press(Qt::Key_Escape);
    ASSERT_TRUE(w.waitFor([&] { return w.session().browser().viewMode() == ViewMode::thumbnails; }));
    EXPECT_EQ(w.selectedNames(), QStringList { names[2] });
}

TEST_F(MainRoad, TheNumberKeysLabelTheSelectedItems)
{
    WindowTest::WindowDriver& w = imported();
    ASSERT_TRUE(w.clickCell(0));
    ASSERT_TRUE(w.clickCell(1, Qt::ShiftModifier));
    ASSERT_EQ(w.selectedNames().size(), 2);
    const auto labelled = [&] {
        return w.inStore([](CatalogueStore& store) {
            std::map<ItemID, std::set<int>> labels = store.loadLabels();
            std::erase_if(labels, [](const auto& entry) { return entry.second.empty(); });
            return labels;
        });
    };

    w.press(Qt::Key_2);
    ASSERT_TRUE(w.waitFor([&] { return labelled().size() == 2; }));
    for (const auto& [id, labels] : labelled())
        EXPECT_EQ(labels, std::set<int> { 2 });

    // Ctrl+Z takes the labels off again.
    w.press(QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_TRUE(w.waitFor([&] { return labelled().empty(); }));
    w.press(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    EXPECT_TRUE(w.waitFor([&] { return labelled().size() == 2; }));
    w.press(Qt::Key_0);
    EXPECT_TRUE(w.waitFor([&] { return labelled().empty(); }));
}

TEST_F(MainRoad, RemovingAnItemAndUndoingItWithTheKeys)
{
    WindowTest::WindowDriver& w = imported();
    const auto stored = [&] { return w.inStore([](CatalogueStore& store) { return store.loadItems().size(); }); };
    ASSERT_TRUE(w.clickCell(3));
    const QString removed = w.focusedName();
    ASSERT_FALSE(removed.isEmpty());
    // The catalogue's and the media's sizes, at the left of the status bar.
    const auto sizes = [&] { return w.window().statusBarView()->leftText(); };
    const QString sizesBefore = sizes();

    w.press(QKeySequence(QStringLiteral("Ctrl+Backspace")));
    ASSERT_TRUE(w.waitFor([&] { return !w.shownNames().contains(removed); }));
    EXPECT_TRUE(w.waitFor([&] { return sizes() != sizesBefore; })) << sizes().toStdString();
    EXPECT_TRUE(w.waitFor([&] { return stored() == WindowTest::WindowDriver::fixtureItemCount - 1; }));
    EXPECT_TRUE(w.waitFor([&] { return w.statusText().contains(QStringLiteral("6 items | 6 visible")); }))
        << w.statusText().toStdString();
    EXPECT_EQ(w.menuItem({ "Edit", "Undo" }), nullptr);
    EXPECT_NE(w.menuItem({ "Edit", "Undo Remove from Catalogue" }), nullptr)
        << w.menuTitles({ "Edit" }).join(", ").toStdString();

    w.press(QKeySequence(QStringLiteral("Ctrl+Z")));
    ASSERT_TRUE(w.waitFor([&] { return w.shownNames().contains(removed); }));
    EXPECT_TRUE(w.waitFor([&] { return sizes() == sizesBefore; }))
        << sizes().toStdString() << " where it read " << sizesBefore.toStdString();
    EXPECT_TRUE(w.waitFor([&] { return stored() == WindowTest::WindowDriver::fixtureItemCount; }));
    EXPECT_TRUE(w.waitFor([&] { return w.statusText().contains(QStringLiteral("7 items | 7 visible")); }))
        << w.statusText().toStdString();
}

} // namespace
