// Capturing removed items' places in the manual orders, closing the orders up and putting restored
// items back under new ids.

#include "app/session/ManualPositions.h"

#include <gtest/gtest.h>

using namespace Trovella;

namespace {

TEST(ManualPositions, CaptureRecordsIndexesInEveryOrderThatHoldsTheIDs)
{
    // The arguments are the removed ids, the library's order and the orders by album. Id 3 stands
    // at index 1 and 7 at index 3 of the library; 9 is in no order and gets no entry.
    const ManualPositionSnapshot snapshot
        = captureManualPositions({ 3, 7, 9 }, { 1, 3, 5, 7 }, { { 10, { 7, 2 } }, { 11, {} }, { 12, { 4, 5 } } });
    EXPECT_EQ(snapshot.libraryIndexes, (std::map<ItemID, std::size_t> { { 3, 1 }, { 7, 3 } }));
    EXPECT_EQ(snapshot.albumIndexes, (std::map<std::int64_t, std::map<ItemID, std::size_t>> { { 10, { { 7, 0 } } } }))
        << "albums whose order is empty or lacks the ids get no entry";
    EXPECT_EQ(captureManualPositions({ 3 }, {}, {}), ManualPositionSnapshot {});
}

// The indexes are keyed by the old id and count places in the order before the removal; the
// mapping leads from old id to new.
struct RestoreCase {
    const char* what;
    std::vector<ItemID> order;
    std::map<ItemID, std::size_t> indexes;
    std::map<ItemID, ItemID> mapping;
    std::vector<ItemID> expected;
};

class RestoredPositions : public testing::TestWithParam<RestoreCase> { };

TEST_P(RestoredPositions, PutsEachNewIDWhereItsOldOneStood)
{
    EXPECT_EQ(withRestoredPositions(GetParam().order, GetParam().indexes, GetParam().mapping), GetParam().expected)
        << GetParam().what;
}

// Lower places have to be filled first, since each insertion moves what follows. For 5, 6 with 11
// due at 0 and 21 at 1, starting with 21 would give 11, 5, 21, 6 instead of 11, 21, 5, 6.
INSTANTIATE_TEST_SUITE_P(Cases, RestoredPositions,
    testing::Values(
        // [a, b, X, c, d, Y, e] without X and Y, then X back at 2 and Y at 5.
        RestoreCase { "the removed items land where they were", { 1, 2, 4, 5, 7 }, { { 30, 2 }, { 60, 5 } },
            { { 30, 3 }, { 60, 6 } }, { 1, 2, 3, 4, 5, 6, 7 } },
        RestoreCase {
            "an index past the end appends", { 1, 2, 3, 4 }, { { 9, 7 } }, { { 9, 90 } }, { 1, 2, 3, 4, 90 } },
        RestoreCase { "the first two places, whatever the map's order", { 5, 6 }, { { 20, 1 }, { 10, 0 } },
            { { 10, 11 }, { 20, 21 } }, { 11, 21, 5, 6 } },
        RestoreCase { "an id without a new one stays out", { 1, 2 }, { { 9, 0 } }, {}, { 1, 2 } },
        RestoreCase { "a new id the order holds already is not put twice", { 1, 90, 2 }, { { 9, 0 } }, { { 9, 90 } },
            { 1, 90, 2 } }),
    [](const testing::TestParamInfo<RestoreCase>& info) { return "Case" + std::to_string(info.index); });

TEST(ManualPositions, WithoutIDsKeepsTheOrderOfTheOthers)
{
    // The ids to drop are given in another order than they stand in, and 4 and 3 still keep their
    // places relative to each other.
    EXPECT_EQ(withoutIDs({ 4, 1, 3, 2 }, { 1, 2 }), (std::vector<ItemID> { 4, 3 }));
    EXPECT_TRUE(withoutIDs({}, { 1 }).empty());
}

} // namespace
