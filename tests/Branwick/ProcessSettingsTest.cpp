#include "Branwick/ProcessSettings.h"

#include <gtest/gtest.h>

namespace {

// The started-again program keeps every tunable the user gave and asks for huge-page heaps once;
// a user who already said how heaps take huge pages (either way) is left alone, so the program
// never starts itself again in a loop.
TEST(HugePageHeaps, TunablesKeepWhatWasGiven)
{
    struct Case {
        const char* given;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { nullptr, "glibc.malloc.hugetlb=1" },
        { "", "glibc.malloc.hugetlb=1" },
        { "glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1" },
        { "glibc.malloc.hugetlb=0", std::nullopt },
        { "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", std::nullopt },
    };
    for (const Case& c : cases) {
        const auto tunables = Branwick::tunablesWithHugePageHeaps(c.given);
        EXPECT_EQ(tunables, c.expected) << (c.given ? c.given : "(none)");
        if (tunables)
            EXPECT_FALSE(Branwick::tunablesWithHugePageHeaps(tunables->c_str())) << "asked for twice";
    }
}

} // namespace
