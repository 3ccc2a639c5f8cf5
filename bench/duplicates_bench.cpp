#include "duplicates_bench.h"

#include "app/model/CatalogueStore.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ScanReviews.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace Trovella::Bench {

namespace {

void waitForJobs(CatalogueSession& session)
{
    while (session.isImporting() || session.importJobs().hasRunningJob()
        || !session.importJobs().pendingImportQueue().empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

double timedScan(CatalogueSession& session, ScanKind kind)
{
    QElapsedTimer timer;
    timer.start();
    session.scanReviews().queueScan(kind);
    waitForJobs(session);
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int runWindowScan(const QString& folder, bool similar, int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    if (!QFileInfo(folder).isDir()) {
        std::fprintf(stderr, "not a folder: %s\n", qUtf8Printable(folder));
        return 2;
    }
    QTemporaryDir scratch;
    const QString package = scratch.filePath(QStringLiteral("Scan.trovella"));
    CatalogueStore::open(package + QStringLiteral("/catalog.sqlite"));
    CatalogueSession session(SessionServices {});
    if (!CatalogueSession::reserveCatalogueForOpening(package))
        return 1;
    bool opened = false;
    session.openCatalogue(package, false, [&] { opened = true; });
    while (!opened)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!session.store()) {
        std::fprintf(stderr, "the scratch catalogue did not open\n");
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    session.importJobs().enqueueImport(
        { QFileInfo(folder).absoluteFilePath() }, std::nullopt, std::nullopt, std::nullopt, false);
    waitForJobs(session);
    const double importSeconds = double(timer.nsecsElapsed()) / 1e9;

    const ScanKind kind = similar ? ScanKind::similarImages : ScanKind::duplicates;
    const double scanSeconds = timedScan(session, kind);
    const double repeatSeconds = timedScan(session, kind);
    if (session.lastErrorMessage()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*session.lastErrorMessage()));
        return 1;
    }

    const ScanReviews& reviews = session.scanReviews();
    std::vector<std::vector<ItemID>> groups;
    if (similar && reviews.similarGroups()) {
        for (const SimilarGroup& group : *reviews.similarGroups())
            groups.push_back(group.itemIDs);
    } else if (!similar && reviews.duplicateGroups()) {
        for (const DuplicateGroup& group : *reviews.duplicateGroups())
            groups.push_back(group.itemIDs);
    }
    const auto [access, roots] = session.rootAccessSnapshot();
    for (const auto& group : groups) {
        QStringList paths;
        for (ItemID id : group) {
            const std::optional<MediaItem> item = session.library().item(id);
            paths.append(item ? CatalogueSession::resolveItemURL(*item, access, roots).value_or(QString()) : QString());
        }
        std::printf("%s\n", qUtf8Printable(paths.join(QLatin1Char('\t'))));
    }
    std::printf("# %zu items imported, %zu groups\n", session.itemCount(), groups.size());
    std::printf("# import %.3f s\n", importSeconds);
    std::printf("# scan %.3f s\n", scanSeconds);
    std::printf("# repeated scan %.3f s\n", repeatSeconds);
    return 0;
}

} // namespace Trovella::Bench
