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
// "%.2f" of the seconds, as the log lines write them.
QByteArray secondsText(double seconds);

} // namespace Trovella::ImportPipeline::Support
