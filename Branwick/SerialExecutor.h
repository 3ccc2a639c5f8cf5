#pragma once

// One worker thread that runs posted work one item at a time, first in, first out.
// Any thread may post; the work runs on the executor's own thread. Owned by the object whose
// state it guards (the catalogue store, the thumbnail provider). Destroying it runs what is already
// queued, then ends the thread: from another thread it waits for that; from its own thread (the
// owner's last reference died in its own work) it runs the queue right there and lets the thread
// end on its own.

#include "ContextDelivery.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace Branwick {

class SerialExecutor {
public:
    SerialExecutor();
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues work. After stop() the work is dropped (destroyed, never run), so a promise inside it
    // is broken and its waiter gets std::future_error instead of waiting forever.
    void post(std::function<void()> work);
    // Runs what is queued, then ends the thread; later posts are dropped. Idempotent, and safe on
    // the executor itself (the queue is then run inside this call and the thread is not waited for).
    void stop();

    // Runs work on the executor; the future carries its result or its exception.
    template <class Work> auto submit(Work&& work) -> std::future<std::invoke_result_t<Work>>;

    // Runs work on the executor, then hands the ready future to callback on context's thread (the
    // main thread for session objects). Nothing is delivered once context is gone. The callback
    // never travels to the executor: it is called and destroyed on context's thread (see
    // ContextDelivery), so it may hold the last reference to the executor's owner.
    // Requires: context, when not null, is alive during this call.
    template <class Work, class Callback> void post(Work&& work, QObject* context, Callback&& callback);

    // True on the executor's own thread.
    bool isCurrent() const { return std::this_thread::get_id() == m_threadID; }

private:
    // Shared with the thread, which outlives the executor when that is destroyed from its own work.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
        bool finished = false;
    };
    // Runs queued work until the queue is empty and stopping is set.
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::thread::id m_threadID;
};

template <class Work>
auto SerialExecutor::submit(Work&& work) -> std::future<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Work>(work));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
}

template <class Work, class Callback>
void SerialExecutor::post(Work&& work, QObject* context, Callback&& callback)
{
    using Result = std::invoke_result_t<Work>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Work>(work));
    auto delivery = std::make_shared<ContextDelivery<std::future<Result>>>(context, std::forward<Callback>(callback));
    post([task, delivery] {
        auto future = task->get_future();
        (*task)();
        delivery->deliver(std::move(future));
    });
}

} // namespace Branwick
