/*
 * Measures the list view over an existing catalogue: the first painted list, wheel scrolling,
 * select-all and sorting by header click. Everything runs on the main thread with one session and
 * one list, and the stages follow each other on the same widget. Background work such as sorting
 * or loading thumbnails is waited for by processing events in short rounds until the session or
 * loader reports it done, with a time limit on the waits that follow the opening. Direct repaints
 * then close most of the measurements, so the times include the drawing.
 */
#include "list_bench.h"

#include "bench_support.h"
#include "scroll_frames.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/Sorting.h"
#include "app/session/ThumbnailLoader.h"
#include "app/ui/ListModel.h"
#include "app/ui/ListTab.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Trovella::Bench {

int runList(const QString& catalogueDir, int argc, char** argv)
{
    // Has to come before the application object, because Qt settles on its platform when that is
    // constructed.
    const std::string platform = chooseDisplayPlatform();
    FrameTimingApplication application(argc, argv);
    const QString package = QDir(catalogueDir).absolutePath();
    CatalogueSession session(SessionServices {});
    // The time to the first list is counted from here as well, so it includes the opening and the
    // wait for its sort.
    const auto start = Clock::now();
    const double openMilliseconds = openForBenchmark(session, package);
    // The opening's own sort and display rebuild may still run in the background.
    while (session.sorting().isSorting() || session.displayList().isRebuilding())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    ListTab list(session, nullptr);
    // The list only asks for a sort; this connection has the session carry it out. Without it the
    // header clicks below would change nothing and each would wait for its full time limit.
    QObject::connect(&list, &ListTab::sortRequested, &session, [&session](const SortOrder& order) {
        session.sorting().setSortOrder(order);
        session.sorting().applyListSortOrder();
    });
    list.resize(1400, 900);
    const auto shown = Clock::now();
    list.show();
    // repaint draws at once instead of queueing an update, so the next reading includes the first
    // paint.
    list.viewport()->repaint();
    const double firstPaint = millisecondsSince(shown);
    const auto visibleItems = [&] {
        std::vector<ItemID> ids;
        const int first = list.rowAt(0);
        const int last = list.rowAt(list.viewport()->height() - 1);
        for (int row = std::max(first, 0); row <= last && row >= 0; ++row) {
            // Rows for which the model has no item are left out, so the thumbnail wait doesn't
            // depend on them.
            if (const std::optional<ItemID> id = list.listModel().idAt(row))
                ids.push_back(*id);
        }
        return ids;
    };
    auto visibleAnswered = [&] {
        const std::vector<ItemID> ids = visibleItems();
        return std::all_of(ids.begin(), ids.end(), [&](ItemID id) { return list.thumbnailLoader().hasAnswer(id); });
    };
    // The minute runs from the start of the opening, not from here.
    while (!visibleAnswered() && millisecondsSince(start) < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Draws once more now that the thumbnails have answered, so the time to the first list
    // includes painting them.
    list.viewport()->repaint();
    const double firstList = millisecondsSince(start);

    // Warm frames over one stretch, cold ones over another that nothing has read before.
    QScrollBar* bar = list.verticalScrollBar();
    // When scrolling by pixel the bar counts pixels, so one row is as many units as it is high;
    // when scrolling by item one row is one unit.
    const double rowUnits = list.verticalScrollMode() == QAbstractItemView::ScrollPerPixel
        ? double(list.verticalHeader()->defaultSectionSize())
        : 1.0;
    const ScrolledView scrolled { &list, &list.thumbnailLoader(), visibleItems, rowUnits };
    // Jumps to a fraction of the bar's range, then waits up to 30 seconds until the visible
    // thumbnails have answered and the loader has nothing pending, so the timed frames start from
    // rest. With a range of 1000000, 0.1 lands at 100000.
    const auto scrollFrom = [&](double fraction) {
        bar->setValue(int(double(bar->maximum()) * fraction));
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while ((!visibleAnswered() || list.thumbnailLoader().pendingCount() > 0) && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const int frames = 300;
    scrollFrom(0.1);
    const FrameTimes warm = scrollByWheel(application, scrolled, frames, true);
    scrollFrom(0.5);
    const FrameTimes cold = scrollByWheel(application, scrolled, frames, false);

    std::printf("items: %zu; display: %s\n", session.itemCount(), platform.c_str());
    std::printf("open: %.1f ms\n", openMilliseconds);
    std::printf("first list: %.1f ms (its first paint %.1f ms)\n", firstList, firstPaint);
    printFrameTimes("wheel scroll, warm, event to painted frame", warm, "p95 under 8 ms");
    printFrameTimes("wheel scroll, cold, event to painted frame", cold, "p95 under 12 ms");

    // Select-all in the table: Qt's selection, the session's bits and the repaint. One run is at
    // the mercy of the machine's other work: the best and the worst of several, after a warm-up.
    constexpr int selectRuns = 5;
    // Starts above any real time, so the first counted run replaces it.
    double selectAll = 1e300;
    double selectProcessor = 1e300;
    double selectProcessorWorst = 0;
    std::size_t selected = 0;
    // Counts up to and including the limit: run 0 is the warm-up and isn't recorded, which leaves
    // the five that are.
    for (int run = 0; run <= selectRuns; ++run) {
        // Clearing, painting and draining the events first keeps what the previous run left behind
        // out of the timed span.
        list.clearSelection();
        list.viewport()->repaint();
        QCoreApplication::processEvents();
        const auto selectBegin = Clock::now();
        const double selectProcessorStart = threadMilliseconds();
        list.selectAll();
        list.viewport()->repaint();
        const double wall = millisecondsSince(selectBegin);
        const double processor = threadMilliseconds() - selectProcessorStart;
        // Read from the session, not from the table, which shows that the selection has reached
        // it.
        selected = session.selection().size();
        if (run > 0) {
            selectAll = std::min(selectAll, wall);
            selectProcessor = std::min(selectProcessor, processor);
            selectProcessorWorst = std::max(selectProcessorWorst, processor);
        }
    }
    std::printf("select-all in the table: %.1f ms, main thread processor time %.1f ms (worst %.1f ms of %d runs; "
                "goal under 8 ms; %zu selected)\n",
        selectAll, selectProcessor, selectProcessorWorst, selectRuns, selected);
    list.clearSelection();

    // Header clicks: the click itself, then the event loop until the list shows the new order.
    for (const ListColumn column : { ListColumn::size, ListColumn::tags, ListColumn::dimensions, ListColumn::name }) {
        // Noted before the click. Right after it the sort and the rebuild may both look idle
        // because neither has begun, so the loop below also waits for the generation to change.
        const std::uint64_t generation = session.displayList().generation();
        const auto begin = Clock::now();
        // Emitting the signal directly stands in for a mouse click. Directly connected handlers
        // run before this line returns, and their time is what the click figure holds.
        Q_EMIT list.horizontalHeader()->sectionClicked(int(column));
        const double click = millisecondsSince(begin);
        // Begins only after the click has been timed, so that the click itself doesn't count as a
        // stall of the wait.
        StallWatch stalls;
        stalls.tick();
        while ((session.sorting().isSorting() || session.displayList().isRebuilding()
                   || session.displayList().generation() == generation)
            && millisecondsSince(begin) < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            stalls.tick();
        }
        // Draws the new order at once, so the time shown ends with the sorted rows painted, not
        // merely ready.
        list.viewport()->repaint();
        const double shownAfter = millisecondsSince(begin);
        std::printf("header sort by %s: click held the main thread %.1f ms, longest stall after it %.1f ms, "
                    "shown after %.1f ms\n",
            listColumns()[std::size_t(column)].title, click, stalls.longest(), shownAfter);
    }
    return 0;
}

} // namespace Trovella::Bench
