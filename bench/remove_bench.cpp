#include "remove_bench.h"

#include "bench_support.h"
#include "open_bench.h"
#include "scroll_frames.h"
#include "window_bench_support.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemRemoval.h"
#include "app/session/MissingFlags.h"
#include "app/session/Sorting.h"
#include "app/session/UndoManager.h"
#include "app/ui/AppCommands.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/CatalogueWindow.h"

#include "app/import/ImportPipeline.h"

#include "Branwick/SQLiteDatabase.h"
#include "Branwick/Statement.h"
#include "app/session/SourceAccess.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Trovella::Bench {

namespace {

// A restore brings the items back a piece per event, as an import's batches land: the application
// tells apart the processor time of the events that brought items back (merges), so an undo's
// figure is the command's and its repaint's, and the merges that land after it are figures of
// their own.
class RemovalTimedApplication : public TimedApplication {
public:
    using TimedApplication::TimedApplication;

    // The session's item count, read around each event once given.
    void countItemsWith(std::function<std::size_t()> items) { m_items = std::move(items); }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || !m_items)
            return TimedApplication::notify(receiver, event);
        const bool paint = event->type() == QEvent::UpdateRequest;
        const std::size_t itemsBefore = m_items();
        ++m_depth;
        const auto start = Clock::now();
        const double processorStart = threadMilliseconds();
        const bool result = TimedApplication::notify(receiver, event);
        const double processorEnd = threadMilliseconds();
        --m_depth;
        if (m_items() > itemsBefore) {
            const double processor = processorEnd - processorStart;
            m_merges.processorMilliseconds += processor;
            ++m_merges.count;
            if (processor > m_merges.worst.processorMilliseconds)
                m_merges.worst = { processor, std::chrono::duration<double, std::milli>(Clock::now() - start).count() };
            if (!m_frameStart) {
                m_frameStart = processorStart;
                m_frameWallStart = start;
            }
        }
        if (paint && m_frameStart) {
            // From the first merge since the last repaint to the end of this one: what the window's
            // thread spent on the frame that shows it, other events between included.
            const Frame frame { processorEnd - *m_frameStart, seconds(m_frameWallStart), seconds(Clock::now()) };
            m_merges.frameProcessorMilliseconds.push_back(frame.processorMilliseconds);
            m_merges.worstFrames.push_back(frame);
            std::sort(m_merges.worstFrames.begin(), m_merges.worstFrames.end(),
                [](const Frame& a, const Frame& b) { return a.processorMilliseconds > b.processorMilliseconds; });
            if (m_merges.worstFrames.size() > keptFrames)
                m_merges.worstFrames.pop_back();
            m_frameStart.reset();
        }
        return result;
    }

    struct Event {
        double processorMilliseconds = 0;
        double milliseconds = 0;
    };
    // A frame that showed merged items, its span on the monotonic clock (seconds) to cut a profile to.
    struct Frame {
        double processorMilliseconds = 0;
        double startSeconds = 0;
        double endSeconds = 0;
    };
    static constexpr std::size_t keptFrames = 5;
    struct Merges {
        long count = 0;
        double processorMilliseconds = 0; // in all
        Event worst;
        std::vector<Frame> worstFrames; // the worst first: from a merge to the end of the repaint after it
        std::vector<double> frameProcessorMilliseconds; // every such frame, in order
    };
    // The merges since the last call, and starts again.
    Merges takeMerges()
    {
        m_frameStart.reset();
        return std::exchange(m_merges, Merges {});
    }
    // Processor time of the merges so far, read without starting again.
    double mergeProcessor() const { return m_merges.processorMilliseconds; }

private:
    static double seconds(Clock::time_point at) { return std::chrono::duration<double>(at.time_since_epoch()).count(); }
    std::function<std::size_t()> m_items;
    int m_depth = 0;
    Merges m_merges;
    std::optional<double> m_frameStart;
    Clock::time_point m_frameWallStart;
};

// What one undoable step cost.
struct StepFigures {
    double repaintMilliseconds = 0; // command's arrival to the end of the repaint after it
    double processorMilliseconds = 0; // main thread processor time over the same span
    // The same without the merges that brought items back in that span (a restore's first ones):
    // the command's own figure. The merges over the whole step apart.
    double commandProcessorMilliseconds = 0;
    RemovalTimedApplication::Merges merges;
    double endMilliseconds = 0; // arrival to the end of the step's work
    EventTime longestEvent; // until that end
    double peakMiB = 0; // resident memory above the open catalogue, sampled every turn
    // How far the top of the window's thread's heap rose until that end: each 2 MiB of it is a
    // huge page faulted in at once on that thread, inside whichever event first writes it.
    double heapTopRiseMiB = 0;
    long commits = 0;
    // The command's arrival and the end of the repaint after it on the monotonic clock (seconds),
    // so that a profile recorded on that clock can be cut to the span the processor time covers.
    double arrivalSeconds = 0;
    double repaintSeconds = 0;
    // Every event over a frame until that end, with its start on the monotonic clock (seconds), so
    // a profile recorded on that clock can be cut to it.
    std::vector<std::pair<double, EventTime>> slowEvents;
};

// The database as it stands: items and tombstones.
std::pair<std::int64_t, std::int64_t> counted(CatalogueStore& store)
{
    return store
        .submit([](CatalogueStore& s) {
            auto count = [&](const char* sql) {
                auto statement = s.database().prepare(QString::fromLatin1(sql));
                return statement->step() ? statement->columnInt64(0).value_or(-1) : -1;
            };
            return std::make_pair(count("SELECT COUNT(*) FROM items"), count("SELECT COUNT(*) FROM removed_files"));
        })
        .get();
}

} // namespace

int runRemove(const QString& catalogueDir, long count, double fraction, int argc, char** argv)
{
    if (count <= 0 || fraction <= 0 || fraction > 1)
        throw std::invalid_argument("the item count must be positive and the fraction in (0, 1]");
    QTemporaryDir temporary;
    const QString package = temporary.filePath(QStringLiteral("Remove.trovella"));
    const QString database = package + QStringLiteral("/catalog.sqlite");
    // The steps delete rows and leave the baseline's deletions behind: a given catalogue is copied,
    // so it can serve the next run as it is.
    const QString made = catalogueDir.isEmpty() ? package : QFileInfo(catalogueDir).absoluteFilePath();
    if (!QFileInfo(made + QStringLiteral("/catalog.sqlite")).isFile()) {
        std::printf("making a catalogue of %ld items with thumbnails…\n", count);
        std::fflush(stdout);
        runMakeCatalogue(made, count, true);
    }
    if (made != package) {
        std::printf("copying the catalogue…\n");
        std::fflush(stdout);
        if (!QDir().mkpath(package) || !QFile::copy(made + QStringLiteral("/catalog.sqlite"), database))
            throw std::runtime_error("cannot copy the given catalogue");
    }

    chooseDisplayPlatform(); // each benchmark prints the platform it got
    RemovalTimedApplication application(argc, argv);
    BenchWindow bench(temporary.filePath(QStringLiteral("preferences.ini")), package);
    CatalogueWindow* window = bench.window();
    CatalogueSession& session = window->session();
    application.countItemsWith([&session] { return session.itemCount(); });
    // Let go of before the window: the events of its closing are not counted.
    const auto uncounted = qScopeGuard([&application] { application.countItemsWith({}); });
    // The synthetic sources are not on disk: the opening's check would flag every item missing.
    session.missingFlags().cancel();
    DisplayList& display = session.displayList();
    const auto settle = [&] {
        turnUntil([&] { return !session.sorting().isSorting() && !display.isRebuilding(); }, 600000);
        turnFor(500);
    };
    settle();
    const std::size_t total = session.itemCount();
    const std::shared_ptr<CatalogueStore> store = session.store();
    std::atomic<long> commits { 0 };
    store
        ->submit([&](CatalogueStore& s) {
            sqlite3_commit_hook(
                s.database().handle(),
                [](void* counter) {
                    ++*static_cast<std::atomic<long>*>(counter);
                    return 0;
                },
                &commits);
        })
        .get();

    // Every other displayed item, as a selection the user made.
    ItemSelection chosen = session.emptySelection();
    const std::size_t stride = std::max<std::size_t>(1, std::size_t(1.0 / fraction + 0.5));
    for (std::size_t i = 0; i < display.rows().size(); i += stride)
        chosen.insertRow(display.rows()[i]);
    const std::size_t removed = chosen.size();
    std::vector<ItemID> removedIDs;
    for (Row row : display.rows()) {
        if (chosen.containsRow(row))
            removedIDs.push_back(session.library().ids()[row]);
    }
    session.replaceSelection(std::move(chosen));
    settle();
    const long baseKiB = procStatusKiB("VmRSS");

    AppCommands& commands = *window->commands();
    auto step = [&](MenuCommand command, const std::function<bool()>& ended) {
        StepFigures figures;
        commands.refresh();
        QAction* action = commands.action(command);
        if (!action->isEnabled())
            throw std::runtime_error("the menu item is dimmed");
        application.takeLongest();
        application.takeLogged();
        const long commitsBefore = commits;
        const bool peakRestarted = restartResidentPeak();
        long peakKiB = procStatusKiB("VmRSS");
        const auto heapTopBefore = reinterpret_cast<std::uintptr_t>(sbrk(0));
        std::optional<Clock::time_point> arrival;
        double processorArrival = 0;
        long paintsBefore = 0;
        double mergedBefore = 0;
        QMetaObject::invokeMethod(
            &session,
            [&] {
                arrival = Clock::now();
                processorArrival = threadMilliseconds();
                paintsBefore = application.paints();
                application.takeMerges();
                mergedBefore = application.mergeProcessor();
                action->trigger();
            },
            Qt::QueuedConnection);
        if (!turnUntil([&] { return arrival && application.paints() > paintsBefore; }, 10000))
            throw std::runtime_error("the command caused no repaint");
        figures.commandProcessorMilliseconds
            = application.lastPaintProcessor() - processorArrival - (application.mergeProcessor() - mergedBefore);
        figures.repaintMilliseconds
            = std::chrono::duration<double, std::milli>(application.lastPaintEnd() - *arrival).count();
        figures.processorMilliseconds = application.lastPaintProcessor() - processorArrival;
        figures.arrivalSeconds = std::chrono::duration<double>(arrival->time_since_epoch()).count();
        figures.repaintSeconds = std::chrono::duration<double>(application.lastPaintEnd().time_since_epoch()).count();
        if (!turnUntil(
                [&] {
                    if (!peakRestarted)
                        peakKiB = std::max(peakKiB, procStatusKiB("VmRSS"));
                    return session.itemRemoval().runningSteps() == 0 && ended();
                },
                3600000))
            throw std::runtime_error("the step did not end");
        figures.endMilliseconds = millisecondsSince(*arrival);
        if (peakRestarted)
            peakKiB = std::max(peakKiB, procStatusKiB("VmHWM"));
        figures.heapTopRiseMiB
            = (double(reinterpret_cast<std::uintptr_t>(sbrk(0))) - double(heapTopBefore)) / 1048576.0;
        figures.longestEvent = application.takeLongest();
        for (const auto& [began, event] : application.takeLogged())
            figures.slowEvents.emplace_back(std::chrono::duration<double>(began.time_since_epoch()).count(), event);
        figures.merges = application.takeMerges();
        figures.peakMiB = double(peakKiB - baseKiB) / 1024.0;
        figures.commits = commits - commitsBefore;
        settle();
        return figures;
    };

    // Each step's figures as it ends: the baseline after them takes long at a million items.
    std::printf("display: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("items: %zu, removed: %zu (every %zu%s)\n", total, removed, stride, stride == 2 ? "nd" : "th");
    auto report = [](const char* name, const StepFigures& figures, const char* end) {
        std::printf("%s: command to repaint %.1f ms (main thread processor %.1f ms; goal: under 16 ms); %s %.0f ms; "
                    "longest event until then %s; memory peak %.0f MiB above the open catalogue; %ld store "
                    "transactions\n",
            name, figures.repaintMilliseconds, figures.processorMilliseconds, end, figures.endMilliseconds,
            qPrintable(describe(figures.longestEvent)), figures.peakMiB, figures.commits);
        std::printf("  command to repaint without the merges that landed meanwhile: main thread processor %.1f ms "
                    "(goal: under 8 ms)\n",
            figures.commandProcessorMilliseconds);
        if (const auto& merged = figures.merges; merged.count > 0)
            std::printf("  merges over the step: %ld, main thread processor %.1f ms in all; worst %.1f ms (%.1f ms "
                        "wall); worst from a merge to the end of the repaint after it %.1f ms (goal: under 8 ms)\n",
                merged.count, merged.processorMilliseconds, merged.worst.processorMilliseconds,
                merged.worst.milliseconds,
                merged.worstFrames.empty() ? 0.0 : merged.worstFrames.front().processorMilliseconds);
        if (const auto& frames = figures.merges.frameProcessorMilliseconds; !frames.empty())
            std::printf("  frames that showed merged items: %zu, main thread processor median %.1f ms, 95th "
                        "percentile %.1f ms, 99th %.1f ms\n",
                frames.size(), median(frames), percentile(frames, 0.95), percentile(frames, 0.99));
        if (figures.merges.count > 0)
            std::printf("  the window's heap top rose %.1f MiB over the step\n", figures.heapTopRiseMiB);
        for (const auto& frame : figures.merges.worstFrames)
            std::printf("    a frame of %.1f ms from %.3f s to %.3f s\n", frame.processorMilliseconds,
                frame.startSeconds, frame.endSeconds);
        std::printf("  command at %.3f s, repaint ended at %.3f s\n", figures.arrivalSeconds, figures.repaintSeconds);
        std::printf("  events over 16 ms: %zu\n", figures.slowEvents.size());
        for (const auto& [began, event] : figures.slowEvents)
            std::printf("    at %.3f s: %s\n", began, qPrintable(describe(event)));
        std::fflush(stdout);
    };
    application.logEventsAbove(16);
    const StepFigures removal = step(MenuCommand::removeFromCatalogue, [] { return true; });
    report("remove", removal, "ready undo payload after");
    const auto afterRemoval = counted(*store);
    if (session.itemCount() != total - removed || display.size() != total - removed
        || afterRemoval.first != std::int64_t(total - removed) || afterRemoval.second != std::int64_t(removed))
        throw std::runtime_error("the removal left another catalogue than asked");
    const StepFigures undo = step(MenuCommand::undo, [&] { return session.itemCount() == total; });
    report("undo", undo, "items back after");
    for (ItemID id : removedIDs) {
        if (!session.library().contains(session.itemRemoval().resolveRestoredID(id)))
            throw std::runtime_error("an item did not come back under its new id");
    }
    if (counted(*store) != std::make_pair(std::int64_t(total), std::int64_t(0)))
        throw std::runtime_error("the undo left another catalogue than the first");
    const StepFigures redo = step(MenuCommand::redo, [&] { return session.itemCount() == total - removed; });
    report("redo", redo, "removed again after");
    if (counted(*store) != afterRemoval)
        throw std::runtime_error("the redo left another catalogue than the removal");
    const StepFigures again = step(MenuCommand::undo, [&] { return session.itemCount() == total; });
    report("undo again", again, "items back after");

    // The baseline: the same rows deleted and the same tombstones written, nothing kept for an undo.
    std::vector<ItemID> current;
    std::vector<QString> tombstones;
    const auto [access, rootPaths] = session.sourceAccess().rootAccessSnapshot();
    for (ItemID id : removedIDs) {
        const ItemID now = session.itemRemoval().resolveRestoredID(id);
        current.push_back(now);
        if (const auto item = session.library().item(now))
            if (const auto path = SourceAccess::resolveItemURL(*item, access, rootPaths))
                tombstones.push_back(ImportPipeline::resolvedPath(*path));
    }
    const auto baselineStart = Clock::now();
    store
        ->submit([&](CatalogueStore& s) {
            s.deleteItems(current);
            s.addRemovedFiles(tombstones);
        })
        .get();
    const double baseline = millisecondsSince(baselineStart);
    if (counted(*store) != afterRemoval)
        throw std::runtime_error("the baseline left another catalogue than the removal");

    std::printf("baseline (the same deletions and tombstones through the store, nothing kept): %.0f ms; removal to a "
                "ready payload / baseline: %.2f\n",
        baseline, removal.endMilliseconds / baseline);
    return 0;
}

} // namespace Trovella::Bench
