#include "ImportPipeline.h"

#include "ImportLog.h"
#include "ImportPipelineSupport.h"
#include "MainThread.h"
#include "WorkerGroup.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/CancellationError.h"
#include "Branwick/FolderScanner.h"
#include "Branwick/MediaFileProcessor.h"
#include "Branwick/PathForm.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace Trovella::ImportPipeline {

using Branwick::PendingItem;
using Branwick::ScannedFile;
using namespace Support;

namespace Support {

void deliver(
    const BatchCallback& onBatch, const std::vector<MediaItem>& items, std::int64_t processed, std::int64_t total)
{
    if (onBatch)
        MainThread::callAndWait([&] { onBatch(items, processed, total); });
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<QByteArray> bookmark(const ImportOptions& options, const QString& path)
{
    if (!options.makeBookmark)
        return std::nullopt;
    try {
        return options.makeBookmark(path);
    } catch (...) {
        return std::nullopt;
    }
}

int thumbMaxPx(CatalogueStore& store)
{
    try {
        return onStore(store, [](CatalogueStore& s) { return s.thumbMaxPx(); });
    } catch (...) {
        return 256;
    }
}

Processor processor(const ImportOptions& options)
{
    if (options.process)
        return options.process;
    return [](const ScannedFile& file, int maxPixel) { return Branwick::MediaFileProcessor::process(file, maxPixel); };
}

int workerCount(const ImportOptions& options)
{
    return options.workerCount > 0 ? options.workerCount : defaultWorkerCount();
}

QByteArray secondsText(double seconds)
{
    return QByteArray::number(seconds, 'f', 2);
}

} // namespace Support

int defaultWorkerCount()
{
    // The processors this process may run on, which a container or taskset can limit.
    cpu_set_t set;
    CPU_ZERO(&set);
    int processors = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        processors = CPU_COUNT(&set);
    if (processors <= 0)
        processors = int(std::thread::hardware_concurrency());
    return std::max(2, processors - 2);
}

QString resolvedPath(const QString& path)
{
    return Branwick::PathForm::canonicalPath(path);
}

std::int64_t processFiles(std::int64_t rootID, const std::vector<ScannedFile>& files, int maxPixel,
    CatalogueStore& store, int workers, const ProgressCallback& onBatch, const ImportOptions& options)
{
    const Processor process = processor(options);
    std::int64_t storedCount = 0;
    std::int64_t processed = 0;
    std::vector<PendingItem> pending;
    pending.reserve(batchLimit);
    Clock::time_point lastFlush = Clock::now();
    auto flush = [&] {
        const std::vector<MediaItem> items
            = onStore(store, [&](CatalogueStore& s) { return s.upsertItems(pending, rootID); });
        storedCount += std::int64_t(items.size());
        pending.clear();
        lastFlush = Clock::now();
        if (onBatch)
            MainThread::callAndWait([&] { onBatch(items, processed); });
    };

    if (!files.empty()) {
        workers = int(std::min<std::size_t>(std::size_t(workers > 0 ? workers : defaultWorkerCount()), files.size()));
        WorkerGroup<PendingItem> group(workers, "import-worker");
        std::size_t next = 0;
        auto startNext = [&] {
            const ScannedFile* file = &files[next++];
            group.start([file, maxPixel, &process] { return process(*file, maxPixel); });
        };
        while (next < files.size() && group.running() < workers)
            startNext();
        while (group.running() > 0) {
            PendingItem item = group.next();
            ++processed;
            pending.push_back(std::move(item));
            // Keep the workers busy while this thread waits for the store and the main thread.
            if (next < files.size())
                startNext();
            if (options.stop.stop_requested())
                throw Branwick::CancellationError();
            if (pending.size() >= batchLimit || Clock::now() - lastFlush >= options.flushInterval)
                flush();
        }
    }
    if (!pending.empty())
        flush();
    return storedCount;
}

ImportResult importFolder(const QString& folderPath, CatalogueStore& store,
    const std::optional<ImportCriteria>& criteria, const QSet<QString>& excludedPaths, const BatchCallback& onBatch,
    const ImportOptions& options)
{
    const Clock::time_point start = Clock::now();
    const std::optional<QByteArray> folderBookmark = bookmark(options, folderPath);
    const ImportRoot root = onStore(store, [&](CatalogueStore& s) { return s.addRoot(folderPath, folderBookmark); });
    if (criteria)
        onStore(store, [&](CatalogueStore& s) { s.setRootCriteria(root.id, criteria); });
    const std::optional<ImportCriteria> effective = criteria ? criteria : root.criteria;

    std::vector<ScannedFile> files
        = Branwick::FolderScanner::scan(folderPath, !effective || effective->includeSubfolders, excludedPaths);
    if (effective)
        std::erase_if(files, [&](const ScannedFile& file) { return !effective->admits(file); });
    const auto scannedCount = std::int64_t(files.size());

    const QSet<QString> removed = onStore(store, [](CatalogueStore& s) { return s.loadRemovedPaths(); });
    // Resolving costs a few system calls per file; without tombstones there is nothing to match.
    if (!removed.isEmpty())
        std::erase_if(files, [&](const ScannedFile& file) { return removed.contains(resolvedPath(file.url)); });
    files.shrink_to_fit();
    const auto total = std::int64_t(files.size());
    const std::int64_t tombstonedCount = scannedCount - total;
    qCInfo(importLog, "[import] scanned %ld media files (%ld tombstoned) in %s", long(scannedCount),
        long(tombstonedCount), qUtf8Printable(folderPath));

    deliver(onBatch, {}, 0, total);
    const int maxPixel = thumbMaxPx(store);
    const std::int64_t storedCount = processFiles(
        root.id, files, maxPixel, store, workerCount(options),
        [&](const std::vector<MediaItem>& items, std::int64_t processed) {
            if (onBatch)
                onBatch(items, processed, total);
        },
        options);

    const double seconds = secondsSince(start);
    qCInfo(importLog, "[import] finished: %ld/%ld items in %ss", long(storedCount), long(total),
        secondsText(seconds).constData());
    return ImportResult { root.id, scannedCount, storedCount, seconds, tombstonedCount };
}

} // namespace Trovella::ImportPipeline
