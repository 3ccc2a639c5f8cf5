/*
 * Checks the folder tree that a session derives from its displayed items: which rows and counts it
 * holds, when it changes, and when building it moves to the background. A test hands its paths to
 * load(), which swaps the shared library loader and reloads the session, then steers filters,
 * sidebar mode or import state and reads the tree back through rows(). The tree is empty until the
 * sidebar shows sources, so that mode has to be set before rows are expected.
 */
#include "SessionTestSupport.h"

#include "app/session/DisplayList.h"
#include "app/session/FolderOutline.h"
#include "app/session/OrganizePanel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Trovella;
using Branwick::FolderTerm;
using Branwick::SidebarMode;

namespace {

class FolderOutlineTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        session->ensureStore();
    }
    // The loader is reached through a static function and outlives the session, so it is cleared
    // here to keep one test's items out of the next.
    void TearDown() override { CatalogueSession::itemLibraryLoader() = nullptr; }

    // Items of source 1 at the given paths (and of source 9 for paths starting with "9:").
    void load(std::vector<QString> paths)
    {
        // The paths are captured by copy because the loader stays installed after load() has
        // returned.
        CatalogueSession::itemLibraryLoader() = [paths](const QString&) {
            auto library = std::make_shared<ItemLibrary>();
            std::vector<MediaItem> items;
            ItemID id = 0;
            for (const QString& path : paths) {
                MediaItem item;
                item.id = ++id;
                item.rootID = path.startsWith(u"9:") ? 9 : 1;
                item.relativePath = path.startsWith(u"9:") ? path.mid(2) : path;
                item.name = item.relativePath.section(u'/', -1);
                // Ids start at 1 in the order of the paths, so the second, fourth and later even
                // paths get rating 5, the rest 0.
                item.rating = id % 2 ? 0 : 5;
                items.push_back(item);
            }
            library->merge(std::move(items));
            return library;
        };
        reload(*session);
    }

    std::vector<std::pair<QString, int>> rows() const
    {
        std::vector<std::pair<QString, int>> result;
        // Rows without a folder path, such as a source's own row, are told apart by their label
        // instead.
        for (const auto& row : outline().folderTree().rows)
            result.emplace_back(row.term.relativePath.isEmpty() ? row.label : row.term.relativePath, row.count);
        return result;
    }

    FolderOutline& outline() const { return session->folderOutline(); }
    std::unique_ptr<CatalogueSession> session;
};

using Rows = std::vector<std::pair<QString, int>>;

TEST_F(FolderOutlineTest, CountsWhatEveryFilterButTheFolderSelectionLetsThrough)
{
    load({ u"a.jpg"_qs, u"Trips/b.jpg"_qs, u"Trips/2024/c.jpg"_qs, u"Home/d.jpg"_qs, u"9:"_qs });
    EXPECT_TRUE(outline().folderTree().isEmpty());
    session->organizePanel().setSidebarMode(SidebarMode::sources);
    // Source 9's item has an empty path: a single file.
    EXPECT_EQ(rows(),
        (Rows { { u"Source"_qs, 4 }, { u"Home"_qs, 1 }, { u"Trips"_qs, 2 }, { u"Trips/2024"_qs, 1 },
            { u"Individual Files"_qs, 1 } }));

    QSignalSpy trees(&outline(), &FolderOutline::folderTreeChanged);
    session->displayList().setFolderFilter({ FolderTerm { 1, u"Trips"_qs } });
    EXPECT_EQ(session->displayList().size(), 2u);
    EXPECT_EQ(trees.count(), 0); // the selection does not narrow the counts

    // Leaves Trips/b.jpg and Home/d.jpg. Home is still counted although the folder filter hides
    // it, while Trips/2024 and the single file drop out at zero.
    session->displayList().setRatingFilter({ 5 }); // items 2 and 4
    EXPECT_EQ(rows(), (Rows { { u"Source"_qs, 2 }, { u"Home"_qs, 1 }, { u"Trips"_qs, 1 } }));

    session->organizePanel().setSidebarMode(SidebarMode::organize);
    EXPECT_TRUE(outline().folderTree().isEmpty());
}

TEST_F(FolderOutlineTest, DuringAnImportTheDisplayIsFilteredAndTheTreeLeftAlone)
{
    load({ u"a.jpg"_qs, u"Trips/b.jpg"_qs, u"Trips/2024/c.jpg"_qs, u"Home/d.jpg"_qs });
    session->organizePanel().setSidebarMode(SidebarMode::sources);
    const Rows before = rows();

    session->state().setImporting(true);
    QSignalSpy trees(&outline(), &FolderOutline::folderTreeChanged);
    session->displayList().setFolderFilter({ FolderTerm { 1, u"Trips"_qs } });
    EXPECT_EQ(session->displayList().size(), 2u);
    session->displayList().setRatingFilter({ 5 }); // leaves b.jpg
    EXPECT_EQ(session->displayList().size(), 1u);
    EXPECT_EQ(trees.count(), 0);
    EXPECT_EQ(rows(), before);

    session->state().setImporting(false);
    // The tree kept its old counts during the import; this rebuild after the flag is cleared
    // brings it up to date.
    session->displayList().rebuild();
    EXPECT_EQ(rows(), (Rows { { u"Source"_qs, 2 }, { u"Home"_qs, 1 }, { u"Trips"_qs, 1 } }));
}

TEST_F(FolderOutlineTest, LargeScopesAreOutlinedInTheBackgroundAndTheNewestWins)
{
    std::vector<QString> paths;
    // One item below the threshold, so the rebuild further down is finished when the call returns.
    for (int i = 0; i < int(FolderOutline::backgroundBuildThreshold) - 1; ++i)
        paths.push_back(QStringLiteral("F%1/x%2.jpg").arg(i % 3).arg(i));
    load(paths);
    session->organizePanel().setSidebarMode(SidebarMode::sources);
    ASSERT_TRUE(pumpUntil([&] { return !session->displayList().isRebuilding() && !outline().isBuilding(); }));
    outline().rebuild();
    EXPECT_FALSE(outline().isBuilding());
    EXPECT_EQ(outline().folderTree().rows[0].count, int(paths.size()));

    // This path brings the scope to exactly the threshold, which is enough for a background build.
    paths.push_back(u"F9/last.jpg"_qs);
    load(paths);
    ASSERT_TRUE(pumpUntil([&] { return !session->displayList().isRebuilding() && !outline().isBuilding(); }));
    outline().rebuild();
    EXPECT_TRUE(outline().isBuilding());
    // A newer outline before the first ends: only its result lands.
    session->displayList().setRatingFilter({ 5 });
    ASSERT_TRUE(pumpUntil([&] { return !session->displayList().isRebuilding() && !outline().isBuilding(); }));
    // Half the items, rounded down, have even ids and so rating 5. The full count here would mean
    // that the older build had landed last.
    EXPECT_EQ(outline().folderTree().rows[0].count, int(paths.size() / 2));
}

} // namespace
