#include "Calendar.h"

#include <QDateTime>

#include <cmath>

namespace Branwick {

namespace {
// QDateTime counts milliseconds in 64 bits; keep well inside that and inside what a double
// holds exactly, so no conversion below can overflow.
constexpr double representableSeconds = 1e14;

std::optional<QDateTime> dateTime(Date instant, const QTimeZone& zone)
{
    const double seconds = instant.secondsSince1970;
    if (!std::isfinite(seconds) || std::abs(seconds) > representableSeconds)
        return std::nullopt;
    const QDateTime result = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000)), zone);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

// The exact instant of a wall-clock time whose milliseconds came from floor(): the fraction
// below the millisecond goes back on.
Date instantOf(const QDateTime& dateTime, double subMillisecond)
{
    return Date { double(dateTime.toMSecsSinceEpoch()) / 1000 + subMillisecond };
}
} // namespace

std::optional<QTimeZone> Calendar::fixedOffsetZone(std::int64_t offsetSeconds)
{
    if (offsetSeconds < QTimeZone::MinUtcOffsetSecs || offsetSeconds > QTimeZone::MaxUtcOffsetSecs)
        return std::nullopt;
    const QTimeZone zone { int(offsetSeconds) };
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

std::optional<std::pair<Date, Date>> Calendar::dayBounds(Date instant) const
{
    const std::optional<QDateTime> local = dateTime(instant, timeZone);
    if (!local)
        return std::nullopt;
    const QDate day = local->date();
    const QDateTime start = day.startOfDay(timeZone);
    const QDateTime next = day.addDays(1).startOfDay(timeZone);
    if (!start.isValid() || !next.isValid())
        return std::nullopt;
    return std::pair { instantOf(start, 0), instantOf(next, 0) };
}

bool Calendar::isSameDay(Date a, Date b) const
{
    const auto bounds = dayBounds(a);
    return bounds && bounds->first <= b && b < bounds->second;
}

std::optional<Date> Calendar::adding(CalendarUnit unit, std::int64_t count, Date instant) const
{
    const std::optional<QDateTime> local = dateTime(instant, timeZone);
    if (!local)
        return std::nullopt;
    const double subMillisecond = instant.secondsSince1970 - double(local->toMSecsSinceEpoch()) / 1000;
    // Beyond these counts the result leaves the representable years anyway.
    constexpr std::int64_t maximumDays = 40'000'000;
    // Compared without negating: the most negative count has no negation.
    const auto within = [count](std::int64_t limit) { return count >= -limit && count <= limit; };
    std::optional<QDate> day;
    const QDate from = local->date();
    switch (unit) {
    case CalendarUnit::day:
        if (within(maximumDays))
            day = from.addDays(count);
        break;
    case CalendarUnit::weekOfYear:
        if (within(maximumDays / 7))
            day = from.addDays(count * 7);
        break;
    case CalendarUnit::month:
        if (within(maximumDays / 28))
            day = from.addMonths(int(count), system);
        break;
    case CalendarUnit::year:
        if (within(maximumDays / 365))
            day = from.addYears(int(count), system);
        break;
    }
    if (!day || !day->isValid())
        return std::nullopt;
    const QDateTime moved(*day, local->time(), timeZone);
    if (!moved.isValid())
        return std::nullopt;
    const Date result = instantOf(moved, subMillisecond);
    if (std::abs(result.secondsSince1970) > representableSeconds)
        return std::nullopt;
    return result;
}

} // namespace Branwick
