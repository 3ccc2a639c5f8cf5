#pragma once

// What the folder and the file import share inside this folder: store calls that wait, batch
// delivery on the main thread, the clock, bookmarks and the choice of processor and workers.
// Called on the import's coordinating thread.

#include "ImportPipeline.h"

#include "app/model/CatalogueStore.h"

#include <chrono>
#include <utility>

namespace Trovella::ImportPipeline::Support {

using Clock = std::chrono::steady_clock;
using Processor = std::function<Branwick::PendingItem(const Branwick::ScannedFile&, int)>;

// Runs work on the store's executor and waits; rethrows its error.
template <class Work> auto onStore(CatalogueStore& store, Work&& work)
{
    return store.submit(std::forward<Work>(work)).get();
}

void deliver(
    const BatchCallback& onBatch, const std::vector<MediaItem>& items, std::int64_t processed, std::int64_t total);
double secondsSince(Clock::time_point start);
// None when there is no bookmark maker or it fails: the import goes on without one.
std::optional<QByteArray> bookmark(const ImportOptions& options, const QString& path);
int thumbMaxPx(CatalogueStore& store);
Processor processor(const ImportOptions& options);
int workerCount(const ImportOptions& options);
// Bytes outside printable ASCII as \xNN, so that the log shows which name is meant.
QByteArray escapedPath(const QByteArray& path);
// "%.2f" of the seconds, as the log lines write them.
QByteArray secondsText(double seconds);

// folder + "/" + name, without doubling the "/" of the root folder.
QString joinedPath(const QString& folder, const QString& name);

// The resolved paths of files (see resolvedPath()), resolving each folder once: the files of a
// folder share it, so a walk costs a few system calls per folder, not per file.
class PathResolver {
public:
    QString resolved(const QString& path);

private:
    QHash<QString, QString> m_folders;
};

// The next file to process, or none when there are no more. Called on the coordinating thread.
using FileSource = std::function<std::optional<Branwick::ScannedFile>()>;

// processFiles() over files handed out one at a time; workers: at most this many at once (0: the
// default count).
std::int64_t processStream(std::int64_t rootID, const FileSource& nextFile, int maxPixel, CatalogueStore& store,
    int workers, const ProgressCallback& onBatch, const ImportOptions& options);

} // namespace Trovella::ImportPipeline::Support
