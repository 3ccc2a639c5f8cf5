// Timed drivers of the import decisions that must stay near-linear at a million files.
//
//   import_scale_bench moves [N]
//       N vanished files and N new ones, all with one name, size and date (every pair is a
//       candidate move, so none is one): prints the time and peak memory of the move detection.
//   import_scale_bench tombstones FOLDER CATALOGUE_DIR
//       Imports FOLDER with one tombstone stored and nothing decoded: prints when the total was
//       announced (the tombstone test runs before it) and the whole time.
//   Without arguments: moves 20000, then tombstones over 100,000 empty files made in a temporary
//   folder (what scripts/bench runs).

#include "app/import/ImportPipeline.h"
#include "app/model/CatalogueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Trovella;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakMiB()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kibibytes = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kibibytes) == 1)
            break;
    }
    std::fclose(status);
    return double(kibibytes) / 1024.0;
}

int runMoves(int count)
{
    const Branwick::Date date { 1.7e9 };
    QHash<QString, ImportPipeline::KnownFile> vanished;
    std::vector<Branwick::ScannedFile> candidates;
    for (int i = 0; i < count; ++i) {
        vanished.insert(QStringLiteral("old/%1/IMG_0001.JPG").arg(i), ImportPipeline::KnownFile { 4096, date, {} });
        Branwick::ScannedFile file;
        file.relativePath = QStringLiteral("new/%1/IMG_0001.JPG").arg(i);
        file.name = QStringLiteral("IMG_0001.JPG");
        file.fileSize = 4096;
        file.modifiedAt = date;
        candidates.push_back(file);
    }
    const double before = peakMiB();
    const auto start = Clock::now();
    const auto moved = ImportPipeline::detectMovedFiles(vanished, candidates);
    std::printf("moves: %d vanished, %d candidates sharing name, size and date: %zu moves in %.3f s, "
                "peak RSS %.1f MiB (%.1f MiB before)\n",
        count, count, moved.size(), seconds(start), peakMiB(), before);
    std::fflush(stdout);
    return 0;
}

Branwick::PendingItem scannedFieldsOnly(const Branwick::ScannedFile& file, int)
{
    Branwick::PendingItem item;
    item.relativePath = file.relativePath;
    item.name = file.name;
    item.kind = file.kind;
    item.contentTypeIdentifier = file.contentTypeIdentifier;
    item.fileSize = file.fileSize;
    item.modifiedAt = file.modifiedAt;
    return item;
}

int runTombstones(const QString& folder, const QString& catalogueDir)
{
    auto store = CatalogueStore::open(catalogueDir + QStringLiteral("/catalog.sqlite"));
    store->submit([](CatalogueStore& s) { s.addRemovedFiles({ QStringLiteral("/nowhere/removed.jpg") }); }).get();
    ImportPipeline::ImportOptions options;
    options.process = scannedFieldsOnly;
    const auto start = Clock::now();
    double totalAfter = -1;
    std::int64_t total = 0;
    const auto result = ImportPipeline::importFolder(
        QFileInfo(folder).absoluteFilePath(), *store, std::nullopt, {},
        [&](const auto&, auto, std::int64_t announced) {
            if (totalAfter < 0) {
                totalAfter = seconds(start);
                total = announced;
            }
        },
        options);
    std::printf("tombstones: one stored; total of %ld announced after %.2f s; %ld items stored in %.2f s\n",
        long(total), totalAfter, long(result.importedCount), result.seconds);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "moves")
        return runMoves(args.size() > 1 ? std::atoi(args[1].c_str()) : 20000);
    if (args.size() >= 3 && args[0] == "tombstones")
        return runTombstones(QString::fromStdString(args[1]), QString::fromStdString(args[2]));
    if (!args.empty()) {
        std::fprintf(stderr, "usage: import_scale_bench [moves [N] | tombstones FOLDER CATALOGUE_DIR]\n");
        return 2;
    }
    runMoves(20000);
    QTemporaryDir scratch;
    const QString folder = scratch.path() + QStringLiteral("/files");
    for (int d = 0; d < 100; ++d) {
        QDir().mkpath(folder + QStringLiteral("/%1").arg(d));
        for (int i = 0; i < 1000; ++i) {
            QFile file(folder + QStringLiteral("/%1/IMG_%2.JPG").arg(d).arg(i, 4, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly))
                return 1;
        }
    }
    return runTombstones(folder, scratch.path() + QStringLiteral("/Bench.trovella"));
}
