#pragma once

// One folder a window can be restricted to: a source and a folder path below it. A plain value;
// its id is the decimal source id, U+0001, then the path.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <tuple>

namespace Branwick {

struct FolderTerm {
    // Pseudo sources: the group of items added as single files, and the folders above a source.
    static constexpr std::int64_t looseGroupRootID = -1;
    static constexpr std::int64_t scaffoldRootID = -2;

    std::int64_t rootID = 0;
    QString relativePath; // components joined by "/", no "/" at either end; empty: the source itself

    QString id() const { return QString::number(rootID) + QChar(0x0001) + relativePath; }

    // Whether an item of that source (looseGroupRootID for a single-file source) at that relative
    // path lies in this folder, or below it with includeSubfolders.
    bool matches(std::int64_t itemRootID, QStringView itemPath, bool includeSubfolders) const;

    bool operator==(const FolderTerm&) const = default;
    bool operator<(const FolderTerm& other) const
    {
        return std::tie(rootID, relativePath) < std::tie(other.rootID, other.relativePath);
    }
};

size_t qHash(const FolderTerm& term, size_t seed = 0);

} // namespace Branwick
