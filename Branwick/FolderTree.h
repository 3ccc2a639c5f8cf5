#pragma once

// The sources panel's outline: each source folder under the folders of its path on disk (the
// path scaffold), its subfolders below it with the number of items each holds, and one group for
// the items added as single files.
//
// Plain values and a pure builder; any thread.

#include "FolderTerm.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Branwick {

struct FolderTree {
    // One folder of a source's path: an absolute path (or a "root:" key) and the text shown.
    struct PathNode {
        QString key;
        QString label;
        bool operator==(const PathNode&) const = default;
    };

    struct Row {
        FolderTerm term; // what a click on the row selects
        QString label;
        int count = 0; // items in the row's subtree; 0 for path scaffold rows
        int depth = 0;
        bool hasChildren = false;
        std::optional<int> parentIndex; // position in rows of the parent; none at depth 0
        bool isOffline = false; // a source whose volume is not reachable
        bool isLooseGroup = false; // the individual-files group
        bool isPathScaffold = false; // a folder of a source's path, above the source
        QString id() const { return term.id(); }
        bool operator==(const Row&) const = default;
    };

    std::vector<Row> rows; // depth first, each parent directly before its descendants

    static const FolderTree& empty();
    bool isEmpty() const { return rows.empty(); }
    bool operator==(const FolderTree&) const = default;
};

namespace FolderTreeBuilder {

inline constexpr std::int64_t looseGroupRootID = FolderTerm::looseGroupRootID;
inline constexpr std::int64_t scaffoldRootID = FolderTerm::scaffoldRootID;
QString looseGroupLabel(); // "Individual Files"

// Items of one source at one path ("a/b/c.jpg"; only the part before the last "/" matters),
// counted count times.
struct Entry {
    std::int64_t rootID = 0;
    QString relativePath;
    int count = 1;
    bool operator==(const Entry&) const = default;
};

// Sources whose id is in looseRootIDs are single files and go to the group row; extraRootIDs get
// a source row even without entries. A source with a scaffold but no entries (none of its items
// passes, or it has none left) keeps its place as scaffold rows down to its folder.
FolderTree build(const std::vector<Entry>& entries,
    const std::map<std::int64_t, std::vector<FolderTree::PathNode>>& scaffolds,
    const std::set<std::int64_t>& looseRootIDs, const std::set<std::int64_t>& offlineRootIDs,
    const std::set<std::int64_t>& extraRootIDs = {});

} // namespace FolderTreeBuilder

// The scaffold of a source at path: the volume first (a mounted volume by its name, else the
// startup volume), then each folder down to the source folder itself.
std::vector<FolderTree::PathNode> rootPathNodes(const QString& path);

// The name shown for the volume mounted at "/"; fixed for the process after its first use.
QString startupVolumeName();

} // namespace Branwick
