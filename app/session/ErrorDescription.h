#pragma once

// How the session's parts turn a failure into text and tell a cancellation from a failure. A
// failure has two texts: the technical one for the log, with codes and statements, and the one
// users read after a prefix such as "Save failed: ", which says what happened in their words
// (damaged, read-only, the disk is full, not found, no permission).
// Any thread.

#include "Branwick/CancellationError.h"
#include "Branwick/SQLiteError.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <exception>
#include <optional>

namespace Trovella {

// The technical text, for the log: "SQLite error 11 (PRAGMA user_version): database disk image is
// malformed".
QString describeError(std::exception_ptr error);

// What users read after a prefix: "the catalogue is damaged and can't be read". No final full stop,
// since some messages go on after it.
QString plainErrorDescription(std::exception_ptr error);

// The words for an SQLite result code (primary or extended) that users meet: damaged, read-only,
// full, unopenable, no permission, busy; none for other codes and for the store's own failures.
std::optional<QString> sqliteResultSentence(int code);
// The words for an errno value; the system's own text for the rare ones without words of ours.
QString fileErrorSentence(int errorNumber);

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
