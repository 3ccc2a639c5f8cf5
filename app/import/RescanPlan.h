#pragma once

// What a rescan of one source has to do, from comparing a fresh scan with the known files. A plain
// value; relative paths are NFC, as items store them.

#include "Branwick/FinderTag.h"
#include "Branwick/ScannedFile.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <vector>

namespace Trovella::ImportPipeline {

struct RescanPlan {
    std::vector<Branwick::ScannedFile> filesToProcess; // changed and new files, in scan order
    std::int64_t addedCount = 0;
    std::int64_t changedCount = 0;
    std::int64_t skippedRemovedCount = 0; // new files left out because tombstoned
    std::int64_t unspellableCount = 0; // files left out because their names are not UTF-8
    QSet<QString> changedPaths;
    QHash<QString, std::vector<Branwick::FinderTag>> tagUpdates; // unchanged files, tags now on disk
    QSet<QString> vanishedPaths; // known, not found by the scan
    std::vector<Branwick::ScannedFile> addedFiles; // the new files, in scan order

    bool operator==(const RescanPlan&) const = default;
};

} // namespace Trovella::ImportPipeline
