// The album tree without a store: reading, nesting limits, moves, reorders and removal.

#include "app/session/AlbumTree.h"
#include "app/session/StoreWrites.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

using namespace Trovella;

namespace {

using ID = SidebarEntryID;

// A tree built from records; the order lists follow the order the entries are added in.
class TreeBuilder {
public:
    // The parent id is taken as given and need not have been added before. An empty name becomes F
    // and the id: folder(2, 1) makes F2 and appends it to folder 1's list.
    TreeBuilder& folder(std::int64_t id, FolderID parent = std::nullopt, const QString& name = {})
    {
        folders.push_back(AlbumFolder { id, name.isEmpty() ? QStringLiteral("F%1").arg(id) : name, false, parent });
        listOf(parent).push_back(ID::folder(id));
        return *this;
    }
    TreeBuilder& album(std::int64_t id, FolderID parent = std::nullopt, bool smart = false)
    {
        Album a;
        a.id = id;
        a.name = QStringLiteral("A%1").arg(id);
        a.folderID = parent;
        if (smart)
            a.queryJSON = QStringLiteral("{}");
        albums.push_back(a);
        listOf(parent).push_back(ID::album(id));
        return *this;
    }
    // The records and lists go in as they stand, with no edit run over them, so a test can load
    // states that the tree's own edits refuse to make, such as four nested levels.
    void into(AlbumTree& tree) const
    {
        tree.assignAlbums(albums);
        tree.assignFolders(folders, topLevel, folderOrder);
    }

    std::vector<Album> albums;
    std::vector<AlbumFolder> folders;
    std::vector<ID> topLevel;
    std::map<std::int64_t, std::vector<ID>> folderOrder;

private:
    // operator[] makes the list on a folder's first child, so a folder without children has no key
    // in folderOrder.
    std::vector<ID>& listOf(FolderID parent) { return parent ? folderOrder[*parent] : topLevel; }
};

class AlbumTreeTest : public testing::Test {
protected:
    // The lock is handed over as a callback, so a test can flip locked midway and the next call of
    // it sees the new value. Neither store callback yields a store: one returns null, the other
    // throws.
    AlbumTreeTest()
        : tree(AlbumStoreAccess { [this] { return locked; }, [] { return nullptr; },
                   []() -> std::shared_ptr<CatalogueStore> { throw std::runtime_error("no store"); } },
            writes, identity)
    {
    }

    std::vector<ID> children(FolderID parent) const
    {
        std::vector<ID> ids;
        for (const SidebarEntry& entry : tree.sidebarChildren(parent))
            ids.push_back(entry.id());
        return ids;
    }

    // Members are initialised in the order they are declared, so writes and identity have to stay
    // above tree, whose constructor is given both.
    bool locked = false;
    QUuid identity = QUuid::createUuid();
    StoreWrites writes;
    AlbumTree tree;
};

// Three levels: 1 > 2 > 3, a lone 4 at the top, 5 > 6.
TreeBuilder deepTree()
{
    // Folder 1 heads three levels, 5 heads two and 4 stands alone, which gives the limit tests a
    // subtree of each height. The top level reads 1, 4, 5 and album 11.
    TreeBuilder b;
    b.folder(1).folder(2, 1).folder(3, 2).folder(4).folder(5).folder(6, 5).album(10, 3).album(11);
    return b;
}

} // namespace

// --- Reading ---

TEST_F(AlbumTreeTest, ChildrenFollowTheOrderListButTrustTheRecords)
{
    TreeBuilder b;
    b.folder(1).album(10, 1).album(11).album(12, 1);
    // The folder's list also names album 11, whose record says it sits at the top level.
    b.folderOrder[1].push_back(ID::album(11));
    // A record in no list is not shown.
    Album loose;
    loose.id = 13;
    b.albums.push_back(loose);
    b.into(tree);
    EXPECT_EQ(children(std::nullopt), (std::vector<ID> { ID::folder(1), ID::album(11) }));
    EXPECT_EQ(children(1), (std::vector<ID> { ID::album(10), ID::album(12) }));
    EXPECT_EQ(children(99), std::vector<ID> {});
}

// An album counts for its folder and for the folders above it: 10 and 11 give folder 2 its two,
// and with 12 folder 1 reaches three. Depth starts at 1 on the top level, and the unknown id 77
// gets 1 as well. Height includes the folder itself.
TEST_F(AlbumTreeTest, CountsDepthsAndAlbumsInFolders)
{
    TreeBuilder b;
    b.folder(1).folder(2, 1).album(10, 2).album(11, 2).album(12, 1).folder(3);
    b.into(tree);
    const auto counts = tree.recursiveAlbumCounts();
    EXPECT_EQ(counts.at(1), 3);
    EXPECT_EQ(counts.at(2), 2);
    EXPECT_FALSE(counts.contains(3)); // an empty folder has no key
    EXPECT_EQ(tree.folderDepth(1), 1);
    EXPECT_EQ(tree.folderDepth(2), 2);
    EXPECT_EQ(tree.folderDepth(77), 1);
    EXPECT_EQ(tree.folderSubtreeHeight(1), 2);
    std::vector<std::int64_t> inFolder;
    for (const Album& a : tree.albumsInFolder(1))
        inFolder.push_back(a.id);
    EXPECT_EQ(inFolder, (std::vector<std::int64_t> { 10, 11, 12 }));
}

TEST_F(AlbumTreeTest, AlbumsInFolderStopsTwoLevelsBelow)
{
    TreeBuilder b;
    // Four levels, which no edit makes but a stored tree may hold.
    b.folder(1).folder(2, 1).folder(3, 2).folder(4, 3).album(10, 4).album(11, 3);
    b.into(tree);
    // From folder 1, folder 3 is two levels down and folder 4 three, so album 11 is found and
    // album 10 is left out. The size is asserted first because front() on an empty vector is
    // undefined.
    ASSERT_EQ(tree.albumsInFolder(1).size(), 1u);
    EXPECT_EQ(tree.albumsInFolder(1).front().id, 11);
}

struct FolderMoveCase {
    const char* name;
    std::int64_t folder;
    FolderID target;
    bool allowed;
};

class CanMoveFolder : public AlbumTreeTest, public testing::WithParamInterface<FolderMoveCase> { };

// A move fits when the target's depth plus the height of the moved subtree is at most 3. Folder 5
// has height 2: below folder 4 (depth 1) it reaches 3, below folder 2 (depth 2) it would reach 4.
// A leaf has height 1, so folder 4 fits below 2 but not below 3.
TEST_P(CanMoveFolder, FollowsTheNestingLimit)
{
    deepTree().into(tree);
    EXPECT_EQ(tree.canMoveFolder(GetParam().folder, GetParam().target), GetParam().allowed) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CanMoveFolder,
    testing::Values(FolderMoveCase { "to the top level", 3, std::nullopt, true },
        FolderMoveCase { "into itself", 1, 1, false }, FolderMoveCase { "into its own subfolder", 1, 3, false },
        FolderMoveCase { "into a missing folder", 4, 99, false },
        // Folder 5 has a subfolder: 2 + 2 levels would reach 4.
        FolderMoveCase { "two levels below a depth-2 folder", 5, 2, false },
        FolderMoveCase { "two levels below a depth-1 folder", 5, 4, true },
        FolderMoveCase { "a leaf below a depth-2 folder", 4, 2, true },
        FolderMoveCase { "a leaf below a depth-3 folder", 4, 3, false }),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(AlbumTreeTest, DestinationTreesDisableTheCurrentPlaceAndTooDeepFolders)
{
    deepTree().into(tree);
    // Album 10 sits in folder 3.
    const auto forAlbum = tree.albumMoveDestinations(10);
    ASSERT_EQ(forAlbum.size(), 3u); // folders 1, 4, 5 at the top level
    EXPECT_TRUE(forAlbum[0].isEnabled);
    EXPECT_FALSE(forAlbum[0].children[0].children[0].isEnabled); // folder 3
    // Folder 5 (with a subfolder) may go into 1 and 4 but not 2, not 3, not itself or its child.
    std::map<std::int64_t, bool> enabled;
    // A lambda cannot name itself, so std::function holds it for the recursion. The nested nodes
    // become one map from id to enabled, which also shows that folders that refuse are still
    // listed.
    std::function<void(const std::vector<FolderDestination>&)> walk = [&](const auto& nodes) {
        for (const FolderDestination& node : nodes) {
            enabled[node.id] = node.isEnabled;
            walk(node.children);
        }
    };
    walk(tree.folderMoveDestinations(5));
    // Folders 1 and 4 have depth 1, and 1 + 2 levels meets the limit of 3; folders 2 and 3 would
    // give 4 and 5.
    EXPECT_EQ(enabled,
        (std::map<std::int64_t, bool> {
            { 1, true }, { 2, false }, { 3, false }, { 4, true }, { 5, false }, { 6, false } }));
    locked = true;
    enabled.clear();
    walk(tree.albumMoveDestinations(11));
    EXPECT_TRUE(std::none_of(enabled.begin(), enabled.end(), [](const auto& e) { return e.second; }));
}

// A transfer carries the identity of the tree it was dragged from. Where that differs from this
// tree's identity the ids are dropped, since 7 could name another album here.
TEST_F(AlbumTreeTest, TilesFromAnotherWindowCarryNoIDs)
{
    const AlbumIDsTransfer own { { 3, 1 }, identity };
    const AlbumIDsTransfer other { { 7 }, QUuid::createUuid() };
    EXPECT_EQ(tree.albumIDsFromTransfers({ own, other }), (std::set<std::int64_t> { 1, 3 }));
}

// --- Moving and reordering ---

struct AlbumMoveCase {
    const char* name;
    FolderID target;
    // Position among the target's children; without one the album goes to the end.
    std::optional<int> index;
    std::vector<ID> top; // afterwards
    std::vector<ID> inFolder; // folder 1 afterwards
};

class MoveAlbum : public AlbumTreeTest, public testing::WithParamInterface<AlbumMoveCase> { };

TEST_P(MoveAlbum, PutsTheAlbumWhereAsked)
{
    // Album 10 at the top level; folder 1 holds albums 11 and 12.
    TreeBuilder b;
    // The top level starts as 10, 1 and folder 1 as 11, 12. Index 1 then gives 11, 10, 12, while
    // -5 is taken as 0 and 40 as the end. The last two cases leave both lists as they were.
    b.album(10).folder(1).album(11, 1).album(12, 1);
    b.into(tree);
    tree.moveAlbum(10, GetParam().target, GetParam().index);
    EXPECT_EQ(children(std::nullopt), GetParam().top) << GetParam().name;
    EXPECT_EQ(children(1), GetParam().inFolder) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveAlbum,
    testing::Values(AlbumMoveCase { "into a folder: appended", 1, std::nullopt, { ID::folder(1) },
                        { ID::album(11), ID::album(12), ID::album(10) } },
        AlbumMoveCase {
            "negative index: first", 1, -5, { ID::folder(1) }, { ID::album(10), ID::album(11), ID::album(12) } },
        AlbumMoveCase {
            "index past the end: last", 1, 40, { ID::folder(1) }, { ID::album(11), ID::album(12), ID::album(10) } },
        AlbumMoveCase { "between children", 1, 1, { ID::folder(1) }, { ID::album(11), ID::album(10), ID::album(12) } },
        AlbumMoveCase { "its own parent, even with an index", std::nullopt, 0, { ID::album(10), ID::folder(1) },
            { ID::album(11), ID::album(12) } },
        AlbumMoveCase { "a folder that does not exist", 9, std::nullopt, { ID::album(10), ID::folder(1) },
            { ID::album(11), ID::album(12) } }),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(AlbumTreeTest, MovesRefuseWhileLockedAndFoldersNeverPassTheLimit)
{
    deepTree().into(tree);
    locked = true;
    tree.moveAlbum(11, 1);
    EXPECT_EQ(tree.album(11)->folderID, std::nullopt);
    locked = false;
    tree.moveFolder(5, 2); // 2 + 2 > 3
    EXPECT_EQ(tree.folder(5)->parentID, std::nullopt);
    tree.moveFolder(1, 3); // into its own subtree
    EXPECT_EQ(tree.folder(1)->parentID, std::nullopt);
    tree.moveFolder(5, 4);
    EXPECT_EQ(tree.folder(5)->parentID, 4);
    EXPECT_EQ(children(4), std::vector<ID> { ID::folder(5) });
    EXPECT_EQ(children(std::nullopt), (std::vector<ID> { ID::folder(1), ID::folder(4), ID::album(11) }));
}

struct ReorderCase {
    const char* name;
    // Both the offsets and the destination are positions in the list before the move. With { 0 }
    // and 3, album 1 goes before the entry at position 3, album 4, which gives 2, 3, 1, 4. A
    // destination equal to the size, 4 here, means the end.
    std::set<std::size_t> offsets;
    std::size_t destination;
    std::vector<std::int64_t> after; // album ids
};

class ReorderTopLevel : public AlbumTreeTest, public testing::WithParamInterface<ReorderCase> { };

TEST_P(ReorderTopLevel, MovesBeforeTheEntryAtTheDestination)
{
    TreeBuilder b;
    b.album(1).album(2).album(3).album(4);
    b.into(tree);
    tree.reorderTopLevel(GetParam().offsets, GetParam().destination);
    std::vector<std::int64_t> ids;
    for (const ID& id : tree.topLevelOrder())
        ids.push_back(id.id);
    EXPECT_EQ(ids, GetParam().after) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReorderTopLevel,
    testing::Values(ReorderCase { "down two places", { 0 }, 3, { 2, 3, 1, 4 } },
        ReorderCase { "to the end", { 1 }, 4, { 1, 3, 4, 2 } },
        ReorderCase { "up to the start", { 3 }, 0, { 4, 1, 2, 3 } },
        ReorderCase { "several keep their order", { 0, 2 }, 4, { 2, 4, 1, 3 } },
        ReorderCase { "onto itself", { 1 }, 1, { 1, 2, 3, 4 } },
        ReorderCase { "an offset outside the list", { 9 }, 0, { 1, 2, 3, 4 } }),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(AlbumTreeTest, ReorderEntryClampsTheDestinationAndIgnoresStrangers)
{
    TreeBuilder b;
    b.folder(1).album(10, 1).album(11, 1).album(12, 1).album(13);
    b.into(tree);
    tree.reorderEntry(ID::album(12), 1, -3);
    EXPECT_EQ(children(1), (std::vector<ID> { ID::album(12), ID::album(10), ID::album(11) }));
    tree.reorderEntry(ID::album(12), 1, 99);
    EXPECT_EQ(children(1), (std::vector<ID> { ID::album(10), ID::album(11), ID::album(12) }));
    // Made after the two moves above, so it counts the signals of the next call alone. Album 13
    // sits at the top level; the call neither pulls it into folder 1 nor announces a change.
    QSignalSpy changes(&tree, &AlbumTree::foldersChanged);
    tree.reorderEntry(ID::album(13), 1, 0); // not in folder 1's list
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(AlbumTreeTest, CollapsingChangesTheOutlineAlsoWhileLocked)
{
    deepTree().into(tree);
    locked = true;
    tree.toggleFolderCollapsed(1);
    EXPECT_TRUE(tree.folder(1)->collapsed);
    tree.toggleFolderCollapsed(42); // no such folder
}

// --- Removing ---

TEST_F(AlbumTreeTest, RemovingAFolderMovesOnlyItsChildrenUp)
{
    TreeBuilder b;
    b.folder(1).folder(2, 1).album(10, 2).album(11, 1).album(12);
    b.into(tree);
    tree.removeFolder(1);
    EXPECT_EQ(tree.folder(1), nullptr);
    // The children do not take the removed folder's place at the front. They are appended after
    // album 12 in the order they had, and folder 2 keeps its own album.
    EXPECT_EQ(children(std::nullopt), (std::vector<ID> { ID::album(12), ID::folder(2), ID::album(11) }));
    EXPECT_EQ(children(2), std::vector<ID> { ID::album(10) });
    EXPECT_FALSE(tree.folderOrder().contains(1));
}

TEST_F(AlbumTreeTest, RemovingAnAlbumEndsBorrowingItsOrder)
{
    TreeBuilder b;
    b.folder(1).album(10, 1).album(11);
    // albums[1] is album 11. Its source names album 10, so it borrows the manual order of an album
    // about to go; the removal has to clear that reference, or it would name an album that no
    // longer exists.
    b.albums[1].manualSourceRaw = QStringLiteral("album:10");
    b.into(tree);
    tree.assignMembership({ { 10, { 1, 2 } }, { 11, {} } });
    tree.removeAlbum(10);
    EXPECT_EQ(tree.album(10), nullptr);
    EXPECT_EQ(tree.album(11)->manualSourceRaw, std::nullopt);
    EXPECT_TRUE(children(1).empty());
    EXPECT_FALSE(tree.albumMembership().contains(10));
}

// --- Members ---

// Taking members out, a few or most at once, sorted or not, keeps exactly the others, and says so
// only when something left.
TEST_F(AlbumTreeTest, RemovingMembersKeepsExactlyTheOthers)
{
    struct Case {
        const char* name;
        std::vector<ItemID> removed;
        AlbumMembers kept;
    };
    const AlbumMembers members { 1, 2, 3, 5, 8, 13, 21, 34, 55, 89 };
    // The removed ids may name items that are not members, such as 4, 0 and 144, and these are
    // passed over. The last case holds nothing else, so no signal is expected.
    const std::vector<Case> cases {
        { "one", { 8 }, { 1, 2, 3, 5, 13, 21, 34, 55, 89 } },
        { "most, sorted", { 1, 2, 3, 4, 5, 8, 13, 21, 34, 55 }, { 89 } },
        { "most, unsorted", { 55, 1, 34, 2, 21, 3, 13, 5, 8 }, { 89 } },
        { "all and strangers", { 0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144 }, {} },
        { "strangers only", { 4, 6, 7, 9, 10, 11, 12 }, members },
    };
    for (const Case& c : cases) {
        tree.assignMembership({ { 7, members } });
        QSignalSpy changed(&tree, &AlbumTree::albumMembershipChanged);
        tree.removeMembers(7, c.removed);
        EXPECT_EQ(tree.albumMembership().at(7), c.kept) << c.name;
        EXPECT_EQ(changed.count(), c.kept == members ? 0 : 1) << c.name;
    }
}

// In place, album by album: strangers to an album and unknown albums change nothing, the other
// albums keep their sets, and one announcement covers the whole removal.
TEST_F(AlbumTreeTest, ErasingMembersOfSeveralAlbumsKeepsTheRest)
{
    struct Case {
        const char* name;
        MembersByAlbum removed;
        MembersByAlbum kept;
    };
    // Album 3 has a key but no members. Comparing whole maps also checks that an empty or emptied
    // album keeps its entry.
    const MembersByAlbum membership {
        { 1, { 1, 2, 3, 5, 8, 13 } },
        { 2, { 2, 4, 6, 8 } },
        { 3, {} },
    };
    const std::vector<Case> cases {
        { "first and last of one album", { { 1, { 1, 13 } } },
            { { 1, { 2, 3, 5, 8 } }, { 2, { 2, 4, 6, 8 } }, { 3, {} } } },
        { "from two albums, an emptied one stays", { { 1, { 2, 8 } }, { 2, { 2, 4, 6, 8 } } },
            { { 1, { 1, 3, 5, 13 } }, { 2, {} }, { 3, {} } } },
        { "strangers among members", { { 1, { 0, 3, 4, 14 } } },
            { { 1, { 1, 2, 5, 8, 13 } }, { 2, { 2, 4, 6, 8 } }, { 3, {} } } },
        { "strangers and unknown albums only", { { 1, { 4, 99 } }, { 9, { 1 } }, { 3, { 1 } } }, membership },
    };
    // eraseMembers changes the tree's sets, so the full membership is assigned again before each
    // case. The spy is made after that, to leave out whatever the assignment announces.
    for (const Case& c : cases) {
        tree.assignMembership(membership);
        QSignalSpy changed(&tree, &AlbumTree::albumMembershipChanged);
        tree.eraseMembers(c.removed);
        EXPECT_EQ(tree.albumMembership(), c.kept) << c.name;
        EXPECT_EQ(changed.count(), c.kept == membership ? 0 : 1) << c.name;
    }

    // Large random sets agree with a filter of the members.
    std::mt19937 random(7);
    // The seed is fixed, so a failure comes back with the same sets. About two thirds of the ids
    // are members and half are removed, drawn separately, so many of the removed ids are strangers
    // to the album.
    ItemIDSet members;
    ItemIDSet removed;
    for (ItemID id = 0; id < 20000; ++id) {
        if (random() % 3 != 0)
            members.insert(id);
        if (random() % 2 == 0)
            removed.insert(id);
    }
    tree.assignMembership({ { 5, AlbumMembers(members) } });
    tree.eraseMembers({ { 5, AlbumMembers(removed) } });
    ItemIDSet expected;
    std::set_difference(
        members.begin(), members.end(), removed.begin(), removed.end(), std::inserter(expected, expected.end()));
    EXPECT_EQ(tree.albumMembership().at(5), AlbumMembers(expected));
}
