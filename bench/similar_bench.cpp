#include "similar_bench.h"

#include "app/import/ImportPipeline.h"
#include "app/model/CatalogueStore.h"
#include "app/scan/FeaturePrintEngine.h"
#include "app/scan/ScanEntries.h"
#include "app/scan/SimilarityScanner.h"

#include <QTemporaryDir>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace Trovella::Bench {

int runPrints(const QString& folder, double threshold)
{
    struct Printed {
        QString picture;
        QString name;
        FeaturePrintEngine::FeaturePrint print;
    };
    std::vector<Printed> printed;
    QElapsedTimer timer;
    timer.start();
    int failed = 0;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString picture = file.completeBaseName().section(QStringLiteral("__"), 0, 0);
        std::optional<FeaturePrintEngine::FeaturePrint> print = FeaturePrintEngine::fromFile(file.absoluteFilePath());
        if (!print) {
            ++failed;
            continue;
        }
        printed.push_back({ picture, file.fileName(), std::move(*print) });
    }
    const double perImage = printed.empty() ? 0 : double(timer.nsecsElapsed()) / 1e6 / double(printed.size() + failed);
    std::int64_t truePositives = 0, falsePositives = 0, falseNegatives = 0, unrelatedWithinCutoff = 0;
    double worstCopy = 0, closestUnrelated = 2;
    QString worstCopyPair, closestUnrelatedPair;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        for (std::size_t j = i + 1; j < printed.size(); ++j) {
            const double d = FeaturePrintEngine::distance(printed[i].print, printed[j].print);
            const bool same = printed[i].picture == printed[j].picture;
            const QString pair = printed[i].name + QStringLiteral(" ~ ") + printed[j].name;
            if (std::getenv("TROVELLA_PRINTS_PAIRS") && ((same && d > threshold) || (!same && d <= 0.8)))
                std::fprintf(stderr, "%s %.4f %s\n", same ? "copy" : "unrelated", d, qUtf8Printable(pair));
            if (same) {
                (d <= threshold ? truePositives : falseNegatives) += 1;
                if (d > worstCopy)
                    worstCopy = d, worstCopyPair = pair;
            } else {
                if (d <= threshold)
                    ++falsePositives;
                if (d <= 0.8)
                    ++unrelatedWithinCutoff;
                if (d < closestUnrelated)
                    closestUnrelated = d, closestUnrelatedPair = pair;
            }
        }
    }
    const double precision
        = truePositives + falsePositives ? double(truePositives) / double(truePositives + falsePositives) : 1;
    const double recall
        = truePositives + falseNegatives ? double(truePositives) / double(truePositives + falseNegatives) : 1;
    std::printf("# images %zu (undecodable %d), %.2f ms per image\n", printed.size(), failed, perImage);
    std::printf("# threshold %.3f: precision %.4f, recall %.4f (tp %lld, fp %lld, fn %lld)\n", threshold, precision,
        recall, static_cast<long long>(truePositives), static_cast<long long>(falsePositives),
        static_cast<long long>(falseNegatives));
    std::printf("# largest copy distance %.4f (%s)\n", worstCopy, qUtf8Printable(worstCopyPair));
    std::printf("# smallest unrelated distance %.4f (%s)\n", closestUnrelated, qUtf8Printable(closestUnrelatedPair));
    std::printf("# unrelated pairs within 0.8: %lld\n", static_cast<long long>(unrelatedWithinCutoff));
    return 0;
}

int runScan(const QString& folder, bool similar)
{
    QTemporaryDir scratch;
    auto store = CatalogueStore::open(scratch.filePath(QStringLiteral("catalog.sqlite")));
    QElapsedTimer timer;
    timer.start();
    ImportPipeline::importFolder(QFileInfo(folder).absoluteFilePath(), *store, std::nullopt, {}, [](auto&&...) {});
    const double importSeconds = double(timer.nsecsElapsed()) / 1e9;
    const auto resolve = [](const MediaItem& item) -> std::optional<QString> {
        return item.rootPath + QLatin1Char('/') + item.relativePath;
    };
    std::map<std::int64_t, QString> paths;
    std::vector<std::vector<std::int64_t>> groups;
    double scanSeconds[2] = { 0, 0 };
    std::int64_t worked[2] = { 0, 0 };
    for (int run = 0; run < 2; ++run) {
        timer.restart();
        std::vector<MediaItem> items = store->submit([](CatalogueStore& s) { return s.loadItems(); }).get();
        groups.clear();
        if (similar) {
            const auto stored = store->submit([](CatalogueStore& s) { return s.loadPrintContentHashes(); }).get();
            const auto work = ScanEntries::makeSimilarityEntries(items, stored, resolve);
            worked[run] = std::int64_t(work.entries.size());
            SimilarityScanner::generatePrints(work.entries, *store, {});
            items = store->submit([](CatalogueStore& s) { return s.loadItems(); }).get();
            const auto prints = store->submit([](CatalogueStore& s) { return s.loadFeaturePrints(); }).get();
            const auto comparison
                = SimilarityScanner::comparePrints(prints, SimilarityScanner::exactCopyClasses(items), {});
            for (const auto& group :
                SimilarityScanner::makeGroups(comparison.edges, items, SimilarityScanner::defaultThreshold))
                groups.push_back(group.itemIDs);
        } else {
            const auto work = ScanEntries::makeDuplicateEntries(items, resolve);
            worked[run] = std::int64_t(work.entries.size());
            DuplicateHasher::hashEntries(work.entries, *store, {});
            items = store->submit([](CatalogueStore& s) { return s.loadItems(); }).get();
            for (const auto& group : ScanEntries::groupDuplicates(items))
                groups.push_back(group.itemIDs);
        }
        scanSeconds[run] = double(timer.nsecsElapsed()) / 1e9;
        for (const MediaItem& item : items)
            paths[item.id] = *resolve(item);
    }
    for (const auto& group : groups) {
        QStringList members;
        for (std::int64_t id : group)
            members.append(paths[id]);
        std::printf("%s\n", qUtf8Printable(members.join(QLatin1Char('\t'))));
    }
    std::printf("# import %.3f s\n", importSeconds);
    std::printf("# scan %.3f s (%lld files %s)\n", scanSeconds[0], static_cast<long long>(worked[0]),
        similar ? "printed" : "hashed");
    std::printf("# repeated scan %.3f s (%lld files %s)\n", scanSeconds[1], static_cast<long long>(worked[1]),
        similar ? "printed" : "hashed");
    return 0;
}

} // namespace Trovella::Bench
