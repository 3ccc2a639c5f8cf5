#pragma once

// Runs work on the shared thread pool and hands the ready future to a callback on context's
// thread. Nothing is delivered once context is gone.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <future>
#include <memory>

namespace Trovella {

template <class Result>
void runDetached(QObject* context, std::function<Result()> work, std::function<void(std::future<Result>)> done)
{
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    auto future = std::make_shared<std::future<Result>>(task->get_future());
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([task, future, guard, done = std::move(done)]() mutable {
        (*task)();
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(), [future, done]() mutable { done(std::move(*future)); }, Qt::QueuedConnection);
    });
}

} // namespace Trovella
