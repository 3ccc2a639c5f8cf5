// Work on the thread pool reporting to a context object on the main thread.

#include "app/session/BackgroundTask.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace Trovella;

namespace {

struct DestructionWitness {
    explicit DestructionWitness(std::shared_ptr<std::promise<std::thread::id>> destroyedOn)
        : destroyedOn(std::move(destroyedOn))
    {
    }
    ~DestructionWitness() { destroyedOn->set_value(std::this_thread::get_id()); }
    std::shared_ptr<std::promise<std::thread::id>> destroyedOn;
};

// Turns the main thread's queued calls and deferred deletions until done().
template <class Done> bool pumpTaskUntil(Done done)
{
    return QTest::qWaitFor(done, 5000);
}

TEST(BackgroundTask, DeliversTheResultOrTheErrorOnTheContextThread)
{
    QObject context;
    std::optional<int> value;
    std::thread::id deliveredOn;
    runDetached<int>(
        &context, [] { return 5; },
        [&](std::future<int> result) {
            deliveredOn = std::this_thread::get_id();
            value = result.get();
        });
    bool threw = false;
    runDetached<int>(
        &context, []() -> int { throw std::runtime_error("no"); },
        [&](std::future<int> result) {
            try {
                result.get();
            } catch (const std::runtime_error&) {
                threw = true;
            }
        });
    ASSERT_TRUE(pumpTaskUntil([&] { return value && threw; }));
    EXPECT_EQ(*value, 5);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

// The context dies while the work runs: no call, and what the callback held (a store, a session's
// state) is released on the context's thread rather than on a pool thread.
TEST(BackgroundTask, NothingReachesAContextDeletedWhileTheWorkRan)
{
    auto context = std::make_unique<QObject>();
    std::promise<void> opened;
    auto gate = opened.get_future().share();
    auto destroyedOn = std::make_shared<std::promise<std::thread::id>>();
    auto where = destroyedOn->get_future();
    bool called = false;
    runDetached<int>(
        context.get(),
        [gate] {
            gate.wait();
            return 1;
        },
        [&called, witness = std::make_shared<DestructionWitness>(destroyedOn)](std::future<int>) { called = true; });
    context.reset();
    opened.set_value();
    ASSERT_TRUE(pumpTaskUntil([&] { return where.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(where.get(), std::this_thread::get_id());
    EXPECT_FALSE(called);
}

} // namespace
