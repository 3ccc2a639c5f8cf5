// Store operations on albums, album folders, membership and manual orders.

#include "CatalogueStore.h"

#include "Branwick/Statement.h"

#include <limits>

namespace Trovella {

using Branwick::Date;
using Branwick::SQLiteError;
using Branwick::Statement;

namespace {
// The next free position among the folders and albums of the parent bound to ?N.
QString positionSubquery(int n)
{
    // IS rather than = lets a NULL parent match the rows at the top level, since = NULL matches no
    // row. Both %1 markers take the same number, so one bound value serves both tables. Folders at
    // 0 and 2 and an album at 3 give 4: gaps are not filled again. A parent without children gives
    // -1 + 1 = 0.
    return QStringLiteral("(SELECT COALESCE(MAX(p), -1) + 1 FROM\n"
                          "    (SELECT position AS p FROM album_folders WHERE parent_id IS ?%1\n"
                          "    UNION ALL\n"
                          "    SELECT position FROM albums WHERE folder_id IS ?%1))")
        .arg(n);
}

// An empty parent stands for the top level and has to reach SQL as NULL, the value the IS
// comparisons and the parent columns use for it.
void bindParent(Statement& statement, std::optional<std::int64_t> parent, int index)
{
    statement.bindInt64(parent, index);
}
} // namespace

// Hands out an id above both the stored counter and the largest album id. The counter remembers
// ids whose albums are gone, so a deleted album's id isn't given to a new one. With album_id_seq
// at 7 and a largest id of 5 the result is 8; with neither present it is 1.
std::int64_t CatalogueStore::nextAlbumID()
{
    // database() throws off the store's executor. As operations run there one at a time, no other
    // store operation can take the same number between the read and the write below.
    auto& db = database();
    auto statement
        = db.prepare(QStringLiteral("SELECT MAX(\n"
                                    "    COALESCE((SELECT CAST(value AS INTEGER) FROM info WHERE key = ?1), 0),\n"
                                    "    COALESCE((SELECT MAX(id) FROM albums), 0))"));
    statement->bindText(QStringLiteral("album_id_seq"), 1);
    if (!statement->step())
        return 1;
    const std::int64_t highest = statement->columnInt64(0).value_or(0);
    // Only a damaged catalogue gets here; counting past it would overflow.
    if (highest == std::numeric_limits<std::int64_t>::max())
        throw SQLiteError(SQLiteError::storeFailure, QStringLiteral("no id returned"), QStringLiteral("nextAlbumID"));
    const std::int64_t next = highest + 1;
    // The counter is written before the album exists. Callers that insert the album do both in one
    // transaction, so a failed insert doesn't leave the counter moved on.
    auto store = db.prepare(QStringLiteral("INSERT OR REPLACE INTO info(key, value) VALUES(?1, ?2)"));
    store->bindText(QStringLiteral("album_id_seq"), 1);
    store->bindText(QString::number(next), 2);
    store->step();
    return next;
}

// The parameters are numbered by bind index, not by their place in the text. The number given to
// positionSubquery() must be the index at which the parent is bound, here 3, and the empty value
// there puts the new album after the last entry of the top level.
Album CatalogueStore::createAlbum(const QString& name)
{
    auto& db = database();
    return db.transaction([&] {
        const std::int64_t id = nextAlbumID();
        auto statement = db.prepare(QStringLiteral("INSERT INTO albums(id, name, position, created_at)\n"
                                                   "VALUES(?4, ?1, ")
            + positionSubquery(3) + QStringLiteral(", ?2)"));
        statement->bindText(name, 1);
        statement->bindDate(Date::now(), 2);
        statement->bindInt64(std::nullopt, 3);
        statement->bindInt64(id, 4);
        statement->step();
        Album album;
        album.id = id;
        album.name = name;
        return album;
    });
}

// Works as createAlbum() does, with the query stored beside the name. The parent moves to index 4
// and the id to 5, so the subquery's number and the binds have to change together.
Album CatalogueStore::createSmartAlbum(const QString& name, const QString& queryJSON)
{
    auto& db = database();
    return db.transaction([&] {
        const std::int64_t id = nextAlbumID();
        auto statement = db.prepare(QStringLiteral("INSERT INTO albums(id, name, position, created_at, query)\n"
                                                   "VALUES(?5, ?1, ")
            + positionSubquery(4) + QStringLiteral(", ?2, ?3)"));
        statement->bindText(name, 1);
        statement->bindDate(Date::now(), 2);
        statement->bindText(queryJSON, 3);
        statement->bindInt64(std::nullopt, 4);
        statement->bindInt64(id, 5);
        statement->step();
        Album album;
        album.id = id;
        album.name = name;
        album.queryJSON = queryJSON;
        // Runs once queryJSON is set, in the same order as loadAlbums(), so a new album is
        // returned in the form a later load would build.
        album.decodeQuery();
        return album;
    });
}

// An id without a row matches nothing, and the call then returns as if it had renamed one. The
// other single-row updates here behave the same way.
void CatalogueStore::renameAlbum(std::int64_t albumID, const QString& name)
{
    auto statement = database().prepare(QStringLiteral("UPDATE albums SET name = ?1 WHERE id = ?2"));
    statement->bindText(name, 1);
    statement->bindInt64(albumID, 2);
    statement->step();
}

void CatalogueStore::setAlbumQuery(std::int64_t albumID, const QString& queryJSON)
{
    auto statement = database().prepare(QStringLiteral("UPDATE albums SET query = ?1 WHERE id = ?2"));
    statement->bindText(queryJSON, 1);
    statement->bindInt64(albumID, 2);
    statement->step();
}

// Other albums can name this one as the source of their manual order through the text "album:"
// plus its id, for example "album:12". Such a text is no key that the database could follow, so it
// is cleared here by hand. The caller's transaction keeps the clearing and the deletion together.
void CatalogueStore::deleteAlbum(std::int64_t albumID)
{
    auto& db = database();
    auto clear = db.prepare(QStringLiteral("UPDATE albums SET manual_source = NULL WHERE manual_source = ?1"));
    clear->bindText(QStringLiteral("album:") + QString::number(albumID), 1);
    clear->step();
    auto remove = db.prepare(QStringLiteral("DELETE FROM albums WHERE id = ?1"));
    remove->bindInt64(albumID, 1);
    remove->step();
}

// The LEFT JOIN keeps albums without items, and COUNT(ai.item_id) skips the NULL such a row
// carries, so they count 0. Positions are only comparable within one folder: the list mixes albums
// of different folders, and a reader has to group them by folderID.
std::vector<Album> CatalogueStore::loadAlbums()
{
    auto statement = database().prepare(QStringLiteral(
        "SELECT a.id, a.name, COUNT(ai.item_id), a.folder_id, a.query, a.manual_source, a.cover_item_id,\n"
        "    a.sort_field, a.sort_ascending, a.sort_manual\n"
        "    FROM albums a LEFT JOIN album_items ai ON ai.album_id = a.id\n"
        "    GROUP BY a.id ORDER BY a.position, a.id"));
    std::vector<Album> albums;
    while (statement->step()) {
        Album album;
        album.id = statement->columnInt64(0).value_or(0);
        album.name = statement->columnText(1).value_or(QString());
        album.count = int(statement->columnInt64(2).value_or(0));
        album.folderID = statement->columnInt64(3);
        album.queryJSON = statement->columnText(4);
        album.decodeQuery();
        album.manualSourceRaw = statement->columnText(5);
        album.coverItemID = statement->columnInt64(6);
        // A missing or unknown field name leaves the album without a stored sort, whatever the
        // other two columns hold. With a known field, a NULL direction reads as ascending, and
        // manual is on only for exactly 1.
        if (const auto raw = statement->columnText(7)) {
            if (const auto field = Branwick::sortFieldFromRaw(*raw)) {
                album.sort = StoredSort { *field, statement->columnInt64(8).value_or(1) != 0,
                    statement->columnInt64(9) == std::optional<std::int64_t>(1) };
            }
        }
        albums.push_back(std::move(album));
    }
    return albums;
}

void CatalogueStore::setAlbumManualSource(std::int64_t albumID, const std::optional<QString>& source)
{
    auto statement = database().prepare(QStringLiteral("UPDATE albums SET manual_source = ?1 WHERE id = ?2"));
    statement->bindText(source, 1);
    statement->bindInt64(albumID, 2);
    statement->step();
}

void CatalogueStore::setAlbumSort(std::int64_t albumID, const std::optional<StoredSort>& sort)
{
    auto statement = database().prepare(
        QStringLiteral("UPDATE albums SET sort_field = ?1, sort_ascending = ?2, sort_manual = ?3\nWHERE id = ?4"));
    // Without a sort, parameters 1 to 3 stay unbound. SQLite reads unbound parameters as NULL, so
    // the update clears all three columns, and loadAlbums() then finds no sort field.
    if (sort) {
        statement->bindText(Branwick::rawValue(sort->field), 1);
        statement->bindBool(sort->ascending, 2);
        statement->bindBool(sort->manual, 3);
    }
    statement->bindInt64(albumID, 4);
    statement->step();
}

void CatalogueStore::setAlbumCover(std::int64_t albumID, std::optional<ItemID> itemID)
{
    auto statement = database().prepare(QStringLiteral("UPDATE albums SET cover_item_id = ?1 WHERE id = ?2"));
    statement->bindInt64(itemID, 1);
    statement->bindInt64(albumID, 2);
    statement->step();
}

// Parameter 3 is used twice: as the new folder's parent and as the parent whose next position is
// looked up. The id comes back as a result row through RETURNING, so a step that yields no row is
// treated as a failure.
AlbumFolder CatalogueStore::createFolder(const QString& name, std::optional<std::int64_t> parentID)
{
    auto statement
        = database().prepare(QStringLiteral("INSERT INTO album_folders(name, parent_id, position, created_at)\n"
                                            "VALUES(?1, ?3, ")
            + positionSubquery(3) + QStringLiteral(", ?2)\nRETURNING id"));
    statement->bindText(name, 1);
    statement->bindDate(Date::now(), 2);
    bindParent(*statement, parentID, 3);
    const auto id = statement->step() ? statement->columnInt64(0) : std::nullopt;
    if (!id)
        throw SQLiteError(SQLiteError::storeFailure, QStringLiteral("no id returned"), QStringLiteral("createFolder"));
    return AlbumFolder { *id, name, false, parentID };
}

void CatalogueStore::renameFolder(std::int64_t folderID, const QString& name)
{
    auto statement = database().prepare(QStringLiteral("UPDATE album_folders SET name = ?1 WHERE id = ?2"));
    statement->bindText(name, 1);
    statement->bindInt64(folderID, 2);
    statement->step();
}

// Deletes only the folder itself. Its direct children move up to its parent, after the entries
// already there and in their old order; deeper descendants keep their own parents and travel
// along. The caller's transaction is needed because a stop halfway would leave the children split
// between two folders.
void CatalogueStore::deleteFolder(std::int64_t folderID)
{
    auto& db = database();
    std::optional<std::int64_t> parent;
    {
        // The inner block ends this read before the updates to the same table begin. A folder that
        // is already gone leaves nothing to move.
        auto statement = db.prepare(QStringLiteral("SELECT parent_id FROM album_folders WHERE id = ?1"));
        statement->bindInt64(folderID, 1);
        if (!statement->step())
            return;
        parent = statement->columnInt64(0);
    }
    // Taken once, before any child moves, because each move would raise the maximum. The folder
    // being deleted still counts: with siblings at 0, 1 and 2 the start is 3, and two children
    // land at 3 and 4.
    const std::int64_t start = nextPositionInFolder(parent).value_or(0);
    // Read to the end into a vector first, because the loop changes the very columns that this
    // query selects and sorts by.
    const auto children = folderChildren(folderID);
    auto moveFolder
        = db.prepare(QStringLiteral("UPDATE album_folders SET parent_id = ?1, position = ?2 WHERE id = ?3"));
    auto moveAlbum = db.prepare(QStringLiteral("UPDATE albums SET folder_id = ?1, position = ?2 WHERE id = ?3"));
    for (size_t i = 0; i < children.size(); ++i) {
        // Folder and album ids come from separate tables and may be equal, so the kind decides
        // which row is meant.
        Statement& statement = children[i].kind == SidebarEntryID::Kind::folder ? *moveFolder : *moveAlbum;
        statement.reset();
        bindParent(statement, parent, 1);
        statement.bindInt64(start + std::int64_t(i), 2);
        statement.bindInt64(children[i].id, 3);
        statement.step();
    }
    // Comes last, when no direct child names this folder as its parent any more. Its old position
    // stays as a gap, which the ordering doesn't mind.
    auto remove = db.prepare(QStringLiteral("DELETE FROM album_folders WHERE id = ?1"));
    remove->bindInt64(folderID, 1);
    remove->step();
}

void CatalogueStore::setFolderCollapsed(std::int64_t folderID, bool collapsed)
{
    auto statement = database().prepare(QStringLiteral("UPDATE album_folders SET collapsed = ?1 WHERE id = ?2"));
    statement->bindBool(collapsed, 1);
    statement->bindInt64(folderID, 2);
    statement->step();
}

// The order is by position across all parents, so a child at position 0 can come before its own
// parent at position 2. Code that builds the tree can't count on parents arriving first.
std::vector<AlbumFolder> CatalogueStore::loadFolders()
{
    auto statement = database().prepare(
        QStringLiteral("SELECT id, name, collapsed, parent_id FROM album_folders ORDER BY position, id"));
    std::vector<AlbumFolder> folders;
    while (statement->step()) {
        folders.push_back(AlbumFolder { statement->columnInt64(0).value_or(0),
            statement->columnText(1).value_or(QString()), statement->columnBool(2), statement->columnInt64(3) });
    }
    return folders;
}

// Parameter 1 is both the new folder and the one searched for the next position. An album already
// in that folder is counted too and goes to the end: at 0 among 0, 1 and 2 it gets 3.
void CatalogueStore::moveAlbumToFolder(std::int64_t albumID, std::optional<std::int64_t> folderID)
{
    auto statement = database().prepare(QStringLiteral("UPDATE albums SET folder_id = ?1,\n    position = ")
        + positionSubquery(1) + QStringLiteral("\n    WHERE id = ?2"));
    bindParent(*statement, folderID, 1);
    statement->bindInt64(albumID, 2);
    statement->step();
}

// Climbs from the new parent towards the top and refuses if it meets the folder on the way. With 3
// inside 2 inside 1, moving 1 into 3 visits 3, 2, 1 and returns false; moving 3 into 1 visits only
// 1 and goes ahead. The climb starts at the parent itself, so moving a folder into itself fails at
// once.
bool CatalogueStore::moveFolderToParent(std::int64_t folderID, std::optional<std::int64_t> parentID)
{
    auto& db = database();
    // A folder may not move into itself or below itself: that would cut the branch off the tree.
    if (parentID) {
        auto parentOf = db.prepare(QStringLiteral("SELECT parent_id FROM album_folders WHERE id = ?1"));
        std::optional<std::int64_t> ancestor = parentID;
        std::set<std::int64_t> seen;
        while (ancestor) {
            if (*ancestor == folderID)
                return false;
            // Each ancestor is visited once at most, so the loop ends even on stored parents that
            // form a ring without this folder.
            if (!seen.insert(*ancestor).second)
                break; // an existing cycle: stop walking
            parentOf->reset();
            parentOf->bindInt64(*ancestor, 1);
            // Both a NULL parent and an id without a row end the climb.
            ancestor = parentOf->step() ? parentOf->columnInt64(0) : std::nullopt;
        }
    }
    auto statement = db.prepare(QStringLiteral("UPDATE album_folders SET parent_id = ?1,\n    position = ")
        + positionSubquery(1) + QStringLiteral("\n    WHERE id = ?2"));
    bindParent(*statement, parentID, 1);
    statement->bindInt64(folderID, 2);
    statement->step();
    return true;
}

// Folders and albums share one run of positions: album 5 followed by folder 2 get 0 and 1.
// Siblings left out of entries keep their old positions and may tie with the new ones, so callers
// pass the full list for an exact order.
void CatalogueStore::reorderSiblings(std::optional<std::int64_t> parentID, const std::vector<SidebarEntryID>& entries)
{
    if (entries.empty())
        return;
    auto& db = database();
    // The parent condition passes over an entry that has since moved elsewhere, so its place in
    // the other folder isn't overwritten. Its index is still used up, which only leaves a gap.
    auto folders
        = db.prepare(QStringLiteral("UPDATE album_folders SET position = ?1 WHERE id = ?2 AND parent_id IS ?3"));
    auto albums = db.prepare(QStringLiteral("UPDATE albums SET position = ?1 WHERE id = ?2 AND folder_id IS ?3"));
    db.transaction([&] {
        for (size_t i = 0; i < entries.size(); ++i) {
            Statement& statement = entries[i].kind == SidebarEntryID::Kind::folder ? *folders : *albums;
            statement.reset();
            statement.bindInt64(std::int64_t(i), 1);
            statement.bindInt64(entries[i].id, 2);
            bindParent(statement, parentID, 3);
            statement.step();
        }
    });
}

std::vector<SidebarEntryID> CatalogueStore::folderChildren(std::optional<std::int64_t> folderID)
{
    // On equal positions folders (kind 0) come before albums (kind 1), then lower ids first, so
    // the order is the same on every read.
    auto statement = database().prepare(
        QStringLiteral("SELECT kind, id FROM (\n"
                       "    SELECT 0 AS kind, id, position FROM album_folders WHERE parent_id IS ?1\n"
                       "    UNION ALL\n"
                       "    SELECT 1 AS kind, id, position FROM albums WHERE folder_id IS ?1\n"
                       ") ORDER BY position, kind, id"));
    bindParent(*statement, folderID, 1);
    std::vector<SidebarEntryID> children;
    while (statement->step()) {
        const auto kind = statement->columnInt64(0);
        const auto id = statement->columnInt64(1);
        if (!kind || !id)
            continue;
        children.push_back(*kind == 0 ? SidebarEntryID::folder(*id) : SidebarEntryID::album(*id));
    }
    return children;
}

std::optional<std::int64_t> CatalogueStore::nextPositionInFolder(std::optional<std::int64_t> folderID)
{
    auto statement = database().prepare(QStringLiteral("SELECT ") + positionSubquery(1));
    bindParent(*statement, folderID, 1);
    if (!statement->step())
        return std::nullopt;
    return statement->columnInt64(0);
}

// The SELECT yields one row when both album and item exist and none otherwise. OR IGNORE passes
// over a pair that the table's uniqueness rules reject, and the row already there keeps its
// added_at.
void CatalogueStore::addItemsToAlbum(const std::vector<ItemID>& itemIDs, std::int64_t albumID)
{
    if (itemIDs.empty())
        return;
    auto& db = database();
    // An item or album deleted meanwhile is skipped instead of failing the foreign key, and with it
    // the whole transaction: the other items still join.
    auto statement
        = db.prepare(QStringLiteral("INSERT OR IGNORE INTO album_items(album_id, item_id, added_at)\n"
                                    "    SELECT a.id, i.id, ?3 FROM albums a, items i WHERE a.id = ?1 AND i.id = ?2"));
    db.transaction([&] {
        for (ItemID id : itemIDs) {
            statement->reset();
            statement->bindInt64(albumID, 1);
            statement->bindInt64(id, 2);
            statement->bindDate(Date::now(), 3);
            statement->step();
        }
    });
}

void CatalogueStore::removeItemsFromAlbum(const std::vector<ItemID>& itemIDs, std::int64_t albumID)
{
    if (itemIDs.empty())
        return;
    auto& db = database();
    auto statement = db.prepare(QStringLiteral("DELETE FROM album_items WHERE album_id = ?1 AND item_id = ?2"));
    db.transaction([&] {
        for (ItemID id : itemIDs) {
            statement->reset();
            statement->bindInt64(albumID, 1);
            statement->bindInt64(id, 2);
            statement->step();
        }
    });
}

// The set is sorted by item id and says nothing of the album's display order;
// loadAlbumManualOrder() reads that.
std::set<ItemID> CatalogueStore::albumItemIDs(std::int64_t albumID)
{
    auto statement = database().prepare(QStringLiteral("SELECT item_id FROM album_items WHERE album_id = ?1"));
    statement->bindInt64(albumID, 1);
    std::set<ItemID> ids;
    while (statement->step()) {
        if (auto id = statement->columnInt64(0))
            ids.insert(*id);
    }
    return ids;
}

namespace {
// Steps the statement to its end, so the caller must have bound its parameters before. The order
// of the rows is kept.
std::vector<ItemID> readIDs(Statement& statement)
{
    std::vector<ItemID> ids;
    while (statement.step()) {
        if (auto id = statement.columnInt64(0))
            ids.push_back(*id);
    }
    return ids;
}
} // namespace

std::vector<ItemID> CatalogueStore::loadManualOrder()
{
    auto statement = database().prepare(
        QStringLiteral("SELECT id FROM items WHERE manual_position IS NOT NULL ORDER BY manual_position, id"));
    return readIDs(*statement);
}

// Replaces the whole order: items not in ids end up with NULL and drop out of loadManualOrder().
// If an id occurs twice its last place counts, so 7, 3, 7 stores 3 at 1 and 7 at 2 and loads as 3,
// 7. Ids without an item change nothing.
void CatalogueStore::setManualOrder(const std::vector<ItemID>& ids)
{
    auto& db = database();
    db.transaction([&] {
        db.execute(QStringLiteral("UPDATE items SET manual_position = NULL WHERE manual_position IS NOT NULL"));
        // Leaves only the lambda, so the transaction still ends normally and the clearing above
        // stands: an empty list removes the manual order.
        if (ids.empty())
            return;
        auto statement = db.prepare(QStringLiteral("UPDATE items SET manual_position = ?1 WHERE id = ?2"));
        for (size_t i = 0; i < ids.size(); ++i) {
            statement->reset();
            statement->bindInt64(std::int64_t(i), 1);
            statement->bindInt64(ids[i], 2);
            statement->step();
        }
    });
}

std::vector<ItemID> CatalogueStore::loadAlbumManualOrder(std::int64_t albumID)
{
    auto statement = database().prepare(QStringLiteral("SELECT item_id FROM album_items\n"
                                                       "    WHERE album_id = ?1 AND manual_position IS NOT NULL\n"
                                                       "    ORDER BY manual_position, item_id"));
    statement->bindInt64(albumID, 1);
    return readIDs(*statement);
}

// The order belongs to the membership row, so one item can have a different place in each album.
// Ids that aren't in the album match no row and are not added to it.
void CatalogueStore::setAlbumManualOrder(std::int64_t albumID, const std::vector<ItemID>& ids)
{
    auto& db = database();
    db.transaction([&] {
        // Clearing and numbering share the transaction, so a failure partway doesn't leave the
        // album with half an order.
        auto clear = db.prepare(QStringLiteral("UPDATE album_items SET manual_position = NULL\n"
                                               "    WHERE album_id = ?1 AND manual_position IS NOT NULL"));
        clear->bindInt64(albumID, 1);
        clear->step();
        if (ids.empty())
            return;
        auto statement = db.prepare(QStringLiteral("UPDATE album_items SET manual_position = ?1\n"
                                                   "    WHERE album_id = ?2 AND item_id = ?3"));
        for (size_t i = 0; i < ids.size(); ++i) {
            statement->reset();
            statement->bindInt64(std::int64_t(i), 1);
            statement->bindInt64(albumID, 2);
            statement->bindInt64(ids[i], 3);
            statement->step();
        }
    });
}

} // namespace Trovella
