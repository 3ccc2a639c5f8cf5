/*
 * Turns a day count into a sweep policy in two ways: a strict lookup that can fail, and a lenient
 * read of the settings that always lands on some policy.
 */
#include "ScratchSweepPolicy.h"

#include <QSettings>

namespace Trovella {

std::optional<ScratchSweepPolicy> scratchSweepPolicyFromRaw(long long days)
{
    for (ScratchSweepPolicy policy : allScratchSweepPolicies) {
        if (rawValue(policy) == days)
            return policy;
    }
    return std::nullopt;
}

ScratchSweepPolicy currentScratchSweepPolicy(const QSettings& settings)
{
    const QVariant stored = settings.value(QLatin1String(scratchSweepPolicyKey));
    // Tested before the conversion, because an invalid QVariant converts to 0 and an absent
    // preference would then read as never.
    if (!stored.isValid())
        return ScratchSweepPolicy::week;
    switch (stored.toLongLong()) {
    case 0:
        return ScratchSweepPolicy::never;
    case 30:
        return ScratchSweepPolicy::month;
    case 90:
        return ScratchSweepPolicy::quarter;
    default:
        return ScratchSweepPolicy::week;
    }
}

} // namespace Trovella
