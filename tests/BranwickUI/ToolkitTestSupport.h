#pragma once

// Shared pieces of the toolkit tests: readable texts in failures, preferences in a temporary file
// and waiting on the event loop.

#include "QStringPrinting.h"
#include "TemporaryFolder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <functional>
#include <ostream>

namespace ToolkitTest {

// Runs the event loop until done() holds or the time is up; true when it held.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 30000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    while (!done()) {
        if (elapsed.elapsed() > milliseconds)
            return false;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop for a while, so that what was posted has happened.
inline void spin(int milliseconds = 20)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Preferences {
    TemporaryFolder folder;
    QSettings settings { folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat };
};

} // namespace ToolkitTest
