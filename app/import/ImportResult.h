#pragma once

// What one folder or file import did, for the session's summary and log. A plain value.

#include <cstdint>

namespace Trovella::ImportPipeline {

struct ImportResult {
    std::int64_t rootID = 0; // the folder's source; 0 for a file import
    std::int64_t scannedCount = 0; // media files found that pass the criteria, tombstoned ones included
    std::int64_t importedCount = 0; // items the store returned from all upserts
    double seconds = 0; // elapsed, monotonic clock
    std::int64_t tombstonedCount = 0; // left out because removed earlier; 0 for a file import
    // Media files left out because their names are not UTF-8 (they could not be found again); each
    // is logged. 0 for a file import, whose paths are texts already.
    std::int64_t unspellableCount = 0;
    // Folders and media files left out because they could not be read (permission denied); each
    // is logged. 0 for a file import.
    std::int64_t unreadableCount = 0;

    bool operator==(const ImportResult&) const = default;
};

} // namespace Trovella::ImportPipeline
