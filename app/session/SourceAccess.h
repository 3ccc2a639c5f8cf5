#pragma once

// The session's keeper of access to its source folders. Every reload of the catalogue opens, from
// its bookmark, each source that has no access yet, follows a source folder that moved, renews a
// stale bookmark and sorts the sources it cannot reach into two groups: offline (the volume that
// holds the folder is not mounted) and grant lost (the folder is there, but its bookmark no longer
// resolves or access is refused). It turns an item into the path of its file, and repairs lost
// grants with one folder pick (re-authorisation).
//
// It keeps the offline set, which the rescans change too. The sources themselves are the shared
// state's.
//
// Thread affinity: GUI thread only; the file-system checks run here, synchronously (a stat per
// source). Writes of changed source rows go to the store's queue without waiting. Owner: the
// catalogue session.

#include "ItemRow.h"

#include "Branwick/SourceReachability.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace Trovella {

class Asker;
class BookmarkService;
class CatalogueCounts;
class FolderPicker;
class ItemChanges;
class ItemLibrary;
class SessionState;
struct MediaItem;

class SourceAccess : public QObject {
    Q_OBJECT

public:
    // counts: for the offline sources' items; changes: to give items a moved source's path;
    // mountTable: where volumes are mounted and which are now, none: the system's table.
    SourceAccess(SessionState& state, ItemChanges& changes, CatalogueCounts& counts, BookmarkService* bookmarks,
        Asker* asker, FolderPicker* picker, std::function<Branwick::SourceReachability::Mounts()> mountTable = {},
        QObject* parent = nullptr);
    ~SourceAccess() override;

    // The path each source's access was opened on; an entry exists exactly while its access is open.
    const std::map<std::int64_t, QString>& activeRootAccess() const { return m_activeRootAccess; }
    // Sources without access whose folder (or file) exists but whose bookmark fails; replaced as a
    // whole by every resolution.
    const std::set<std::int64_t>& grantLostRootIDs() const { return m_grantLostRootIDs; }
    // Sources whose volume is not mounted, as the last resolution or rescan found them.
    const std::set<std::int64_t>& offlineRootIDs() const { return m_offlineRootIDs; }
    // The paths of the other sources strictly inside folderPath (links resolved, NFC, no trailing
    // "/"), leaving out the source leaveOut.
    QSet<QString> nestedRootPaths(const QString& folderPath, std::optional<std::int64_t> leaveOut) const;
    // offlineRootIDsChanged when the set differs after.
    void updateOfflineRootIDs(const std::set<std::int64_t>& added, const std::set<std::int64_t>& removed);

    // Opens the sources without access, follows moved ones, renews stale bookmarks and sorts the
    // unreachable ones. When it returns, the sources, the items' source paths and both sets are
    // current; only the row writes it started may still be pending. Never fails. mounts, when
    // given, is the mount table read elsewhere (a reload reads it on the pool); otherwise mounts()
    // is read once, when a source is first looked at.
    void resolveRootAccess(std::optional<Branwick::SourceReachability::Mounts> mounts = std::nullopt);

    // The path of an item's file: the source's access path, else its stored path, with the relative
    // path below it. None for a source the session does not know, and for a relative path that
    // would lead outside its source.
    std::optional<QString> fileURL(std::int64_t rootID, const QString& relativePath) const;
    std::optional<QString> fileURL(const MediaItem& item) const;
    // The path of a source's folder: its access path, else its stored path; none for an unknown source.
    std::optional<QString> folderURL(std::int64_t rootID) const;
    // Copies for work off the main thread: held access paths, and every source's stored path.
    std::pair<std::map<std::int64_t, QString>, std::map<std::int64_t, QString>> rootAccessSnapshot() const;
    // The file path of an item from such copies, or none: for an unknown source, and for a relative
    // path that would lead outside its source. Any thread.
    static std::optional<QString> resolveItemURL(const MediaItem& item,
        const std::map<std::int64_t, QString>& accessMap, const std::map<std::int64_t, QString>& rootPaths);
    // The same for an item given by its source and relative path.
    static std::optional<QString> resolveItemURL(std::int64_t rootID, const QString& relativePath,
        const std::map<std::int64_t, QString>& accessMap, const std::map<std::int64_t, QString>& rootPaths);
    // The same for the item at a library row, read without making its whole record.
    static std::optional<QString> resolveItemURL(const ItemLibrary& library, Row row,
        const std::map<std::int64_t, QString>& accessMap, const std::map<std::int64_t, QString>& rootPaths);

    // Where volumes are mounted and which are now: the system's mount table unless another was given.
    Branwick::SourceReachability::Mounts mounts() const;
    // Whether mounts() is the system's table, which any thread may read.
    bool readsSystemMounts() const { return !m_mountTable; }

    // How the session compares folders: canonical form, trailing "/" removed ("/" stays).
    static QString canonicalFolderPath(const QString& path);
    // Gives every item of the source that path as its source path (one edit).
    void setItemsRootPath(const QString& path, std::int64_t rootID);
    // The tombstones below one of oldPrefixes put below newPrefix instead; the others unchanged.
    static QSet<QString> rerootRemovedPaths(
        const QSet<QString>& oldPrefixes, const QString& newPrefix, const QSet<QString>& tombstones);
    // Items of the sources whose volume is offline; 0 while none is.
    int offlineItemCount() const;

    // --- One source's access ---
    // Keeps path as the source's access path, opening access on it; false when that fails.
    bool holdAccess(std::int64_t rootID, const QString& path);
    // Stops the source's access and forgets its path.
    void dropAccess(std::int64_t rootID);
    // The source is gone: its access, offline mark and lost grant go.
    void forgetSource(std::int64_t rootID);
    // Stops every access and empties both sets; done on its own when the window turns to another
    // catalogue.
    void releaseRootAccess();

    // --- Re-authorisation ---
    // The alert after opening a catalogue with lost grants; its first button re-authorises.
    void presentLostGrantAlert();
    // Asks for a folder holding the lost sources (proposing the one that covers them all) and
    // re-creates their bookmarks. Nothing without lost grants, a store or a proposal.
    void reauthorizeSources();
    // The folder to propose for these paths: their deepest common folder, or its parent when it is
    // one of them; none when only "/" is common or there are no paths.
    static std::optional<QString> commonAncestorPath(const std::vector<QString>& paths);
    // Makes new bookmarks for the lost sources inside folder (holding the folder's access
    // meanwhile) and resolves access again. Returns how many got one.
    int reauthorizeRoots(const QString& folder);

    // The lost-grant alert's texts for n sources.
    static QString lostGrantMessage(int n);

Q_SIGNALS:
    void grantLostRootIDsChanged();
    void offlineRootIDsChanged();

private:
    void setGrantLost(std::set<std::int64_t> ids);
    void writeBookmark(std::int64_t rootID, const QByteArray& bookmark);
    void followMove(std::int64_t rootID, const QString& oldPath, const QString& newPath);

    SessionState& m_state;
    ItemChanges& m_changes;
    CatalogueCounts& m_counts;
    BookmarkService* m_bookmarks;
    Asker* m_asker;
    FolderPicker* m_picker;
    std::map<std::int64_t, QString> m_activeRootAccess;
    std::set<std::int64_t> m_grantLostRootIDs;
    std::set<std::int64_t> m_offlineRootIDs;
    std::function<Branwick::SourceReachability::Mounts()> m_mountTable;
};

} // namespace Trovella
