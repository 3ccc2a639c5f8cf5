#include "list_bench.h"

#include "bench_support.h"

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
#include <ctime>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Trovella::Bench {

int runList(const QString& catalogueDir, int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString package = QDir(catalogueDir).absolutePath();
    CatalogueSession session(SessionServices {});
    const auto start = Clock::now();
    const double openMilliseconds = openForBenchmark(session, package);
    // The opening's own sort and display rebuild may still run in the background.
    while (session.sorting().isSorting() || session.displayList().isRebuilding())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    ListTab list(session, nullptr);
    QObject::connect(&list, &ListTab::sortRequested, &session, [&session](const SortOrder& order) {
        session.setSortOrder(order);
        session.sorting().applyListSortOrder();
    });
    list.resize(1400, 900);
    const auto shown = Clock::now();
    list.show();
    list.viewport()->repaint();
    const double firstPaint = millisecondsSince(shown);
    auto visibleAnswered = [&] {
        const int first = list.rowAt(0);
        const int last = list.rowAt(list.viewport()->height() - 1);
        for (int row = std::max(first, 0); row <= last && row >= 0; ++row) {
            const std::optional<ItemID> id = list.listModel().idAt(row);
            if (id && !list.thumbnailLoader().hasAnswer(*id))
                return false;
        }
        return true;
    };
    while (!visibleAnswered() && millisecondsSince(start) < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    list.viewport()->repaint();
    const double firstList = millisecondsSince(start);

    // Scrolling through the whole list at a steady speed: the same distance every frame.
    QScrollBar* bar = list.verticalScrollBar();
    const int frames = 3000;
    const double step = std::max(1.0, double(bar->maximum()) / frames);
    std::vector<double> times;
    times.reserve(frames);
    double frameProcessor = 0;
    for (int frame = 1; frame <= frames; ++frame) {
        const auto begin = Clock::now();
        const double processorBegin = threadMilliseconds();
        bar->setValue(int(std::min(double(bar->maximum()), frame * step)));
        list.viewport()->repaint();
        frameProcessor += threadMilliseconds() - processorBegin;
        times.push_back(millisecondsSince(begin));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
    }
    std::sort(times.begin(), times.end());
    auto percentile
        = [&](double p) { return times[std::min(times.size() - 1, std::size_t(p * double(times.size())))]; };

    std::printf("items: %zu\n", session.itemCount());
    std::printf("open: %.1f ms\n", openMilliseconds);
    std::printf("first list: %.1f ms (its first paint %.1f ms)\n", firstList, firstPaint);
    std::printf("scroll frames: p50 %.2f ms, p95 %.2f ms, max %.2f ms, main thread's processor time %.2f ms a "
                "frame (%d frames; goal p95 under 8 ms)\n",
        percentile(0.5), percentile(0.95), times.back(), frameProcessor / frames, frames);

    // Select-all in the table: Qt's selection, the session's bits and the repaint.
    const auto selectBegin = Clock::now();
    list.selectAll();
    list.viewport()->repaint();
    const double selectAll = millisecondsSince(selectBegin);
    std::printf("select-all in the table: %.1f ms (%zu selected)\n", selectAll, session.selection().size());
    list.clearSelection();

    // Header clicks: the click itself, then the event loop until the list shows the new order.
    for (const ListColumn column : { ListColumn::size, ListColumn::tags, ListColumn::dimensions, ListColumn::name }) {
        const std::uint64_t generation = session.displayList().generation();
        const auto begin = Clock::now();
        Q_EMIT list.horizontalHeader()->sectionClicked(int(column));
        const double click = millisecondsSince(begin);
        StallWatch stalls;
        stalls.tick();
        while ((session.sorting().isSorting() || session.displayList().isRebuilding()
                   || session.displayList().generation() == generation)
            && millisecondsSince(begin) < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            stalls.tick();
        }
        list.viewport()->repaint();
        const double shownAfter = millisecondsSince(begin);
        std::printf("header sort by %s: click held the main thread %.1f ms, longest stall after it %.1f ms, "
                    "shown after %.1f ms\n",
            listColumns()[std::size_t(column)].title, click, stalls.longest(), shownAfter);
    }
    return 0;
}

} // namespace Trovella::Bench
