#pragma once

// One job of a window's serial job queue: a folder or a set of files to import, a rescan of the
// sources, or a duplicate or similar-images scan over a scope. A plain value.

#include "app/model/AnnotationTemplate.h"
#include "app/model/ImportCriteria.h"

#include "Branwick/LargeBlock.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace Trovella {

// The items a scan looks at: none means the whole catalogue; the label names the scope to people.
// The ids are shared and never changed once made, in no particular order: a scope of a million
// items passes from the command to the scan's thread and to the review as a pointer.
struct ScanScope {
    // Large scopes take blocks that huge pages can back: making one is then a pass over the ids, not
    // a page fault every 512 of them.
    using IDs = std::vector<std::int64_t, Branwick::UninitializedAllocator<std::int64_t>>;
    std::shared_ptr<const IDs> itemIDs;
    std::optional<QString> label;
    // Same label and same ids, whatever their order.
    bool operator==(const ScanScope& other) const
    {
        if (label != other.label || bool(itemIDs) != bool(other.itemIDs))
            return false;
        if (!itemIDs || itemIDs == other.itemIDs)
            return true;
        IDs mine = *itemIDs, theirs = *other.itemIDs;
        std::sort(mine.begin(), mine.end());
        std::sort(theirs.begin(), theirs.end());
        return mine == theirs;
    }
};

// Where an import's items go and how they are filtered and annotated.
struct ImportTarget {
    std::optional<std::int64_t> albumID; // a manual album that receives the items
    std::optional<std::int64_t> insertBefore; // an item before which they go in the manual order
    std::optional<ImportCriteria> criteria;
    std::optional<AnnotationTemplate> annotationTemplate;
    bool operator==(const ImportTarget&) const = default;
};

struct QueuedImport {
    struct Folder {
        QString path;
        ImportTarget target;
        bool operator==(const Folder&) const = default;
    };
    struct Files {
        QStringList paths;
        ImportTarget target;
        bool operator==(const Files&) const = default;
    };
    struct Rescan {
        std::optional<std::set<std::int64_t>> only; // none: every source
        bool operator==(const Rescan&) const = default;
    };
    struct FindDuplicates {
        ScanScope scope;
        bool operator==(const FindDuplicates&) const = default;
    };
    struct FindSimilarImages {
        ScanScope scope;
        bool operator==(const FindSimilarImages&) const = default;
    };

    std::variant<Folder, Files, Rescan, FindDuplicates, FindSimilarImages> job;
    bool operator==(const QueuedImport&) const = default;
};

} // namespace Trovella
