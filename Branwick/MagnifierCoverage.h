#pragma once

// How much of the picture the magnifier glass covers, as a percentage of the standard glass: the
// preference "magnifierCoverage", kept as the raw integer. The magnification does not depend on
// it. A plain value; any thread.

#include <QString>

#include <array>
#include <optional>

namespace Branwick {

enum class MagnifierCoverage : int { standard = 100, medium = 150, large = 200, extraLarge = 300, huge = 357 };

inline constexpr std::array<MagnifierCoverage, 5> allMagnifierCoverages { MagnifierCoverage::standard,
    MagnifierCoverage::medium, MagnifierCoverage::large, MagnifierCoverage::extraLarge, MagnifierCoverage::huge };

inline constexpr const char* magnifierCoverageKey = "magnifierCoverage";

inline constexpr int rawValue(MagnifierCoverage coverage)
{
    return static_cast<int>(coverage);
}
// Exactly one of the five raw values.
std::optional<MagnifierCoverage> magnifierCoverageFromRaw(long long raw);
// "Standard", "Medium", "Large", "Extra Large", "Huge".
QString title(MagnifierCoverage coverage);
// "70 pt at 100 %, showing 140 pixels" for standard: 0.7 and 1.4 times the raw value, rounded
// half away from zero.
QString help(MagnifierCoverage coverage);

} // namespace Branwick
