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
#include <future>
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

// Bytes outside printable ASCII as \xNN, so that the log shows which name is meant.
QByteArray escapedPath(const QByteArray& path)
{
    QByteArray escaped;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            escaped.append(c);
        else
            escaped.append("\\x").append(QByteArray::number(byte, 16).rightJustified(2, '0').toUpper());
    }
    return escaped;
}

QByteArray secondsText(double seconds)
{
    return QByteArray::number(seconds, 'f', 2);
}

QString joinedPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString PathResolver::resolved(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return Branwick::PathForm::nfc(path);
    const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
    auto found = m_folders.constFind(folder);
    if (found == m_folders.constEnd()) {
        // Bounded: a walk comes back to few folders, and those come in runs.
        if (m_folders.size() >= 65536)
            m_folders.clear();
        found = m_folders.insert(folder, Branwick::PathForm::canonicalPath(folder));
    }
    return joinedPath(*found, Branwick::PathForm::nfc(path.mid(slash + 1)));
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
    return PathResolver().resolved(path);
}

std::int64_t Support::processStream(std::int64_t rootID, const FileSource& nextFile, int maxPixel,
    CatalogueStore& store, int workers, const ProgressCallback& onBatch, const ImportOptions& options)
{
    const Processor process = processor(options);
    std::int64_t storedCount = 0;
    std::int64_t processed = 0;
    std::vector<PendingItem> pending;
    pending.reserve(batchLimit);
    Clock::time_point lastFlush = Clock::now();
    // One upsert at a time, and batches reach onBatch in the order stored; but this thread goes on
    // taking results while the store writes, so the workers never wait for it.
    std::optional<std::future<std::vector<MediaItem>>> storing;
    std::int64_t processedWhenStored = 0;
    auto deliverStored = [&] {
        if (!storing)
            return;
        const std::vector<MediaItem> items = storing->get();
        storing.reset();
        storedCount += std::int64_t(items.size());
        if (onBatch)
            MainThread::callAndWait([&] { onBatch(items, processedWhenStored); });
    };
    auto flush = [&] {
        deliverStored();
        storing = store.submit(
            [batch = std::move(pending), rootID](CatalogueStore& s) { return s.upsertItems(batch, rootID); });
        processedWhenStored = processed;
        pending = {};
        pending.reserve(batchLimit);
        lastFlush = Clock::now();
    };

    std::optional<ScannedFile> file = nextFile();
    if (file) {
        const int threads = workers > 0 ? workers : defaultWorkerCount();
        WorkerGroup<PendingItem> group(threads, "import-worker");
        // Files are handed out as workers free up, so only those in flight are held; a few queued
        // per worker keep them busy while this thread waits for the main thread or, on a busy
        // machine, for its turn to run.
        const int inFlight = 4 * threads;
        auto startNext = [&] {
            group.start([scanned = std::move(*file), maxPixel, &process] { return process(scanned, maxPixel); });
            file = nextFile();
        };
        while (file && group.running() < inFlight)
            startNext();
        while (group.running() > 0) {
            PendingItem item = group.next();
            ++processed;
            pending.push_back(std::move(item));
            if (file)
                startNext();
            if (storing && storing->wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                deliverStored();
            const auto stopIfAsked = [&] {
                if (!options.stop.stop_requested())
                    return;
                deliverStored(); // what was stored is reported
                throw Branwick::CancellationError();
            };
            stopIfAsked();
            if (pending.size() >= batchLimit || Clock::now() - lastFlush >= options.flushInterval) {
                deliverStored();
                stopIfAsked(); // onBatch may have asked
                flush();
            }
        }
    }
    if (!pending.empty())
        flush();
    deliverStored();
    return storedCount;
}

std::int64_t processFiles(std::int64_t rootID, const std::vector<ScannedFile>& files, int maxPixel,
    CatalogueStore& store, int workers, const ProgressCallback& onBatch, const ImportOptions& options)
{
    workers = int(std::min<std::size_t>(std::size_t(workers > 0 ? workers : defaultWorkerCount()), files.size()));
    std::size_t next = 0;
    return processStream(
        rootID,
        [&]() -> std::optional<ScannedFile> {
            if (next >= files.size())
                return std::nullopt;
            return files[next++];
        },
        maxPixel, store, workers, onBatch, options);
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
    const bool includeSubfolders = !effective || effective->includeSubfolders;
    const QSet<QString> removed = onStore(store, [](CatalogueStore& s) { return s.loadRemovedPaths(); });

    // What one walk finds: files admitted, and of those the ones tombstoned. No folder is entered
    // through a link, so a file's resolved path is the resolved root joined with its relative path.
    struct Counts {
        std::int64_t scanned = 0;
        std::int64_t tombstoned = 0;
    };
    auto admitted = [&](Branwick::FolderScanner::FolderWalk& walk, Counts& counts) -> std::optional<ScannedFile> {
        while (std::optional<ScannedFile> file = walk.next()) {
            if (effective && !effective->admits(*file))
                continue;
            ++counts.scanned;
            if (!removed.isEmpty() && removed.contains(joinedPath(walk.canonicalRoot(), file->relativePath))) {
                ++counts.tombstoned;
                continue;
            }
            return file;
        }
        return std::nullopt;
    };

    // The total is announced before any file is processed, and the files are not held meanwhile:
    // a first walk only counts, without reading tags; the second hands files to the workers.
    Counts counted;
    {
        Branwick::FolderScanner::FolderWalk walk(folderPath, includeSubfolders, excludedPaths, false);
        walk.onUnreadable([](const QByteArray&, const std::optional<ScannedFile>&) {});
        while (admitted(walk, counted)) { }
    }
    std::int64_t total = counted.scanned - counted.tombstoned;
    qCInfo(importLog, "[import] scanned %ld media files (%ld tombstoned) in %s", long(counted.scanned),
        long(counted.tombstoned), qUtf8Printable(folderPath));

    deliver(onBatch, {}, 0, total);
    const int maxPixel = thumbMaxPx(store);
    Counts streamed;
    std::int64_t handedOut = 0;
    std::int64_t unspellable = 0;
    Branwick::FolderScanner::FolderWalk walk(folderPath, includeSubfolders, excludedPaths);
    walk.onUnspellable([&](const QByteArray& diskPath, const ScannedFile& file) {
        if (effective && !effective->admits(file))
            return;
        ++unspellable;
        qCWarning(importLog, "[import] skipped a file whose name is not UTF-8: %s", escapedPath(diskPath).constData());
    });
    // Whatever cannot be read is told, not imported as an empty item that a rescan would never read
    // again; a folder counts once, whatever it holds.
    std::int64_t unreadable = 0;
    walk.onUnreadable([&](const QByteArray& diskPath, const std::optional<ScannedFile>& file) {
        if (file && effective && !effective->admits(*file))
            return;
        ++unreadable;
        qCWarning(importLog, "[import] skipped what could not be read: %s", escapedPath(diskPath).constData());
    });
    const std::int64_t storedCount = processStream(
        root.id,
        [&] {
            std::optional<ScannedFile> file = admitted(walk, streamed);
            // Files added or removed between the walks: progress follows what is really processed.
            if (file)
                total = std::max(total, ++handedOut);
            else
                total = handedOut;
            return file;
        },
        maxPixel, store, int(std::min<std::int64_t>(workerCount(options), std::max<std::int64_t>(total, 1))),
        [&](const std::vector<MediaItem>& items, std::int64_t processed) {
            if (onBatch)
                onBatch(items, processed, total);
        },
        options);

    const double seconds = secondsSince(start);
    qCInfo(importLog, "[import] finished: %ld/%ld items in %ss", long(storedCount), long(total),
        secondsText(seconds).constData());
    return ImportResult { root.id, streamed.scanned, storedCount, seconds, streamed.tombstoned, unspellable,
        unreadable };
}

} // namespace Trovella::ImportPipeline
