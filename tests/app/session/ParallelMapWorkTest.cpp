// Passes split over the process's helper threads: each slice runs once, passes from several
// threads at once each get all of theirs, and a slice that throws reaches the caller only after
// every other slice has ended (the slices read the caller's stack).

#include "app/session/ParallelMapWork.h"

#include "ThreadStates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Trovella;

TEST(ParallelMapWorkTest, EverySliceRunsOnceWhateverTheCallers)
{
    prepareSliceHelpers();
    for (const std::size_t slices : { 0u, 1u, 2u, 8u, 64u }) {
        SCOPED_TRACE(slices);
        constexpr int callers = 4;
        std::vector<std::vector<std::atomic<int>>> runs(callers);
        for (auto& counts : runs)
            counts = std::vector<std::atomic<int>>(slices);
        std::vector<std::thread> threads;
        for (int caller = 0; caller < callers; ++caller) {
            threads.emplace_back([&, caller] {
                for (int pass = 0; pass < 20; ++pass)
                    runSlices(slices, [&](std::size_t slice) { ++runs[std::size_t(caller)][slice]; });
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int caller = 0; caller < callers; ++caller) {
            for (std::size_t slice = 0; slice < slices; ++slice)
                EXPECT_EQ(runs[std::size_t(caller)][slice].load(), 20) << caller << " " << slice;
        }
    }
}

TEST(ParallelMapWorkTest, AThrowingSliceReachesTheCallerAfterTheOthersEnded)
{
    prepareSliceHelpers();
    // The other slices are held until the failing one has thrown, its thread has gone to sleep
    // (the error is recorded and told), and this thread sleeps too: a caller that took the error
    // without waiting for the rest would have returned by then, with none of them ended.
    const pid_t caller = gettid();
    std::atomic<pid_t> thrower = 0;
    std::atomic<bool> returned = false;
    std::promise<void> opened;
    const std::shared_future<void> open = opened.get_future().share();
    std::thread releaser([&] {
        while (!returned && !(thrower && threadIsAsleep(thrower) && threadIsAsleep(caller)))
            std::this_thread::yield();
        opened.set_value();
    });
    std::atomic<int> ended = 0;
    bool threw = false;
    try {
        runSlices(8, [&](std::size_t slice) {
            if (slice == 0) {
                thrower = gettid();
                throw std::runtime_error("slice failed");
            }
            open.wait();
            ++ended;
        });
    } catch (const std::runtime_error&) {
        threw = true;
    }
    const int endedAtReturn = ended;
    returned = true;
    releaser.join();
    EXPECT_TRUE(threw);
    EXPECT_EQ(endedAtReturn, 7);
    // The helpers serve the next pass as before.
    std::atomic<int> runs = 0;
    runSlices(8, [&](std::size_t) { ++runs; });
    EXPECT_EQ(runs.load(), 8);
}
