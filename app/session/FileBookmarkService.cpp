/*
 * Turns a path into a JSON blob holding the path and the identity of the item there, and back into
 * a path. Creating goes from canonical path to identity to encode; resolving decodes, looks at the
 * stored path and compares identities, and searches the siblings only when that path is missing.
 * Access counting is separate from bookmarks: its map of counts is the only state of the service,
 * and the mutex guards it.
 */
#include "FileBookmarkService.h"

#include "Branwick/PathForm.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace Trovella {

namespace {

    // decode accepts this number alone, so raising it makes every blob stored before resolve to
    // none unless decode also learns to read the old form.
    constexpr int blobVersion = 1;
    constexpr const char* versionKey = "trovellaBookmark";
    // Siblings looked at when a folder is gone from its path; a bigger parent is not searched through.
    constexpr int siblingSearchLimit = 10000;

    struct BirthTime {
        std::int64_t seconds = 0;
        std::uint32_t nanoseconds = 0;
        bool operator==(const BirthTime&) const = default;
    };

    // An empty birth means the time is unknown, which sameObject treats differently from a time
    // that differs.
    struct Identity {
        bool isFolder = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::optional<BirthTime> birth;
    };

    struct Bookmark {
        QString path;
        Identity identity;
    };

    // Only missing starts the sibling search. Unreadable, as when a parent folder denies access,
    // does not tell whether the item still exists.
    enum class Lookup { found, missing, unreadable };

    // Fills identity only when it returns found. With followLinks a symbolic link gives the
    // identity of its target, otherwise its own.
    Lookup identityAt(const QString& path, bool followLinks, Identity& identity)
    {
        const QByteArray native = QFile::encodeName(path);
        struct statx info = {};
        const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
        if (statx(AT_FDCWD, native.constData(), flags, STATX_TYPE | STATX_INO | STATX_BTIME, &info) == 0) {
            identity.isFolder = S_ISDIR(info.stx_mode);
            identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
            identity.inode = info.stx_ino;
            // The mask tells which fields were really filled in. Without this test, the zeros of a
            // file system that records no birth time would pass for a real time and match each
            // other.
            if (info.stx_mask & STATX_BTIME)
                identity.birth = BirthTime { info.stx_btime.tv_sec, info.stx_btime.tv_nsec };
            else
                identity.birth.reset();
            return Lookup::found;
        }
        // A kernel without statx answers ENOSYS; the older calls give the same identity but no
        // birth time. If they fail too, the errno tested below is theirs.
        if (errno == ENOSYS) {
            struct stat fallback;
            const int result
                = followLinks ? stat(native.constData(), &fallback) : lstat(native.constData(), &fallback);
            if (result == 0) {
                identity = Identity { S_ISDIR(fallback.st_mode) != 0, fallback.st_dev, fallback.st_ino, std::nullopt };
                return Lookup::found;
            }
        }
        // ENOTDIR means that a part of the path is no longer a folder: with /a/b now a plain file,
        // /a/b/c is missing too.
        return errno == ENOENT || errno == ENOTDIR ? Lookup::missing : Lookup::unreadable;
    }

    // A remounted volume can come back under another device number, so when both sides know the
    // birth time it decides instead of the device.
    bool sameObject(const Identity& stored, const Identity& current)
    {
        if (stored.inode != current.inode || stored.isFolder != current.isFolder)
            return false;
        if (stored.birth && current.birth)
            return *stored.birth == *current.birth;
        // Reached when either side lacks a birth time, for instance a blob made where none was
        // recorded.
        return stored.device == current.device;
    }

    QString withoutTrailingSlash(QString path)
    {
        // The size test keeps the root "/" whole, while "/a//" becomes "/a".
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path;
    }

    QByteArray encode(const Bookmark& bookmark)
    {
        nlohmann::ordered_json object;
        object[versionKey] = blobVersion;
        object["path"] = bookmark.path.toStdString();
        object["folder"] = bookmark.identity.isFolder;
        object["device"] = bookmark.identity.device;
        object["inode"] = bookmark.identity.inode;
        // An unknown birth time leaves the key out, and decode reads a missing key as unknown.
        if (bookmark.identity.birth)
            object["birth"] = { bookmark.identity.birth->seconds, bookmark.identity.birth->nanoseconds };
        // By default dump throws on text that is not valid UTF-8; this handler writes a
        // replacement character instead.
        const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return QByteArray(text.data(), qsizetype(text.size()));
    }

    std::optional<Bookmark> decode(const QByteArray& blob)
    {
        // The last argument turns exceptions off: broken text gives a discarded value, which fails
        // the object test below.
        const nlohmann::json object = nlohmann::json::parse(blob.cbegin(), blob.cend(), nullptr, false);
        if (!object.is_object())
            return std::nullopt;
        const auto version = object.find(versionKey);
        if (version == object.end() || !version->is_number_integer() || version->get<int>() != blobVersion)
            return std::nullopt;
        const auto path = object.find("path");
        const auto folder = object.find("folder");
        const auto device = object.find("device");
        const auto inode = object.find("inode");
        // Types are checked before any get, which would throw on a wrong one. Device and inode
        // must be unsigned, so a negative number is refused.
        if (path == object.end() || !path->is_string() || folder == object.end() || !folder->is_boolean()
            || device == object.end() || !device->is_number_unsigned() || inode == object.end()
            || !inode->is_number_unsigned())
            return std::nullopt;
        Bookmark bookmark;
        bookmark.path = QString::fromStdString(path->get<std::string>());
        if (!bookmark.path.startsWith(QLatin1Char('/')))
            return std::nullopt;
        bookmark.identity.isFolder = folder->get<bool>();
        bookmark.identity.device = device->get<std::uint64_t>();
        bookmark.identity.inode = inode->get<std::uint64_t>();
        if (const auto birth = object.find("birth"); birth != object.end()) {
            // Seconds may be negative, for a time before 1970; nanoseconds may not. A malformed
            // birth rejects the whole blob rather than counting as unknown.
            if (!birth->is_array() || birth->size() != 2 || !(*birth)[0].is_number_integer()
                || !(*birth)[1].is_number_unsigned())
                return std::nullopt;
            bookmark.identity.birth = BirthTime { (*birth)[0].get<std::int64_t>(), (*birth)[1].get<std::uint32_t>() };
        }
        return bookmark;
    }

    // A folder renamed in place keeps its inode. Without a birth time an inode reused by a newer
    // sibling could pass for it, so the search needs one.
    std::optional<QString> findMovedFolder(const Bookmark& bookmark)
    {
        if (!bookmark.identity.isFolder || !bookmark.identity.birth)
            return std::nullopt;
        // Only the direct parent is searched: /a/b renamed to /a/c can be found, but moved to /x/b
        // it cannot.
        const QString parent = QFileInfo(bookmark.path).path();
        QDirIterator it(parent, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (int seen = 0; it.hasNext() && seen < siblingSearchLimit; ++seen) {
            const QString candidate = it.next();
            Identity identity;
            // Links are not followed, so a candidate is judged by its own identity and not by that
            // of a folder it points to.
            if (identityAt(candidate, false, identity) == Lookup::found && sameObject(bookmark.identity, identity))
                return candidate;
        }
        return std::nullopt;
    }

    QString accessKey(const QString& path)
    {
        return Branwick::PathForm::nfc(withoutTrailingSlash(path));
    }

} // namespace

FileBookmarkService::FileBookmarkService() = default;

FileBookmarkService::~FileBookmarkService() = default;

std::optional<QByteArray> FileBookmarkService::createBookmark(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    Bookmark bookmark;
    bookmark.path = withoutTrailingSlash(Branwick::PathForm::canonicalPath(path));
    // Unreadable is refused like missing, since without an identity resolve would have nothing to
    // compare.
    if (identityAt(bookmark.path, true, bookmark.identity) != Lookup::found)
        return std::nullopt;
    return encode(bookmark);
}

std::optional<BookmarkService::Resolved> FileBookmarkService::resolve(const QByteArray& blob)
{
    const std::optional<Bookmark> bookmark = decode(blob);
    if (!bookmark)
        return std::nullopt;
    Identity current;
    const Lookup lookup = identityAt(bookmark->path, true, current);
    // A different item at the stored path still resolves to that path; only the flag tells the
    // caller that the identity no longer fits.
    if (lookup == Lookup::found)
        return Resolved { bookmark->path, !sameObject(bookmark->identity, current) };
    if (lookup == Lookup::missing) {
        if (const std::optional<QString> moved = findMovedFolder(*bookmark))
            return Resolved { *moved, true };
    }
    return std::nullopt;
}

bool FileBookmarkService::startAccess(const QString& path)
{
    // Tested before locking, so the mutex is not held during file system access. A link whose
    // target is gone does not exist here.
    if (!QFileInfo::exists(path))
        return false;
    QMutexLocker locker(&m_mutex);
    // A new key starts at 0, so the first start makes it 1.
    ++m_accessCounts[accessKey(path)];
    return true;
}

void FileBookmarkService::stopAccess(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_accessCounts.find(accessKey(path));
    if (it == m_accessCounts.end()) {
        qWarning("FileBookmarkService: stopAccess without startAccess for %s", qUtf8Printable(path));
        return;
    }
    // Dropping the entry at zero keeps only paths with open starts in the map, which is how one
    // stop too many is noticed above.
    if (--it.value() == 0)
        m_accessCounts.erase(it);
}

int FileBookmarkService::accessCount(const QString& path) const
{
    QMutexLocker locker(&m_mutex);
    // An unknown path gives 0 and adds no entry.
    return m_accessCounts.value(accessKey(path));
}

} // namespace Trovella
