/*
 * Holds the albums, folders, sibling orders and manual members in memory and passes edits on to
 * the store. Most user edits check the lock and the records, change memory, send signals and then
 * hand a job to write(); creation runs the other way, because the store supplies the id. A
 * record's parent field and the sibling lists describe the same tree twice. Reading follows the
 * lists and drops entries whose parent field disagrees, so an edit of the shape must change both.
 * Look-ups by id use indexes that must be marked invalid when records are added or removed.
 */
#include "AlbumTree.h"

#include "ItemFilters.h"
#include "StoreWrites.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/SQLiteDatabase.h"

#include <algorithm>
#include <exception>
#include <future>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace Trovella {

QString trimmedName(const QString& name)
{
    return trimmedSearchText(name);
}

namespace {

// Compares before assigning, so that callers can send a signal for real changes only.
template <class T> bool assignChanged(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

// Moves the elements at offsets before the element that was at destination (the size: the end),
// keeping their relative order.
template <class T>
void moveElements(std::vector<T>& list, const std::set<std::size_t>& offsets, std::size_t destination)
{
    std::vector<T> moved;
    std::vector<T> kept;
    // destination is a position in the list before anything is taken out, so the moved elements in
    // front of it are subtracted. Moving offset 0 of A, B, C, D to 3 gives before 1 and an
    // insertion at 2 of B, C, D: the result is B, C, A, D. before cannot exceed destination, so
    // the subtraction does not wrap.
    std::size_t before = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (offsets.contains(i)) {
            moved.push_back(list[i]);
            if (i < destination)
                ++before;
        } else {
            kept.push_back(list[i]);
        }
    }
    const std::size_t at = std::min(destination - before, kept.size());
    kept.insert(kept.begin() + std::ptrdiff_t(at), moved.begin(), moved.end());
    list = std::move(kept);
}

} // namespace

AlbumTree::AlbumTree(AlbumStoreAccess access, StoreWrites& writes, QUuid dragSourceIdentity, QObject* parent)
    : QObject(parent)
    , m_access(std::move(access))
    , m_writes(writes)
    , m_dragSourceIdentity(dragSourceIdentity)
{
}

AlbumTree::~AlbumTree() = default;

// --- State ---

namespace {
// The first record with each id; built again after records were added or taken out.
template <class Record>
const Record* lookUp(const std::vector<Record>& records, std::unordered_map<std::int64_t, std::size_t>& index,
    bool& valid, std::int64_t id)
{
    // The index holds positions, so an edit in place leaves it right, while adding or removing
    // records requires the caller to clear valid. emplace keeps the first position of a repeated
    // id. A returned pointer lasts until the vector next grows, shrinks or is assigned.
    if (!valid) {
        index.clear();
        index.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            index.emplace(records[i].id, i);
        valid = true;
    }
    const auto found = index.find(id);
    return found == index.end() ? nullptr : &records[found->second];
}
} // namespace

const Album* AlbumTree::album(std::int64_t id) const
{
    return lookUp(m_albums, m_albumIndex, m_albumIndexValid, id);
}

const AlbumFolder* AlbumTree::folder(std::int64_t id) const
{
    return lookUp(m_folders, m_folderIndex, m_folderIndexValid, id);
}

Album* AlbumTree::mutableAlbum(std::int64_t id)
{
    // The record lies in this object's own non-const vector, so casting away the const that
    // album() added is allowed.
    return const_cast<Album*>(album(id));
}

AlbumFolder* AlbumTree::mutableFolder(std::int64_t id)
{
    return const_cast<AlbumFolder*>(folder(id));
}

void AlbumTree::assignAlbums(std::vector<Album> albums)
{
    if (assignChanged(m_albums, std::move(albums))) {
        m_albumIndexValid = false;
        Q_EMIT albumsChanged();
    }
}

void AlbumTree::assignFolders(std::vector<AlbumFolder> folders, std::vector<SidebarEntryID> topLevelOrder,
    std::map<std::int64_t, std::vector<SidebarEntryID>> folderOrder)
{
    // Three fields share one signal, sent once they fit together. In the lines below assignChanged
    // must stand left of ||: the other way round, an earlier change would skip the later
    // assignments.
    bool changed = assignChanged(m_folders, std::move(folders));
    m_folderIndexValid = m_folderIndexValid && !changed;
    changed = assignChanged(m_topLevelOrder, std::move(topLevelOrder)) || changed;
    changed = assignChanged(m_folderOrder, std::move(folderOrder)) || changed;
    if (changed)
        Q_EMIT foldersChanged();
}

void AlbumTree::assignMembership(MembersByAlbum membership)
{
    if (assignChanged(m_membership, std::move(membership)))
        Q_EMIT albumMembershipChanged();
}

void AlbumTree::resetForNewCatalogue()
{
    assignFolders({}, {}, {});
    assignAlbums({});
    assignMembership({});
}

bool AlbumTree::updateAlbum(std::int64_t id, const std::function<void(Album&)>& edit)
{
    Album* album = mutableAlbum(id);
    if (!album)
        return false;
    // The edit runs on a copy so that the old record remains for the comparison. The index is not
    // cleared, so edit must leave the id alone. The result tells whether the album exists, not
    // whether it changed.
    Album edited = *album;
    edit(edited);
    if (assignChanged(*album, std::move(edited)))
        Q_EMIT albumsChanged();
    return true;
}

void AlbumTree::updateAlbums(const std::function<bool(Album&)>& edit)
{
    bool changed = false;
    // The records are edited in place here, and the callback itself must report whether it changed
    // one; without that no signal is sent.
    for (Album& album : m_albums)
        changed = edit(album) || changed;
    if (changed)
        Q_EMIT albumsChanged();
}

void AlbumTree::assignAlbumCounts(const std::vector<std::pair<std::int64_t, int>>& counts)
{
    std::vector<std::int64_t> changed;
    for (const auto& [id, count] : counts) {
        Album* album = mutableAlbum(id);
        if (!album || album->count == count)
            continue;
        album->count = count;
        changed.push_back(id);
    }
    if (changed.empty())
        return;
    Q_EMIT albumCountsChanged(changed);
    Q_EMIT albumsChanged();
}

void AlbumTree::appendAlbum(Album album)
{
    // The id and the kind are read before the album is moved away. Its entry goes into the
    // top-level list, so the album should come without a folderID; sidebarChildren would otherwise
    // leave it out.
    const std::int64_t id = album.id;
    const bool manual = !album.isSmart();
    m_albums.push_back(std::move(album));
    m_albumIndexValid = false;
    Q_EMIT albumsChanged();
    m_topLevelOrder.push_back(SidebarEntryID::album(id));
    Q_EMIT foldersChanged();
    if (manual) {
        // The bare look-up creates an empty entry, which tells a manual album without items from
        // an id that has no members list.
        m_membership[id];
        Q_EMIT albumMembershipChanged();
    }
}

void AlbumTree::addMembers(std::int64_t albumID, const std::vector<ItemID>& ids)
{
    // A missing entry is created here, so callers check first that the id names a manual album.
    if (m_membership[albumID].add(ids) > 0)
        Q_EMIT albumMembershipChanged();
}

void AlbumTree::removeMembers(std::int64_t albumID, const std::vector<ItemID>& ids)
{
    const auto found = m_membership.find(albumID);
    if (found != m_membership.end() && found->second.remove(ids) > 0)
        Q_EMIT albumMembershipChanged();
}

void AlbumTree::eraseMembers(const MembersByAlbum& removed)
{
    bool changed = false;
    for (const auto& [albumID, ids] : removed) {
        // remove stands left of ||, so the albums after the first change are still handled, and
        // one signal covers them together.
        if (const auto found = m_membership.find(albumID); found != m_membership.end())
            changed = found->second.remove(ids.ids()) > 0 || changed;
    }
    if (changed)
        Q_EMIT albumMembershipChanged();
}

// --- Reading the tree ---

const std::vector<SidebarEntryID>& AlbumTree::childOrder(std::int64_t folderID) const
{
    // A shared empty list lets this const method return a reference for a folder that has no
    // order, without adding an entry.
    static const std::vector<SidebarEntryID> none;
    const auto found = m_folderOrder.find(folderID);
    return found == m_folderOrder.end() ? none : found->second;
}

std::optional<SidebarEntry> AlbumTree::resolveSidebarEntry(const SidebarEntryID& id, FolderID parent) const
{
    if (id.kind == SidebarEntryID::Kind::album) {
        // The parent field decides: an order list may still name a record that has moved or gone,
        // and such an entry resolves to none. That covers the moment in moveAlbum when folderID
        // has changed and the lists have not.
        if (const Album* a = album(id.id); a && a->folderID == parent)
            return SidebarEntry { *a };
        return std::nullopt;
    }
    if (const AlbumFolder* f = folder(id.id); f && f->parentID == parent)
        return SidebarEntry { *f };
    return std::nullopt;
}

std::vector<SidebarEntry> AlbumTree::sidebarChildren(FolderID parent) const
{
    const std::vector<SidebarEntryID>& order = parent ? childOrder(*parent) : m_topLevelOrder;
    // The entries hold copies, so a caller can edit the tree while walking them, as removeFolder
    // does.
    std::vector<SidebarEntry> children;
    children.reserve(order.size());
    for (const SidebarEntryID& id : order) {
        if (std::optional<SidebarEntry> entry = resolveSidebarEntry(id, parent))
            children.push_back(std::move(*entry));
    }
    return children;
}

std::vector<Album> AlbumTree::manualAlbums() const
{
    std::vector<Album> manual;
    for (const Album& album : m_albums) {
        if (!album.isSmart())
            manual.push_back(album);
    }
    return manual;
}

bool AlbumTree::hasManualAlbum() const
{
    return std::any_of(m_albums.begin(), m_albums.end(), [](const Album& a) { return !a.isSmart(); });
}

std::vector<Album> AlbumTree::albumsInFolder(std::int64_t folderID, int depth) const
{
    std::vector<Album> albums;
    // Starting from depth 0, the folder itself and two levels beneath it are read. The limit also
    // ends a walk through folders that are each other's parents.
    if (depth > 2)
        return albums;
    for (const SidebarEntry& entry : sidebarChildren(folderID)) {
        if (const Album* album = std::get_if<Album>(&entry.payload)) {
            albums.push_back(*album);
        } else {
            std::vector<Album> inner = albumsInFolder(std::get<AlbumFolder>(entry.payload).id, depth + 1);
            albums.insert(albums.end(), inner.begin(), inner.end());
        }
    }
    return albums;
}

std::map<std::int64_t, int> AlbumTree::recursiveAlbumCounts() const
{
    // Parent of each folder, looked up once: the walk up is then O(depth) per album.
    std::map<std::int64_t, FolderID> parents;
    for (const AlbumFolder& f : m_folders)
        parents.emplace(f.id, f.parentID);
    std::map<std::int64_t, int> counts;
    std::set<std::int64_t> visited;
    for (const Album& album : m_albums) {
        if (!album.folderID)
            continue;
        // visited starts empty for each album, so that every album counts in its folder and in
        // those above it, while parents that form a loop still end the walk. An album in folder 3,
        // whose parent is folder 1, adds one to both.
        visited.clear();
        std::int64_t f = *album.folderID;
        while (visited.insert(f).second) {
            ++counts[f];
            const auto found = parents.find(f);
            if (found == parents.end() || !found->second)
                break;
            f = *found->second;
        }
    }
    return counts;
}

int AlbumTree::folderDepth(std::int64_t folderID) const
{
    int count = 0;
    std::set<std::int64_t> visited;
    std::int64_t f = folderID;
    // The count includes the folder itself: 1 at the top level, 2 for a child of that. An id
    // without a record also gives 1, so callers check separately that the folder exists.
    while (visited.insert(f).second) {
        ++count;
        const AlbumFolder* found = folder(f);
        if (!found || !found->parentID)
            break;
        f = *found->parentID;
    }
    return count;
}

int AlbumTree::folderSubtreeHeight(std::int64_t folderID) const
{
    int level = 1;
    std::set<std::int64_t> current { folderID };
    std::set<std::int64_t> visited { folderID };
    // Goes down one level per round, collecting the folders whose parent was in the last round. A
    // folder without subfolders has height 1. Each folder is taken up once, so a loop of parents
    // runs out of new ones.
    for (;;) {
        std::set<std::int64_t> next;
        for (const AlbumFolder& f : m_folders) {
            if (f.parentID && current.contains(*f.parentID) && visited.insert(f.id).second)
                next.insert(f.id);
        }
        if (next.empty())
            return level;
        ++level;
        current = std::move(next);
    }
}

std::set<std::int64_t> AlbumTree::descendantFolders(std::int64_t folderID) const
{
    std::set<std::int64_t> found;
    std::vector<std::int64_t> pending { folderID };
    while (!pending.empty()) {
        const std::int64_t parent = pending.back();
        pending.pop_back();
        for (const AlbumFolder& f : m_folders) {
            // The starting folder is left out even if a loop of parents leads back to it, and a
            // folder is queued on its first insertion alone, which bounds the search.
            if (f.parentID == parent && f.id != folderID && found.insert(f.id).second)
                pending.push_back(f.id);
        }
    }
    return found;
}

bool AlbumTree::canMoveFolder(std::int64_t folderID, FolderID target) const
{
    if (!target)
        return true;
    // Moving a folder into itself or its own subtree would cut it off from the top level. The
    // depths then add: a target at depth 2 taking a folder with one level of subfolders needs 2 +
    // 2 = 4 levels, which must not exceed the maximum. Lock and moved folder are checked by
    // moveFolder.
    if (*target == folderID || descendantFolders(folderID).contains(*target) || !folder(*target))
        return false;
    return folderDepth(*target) + folderSubtreeHeight(folderID) <= maximumFolderDepth;
}

std::vector<FolderDestination> AlbumTree::destinations(
    FolderID parent, const std::function<bool(std::int64_t)>& enabled, std::set<std::int64_t>& visited) const
{
    std::vector<FolderDestination> nodes;
    for (const SidebarEntry& entry : sidebarChildren(parent)) {
        const AlbumFolder* f = std::get_if<AlbumFolder>(&entry.payload);
        // visited is shared by the whole recursion and marks a folder before its children are
        // read, so a loop cannot recurse for ever. A folder that is not enabled is still listed
        // with its children, as one of them may be a fit target.
        if (!f || !visited.insert(f->id).second)
            continue;
        nodes.push_back(FolderDestination { f->id, f->name, enabled(f->id), destinations(f->id, enabled, visited) });
    }
    return nodes;
}

std::vector<FolderDestination> AlbumTree::folderDestinations(FolderID parent, FolderID excluded) const
{
    const bool locked = isLocked();
    std::set<std::int64_t> visited;
    return destinations(
        parent, [&](std::int64_t id) { return !locked && (!excluded || *excluded != id); }, visited);
}

std::vector<FolderDestination> AlbumTree::folderMoveDestinations(std::int64_t folderID) const
{
    const AlbumFolder* moved = folder(folderID);
    const FolderID currentParent = moved ? moved->parentID : std::nullopt;
    const bool locked = isLocked();
    std::set<std::int64_t> visited;
    // The current parent is disabled because moveFolder refuses a move to where the folder already
    // is. canMoveFolder disables the folder itself, its descendants and targets that would lie too
    // deep.
    return destinations(
        std::nullopt, [&](std::int64_t id) { return !locked && currentParent != id && canMoveFolder(folderID, id); },
        visited);
}

std::vector<FolderDestination> AlbumTree::albumMoveDestinations(std::int64_t albumID) const
{
    const Album* a = album(albumID);
    return folderDestinations(std::nullopt, a ? a->folderID : std::nullopt);
}

std::set<std::int64_t> AlbumTree::albumIDsFromTransfers(const std::vector<AlbumIDsTransfer>& transfers) const
{
    std::set<std::int64_t> ids;
    for (const AlbumIDsTransfer& transfer : transfers) {
        // An album id counts within one catalogue, so a transfer from another source is skipped:
        // its album 7 is not this one's.
        if (transfer.sourceCatalogue == m_dragSourceIdentity)
            ids.insert(transfer.ids.begin(), transfer.ids.end());
    }
    return ids;
}

FolderID AlbumTree::parentOf(const SidebarEntryID& entry) const
{
    if (entry.kind == SidebarEntryID::Kind::album) {
        const Album* a = album(entry.id);
        return a ? a->folderID : std::nullopt;
    }
    const AlbumFolder* f = folder(entry.id);
    return f ? f->parentID : std::nullopt;
}

std::optional<std::size_t> AlbumTree::topLevelIndex(const SidebarEntryID& entry) const
{
    const auto found = std::find(m_topLevelOrder.begin(), m_topLevelOrder.end(), entry);
    if (found == m_topLevelOrder.end())
        return std::nullopt;
    return std::size_t(found - m_topLevelOrder.begin());
}

// --- Edits of the shape ---

std::vector<SidebarEntryID>& AlbumTree::orderList(FolderID parent)
{
    // For a folder without a list an empty one is created. Callers that must not create it test
    // m_folderOrder first.
    return parent ? m_folderOrder[*parent] : m_topLevelOrder;
}

void AlbumTree::removeFromSiblingOrder(const SidebarEntryID& entry, FolderID parent)
{
    if (parent && !m_folderOrder.contains(*parent))
        return;
    std::vector<SidebarEntryID>& list = orderList(parent);
    const auto end = std::remove(list.begin(), list.end(), entry);
    if (end == list.end())
        return;
    list.erase(end, list.end());
    Q_EMIT foldersChanged();
}

void AlbumTree::insertIntoSiblingOrder(const SidebarEntryID& entry, FolderID parent, std::optional<int> index)
{
    std::vector<SidebarEntryID>& list = orderList(parent);
    const std::ptrdiff_t count = std::ptrdiff_t(list.size());
    // No index means the end; others are held within the list, so in a list of three -1 becomes 0
    // and 9 becomes 3.
    const std::ptrdiff_t at = index ? std::clamp<std::ptrdiff_t>(*index, 0, count) : count;
    list.insert(list.begin() + at, entry);
    Q_EMIT foldersChanged();
}

void AlbumTree::writeMove(const SidebarEntryID& entry, FolderID target, bool renumber)
{
    if (!store())
        return;
    // The lists were changed before this call, so the copy already holds the entry at its new
    // place.
    std::vector<SidebarEntryID> list = renumber ? orderList(target) : std::vector<SidebarEntryID> {};
    const bool isAlbum = entry.kind == SidebarEntryID::Kind::album;
    write(isAlbum ? QStringLiteral("the album") : QStringLiteral("the folder"),
        [entry, target, renumber, isAlbum, list = std::move(list)](CatalogueStore& s) {
            // A failed move does not stop the renumbering; its exception is kept and thrown again
            // afterwards, so the failure still leaves the job.
            std::exception_ptr error;
            try {
                if (isAlbum)
                    s.moveAlbumToFolder(entry.id, target);
                else
                    s.moveFolderToParent(entry.id, target);
            } catch (...) {
                error = std::current_exception();
            }
            // The parent guard of the renumbering skips a row the failed move left behind.
            if (renumber)
                s.reorderSiblings(target, list);
            if (error)
                std::rethrow_exception(error);
        });
}

bool AlbumTree::moveAlbum(std::int64_t albumID, FolderID target, std::optional<int> index)
{
    Album* moved = mutableAlbum(albumID);
    // A move within the same folder is refused even with another index; reorderEntry does that.
    if (isLocked() || !moved || moved->folderID == target)
        return false;
    if (target && !folder(*target))
        return false;
    // The old parent is read before it is overwritten, since the old list is found by it. moved
    // must not be used after the first signal, as a listener could change the records.
    const FolderID oldParent = moved->folderID;
    moved->folderID = target;
    Q_EMIT albumsChanged();
    const SidebarEntryID entry = SidebarEntryID::album(albumID);
    removeFromSiblingOrder(entry, oldParent);
    insertIntoSiblingOrder(entry, target, index);
    writeMove(entry, target, index.has_value());
    return true;
}

bool AlbumTree::moveFolder(std::int64_t folderID, FolderID target, std::optional<int> index)
{
    AlbumFolder* moved = mutableFolder(folderID);
    // canMoveFolder has to see the tree in its old shape, before parentID changes.
    if (isLocked() || !moved || moved->parentID == target || !canMoveFolder(folderID, target))
        return false;
    const FolderID oldParent = moved->parentID;
    moved->parentID = target;
    const SidebarEntryID entry = SidebarEntryID::folder(folderID);
    removeFromSiblingOrder(entry, oldParent);
    insertIntoSiblingOrder(entry, target, index);
    Q_EMIT foldersChanged();
    writeMove(entry, target, index.has_value());
    return true;
}

bool AlbumTree::reorderTopLevel(const std::set<std::size_t>& offsets, std::size_t destination)
{
    // The offsets are ordered, so checking the last one covers them all. destination may equal the
    // size, which means the end.
    if (isLocked() || destination > m_topLevelOrder.size() || offsets.empty()
        || *offsets.rbegin() >= m_topLevelOrder.size())
        return false;
    std::vector<SidebarEntryID> list = m_topLevelOrder;
    moveElements(list, offsets, destination);
    if (!assignChanged(m_topLevelOrder, std::move(list)))
        return false;
    Q_EMIT foldersChanged();
    if (store()) {
        write(QStringLiteral("the order of the albums"),
            [list = m_topLevelOrder](CatalogueStore& s) { s.reorderSiblings(std::nullopt, list); });
    }
    return true;
}

bool AlbumTree::reorderEntry(const SidebarEntryID& entry, FolderID parent, std::ptrdiff_t destination)
{
    if (isLocked())
        return false;
    if (parent && !m_folderOrder.contains(*parent))
        return false;
    std::vector<SidebarEntryID> list = orderList(parent);
    const auto found = std::find(list.begin(), list.end(), entry);
    if (found == list.end())
        return false;
    // destination counts positions with the entry still in the list: in A, B, C, moving A to 2
    // gives B, A, C, while 0 and 1 change nothing and return false without a write.
    const std::size_t to = std::size_t(std::clamp<std::ptrdiff_t>(destination, 0, std::ptrdiff_t(list.size())));
    moveElements(list, { std::size_t(found - list.begin()) }, to);
    if (!assignChanged(orderList(parent), list))
        return false;
    Q_EMIT foldersChanged();
    if (store()) {
        write(QStringLiteral("the order of the albums"),
            [parent, list = std::move(list)](CatalogueStore& s) { s.reorderSiblings(parent, list); });
    }
    return true;
}

void AlbumTree::toggleFolderCollapsed(std::int64_t folderID)
{
    AlbumFolder* f = mutableFolder(folderID);
    if (!f)
        return;
    f->collapsed = !f->collapsed;
    const bool collapsed = f->collapsed;
    Q_EMIT foldersChanged();
    // Folding works in a locked catalogue too, but then lasts in memory only.
    if (isLocked() || !store())
        return;
    write(
        QStringLiteral("the folder"),
        [folderID, collapsed](CatalogueStore& s) { s.setFolderCollapsed(folderID, collapsed); },
        QStringLiteral("folderCollapsed:%1").arg(folderID));
}

// --- Creating and renaming ---

void AlbumTree::createAlbum(const QString& name, FolderID parent)
{
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty() || isLocked())
        return;
    std::shared_ptr<CatalogueStore> target;
    try {
        target = m_access.ensureStore();
    } catch (...) {
        m_writes.report(QStringLiteral("the album"), std::current_exception());
        return;
    }
    // The store makes the record and its id, so memory follows in the callback. target is kept for
    // the comparison there, which also holds back an error that belongs to another catalogue.
    target->post([trimmed](CatalogueStore& s) { return s.createAlbum(trimmed); }, this,
        [this, target, parent](std::future<Album> result) {
            Album album;
            try {
                album = result.get();
            } catch (...) {
                if (store() == target)
                    m_writes.report(QStringLiteral("the album"), std::current_exception());
                return;
            }
            // The window turned to another catalogue meanwhile: the album is not this one's.
            if (store() != target)
                return;
            const std::int64_t id = album.id;
            appendAlbum(std::move(album));
            // The album starts at the top level and is moved by a second edit if the folder still
            // exists by now; otherwise it stays there.
            if (parent && folder(*parent))
                moveAlbum(id, parent);
        });
}

void AlbumTree::createFolder(const QString& name, FolderID parent)
{
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty() || isLocked())
        return;
    // A new folder lies one level below its parent, so a parent at the maximum depth is refused.
    if (parent && (!folder(*parent) || folderDepth(*parent) >= maximumFolderDepth))
        return;
    std::shared_ptr<CatalogueStore> target;
    try {
        target = m_access.ensureStore();
    } catch (...) {
        m_writes.report(QStringLiteral("the folder"), std::current_exception());
        return;
    }
    target->post([trimmed, parent](CatalogueStore& s) { return s.createFolder(trimmed, parent); }, this,
        [this, target](std::future<AlbumFolder> result) {
            AlbumFolder created;
            try {
                created = result.get();
            } catch (...) {
                if (store() == target)
                    m_writes.report(QStringLiteral("the folder"), std::current_exception());
                return;
            }
            if (store() != target)
                return;
            const std::int64_t id = created.id;
            // The parent comes from the created record, so unlike an album a folder needs no move
            // afterwards.
            const FolderID parent = created.parentID;
            m_folders.push_back(std::move(created));
            m_folderIndexValid = false;
            orderList(parent).push_back(SidebarEntryID::folder(id));
            Q_EMIT foldersChanged();
        });
}

void AlbumTree::setAlbumName(std::int64_t albumID, const QString& name)
{
    const QString trimmed = trimmedName(name);
    Album* a = mutableAlbum(albumID);
    if (isLocked() || trimmed.isEmpty() || !a || a->name == trimmed)
        return;
    a->name = trimmed;
    Q_EMIT albumsChanged();
    if (store()) {
        write(
            QStringLiteral("the album's name"),
            [albumID, trimmed](CatalogueStore& s) { s.renameAlbum(albumID, trimmed); },
            QStringLiteral("albumName:%1").arg(albumID));
    }
}

void AlbumTree::setFolderName(std::int64_t folderID, const QString& name)
{
    const QString trimmed = trimmedName(name);
    AlbumFolder* f = mutableFolder(folderID);
    if (isLocked() || trimmed.isEmpty() || !f || f->name == trimmed)
        return;
    f->name = trimmed;
    Q_EMIT foldersChanged();
    if (store()) {
        write(
            QStringLiteral("the folder's name"),
            [folderID, trimmed](CatalogueStore& s) { s.renameFolder(folderID, trimmed); },
            QStringLiteral("folderName:%1").arg(folderID));
    }
}

// --- Removing ---

void AlbumTree::removeAlbum(std::int64_t albumID)
{
    if (isLocked())
        return;
    const Album* a = album(albumID);
    // Read before the records are erased, since a points into that vector.
    const FolderID parent = a ? a->folderID : std::nullopt;
    const auto end = std::remove_if(m_albums.begin(), m_albums.end(), [&](const Album& x) { return x.id == albumID; });
    const bool hadRecord = end != m_albums.end();
    m_albums.erase(end, m_albums.end());
    m_albumIndexValid = false;
    // Albums that borrowed its manual order stop borrowing it.
    const QString source = QStringLiteral("album:") + QString::number(albumID);
    // The whole text is compared: deleting album 12 resets a source of album:12 and leaves
    // album:120 alone.
    for (Album& other : m_albums) {
        if (other.manualSourceRaw == source)
            other.manualSourceRaw.reset();
    }
    if (hadRecord)
        Q_EMIT albumsChanged();
    removeFromSiblingOrder(SidebarEntryID::album(albumID), parent);
    if (m_membership.erase(albumID) > 0)
        Q_EMIT albumMembershipChanged();
    if (store()) {
        write(QStringLiteral("the deletion of the album"),
            [albumID](CatalogueStore& s) { s.database().transaction([&] { s.deleteAlbum(albumID); }); });
    }
}

void AlbumTree::removeFolder(std::int64_t folderID)
{
    const AlbumFolder* f = folder(folderID);
    if (isLocked() || !f)
        return;
    const FolderID parent = f->parentID;
    // The children are collected while the folder and its list still exist, and then move up to
    // its parent, at the end. With A, F, B at the top level and C, D in F, the list becomes A, B,
    // C, D.
    const std::vector<SidebarEntry> children = sidebarChildren(folderID);
    std::vector<SidebarEntryID> moved;
    bool albumsMoved = false;
    for (const SidebarEntry& child : children) {
        moved.push_back(child.id());
        if (const Album* a = std::get_if<Album>(&child.payload)) {
            mutableAlbum(a->id)->folderID = parent;
            albumsMoved = true;
        } else {
            mutableFolder(std::get<AlbumFolder>(child.payload).id)->parentID = parent;
        }
    }
    m_folders.erase(
        std::remove_if(m_folders.begin(), m_folders.end(), [&](const AlbumFolder& x) { return x.id == folderID; }),
        m_folders.end());
    m_folderIndexValid = false;
    if (albumsMoved)
        Q_EMIT albumsChanged();
    removeFromSiblingOrder(SidebarEntryID::folder(folderID), parent);
    std::vector<SidebarEntryID>& list = orderList(parent);
    list.insert(list.end(), moved.begin(), moved.end());
    m_folderOrder.erase(folderID);
    Q_EMIT foldersChanged();
    if (store()) {
        write(QStringLiteral("the deletion of the folder"),
            [folderID](CatalogueStore& s) { s.database().transaction([&] { s.deleteFolder(folderID); }); });
    }
}

void AlbumTree::setAlbumQuery(
    std::int64_t albumID, const std::optional<QString>& queryJSON, const std::optional<Branwick::MediaQuery>& query)
{
    const bool found = updateAlbum(albumID, [&](Album& album) {
        album.queryJSON = queryJSON;
        album.query = query;
    });
    // found is true for an unchanged query as well, so the same text is then written again.
    if (found && queryJSON)
        m_writes.write(store(), QStringLiteral("albumQuery:%1").arg(albumID), QStringLiteral("the Smart Album"),
            [albumID, text = *queryJSON](CatalogueStore& s) { s.setAlbumQuery(albumID, text); });
}

void AlbumTree::write(const QString& what, std::function<void(CatalogueStore&)> work, const QString& key)
{
    // Without a store the edit stays in memory. A job without a key is appended; a key names the
    // value being set, such as albumName:12, so different albums have different keys.
    const std::shared_ptr<CatalogueStore> target = store();
    if (!target)
        return;
    auto failed = [this] { Q_EMIT writeFailed(); };
    if (key.isEmpty())
        m_writes.append(target, what, std::move(work), failed);
    else
        m_writes.write(target, key, what, std::move(work), failed);
}

} // namespace Trovella
