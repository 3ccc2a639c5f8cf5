#include "grid_bench.h"

#include "bench_support.h"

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
#include <ctime>
#include <stdexcept>
#include <vector>

namespace Trovella::Bench {

int runGrid(const QString& catalogueDir, int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString package = QDir(catalogueDir).absolutePath();
    CatalogueSession session(SessionServices {});
    const auto start = Clock::now();
    const double openMilliseconds = openForBenchmark(session, package);

    GridTab grid(session);
    grid.resize(1400, 900);
    grid.show();
    // Every visible cell has its thumbnail's answer, then one full paint.
    auto visibleAnswered = [&] {
        const auto range = grid.visibleRange();
        for (std::size_t index = range.first; index < range.end; ++index) {
            const ItemID id = session.library().ids()[session.displayList().rows()[index]];
            if (!grid.thumbnailLoader().hasAnswer(id))
                return false;
        }
        return true;
    };
    while (!visibleAnswered() && millisecondsSince(start) < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    grid.viewport()->repaint();
    const double firstGrid = millisecondsSince(start);

    // Scrolling through the whole catalogue at a steady speed: the same distance every frame.
    QScrollBar* bar = grid.verticalScrollBar();
    const int frames = 3000;
    const double step = std::max(1.0, double(bar->maximum()) / frames);
    // Each step is longer than the viewport, so the window repaints the whole viewport every frame.
    std::vector<double> times;
    std::vector<double> cpuTimes;
    times.reserve(frames);
    cpuTimes.reserve(frames);
    for (int frame = 1; frame <= frames; ++frame) {
        const auto begin = Clock::now();
        const double cpuBegin = threadMilliseconds();
        bar->setValue(int(std::min(double(bar->maximum()), frame * step)));
        grid.viewport()->repaint();
        times.push_back(millisecondsSince(begin));
        cpuTimes.push_back(threadMilliseconds() - cpuBegin);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
    }
    auto percentile = [](std::vector<double>& values, double p) {
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
    };

    // A selection change ends when the grid has painted it, as the window shows it.
    auto timed = [&](auto&& work) {
        const auto begin = Clock::now();
        work();
        grid.viewport()->repaint();
        return millisecondsSince(begin);
    };
    const double selectAll = timed([&] { session.selectAll(); });
    const auto& rows = session.displayList().rows();
    const std::size_t span = std::min<std::size_t>(100000, rows.size());
    double range = 0;
    if (span > 0) {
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
        delete grid.makeContextMenu(session.library().ids()[rows[0]]);
        menu = millisecondsSince(begin);
    }
    const double band = timed([&] {
        // From the padding left of the first cell, over the first few cells.
        grid.rubberBand().dragChanged(QPointF(1, 1), QPointF(300, 300));
        grid.rubberBand().reset();
    });
    std::printf("items: %zu\n", session.itemCount());
    std::printf("open: %.1f ms\n", openMilliseconds);
    std::printf(
        "first grid: %.1f ms (goal within 1.2 x open + 100 ms = %.1f ms)\n", firstGrid, 1.2 * openMilliseconds + 100);
    const double p50 = percentile(times, 0.5);
    const double p95 = percentile(times, 0.95);
    std::printf("scroll frames: p50 %.2f ms, p95 %.2f ms, max %.2f ms (%d frames; goal p95 under 8 ms)\n", p50, p95,
        times.back(), frames);
    // On a busy machine the wall times above include waiting for a processor; this is the work.
    std::printf("scroll frames, main thread CPU: p50 %.2f ms, p95 %.2f ms\n", percentile(cpuTimes, 0.5),
        percentile(cpuTimes, 0.95));
    std::printf("select-all: %.1f ms (goal under 50 ms)\n", selectAll);
    std::printf("shift-range over %zu items: %.1f ms\n", span, range);
    std::printf("context menu inside the whole selection: %.1f ms\n", menu);
    std::printf("band started over the whole selection, to the repainted grid: %.1f ms\n", band);
    return 0;
}

} // namespace Trovella::Bench
