#pragma once

// The sources that are folders, by file-system identity (device and inode), so that a folder reached
// under another path than the one stored (a bind mount, a stored spelling that is not canonical) is
// found as the source it is with one stat, not one stat per source. Files are never matched this
// way: a hard link is a name of its own that the user sees, not another spelling of the same file.
//
// Owned by CatalogueStore and used on its executor only. Built on first use from the stored paths;
// the store tells it about the sources it adds and drops everything when sources are relinked or
// removed. What it remembers is checked against the disk before it is trusted.

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace Trovella {

class FolderIdentities {
public:
    // The stored path of a source folder that is the folder at path (which no source stores as
    // such), or none. storedPaths lists every source path; isStored tells whether one still is.
    std::optional<QString> find(const QString& path, const std::function<std::vector<QString>()>& storedPaths,
        const std::function<bool(const QString&)>& isStored);

    // A source with this path was stored.
    void added(const QString& path);
    // Sources changed in a way not told here: rebuilt on next use.
    void reset();

private:
    using Identity = std::pair<dev_t, ino_t>;
    static std::optional<Identity> folderIdentity(const QString& path);
    void remember(const QString& path);

    bool m_built = false;
    std::map<Identity, QString> m_byIdentity;
    std::vector<QString> m_unresolved; // sources that could not be read (offline): tried again on a miss
};

} // namespace Trovella
