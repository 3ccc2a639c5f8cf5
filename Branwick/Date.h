#pragma once

// A point in time as seconds since 1970-01-01 00:00:00 UTC, the form the catalogue stores (REAL).
// A plain value: copy freely across threads.

#include <compare>

namespace Branwick {

struct Date {
    double secondsSince1970 = 0;

    // Seconds between 1970-01-01 and the reference date 2001-01-01 (UTC) that the JSON codings use.
    static constexpr double referenceDateOffset = 978307200.0;

    static Date now();
    static Date fromSecondsSinceReferenceDate(double seconds) { return Date { seconds + referenceDateOffset }; }
    double secondsSinceReferenceDate() const { return secondsSince1970 - referenceDateOffset; }

    auto operator<=>(const Date&) const = default;
};

} // namespace Branwick
