#pragma once

// Turns a source folder, or one file, into the media files found there with what the file system
// reports about them: type, size, dates and tags. Reads no file contents, except the first bytes of
// a file whose name alone does not tell its type; metadata comes later from the media file
// processor, and the import criteria are applied by the caller.
//
// Stateless functions: any thread, reentrant, synchronous (callers run them off the main thread).
// Never throw: whatever cannot be read is left out of the result.

#include "ContentType.h"
#include "MediaKind.h"
#include "ScannedFile.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Branwick::FolderScanner {

// The media files below rootPath (absolute), in walk order (callers that need an order sort).
// Passed over with everything inside them: hidden entries (names starting with "."), packages such
// as ".app" or ".photoslibrary" folders, any entry with the extension "trovella" in any letter case,
// and the folders of excludedFolderPaths, the other sources inside this one (compared with symbolic
// links resolved and by canonical equivalence). With includeSubfolders off only files directly in
// the root count. Symbolic links to files are followed; links to folders are not entered, so links
// cannot loop. Unreadable folders and files that vanish during the walk are left out; a root that
// cannot be opened gives an empty list. relativePath and name are NFC; url is the path as on disk.
std::vector<ScannedFile> scan(
    const QString& rootPath, bool includeSubfolders, const QSet<QString>& excludedFolderPaths = {});

// The same walk as scan(), handing out one file at a time, so that a caller can work on the files
// while the walk goes on and need not hold them all. readTags off leaves every file's tags empty
// (for a pass that only counts). One thread at a time; owned by its caller.
class FolderWalk {
public:
    FolderWalk(const QString& rootPath, bool includeSubfolders, const QSet<QString>& excludedFolderPaths = {},
        bool readTags = true);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // The next media file, or none once the walk is over.
    std::optional<ScannedFile> next();
    // A media file whose name, or the name of a folder on its way, is not valid UTF-8 cannot be
    // spelled to be found again, so next() never hands it out; when this is set it is told of each,
    // with its path as on disk and its record (names and url decoded with replacement characters,
    // no tags). Set before the walk starts.
    using UnspellableHandler = std::function<void(const QByteArray& diskPath, const ScannedFile& file)>;
    void onUnspellable(UnspellableHandler handler);
    // A folder that cannot be opened, or a media file that cannot be read, for want of permission:
    // when this is set it is told of each, with its path as on disk (a folder's ends in "/") and,
    // for a file, its record (no tags), and such files are not handed out. Otherwise unreadable
    // folders are passed over in silence and unreadable files handed out like the others. Set
    // before the walk starts.
    using UnreadableHandler = std::function<void(const QByteArray& diskPath, const std::optional<ScannedFile>& file)>;
    void onUnreadable(UnreadableHandler handler);
    // The root with symbolic links resolved, NFC, without a trailing "/" (unless it is "/"): joined
    // with a file's relativePath it gives the file's folder resolved, as no folder is entered
    // through a link.
    const QString& canonicalRoot() const { return m_canonicalRoot; }

    struct Private;

private:
    QString m_canonicalRoot;
    std::unique_ptr<Private> d;
};

// The file at path (absolute; "." and ".." components are resolved) with an empty relativePath, or
// none when it is not a readable regular file of a media type. Hidden files are accepted here.
std::optional<ScannedFile> scanFile(const QString& path);

// The first of image, movie or video (both give video), audio that the type conforms to; none
// when it is no media type.
std::optional<MediaKind> mediaKind(const ContentType& type);

} // namespace Branwick::FolderScanner
