#pragma once

// The session's time: the wall clock for what is recorded (when a folder was last checked) and
// alarms on the monotonic clock for what waits (the pause between two checks of the watched
// folders). The application uses the system's; tests move a clock of their own by hand, so that
// nothing waits for real seconds.
//
// Thread affinity: GUI thread only. Owner: whoever made the session's services; it outlives them.

#include "Branwick/Date.h"

#include <chrono>
#include <functional>
#include <memory>

namespace Trovella {

class SessionClock {
public:
    // Destroying an alarm before it rings cancels it.
    class Alarm {
    public:
        virtual ~Alarm() = default;
    };

    virtual ~SessionClock() = default;
    virtual Branwick::Date now() const = 0;
    // Calls ring once, on this thread, after delay has passed on the monotonic clock (also across a
    // system sleep), unless the alarm is destroyed first.
    virtual std::unique_ptr<Alarm> after(std::chrono::milliseconds delay, std::function<void()> ring) = 0;

    // The system's clocks; one for the process.
    static SessionClock& system();
};

} // namespace Trovella
