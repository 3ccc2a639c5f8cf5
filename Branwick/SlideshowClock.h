#pragma once

// The time a slideshow runs on: a monotonic reading and one-shot timers. The running show, its
// players and its heads-up display take one, so tests drive them on a clock they advance by hand.
// Thread affinity: main thread only; timers fire there. Owner: whoever makes the show (the process
// clock lives for the whole process).

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

namespace Branwick {

class SlideshowClock {
public:
    using Handle = std::uint64_t;
    virtual ~SlideshowClock() = default;
    // Seconds on a monotonic scale.
    virtual double now() const = 0;
    // Calls fire once, seconds from now; 0 never fires. cancel() before then keeps it from firing.
    virtual Handle schedule(double seconds, std::function<void()> fire) = 0;
    virtual void cancel(Handle handle) = 0;

    // The process's clock: the steady clock and event-loop timers.
    static SlideshowClock& system();
};

// A clock that moves only when told: advance() fires every timer that falls due, in time order.
class ManualSlideshowClock : public SlideshowClock {
public:
    double now() const override { return m_now; }
    Handle schedule(double seconds, std::function<void()> fire) override;
    void cancel(Handle handle) override;
    void advance(double seconds);
    std::size_t pendingCount() const { return m_timers.size(); }

private:
    struct Timer {
        double due = 0;
        std::function<void()> fire;
    };
    double m_now = 0;
    Handle m_next = 1;
    std::map<Handle, Timer> m_timers;
};

} // namespace Branwick
