#include "ImportPipeline.h"

#include "ImportLog.h"
#include "ImportPipelineSupport.h"
#include "WorkerGroup.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/CancellationError.h"
#include "Branwick/FolderScanner.h"
#include "Branwick/PathForm.h"

#include <algorithm>

namespace Trovella::ImportPipeline {

using Branwick::PendingItem;
using Branwick::ScannedFile;
using namespace Support;

namespace {

struct RootPrefix {
    const ImportRoot* root = nullptr;
    QString prefix; // resolved, NFC, ending in "/"
};

// Resolving costs system calls, so an import does it once per source, not once per file.
std::vector<RootPrefix> prefixesOf(const std::vector<ImportRoot>& roots)
{
    std::vector<RootPrefix> prefixes;
    prefixes.reserve(roots.size());
    for (const ImportRoot& root : roots) {
        QString prefix = Branwick::PathForm::canonicalPath(root.path);
        if (prefix.endsWith(QLatin1Char('/')))
            prefix.chop(1);
        prefixes.push_back({ &root, prefix + QLatin1Char('/') });
    }
    return prefixes;
}

std::optional<std::pair<const ImportRoot*, QString>> containingRoot(
    const QString& filePath, const std::vector<RootPrefix>& prefixes)
{
    const RootPrefix* best = nullptr;
    for (const RootPrefix& candidate : prefixes) {
        // Strictly longer only: of two sources with the same folder the earlier one wins.
        if (filePath.startsWith(candidate.prefix) && (!best || candidate.prefix.size() > best->prefix.size()))
            best = &candidate;
    }
    if (!best)
        return std::nullopt;
    return std::pair { best->root, filePath.mid(best->prefix.size()) };
}

struct Processed {
    std::size_t index = 0;
    PendingItem item;
};

} // namespace

std::optional<std::pair<ImportRoot, QString>> rootAndRelativePath(
    const QString& filePath, const std::vector<ImportRoot>& roots)
{
    const auto found = containingRoot(filePath, prefixesOf(roots));
    if (!found)
        return std::nullopt;
    return std::pair { *found->first, found->second };
}

ImportResult importFiles(const QStringList& filePaths, CatalogueStore& store,
    const std::optional<ImportCriteria>& criteria, const BatchCallback& onBatch, const ImportOptions& options)
{
    const Clock::time_point start = Clock::now();
    std::vector<ScannedFile> files;
    files.reserve(std::size_t(filePaths.size()));
    for (const QString& path : filePaths) {
        if (auto file = Branwick::FolderScanner::scanFile(path))
            files.push_back(std::move(*file));
    }
    if (criteria)
        std::erase_if(files, [&](const ScannedFile& file) { return !criteria->admits(file); });
    const auto total = std::int64_t(files.size());
    qCInfo(importLog, "[import] importing %ld individual files (of %ld offered)", long(total), long(filePaths.size()));

    std::vector<QString> resolved;
    resolved.reserve(files.size());
    for (const ScannedFile& file : files)
        resolved.push_back(resolvedPath(file.url));
    // An explicit import overrides an earlier removal.
    try {
        onStore(store, [&](CatalogueStore& s) { s.forgetRemovedFiles(resolved); });
    } catch (...) {
    }

    deliver(onBatch, {}, 0, total);
    const int maxPixel = thumbMaxPx(store);
    std::vector<ImportRoot> roots;
    try {
        roots = onStore(store, [](CatalogueStore& s) { return s.loadRoots(); });
    } catch (...) {
    }
    const std::vector<RootPrefix> prefixes = prefixesOf(roots);
    const Processor process = processor(options);

    std::int64_t storedCount = 0;
    std::int64_t processed = 0;
    std::vector<MediaItem> delivery;
    delivery.reserve(batchLimit);
    Clock::time_point lastDelivery = Clock::now();

    if (!files.empty()) {
        const int workers = int(std::min<std::size_t>(std::size_t(workerCount(options)), files.size()));
        WorkerGroup<Processed> group(workers, "import-worker");
        std::size_t next = 0;
        auto startNext = [&] {
            const std::size_t index = next++;
            group.start([&files, index, maxPixel, &process] {
                return Processed { index, process(files[index], maxPixel) };
            });
        };
        while (next < files.size() && group.running() < workers)
            startNext();
        while (group.running() > 0) {
            Processed done = group.next();
            ++processed;
            if (next < files.size())
                startNext();
            if (options.stop.stop_requested())
                throw Branwick::CancellationError();

            const ScannedFile& file = files[done.index];
            std::vector<PendingItem> one;
            one.push_back(std::move(done.item));
            std::vector<MediaItem> stored;
            if (const auto found = containingRoot(resolved[done.index], prefixes)) {
                one.front().relativePath = found->second;
                const std::int64_t rootID = found->first->id;
                stored = onStore(store, [&](CatalogueStore& s) { return s.upsertItems(one, rootID); });
            } else {
                // Not added to the source list: each such file gets, or finds again, a source of its own.
                const std::optional<QByteArray> fileBookmark = bookmark(options, file.url);
                stored = onStore(store, [&](CatalogueStore& s) {
                    const ImportRoot root = s.addRoot(file.url, fileBookmark);
                    return s.upsertItems(one, root.id);
                });
            }
            storedCount += std::int64_t(stored.size());
            delivery.insert(
                delivery.end(), std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()));
            if (delivery.size() >= batchLimit || Clock::now() - lastDelivery >= options.flushInterval) {
                deliver(onBatch, delivery, processed, total);
                delivery.clear();
                lastDelivery = Clock::now();
            }
        }
    }
    if (!delivery.empty())
        deliver(onBatch, delivery, processed, total);

    const double seconds = secondsSince(start);
    qCInfo(importLog, "[import] file import finished: %ld/%ld in %ss", long(storedCount), long(total),
        secondsText(seconds).constData());
    return ImportResult { 0, total, storedCount, seconds, 0 };
}

} // namespace Trovella::ImportPipeline
