// Store operations on sources, items and thumbnails.

#include "CatalogueStore.h"

#include "Branwick/PathForm.h"
#include "Branwick/Statement.h"

#include <limits>

namespace Trovella {

using Branwick::Date;
using Branwick::FinderTag;
using Branwick::PendingItem;
using Branwick::SQLiteError;
using Branwick::Statement;
using Branwick::PathForm::canonicalPath;
using Branwick::PathForm::nfc;

namespace {
// Runs one statement per element inside one transaction; nothing at all for an empty input.
template <class Range, class Bind>
void forEachInTransaction(Branwick::SQLiteDatabase& db, const Range& range, const QString& sql, Bind bind)
{
    // Leaves before compiling the statement or taking a write lock.
    if (range.empty())
        return;
    auto statement = db.prepare(sql);
    db.transaction([&] {
        for (const auto& element : range) {
            statement->reset();
            // The callback only binds. Resetting and stepping belong to this loop, and a row the
            // statement might return is not read.
            bind(*statement, element);
            statement->step();
        }
    });
}

// Reads the row of each id with one statement (sql binds the id as ?1); a value is read only where
// there is a row. A batch reads in one snapshot under one read lock; a single read needs no
// transaction of its own.
template <class Value, class Read>
void readEach(Branwick::SQLiteDatabase& db, const std::vector<ItemID>& ids, const QString& sql,
    std::vector<std::optional<Value>>& into, Read read)
{
    // Appends to into without clearing it: one entry per id, in the order of ids, with nullopt
    // where there is no row. Entry n therefore belongs to id n when the vector starts out empty,
    // and a repeated id gets an entry each time.
    auto statement = db.prepare(sql);
    const auto readAll = [&] {
        for (ItemID id : ids) {
            statement->bindInt64(id, 1);
            into.push_back(statement->step() ? read(*statement) : std::nullopt);
            // Comes after read(), because the column values belong to the current row, and before
            // the next bind, which SQLite would refuse on a statement still being stepped.
            statement->reset();
        }
    };
    if (ids.size() > 1)
        db.readTransaction(readAll);
    else
        readAll();
}

// Expects columns 0 to 5 to be id, bookmark, added_at, watch_interval, watch_auto_import and
// criteria. The RETURNING list in addRoot() and the SELECT in loadRoots() both keep this order and
// have to change with it. The path is passed separately, since addRoot() knows it already and
// loadRoots() has it in column 6.
ImportRoot rootFromRow(const Statement& row, const QString& path)
{
    ImportRoot root;
    root.id = row.columnInt64(0).value_or(0);
    root.path = path;
    root.bookmark = row.columnBlob(1);
    // A source without a stored date is given the current time, so this value can differ from one
    // load to the next.
    root.addedAt = row.columnDate(2).value_or(Date::now());
    root.watchInterval = watchIntervalFromSeconds(row.columnInt64(3).value_or(0));
    root.autoImportsNewFiles = row.columnBool(4);
    root.criteria = ImportCriteria::fromJSON(row.columnText(5));
    return root;
}
} // namespace

// Gives the spelling under which the folder is already stored, or the path itself when no source
// matches. The result is therefore usable for an insert in both cases. The path has to be
// canonical on entry; addRoot() sees to that.
QString CatalogueStore::matchingRootPath(const QString& path)
{
    // Stored paths are canonical and NFC, as the given one is: the unique index finds the same
    // spelling, and only a folder known under another path needs its identity compared.
    auto exact = database().prepare(QStringLiteral("SELECT path FROM roots WHERE path = ?1"));
    // Shared by the direct lookup below and by find(), so both use one compiled statement; the
    // reset makes it ready for each new candidate.
    const auto isStored = [&](const QString& candidate) {
        exact->reset();
        exact->bindText(candidate, 1);
        return exact->step();
    };
    if (isStored(path))
        return path;
    // The list of stored paths is passed as a function, so its query runs only if find() asks for
    // it.
    const std::optional<QString> sameFolder = m_folderIdentities.find(
        path,
        [&] {
            std::vector<QString> paths;
            auto all = database().prepare(QStringLiteral("SELECT path FROM roots ORDER BY id"));
            while (all->step()) {
                if (auto stored = all->columnText(0))
                    paths.push_back(*stored);
            }
            return paths;
        },
        isStored);
    return sameFolder.value_or(path);
}

// Adds a source, or returns the existing one when the folder is already known. Because the path
// first goes through matchingRootPath(), a folder reached by another path runs into the ON
// CONFLICT branch and keeps its id instead of becoming a second source.
ImportRoot CatalogueStore::addRoot(const QString& path, const std::optional<QByteArray>& bookmark)
{
    const QString stored = matchingRootPath(canonicalPath(path));
    // The stored watch settings come back too, so re-adding an existing source keeps them.
    auto statement = database().prepare(
        QStringLiteral("INSERT INTO roots(path, bookmark, added_at) VALUES(?1, ?2, ?3)\n"
                       "ON CONFLICT(path) DO UPDATE SET bookmark = coalesce(?2, bookmark)\n"
                       "RETURNING id, bookmark, added_at, watch_interval, watch_auto_import, criteria"));
    statement->bindText(stored, 1);
    // Without a bookmark, coalesce keeps the one already stored. The date bound next counts for a
    // new row only, as the conflict branch does not touch added_at.
    statement->bindBlob(bookmark, 2);
    statement->bindDate(Date::now(), 3);
    // One step is enough: SQLite finishes the insert or update before it returns the first
    // RETURNING row.
    if (!statement->step())
        throw SQLiteError(SQLiteError::storeFailure, QStringLiteral("no row returned"), QStringLiteral("addRoot"));
    m_folderIdentities.added(stored);
    // Reads the row while the statement still stands on it, so there must be no reset before this.
    return rootFromRow(*statement, stored);
}

// Points a source at another folder while it keeps its id, so items that refer to it by root_id
// stay attached. Returns false, with nothing changed, when a different source already covers that
// folder.
bool CatalogueStore::relinkRoot(std::int64_t rootID, const QString& newPath, const std::optional<QByteArray>& bookmark)
{
    const QString canonical = canonicalPath(newPath);
    {
        // The block ends the read before the UPDATE on the same table starts.
        auto statement = database().prepare(QStringLiteral("SELECT id, path FROM roots"));
        while (statement->step()) {
            const auto id = statement->columnInt64(0);
            const auto path = statement->columnText(1);
            // The source itself is left out of the comparison, so relinking it to the folder it
            // already has is allowed, for example to store a new bookmark.
            if (id && *id != rootID && path && Branwick::PathForm::sameItem(*path, canonical))
                return false;
        }
    }
    auto update = database().prepare(
        QStringLiteral("UPDATE roots SET path = ?1, bookmark = coalesce(?2, bookmark) WHERE id = ?3"));
    update->bindText(canonical, 1);
    update->bindBlob(bookmark, 2);
    update->bindInt64(rootID, 3);
    update->step();
    // A stored path has been replaced, not just added, so the folder identities are reset instead
    // of being told of one more path as in addRoot().
    m_folderIdentities.reset();
    return true;
}

// Here an empty bookmark clears the stored one, while addRoot() and relinkRoot() keep it through
// coalesce.
void CatalogueStore::setRootBookmark(std::int64_t rootID, const std::optional<QByteArray>& bookmark)
{
    auto statement = database().prepare(QStringLiteral("UPDATE roots SET bookmark = ?1 WHERE id = ?2"));
    statement->bindBlob(bookmark, 1);
    statement->bindInt64(rootID, 2);
    statement->step();
}

// Gives an item a new place without changing its id, so data stored under that id, such as labels
// and ratings, stays with it. Without a rootID the item remains in its present source. Returns
// false and changes nothing if the item or the given source does not exist, or if another item
// holds the target path.
bool CatalogueStore::relocateItem(
    ItemID itemID, const QString& relativePath, const QString& name, std::optional<std::int64_t> rootID)
{
    auto& db = database();
    // The rel_path column holds NFC text, so both the search for a holder and the update need this
    // form.
    const QString path = nfc(relativePath);
    const QString nfcName = nfc(name);
    std::int64_t target;
    {
        auto current = db.prepare(QStringLiteral("SELECT root_id FROM items WHERE id = ?1"));
        current->bindInt64(itemID, 1);
        if (!current->step())
            return false;
        const auto currentRoot = current->columnInt64(0);
        if (!currentRoot)
            return false;
        target = rootID.value_or(*currentRoot);
    }
    // Only a source named by the caller is checked; the current one comes from the item's own row.
    if (rootID) {
        auto exists = db.prepare(QStringLiteral("SELECT 1 FROM roots WHERE id = ?1"));
        exists->bindInt64(*rootID, 1);
        if (!exists->step())
            return false;
    }
    {
        // The upsert in ItemWriter relies on root_id and rel_path being unique together, so an
        // UPDATE onto an occupied path would fail with an error. Looking first turns that into a
        // plain false.
        auto holder = db.prepare(QStringLiteral("SELECT id FROM items WHERE root_id = ?1 AND rel_path = ?2"));
        holder->bindInt64(target, 1);
        holder->bindText(path, 2);
        if (holder->step()) {
            const auto other = holder->columnInt64(0);
            // Finding the item itself is fine: item 5 may be relocated to the path it already has,
            // for instance to change its name or clear its missing mark.
            if (!other || *other != itemID)
                return false;
        }
    }
    // The item has been given a place again, so its missing mark is cleared in the same statement.
    auto update = db.prepare(
        QStringLiteral("UPDATE items SET root_id = ?1, rel_path = ?2, name = ?3, missing = 0 WHERE id = ?4"));
    update->bindInt64(target, 1);
    update->bindText(path, 2);
    update->bindText(nfcName, 3);
    update->bindInt64(itemID, 4);
    update->step();
    return true;
}

// Deletes the row in roots and nothing else by its own SQL; what becomes of rows that refer to it
// is decided by the schema. The folder identities are reset because one of the stored paths is
// gone.
void CatalogueStore::removeRoot(std::int64_t rootID)
{
    auto statement = database().prepare(QStringLiteral("DELETE FROM roots WHERE id = ?1"));
    statement->bindInt64(rootID, 1);
    statement->step();
    m_folderIdentities.reset();
}

// Sources come in id order. The path is selected last so that columns 0 to 5 keep the layout
// rootFromRow() expects.
std::vector<ImportRoot> CatalogueStore::loadRoots()
{
    auto statement = database().prepare(
        QStringLiteral("SELECT id, bookmark, added_at, watch_interval, watch_auto_import, criteria, path\n"
                       "FROM roots ORDER BY id"));
    std::vector<ImportRoot> roots;
    while (statement->step())
        roots.push_back(rootFromRow(*statement, statement->columnText(6).value_or(QString())));
    return roots;
}

// The number written here is read back through watchIntervalFromSeconds(), so the raw value has to
// be a number of seconds.
void CatalogueStore::setWatchInterval(std::int64_t rootID, WatchInterval interval)
{
    auto statement = database().prepare(QStringLiteral("UPDATE roots SET watch_interval = ?1 WHERE id = ?2"));
    statement->bindInt64(rawValue(interval), 1);
    statement->bindInt64(rootID, 2);
    statement->step();
}

void CatalogueStore::setWatchAutoImport(std::int64_t rootID, bool enabled)
{
    auto statement = database().prepare(QStringLiteral("UPDATE roots SET watch_auto_import = ?1 WHERE id = ?2"));
    statement->bindBool(enabled, 1);
    statement->bindInt64(rootID, 2);
    statement->step();
}

// Without criteria the column becomes NULL, not an empty JSON text; rootFromRow() passes that on
// to fromJSON() as an absent value.
void CatalogueStore::setRootCriteria(std::int64_t rootID, const std::optional<ImportCriteria>& criteria)
{
    auto statement = database().prepare(QStringLiteral("UPDATE roots SET criteria = ?1 WHERE id = ?2"));
    statement->bindText(criteria ? std::optional<QString>(criteria->toJSON()) : std::nullopt, 1);
    statement->bindInt64(rootID, 2);
    statement->step();
}

namespace {

// The statements of an upsert, compiled once for every item of a call.
class ItemWriter {
public:
    // On a conflict the new file data overwrites the old, even where the new value is NULL. The
    // columns rotation and hidden are missing from the update list on purpose of the design: they
    // are returned instead, so an item imported again keeps its id and these settings. A column
    // that must survive a new import has to stay out of that list.
    explicit ItemWriter(Branwick::SQLiteDatabase& db)
        : m_upsert(db.prepare(QStringLiteral(
            "INSERT INTO items(root_id, rel_path, name, kind, uti, file_size, created, modified,\n"
            "    pixel_w, pixel_h, duration, capture_date, missing, metadata, tags, content_hash, pixel_hash,\n"
            "    sample_color, latitude, longitude, capture_offset)\n"
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)\n"
            "ON CONFLICT(root_id, rel_path) DO UPDATE SET\n"
            "    name = excluded.name, kind = excluded.kind, uti = excluded.uti, file_size = excluded.file_size,\n"
            "    created = excluded.created, modified = excluded.modified, pixel_w = excluded.pixel_w,\n"
            "    pixel_h = excluded.pixel_h, duration = excluded.duration, capture_date = excluded.capture_date,\n"
            "    missing = 0, capture_offset = excluded.capture_offset, metadata = excluded.metadata,\n"
            "    tags = excluded.tags, content_hash = excluded.content_hash, pixel_hash = excluded.pixel_hash,\n"
            "    sample_color = excluded.sample_color,\n"
            "    latitude = excluded.latitude, longitude = excluded.longitude\n"
            "RETURNING id, rotation, hidden")))
        , m_thumb(
              db.prepare(QStringLiteral("INSERT OR REPLACE INTO thumbs(item_id, w, h, jpeg) VALUES(?1, ?2, ?3, ?4)")))
        , m_labels(db.prepare(QStringLiteral("SELECT label FROM item_labels WHERE item_id = ?1")))
        , m_rating(db.prepare(QStringLiteral("SELECT rating FROM item_ratings WHERE item_id = ?1")))
    {
    }

    // Requires: the caller runs it inside a transaction.
    MediaItem write(const PendingItem& item, std::int64_t rootID, const QString& rootPath)
    {
        Statement& upsert = *m_upsert;
        // The record is what loadItems() would read back, so that comparing it with a loaded one
        // tells real changes only: paths in their stored (NFC) form, tags as their stored JSON.
        MediaItem result;
        result.relativePath = nfc(item.relativePath);
        result.name = nfc(item.name);
        // Encoded once and used twice: bound to the row here and decoded again for the record
        // further down.
        const std::optional<QString> tagsJSON = Branwick::FinderTags::encodeJSON(item.tags);
        // The numbers follow the VALUES list, not the column list. The column missing gets a
        // literal 0 and takes no parameter, so metadata is the fourteenth column but parameter 13,
        // and the ones after it are shifted likewise.
        upsert.bindInt64(rootID, 1);
        upsert.bindText(result.relativePath, 2);
        upsert.bindText(result.name, 3);
        upsert.bindInt64(Branwick::rawValue(item.kind), 4);
        upsert.bindText(item.contentTypeIdentifier, 5);
        upsert.bindInt64(item.fileSize, 6);
        upsert.bindDate(item.createdAt, 7);
        upsert.bindDate(item.modifiedAt, 8);
        upsert.bindInt64(item.pixelWidth, 9);
        upsert.bindInt64(item.pixelHeight, 10);
        upsert.bindDouble(item.duration, 11);
        upsert.bindDate(item.captureDate, 12);
        upsert.bindText(item.metadataJSON, 13);
        upsert.bindText(tagsJSON, 14);
        upsert.bindText(item.contentHash, 15);
        upsert.bindText(item.pixelHash, 16);
        upsert.bindInt64(item.sampleColor, 17);
        upsert.bindDouble(item.latitude, 18);
        upsert.bindDouble(item.longitude, 19);
        upsert.bindInt64(item.captureOffset, 20);
        const bool returned = upsert.step();
        const auto id = returned ? upsert.columnInt64(0) : std::nullopt;
        // Everything below needs the id, so a missing one ends the call with an exception, which
        // leaves the caller's transaction through its callback.
        if (!id)
            throw SQLiteError(
                SQLiteError::storeFailure, QStringLiteral("no id returned"), QStringLiteral("upsertItems"));
        // For a path already in the catalogue this is the existing id, so the labels and the
        // rating below are those the item had before.
        result.id = *id;
        result.rotation = int(upsert.columnInt64(1).value_or(0));
        result.isHidden = upsert.columnBool(2);
        // The returned columns have to be read before this, as the reset discards the row. It also
        // finishes the upsert before other statements use the id.
        upsert.reset();

        m_labels->bindInt64(*id, 1);
        while (m_labels->step()) {
            if (auto label = m_labels->columnInt64(0))
                result.labels.insert(int(*label));
        }
        m_labels->reset();

        // Without a row the record keeps the default rating of MediaItem.
        m_rating->bindInt64(*id, 1);
        if (m_rating->step())
            result.rating = int(m_rating->columnInt64(0).value_or(0));
        m_rating->reset();

        // A pending item without a thumbnail leaves the stored one in place, unlike the columns of
        // items, which are overwritten.
        if (item.thumbnail) {
            m_thumb->bindInt64(*id, 1);
            m_thumb->bindInt64(item.thumbnail->width, 2);
            m_thumb->bindInt64(item.thumbnail->height, 3);
            m_thumb->bindBlob(item.thumbnail->jpegData, 4);
            m_thumb->step();
            m_thumb->reset();
        }

        // The remaining fields are copied from the pending item instead of being read back, so
        // each must be the value bound above. A new column needs its place in the SQL, in the
        // binds, here and in loadItems(). The metadata text is not part of the record;
        // metadataJSON() fetches it when it is wanted.
        result.rootID = rootID;
        result.kind = item.kind;
        result.contentTypeIdentifier = item.contentTypeIdentifier;
        result.fileSize = item.fileSize;
        result.createdAt = item.createdAt;
        result.modifiedAt = item.modifiedAt;
        result.pixelWidth = item.pixelWidth;
        result.pixelHeight = item.pixelHeight;
        result.duration = item.duration;
        result.captureDate = item.captureDate;
        result.captureOffset = item.captureOffset;
        // Decoding the stored text, not copying item.tags, gives the same result as loadItems(),
        // which decodes the same column.
        result.tags = Branwick::FinderTags::decodeJSON(tagsJSON);
        result.contentHash = item.contentHash;
        result.pixelHash = item.pixelHash;
        result.sampleColor = item.sampleColor;
        result.latitude = item.latitude;
        result.longitude = item.longitude;
        result.rootPath = rootPath;
        return result;
    }

private:
    // A write() that succeeds leaves the four statements reset, so the next item can bind at once.
    std::unique_ptr<Statement> m_upsert;
    std::unique_ptr<Statement> m_thumb;
    std::unique_ptr<Statement> m_labels;
    std::unique_ptr<Statement> m_rating;
};

} // namespace

// Returns one record for each pending item, in the same order. If two of them have the same path
// after NFC, the second updates the row of the first and both records carry the same id.
std::vector<MediaItem> CatalogueStore::upsertItems(const std::vector<PendingItem>& pending, std::int64_t rootID)
{
    if (pending.empty())
        return {};
    auto& db = database();
    ItemWriter writer(db);
    QString rootPath;
    {
        // The path is the same for the whole call and is read once, before the transaction. It
        // stays empty if the source is not found.
        auto rootPathStatement = db.prepare(QStringLiteral("SELECT path FROM roots WHERE id = ?1"));
        rootPathStatement->bindInt64(rootID, 1);
        if (rootPathStatement->step())
            rootPath = rootPathStatement->columnText(0).value_or(QString());
    }
    return db.transaction([&] {
        std::vector<MediaItem> stored;
        stored.reserve(pending.size());
        for (const PendingItem& item : pending)
            stored.push_back(writer.write(item, rootID, rootPath));
        return stored;
    });
}

// Takes items of several sources in one call. An item either names its source by id or brings a
// folder path, for which a source is found or added on the way. The records keep the order of the
// input.
std::vector<MediaItem> CatalogueStore::upsertOfferedItems(const std::vector<OfferedItem>& offered)
{
    if (offered.empty())
        return {};
    auto& db = database();
    ItemWriter writer(db);
    auto rootPathStatement = db.prepare(QStringLiteral("SELECT path FROM roots WHERE id = ?1"));
    // addRoot() below runs inside this transaction, so a new source is committed together with the
    // items that came with it.
    return db.transaction([&] {
        std::vector<MediaItem> stored;
        stored.reserve(offered.size());
        std::optional<std::int64_t> lastRootID;
        QString lastRootPath;
        for (const OfferedItem& one : offered) {
            if (one.rootID) {
                // Looks up the path only when the source changes from one item to the next. The
                // ids 3, 3, 5, 3 take three lookups, so input grouped by source is the cheapest.
                if (one.rootID != lastRootID) {
                    rootPathStatement->reset();
                    rootPathStatement->bindInt64(*one.rootID, 1);
                    lastRootPath
                        = rootPathStatement->step() ? rootPathStatement->columnText(0).value_or(QString()) : QString();
                    lastRootID = one.rootID;
                }
                stored.push_back(writer.write(one.item, *one.rootID, lastRootPath));
            } else {
                // Several items with the same folder each come through here; addRoot() returns the
                // existing source from the second one on. The path of the returned root is used
                // because it may be spelled differently from ownSourcePath.
                const ImportRoot root = addRoot(one.ownSourcePath, one.bookmark);
                stored.push_back(writer.write(one.item, root.id, root.path));
            }
        }
        return stored;
    });
}

// Reads labels, ratings and source paths into maps with one query each and joins them in memory,
// which spares a query per item. Items are sorted by name, where NOCASE treats only ASCII letters
// as equal, and then by id, so equal names keep a fixed order.
std::vector<MediaItem> CatalogueStore::loadItems()
{
    auto& db = database();
    auto statement
        = db.prepare(QStringLiteral("SELECT id, root_id, rel_path, name, kind, uti, file_size, created, modified,\n"
                                    "    pixel_w, pixel_h, duration, capture_date, missing, rotation, tags, hidden,\n"
                                    "    content_hash, pixel_hash, sample_color, latitude, longitude, capture_offset\n"
                                    "    FROM items ORDER BY name COLLATE NOCASE, id"));
    auto labels = loadLabels();
    auto ratings = loadRatings();
    QHash<std::int64_t, QString> rootPaths;
    {
        auto roots = db.prepare(QStringLiteral("SELECT id, path FROM roots"));
        while (roots->step())
            rootPaths.insert(roots->columnInt64(0).value_or(0), roots->columnText(1).value_or(QString()));
    }
    std::vector<MediaItem> items;
    {
        // The count only sizes the vector in advance. If it differs from the number of rows read,
        // the vector still grows as needed.
        auto count = db.prepare(QStringLiteral("SELECT COUNT(*) FROM items"));
        if (count->step()) {
            const auto total = count->columnInt64(0).value_or(0);
            if (total >= 1)
                items.reserve(size_t(total));
        }
    }
    while (statement->step()) {
        MediaItem item;
        item.id = statement->columnInt64(0).value_or(0);
        item.rootID = statement->columnInt64(1).value_or(0);
        item.relativePath = statement->columnText(2).value_or(QString());
        item.name = statement->columnText(3).value_or(QString());
        // A kind number that mediaKindFromRaw() does not know, or a NULL, is read as an image, so
        // the item still appears.
        item.kind
            = Branwick::mediaKindFromRaw(statement->columnInt64(4).value_or(0)).value_or(Branwick::MediaKind::image);
        item.contentTypeIdentifier = statement->columnText(5);
        item.fileSize = statement->columnInt64(6);
        item.createdAt = statement->columnDate(7);
        item.modifiedAt = statement->columnDate(8);
        item.pixelWidth = statement->columnInt64(9);
        item.pixelHeight = statement->columnInt64(10);
        item.duration = statement->columnDouble(11);
        item.captureDate = statement->columnDate(12);
        item.isMissing = statement->columnBool(13);
        item.rotation = int(statement->columnInt64(14).value_or(0));
        // Takes the same path as the tags in ItemWriter::write(), from stored JSON through
        // decodeJSON(), which keeps both records comparable.
        item.tags = Branwick::FinderTags::decodeJSON(statement->columnText(15));
        item.isHidden = statement->columnBool(16);
        item.contentHash = statement->columnText(17);
        item.pixelHash = statement->columnText(18);
        item.sampleColor = statement->columnInt64(19);
        item.latitude = statement->columnDouble(20);
        item.longitude = statement->columnDouble(21);
        item.captureOffset = statement->columnInt64(22);
        // Moving the set out of the map is fine because an id occurs once in the result and the
        // map is not used afterwards.
        if (auto found = labels.find(item.id); found != labels.end())
            item.labels = std::move(found->second);
        if (auto found = ratings.find(item.id); found != ratings.end())
            item.rating = found->second;
        // QHash::value() gives an empty string for a source that is not in the table.
        item.rootPath = rootPaths.value(item.rootID);
        items.push_back(std::move(item));
    }
    return items;
}

// An id that is not in the table deletes nothing and does not stop the others.
void CatalogueStore::deleteItems(const std::vector<ItemID>& ids)
{
    forEachInTransaction(database(), ids, QStringLiteral("DELETE FROM items WHERE id = ?1"),
        [](Statement& s, ItemID id) { s.bindInt64(id, 1); });
}

void CatalogueStore::setHidden(const std::vector<ItemID>& ids, bool hidden)
{
    forEachInTransaction(
        database(), ids, QStringLiteral("UPDATE items SET hidden = ?1 WHERE id = ?2"), [&](Statement& s, ItemID id) {
            s.bindBool(hidden, 1);
            s.bindInt64(id, 2);
        });
}

// The mark is also cleared elsewhere: upserting the same path and relocateItem() both set missing
// back to 0.
void CatalogueStore::setMissing(const std::vector<ItemID>& ids, bool missing)
{
    forEachInTransaction(
        database(), ids, QStringLiteral("UPDATE items SET missing = ?1 WHERE id = ?2"), [&](Statement& s, ItemID id) {
            s.bindBool(missing, 1);
            s.bindInt64(id, 2);
        });
}

// The number is stored as given, without being brought into a range. Upserts leave it alone, so
// this is the statement that changes the rotation of a known item.
void CatalogueStore::setRotations(const ItemNumbers& rotations)
{
    forEachInTransaction(database(), rotations, QStringLiteral("UPDATE items SET rotation = ?1 WHERE id = ?2"),
        [](Statement& s, const auto& entry) {
            s.bindInt64(entry.second, 1);
            s.bindInt64(entry.first, 2);
        });
}

// Uses the same encoder as ItemWriter, since loadItems() decodes the column without knowing who
// wrote it.
void CatalogueStore::setTags(const std::vector<std::pair<ItemID, std::vector<FinderTag>>>& tags)
{
    forEachInTransaction(database(), tags, QStringLiteral("UPDATE items SET tags = ?1 WHERE id = ?2"),
        [](Statement& s, const auto& entry) {
            s.bindText(Branwick::FinderTags::encodeJSON(entry.second), 1);
            s.bindInt64(entry.first, 2);
        });
}

// Fills gaps only: the IS NULL condition keeps a colour that was stored after the caller collected
// its ids. updateThumbnails() is the one that overwrites.
void CatalogueStore::fillSampleColors(const std::vector<std::pair<ItemID, std::int64_t>>& colors)
{
    forEachInTransaction(database(), colors,
        QStringLiteral("UPDATE items SET sample_color = ?1 WHERE id = ?2 AND sample_color IS NULL"),
        [](Statement& s, const auto& entry) {
            s.bindInt64(entry.second, 1);
            s.bindInt64(entry.first, 2);
        });
}

// The join leaves out items without a thumbnail. An item returned here disappears from the list
// once fillSampleColors() has given it a colour.
std::vector<ItemID> CatalogueStore::itemsMissingSampleColor()
{
    auto statement = database().prepare(QStringLiteral("SELECT items.id FROM items\n"
                                                       "    JOIN thumbs ON thumbs.item_id = items.id\n"
                                                       "    WHERE items.sample_color IS NULL\n"
                                                       "    ORDER BY items.id"));
    std::vector<ItemID> ids;
    while (statement->step()) {
        if (auto id = statement->columnInt64(0))
            ids.push_back(*id);
    }
    return ids;
}

std::vector<std::pair<ItemID, QString>> CatalogueStore::itemsNeedingCoordinates()
{
    return itemsNeedingCoordinates(std::numeric_limits<ItemID>::min(), std::numeric_limits<ItemID>::max());
}

// The range excludes after and includes through, so consecutive ranges neither overlap nor leave a
// gap: 0 to 500 and then 500 to 1000 deliver id 500 once. The LIKE is only a rough filter on the
// text that keeps most work out of the caller; it does not prove that the metadata holds usable
// coordinates.
std::vector<std::pair<ItemID, QString>> CatalogueStore::itemsNeedingCoordinates(ItemID after, ItemID through)
{
    auto statement = database().prepare(QStringLiteral("SELECT id, metadata FROM items\n"
                                                       "    WHERE id > ?1 AND id <= ?2\n"
                                                       "    AND latitude IS NULL AND metadata IS NOT NULL\n"
                                                       "    AND metadata LIKE '%LatitudeRef%'\n"
                                                       "    ORDER BY id"));
    statement->bindInt64(after, 1);
    statement->bindInt64(through, 2);
    std::vector<std::pair<ItemID, QString>> result;
    while (statement->step()) {
        const auto id = statement->columnInt64(0);
        auto metadata = statement->columnText(1);
        if (id && metadata)
            result.emplace_back(*id, std::move(*metadata));
    }
    return result;
}

// MAX gives NULL for an empty table, which COALESCE turns into 0. The result fits as the upper end
// of the id ranges taken by itemsNeedingCoordinates() and allMetadataJSON().
ItemID CatalogueStore::largestItemID()
{
    auto statement = database().prepare(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM items"));
    return statement->step() ? statement->columnInt64(0).value_or(0) : 0;
}

// Only latitude decides whether an item still needs coordinates, here as in
// itemsNeedingCoordinates(), and both values are written together. An item that got a latitude in
// the meantime is left as it is.
void CatalogueStore::fillCoordinates(const std::vector<CoordinateFill>& coordinates)
{
    forEachInTransaction(database(), coordinates,
        QStringLiteral("UPDATE items SET latitude = ?1, longitude = ?2\n    WHERE id = ?3 AND latitude IS NULL"),
        [](Statement& s, const CoordinateFill& entry) {
            s.bindDouble(entry.latitude, 1);
            s.bindDouble(entry.longitude, 2);
            s.bindInt64(entry.itemID, 3);
        });
}

// The result is empty both when there is no row and when the row holds no image data.
std::optional<QByteArray> CatalogueStore::thumbnailJPEG(ItemID id)
{
    auto statement = database().prepare(QStringLiteral("SELECT jpeg FROM thumbs WHERE item_id = ?1"));
    statement->bindInt64(id, 1);
    if (!statement->step())
        return std::nullopt;
    return statement->columnBlob(0);
}

// Items without a thumbnail are absent from the result, so its size can be smaller than that of
// ids. A repeated id is read again, but emplace() keeps the first entry.
std::map<ItemID, QByteArray> CatalogueStore::thumbnailJPEGs(const std::vector<ItemID>& ids)
{
    std::map<ItemID, QByteArray> result;
    if (ids.empty())
        return result;
    auto statement = database().prepare(QStringLiteral("SELECT jpeg FROM thumbs WHERE item_id = ?1"));
    for (ItemID id : ids) {
        statement->reset();
        statement->bindInt64(id, 1);
        if (statement->step()) {
            if (auto jpeg = statement->columnBlob(0))
                result.emplace(id, std::move(*jpeg));
        }
    }
    return result;
}

// Goes through the batch version with a single id. front() is valid because readEach() appends an
// entry even when there is no row.
std::optional<ThumbnailRecord> CatalogueStore::thumbnailRecord(ItemID id)
{
    std::vector<std::optional<ThumbnailRecord>> records;
    thumbnailRecords({ id }, records);
    return std::move(records.front());
}

// The vector is extended, not replaced, so a caller that matches entries to ids by position has to
// pass an empty one.
void CatalogueStore::thumbnailRecords(const std::vector<ItemID>& ids, std::vector<std::optional<ThumbnailRecord>>& into)
{
    readEach(database(), ids, QStringLiteral("SELECT w, h, jpeg FROM thumbs WHERE item_id = ?1"), into,
        [](const Statement& row) -> std::optional<ThumbnailRecord> {
            const auto w = row.columnInt64(0);
            const auto h = row.columnInt64(1);
            auto jpeg = row.columnBlob(2);
            // A row without size or image data counts as no thumbnail, so a returned record has
            // all three.
            if (!w || !h || !jpeg)
                return std::nullopt;
            return ThumbnailRecord { int(*w), int(*h), std::move(*jpeg) };
        });
}

std::optional<QString> CatalogueStore::metadataJSON(ItemID id)
{
    std::vector<std::optional<QString>> values;
    // The braces select the overload that takes a vector of ids; passing id alone with a vector
    // would not match either version.
    metadataJSON({ id }, values);
    return std::move(values.front());
}

// An empty entry can mean that the item does not exist or that it has no metadata; the two are not
// told apart.
void CatalogueStore::metadataJSON(const std::vector<ItemID>& ids, std::vector<std::optional<QString>>& into)
{
    readEach(database(), ids, QStringLiteral("SELECT metadata FROM items WHERE id = ?1"), into,
        [](const Statement& row) { return row.columnText(0); });
}

std::map<ItemID, QString> CatalogueStore::allMetadataJSON()
{
    return allMetadataJSON(std::numeric_limits<ItemID>::min(), std::numeric_limits<ItemID>::max());
}

// Uses the same half-open range as itemsNeedingCoordinates(), so large catalogues can be read in
// portions. The query asks for no order: the end position passed to emplace_hint() is only a hint,
// which makes ascending ids cheap and still sorts others correctly.
std::map<ItemID, QString> CatalogueStore::allMetadataJSON(ItemID after, ItemID through)
{
    auto statement = database().prepare(
        QStringLiteral("SELECT id, metadata FROM items WHERE id > ?1 AND id <= ?2 AND metadata IS NOT NULL"));
    statement->bindInt64(after, 1);
    statement->bindInt64(through, 2);
    std::map<ItemID, QString> result;
    while (statement->step()) {
        const auto id = statement->columnInt64(0);
        auto metadata = statement->columnText(1);
        if (id && metadata)
            result.emplace_hint(result.end(), *id, std::move(*metadata));
    }
    return result;
}

// No list means the whole catalogue, while an empty list means no items and gives zero totals.
// SQLite's LENGTH counts bytes for a blob but characters for a text, so metadataLength is not a
// size in bytes when the text holds characters outside ASCII.
ByteTotals CatalogueStore::byteTotals(const std::optional<std::vector<ItemID>>& ids)
{
    auto& db = database();
    ByteTotals totals;
    if (ids) {
        if (ids->empty())
            return totals;
        // A SELECT of two subqueries returns one row even if the item has neither value; the
        // missing part is NULL and adds 0. An id given twice is counted twice.
        auto statement = db.prepare(QStringLiteral("SELECT (SELECT LENGTH(jpeg) FROM thumbs WHERE item_id = ?1),\n"
                                                   "    (SELECT LENGTH(metadata) FROM items WHERE id = ?1)"));
        for (ItemID id : *ids) {
            statement->reset();
            statement->bindInt64(id, 1);
            if (statement->step()) {
                totals.thumbnailBytes += statement->columnInt64(0).value_or(0);
                totals.metadataLength += statement->columnInt64(1).value_or(0);
            }
        }
        return totals;
    }
    // SUM over an empty table is NULL, not 0, which value_or() covers.
    auto thumbs = db.prepare(QStringLiteral("SELECT SUM(LENGTH(jpeg)) FROM thumbs"));
    if (thumbs->step())
        totals.thumbnailBytes = thumbs->columnInt64(0).value_or(0);
    auto metadata = db.prepare(QStringLiteral("SELECT SUM(LENGTH(metadata)) FROM items"));
    if (metadata->step())
        totals.metadataLength = metadata->columnInt64(0).value_or(0);
    return totals;
}

// Replaces thumbnails of items that are still in the catalogue; the EXISTS condition skips one
// that was removed while its thumbnail was being made, and the rest of the batch goes on.
void CatalogueStore::updateThumbnails(const std::vector<std::pair<ItemID, Branwick::ThumbnailPayload>>& thumbnails)
{
    if (thumbnails.empty())
        return;
    auto& db = database();
    auto thumb
        = db.prepare(QStringLiteral("INSERT OR REPLACE INTO thumbs(item_id, w, h, jpeg)\n"
                                    "    SELECT ?1, ?2, ?3, ?4 WHERE EXISTS (SELECT 1 FROM items WHERE id = ?1)"));
    auto color = db.prepare(QStringLiteral("UPDATE items SET sample_color = ?1 WHERE id = ?2"));
    db.transaction([&] {
        for (const auto& [id, payload] : thumbnails) {
            thumb->reset();
            thumb->bindInt64(id, 1);
            thumb->bindInt64(payload.width, 2);
            thumb->bindInt64(payload.height, 3);
            thumb->bindBlob(payload.jpegData, 4);
            thumb->step();
            // A payload without a colour leaves the stored one untouched. With a colour, the old
            // value is overwritten so that it matches the new image.
            if (payload.sampleColor) {
                color->reset();
                color->bindInt64(*payload.sampleColor, 1);
                color->bindInt64(id, 2);
                color->step();
            }
        }
    });
}

} // namespace Trovella
