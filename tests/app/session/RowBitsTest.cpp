// Row bits made from ascending rows and from words, counted and compared a word at a time: the
// tails past the size stay absent and runs that cross words land in each.

#include "app/session/RowBits.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Trovella;

namespace {

// Collects the rows in the order forEach visits them, so comparing with an ascending list checks
// the order too.
std::vector<Row> rowBitsPresent(const RowBits& bits)
{
    std::vector<Row> rows;
    bits.forEach([&](Row row) { rows.push_back(row); });
    return rows;
}

struct AscendingCase {
    const char* name;
    std::vector<Row> rows;
    std::size_t size;
};

class RowBitsOfAscending : public testing::TestWithParam<AscendingCase> { };

TEST_P(RowBitsOfAscending, HoldExactlyTheRows)
{
    const RowBits bits = RowBits::ofAscending(GetParam().rows, GetParam().size);
    EXPECT_EQ(bits.size(), GetParam().size);
    EXPECT_EQ(rowBitsPresent(bits), GetParam().rows);
    EXPECT_EQ(bits.count(), GetParam().rows.size());
    // The same rows set one at a time must give an equal value, which ties the bulk construction
    // to the simple one.
    RowBits oneByOne(GetParam().size);
    for (Row row : GetParam().rows)
        oneByOne.set(row);
    EXPECT_EQ(bits, oneByOne);
}

// Rows 63 and 64 lie on either side of a 64-bit word boundary. In the last case rows 5, 700 and
// 5000 fall in words 0, 10 and 78, so long stretches of empty words lie between them.
INSTANTIATE_TEST_SUITE_P(RowBits, RowBitsOfAscending,
    testing::Values(AscendingCase { "None", {}, 100 }, AscendingCase { "NoRows", {}, 0 },
        AscendingCase { "FirstAndLastOfAWord", { 0, 63 }, 64 },
        AscendingCase { "RunsAcrossWords", { 1, 2, 62, 63, 64, 65, 127, 128, 300 }, 301 },
        AscendingCase { "WordsSkipped", { 5, 700, 701, 5000 }, 5001 }),
    [](const testing::TestParamInfo<AscendingCase>& info) { return std::string(info.param.name); });

TEST(RowBitsTest, WordsBeyondTheSizeAreCutAndCountsSkipThem)
{
    // Size 70 keeps word 0 whole and six bits of word 1, and the third word is dropped.
    const RowBits bits = RowBits::ofWords({ ~std::uint64_t(0), ~std::uint64_t(0), 1 }, 70);
    EXPECT_EQ(bits.size(), 70u);
    EXPECT_EQ(bits.count(), 70u) << "the rows past 70 are absent";
    EXPECT_FALSE(bits.test(70));
    // One word for 200 rows: the words not given count as absent.
    const RowBits grown = RowBits::ofWords({ 0b101 }, 200);
    EXPECT_EQ(rowBitsPresent(grown), (std::vector<Row> { 0, 2 }));
    EXPECT_EQ(grown.countShared(bits), 2u);
    EXPECT_EQ(bits.countShared(grown), 2u);
}

TEST(RowBitsTest, AnyOutsideTellsARowTheOtherLacks)
{
    const RowBits live = RowBits::ofAscending(std::vector<Row> { 1, 2, 3, 64, 130 }, 140);
    EXPECT_FALSE(RowBits::ofAscending(std::vector<Row> { 2, 64, 130 }, 140).anyOutside(live));
    // Row 65 shares a word with row 64, which is present, so the bits must be compared and not
    // just the words.
    EXPECT_TRUE(RowBits::ofAscending(std::vector<Row> { 2, 65 }, 140).anyOutside(live));
    EXPECT_FALSE(RowBits(140).anyOutside(live));
    EXPECT_TRUE(RowBits::ofAscending(std::vector<Row> { 130 }, 140).anyOutside(RowBits(64, true)))
        << "rows past the other's words are absent from it";
}

} // namespace
