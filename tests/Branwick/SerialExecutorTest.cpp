#include "Branwick/SerialExecutor.h"

#include "ThreadStates.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Branwick;

namespace {

// Records the thread it was destroyed on, so a test can tell where a captured closure died.
struct DestructionWitness {
    explicit DestructionWitness(std::shared_ptr<std::promise<std::thread::id>> destroyedOn)
        : destroyedOn(std::move(destroyedOn))
    {
    }
    ~DestructionWitness() { destroyedOn->set_value(std::this_thread::get_id()); }
    std::shared_ptr<std::promise<std::thread::id>> destroyedOn;
};

// Runs the main thread's queued calls and deferred deletions until done() or a timeout.
template <class Done> bool pumpUntil(Done done)
{
    return QTest::qWaitFor(done, 5000);
}

void pumpBriefly()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Holds the work back until released, to order what the main thread does against it.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> open = opened.get_future().share();
    void release() { opened.set_value(); }
};

// Stands for the store or the thumbnail reader: an object that owns its executor.
struct ExecutorOwner {
    explicit ExecutorOwner(std::shared_ptr<std::promise<std::thread::id>> destroyedOn)
        : witness(std::move(destroyedOn))
    {
    }
    DestructionWitness witness; // destroyed after the executor, so it tells when that finished
    SerialExecutor executor;
};

TEST(SerialExecutor, RunsWorkInPostingOrder)
{
    SerialExecutor executor;
    std::vector<int> order;
    std::vector<std::future<void>> waits;
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0)
            waits.push_back(executor.submit([&order, i] { order.push_back(i); }));
        else
            executor.post([&order, i] { order.push_back(i); });
    }
    executor.submit([] {}).get();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

TEST(SerialExecutor, WorkThatThrowsDoesNotEndTheExecutor)
{
    SerialExecutor executor;
    auto failed = executor.submit([]() -> int { throw std::runtime_error("boom"); });
    executor.post([] { throw std::runtime_error("dropped"); });
    EXPECT_THROW(failed.get(), std::runtime_error);
    EXPECT_EQ(executor.submit([] { return 7; }).get(), 7);
}

TEST(SerialExecutor, StopRunsWhatIsQueuedAndDropsLaterPosts)
{
    SerialExecutor executor;
    Gate gate;
    std::atomic<int> ran { 0 };
    executor.post([open = gate.open] { open.wait(); });
    for (int i = 0; i < 10; ++i)
        executor.post([&ran] { ++ran; });
    // The gate opens once this thread sleeps inside stop(), waiting for the executor's thread to
    // end: the ten are then still queued behind the held work.
    const pid_t caller = gettid();
    std::atomic<bool> stopping { false };
    std::thread releaser([&] {
        while (!stopping || !threadIsAsleep(caller))
            std::this_thread::yield();
        gate.release();
    });
    stopping = true;
    executor.stop();
    releaser.join();
    EXPECT_EQ(ran.load(), 10);

    executor.post([&ran] { ++ran; });
    auto late = executor.submit([] { return 1; });
    EXPECT_THROW(late.get(), std::future_error);
    EXPECT_EQ(ran.load(), 10);
    executor.stop(); // idempotent
}

TEST(SerialExecutor, PostAfterStopDropsTheCallbackOnTheContextThread)
{
    SerialExecutor executor;
    executor.stop();
    QObject context;
    auto destroyedOn = std::make_shared<std::promise<std::thread::id>>();
    auto where = destroyedOn->get_future();
    bool called = false;
    executor.post([] { return 1; }, &context,
        [&called, witness = std::make_shared<DestructionWitness>(destroyedOn)](std::future<int>) { called = true; });
    ASSERT_TRUE(pumpUntil([&] { return where.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(where.get(), std::this_thread::get_id());
    EXPECT_FALSE(called);
}

TEST(SerialExecutor, DeliversResultOrErrorOnTheContextThread)
{
    SerialExecutor executor;
    QObject context;
    std::vector<std::thread::id> threads;
    std::optional<int> value;
    bool threw = false;
    executor.post([] { return 42; }, &context,
        [&](std::future<int> result) {
            threads.push_back(std::this_thread::get_id());
            value = result.get();
        });
    executor.post([]() -> int { throw std::runtime_error("no"); }, &context,
        [&](std::future<int> result) {
            threads.push_back(std::this_thread::get_id());
            try {
                result.get();
            } catch (const std::runtime_error&) {
                threw = true;
            }
        });
    ASSERT_TRUE(pumpUntil([&] { return threads.size() == 2; }));
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(threw);
    for (auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

// The context goes away while its work runs: nothing is delivered, and what the callback captured
// is released on the context's thread, not on the executor.
TEST(SerialExecutor, NothingIsDeliveredOnceTheContextIsGone)
{
    SerialExecutor executor;
    auto context = std::make_unique<QObject>();
    Gate gate;
    auto destroyedOn = std::make_shared<std::promise<std::thread::id>>();
    auto where = destroyedOn->get_future();
    bool called = false;
    executor.post([open = gate.open] { open.wait(); }, context.get(),
        [&called, witness = std::make_shared<DestructionWitness>(destroyedOn)](std::future<void>) { called = true; });
    context.reset();
    gate.release();
    executor.submit([] {}).get();
    ASSERT_TRUE(pumpUntil([&] { return where.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(where.get(), std::this_thread::get_id());
    EXPECT_FALSE(called);
}

// Contexts deleted on the main thread before their work starts, while it runs, and the moment it
// has returned (when the executor is handing its result over): no delivery to a deleted context,
// no touch of freed memory (ASan).
TEST(SerialExecutor, ContextsDyingDuringDeliveryAreNeverReached)
{
    enum class DeletedWhen { beforeTheWork, duringTheWork, asTheWorkReturns };
    SerialExecutor executor;
    std::atomic<int> delivered { 0 };
    for (const DeletedWhen when :
        { DeletedWhen::beforeTheWork, DeletedWhen::duringTheWork, DeletedWhen::asTheWorkReturns }) {
        SCOPED_TRACE(int(when));
        for (int round = 0; round < 100; ++round) {
            auto* context = new QObject;
            Gate gate;
            std::atomic<bool> started { false };
            std::atomic<bool> returned { false };
            if (when == DeletedWhen::beforeTheWork)
                executor.post([open = gate.open] { open.wait(); });
            executor.post(
                [&, open = gate.open] {
                    started = true;
                    if (when == DeletedWhen::duringTheWork)
                        open.wait();
                    returned = true;
                    return round;
                },
                context, [&delivered](std::future<int>) { ++delivered; });
            if (when == DeletedWhen::duringTheWork) {
                while (!started)
                    std::this_thread::yield();
            } else if (when == DeletedWhen::asTheWorkReturns) {
                while (!returned)
                    std::this_thread::yield();
            }
            delete context;
            gate.release();
            executor.submit([] {}).get();
        }
    }
    pumpBriefly();
    EXPECT_EQ(delivered.load(), 0);
}

// The callback holds the last reference to the executor's owner and its context goes away (a
// window closed during a reload): the owner must die on the main thread. It used to die inside the
// executor's closure, where the owner's destructor joined its own thread and aborted the process.
TEST(SerialExecutor, UndeliveredCallbackReleasesTheOwnerOnTheContextThread)
{
    auto context = std::make_unique<QObject>();
    auto destroyedOn = std::make_shared<std::promise<std::thread::id>>();
    auto where = destroyedOn->get_future();
    auto owner = std::make_shared<ExecutorOwner>(destroyedOn);
    Gate gate;
    bool called = false;
    owner->executor.post(
        [open = gate.open] { open.wait(); }, context.get(), [&called, owner](std::future<void>) { called = true; });
    owner.reset();
    context.reset();
    gate.release();
    ASSERT_TRUE(pumpUntil([&] { return where.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(where.get(), std::this_thread::get_id());
}

// The owner's last reference is released by work on its own executor: the executor is destroyed
// on its own thread, runs what was queued behind, and does not wait for itself.
TEST(SerialExecutor, DestroyedFromItsOwnThreadRunsTheRestOfTheQueue)
{
    auto destroyedOn = std::make_shared<std::promise<std::thread::id>>();
    auto where = destroyedOn->get_future();
    auto owner = std::make_shared<ExecutorOwner>(destroyedOn);
    Gate gate;
    std::promise<std::thread::id> executorThread;
    owner->executor.post([&executorThread, open = gate.open, keep = owner] {
        executorThread.set_value(std::this_thread::get_id());
        open.wait();
    });
    std::atomic<int> behind { 0 };
    for (int i = 0; i < 5; ++i)
        owner->executor.post([&behind] { ++behind; });
    owner.reset();
    gate.release();
    ASSERT_EQ(where.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(where.get(), executorThread.get_future().get());
    EXPECT_EQ(behind.load(), 5);
}

} // namespace
