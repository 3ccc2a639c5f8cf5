#pragma once

// What the catalogue knows of one file, as a rescan compares it with the disk. A plain value;
// maps of them are keyed by the item's NFC path relative to its source.

#include "Branwick/Date.h"
#include "Branwick/FinderTag.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Trovella::ImportPipeline {

struct KnownFile {
    std::optional<std::int64_t> fileSize;
    std::optional<Branwick::Date> modifiedAt;
    std::vector<Branwick::FinderTag> tags;

    // Whether a file of that size and date counts as changed: sizes differ (known against unknown
    // included) or the dates are more than a second apart (known against unknown included). Tags
    // do not count.
    bool differs(std::optional<std::int64_t> size, std::optional<Branwick::Date> modified) const;

    bool operator==(const KnownFile&) const = default;
};

// Both unknown, or both known and at most one second apart: file systems and copies round
// modification times differently.
bool datesClose(const std::optional<Branwick::Date>& a, const std::optional<Branwick::Date>& b);

} // namespace Trovella::ImportPipeline
