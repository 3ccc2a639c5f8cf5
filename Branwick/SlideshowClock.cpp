/*
 * Provides two clocks behind one interface: one backed by event-loop timers, one that computes due
 * times and fires them inside advance(). Both drop a timer from their map before calling it, so a
 * callback may schedule or cancel freely.
 */
#include "SlideshowClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Branwick {

namespace {

class SystemSlideshowClock : public SlideshowClock {
public:
    SystemSlideshowClock() { m_elapsed.start(); }
    double now() const override { return double(m_elapsed.nsecsElapsed()) / 1e9; }
    Handle schedule(double seconds, std::function<void()> fire) override
    {
        const Handle handle = m_next++;
        auto* timer = new QTimer(&m_owner);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // The timer is deleted later, not here, because this closure belongs to its connection and
        // is still running.
        QObject::connect(timer, &QTimer::timeout, &m_owner, [this, handle, timer, fire = std::move(fire)] {
            m_timers.erase(handle);
            timer->deleteLater();
            fire();
        });
        m_timers.emplace(handle, timer);
        // Rounds to whole milliseconds, so 0.0166 s becomes 17 ms; a negative delay becomes 0.
        timer->start(std::max(0, int(std::lround(seconds * 1000))));
        return handle;
    }
    void cancel(Handle handle) override
    {
        const auto found = m_timers.find(handle);
        if (found == m_timers.end())
            return;
        found->second->stop();
        found->second->deleteLater();
        m_timers.erase(found);
    }

private:
    QElapsedTimer m_elapsed;
    QObject m_owner;
    Handle m_next = 1;
    std::map<Handle, QTimer*> m_timers;
};

} // namespace

SlideshowClock& SlideshowClock::system()
{
    static auto* clock = new SystemSlideshowClock; // lives as long as the process; timers need no teardown order
    return *clock;
}

SlideshowClock::Handle ManualSlideshowClock::schedule(double seconds, std::function<void()> fire)
{
    const Handle handle = m_next++;
    m_timers.emplace(handle, Timer { m_now + std::max(0.0, seconds), std::move(fire) });
    return handle;
}

void ManualSlideshowClock::cancel(Handle handle)
{
    m_timers.erase(handle);
}

void ManualSlideshowClock::advance(double seconds)
{
    const double end = m_now + seconds;
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            // The tolerance absorbs rounding: ten advances of 0.1 add up to just under 1.0 and
            // must still fire a timer due at 1.0. The strict comparison lets the lower handle win
            // a tie, so equal times fire in scheduling order.
            if (it->second.due <= end + 1e-9 && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_timers.end())
            break;
        m_now = std::max(m_now, next->second.due);
        auto fire = std::move(next->second.fire);
        m_timers.erase(next);
        // The callback may add timers, and the next pass searches again, so a chain that
        // reschedules itself every 0.5 s runs four times in advance(2).
        fire();
    }
    m_now = end;
}

} // namespace Branwick
