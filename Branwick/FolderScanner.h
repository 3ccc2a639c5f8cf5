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

#include <QSet>
#include <QString>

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

// The file at path (absolute; "." and ".." components are resolved) with an empty relativePath, or
// none when it is not a readable regular file of a media type. Hidden files are accepted here.
std::optional<ScannedFile> scanFile(const QString& path);

// The first of image, movie or video (both give video), audio that the type conforms to; none
// when it is no media type.
std::optional<MediaKind> mediaKind(const ContentType& type);

} // namespace Branwick::FolderScanner
