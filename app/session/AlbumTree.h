#pragma once

// The albums and album folders of a catalogue as one user-ordered tree, with the members of the
// manual albums: the records, each parent's order list, the readers of the tree (children, depths,
// counts, "Move to Folder" destinations) and every edit of its shape, names and membership.
//
// An entry's parent is held twice, in its record and by its place in one order list; readers
// trust the record, so an id that a list names under another parent is not shown there. Folders
// nest at most three levels deep; albums are leaves. Every edit changes the memory first and then
// writes through the store in the background; a write that fails is reported (StoreWrites) and
// writeFailed() asks the owner to show what the store holds. Edits refuse silently while the
// catalogue is locked (collapsing a folder still changes the outline, unstored).
//
// Thread affinity: GUI thread only; store writes run on the store's executor. Owner: the catalogue
// session, which fills the tree at each load and empties it for another catalogue.

#include "AlbumMembers.h"
#include "ItemRow.h"

#include "app/model/Album.h"
#include "app/model/AlbumFolder.h"
#include "app/model/AlbumIDsTransfer.h"
#include "app/model/SidebarEntry.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace Trovella {

class CatalogueStore;
class StoreWrites;

// What the tree needs of its session.
struct AlbumStoreAccess {
    std::function<bool()> isLocked;
    // The open store, or null.
    std::function<std::shared_ptr<CatalogueStore>()> store;
    // The store, made first (a scratch catalogue) when there is none. Throws.
    std::function<std::shared_ptr<CatalogueStore>()> ensureStore;
};

// One node of a "Move to Folder" menu tree: only folders appear.
struct FolderDestination {
    std::int64_t id = 0;
    QString name;
    bool isEnabled = true;
    std::vector<FolderDestination> children;
    bool operator==(const FolderDestination&) const = default;
};

using FolderID = std::optional<std::int64_t>; // none: the top level

class AlbumTree : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumFolderDepth = 3;

    AlbumTree(AlbumStoreAccess access, StoreWrites& writes, QUuid dragSourceIdentity, QObject* parent = nullptr);
    ~AlbumTree() override;

    // --- State ---
    const std::vector<Album>& albums() const { return m_albums; }
    const std::vector<AlbumFolder>& folders() const { return m_folders; }
    const std::vector<SidebarEntryID>& topLevelOrder() const { return m_topLevelOrder; }
    const std::map<std::int64_t, std::vector<SidebarEntryID>>& folderOrder() const { return m_folderOrder; }
    // The members of each manual album; smart albums have no entry.
    const MembersByAlbum& albumMembership() const { return m_membership; }
    // The first record with the id, or null. Constant time.
    const Album* album(std::int64_t id) const;
    const AlbumFolder* folder(std::int64_t id) const;

    // --- Whole assignments (a load, a reset); each announces only a real change ---
    void assignAlbums(std::vector<Album> albums);
    void assignFolders(std::vector<AlbumFolder> folders, std::vector<SidebarEntryID> topLevelOrder,
        std::map<std::int64_t, std::vector<SidebarEntryID>> folderOrder);
    void assignMembership(MembersByAlbum membership);
    // A new catalogue: no folders, albums or members. The albums go before their members, so
    // whoever follows the membership finds no album left to evaluate.
    void resetForNewCatalogue();

    // --- Record edits for the parts that own an album's other fields (in memory only) ---
    // Applies edit to the album's record; announces when the record changed. False when none has the id.
    bool updateAlbum(std::int64_t id, const std::function<void(Album&)>& edit);
    // Applies edit to every album in one announcement; edit returns whether it changed the album.
    void updateAlbums(const std::function<bool(Album&)>& edit);
    // Sets the member counts shown for albums, (id, count) pairs of any albums: those whose count
    // differs are announced by albumCountsChanged, then by albumsChanged as any record edit is.
    void assignAlbumCounts(const std::vector<std::pair<std::int64_t, int>>& counts);
    // Gives a smart album other rules and, when they have a text, stores it (a failed write is
    // reported; memory keeps the new rules).
    void setAlbumQuery(std::int64_t albumID, const std::optional<QString>& queryJSON,
        const std::optional<Branwick::MediaQuery>& query);
    // Adds the album at the end of albums() and of the top level, with an empty membership when it
    // is manual.
    void appendAlbum(Album album);
    // Members join (ids are taken as they are, in any order); announces when the set grew.
    void addMembers(std::int64_t albumID, const std::vector<ItemID>& ids);
    // Takes ids out of the album's set (the entry stays); announces when the set shrank.
    void removeMembers(std::int64_t albumID, const std::vector<ItemID>& ids);
    // Takes from each named album the ids given for it, in place: the other albums are not copied
    // or compared, as assigning a whole membership would. One announcement when any set shrank.
    void eraseMembers(const MembersByAlbum& removed);

    // --- Reading the tree ---
    // The children of a folder (none: the top level) in display order; ids whose record names
    // another parent, or has none, are left out.
    std::vector<SidebarEntry> sidebarChildren(FolderID parent) const;
    std::optional<SidebarEntry> resolveSidebarEntry(const SidebarEntryID& id, FolderID parent) const;
    // The folder's order list, or an empty one.
    const std::vector<SidebarEntryID>& childOrder(std::int64_t folderID) const;
    // The albums without rules, in the order of albums().
    std::vector<Album> manualAlbums() const;
    bool hasManualAlbum() const;
    // The albums of the folder and of two levels of subfolders, in sidebar order. Callers pass 0.
    std::vector<Album> albumsInFolder(std::int64_t folderID, int depth = 0) const;
    // Albums anywhere below each folder; a folder without any has no key.
    std::map<std::int64_t, int> recursiveAlbumCounts() const;
    // Levels from the folder up to the top, the folder included (1 for an unknown id).
    int folderDepth(std::int64_t folderID) const;
    // Levels of folders in the folder's subtree, the folder included.
    int folderSubtreeHeight(std::int64_t folderID) const;
    // Whether moveFolder may put the folder into target: not into itself or its subtree, not into
    // a folder that does not exist, and not so deep that the subtree would pass the limit.
    bool canMoveFolder(std::int64_t folderID, FolderID target) const;
    // Every folder below the folder, at any depth.
    std::set<std::int64_t> descendantFolders(std::int64_t folderID) const;
    // The folders of the parent and below, each enabled when not locked and not the excluded one.
    std::vector<FolderDestination> folderDestinations(FolderID parent, FolderID excluded) const;
    // Where a folder may go: every folder, enabled when not locked, not its parent and canMoveFolder.
    std::vector<FolderDestination> folderMoveDestinations(std::int64_t folderID) const;
    // Where an album may go: every folder, the album's own one (and all while locked) disabled.
    std::vector<FolderDestination> albumMoveDestinations(std::int64_t albumID) const;
    // The ids of the dropped tile records that come from this window.
    std::set<std::int64_t> albumIDsFromTransfers(const std::vector<AlbumIDsTransfer>& transfers) const;
    // The parent an entry's record names; none at the top level or when the record is missing.
    FolderID parentOf(const SidebarEntryID& entry) const;
    // The position of an entry in the top-level list, or none.
    std::optional<std::size_t> topLevelIndex(const SidebarEntryID& entry) const;

    // --- Edits of the shape ---
    // Moves an album to another parent, at index (clamped; none: the end). Nothing while locked,
    // for an unknown album or folder, or when the album already sits in target. Each edit of the
    // shape returns whether it changed anything.
    bool moveAlbum(std::int64_t albumID, FolderID target, std::optional<int> index = std::nullopt);
    // The same for a folder, also refused where canMoveFolder is false.
    bool moveFolder(std::int64_t folderID, FolderID target, std::optional<int> index = std::nullopt);
    // Moves the top-level entries at offsets before the one at destination (the count: the end).
    // Nothing while locked or for offsets outside the list.
    bool reorderTopLevel(const std::set<std::size_t>& offsets, std::size_t destination);
    // Moves one entry of its parent's list to destination (clamped). Nothing while locked or when
    // the entry is not in the list.
    bool reorderEntry(const SidebarEntryID& entry, FolderID parent, std::ptrdiff_t destination);
    // Order-list building blocks; records and store are left alone.
    void removeFromSiblingOrder(const SidebarEntryID& entry, FolderID parent);
    void insertIntoSiblingOrder(const SidebarEntryID& entry, FolderID parent, std::optional<int> index);
    // Inverts the flag, also while locked (then it is not stored).
    void toggleFolderCollapsed(std::int64_t folderID);

    // --- Creating and renaming ---
    // Creates a manual album under the trimmed name, placed at the end of parent once the store
    // has given it an id (at the top level when parent is gone by then). Nothing for an empty name
    // or while locked; a store that fails leaves the tree as it was and is reported.
    void createAlbum(const QString& name, FolderID parent);
    // Creates a folder under parent; nothing for an empty name, while locked, for a parent that
    // does not exist or sits at the deepest level.
    void createFolder(const QString& name, FolderID parent);
    // Apply a trimmed, non-empty, changed name. Nothing while locked or for an unknown id.
    void setAlbumName(std::int64_t albumID, const QString& name);
    void setFolderName(std::int64_t folderID, const QString& name);

    // --- Removing (the deletion's steps; no question asked here) ---
    // Takes the album out of albums(), its parent's list and the membership, and deletes it in the
    // store. Nothing while locked.
    void removeAlbum(std::int64_t albumID);
    // Moves the folder's direct children to its parent (appended in their order), takes the folder
    // out and deletes it in the store. Nothing while locked.
    void removeFolder(std::int64_t folderID);

    // Writes to the store, reported and followed by writeFailed() when they fail.
    void write(const QString& what, std::function<void(CatalogueStore&)> work, const QString& key = {});

Q_SIGNALS:
    void albumsChanged();
    // Only these albums' counts changed; albumsChanged follows at once.
    void albumCountsChanged(const std::vector<std::int64_t>& albumIDs);
    void foldersChanged(); // folder records or any order list
    void albumMembershipChanged();
    // A write failed: the tree in memory may differ from the store.
    void writeFailed();

private:
    std::vector<SidebarEntryID>& orderList(FolderID parent);
    Album* mutableAlbum(std::int64_t id);
    AlbumFolder* mutableFolder(std::int64_t id);
    bool isLocked() const { return m_access.isLocked && m_access.isLocked(); }
    std::shared_ptr<CatalogueStore> store() const { return m_access.store ? m_access.store() : nullptr; }
    // The folder tree from parent down, each node enabled by enabled(folder).
    std::vector<FolderDestination> destinations(
        FolderID parent, const std::function<bool(std::int64_t)>& enabled, std::set<std::int64_t>& visited) const;
    void writeMove(const SidebarEntryID& entry, FolderID target, bool renumber);

    AlbumStoreAccess m_access;
    StoreWrites& m_writes;
    const QUuid m_dragSourceIdentity;
    std::vector<Album> m_albums;
    std::vector<AlbumFolder> m_folders;
    std::vector<SidebarEntryID> m_topLevelOrder;
    std::map<std::int64_t, std::vector<SidebarEntryID>> m_folderOrder;
    MembersByAlbum m_membership;
    // Record positions by id, so reading the tree is linear in its entries.
    mutable std::unordered_map<std::int64_t, std::size_t> m_albumIndex;
    mutable std::unordered_map<std::int64_t, std::size_t> m_folderIndex;
    mutable bool m_albumIndexValid = false;
    mutable bool m_folderIndexValid = false;
};

// Name text as the prompts and the inline rename take it: white space other than line breaks
// trimmed at both ends.
QString trimmedName(const QString& name);

} // namespace Trovella
