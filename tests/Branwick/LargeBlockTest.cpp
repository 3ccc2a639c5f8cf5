#include "Branwick/LargeBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;

// The VmFlags of the mapping that holds address, as /proc/self/smaps lists them; empty when none.
std::string flagsAt(const void* address)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= wanted && wanted < end;
            continue;
        }
        if (inside && line.starts_with("VmFlags:"))
            return line;
    }
    return {};
}

bool prefersSmall(const void* address)
{
    return flagsAt(address).find(" nh") != std::string::npos;
}

bool prefersHuge(const void* address)
{
    return flagsAt(address).find(" hg") != std::string::npos;
}

} // namespace

// Rows appended one batch at a time fault the room past the rows one small page at a time,
// including the last huge page, which the request ends inside of.
TEST(LargeBlock, SmallPagesReachTheEndOfTheMapping)
{
    const std::size_t bytes = 5 * hugePage + 100; // mapped as six huge pages
    auto* block = static_cast<char*>(Branwick::LargeBlock::allocate(bytes));
    if (!prefersHuge(block)) {
        Branwick::LargeBlock::release(block, bytes);
        GTEST_SKIP() << "no transparent huge pages here";
    }
    Branwick::LargeBlock::preferSmallPagesFrom(block, bytes, hugePage + 10);

    EXPECT_TRUE(prefersHuge(block)) << "the huge page that holds rows keeps its advice";
    EXPECT_TRUE(prefersHuge(block + hugePage + 10)) << "a huge page partly in use is left alone";
    for (std::size_t page = 2; page < 6; ++page)
        EXPECT_TRUE(prefersSmall(block + page * hugePage)) << "huge page " << page;
    EXPECT_TRUE(prefersSmall(block + bytes - 1));
    Branwick::LargeBlock::release(block, bytes);
}

TEST(LargeBlock, SmallPagesFromPastTheEndChangeNothing)
{
    const std::size_t bytes = 2 * hugePage;
    auto* block = static_cast<char*>(Branwick::LargeBlock::allocate(bytes));
    if (!prefersHuge(block)) {
        Branwick::LargeBlock::release(block, bytes);
        GTEST_SKIP() << "no transparent huge pages here";
    }
    Branwick::LargeBlock::preferSmallPagesFrom(block, bytes, bytes);
    EXPECT_TRUE(prefersHuge(block + bytes - 1));
    Branwick::LargeBlock::release(block, bytes);
}
