/*
 * Runs work on the application's thread while the caller blocks.
 */
#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace Trovella::MainThread {

void callAndWait(const std::function<void()>& work)
{
    QCoreApplication* application = QCoreApplication::instance();
    // Qt's blocking queued call deadlocks when the target is the calling thread.
    if (!application || QThread::currentThread() == application->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(
        application, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

} // namespace Trovella::MainThread
