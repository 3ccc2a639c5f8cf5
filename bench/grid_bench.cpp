/*
 * Drives a real grid widget over an opened catalogue and times each action up to the end of the
 * paint that shows it. The order matters: opening and the first paint share one clock, scrolling
 * follows from two separate places, and the selection timings come last, each starting from a view
 * already painted. One helper turns the visible range into item ids, and both the waits for
 * thumbnails and the scroll runs use it. Results are printed after the last measurement, so output
 * never falls between two of them.
 */
#include "grid_bench.h"

#include "bench_support.h"
#include "scroll_frames.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SelectionModel.h"
#include "app/session/ThumbnailLoader.h"
#include "app/ui/GridTab.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace Trovella::Bench {

int runGrid(const QString& catalogueDir, int argc, char** argv)
{
    // Has to come before the application is constructed, since Qt loads its platform plugin there.
    const std::string platform = chooseDisplayPlatform();
    FrameTimingApplication application(argc, argv);
    const QString package = QDir(catalogueDir).absolutePath();
    CatalogueSession session(SessionServices {});
    const auto start = Clock::now();
    const double openMilliseconds = openForBenchmark(session, package);

    GridTab grid(session);
    grid.resize(1400, 900);
    grid.show();
    const auto visibleItems = [&] {
        std::vector<ItemID> ids;
        const auto range = grid.visibleRange();
        const auto& rows = session.displayList().rows();
        // A display row is an index into the library's ids, not an id itself. The second bound
        // cuts a range that reaches past the rows: 0 to 40 over 25 rows gives 25 ids.
        for (std::size_t index = range.first; index < range.end && index < rows.size(); ++index)
            ids.push_back(session.library().ids()[rows[index]]);
        return ids;
    };
    // Every visible cell has its thumbnail's answer, then one full paint.
    auto visibleAnswered = [&] {
        const std::vector<ItemID> ids = visibleItems();
        // all_of is true for no items, so an empty grid counts as answered; the first wait
        // therefore also tests isRebuilding().
        return std::all_of(ids.begin(), ids.end(), [&](ItemID id) { return grid.thumbnailLoader().hasAnswer(id); });
    };
    // The first pass over the items may still be on the pool: the grid is shown with its rows.
    while ((session.displayList().isRebuilding() || !visibleAnswered()) && millisecondsSince(start) < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // repaint() paints before it returns, where update() would only queue the paint and leave it
    // out of the time.
    grid.viewport()->repaint();
    const double firstGrid = millisecondsSince(start);

    // Warm frames over one stretch, cold ones over another that nothing has read before.
    QScrollBar* bar = grid.verticalScrollBar();
    const ScrolledView scrolled { &grid, &grid.thumbnailLoader(), visibleItems, grid.layout().rowPitch() };
    const auto scrollFrom = [&](double fraction) {
        bar->setValue(int(double(bar->maximum()) * fraction));
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        // Waits for the loader's whole queue, not just the visible cells, so that leftover loads
        // do not run into the timed frames. After 30 seconds the run goes on regardless.
        while ((!visibleAnswered() || grid.thumbnailLoader().pendingCount() > 0) && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // At three rows an event, 300 events cover up to 900 rows. Starts at 0.1 and 0.5 keep the two
    // stretches apart when 0.4 of the scroll range is longer than that, which takes about 2,250
    // rows.
    const int frames = 300;
    scrollFrom(0.1);
    const FrameTimes warm = scrollByWheel(application, scrolled, frames, true);
    scrollFrom(0.5);
    const FrameTimes cold = scrollByWheel(application, scrolled, frames, false);

    // A selection change ends when the grid has painted it, as the window shows it.
    auto timed = [&](auto&& work) {
        const auto begin = Clock::now();
        work();
        grid.viewport()->repaint();
        return millisecondsSince(begin);
    };
    // Processor time is taken beside the elapsed time because the latter also counts any waiting
    // by the main thread.
    const double selectAllProcessorStart = threadMilliseconds();
    const double selectAll = timed([&] { session.selectAll(); });
    const double selectAllProcessor = threadMilliseconds() - selectAllProcessorStart;
    const auto& rows = session.displayList().rows();
    const std::size_t span = std::min<std::size_t>(100000, rows.size());
    double range = 0;
    if (span > 0) {
        // The plain click sets the end the range grows from, and is painted before the clock
        // starts so that only the extension is timed.
        session.selectionModel().clickItem(session.library().ids()[rows[0]], false, false);
        grid.viewport()->repaint();
        range
            = timed([&] { session.selectionModel().clickItem(session.library().ids()[rows[span - 1]], false, true); });
    }
    // Inside a selection of every item: a right-click's menu and the start of a band.
    session.selectAll();
    grid.viewport()->repaint();
    double menu = 0;
    if (!rows.empty()) {
        const auto begin = Clock::now();
        // The caller owns the menu. It is never shown, so the time covers building and destroying
        // it.
        delete grid.makeContextMenu(session.library().ids()[rows[0]]);
        menu = millisecondsSince(begin);
    }
    const double band = timed([&] {
        // From the padding left of the first cell, over the first few cells.
        grid.rubberBand().dragChanged(QPointF(1, 1), QPointF(300, 300));
        // Runs before the timed repaint, so the figure includes ending the band and the paint
        // shows the grid after it.
        grid.rubberBand().reset();
    });
    std::printf("items: %zu; display: %s\n", session.itemCount(), platform.c_str());
    std::printf("open: %.1f ms\n", openMilliseconds);
    std::printf(
        "first grid: %.1f ms (goal: within 1.2 x open + 100 ms = %.1f ms)\n", firstGrid, 1.2 * openMilliseconds + 100);
    printFrameTimes("wheel scroll, warm, event to painted frame", warm, "p95 under 8 ms");
    printFrameTimes("wheel scroll, cold, event to painted frame", cold, "p95 under 12 ms");
    std::printf(
        "select-all: %.1f ms, main thread processor time %.1f ms (goal under 8 ms)\n", selectAll, selectAllProcessor);
    std::printf("shift-range over %zu items: %.1f ms\n", span, range);
    std::printf("context menu inside the whole selection: %.1f ms\n", menu);
    std::printf("band started over the whole selection, to the repainted grid: %.1f ms\n", band);
    return 0;
}

} // namespace Trovella::Bench
