#include "SortComparator.h"

#include "FinderCollator.h"

namespace Branwick {

int finderCompare(const QString& left, const QString& right)
{
    return FinderCollator::forThisThread().compare(left, right);
}

namespace {
    template <class T>
    int natural(const T& a, const T& b)
    {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
}

int compare(const SortComparator& comparator, const SortKeys& a, const SortKeys& b)
{
    int result = 0;
    switch (comparator.field) {
    case SortField::name:
        result = finderCompare(a.name, b.name);
        break;
    case SortField::kind:
        result = natural(a.kind, b.kind);
        break;
    case SortField::size:
        result = natural(a.size, b.size);
        break;
    case SortField::captureDate:
        result = natural(a.captureDate, b.captureDate);
        break;
    case SortField::modifiedDate:
        result = natural(a.modifiedDate, b.modifiedDate);
        break;
    case SortField::duration:
        result = natural(a.duration, b.duration);
        break;
    case SortField::label:
        result = natural(a.label, b.label);
        break;
    case SortField::rating:
        result = natural(a.rating, b.rating);
        break;
    case SortField::path:
        result = finderCompare(a.path, b.path);
        break;
    }
    return comparator.ascending ? result : -result;
}

} // namespace Branwick
