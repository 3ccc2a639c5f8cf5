#pragma once

// How file-system paths are spelled when stored: source paths in canonical form (symbolic links
// resolved, no trailing "/" unless the input had one, NFC), item and tombstone paths in NFC.
// Pure functions apart from what the file system answers; any thread; never throw.

#include <QString>
#include <QStringView>

#include <optional>

namespace Branwick::PathForm {

QString nfc(const QString& path);
// Requires: an absolute path.
QString canonicalPath(const QString& path);
// Exactly the same Unicode scalars in the same order (unlike canonical equivalence).
bool identicalScalars(const QString& a, const QString& b);
// Canonically equivalent spellings, or the same file-system object (device and inode).
bool sameItem(const QString& a, const QString& b);
// Canonical equivalence: precomposed and decomposed spellings are equal.
bool equivalent(const QString& a, const QString& b);

// A path relative to some folder that stays inside it: not absolute, and no ".." component. The
// empty path (the folder itself) is contained.
bool isContainedRelativePath(QStringView path);
// The path as the file system spells it: the path itself when something exists there, else the
// path whose components, from the first one that does not exist, are the names on disk that are
// canonically equivalent to them (a name stored precomposed and written decomposed on disk, or the
// other way round). None when nothing of either spelling exists.
std::optional<QString> existingSpelling(const QString& path);

} // namespace Branwick::PathForm
