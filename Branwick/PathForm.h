#pragma once

// How file-system paths are spelled when stored: source paths in canonical form (symbolic links
// resolved, no trailing "/" unless the input had one, NFC), item and tombstone paths in NFC.
// Pure functions apart from what the file system answers; any thread; never throw.

#include <QString>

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

} // namespace Branwick::PathForm
