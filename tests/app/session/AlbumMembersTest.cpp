// An album's members as one ascending array: joining and leaving in any order.

#include "app/session/AlbumMembers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Trovella;

namespace {

TEST(AlbumMembersTest, JoiningKeepsTheIdsAscendingAndOnce)
{
    struct Case {
        const char* name;
        AlbumMembers members;
        std::vector<ItemID> added;
        std::vector<ItemID> expected;
        std::size_t joined;
    };
    const std::vector<Case> cases {
        { "into none", {}, { 3, 1, 2 }, { 1, 2, 3 }, 3 },
        { "above every member, with repeats", { 1, 4 }, { 5, 5, 9 }, { 1, 4, 5, 9 }, 2 },
        { "between members, some present", { 2, 4, 8 }, { 8, 3, 1, 4, 9 }, { 1, 2, 3, 4, 8, 9 }, 3 },
        { "into the upper members only", { 2, 4, 8, 10 }, { 9, 5, 4 }, { 2, 4, 5, 8, 9, 10 }, 2 },
        { "all present", { 2, 4 }, { 4, 2, 2 }, { 2, 4 }, 0 },
        { "nothing", { 2 }, {}, { 2 }, 0 },
    };
    for (Case c : cases) {
        EXPECT_EQ(c.members.add(c.added), c.joined) << c.name;
        EXPECT_EQ(c.members.ids(), c.expected) << c.name;
    }
    EXPECT_EQ(AlbumMembers({ 5, 1, 5, 3 }).ids(), (std::vector<ItemID> { 1, 3, 5 }));
}

// A copy, and the array handed to a reader, keep what they held while the value is edited.
TEST(AlbumMembersTest, EditsLeaveCopiesAndReadersAsTheyWere)
{
    AlbumMembers members { 1, 2, 3 };
    const AlbumMembers copy = members;
    const std::shared_ptr<const std::vector<ItemID>> read = members.shared();
    members.add({ 4 });
    members.remove({ 1 });
    EXPECT_EQ(members.ids(), (std::vector<ItemID> { 2, 3, 4 }));
    EXPECT_EQ(copy.ids(), (std::vector<ItemID> { 1, 2, 3 }));
    EXPECT_EQ(*read, (std::vector<ItemID> { 1, 2, 3 }));
    EXPECT_TRUE(AlbumMembers().shared()->empty());
}

// Large random edits agree with a set: few ids against many members and many against few (the
// two ways a removal walks), ids sorted or not.
TEST(AlbumMembersTest, LargeEditsAgreeWithASet)
{
    std::mt19937 random(11);
    for (const auto& [memberShare, idShare] : { std::pair { 2, 9 }, std::pair { 9, 2 }, std::pair { 3, 3 } }) {
        ItemIDSet expected;
        std::vector<ItemID> members;
        std::vector<ItemID> ids;
        for (ItemID id = 0; id < 30000; ++id) {
            if (int(random() % 10) < memberShare)
                members.push_back(id);
            if (int(random() % 10) < idShare)
                ids.push_back(id);
        }
        std::shuffle(members.begin(), members.end(), random);
        AlbumMembers album;
        album.add(members);
        expected.insert(members.begin(), members.end());
        ASSERT_TRUE(std::equal(album.begin(), album.end(), expected.begin(), expected.end()));

        // Out of order, then ascending in two parts: each takes out exactly the members named.
        std::vector<ItemID> shuffled(ids.begin(), ids.begin() + std::ptrdiff_t(ids.size() / 3));
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        const std::vector<ItemID> ascending(ids.begin() + std::ptrdiff_t(ids.size() / 3), ids.end() - 500);
        const std::vector<ItemID> last(ids.end() - 500, ids.end());
        std::size_t gone = 0;
        for (ItemID id : ids)
            gone += expected.erase(id);
        EXPECT_EQ(album.remove(shuffled) + album.remove(ascending) + album.remove(last), gone);
        EXPECT_TRUE(std::equal(album.begin(), album.end(), expected.begin(), expected.end()));

        // And the ids join again, unsorted and over present members.
        std::shuffle(ids.begin(), ids.end(), random);
        const std::size_t before = expected.size();
        expected.insert(ids.begin(), ids.end());
        EXPECT_EQ(album.add(ids), expected.size() - before);
        EXPECT_TRUE(std::equal(album.begin(), album.end(), expected.begin(), expected.end()));
        EXPECT_TRUE(album.contains(ids.front()));
        EXPECT_FALSE(album.contains(-1));
    }
}

} // namespace
