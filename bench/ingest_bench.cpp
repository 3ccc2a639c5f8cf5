/*
 * Feeds made-up import batches into a real catalogue window and measures how long each holds up
 * the screen, then does the same for select-all. A batch is posted to the main thread's event
 * loop; when it runs it notes the time, the processor time and the number of paints so far, and
 * the next paint beyond that number ends the measurement. The batches are shared between two
 * views, with a wait for quiet before and after each share so that neither pays for the other's
 * work. Afterwards the window's contents and counts are checked, and a mismatch throws before any
 * figures are printed.
 */
#include "ingest_bench.h"

#include "bench_support.h"
#include "scroll_frames.h"
#include "window_bench_support.h"

#include "open_bench.h"

#include "app/session/BrowserState.h"
#include "app/session/CatalogueCounts.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ImportJobs.h"
#include "app/session/Sorting.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/CatalogueWindow.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMetaEnum>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Trovella::Bench {

namespace {

// New items as a folder import stores them: names spread over the alphabet, so every batch
// lands all over the sorted list.
std::vector<MediaItem> syntheticItems(long count, std::int64_t firstID, std::int64_t rootID)
{
    // A fixed seed, so runs with the same count get the same names, sizes and dates and can be
    // compared.
    std::mt19937_64 random(20240601);
    const char* const words[] = { "Beach", "Garden", "Portrait", "Street", "Snow", "Party", "Harbour", "Forest" };
    std::vector<MediaItem> items;
    items.reserve(std::size_t(count));
    for (long i = 0; i < count; ++i) {
        MediaItem item;
        // Ids run upwards without gaps from the first one; the caller starts at a billion to stay
        // clear of the ids already in the catalogue.
        item.id = firstID + i;
        item.rootID = rootID;
        // The running number at the end makes each name unique even when the word and the random
        // number repeat.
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

// The existing count is used only when a catalogue has to be made. Failed checks leave by
// exception, so a return value of 0 means they passed.
int runIngest(const QString& catalogueDir, long existing, long count, long batchSize, int argc, char** argv)
{
    // A count of zero is let through and gives no batches. The batch size is a divisor further
    // down, so zero must be stopped here.
    if (count < 0 || batchSize <= 0)
        throw std::invalid_argument("counts must be positive");
    // Needed even when a catalogue folder is given, since the window's preferences go here too. It
    // is declared before the window and so outlives it.
    QTemporaryDir temporary;
    const QString package
        = QFileInfo(catalogueDir.isEmpty() ? temporary.filePath(QStringLiteral("Ingest.trovella")) : catalogueDir)
              .absoluteFilePath();
    if (!QFileInfo(package + QStringLiteral("/catalog.sqlite")).isFile()) {
        std::printf("making a catalogue of %ld items…\n", existing);
        std::fflush(stdout);
        runMakeCatalogue(package, existing);
    }

    chooseDisplayPlatform(); // each benchmark prints the platform it got
    TimedApplication application(argc, argv);
    BenchWindow bench(temporary.filePath(QStringLiteral("preferences.ini")), package);
    CatalogueWindow* window = bench.window();
    CatalogueSession& session = window->session();
    DisplayList& display = session.displayList();
    // The opening, its sort and display rebuild, and what they leave queued run before the timing.
    const auto settle = [&] {
        // Both must be idle in the same check; the half second after it lets work they left in the
        // queue run.
        turnUntil([&] { return !session.sorting().isSorting() && !display.isRebuilding(); }, 600000);
        turnFor(500);
    };
    settle();
    // The native window handle is null until it has been created, and Qt doesn't paint a window
    // before it is exposed. Without this wait, the first batches could find nothing to repaint.
    turnUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000);
    const std::size_t before = session.itemCount();
    // Items the catalogue already hides stay out of the display; every new one comes in.
    const std::size_t notShown = before - display.size();
    const std::int64_t rootID = session.rootsByID().empty() ? 1 : session.rootsByID().begin()->first;
    ImportJobs& jobs = session.importJobs();

    // Each batch is posted to the event loop as the pipeline's stored batches are; its stall ends
    // with the first window repaint after it.
    const std::vector<MediaItem> items = syntheticItems(count, 1'000'000'000, rootID);
    // Serves as the receiver of the queued calls. It belongs to the main thread, so they run from
    // that thread's event loop.
    QObject pipeline;
    // Stalls and processor times are added in pairs and stay equally long. A batch lands either in
    // both lists or in the unpainted count, so together they account for all batches of the phase.
    struct Phase {
        const char* name;
        Branwick::ViewMode mode;
        std::vector<double> stalls;
        std::vector<double> processor; // the main thread's processor time over the same span
        EventTime longest;
        long unpainted = 0;
    };
    std::vector<Phase> phases { { "grid in front", Branwick::ViewMode::thumbnails, {}, {}, {}, 0 },
        { "list in front", Branwick::ViewMode::list, {}, {}, {}, 0 } };
    session.state().setImporting(true);
    // An empty batch with none of the total done announces the import before the first timed
    // batch.
    jobs.ingestImportBatch({}, 0, count);
    // Rounds up so that a partial batch counts: 20000 items in batches of 64 make 313, the last
    // holding 32.
    const long batches = (count + batchSize - 1) / batchSize;
    long next = 0;
    for (std::size_t index = 0; index < phases.size(); ++index) {
        Phase& phase = phases[index];
        session.browser().setViewMode(phase.mode);
        settle();
        application.takeLongest();
        // The last phase runs to the end and takes the remainder: of 313 batches the first view
        // gets 156 and the second 157.
        const long end = index + 1 == phases.size() ? batches : batches / long(phases.size()) * long(index + 1);
        for (; next < end; ++next) {
            const long first = next * batchSize;
            const long last = std::min(count, first + batchSize);
            std::vector<MediaItem> batch(items.begin() + first, items.begin() + last);
            std::optional<Clock::time_point> arrival;
            double processorArrival = 0;
            long paintsBefore = 0;
            // Queued although the receiver is on this same thread: a direct call would run inside
            // this function, not as an event of its own.
            QMetaObject::invokeMethod(
                &pipeline,
                [&, last] {
                    arrival = Clock::now();
                    processorArrival = threadMilliseconds();
                    // Read before the batch is ingested, so a repaint made during the ingest
                    // itself counts as well.
                    paintsBefore = application.paints();
                    jobs.ingestImportBatch(batch, last, count);
                },
                Qt::QueuedConnection);
            // The limit is practically endless on purpose. The posted call refers to locals of
            // this loop, which must not go out of scope before it has run.
            turnUntil([&] { return arrival.has_value(); }, 1e9);
            const bool painted = turnUntil([&] { return application.paints() > paintsBefore; }, 2000);
            if (painted) {
                // Measured to the end of the paint as the application recorded it, not to now, so
                // the time until the wait notices the paint isn't included.
                phase.stalls.push_back(
                    std::chrono::duration<double, std::milli>(application.lastPaintEnd() - *arrival).count());
                phase.processor.push_back(application.lastPaintProcessor() - processorArrival);
            } else {
                // A batch without a repaint within two seconds has no stall to measure; it is
                // counted apart so that it doesn't distort the percentiles.
                ++phase.unpainted;
            }
            // The import's next batch comes a moment later; timers and queued work run meanwhile.
            turnFor(2);
        }
        // Settling before the longest event is taken charges the work these batches left queued to
        // this view, not to the next.
        settle();
        phase.longest = application.takeLongest();
    }
    session.state().setImporting(false);
    session.state().setImportProgress(std::nullopt);
    settle();

    // The window must end where a reload would put it: every item displayed and counted.
    if (session.itemCount() != before + std::size_t(count) || display.size() + notShown != session.itemCount())
        throw std::runtime_error("the window does not show every merged item");
    // Counts made afresh from the session's state, to compare with those the session has kept
    // through the import.
    CatalogueCounts recount(session.state());
    if (recount.totalBytes() != session.counts().totalBytes() || recount.hiddenCount() != session.counts().hiddenCount()
        || recount.allImages() != session.counts().allImages()
        || recount.ratingCounts() != session.counts().ratingCounts())
        throw std::runtime_error("the kept counts differ from a recount");

    // Select-all, from the command's arrival to the end of the repaint, with each view in front.
    struct SelectAll {
        const char* view;
        double milliseconds;
        double processor;
        double began; // on the monotonic clock, so a profile recorded on it can be cut to the command
    };
    std::vector<SelectAll> selectAll;
    for (const Phase& phase : phases) {
        session.browser().setViewMode(phase.mode);
        // On the second round everything is still selected from the first; select-all would then
        // change nothing and might not repaint.
        session.replaceSelection(session.emptySelection());
        settle();
        std::optional<Clock::time_point> arrival;
        double processorArrival = 0;
        long paintsBefore = 0;
        QMetaObject::invokeMethod(
            &pipeline,
            [&] {
                arrival = Clock::now();
                processorArrival = threadMilliseconds();
                paintsBefore = application.paints();
                session.selectAll();
            },
            Qt::QueuedConnection);
        // The arrival has to be checked too: until the command has run, the paint number to beat
        // is still 0 and any earlier paint would pass. Unlike a batch, a select-all without a
        // repaint is an error.
        if (!turnUntil([&] { return arrival && application.paints() > paintsBefore; }, 5000))
            throw std::runtime_error("select-all caused no repaint");
        selectAll.push_back(
            { phase.name, std::chrono::duration<double, std::milli>(application.lastPaintEnd() - *arrival).count(),
                application.lastPaintProcessor() - processorArrival,
                std::chrono::duration<double>(arrival->time_since_epoch()).count() });
        // Compared with the display, not the item count, because hidden items aren't part of a
        // select-all.
        if (session.selection().size() != display.size())
            throw std::runtime_error("select-all left items out");
    }

    std::printf("display: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("items: %zu before, %zu after; %ld batches of %ld\n", before, session.itemCount(), batches, batchSize);
    double longestStall = 0;
    EventTime longestEvent;
    for (const Phase& phase : phases) {
        // The largest element of an empty list can't be read, so a phase without any repaint
        // reports 0.
        const double max = phase.stalls.empty() ? 0.0 : *std::max_element(phase.stalls.begin(), phase.stalls.end());
        longestStall = std::max(longestStall, max);
        if (phase.longest.milliseconds > longestEvent.milliseconds)
            longestEvent = phase.longest;
        std::printf("%s: batch to repaint p50 %.2f ms, p95 %.2f ms, max %.2f ms over %zu batches (%ld caused no "
                    "repaint); main thread processor time p50 %.2f ms, p95 %.2f ms, max %.2f ms; longest event %s\n",
            phase.name, percentile(phase.stalls, 0.5), percentile(phase.stalls, 0.95), max, phase.stalls.size(),
            phase.unpainted, percentile(phase.processor, 0.5), percentile(phase.processor, 0.95),
            percentile(phase.processor, 1.0), qPrintable(describe(phase.longest)));
    }
    std::printf("longest stall, batch to repaint: %.2f ms (goal: under 16 ms)\n", longestStall);
    std::printf("longest single event: %s\n", qPrintable(describe(longestEvent)));
    for (const SelectAll& time : selectAll) {
        std::printf("select-all to repaint, %s: %.2f ms, main thread processor time %.2f ms (goal: under 16 ms); "
                    "began at %.3f s\n",
            time.view, time.milliseconds, time.processor, time.began);
    }
    std::fflush(stdout);

    // Becomes null when the window is destroyed. The event loop has to turn meanwhile, since
    // closing may leave the deletion to a later event.
    QPointer<CatalogueWindow> closing(window);
    window->close();
    turnUntil([&] { return closing.isNull(); }, 10000);
    return 0;
}

} // namespace Trovella::Bench
