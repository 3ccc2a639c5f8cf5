#pragma once

// Runs work on the shared thread pool and hands the ready future to a callback on context's
// thread. Nothing is delivered once context is gone, and the callback is called and destroyed on
// context's thread only (see Branwick::ContextDelivery), never on the pool's.

#include "Branwick/ContextDelivery.h"

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <future>
#include <memory>

namespace Trovella {

// Requires: context, when not null, is alive during this call.
template <class Result>
void runDetached(QObject* context, std::function<Result()> work, std::function<void(std::future<Result>)> done)
{
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    auto delivery = std::make_shared<Branwick::ContextDelivery<std::future<Result>>>(context, std::move(done));
    QThreadPool::globalInstance()->start([task, delivery] {
        auto future = task->get_future();
        (*task)();
        delivery->deliver(std::move(future));
    });
}

} // namespace Trovella
