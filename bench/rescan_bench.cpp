/*
 * Opens an existing catalogue, runs one job over the whole of it and prints how long the job took,
 * the longest turn of the event loop and the memory it added. The job is started on the session
 * and then driven by a loop that turns events until a signal handler sets a flag. Resident memory
 * is read before the start, after each turn and at the end, so the printed figures are differences
 * from the opened, settled catalogue.
 */
#include "rescan_bench.h"

#include "bench_support.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/JobQueue.h"
#include "app/session/ThumbnailMaintenance.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>

namespace Trovella::Bench {

int runRescan(const QString& catalogueDir, bool regenerate, int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    CatalogueSession session(SessionServices {});
    const double openMilliseconds = openForBenchmark(session, QDir(catalogueDir).absolutePath());
    // Work the opening left queued (sort, file size, heap trim) runs before the timing starts.
    const auto settle = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const long before = procStatusKiB("VmRSS");
    long peak = before;

    ImportJobs& jobs = session.importJobs();
    bool ended = false;
    // Connected before the job starts, so that an early end is not missed, which would leave the
    // loop below turning. A rescan ends with the queue's signal; a regeneration is also taken as
    // ended when the session's job state changes and it no longer reports one running.
    QObject::connect(&session.jobQueue(), &JobQueue::jobEnded, &jobs, [&] { ended = true; });
    QObject::connect(&session, &CatalogueSession::jobStateChanged, &session, [&] {
        if (regenerate && !session.isRegenerating())
            ended = true;
    });
    StallWatch stalls;
    const auto start = Clock::now();
    if (regenerate)
        session.thumbnailMaintenance().startThumbnailRegeneration();
    else
        jobs.queueRescan(std::nullopt);
    stalls.tick();
    while (!ended) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        stalls.tick();
        peak = std::max(peak, procStatusKiB("VmRSS"));
    }
    const double total = millisecondsSince(start);
    const long after = procStatusKiB("VmRSS");

    std::printf("items: %zu (opened in %.0f ms)\n", session.itemCount(), openMilliseconds);
    if (const auto& summary = jobs.lastRescanSummary(); summary && !regenerate)
        std::printf("summary: %s\n", qPrintable(summary->lines().join(QStringLiteral("; "))));
    std::printf("%s: %.0f ms to its end; longest turn of the event loop %.1f ms\n",
        regenerate ? "regeneration" : "rescan", total, stalls.longest());
    // Sampled at every turn of the event loop, so a peak between two turns can be missed.
    std::printf("memory: peak %.1f MiB above the open catalogue (%.1f MiB), %.1f MiB still held after\n",
        double(peak - before) / 1024.0, double(before) / 1024.0, double(after - before) / 1024.0);
    return 0;
}

} // namespace Trovella::Bench
