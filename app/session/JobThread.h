#pragma once

// Runs one long job (an import pipeline call, a thumbnail regeneration) on a thread of its own and
// hands the ready future to a callback on context's thread, like runDetached. The difference is the
// thread: these jobs hand batches to the main thread and wait for it, so they must not sit in the
// shared pool, which the application waits for at exit without turning its event loop. Nothing is
// delivered once context is gone; the thread then just ends.
// Any thread may start a job; runningJobThreads() lets the exit path turn the event loop until the
// last one has ended.

#include "Branwick/ProcessSettings.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace Trovella {

namespace JobThreadDetail {
inline std::atomic<int>& counter()
{
    static std::atomic<int> running { 0 };
    return running;
}
} // namespace JobThreadDetail

// Job threads started and not yet ended.
inline int runningJobThreads()
{
    return JobThreadDetail::counter().load();
}

template <class Result>
void runOnJobThread(QObject* context, std::function<Result()> work, std::function<void(std::future<Result>)> done)
{
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    auto future = std::make_shared<std::future<Result>>(task->get_future());
    QPointer<QObject> guard(context);
    ++JobThreadDetail::counter();
    std::thread([task, future, guard, done = std::move(done)]() mutable {
        Branwick::lowerThreadPriority();
        (*task)();
        if (guard) {
            QMetaObject::invokeMethod(
                guard.data(), [future, done]() mutable { done(std::move(*future)); }, Qt::QueuedConnection);
        }
        --JobThreadDetail::counter();
    }).detach();
}

} // namespace Trovella
