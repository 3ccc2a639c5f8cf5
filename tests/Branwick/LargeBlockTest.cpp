/*
 * Fills vectors that use the small-page allocator, then copies, shrinks and reads them back, with
 * sizes on both sides of the block threshold.
 */
#include "Branwick/LargeBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using Branwick::SmallPageAllocator;
using Branwick::SmallPageBlock;
using Kept = std::vector<std::int64_t, SmallPageAllocator<std::int64_t>>;

// Element counts below, at and past the size from which blocks are mapped on their own.
class SmallPageVector : public testing::TestWithParam<std::size_t> { };

TEST_P(SmallPageVector, KeepsItsValuesThroughGrowthCopiesAndShrinking)
{
    const std::size_t count = GetParam();
    Kept values;
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(std::int64_t(i) * 7 - 3);
    const auto expected = [](std::size_t i) { return std::int64_t(i) * 7 - 3; };
    // Taken before the shrink, so the copy's block must keep all its values while the source gives
    // up two thirds of its own.
    Kept copy = values;
    values.resize(count / 3);
    values.shrink_to_fit();
    ASSERT_EQ(copy.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(copy[i], expected(i)) << i;
    ASSERT_EQ(values.size(), count / 3);
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i], expected(i)) << i;
    // A mapped block is written to its last byte.
    if (!copy.empty()) {
        copy.back() = 1;
        EXPECT_EQ(copy.back(), 1);
    }
}

constexpr std::size_t atThreshold = SmallPageBlock::threshold / sizeof(std::int64_t);

// The threshold is in bytes, hence the division above. 3 * atThreshold + 5 shrinks to atThreshold
// + 1 elements, so that vector is past the threshold before and after.
INSTANTIATE_TEST_SUITE_P(Counts, SmallPageVector,
    testing::Values(std::size_t(0), std::size_t(1), atThreshold - 1, atThreshold, atThreshold + 1, 3 * atThreshold + 5,
        std::size_t(50000)));

} // namespace
