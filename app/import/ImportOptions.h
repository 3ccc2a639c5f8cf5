#pragma once

// What an import needs besides its inputs: how to make bookmarks, how to learn that it should
// stop, and the seams through which tests and benchmarks swap the file processing or the batching
// pace. A plain value; its functions are called on the import's own threads.

#include "Branwick/PendingItem.h"
#include "Branwick/ScannedFile.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace Trovella::ImportPipeline {

struct ImportOptions {
    // The bookmark of a source being added (a folder, or a file outside every source); none means
    // the source keeps whatever bookmark it had. Left empty, no bookmarks are made.
    std::function<std::optional<QByteArray>(const QString& path)> makeBookmark;
    // Looked at once per finished file; a stop request ends the import with Branwick::CancellationError.
    std::stop_token stop;
    // Called concurrently on the workers; empty means MediaFileProcessor::process.
    std::function<Branwick::PendingItem(const Branwick::ScannedFile& file, int maxPixel)> process;
    // 0 means defaultWorkerCount().
    int workerCount = 0;
    // Stored items wait at most this long for a batch to fill.
    std::chrono::milliseconds flushInterval { 300 };
};

} // namespace Trovella::ImportPipeline
