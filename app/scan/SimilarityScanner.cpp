/*
 * Turns images into stored feature prints, compares prints into edges, and turns edges into
 * groups. generatePrints feeds entries to a worker group and alone collects the outcomes, so its
 * batches and counters need no lock. comparePrints and compareDecoded lay prints out as matrix
 * rows and hand them to compareMatrix, which takes candidate pairs in row order and caps how many
 * edges it keeps. makeGroups then filters those edges by a threshold, so a new threshold needs no
 * new comparison. The class numbers from exactCopyClasses go into the comparison to mark exact
 * copies.
 */
#include "SimilarityScanner.h"

#include "DuplicateHasher.h"
#include "PrintComparison.h"

#include "app/import/MainThread.h"
#include "app/import/WorkerGroup.h"

#include "Branwick/CancellationError.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <unordered_map>

Q_LOGGING_CATEGORY(similarLog, "fr.korrin.Trovella.similar", QtInfoMsg)

namespace Trovella::SimilarityScanner {

namespace {

// Union-find over dense positions: roots are linked under the other's root, paths compressed.
class Classes {
public:
    explicit Classes(std::size_t count)
        : m_parent(count)
    {
        for (std::size_t i = 0; i < count; ++i)
            m_parent[i] = i;
    }
    std::size_t find(std::size_t i)
    {
        std::size_t root = i;
        while (m_parent[root] != root)
            root = m_parent[root];
        while (m_parent[i] != root)
            i = std::exchange(m_parent[i], root);
        return root;
    }
    void unite(std::size_t i, std::size_t under)
    {
        const std::size_t a = find(i), b = find(under);
        if (a != b)
            m_parent[a] = b;
    }

private:
    std::vector<std::size_t> m_parent;
};

void sortByDistance(std::vector<SimilarityEdge>& edges)
{
    // The sort is stable so that edges of equal distance keep their discovery order, which decides
    // which of them survive when the list is cut.
    std::stable_sort(edges.begin(), edges.end(),
        [](const SimilarityEdge& x, const SimilarityEdge& y) { return x.distance < y.distance; });
}

} // namespace

GeneratedPrint makePrint(const Entry& entry, CatalogueStore& store)
{
    // neededContentHash records that the entry came without a hash. generatePrints uses it to
    // store just the hashes made here and not rewrite known ones.
    GeneratedPrint result { entry.id, entry.existingContentHash, !entry.existingContentHash, std::nullopt };
    if (!result.contentHash)
        result.contentHash = DuplicateHasher::contentHash(entry.path);
    // A print is stored together with the content hash it was made from, so without a hash there
    // is no point in making one.
    if (!result.contentHash)
        return result;
    if (entry.isRAW) {
        std::optional<QByteArray> thumbnail;
        try {
            // The worker blocks here until the store has answered. A failure ends in a result that
            // keeps its content hash but has no print, so the hash can still be stored while the
            // item counts as unprintable.
            thumbnail = store.submit([id = entry.id](CatalogueStore& s) { return s.thumbnailJPEG(id); }).get();
        } catch (...) {
            return result; // no thumbnail to print from
        }
        if (thumbnail)
            result.print = FeaturePrintEngine::fromBytes(*thumbnail);
    } else {
        result.print = FeaturePrintEngine::fromFile(entry.path);
    }
    return result;
}

PrintGeneration generatePrints(
    const std::vector<Entry>& entries, CatalogueStore& store, const Progress& progress, std::stop_token stop)
{
    const auto total = std::int64_t(entries.size());
    qCInfo(similarLog, "[similar] generating prints for %lld items", static_cast<long long>(total));
    // Blocks until the main thread has run the callback, which is why capturing by reference is
    // enough. The main thread must not be waiting for this thread meanwhile, or neither would go
    // on.
    const auto report = [&](std::int64_t done) {
        if (progress)
            MainThread::callAndWait([&] { progress(done, total); });
    };
    PrintGeneration generation;
    std::vector<std::pair<ItemID, std::optional<QString>>> waitingHashes;
    std::vector<FeaturePrintRecord> waitingPrints;
    // Each list is swapped for an empty one as it goes to the store, and get() waits for the write
    // and passes on its error. Hashes are written before the prints made from them.
    const auto flush = [&] {
        if (!waitingHashes.empty()) {
            store.submit([hashes = std::exchange(waitingHashes, {})](CatalogueStore& s) { s.setContentHashes(hashes); })
                .get();
        }
        if (!waitingPrints.empty()) {
            generation.written += std::int64_t(waitingPrints.size());
            store
                .submit([prints = std::exchange(waitingPrints, {})](CatalogueStore& s) { s.saveFeaturePrints(prints); })
                .get();
        }
    };

    const int limit = DuplicateHasher::workerLimit();
    // There are no more workers than entries, and at least one even for an empty list: 3 entries
    // under a limit of 8 get 3 workers.
    WorkerGroup<GeneratedPrint> workers(std::min<int>(limit, std::max<std::int64_t>(total, 1)), "trovella-print");
    std::size_t next = 0;
    std::int64_t finished = 0;
    // The first jobs fill the group; after that, one new job starts for each outcome taken. The
    // jobs hold references to the entries and the store, so both must outlive them.
    for (; next < entries.size() && workers.running() < limit; ++next)
        workers.start([&entry = entries[next], &store] { return makePrint(entry, store); });
    while (workers.running() > 0) {
        GeneratedPrint outcome = workers.next();
        ++finished;
        if (outcome.neededContentHash && outcome.contentHash)
            waitingHashes.emplace_back(outcome.id, outcome.contentHash);
        // An outcome lacking either the hash or the print is unprintable. That is independent of
        // the hash queued above, so such an item may still get its content hash stored.
        if (outcome.contentHash && outcome.print) {
            waitingPrints.push_back({ outcome.id, *outcome.contentHash, FeaturePrintEngine::toJSON(*outcome.print),
                std::int64_t(outcome.print->elements.size()), QString::fromLatin1(FeaturePrintEngine::elementType) });
        } else {
            ++generation.unprintable;
        }
        if (next < entries.size()) {
            workers.start([&entry = entries[next], &store] { return makePrint(entry, store); });
            ++next;
        }
        // Stopping here drops the outcomes still waiting for a flush; their items remain without a
        // stored print.
        if (stop.stop_requested())
            throw Branwick::CancellationError();
        // Hashes and prints count together, so 16 items that needed both fill a batch of 32.
        // Progress is reported after the flush, or at multiples of 16 finished items when nothing
        // was written.
        if (waitingHashes.size() + waitingPrints.size() >= batchSize) {
            flush();
            report(finished);
        } else if (finished % 16 == 0) {
            report(finished);
        }
    }
    flush();
    report(finished);
    qCInfo(similarLog, "[similar] prints written: %lld/%lld, unprintable: %lld",
        static_cast<long long>(generation.written), static_cast<long long>(total),
        static_cast<long long>(generation.unprintable));
    return generation;
}

std::map<std::int64_t, QString> currentPrintHashes(CatalogueStore& store)
{
    std::map<std::int64_t, QString> hashes = store.loadPrintContentHashes();
    // Erasing the id makes the item look as if it had no print at all, so makeSimilarityEntries
    // wants it again even though its content hash is unchanged.
    for (const auto& [id, json] : store.loadFeaturePrints()) {
        if (!FeaturePrintEngine::isCurrent(json))
            hashes.erase(id);
    }
    return hashes;
}

std::map<std::int64_t, std::int64_t> exactCopyClasses(const std::vector<MediaItem>& items)
{
    Classes classes(items.size());
    std::unordered_map<QString, std::size_t> byContent, byPixels;
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (auto [hash, seen] :
            { std::pair { &items[i].contentHash, &byContent }, std::pair { &items[i].pixelHash, &byPixels } }) {
            if (!*hash)
                continue;
            const auto [found, inserted] = seen->try_emplace(**hash, i);
            if (!inserted)
                classes.unite(i, found->second);
        }
    }
    std::vector<std::size_t> sizes(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i)
        ++sizes[classes.find(i)];
    // The class number is the position of the root in the items, so it has meaning only within
    // this one result. Items without a copy get no entry.
    std::map<std::int64_t, std::int64_t> result;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t root = classes.find(i);
        if (sizes[root] >= 2)
            result[items[i].id] = std::int64_t(root);
    }
    return result;
}

Comparison compareMatrix(const PrintComparison::Matrix& prints, const std::vector<std::int64_t>& ids,
    const std::map<std::int64_t, std::int64_t>& classes, const Progress& progress, std::stop_token stop, Method method)
{
    const auto n = std::int64_t(prints.count);
    const auto report = [&](std::int64_t done) {
        if (progress)
            MainThread::callAndWait([&] { progress(done, n); });
    };
    Comparison result;
    double limit = cutoff;
    // -1 stands for an item without exact copies. Real classes are positions from 0 up, so they
    // cannot collide with it.
    PrintComparison::Classes classOf(prints.count, -1);
    if (!classes.empty()) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto found = classes.find(ids[i]);
            if (found != classes.end())
                classOf[i] = found->second;
        }
    }
    const int threads = DuplicateHasher::workerLimit();
    const bool indexed = method == Method::indexed || (method == Method::automatic && prints.count > exactLimit);
    std::vector<PrintComparison::Candidate> candidates;
    std::size_t taken = 0;
    // The index search covers all rows in one go and reports its own progress, so the loop below
    // merely collects its candidates.
    if (indexed) {
        report(0);
        candidates = PrintComparison::indexedPairs(
            prints, float(cutoff), classOf, threads, {}, [&](std::size_t done) { report(std::int64_t(done)); }, stop);
    }
    // Rows are found in chunks on the workers but taken in order, so the cutoff lowers and the
    // edges come out exactly as a pass row by row gives them.
    const std::size_t chunk = std::max<std::size_t>(512, std::size_t(threads) * 256);
    for (std::int64_t i = 0; i < n; ++i) {
        if (stop.stop_requested())
            throw Branwick::CancellationError();
        // Each chunk is searched with the limit as lowered so far, which spares later chunks
        // candidates that would be dropped. With 8 threads a chunk is 2048 rows; with 1 or 2 it is
        // 512.
        if (!indexed && std::size_t(i) % chunk == 0) {
            candidates = PrintComparison::exactPairs(
                prints, std::size_t(i), std::size_t(i) + chunk, float(limit), classOf, threads, stop);
            taken = 0;
        }
        for (; taken < candidates.size() && candidates[taken].row == std::uint32_t(i); ++taken) {
            const PrintComparison::Candidate& pair = candidates[taken];
            // The limit may have dropped since this chunk was searched: if it fell from 0.8 to 0.5
            // after row 100, a pair at 0.6 in row 101 is still among the candidates and must be
            // left out.
            if (pair.distance <= limit)
                result.edges.push_back({ ids[pair.row], ids[pair.column], double(pair.distance) });
        }
        // The cut comes after a whole row, so the list may briefly exceed the cap by the rest of
        // that row. At 500001 edges the closest 250000 stay, and the distance of the last one
        // becomes the new limit.
        if (result.edges.size() > edgeCap) {
            sortByDistance(result.edges);
            result.edges.resize(edgesKept);
            limit = result.edges.back().distance;
            result.truncated = true;
        }
        if (!indexed && i % 16 == 0)
            report(i);
    }
    // Edges gathered since the last cut may number up to another 250000, so a truncated result is
    // trimmed once more.
    if (result.truncated && result.edges.size() > edgesKept) {
        sortByDistance(result.edges);
        result.edges.resize(edgesKept);
    }
    report(n);
    qCInfo(similarLog, "[similar] %lld edges within cutoff %f (truncated: %d)",
        static_cast<long long>(result.edges.size()), limit, int(result.truncated));
    return result;
}

Comparison compareDecoded(const std::vector<std::pair<std::int64_t, FeaturePrintEngine::FeaturePrint>>& prints,
    const std::map<std::int64_t, std::int64_t>& classes, const Progress& progress, std::stop_token stop, Method method)
{
    PrintComparison::Matrix matrix { prints.size(), std::size_t(FeaturePrintEngine::elementCount), {} };
    matrix.values.assign(matrix.count * matrix.width, 0.0f);
    std::vector<std::int64_t> ids;
    ids.reserve(prints.size());
    for (std::size_t i = 0; i < prints.size(); ++i) {
        const std::vector<float>& elements = prints[i].second.elements;
        // A print shorter than the matrix width keeps zeros at the end of its row, and a longer
        // one is cut, so neither can run into the next row.
        std::copy_n(elements.begin(), std::min(elements.size(), matrix.width),
            matrix.values.begin() + std::ptrdiff_t(i * matrix.width));
        ids.push_back(prints[i].first);
    }
    return compareMatrix(matrix, ids, classes, progress, std::move(stop), method);
}

Comparison comparePrints(const std::vector<std::pair<std::int64_t, QByteArray>>& prints,
    const std::map<std::int64_t, std::int64_t>& classes, const Progress& progress, std::stop_token stop)
{
    // Decoded straight into the matrix: a million prints are held once, not twice.
    PrintComparison::Matrix matrix { 0, std::size_t(FeaturePrintEngine::elementCount), {} };
    matrix.values.reserve(prints.size() * matrix.width);
    std::vector<std::int64_t> ids;
    ids.reserve(prints.size());
    for (const auto& [id, json] : prints) {
        if (std::optional<FeaturePrintEngine::FeaturePrint> print = FeaturePrintEngine::fromJSON(json)) {
            // The values and the id are appended together, so ids[i] stays the item of row i when
            // undecodable prints are skipped. This relies on a decoded print having exactly
            // matrix.width elements.
            matrix.values.insert(matrix.values.end(), print->elements.begin(), print->elements.end());
            ids.push_back(id);
        }
    }
    // The row count is known only now, after the undecodable prints have dropped out.
    matrix.count = ids.size();
    qCInfo(similarLog, "[similar] comparing %lld prints (%lld undecodable)", static_cast<long long>(ids.size()),
        static_cast<long long>(prints.size() - ids.size()));
    return compareMatrix(matrix, ids, classes, progress, std::move(stop), Method::automatic);
}

std::vector<SimilarGroup> makeGroups(
    const std::vector<SimilarityEdge>& edges, const std::vector<MediaItem>& items, double threshold)
{
    std::unordered_map<std::int64_t, const MediaItem*> byID;
    for (const MediaItem& item : items)
        byID.emplace(item.id, &item);
    std::unordered_map<std::int64_t, std::size_t> position;
    std::vector<std::int64_t> ids;
    std::vector<const SimilarityEdge*> kept;
    for (const SimilarityEdge& edge : edges) {
        if (edge.distance > threshold || !byID.contains(edge.a) || !byID.contains(edge.b))
            continue;
        kept.push_back(&edge);
        // Gives an id its dense position on first sight, because Classes works on positions and
        // not on item ids.
        for (std::int64_t id : { edge.a, edge.b }) {
            if (position.try_emplace(id, ids.size()).second)
                ids.push_back(id);
        }
    }
    if (kept.empty())
        return {};
    Classes classes(ids.size());
    for (const SimilarityEdge* edge : kept)
        classes.unite(position[edge->a], position[edge->b]);
    std::map<std::size_t, std::vector<std::int64_t>> members;
    for (std::size_t i = 0; i < ids.size(); ++i)
        members[classes.find(i)].push_back(ids[i]);
    std::map<std::size_t, double> largest;
    // This runs after all the unions, since a root may change while classes are still being
    // joined. At threshold 0.3, edges 1–2 at 0.2 and 2–3 at 0.25 give one group with 0.25, even if
    // 1 and 3 are 0.45 apart: only kept edges count.
    for (const SimilarityEdge* edge : kept) {
        double& value = largest[classes.find(position[edge->a])];
        value = std::max(value, edge->distance);
    }
    std::vector<SimilarGroup> groups;
    for (auto& [root, memberIDs] : members) {
        if (memberIDs.size() < 2)
            continue;
        std::sort(memberIDs.begin(), memberIDs.end(), [&](std::int64_t x, std::int64_t y) {
            const auto& cx = byID[x]->createdAt;
            const auto& cy = byID[y]->createdAt;
            if (cx.has_value() != cy.has_value())
                return cx.has_value();
            if (cx && *cx != *cy)
                return *cx < *cy;
            return x < y;
        });
        SimilarGroup group;
        group.id = *std::min_element(memberIDs.begin(), memberIDs.end());
        group.maxDistance = largest[root];
        std::optional<Branwick::Date> earliest, latest;
        bool allDated = true;
        for (std::int64_t id : memberIDs) {
            const std::optional<Branwick::Date>& date = byID[id]->captureDate;
            if (!date) {
                allDated = false;
                break;
            }
            earliest = earliest ? std::min(*earliest, *date) : *date;
            latest = latest ? std::max(*latest, *date) : *date;
        }
        // Capture times of 0, 4 and 9 seconds make a burst, while 0 and 11 do not. allDated is
        // tested first because both dates may be empty when a member has none.
        group.isBurst = allDated && latest->secondsSince1970 - earliest->secondsSince1970 <= burstSpan;
        // The move empties memberIDs, so the id and the burst test have to come before it.
        group.itemIDs = std::move(memberIDs);
        groups.push_back(std::move(group));
    }
    std::sort(groups.begin(), groups.end(), [](const SimilarGroup& x, const SimilarGroup& y) {
        if (x.itemIDs.size() != y.itemIDs.size())
            return x.itemIDs.size() > y.itemIDs.size();
        return x.id < y.id;
    });
    return groups;
}

double clampedThreshold(double value)
{
    // 0.05 becomes 0.1 and 0.95 becomes 0.8. NaN would pass through both comparisons unchanged, so
    // storedThreshold filters it out before calling.
    return std::min(std::max(value, minimumThreshold), maximumThreshold);
}

double storedThreshold(const QSettings* preferences)
{
    if (!preferences)
        return defaultThreshold;
    const QVariant value = preferences->value(QStringLiteral("similarityThreshold"));
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Text such as "0.5" is accepted, as QVariant converts it. An infinite number also converts,
    // and without the finite test it would be clamped to a limit and not replaced by the default.
    if (!value.isValid() || !ok || !std::isfinite(number))
        return defaultThreshold;
    return clampedThreshold(number);
}

} // namespace Trovella::SimilarityScanner
