#pragma once

// Tells a source folder on a volume that is not mounted (offline: its items stay untouched) from a
// folder that is gone from a mounted volume (missing: a loss to report or relink), from the file
// system alone. Volumes are mounted below the mount roots (/media, /media/$USER, /run/media,
// /run/media/$USER, /mnt); which of them are mounted now comes from the mount table.
//
// A namespace without state; any thread. Only asks whether paths exist and reads the mount table.

#include <QByteArray>
#include <QString>

#include <vector>

namespace Branwick::SourceReachability {

struct Mounts {
    std::vector<QString> roots; // folders under which volumes are mounted
    std::vector<QString> points; // mount points mounted now
};

// The roots for this user ($USER) and the mount points of /proc/self/mountinfo.
Mounts currentMounts();
// /media, /media/user, /run/media, /run/media/user, /mnt (the user's folders only for a user name).
std::vector<QString> mountRoots(const QString& user);
// The mount points (fifth field) of mountinfo text, octal escapes such as "\040" decoded.
std::vector<QString> mountPoints(const QByteArray& mountInfo);

// True when path's volume looks unmounted: path does not exist and the nearest existing folder
// above it (looking at most 64 levels up, after "." and ".." are resolved) is "/" or a mount root,
// or a folder below a mount root that no mounted volume holds (the folder an unmounted volume
// leaves behind); or path itself is such a left-behind folder, empty, below a mount root (a source
// that was a volume's own folder). False when path is empty or "/", when a mounted volume holds its
// nearest existing folder, when that folder is outside the mount roots, and for an existing path
// that is a mount root or not empty.
bool isVolumeOffline(const QString& path, const Mounts& mounts);
// Against currentMounts().
bool isVolumeOffline(const QString& path);

} // namespace Branwick::SourceReachability
