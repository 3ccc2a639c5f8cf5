// The JSON export against sqlite3's own JSON dump of the same rows (see export_bench.h).

#include "export_bench.h"

#include "bench_support.h"

#include "app/session/CatalogueExport.h"
#include "app/session/CatalogueSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace Trovella::Bench {

// Runs the export first and the sqlite3 dump second, then parses both files and compares their
// item counts before printing any timing. Returns 1 when the counts differ, and throws when the
// export does not start or the session holds an error after it.
int runExport(const QString& catalogueDir, const QString& output, bool thumbnails)
{
    const QString package = QFileInfo(catalogueDir).absoluteFilePath();
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
    // locals declared before it.
    int argc = 1;
    char name[] = "trovella-bench";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    CatalogueSession session(SessionServices {});
    openForBenchmark(session, package);
    const long baselineRSS = procStatusKiB("VmRSS");

    CatalogueExport& exporter = session.catalogueExport();
    exporter.prepareExport();
    // Planning ends before the clock, the stall watch and the ticker start, so none of the figures
    // but the peak memory include it.
    while (!exporter.exportPlan())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const ExportPlan plan = *exporter.exportPlan();

    StallWatch stalls;
    QTimer ticker;
    // Besides feeding the stall watch, the 1 ms ticks wake the WaitForMoreEvents loop below, so
    // isExporting() is asked again even when the export posts no event here.
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { stalls.tick(); });
    ticker.start();
    const auto start = Clock::now();
    if (!exporter.startExport(output, plan, thumbnails))
        throw std::runtime_error("the export did not start");
    while (session.isExporting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = millisecondsSince(start) / 1000;
    ticker.stop();
    if (session.lastErrorMessage())
        throw std::runtime_error(session.lastErrorMessage()->toStdString());
    const double megabytes = double(QFileInfo(output).size()) / 1e6;
    // VmHWM is the highest resident size the process has ever had, so it has to be read before the
    // two JSON files are parsed into memory below.
    const long peakRSS = procStatusKiB("VmHWM");

    // The same rows as sqlite3 dumps them, one process, warm cache. Its JSON writes a blob's bytes
    // as they are (not JSON); hex() is its nearest text form to our base64.
    const QString database = QDir(package).filePath(QStringLiteral("catalog.sqlite"));
    QProcess dump;
    // The LEFT JOIN keeps items that have no thumbnail, as rows of nulls, so the row count still
    // equals the item count. hex() writes two characters a byte where base64 writes four for
    // three: 3,000 bytes become 6,000 characters against 4,000.
    const QString query = thumbnails ? QStringLiteral("SELECT i.*, t.w, t.h, hex(t.jpeg) AS jpeg FROM items i LEFT "
                                                      "JOIN thumbs t ON t.item_id = i.id ORDER BY i.id")
                                     : QStringLiteral("SELECT * FROM items ORDER BY id");
    const QString dumped = QDir(QFileInfo(output).absolutePath()).filePath(QStringLiteral("sqlite3-dump.json"));
    // sqlite3 writes straight to a file beside the export, so its output does not pass through
    // this process.
    dump.setStandardOutputFile(dumped);
    const auto dumpStart = Clock::now();
    dump.start(QStringLiteral("sqlite3"), { QStringLiteral("-json"), QStringLiteral("-readonly"), database, query });
    dump.waitForFinished(-1);
    const double dumpSeconds = millisecondsSince(dumpStart) / 1000;

    std::ifstream ours(output.toStdString());
    const nlohmann::json exported = nlohmann::json::parse(ours);
    std::ifstream theirs(dumped.toStdString());
    // An empty dump makes parse throw, so it ends the run instead of counting as zero items.
    const nlohmann::json reference = nlohmann::json::parse(theirs);
    QFile::remove(dumped);
    if (exported["items"].size() != reference.size()) {
        std::fprintf(
            stderr, "item counts differ: export %zu, sqlite3 %zu\n", exported["items"].size(), reference.size());
        return 1;
    }

    const double items = double(exported["items"].size());
    std::printf("items: %.0f%s\n", items, thumbnails ? " (with thumbnails)" : "");
    std::printf("export: %.3f s, %.0f items/s, %.1f MB/s (%.1f MB)\n", seconds, items / seconds, megabytes / seconds,
        megabytes);
    std::printf("sqlite3 -json: %.3f s, %.0f items/s\n", dumpSeconds, items / dumpSeconds);
    // An export of 1.2 s against a dump of 1.5 s prints 0.80; below 1 the export is the faster.
    std::printf("ratio (export / sqlite3 -json, goal at most 1.0): %.2f\n", seconds / dumpSeconds);
    std::printf("peak resident: %.1f MB (%.1f MB after opening)\n", peakRSS / 1024.0, baselineRSS / 1024.0);
    std::printf("longest main-thread stall during the run: %.1f ms (offscreen event loop)\n", stalls.longest());
    return 0;
}

} // namespace Trovella::Bench
