/*
 * Checks how a flat list of entries, each a source id and a path inside that source, becomes an
 * ordered list of rows that point to their parents by index. The builder also takes the folders
 * leading to each source, the sources that are single files, the offline ones and optional extra
 * sources. Each tree is flattened to text by the outline helper, so one comparison covers order,
 * counts, depth, parents and flags. The table at the end checks separately how an absolute path is
 * split into those leading folders.
 */
#include "Branwick/FolderTree.h"

#include <gtest/gtest.h>

using namespace Branwick;
using TreeEntry = FolderTreeBuilder::Entry;
using Scaffolds = std::map<std::int64_t, std::vector<FolderTree::PathNode>>;

namespace {

// "label count depth parent flags" per row, compact enough to compare whole trees in one line.
std::vector<QString> outline(const FolderTree& tree)
{
    std::vector<QString> lines;
    for (const FolderTree::Row& row : tree.rows) {
        QString line = QStringLiteral("%1 %2 d%3").arg(row.label).arg(row.count).arg(row.depth);
        // The index refers to a position in the rows themselves, so "p0" means the first row is
        // the parent. Top-level rows have none and print no "p" part.
        if (row.parentIndex)
            line += QStringLiteral(" p%1").arg(*row.parentIndex);
        if (row.hasChildren)
            line += QStringLiteral(" +");
        if (row.isOffline)
            line += QStringLiteral(" offline");
        if (row.isLooseGroup)
            line += QStringLiteral(" group");
        if (row.isPathScaffold)
            line += QStringLiteral(" scaffold");
        lines.push_back(line);
    }
    return lines;
}

// Turns source paths into the per-source node lists the builder expects, using the real path
// splitting instead of handwritten nodes.
Scaffolds scaffoldsOf(const std::map<std::int64_t, QString>& paths)
{
    Scaffolds scaffolds;
    for (const auto& [id, path] : paths)
        scaffolds[id] = rootPathNodes(path);
    return scaffolds;
}

} // namespace

TEST(FolderTree, SubfoldersCountTheirItems)
{
    const FolderTree tree
        = FolderTreeBuilder::build({ { 5, u"a.jpg"_qs }, { 5, u"Trips/b.jpg"_qs }, { 5, u"Trips/2024/c.jpg"_qs } },
            scaffoldsOf({ { 5, u"/Volumes/Photos"_qs } }), {}, {});
    // Counts include everything below a folder: Photos has a, b and c, Trips has b and c, and 2024
    // has c alone. The source is itself the volume, so no scaffold row stands above it.
    EXPECT_EQ(outline(tree), (std::vector<QString> { u"Photos 3 d0 +"_qs, u"Trips 2 d1 p0 +"_qs, u"2024 1 d2 p1"_qs }));
    EXPECT_EQ(tree.rows[0].term, (FolderTerm { 5, QString() }));
    EXPECT_EQ(tree.rows[2].term, (FolderTerm { 5, u"Trips/2024"_qs }));
}

TEST(FolderTree, SourcesHangBelowTheFoldersOfTheirPath)
{
    const FolderTree tree
        = FolderTreeBuilder::build({ { 1, u"x.jpg"_qs } }, scaffoldsOf({ { 1, u"/Users/anna/Pictures"_qs } }), {}, {});
    // The name depends on the machine running the test, so it is asked for and not written out.
    const QString volume = startupVolumeName();
    // Scaffold rows stay at 0 although an item lies below them; counting starts at the source's
    // own row.
    EXPECT_EQ(outline(tree),
        (std::vector<QString> { volume + u" 0 d0 + scaffold"_qs, u"Users 0 d1 p0 + scaffold"_qs,
            u"anna 0 d2 p1 + scaffold"_qs, u"Pictures 1 d3 p2"_qs }));
    // A scaffold row belongs to no source, so its term carries the reserved root id and an
    // absolute path, unlike the source-relative paths of ordinary rows.
    EXPECT_EQ(tree.rows[1].term, (FolderTerm { FolderTerm::scaffoldRootID, u"/Users"_qs }));
}

TEST(FolderTree, SourcesShareScaffoldsAndNestInsideEachOther)
{
    // A counts 3 from a.jpg, c.jpg and d.jpg; e.jpg belongs to the nested source 3 and adds
    // nothing to A. That is also why "Day 2" appears twice, once as A's folder with one item and
    // once as a scaffold leading to Inner. The last argument marks source 2 offline.
    const FolderTree tree
        = FolderTreeBuilder::build({ { 2, u"b.jpg"_qs }, { 1, u"a.jpg"_qs }, { 1, u"Day 10/c.jpg"_qs },
                                       { 1, u"Day 2/d.jpg"_qs }, { 3, u"e.jpg"_qs } },
            scaffoldsOf({ { 1, u"/Volumes/Photos/A"_qs }, { 2, u"/Volumes/Photos/B"_qs },
                { 3, u"/Volumes/Photos/A/Day 2/Inner"_qs } }),
            {}, { 2 });
    // A before B; numbers in folder names by value; the nested source after A's own folders is
    // placed under the folder it lies in.
    EXPECT_EQ(outline(tree),
        (std::vector<QString> { u"Photos 0 d0 + scaffold"_qs, u"A 3 d1 p0 +"_qs, u"Day 2 1 d2 p1"_qs,
            u"Day 10 1 d2 p1"_qs, u"Day 2 0 d2 p1 + scaffold"_qs, u"Inner 1 d3 p4"_qs, u"B 1 d1 p0 offline"_qs }));
}

TEST(FolderTree, ASourceWithoutEntriesKeepsItsPlaceAsFolders)
{
    // Source 2 has no item that passes (or none left); the single file of source 3 has its group.
    const FolderTree tree = FolderTreeBuilder::build({ { 1, u"a.jpg"_qs }, { 3, u""_qs } },
        scaffoldsOf({ { 1, u"/Volumes/Photos/A"_qs }, { 2, u"/Volumes/Photos/B/Walk"_qs },
            { 3, u"/Volumes/Photos/one.jpg"_qs } }),
        { 3 }, {});
    EXPECT_EQ(outline(tree),
        (std::vector<QString> { u"Photos 0 d0 + scaffold"_qs, u"A 1 d1 p0"_qs, u"B 0 d1 p0 + scaffold"_qs,
            u"Walk 0 d2 p2 scaffold"_qs, u"Individual Files 1 d0 group"_qs }));
    // Without entries the source's own folder is a scaffold too, so its term holds the absolute
    // path and not source id 2.
    EXPECT_EQ(tree.rows[3].term, (FolderTerm { FolderTerm::scaffoldRootID, u"/Volumes/Photos/B/Walk"_qs }));
}

TEST(FolderTree, SingleFilesGatherInOneLastGroup)
{
    const FolderTree tree = FolderTreeBuilder::build(
        { { 7, u""_qs }, { 8, u""_qs }, { 8, u""_qs }, { 9, u"z/a.jpg"_qs } }, {}, { 7, 8 }, {});
    // The group counts items and not sources: one from source 7 and two from source 8 make 3.
    // Source 9 has no path nodes, so its label falls back to "Source".
    EXPECT_EQ(outline(tree),
        (std::vector<QString> { u"Source 1 d0 +"_qs, u"z 1 d1 p0"_qs, u"Individual Files 3 d0 group"_qs }));
    EXPECT_EQ(tree.rows.back().term, (FolderTerm { -1, QString() }));
    EXPECT_EQ(tree.rows[0].term.rootID, 9);
}

TEST(FolderTree, WeightedEntriesAndExtraSources)
{
    // The third value of an entry is its weight, so this single entry counts as 5 items. The
    // trailing slash makes "a" a folder with no file name after it. Source 4 has no entries and
    // still gets a row with count 0, because the last argument lists it.
    const FolderTree tree = FolderTreeBuilder::build({ { 1, u"a/"_qs, 5 } }, {}, {}, {}, { 4 });
    EXPECT_EQ(outline(tree), (std::vector<QString> { u"Source 5 d0 +"_qs, u"a 5 d1 p0"_qs, u"Source 0 d0"_qs }));
    EXPECT_TRUE(FolderTreeBuilder::build({}, {}, {}, {}).isEmpty());
}

struct ScaffoldCase {
    const char* path;
    std::vector<std::pair<const char*, const char*>> nodes; // key, label; "" label: the startup volume
};
class RootPathNodes : public testing::TestWithParam<ScaffoldCase> { };

TEST_P(RootPathNodes, StartAtTheVolume)
{
    std::vector<FolderTree::PathNode> expected;
    // An empty label stands for the startup volume, whose name can't be written into a constant
    // table.
    for (const auto& [key, label] : GetParam().nodes)
        expected.push_back({ QString::fromUtf8(key), *label ? QString::fromUtf8(label) : startupVolumeName() });
    EXPECT_EQ(rootPathNodes(QString::fromUtf8(GetParam().path)), expected) << GetParam().path;
}

// Paths under /Volumes, /mnt and /run/media start at the mounted folder, and other paths start at
// "/". "/Volumes" alone names no volume and so starts at "/" as well. A trailing slash adds no
// node.
INSTANTIATE_TEST_SUITE_P(Paths, RootPathNodes,
    testing::Values(ScaffoldCase { "/Volumes/Photos/2024",
                        { { "/Volumes/Photos", "Photos" }, { "/Volumes/Photos/2024", "2024" } } },
        ScaffoldCase { "/mnt/Archive/", { { "/mnt/Archive", "Archive" } } },
        ScaffoldCase { "/run/media/someone/Card/DCIM",
            { { "/run/media/someone", "someone" }, { "/run/media/someone/Card", "Card" },
                { "/run/media/someone/Card/DCIM", "DCIM" } } },
        ScaffoldCase { "/srv/photos", { { "/", "" }, { "/srv", "srv" }, { "/srv/photos", "photos" } } },
        ScaffoldCase { "/Volumes", { { "/", "" }, { "/Volumes", "Volumes" } } },
        ScaffoldCase { "/", { { "/", "" } } }));
