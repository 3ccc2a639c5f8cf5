/*
 * Orders two items by one key: names and paths go through the Finder collation, the other keys
 * through natural(), and the direction is applied once at the end.
 */
#include "SortComparator.h"

#include "FinderCollator.h"

namespace Branwick {

int finderCompare(const QString& left, const QString& right)
{
    return FinderCollator::forThisThread().compare(left, right);
}

namespace {
// Needs only operator<; values of which neither is less count as equal.
template <class T> int natural(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

int compare(const SortComparator& comparator, const SortKeys& a, const SortKeys& b)
{
    int result = 0;
    switch (comparator.key) {
    case SortKey::name:
        result = finderCompare(a.name, b.name);
        break;
    case SortKey::kind:
        result = natural(a.kind, b.kind);
        break;
    case SortKey::size:
        result = natural(a.size, b.size);
        break;
    case SortKey::captureDate:
        result = natural(a.captureDate, b.captureDate);
        break;
    case SortKey::modifiedDate:
        result = natural(a.modifiedDate, b.modifiedDate);
        break;
    case SortKey::duration:
        result = natural(a.duration, b.duration);
        break;
    case SortKey::label:
        result = natural(a.label, b.label);
        break;
    case SortKey::rating:
        result = natural(a.rating, b.rating);
        break;
    case SortKey::path:
        result = finderCompare(a.path, b.path);
        break;
    // QString's own comparison goes by UTF-16 units, which would put characters beyond U+FFFF
    // before U+FF01.
    case SortKey::tagNames:
        // Code point order, as UTF-8 bytes compare.
        result = natural(a.tagNames.toUtf8(), b.tagNames.toUtf8());
        break;
    case SortKey::pixelCount:
        result = natural(a.pixelCount, b.pixelCount);
        break;
    }
    // Ties stay 0 in both directions. Replacement values turn too: an unknown size of -1 comes
    // first ascending, last descending.
    return comparator.ascending ? result : -result;
}

} // namespace Branwick
