#pragma once

// Scrolling a view by wheel events and timing each from the event to the end of the paint it
// causes, as the grid and list benchmarks do.
//
// The platform is xcb on a real display when DISPLAY is set (Xvfb will do), offscreen otherwise.
// Each wheel event is posted through the event loop and scrolls three rows; its frame ends when
// the top-level widget's paint and flush that included the view's viewport have returned. Events
// are posted at most every 16.7 ms, as a wheel turned steadily, and the event loop turns between
// them, so thumbnails arriving meanwhile cost what they cost. Warm frames wait before the event
// until the view's thumbnail loader has answered everything it asked for, and a frame more; cold
// frames do not. Each frame also reports the main thread's processor time in it, which tells the
// window's own work from waiting for the display server or for a processor.

#include "app/session/ItemRow.h"

#include <QApplication>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QAbstractScrollArea;

namespace Trovella {
class ThumbnailLoader;
}

namespace Trovella::Bench {

// Sets QT_QPA_PLATFORM (unless the caller set it) and returns a description of the choice.
std::string chooseDisplayPlatform();

// Notes when a dispatch that painted the watched widget ends.
class FrameTimingApplication : public QApplication {
public:
    FrameTimingApplication(int& argc, char** argv);
    void watch(QWidget* viewport) { m_watched = viewport; }
    bool notify(QObject* receiver, QEvent* event) override;

    bool wheelDelivered = false;
    std::uint64_t paintsAfterWheel = 0;
    std::chrono::steady_clock::time_point lastPaintEnd;
    double lastPaintEndProcessor = 0; // this thread's processor time then, in milliseconds

private:
    QWidget* m_watched = nullptr;
    int m_depth = 0;
    bool m_paintedInDispatch = false;
};

struct ScrolledView {
    QAbstractScrollArea* view = nullptr;
    const ThumbnailLoader* loader = nullptr;
    // The items of the cells visible now.
    std::function<std::vector<ItemID>()> visibleItems;
    // Scroll bar units from one row to the next.
    double rowUnits = 1;
};

struct FrameTimes {
    std::vector<double> milliseconds;
    std::vector<double> processorMilliseconds; // the main thread's processor time in the same span
    double rowsPerFrame = 0;
    std::size_t cellsShown = 0; // visible cells at the end of each frame, summed
    std::size_t cellsBlank = 0; // of those, cells whose thumbnail had not arrived
};

// Scrolls down from the current position, frames wheel events of three rows each.
FrameTimes scrollByWheel(FrameTimingApplication& application, const ScrolledView& view, int frames, bool warm);

// "LABEL: p50 … ms, p95 … ms, max … ms (N frames, R rows a frame, B of C cells without thumbnail)",
// then the same percentiles of the main thread's processor time.
void printFrameTimes(const char* label, FrameTimes times, const char* goal);

} // namespace Trovella::Bench
