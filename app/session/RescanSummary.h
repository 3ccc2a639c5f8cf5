#pragma once

// What a finished rescan did, for its alert and for lastRescanSummary. A plain value.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>

namespace Trovella {

struct RescanSummary {
    std::int64_t added = 0;
    std::int64_t updated = 0;
    std::int64_t skippedRemoved = 0; // new files left out because removed from the catalogue before
    std::int64_t missing = 0; // items flagged missing after the rescan, whole catalogue
    std::int64_t unreachableSources = 0;
    std::int64_t moved = 0;
    std::int64_t tagsRefreshed = 0;
    std::set<std::int64_t> relinkCandidateRootIDs; // folders gone from a mounted volume
    std::int64_t skippedUnspellable = 0; // files left out because their names are not UTF-8

    // The alert's lines, in order: Added, Updated, Missing, then the others that are not zero.
    QStringList lines() const;
    // The alert's informative text: the lines joined with " · ".
    QString informativeText() const;
    // The one source "Reset Folder Path…" can repoint: set only when exactly one is a candidate.
    std::optional<std::int64_t> sourceToRepoint() const;
    // "OK", then "Show Missing Files" and "Reset Paths…" when items are missing, then
    // "Reset Folder Path…" when one source can be repointed.
    QStringList buttons() const;

    bool operator==(const RescanSummary&) const = default;
};

} // namespace Trovella
