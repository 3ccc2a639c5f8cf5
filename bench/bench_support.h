#pragma once

// Clocks and the catalogue opening that the benchmarks share.

#include "app/session/CatalogueSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Trovella::Bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The value a fraction p of the values lie below: 0.5 the median, 1 the largest. 0 for none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

inline double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

// This thread's processor time: costs that other processes on the machine do not inflate.
inline double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when it can't be read.
inline long procStatusKiB(const char* field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kibibytes = 0;
    const std::string prefix = std::string(field) + ": %ld kB";
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, prefix.c_str(), &kibibytes) == 1)
            break;
    }
    std::fclose(status);
    return kibibytes;
}

// Starts the process's resident peak ("VmHWM") again from what is resident now, so a step's peak
// is read once at its end: sampling the resident size on every turn of the loop would add a read
// of /proc to the main thread's time between the events being measured. False when the kernel
// refuses.
inline bool restartResidentPeak()
{
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// The longest gap between two turns of the event loop while work runs: what a user would feel.
class StallWatch {
public:
    void tick()
    {
        const auto now = Clock::now();
        if (m_last)
            m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - *m_last).count());
        m_last = now;
    }
    double longest() const { return m_longest; }

private:
    std::optional<Clock::time_point> m_last;
    double m_longest = 0;
};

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

// The folder a benchmark writes its catalogue in: keepDir (made when missing), or a temporary one
// that lives as long as temporary.
inline QString benchmarkFolder(const QString& keepDir, std::optional<QTemporaryDir>& temporary)
{
    QString folder = keepDir;
    if (folder.isEmpty()) {
        temporary.emplace();
        folder = temporary->path();
    }
    QDir().mkpath(folder);
    return folder;
}

} // namespace Trovella::Bench
