/*
 * Times an info pane and its session on the main thread, over a catalogue of made-up items that is
 * written first when the folder holds none. One session and one pane live through the whole run
 * and the stages depend on their order: opening starts the backfills, the index loads once those
 * are idle, and the selection and focus steps then work on a settled session. A stage reads the
 * clock, triggers its work, turns the event loop until the pane or session reports the awaited
 * state, and prints. The application object, shared by the stages, gathers the longest turn and a
 * log of slow ones, which are taken out between stages.
 */
#include "info_bench.h"

#include "window_bench_support.h"

#include "app/model/CatalogueStore.h"
#include "app/session/Backfills.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemSelection.h"
#include "app/session/MetadataIndex.h"
#include "app/ui/InfoPane.h"
#include "app/ui/InfoSection.h"
#include "app/ui/ItemInfoView.h"

#include "Branwick/MediaFileProcessor.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace Trovella::Bench {

namespace {

// Fills 16 × 16 = 256 pixels of four bytes, 1024 bytes in all, which is what 16 rows of 64 bytes
// need. The first byte of each pixel climbs from 0 to 255, so the picture isn't one flat colour.
QByteArray smallJPEG()
{
    Branwick::RgbaImage image;
    image.width = image.height = 16;
    image.bytesPerRow = 16 * 4;
    for (int i = 0; i < 256; ++i)
        image.pixels.insert(image.pixels.end(), { std::uint8_t(i), 80, 160, 255 });
    return Branwick::MediaFileProcessor::encodeJPEG(image)->jpegData;
}

// Stores the items in batches, so memory holds one batch at a time: a count of 25000 goes in as
// 10000, 10000 and 5000. The fixed seed gives the same items on each run with the same count.
void writeCatalogue(const QString& package, long count)
{
    QDir().mkpath(package);
    std::shared_ptr<CatalogueStore> store = CatalogueStore::open(package + QStringLiteral("/catalog.sqlite"));
    // The root has to be stored before the items, because its id is passed along with each batch.
    const std::int64_t root
        = store->submit([](CatalogueStore& s) { return s.addRoot(QStringLiteral("/media/photos"), std::nullopt).id; })
              .get();
    // Encoded once, outside the loop, and then given to each item.
    const Branwick::ThumbnailPayload thumbnail { 16, 16, smallJPEG(), std::nullopt };
    std::mt19937 random(7);
    const long batchSize = 10000;
    for (long first = 0; first < count; first += batchSize) {
        std::vector<Branwick::PendingItem> batch;
        for (long i = first; i < std::min(count, first + batchSize); ++i) {
            Branwick::PendingItem item;
            item.name = QStringLiteral("IMG_%1.jpg").arg(i);
            // The integer division puts a thousand items in each folder: item 12345 becomes
            // 12/IMG_12345.jpg.
            item.relativePath = QStringLiteral("%1/%2").arg(i / 1000).arg(item.name);
            item.contentTypeIdentifier = QStringLiteral("public.jpeg");
            item.fileSize = std::int64_t(100000 + random() % 9000000);
            item.pixelWidth = 4000;
            item.pixelHeight = 3000;
            item.thumbnail = thumbnail;
            // The values stay in plausible ranges: apertures from 1.4 to 21.3, sensitivities from
            // 100 to 6400 in steps of 100, latitudes up to 80 and longitudes up to 170, and twelve
            // models, M0 to M11.
            item.metadataJSON = QStringLiteral(
                "{\"{Exif}\":{\"ExposureTime\":0.004,\"FNumber\":%1,\"ISOSpeedRatings\":[%2]},"
                "\"{GPS}\":{\"Latitude\":%3,\"LatitudeRef\":\"N\",\"Longitude\":%4,\"LongitudeRef\":\"E\"},"
                "\"{TIFF}\":{\"Make\":\"Camera\",\"Model\":\"M%5\"}}")
                                    .arg(1.4 + double(random() % 200) / 10.0)
                                    .arg(100 * (1 + random() % 64))
                                    .arg(double(random() % 8000000) / 100000.0)
                                    .arg(double(random() % 17000000) / 100000.0)
                                    .arg(random() % 12);
            batch.push_back(std::move(item));
        }
        // The lambda holds the batch by reference, so waiting on the result here keeps the batch
        // alive until the store has finished with it.
        store->submit([&](CatalogueStore& s) { s.upsertItems(batch, root); }).get();
    }
}

} // namespace

// The count matters only when a catalogue has to be written; one already in the folder is measured
// with as many items as it has.
int runInfo(const QString& keepDir, long count, int argc, char** argv)
{
    // Qt picks its platform when the application object is constructed, so this has to come first.
    // A platform set by the caller, or a display, is left to decide instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    // Declared before the session and the pane, so a temporary folder held here is removed only
    // after both are destroyed.
    std::optional<QTemporaryDir> temporary;
    const QString folder = benchmarkFolder(keepDir, temporary);
    const QString package = QDir(folder).absoluteFilePath(QStringLiteral("Info.trovella"));
    if (!QFileInfo::exists(package + QStringLiteral("/catalog.sqlite"))) {
        std::printf("writing %ld items without colours or coordinates…\n", count);
        std::fflush(stdout);
        writeCatalogue(package, count);
    }
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));

    // The settings file lives in a folder that goes away with the run, so no preferences carry
    // over from one run to the next.
    QTemporaryDir settingsFolder;
    QSettings preferences(settingsFolder.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    // The pane keeps a pointer to the session; declared after it, the pane is destroyed first.
    CatalogueSession session(SessionServices {});
    InfoPane pane(&preferences);
    pane.resize(300, 900);
    pane.setSession(&session);
    pane.show();

    // The backfills start when the opening ends.
    const auto opening = Clock::now();
    const double openMs = openForBenchmark(session, package);
    // The result is dropped on purpose: the longest turn reported for the backfills then counts
    // from here.
    application.takeLongest();
    application.logEventsAbove(16);
    // Every turn over a frame, with when it began, so a stall is found whatever else runs; also on
    // the monotonic clock (seconds), so a profile recorded on that clock can be cut to it.
    const auto printLogged = [&](const char* what) {
        const auto logged = application.takeLogged();
        std::printf("turns over 16 ms %s: %zu\n", what, logged.size());
        // Offsets count from the start of the opening in all stages, so those of a later stage
        // include the time the earlier ones took.
        for (const auto& [start, event] : logged)
            std::printf("  at %.0f ms (monotonic %.6f s): %s\n",
                std::chrono::duration<double, std::milli>(start - opening).count(),
                std::chrono::duration<double>(start.time_since_epoch()).count(), qPrintable(describe(event)));
    };
    // The limit is in milliseconds, here one hour.
    turnUntil([&] { return session.backfills().runningCount() == 0; }, 3'600'000);
    const double backfillMs = millisecondsSince(opening);
    // VmHWM is the highest resident size the process has reached, so a catalogue written earlier
    // in the same run counts towards it.
    std::printf("open: %.0f ms; backfills idle %.0f ms after the open began; longest turn meanwhile %s; "
                "peak memory %ld MiB\n",
        openMs, backfillMs, qPrintable(describe(application.takeLongest())), procStatusKiB("VmHWM") / 1024);
    turnUntil([&] { return !session.isOpening(); }, 600000); // a reload after the coordinates
    turnFor(500);
    printLogged("during the backfills and what they caused");

    // The current resident size, not the peak: an earlier, higher peak would hide what the index
    // adds.
    const long before = procStatusKiB("VmRSS");
    const auto indexStart = Clock::now();
    session.metadataIndex().ensure();
    turnUntil([&] { return session.metadataIndex().isLoaded(); }, 3'600'000);
    std::printf("metadata index: %.0f ms, +%ld MiB resident (%ld MiB in all); longest turn %s\n",
        millisecondsSince(indexStart), (procStatusKiB("VmRSS") - before) / 1024, procStatusKiB("VmRSS") / 1024,
        qPrintable(describe(application.takeLongest())));
    printLogged("while the index was made and arrived");

    // Half the items selected at once, as a shift-click would.
    ItemSelection half = session.emptySelection();
    // Takes rows 0, 2, 4 and so on, so an odd number of rows rounds up: five rows give three. The
    // set is built before the clock starts.
    for (std::size_t i = 0; i < session.itemRows().size(); i += 2)
        half.insertRow(session.itemRows()[i]);
    application.takeLongest();
    const auto selecting = Clock::now();
    session.replaceSelection(std::move(half));
    turnUntil([&] { return pane.state() == InfoPane::State::selection; }, 60000);
    const double selectionMs = millisecondsSince(selecting);
    std::printf("selection of %zu items: figures shown after %.1f ms (%s); longest turn %s\n",
        session.selection().size(), selectionMs,
        qPrintable(pane.selectionSection().content().rows.empty() ? QStringLiteral("none")
                                                                  : pane.selectionSection().content().rows[1].value),
        qPrintable(describe(application.takeLongest())));
    printLogged("for the selection");

    // The waits below want the pane in its item state, so the selection is emptied first.
    session.replaceSelection(session.emptySelection());
    std::vector<double> steps;
    std::vector<double> stepProcessor;
    double longestStep = 0;
    application.takeLongest();
    const double processorBefore = threadMilliseconds();
    for (int i = 0; i < 100; ++i) {
        // A stride of 997 rows, wrapped at the end, keeps successive items far apart. With 10000
        // items, step 10 takes row 9970 and step 11, at 10967, wraps to row 967.
        const ItemID id = session.library().ids()[session.itemRows()[std::size_t(i) * 997 % session.itemCount()]];
        const auto start = Clock::now();
        const double stepStart = threadMilliseconds();
        session.setFocusedItemID(id);
        turnUntil(
            [&] {
                // The id has to match as well, because from the second step on the pane is already
                // in the item state, showing the previous item.
                return pane.state() == InfoPane::State::item && pane.itemView().item()
                    && pane.itemView().item()->id == id;
            },
            10000);
        const double ms = millisecondsSince(start);
        // Processor time covers the same span as the wall time but leaves out waiting, so the two
        // together tell work from idle time.
        stepProcessor.push_back(threadMilliseconds() - stepStart);
        steps.push_back(ms);
        longestStep = std::max(longestStep, ms);
    }
    std::printf("focus through 100 items: median %.2f ms, worst %.2f ms to the pane showing the item; longest "
                "turn %s; main thread processor %.0f ms\n",
        percentile(steps, 0.5), longestStep, qPrintable(describe(application.takeLongest())),
        threadMilliseconds() - processorBefore);
    std::printf("focus step, main thread processor time: median %.2f ms, worst %.2f ms (goal under 8 ms)\n",
        percentile(stepProcessor, 0.5), percentile(stepProcessor, 1.0));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] >= 16)
            std::printf("  step %zu: %.2f ms\n", i, steps[i]);
    }
    printLogged("while the focus stepped");
    // Raises the limit to 1e9 ms, over eleven days, which in effect ends the logging before the
    // window and session are torn down.
    application.logEventsAbove(1e9);
    return 0;
}

} // namespace Trovella::Bench
