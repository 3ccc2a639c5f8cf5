#pragma once

// One comparator of a sort order: a sort field in a direction. Text fields compare in Finder order
// (case-insensitive, digits by value, locale-aware). A plain value.

#include "SortField.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>

namespace Branwick {

// What a comparator orders by: the nine sort fields, in their order, then two keys that only the
// list view's columns sort by: the tag names joined with ", " in plain text order, and the stored
// pixel count (width × height, an unknown side counting 0).
enum class SortKey { name, kind, size, captureDate, modifiedDate, duration, label, rating, path, tagNames, pixelCount };

inline constexpr SortKey sortKey(SortField field)
{
    return static_cast<SortKey>(static_cast<int>(field));
}
// The sort field of a key; none for the list-only keys.
inline constexpr std::optional<SortField> sortField(SortKey key)
{
    if (key == SortKey::tagNames || key == SortKey::pixelCount)
        return std::nullopt;
    return static_cast<SortField>(static_cast<int>(key));
}

struct SortComparator {
    SortKey key = SortKey::name;
    bool ascending = true;

    constexpr SortComparator() = default;
    constexpr SortComparator(SortField field, bool ascending)
        : key(sortKey(field))
        , ascending(ascending)
    {
    }
    constexpr SortComparator(SortKey key, bool ascending)
        : key(key)
        , ascending(ascending)
    {
    }
    // The field this comparator sorts by, whatever its direction; none for a list-only key.
    constexpr std::optional<SortField> field() const { return sortField(key); }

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
    QString tagNames;
    std::int64_t pixelCount = 0;
};

// Negative when a sorts before b under the comparator, zero when equal.
int compare(const SortComparator& comparator, const SortKeys& a, const SortKeys& b);

} // namespace Branwick
