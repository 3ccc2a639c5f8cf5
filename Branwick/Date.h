#pragma once

// A point in time as seconds since 1970-01-01 00:00:00 UTC, the form the catalogue stores (REAL).
// A plain value: copy freely across threads.

#include <compare>

namespace Branwick {

struct Date {
    double secondsSince1970 = 0;

    // Seconds between 1970-01-01 and the reference date 2001-01-01 (UTC) that the JSON codings use.
    static constexpr double referenceDateOffset = 978307200.0;

    // The span a stored date may have: years 1 to 9999 in UTC. A date outside it (or not a number)
    // is damaged input, and would overflow the millisecond counts that formatting and time zones use.
    static constexpr double earliestSeconds = -62135596800.0; // 0001-01-01 00:00:00
    static constexpr double latestSeconds = 253402300799.0; // 9999-12-31 23:59:59
    static bool inRange(double secondsSince1970)
    {
        return secondsSince1970 >= earliestSeconds && secondsSince1970 <= latestSeconds;
    }

    static Date now();
    static Date fromSecondsSinceReferenceDate(double seconds) { return Date { seconds + referenceDateOffset }; }
    double secondsSinceReferenceDate() const { return secondsSince1970 - referenceDateOffset; }

    auto operator<=>(const Date&) const = default;
};

} // namespace Branwick
