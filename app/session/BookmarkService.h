#pragma once

// Remembers files and folders across launches and starts and stops access to them. On Linux every
// reachable path is accessible; the bookmark is a blob of our own that records enough identity to
// notice a moved or replaced item. Access calls are balanced, so tests can count them.
// Thread affinity: any thread for the implementation in this folder; fakes may be GUI-thread only.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Trovella {

class BookmarkService {
public:
    struct Resolved {
        QString path;
        bool isStale = false; // the bookmark should be made again
    };

    virtual ~BookmarkService() = default;
    virtual std::optional<QByteArray> createBookmark(const QString& path) = 0;
    virtual std::optional<Resolved> resolve(const QByteArray& bookmark) = 0;
    virtual bool startAccess(const QString& path) = 0;
    virtual void stopAccess(const QString& path) = 0;
};

} // namespace Trovella
