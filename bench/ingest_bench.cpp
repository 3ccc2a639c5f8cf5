#include "ingest_bench.h"

#include "bench_support.h"

#include "open_bench.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ImportJobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <stdexcept>
#include <vector>

namespace Trovella::Bench {

namespace {

// New items as a folder import stores them: names spread over the alphabet, so every batch
// lands all over the sorted list.
std::vector<MediaItem> syntheticItems(long count, std::int64_t firstID, std::int64_t rootID)
{
    std::mt19937_64 random(20240601);
    const char* const words[] = { "Beach", "Garden", "Portrait", "Street", "Snow", "Party", "Harbour", "Forest" };
    std::vector<MediaItem> items;
    items.reserve(std::size_t(count));
    for (long i = 0; i < count; ++i) {
        MediaItem item;
        item.id = firstID + i;
        item.rootID = rootID;
        item.name = QStringLiteral("%1 %2 %3.jpg")
                        .arg(QString::fromLatin1(words[random() % std::size(words)]))
                        .arg(random() % 100000)
                        .arg(i);
        item.relativePath = QStringLiteral("Imported/") + item.name;
        item.contentTypeIdentifier = QStringLiteral("public.jpeg");
        item.fileSize = 2000000 + std::int64_t(random() % 4000000);
        item.pixelWidth = 4032;
        item.pixelHeight = 3024;
        item.modifiedAt = Branwick::Date { 1.6e9 + double(random() % 100000000) };
        item.captureDate = item.modifiedAt;
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

int runIngest(const QString& catalogueDir, long existing, long count, long batchSize)
{
    if (count < 0 || batchSize <= 0)
        throw std::invalid_argument("counts must be positive");
    QTemporaryDir temporary;
    const QString package
        = QFileInfo(catalogueDir.isEmpty() ? temporary.filePath(QStringLiteral("Ingest.trovella")) : catalogueDir)
              .absoluteFilePath();
    if (!QFileInfo(package + QStringLiteral("/catalog.sqlite")).isFile()) {
        std::printf("making a catalogue of %ld items…\n", existing);
        std::fflush(stdout);
        runMakeCatalogue(package, existing);
    }

    int argc = 1;
    char name[] = "trovella-bench";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    CatalogueSession session(SessionServices {});
    if (!CatalogueSession::reserveCatalogueForOpening(package))
        throw std::runtime_error("cannot reserve the catalogue");
    bool opened = false;
    session.openCatalogue(package, false, [&] { opened = true; });
    while (!opened)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (session.lastErrorMessage())
        throw std::runtime_error(session.lastErrorMessage()->toStdString());
    // Work the opening left queued (file size, settings) runs before the timing starts.
    const auto settle = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const std::size_t before = session.itemCount();
    const std::int64_t rootID = session.rootsByID().empty() ? 1 : session.rootsByID().begin()->first;

    ImportJobs& jobs = session.importJobs();
    DisplayList& display = session.displayList();
    // A rebuild of a million rows runs in the background; the batches are timed once it is in.
    const auto settleDisplay = [&] {
        while (display.isRebuilding())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    settleDisplay();

    struct Times {
        std::vector<double> values;
        double total = 0;
        void add(double value)
        {
            values.push_back(value);
            total += value;
        }
        double longest() const { return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()); }
        double median() const
        {
            if (values.empty())
                return 0.0;
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            return sorted[sorted.size() / 2];
        }
    };

    // First pass: every batch as an import delivers it, display list included.
    const std::vector<MediaItem> items = syntheticItems(count, 1'000'000'000, rootID);
    Times whole;
    Times wholeProcessor;
    jobs.ingestImportBatch({}, 0, count);
    for (long first = 0; first < count; first += batchSize) {
        const long last = std::min(count, first + batchSize);
        const std::vector<MediaItem> batch(items.begin() + first, items.begin() + last);
        const auto start = Clock::now();
        const double processorStart = threadMilliseconds();
        jobs.ingestImportBatch(batch, last, count);
        whole.add(millisecondsSince(start));
        wholeProcessor.add(threadMilliseconds() - processorStart);
    }
    settleDisplay();
    if (session.itemCount() != before + std::size_t(count) || display.size() != session.itemCount())
        throw std::runtime_error("the merged catalogue does not hold every item");

    // Second pass, as many new items again: the display list's update is held back during the
    // ingest and timed on its own when it runs, so the two parts can be told apart.
    const std::size_t middle = session.itemCount();
    const std::vector<MediaItem> more = syntheticItems(count, 2'000'000'000, rootID);
    Times withoutDisplay;
    Times displayPart;
    Times withoutDisplayProcessor;
    Times displayPartProcessor;
    for (long first = 0; first < count; first += batchSize) {
        const long last = std::min(count, first + batchSize);
        const std::vector<MediaItem> batch(more.begin() + first, more.begin() + last);
        Clock::time_point ingested;
        double processorIngested = 0;
        const auto start = Clock::now();
        const double processorStart = threadMilliseconds();
        {
            DisplayList::RebuildBatch held(display);
            jobs.ingestImportBatch(batch, last, count);
            ingested = Clock::now();
            processorIngested = threadMilliseconds();
        }
        withoutDisplay.add(std::chrono::duration<double, std::milli>(ingested - start).count());
        displayPart.add(millisecondsSince(ingested));
        withoutDisplayProcessor.add(processorIngested - processorStart);
        displayPartProcessor.add(threadMilliseconds() - processorIngested);
    }
    settleDisplay();
    if (session.itemCount() != middle + std::size_t(count) || display.size() != session.itemCount())
        throw std::runtime_error("the merged catalogue does not hold every item");

    std::printf("items: %zu before, %zu after the first pass, batches of %ld\n", before, middle, batchSize);
    std::printf("total: %.1f ms for %zu batches (median %.2f ms)\n", whole.total, whole.values.size(), whole.median());
    std::printf(
        "longest batch: %.2f ms (goal under 16 ms: %.2f of the goal)\n", whole.longest(), whole.longest() / 16.0);
    std::printf("main thread processor time per batch: median %.2f ms, longest %.2f ms\n", wholeProcessor.median(),
        wholeProcessor.longest());
    std::printf("without the display list (second pass, %zu items after): total %.1f ms, median %.2f ms, longest "
                "%.2f ms; processor time median %.2f ms, longest %.2f ms\n",
        session.itemCount(), withoutDisplay.total, withoutDisplay.median(), withoutDisplay.longest(),
        withoutDisplayProcessor.median(), withoutDisplayProcessor.longest());
    std::printf("display list part alone: total %.1f ms, median %.2f ms, longest %.2f ms; processor time median "
                "%.2f ms, longest %.2f ms\n",
        displayPart.total, displayPart.median(), displayPart.longest(), displayPartProcessor.median(),
        displayPartProcessor.longest());
    std::fflush(stdout);
    return 0;
}

} // namespace Trovella::Bench
