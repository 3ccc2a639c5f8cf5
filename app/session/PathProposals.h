#pragma once

// What a search of a folder for the files of missing items proposes, and what pointing a source at
// another folder would find. Plain values.

#include "ItemRow.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Trovella {

// One missing item and where its file was found.
struct PathProposal {
    ItemID itemID = 0;
    QString name;
    QString oldRelativePath;
    QString newRelativePath; // below the folder of rootID, or below the searched folder without one
    std::optional<std::int64_t> rootID; // the deepest source holding the file; none when no source does
    bool operator==(const PathProposal&) const = default;
};

// The result of one search.
struct PathProposals {
    std::optional<std::int64_t> destinationRootID; // the source the searched folder belongs to
    QString destinationPath; // the searched folder, canonical, without a trailing "/"
    // The searched folder as chosen, when it belongs to no source: it becomes one when a proposal
    // without a source is applied.
    std::optional<QString> newRootFolder;
    std::optional<std::int64_t> newRootID; // that source, once made
    std::vector<PathProposal> proposals; // by name (code points of the composed form), then id
    std::int64_t unmatched = 0; // missing items without a proposal

    // Changes whenever the list of proposals does: the path, "-", then the ids as "[12, 40]".
    QString identity() const;
    bool operator==(const PathProposals&) const = default;
};

// What a folder holds of a source's files.
struct RelinkPreview {
    std::int64_t matched = 0; // catalogued relative paths found there
    std::int64_t newHere = 0; // media files there the source does not catalogue, not tombstoned
    std::int64_t wouldGoMissing = 0; // catalogued relative paths not found there
    bool operator==(const RelinkPreview&) const = default;
};

} // namespace Trovella
