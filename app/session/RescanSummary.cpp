/*
 * Turns a rescan's counts into the text and button labels of its alert; the candidate folders
 * decide, through sourceToRepoint, whether the last button appears.
 */
#include "RescanSummary.h"

namespace Trovella {

QStringList RescanSummary::lines() const
{
    QStringList lines { QStringLiteral("Added %1").arg(added), QStringLiteral("Updated %1").arg(updated),
        QStringLiteral("Missing %1").arg(missing) };
    if (moved >= 1)
        lines.append(QStringLiteral("Moved %1").arg(moved));
    if (tagsRefreshed >= 1)
        lines.append(QStringLiteral("Tags refreshed %1").arg(tagsRefreshed));
    if (skippedRemoved >= 1)
        lines.append(
            QStringLiteral("Skipped %1 (previously removed \u2014 import the files themselves to bring them back)")
                .arg(skippedRemoved));
    if (skippedUnspellable >= 1)
        lines.append(
            QStringLiteral("Skipped %1 (name not valid UTF-8 \u2014 rename to import)").arg(skippedUnspellable));
    // The second arg fills %2: a count of 1 gives "1 source unreachable", 3 gives "3 sources
    // unreachable".
    if (unreachableSources >= 1)
        lines.append(QStringLiteral("%1 source%2 unreachable")
                         .arg(unreachableSources)
                         .arg(unreachableSources == 1 ? QString() : QStringLiteral("s")));
    return lines;
}

QString RescanSummary::informativeText() const
{
    // Added 2, updated 0 and missing 1 give "Added 2 · Updated 0 · Missing 1".
    return lines().join(QStringLiteral(" \u00B7 "));
}

std::optional<std::int64_t> RescanSummary::sourceToRepoint() const
{
    // With two or more candidates there is no telling which one is meant, so the answer is none,
    // as it is for an empty set.
    if (relinkCandidateRootIDs.size() == 1)
        return *relinkCandidateRootIDs.begin();
    return std::nullopt;
}

QStringList RescanSummary::buttons() const
{
    QStringList buttons { QStringLiteral("OK") };
    if (missing > 0)
        buttons << QStringLiteral("Show Missing Files") << QStringLiteral("Reset Paths\u2026");
    // Tests whether an id is present, not its value, so an id of 0 would count too.
    if (sourceToRepoint())
        buttons << QStringLiteral("Reset Folder Path\u2026");
    return buttons;
}

} // namespace Trovella
