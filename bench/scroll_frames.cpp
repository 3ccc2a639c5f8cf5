/*
 * Turns a wheel over a view and times each turn from the posted event to the end of the paint it
 * causes. The application subclass sees events as they are dispatched and counts the paints
 * finished after a wheel event; the scrolling loop posts one event, turns the event loop until
 * that count rises, then waits out the rest of the frame. The platform has to be chosen before the
 * application is constructed, as Qt reads the variable then.
 */
#include "scroll_frames.h"

#include "bench_support.h"

#include "BranwickUI/AppStyle.h"
#include "app/session/ThumbnailLoader.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Trovella::Bench {

std::string chooseDisplayPlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return "QT_QPA_PLATFORM=" + qEnvironmentVariable("QT_QPA_PLATFORM").toStdString() + " (as set)";
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return "xcb on DISPLAY " + qEnvironmentVariable("DISPLAY").toStdString();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return "offscreen (no DISPLAY: no real display to paint on)";
}

FrameTimingApplication::FrameTimingApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // The window's own style, as its scroll bars are drawn with it on every scroll step.
    setStyle(new BranwickUI::AppStyle);
}

bool FrameTimingApplication::notify(QObject* receiver, QEvent* event)
{
    if (receiver == m_watched) {
        // A paint before the wheel event reaches the viewport has another cause, such as an
        // arriving thumbnail, and does not end a frame.
        if (event->type() == QEvent::Wheel)
            wheelDelivered = true;
        else if (event->type() == QEvent::Paint && wheelDelivered)
            m_paintedInDispatch = true;
    }
    // Dispatches nest: the viewport's paint is sent while an event of the top-level widget is
    // handled. The depth lets the paint be noted inside and the time be taken when the outermost
    // call returns.
    ++m_depth;
    const bool result = QApplication::notify(receiver, event);
    // The paint is sent from within the top-level widget's update, which flushes to the display
    // before it returns.
    if (--m_depth == 0 && m_paintedInDispatch) {
        m_paintedInDispatch = false;
        lastPaintEnd = Clock::now();
        lastPaintEndProcessor = threadMilliseconds();
        ++paintsAfterWheel;
    }
    return result;
}

namespace {
constexpr double frameInterval = 1000.0 / 60.0;
constexpr int rowsPerWheel = 3;

// Turns the event loop until done() or the deadline, sleeping while nothing happens, so that the
// waiting costs the main thread no processor time of its own.
template <class Done> void turnUntil(Clock::time_point deadline, Done done)
{
    // The wait below sleeps until something arrives, so without this timer a quiet loop would
    // sleep past the deadline. The deadline is fixed, so the timer is started again only when it
    // is no longer running.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done() && Clock::now() < deadline) {
        // Whole milliseconds, rounded up: a timer that fires early would leave the wait unwoken.
        if (!wake.isActive())
            wake.start(int(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void turnUntil(Clock::time_point deadline)
{
    turnUntil(deadline, [] { return false; });
}
} // namespace

FrameTimes scrollByWheel(FrameTimingApplication& application, const ScrolledView& scrolled, int frames, bool warm)
{
    QAbstractScrollArea& view = *scrolled.view;
    QScrollBar* bar = view.verticalScrollBar();
    application.watch(view.viewport());
    // The angle that scrolls three rows: the slider moves lines × single step per 120.
    const double units = rowsPerWheel * scrolled.rowUnits;
    // With 100 units to a row, a single step of 20 and 3 lines per 120, three rows are 300 units
    // and the angle is 120 × 300 / (3 × 20) = 600. It is at least 1, since an angle of 0 would
    // scroll nothing.
    const int angle = std::max(
        1, int(std::lround(120.0 * units / (QApplication::wheelScrollLines() * std::max(1, bar->singleStep())))));
    const QPointF inside(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0);

    FrameTimes times;
    const int startValue = bar->value();
    for (int frame = 0; frame < frames && bar->value() < bar->maximum(); ++frame) {
        if (warm) {
            turnUntil(Clock::now() + std::chrono::seconds(10), [&] { return scrolled.loader->pendingCount() == 0; });
            // A quiet frame: the paints the arrivals caused are done before the wheel turns.
            turnUntil(Clock::now() + std::chrono::microseconds(std::int64_t(frameInterval * 1000)));
        }
        // Cleared before the post, so that a paint still pending from the last frame is not
        // counted for this one.
        application.wheelDelivered = false;
        const std::uint64_t paints = application.paintsAfterWheel;
        const auto posted = Clock::now();
        const double postedProcessor = threadMilliseconds();
        QCoreApplication::postEvent(view.viewport(),
            new QWheelEvent(inside, view.viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -angle), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false));
        turnUntil(posted + std::chrono::seconds(10), [&] { return application.paintsAfterWheel != paints; });
        if (application.paintsAfterWheel == paints)
            break;
        times.milliseconds.push_back(
            std::chrono::duration<double, std::milli>(application.lastPaintEnd - posted).count());
        times.processorMilliseconds.push_back(application.lastPaintEndProcessor - postedProcessor);
        for (ItemID id : scrolled.visibleItems()) {
            ++times.cellsShown;
            if (!scrolled.loader->hasAnswer(id))
                ++times.cellsBlank;
        }
        // A frame of 10 ms is followed by about 6.7 ms of turning, one longer than the interval by
        // none.
        turnUntil(posted + std::chrono::microseconds(std::int64_t(frameInterval * 1000)));
    }
    application.watch(nullptr);
    if (!times.milliseconds.empty())
        times.rowsPerFrame = double(bar->value() - startValue) / scrolled.rowUnits / double(times.milliseconds.size());
    return times;
}

void printFrameTimes(const char* label, FrameTimes times, const char* goal)
{
    if (times.milliseconds.empty()) {
        std::printf("%s: no frames\n", label);
        return;
    }
    // Sorts in place, which disturbs just this function's own copy of the times. Of 10 values, p
    // 0.5 gives index 5, the sixth smallest; p 1.0 gives 10, which is held to 9, the largest.
    const auto percentile = [](std::vector<double>& values, double p) {
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
    };
    std::vector<double>& wall = times.milliseconds;
    std::vector<double>& processor = times.processorMilliseconds;
    std::printf("%s: p50 %.2f ms, p95 %.2f ms, max %.2f ms (goal: %s; %zu frames of %.2f rows, %zu of %zu visible "
                "cells without their thumbnail at the end of the frame)\n",
        label, percentile(wall, 0.5), percentile(wall, 0.95), percentile(wall, 1.0), goal, wall.size(),
        times.rowsPerFrame, times.cellsBlank, times.cellsShown);
    std::printf("  of which the main thread's processor time: p50 %.2f ms, p95 %.2f ms, max %.2f ms\n",
        percentile(processor, 0.5), percentile(processor, 0.95), percentile(processor, 1.0));
    std::fflush(stdout);
}

} // namespace Trovella::Bench
