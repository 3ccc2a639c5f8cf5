/*
 * Compares a file's size and date with its catalogue entry to detect changes.
 */
#include "KnownFile.h"

#include <cmath>

namespace Trovella::ImportPipeline {

bool datesClose(const std::optional<Branwick::Date>& a, const std::optional<Branwick::Date>& b)
{
    // Past this check both dates are set, so dereferencing them is valid.
    if (!a || !b)
        return !a && !b;
    return std::abs(a->secondsSince1970 - b->secondsSince1970) <= 1.0;
}

bool KnownFile::differs(std::optional<std::int64_t> size, std::optional<Branwick::Date> modified) const
{
    return fileSize != size || !datesClose(modifiedAt, modified);
}

} // namespace Trovella::ImportPipeline
