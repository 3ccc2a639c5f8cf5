#pragma once

// The bookmark service for Linux. A bookmark is a small versioned JSON blob of our own: the
// canonical path, whether it is a folder, and the item's identity (device, inode and, where the file
// system records it, birth time). Resolving tries the stored path first; a different item there
// makes the bookmark stale, a folder gone from its path is looked for among its old siblings (a
// rename in place on the same file system), and anything else that is gone resolves to none. There
// is no sandbox, so access only has to exist; start and stop are counted per path so tests can check
// that they balance.
// Thread affinity: any thread; the access counts are locked inside. Owned by whoever creates it
// (the application keeps one).

#include "app/session/BookmarkService.h"

#include <QHash>
#include <QMutex>

namespace Trovella {

class FileBookmarkService : public BookmarkService {
public:
    FileBookmarkService();
    ~FileBookmarkService() override;
    FileBookmarkService(const FileBookmarkService&) = delete;
    FileBookmarkService& operator=(const FileBookmarkService&) = delete;

    // None when the path is not absolute or nothing can be read there.
    std::optional<QByteArray> createBookmark(const QString& path) override;
    // None for a blob that is not ours (or of a newer version) and for an item that is gone.
    std::optional<Resolved> resolve(const QByteArray& bookmark) override;
    // False, and nothing counted, when nothing exists at the path.
    bool startAccess(const QString& path) override;
    // A stop without a matching start is ignored.
    void stopAccess(const QString& path) override;

    // Starts not yet stopped; a trailing "/" and the Unicode spelling do not matter.
    int accessCount(const QString& path) const;

private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_accessCounts;
};

} // namespace Trovella
