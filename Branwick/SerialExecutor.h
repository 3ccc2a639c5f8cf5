#pragma once

// One worker thread that runs posted work one item at a time, first in, first out.
// Any thread may post; the work runs on the executor's own thread. Owned by the object whose
// state it guards (the catalogue store, the thumbnail provider); destroying it runs what is
// already queued, then joins the thread.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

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

    void post(std::function<void()> work);
    // Runs what is queued, then ends the thread; later posts are dropped. Idempotent.
    // Requires: not called on the executor itself.
    void stop();

    // Runs work on the executor; the future carries its result or its exception.
    template <class Work>
    auto submit(Work&& work) -> std::future<std::invoke_result_t<Work>>;

    // Runs work on the executor, then hands the ready future to callback on context's thread (the
    // main thread for session objects). Nothing is delivered once context is gone.
    template <class Work, class Callback>
    void post(Work&& work, QObject* context, Callback&& callback);

    // True on the executor's own thread.
    bool isCurrent() const { return std::this_thread::get_id() == m_threadID; }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    bool m_finished = false;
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
    auto future = std::make_shared<std::future<Result>>(task->get_future());
    post([task, future, context = QPointer<QObject>(context), callback = std::forward<Callback>(callback)]() mutable {
        (*task)();
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context.data(), [future, callback]() mutable { callback(std::move(*future)); }, Qt::QueuedConnection);
    });
}

} // namespace Branwick
