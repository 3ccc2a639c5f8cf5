#pragma once

// Clocks and the catalogue opening that the benchmarks share.

#include "app/session/CatalogueSession.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace Trovella::Bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This thread's processor time: costs that other processes on the machine do not inflate.
inline double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Opens package in session as the window does and returns the milliseconds to a usable session.
// Throws when the catalogue is taken or its opening reports an error.
inline double openForBenchmark(CatalogueSession& session, const QString& package)
{
    if (!CatalogueSession::reserveCatalogueForOpening(package))
        throw std::runtime_error("the catalogue is already being opened");
    bool opened = false;
    const auto start = Clock::now();
    session.openCatalogue(package, false, [&] { opened = true; });
    while (!opened)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double milliseconds = millisecondsSince(start);
    if (session.lastErrorMessage())
        throw std::runtime_error(session.lastErrorMessage()->toStdString());
    return milliseconds;
}

} // namespace Trovella::Bench
