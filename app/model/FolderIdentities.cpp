/*
 * Finds the stored source folder that is the same directory as a given path by comparing device
 * and inode. The index is filled on the first find, after which added extends it until reset
 * empties it. A hit is rechecked against the disk, and a miss retries the paths that stat could
 * not read before.
 */
#include "FolderIdentities.h"

#include <QFile>

#include <sys/stat.h>

namespace Trovella {

std::optional<FolderIdentities::Identity> FolderIdentities::folderIdentity(const QString& path)
{
    struct stat info;
    if (stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return Identity { info.st_dev, info.st_ino };
}

void FolderIdentities::remember(const QString& path)
{
    struct stat info;
    // A failed stat does not tell whether the path is a folder, so the path is kept for a retry; a
    // readable file is simply dropped.
    if (stat(QFile::encodeName(path).constData(), &info) != 0) {
        m_unresolved.push_back(path);
        return;
    }
    if (S_ISDIR(info.st_mode))
        m_byIdentity.emplace(Identity { info.st_dev, info.st_ino }, path); // the first source wins
}

void FolderIdentities::added(const QString& path)
{
    if (m_built)
        remember(path);
}

void FolderIdentities::reset()
{
    m_built = false;
    m_byIdentity.clear();
    m_unresolved.clear();
}

std::optional<QString> FolderIdentities::find(const QString& path,
    const std::function<std::vector<QString>()>& storedPaths, const std::function<bool(const QString&)>& isStored)
{
    const std::optional<Identity> wanted = folderIdentity(path);
    if (!wanted)
        return std::nullopt;
    // A stale hit empties the index, and the second pass rebuilds it from storedPaths.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_built) {
            for (const QString& stored : storedPaths())
                remember(stored);
            m_built = true;
        }
        const auto found = m_byIdentity.find(*wanted);
        if (found == m_byIdentity.end())
            break;
        // Folders are replaced and volumes mounted elsewhere: what was remembered must still hold.
        if (isStored(found->second) && folderIdentity(found->second) == wanted)
            return found->second;
        reset();
    }
    // A volume mounted since: its sources can be read now.
    std::vector<QString> unresolved = std::move(m_unresolved);
    m_unresolved.clear();
    std::optional<QString> match;
    // The loop goes on after a match, so that remember indexes each path or puts it back in
    // m_unresolved.
    for (const QString& stored : unresolved) {
        remember(stored);
        if (!match && folderIdentity(stored) == wanted && isStored(stored))
            match = stored;
    }
    return match;
}

} // namespace Trovella
