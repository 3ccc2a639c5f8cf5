#pragma once

// A calendar system with the time zone its days are reckoned in: what date rules, facets and the
// capture clock of an item work with. A plain value; copies are independent and may be used from
// any thread.

#include "Date.h"

#include <QCalendar>
#include <QTimeZone>

#include <cstdint>
#include <optional>

namespace Branwick {

enum class CalendarUnit { day, weekOfYear, month, year };

struct Calendar {
    QCalendar system = QCalendar(); // Gregorian unless chosen otherwise
    QTimeZone timeZone = QTimeZone::systemTimeZone();

    // The user's calendar: Gregorian in the system time zone.
    static Calendar current() { return Calendar(); }
    // The zone that is offsetSeconds east of GMT; none where the platform refuses the offset
    // (beyond 14 hours either way).
    static std::optional<QTimeZone> fixedOffsetZone(std::int64_t offsetSeconds);

    // The instants at which the calendar day holding instant begins and the next day begins;
    // none when the platform cannot represent that day.
    std::optional<std::pair<Date, Date>> dayBounds(Date instant) const;
    bool isSameDay(Date a, Date b) const;
    // instant moved by count units, the wall-clock time kept and the day clamped to the end of a
    // shorter month; none when the result lies beyond what the calendar can represent.
    std::optional<Date> adding(CalendarUnit unit, std::int64_t count, Date instant) const;
};

} // namespace Branwick
