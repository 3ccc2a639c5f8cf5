/*
 * Decides by path text alone whether an item lies in a folder, and hashes the two fields that
 * equality compares.
 */
#include "FolderTerm.h"

#include <QHashFunctions>

namespace Branwick {

bool FolderTerm::matches(std::int64_t itemRootID, QStringView itemPath, bool includeSubfolders) const
{
    if (itemRootID != rootID)
        return false;
    if (relativePath.isEmpty())
        return includeSubfolders || !itemPath.contains(u'/');
    const qsizetype slash = itemPath.lastIndexOf(u'/');
    // An item directly in the source, such as "a.jpg", has an empty parent, which cannot equal the
    // non-empty relativePath here.
    const QStringView parent = slash < 0 ? QStringView() : itemPath.left(slash);
    if (parent == relativePath)
        return true;
    // "Trips" takes in "Trips/2024" but never "Tripsx".
    return includeSubfolders && parent.size() > relativePath.size() && parent.startsWith(relativePath)
        && parent[relativePath.size()] == u'/';
}

size_t qHash(const FolderTerm& term, size_t seed)
{
    return qHashMulti(seed, term.rootID, term.relativePath);
}

} // namespace Branwick
