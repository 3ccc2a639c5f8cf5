#pragma once

// Runs work on the session's thread pool and hands the ready future to a callback on context's
// thread. Nothing is delivered once context is gone, and the callback is called and destroyed on
// context's thread only (see Branwick::ContextDelivery), never on the pool's.

#include "Branwick/ContextDelivery.h"
#include "Branwick/ProcessSettings.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <future>
#include <memory>

namespace Trovella {

// The pool the application's own work runs on. Not Qt's global pool: the raster paint engine splits
// tall fills (a scroll bar's groove) across the global pool and waits for every piece, so a paint
// would queue behind long work there. Its threads run below the window's priority
// (Branwick::lowerThreadPriority). Waited for when the application object goes, as the global
// pool is.
class WorkPool {
public:
    template <class Task> void start(Task&& task)
    {
        m_pool.start([task = std::forward<Task>(task)]() mutable {
            Branwick::lowerThreadPriority();
            task();
        });
    }
    bool waitForDone(int milliseconds = -1) { return m_pool.waitForDone(milliseconds); }

private:
    QThreadPool m_pool;
};

WorkPool& workPool();

// Requires: context, when not null, is alive during this call.
template <class Result>
void runDetached(QObject* context, std::function<Result()> work, std::function<void(std::future<Result>)> done)
{
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    auto delivery = std::make_shared<Branwick::ContextDelivery<std::future<Result>>>(context, std::move(done));
    workPool().start([task, delivery] {
        auto future = task->get_future();
        (*task)();
        delivery->deliver(std::move(future));
    });
}

// Frees a large structure (a removal's half a million records, a copy of a map of every item) on the
// thread pool when its last owner lets go of it on the main thread, where freeing it would hold the
// window for tens of milliseconds. Requires: T may be destroyed on any thread.
template <class T> void deleteInBackground(T* object)
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        workPool().start([object] { delete object; });
    else
        delete object;
}

// Lets go of a reference on the thread pool: when it is the last one, the structure is freed there.
template <class T> void releaseInBackground(std::shared_ptr<T> object)
{
    if (object)
        workPool().start([object = std::move(object)]() mutable { object.reset(); });
}

template <class T, class... Arguments> std::shared_ptr<T> makeFreedInBackground(Arguments&&... arguments)
{
    return std::shared_ptr<T>(new T(std::forward<Arguments>(arguments)...), &deleteInBackground<T>);
}

} // namespace Trovella
