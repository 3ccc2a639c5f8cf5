#include "ImportPipeline.h"

#include "ImportLog.h"
#include "ImportPipelineSupport.h"
#include "WorkerGroup.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/CancellationError.h"
#include "Branwick/FolderScanner.h"
#include "Branwick/PathForm.h"

#include <algorithm>
#include <future>

namespace Trovella::ImportPipeline {

using Branwick::PendingItem;
using Branwick::ScannedFile;
using namespace Support;

namespace {

// The sources by folder prefix (resolved, NFC, ending in "/"): a file's containing sources are
// found by looking up its own folder prefixes, deepest first, in time that does not grow with the
// number of sources. Resolving costs system calls, so it is done once per source, not per file.
class RootPrefixes {
public:
    explicit RootPrefixes(const std::vector<ImportRoot>& roots)
    {
        m_byPrefix.reserve(qsizetype(roots.size()));
        for (const ImportRoot& root : roots) {
            QString prefix = Branwick::PathForm::canonicalPath(root.path);
            if (prefix.endsWith(QLatin1Char('/')))
                prefix.chop(1);
            // Of two sources with the same folder the earlier (lower id) wins.
            prefix += QLatin1Char('/');
            if (!m_byPrefix.contains(prefix))
                m_byPrefix.insert(prefix, &root);
        }
    }

    // The deepest source containing filePath (resolved, NFC) and the path relative to it.
    std::optional<std::pair<const ImportRoot*, QString>> containing(const QString& filePath) const
    {
        if (m_byPrefix.isEmpty())
            return std::nullopt;
        for (qsizetype slash = filePath.lastIndexOf(QLatin1Char('/')); slash >= 0;
             slash = slash == 0 ? -1 : filePath.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            const auto found = m_byPrefix.constFind(filePath.left(slash + 1));
            if (found != m_byPrefix.constEnd())
                return std::pair { *found, filePath.mid(slash + 1) };
        }
        return std::nullopt;
    }

private:
    QHash<QString, const ImportRoot*> m_byPrefix;
};

// An offered file and where it goes.
struct Offered {
    ScannedFile file;
    QString resolved; // the tombstone form
    const ImportRoot* root = nullptr; // the containing source, or none: a source of its own
    QString relativePath; // under root
    QString ownSourcePath; // without a containing source: the canonical path its source gets
};

struct Processed {
    std::size_t index = 0;
    PendingItem item;
};

} // namespace

std::optional<std::pair<ImportRoot, QString>> rootAndRelativePath(
    const QString& filePath, const std::vector<ImportRoot>& roots)
{
    const auto found = RootPrefixes(roots).containing(filePath);
    if (!found)
        return std::nullopt;
    return std::pair { *found->first, found->second };
}

ImportResult importFiles(const QStringList& filePaths, CatalogueStore& store,
    const std::optional<ImportCriteria>& criteria, const BatchCallback& onBatch, const ImportOptions& options)
{
    const Clock::time_point start = Clock::now();
    std::vector<Offered> files;
    files.reserve(std::size_t(filePaths.size()));
    PathResolver resolver;
    QSet<QString> seen;
    for (const QString& path : filePaths) {
        std::optional<ScannedFile> file = Branwick::FolderScanner::scanFile(path);
        if (!file || (criteria && !criteria->admits(*file)))
            continue;
        QString resolved = resolver.resolved(file->url);
        // The same name offered twice (or through a linked folder) is one file, imported once.
        if (seen.contains(resolved))
            continue;
        seen.insert(resolved);
        Offered offered;
        offered.file = std::move(*file);
        offered.resolved = std::move(resolved);
        files.push_back(std::move(offered));
    }
    std::vector<QString> resolved;
    resolved.reserve(files.size());
    for (const Offered& offered : files)
        resolved.push_back(offered.resolved);
    // An explicit import overrides an earlier removal.
    try {
        onStore(store, [&](CatalogueStore& s) { s.forgetRemovedFiles(resolved); });
    } catch (...) {
    }
    resolved = {};

    std::vector<ImportRoot> roots;
    try {
        roots = onStore(store, [](CatalogueStore& s) { return s.loadRoots(); });
    } catch (...) {
    }
    const RootPrefixes prefixes(roots);
    // Placed up front, so that two offered names of one file outside every source (a link and
    // its target) are seen to be one file before both are processed.
    {
        QSet<QString> ownSources;
        std::erase_if(files, [&](Offered& offered) {
            if (const auto found = prefixes.containing(offered.resolved)) {
                offered.root = found->first;
                offered.relativePath = found->second;
                return false;
            }
            offered.ownSourcePath = Branwick::PathForm::canonicalPath(offered.file.url);
            if (ownSources.contains(offered.ownSourcePath))
                return true;
            ownSources.insert(offered.ownSourcePath);
            return false;
        });
    }
    const auto total = std::int64_t(files.size());
    qCInfo(importLog, "[import] importing %ld individual files (of %ld offered)", long(total), long(filePaths.size()));
    deliver(onBatch, {}, 0, total);
    const int maxPixel = thumbMaxPx(store);
    const Processor process = processor(options);

    std::int64_t storedCount = 0;
    std::int64_t processed = 0;
    if (!files.empty()) {
        const int workers = int(std::min<std::size_t>(std::size_t(workerCount(options)), files.size()));
        WorkerGroup<Processed> group(workers, "import-worker");
        std::size_t next = 0;
        auto startNext = [&] {
            const std::size_t index = next++;
            group.start([&files, index, maxPixel, &process] {
                return Processed { index, process(files[index].file, maxPixel) };
            });
        };
        // A few files queued per worker keep them busy while this thread waits for the main thread.
        while (next < files.size() && group.running() < 4 * workers)
            startNext();

        // Stored in batches as the folder import stores them: one upsert at a time, in order, while this
        // thread goes on taking results, and each batch reaches onBatch once stored.
        std::vector<OfferedItem> pending;
        pending.reserve(batchLimit);
        Clock::time_point lastFlush = Clock::now();
        std::optional<std::future<std::vector<MediaItem>>> storing;
        std::int64_t processedWhenStored = 0;
        auto deliverStored = [&] {
            if (!storing)
                return;
            const std::vector<MediaItem> stored = storing->get(); // rethrows the store's error
            storing.reset();
            storedCount += std::int64_t(stored.size());
            deliver(onBatch, stored, processedWhenStored, total);
        };
        auto flush = [&] {
            deliverStored();
            storing
                = store.submit([batch = std::move(pending)](CatalogueStore& s) { return s.upsertOfferedItems(batch); });
            processedWhenStored = processed;
            pending = {};
            pending.reserve(batchLimit);
            lastFlush = Clock::now();
        };
        const auto stopIfAsked = [&] {
            if (!options.stop.stop_requested())
                return;
            deliverStored(); // what was stored is reported; what waits is dropped
            throw Branwick::CancellationError();
        };
        while (group.running() > 0) {
            Processed done = group.next();
            ++processed;
            if (next < files.size())
                startNext();
            if (storing && storing->wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                deliverStored();
            stopIfAsked();

            const Offered& offered = files[done.index];
            OfferedItem item;
            item.item = std::move(done.item);
            if (offered.root) {
                item.item.relativePath = offered.relativePath;
                item.rootID = offered.root->id;
            } else {
                // A link offered alone becomes the file it designates: its source is that file, and
                // the item takes that file's name so that the row says where it is.
                const QString ownName
                    = offered.ownSourcePath.mid(offered.ownSourcePath.lastIndexOf(QLatin1Char('/')) + 1);
                if (!ownName.isEmpty())
                    item.item.name = ownName;
                // Not added to the source list: each such file gets, or finds again, a source of its own.
                item.ownSourcePath = offered.file.url;
                item.bookmark = bookmark(options, offered.file.url);
            }
            pending.push_back(std::move(item));
            if (pending.size() >= batchLimit || Clock::now() - lastFlush >= options.flushInterval) {
                deliverStored();
                stopIfAsked(); // onBatch may have asked
                flush();
            }
        }
        if (!pending.empty())
            flush();
        deliverStored();
    }

    const double seconds = secondsSince(start);
    qCInfo(importLog, "[import] file import finished: %ld/%ld in %ss", long(storedCount), long(total),
        secondsText(seconds).constData());
    return ImportResult { 0, total, storedCount, seconds, 0 };
}

} // namespace Trovella::ImportPipeline
