#pragma once

// How old a leftover scratch catalogue may get before the sweep deletes it. Raw values are days, as
// stored in the preference "unsavedAutoDeleteDays". A plain value; any thread.

#include <array>
#include <cstdint>
#include <optional>

class QSettings;

namespace Trovella {

enum class ScratchSweepPolicy : int { week = 7, month = 30, quarter = 90, never = 0 };

// In the order the settings picker shows them.
inline constexpr std::array<ScratchSweepPolicy, 4> allScratchSweepPolicies { ScratchSweepPolicy::week,
    ScratchSweepPolicy::month, ScratchSweepPolicy::quarter, ScratchSweepPolicy::never };

inline constexpr const char* scratchSweepPolicyKey = "unsavedAutoDeleteDays";

inline constexpr int rawValue(ScratchSweepPolicy policy) { return static_cast<int>(policy); }
// Days of 86400 seconds; 0 for never.
inline constexpr std::int64_t ageLimitSeconds(ScratchSweepPolicy policy)
{
    return std::int64_t(rawValue(policy)) * 86400;
}

// Exactly 0, 7, 30 or 90.
std::optional<ScratchSweepPolicy> scratchSweepPolicyFromRaw(long long days);
// From "unsavedAutoDeleteDays": absent is week; a stored value read as an integer gives never for
// 0 (a value that is not a number reads as 0), month for 30, quarter for 90 and week otherwise.
ScratchSweepPolicy currentScratchSweepPolicy(const QSettings& settings);

} // namespace Trovella
