#pragma once

// One comparator of a sort order: a sort field in a direction. Text fields compare in Finder order
// (case-insensitive, digits by value, locale-aware). A plain value.

#include "SortField.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>

namespace Branwick {

struct SortComparator {
    SortField field = SortField::name;
    bool ascending = true;

    bool operator==(const SortComparator&) const = default;
};

// Finder-like text order: negative, zero or positive. Safe on any thread.
int finderCompare(const QString& left, const QString& right);

// The sort keys of one item, with the replacement values for what is missing.
struct SortKeys {
    QString name;
    int kind = 0;
    std::int64_t size = -1;
    double captureDate = -1e300;
    double modifiedDate = -1e300;
    double duration = -1;
    int label = 0;
    int rating = 0;
    QString path;
};

// Negative when a sorts before b under the comparator, zero when equal.
int compare(const SortComparator& comparator, const SortKeys& a, const SortKeys& b);

} // namespace Branwick
