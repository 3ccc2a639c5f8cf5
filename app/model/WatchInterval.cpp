/*
 * Maps a stored number of seconds to a watch interval, first by exact match and then by distance,
 * and gives each interval its display text.
 */
#include "WatchInterval.h"

namespace Trovella {

std::optional<WatchInterval> watchIntervalFromRaw(std::int64_t seconds)
{
    for (WatchInterval interval : allWatchIntervals) {
        if (rawValue(interval) == seconds)
            return interval;
    }
    return std::nullopt;
}

WatchInterval watchIntervalFromSeconds(std::int64_t seconds)
{
    if (auto exact = watchIntervalFromRaw(seconds))
        return *exact;
    if (seconds < 0)
        return WatchInterval::never;
    // Negative values have already returned, so neither subtraction can overflow. 180 is 120 away
    // from both and becomes every minute; 181 becomes every five minutes.
    const std::int64_t toMinute = seconds > 60 ? seconds - 60 : 60 - seconds;
    const std::int64_t toFive = seconds > 300 ? seconds - 300 : 300 - seconds;
    return toMinute <= toFive ? WatchInterval::everyMinute : WatchInterval::everyFiveMinutes;
}

QString title(WatchInterval interval)
{
    switch (interval) {
    case WatchInterval::never:
        return QStringLiteral("Never");
    case WatchInterval::everyMinute:
        return QStringLiteral("Every Minute");
    case WatchInterval::everyFiveMinutes:
        return QStringLiteral("Every 5 Minutes");
    }
    return {};
}

} // namespace Trovella
