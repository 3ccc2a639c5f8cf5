/*
 * Maps the glass size choices to and from their stored numbers and to the texts shown for them.
 */
#include "MagnifierCoverage.h"

#include <cmath>

namespace Branwick {

std::optional<MagnifierCoverage> magnifierCoverageFromRaw(long long raw)
{
    for (MagnifierCoverage coverage : allMagnifierCoverages) {
        // Compared as long long, so an oversized number is not cut down to a matching one.
        if (rawValue(coverage) == raw)
            return coverage;
    }
    return std::nullopt;
}

QString title(MagnifierCoverage coverage)
{
    switch (coverage) {
    case MagnifierCoverage::standard:
        return QStringLiteral("Standard");
    case MagnifierCoverage::medium:
        return QStringLiteral("Medium");
    case MagnifierCoverage::large:
        return QStringLiteral("Large");
    case MagnifierCoverage::extraLarge:
        return QStringLiteral("Extra Large");
    case MagnifierCoverage::huge:
        return QStringLiteral("Huge");
    }
    return {};
}

QString help(MagnifierCoverage coverage)
{
    // The raw value is a percentage, hence 0.7 for 70 points at 100: huge, 357, gives 249.9, shown
    // as 250.
    const long points = std::lround(0.7 * rawValue(coverage));
    const long pixels = std::lround(1.4 * rawValue(coverage));
    return QStringLiteral("%1 pt at 100 %, showing %2 pixels").arg(points).arg(pixels);
}

} // namespace Branwick
