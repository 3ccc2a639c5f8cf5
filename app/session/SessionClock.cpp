/*
 * Supplies the real clock: the date comes from Branwick, alarms from a single-shot Qt timer. The
 * alarm owns its timer by value, so destroying the alarm destroys the timer with it and the
 * callback can no longer run.
 */
#include "SessionClock.h"

#include <QTimer>

namespace Trovella {

namespace {

class TimerAlarm : public SessionClock::Alarm {
public:
    TimerAlarm(std::chrono::milliseconds delay, std::function<void()> ring)
    {
        m_timer.setSingleShot(true);
        // A precise timer: the pause is the interval itself, with no coalescing.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [ring = std::move(ring)] { ring(); });
        m_timer.start(delay);
    }

private:
    QTimer m_timer;
};

class SystemClock : public SessionClock {
public:
    Branwick::Date now() const override { return Branwick::Date::now(); }
    std::unique_ptr<Alarm> after(std::chrono::milliseconds delay, std::function<void()> ring) override
    {
        return std::make_unique<TimerAlarm>(delay, std::move(ring));
    }
};

} // namespace

SessionClock& SessionClock::system()
{
    // Built on the first call; later calls return the same object.
    static SystemClock clock;
    return clock;
}

} // namespace Trovella
