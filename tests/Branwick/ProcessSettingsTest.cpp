#include "Branwick/ProcessSettings.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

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

int threadNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    EXPECT_EQ(errno, 0);
    return nice;
}

// A background thread runs below the thread that started it, and so do the threads it starts in
// turn; the window's thread keeps its own. A thread the user already runs lower is never raised.
TEST(ThreadPriority, BackgroundThreadsRunBelowTheWindow)
{
    const int window = threadNice();
    const int windowPolicy = sched_getscheduler(0);
    int lowered = 0;
    int inherited = 0;
    int policy = -1;
    int inheritedPolicy = -1;
    std::thread([&] {
        Branwick::lowerThreadPriority();
        Branwick::lowerThreadPriority();
        lowered = threadNice();
        policy = sched_getscheduler(0);
        std::thread([&] {
            inherited = threadNice();
            inheritedPolicy = sched_getscheduler(0);
        }).join();
    }).join();
    EXPECT_EQ(lowered, std::max(window, Branwick::backgroundNice));
    EXPECT_EQ(inherited, lowered);
    if (windowPolicy == SCHED_OTHER) {
        EXPECT_EQ(policy, SCHED_BATCH);
        EXPECT_EQ(inheritedPolicy, SCHED_BATCH);
    }
    EXPECT_EQ(threadNice(), window);
    EXPECT_EQ(sched_getscheduler(0), windowPolicy);

    const int already = std::min(19, std::max(window, Branwick::backgroundNice) + 3);
    int kept = 0;
    std::thread([&] {
        setpriority(PRIO_PROCESS, id_t(gettid()), already);
        Branwick::lowerThreadPriority();
        kept = threadNice();
    }).join();
    EXPECT_EQ(kept, already);
}

} // namespace
