#pragma once

// What a duplicate or similar-images scan has to work on, and how the duplicate scan groups what
// is stored: the work lists of the hasher and of the print generator built from the scope's items
// (only items that still lack a hash or a current print, and whose file can be reached), each with
// the count of items that need checking but cannot be reached; and the grouping of items by equal
// content or pixel hashes.
//
// Stateless functions. The builders run on any thread; they read their arguments and the file
// system only. Never throw.

#include "DuplicateHasher.h"
#include "SimilarityScanner.h"

#include "app/model/MediaItem.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace Trovella::ScanEntries {

// The file path of an item, or none when it cannot be resolved.
using Resolve = std::function<std::optional<QString>(const MediaItem& item)>;

template <class Entry> struct Work {
    std::vector<Entry> entries;
    std::int64_t excluded = 0; // wanted, unreachable and never checked before
};

// An image whose type is a camera-RAW type; an unknown or absent type is not RAW.
bool isRAW(const MediaItem& item);

Work<DuplicateHasher::Entry> makeDuplicateEntries(const std::vector<MediaItem>& items, const Resolve& resolve);
// storedPrintHashes: item id → the content hash its stored print was made from.
Work<SimilarityScanner::Entry> makeSimilarityEntries(const std::vector<MediaItem>& items,
    const std::map<std::int64_t, QString>& storedPrintHashes, const Resolve& resolve);

struct DuplicateGroup {
    enum class Tier { identicalFiles, identicalImages };
    std::int64_t id = 0; // the smallest member id
    Tier tier = Tier::identicalFiles;
    std::vector<std::int64_t> itemIDs; // oldest first
    bool operator==(const DuplicateGroup&) const = default;
};

// Items joined by chains of equal content or pixel hashes, two or more to a group, largest first.
std::vector<DuplicateGroup> groupDuplicates(const std::vector<MediaItem>& items);

} // namespace Trovella::ScanEntries
