#pragma once

// How the session's parts turn a failure into text and tell a cancellation from a failure.
// Any thread.

#include "Branwick/CancellationError.h"
#include "Branwick/SQLiteError.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <exception>

namespace Trovella {

// What users read after a prefix such as "Save failed: ".
inline QString describeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Branwick::SQLiteError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

inline bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Branwick::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

inline bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace Trovella
