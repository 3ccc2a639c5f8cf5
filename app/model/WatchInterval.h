#pragma once

// How often a source folder is watched for new files; raw values are seconds (roots.watch_interval).

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace Trovella {

enum class WatchInterval : int { never = 0, everyMinute = 60, everyFiveMinutes = 300 };

inline constexpr std::array<WatchInterval, 3> allWatchIntervals { WatchInterval::never, WatchInterval::everyMinute,
    WatchInterval::everyFiveMinutes };

inline constexpr int rawValue(WatchInterval interval) { return static_cast<int>(interval); }

// Exactly 0, 60 or 300.
std::optional<WatchInterval> watchIntervalFromRaw(std::int64_t seconds);
// Any stored number of seconds: negative is never, otherwise the nearest of the three
// (ties go to the shorter interval), so an odd stored value still loads.
WatchInterval watchIntervalFromSeconds(std::int64_t seconds);
// "Never", "Every Minute", "Every 5 Minutes".
QString title(WatchInterval interval);

} // namespace Trovella
