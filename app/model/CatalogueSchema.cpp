// The catalogue's schema and the migration ladder that brings any older file up to the current
// version in one transaction.

#include "CatalogueStore.h"

#include "Branwick/PathForm.h"
#include "Branwick/Statement.h"

#include <QDateTime>
#include <QTimeZone>

#include <array>

namespace Trovella {

using Branwick::PathForm::canonicalPath;
using Branwick::PathForm::identicalScalars;
using Branwick::PathForm::nfc;
using Branwick::SQLiteDatabase;

namespace {

    // Steps 0 to 20, one execute each; 21 to 23 are code.
    const std::array<const char*, 21> ladder { {
        // 0
        "CREATE TABLE info(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
        "CREATE TABLE roots(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, bookmark BLOB, added_at REAL NOT NULL);"
        "CREATE TABLE items(id INTEGER PRIMARY KEY,"
        " root_id INTEGER NOT NULL REFERENCES roots(id) ON DELETE CASCADE,"
        " rel_path TEXT NOT NULL, name TEXT NOT NULL, kind INTEGER NOT NULL, uti TEXT, file_size INTEGER,"
        " created REAL, modified REAL, pixel_w INTEGER, pixel_h INTEGER, duration REAL, capture_date REAL,"
        " missing INTEGER NOT NULL DEFAULT 0, rotation INTEGER NOT NULL DEFAULT 0, metadata TEXT,"
        " UNIQUE(root_id, rel_path));"
        "CREATE INDEX idx_items_name ON items(name COLLATE NOCASE);"
        "CREATE INDEX idx_items_capture ON items(capture_date);"
        "CREATE TABLE thumbs(item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
        " w INTEGER NOT NULL, h INTEGER NOT NULL, jpeg BLOB NOT NULL)",
        // 1
        "ALTER TABLE items ADD COLUMN tags TEXT",
        // 2
        "ALTER TABLE items ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0",
        // 3
        "CREATE TABLE albums(id INTEGER PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0,"
        " created_at REAL NOT NULL);"
        "CREATE TABLE album_items(album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,"
        " item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE, added_at REAL NOT NULL,"
        " PRIMARY KEY(album_id, item_id)) WITHOUT ROWID",
        // 4
        "CREATE TABLE album_folders(id INTEGER PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0,"
        " collapsed INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL);"
        "ALTER TABLE albums ADD COLUMN folder_id INTEGER REFERENCES album_folders(id) ON DELETE SET NULL",
        // 5
        "ALTER TABLE albums ADD COLUMN query TEXT",
        // 6
        "ALTER TABLE album_folders ADD COLUMN parent_id INTEGER REFERENCES album_folders(id) ON DELETE SET NULL",
        // 7
        "CREATE TABLE removed_files(path TEXT PRIMARY KEY, removed_at REAL NOT NULL) WITHOUT ROWID",
        // 8
        "ALTER TABLE items ADD COLUMN content_hash TEXT;"
        "ALTER TABLE items ADD COLUMN pixel_hash TEXT",
        // 9
        "CREATE TABLE feature_prints(item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
        " content_hash TEXT NOT NULL, print BLOB NOT NULL, element_count INTEGER NOT NULL,"
        " element_type TEXT NOT NULL)",
        // 10
        "ALTER TABLE items ADD COLUMN manual_position INTEGER;"
        "ALTER TABLE album_items ADD COLUMN manual_position INTEGER;"
        "ALTER TABLE albums ADD COLUMN manual_source TEXT",
        // 11
        "ALTER TABLE items ADD COLUMN label INTEGER NOT NULL DEFAULT 0;"
        "ALTER TABLE items ADD COLUMN sample_color INTEGER;"
        "CREATE TABLE item_annotations(item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
        " event TEXT, event_date REAL, creator TEXT, copyright TEXT, location TEXT, city TEXT, country TEXT);"
        "CREATE TABLE item_terms(item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
        " field TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(item_id, field, value)) WITHOUT ROWID",
        // 12
        "CREATE TABLE item_labels(item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
        " label INTEGER NOT NULL, PRIMARY KEY(item_id, label)) WITHOUT ROWID;"
        "INSERT INTO item_labels(item_id, label) SELECT id, label FROM items WHERE label <> 0;"
        "ALTER TABLE items DROP COLUMN label",
        // 13
        "ALTER TABLE items ADD COLUMN latitude REAL;"
        "ALTER TABLE items ADD COLUMN longitude REAL;"
        "CREATE TABLE place_cells(cell TEXT PRIMARY KEY, country TEXT, city TEXT, resolved_at REAL NOT NULL)"
        " WITHOUT ROWID",
        // 14
        "ALTER TABLE item_annotations ADD COLUMN poster_time REAL",
        // 15
        "ALTER TABLE roots ADD COLUMN watch_interval INTEGER NOT NULL DEFAULT 0",
        // 16
        "ALTER TABLE roots ADD COLUMN watch_auto_import INTEGER NOT NULL DEFAULT 0",
        // 17
        "ALTER TABLE albums ADD COLUMN cover_item_id INTEGER REFERENCES items(id) ON DELETE SET NULL",
        // 18
        "CREATE TABLE item_ratings(item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
        " rating INTEGER NOT NULL) WITHOUT ROWID",
        // 19
        "ALTER TABLE roots ADD COLUMN criteria TEXT",
        // 20
        "ALTER TABLE albums ADD COLUMN sort_field TEXT;"
        "ALTER TABLE albums ADD COLUMN sort_ascending INTEGER;"
        "ALTER TABLE albums ADD COLUMN sort_manual INTEGER",
    } };

} // namespace

// SQLite keeps user_version in the database header and reports 0 for a file where it was never
// set, so a new file starts at the first step.
std::int64_t CatalogueStore::storedSchemaVersion(SQLiteDatabase& database)
{
    auto statement = database.prepare(QStringLiteral("PRAGMA user_version"));
    if (!statement->step())
        return 0;
    return statement->columnInt64(0).value_or(0);
}

void CatalogueStore::migrate(SQLiteDatabase& database)
{
    const std::int64_t version = storedSchemaVersion(database);
    // A file at the current version or a newer one is left untouched; nothing here steps a schema
    // down.
    if (version >= schemaVersion)
        return;
    // The steps and the new version number are committed together, so an interrupted run cannot
    // leave a half-changed schema marked as current. A negative stored version is treated as 0.
    database.transaction([&] { applyMigrations(int(std::max<std::int64_t>(version, 0)), database); });
}

void CatalogueStore::applyMigrations(int startStep, SQLiteDatabase& database)
{
    // The stored version is the number of the next step to run. A file at 12 has been through 0 to
    // 11 and starts with the twelfth entry counted from zero; a file at 21 or above skips the
    // loop. Steps already released must therefore keep their positions.
    for (int step = std::max(startStep, 0); step < int(ladder.size()); ++step)
        database.execute(QString::fromUtf8(ladder[size_t(step)]));
    if (startStep <= 21)
        normalizeStoredPaths(database);
    // The offsets come from this machine's time zone: a file that has been through this step keeps
    // the ones it holds, which may have been computed in another zone.
    if (startStep <= 22) {
        // SQLite has no IF NOT EXISTS for ADD COLUMN, and adding a column twice is an error that
        // would abort the whole migration.
        if (!columnExists(database, QStringLiteral("items"), QStringLiteral("capture_offset")))
            database.execute(QStringLiteral("ALTER TABLE items ADD COLUMN capture_offset INTEGER"));
        backfillCaptureOffsets(database);
    }
    // Deleting an item looks up its album memberships and the albums it is the cover of: without
    // these, every deleted item reads both tables through.
    database.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_album_items_item ON album_items(item_id);"
                                    "CREATE INDEX IF NOT EXISTS idx_albums_cover ON albums(cover_item_id)"));
    database.execute(QStringLiteral("PRAGMA user_version = ") + QString::number(schemaVersion));
}

// Rewrites stored paths in three passes: sources, items, then tombstones. Each pass first gathers
// the rows that change and writes them afterwards, so no table is updated while a SELECT is still
// walking it. Sources and items whose new path is already taken keep their old spelling, while
// tombstones are merged.
void CatalogueStore::normalizeStoredPaths(SQLiteDatabase& database)
{
    // Sources: to canonical form, unless another source already holds that path.
    std::vector<std::pair<std::int64_t, QString>> roots;
    {
        auto read = database.prepare(QStringLiteral("SELECT id, path FROM roots"));
        while (read->step()) {
            const auto id = read->columnInt64(0);
            const auto path = read->columnText(1);
            if (!id || !path)
                continue;
            const QString canonical = canonicalPath(*path);
            // Only rows whose text really changes are kept, so a catalogue already in canonical
            // form causes no writes.
            if (!identicalScalars(canonical, *path))
                roots.emplace_back(*id, canonical);
        }
    }
    if (!roots.empty()) {
        auto holder = database.prepare(QStringLiteral("SELECT id FROM roots WHERE path = ?1"));
        auto update = database.prepare(QStringLiteral("UPDATE roots SET path = ?1 WHERE id = ?2"));
        for (const auto& [id, canonical] : roots) {
            // The lookup runs inside the loop so that it sees earlier updates. If sources 1 and 2
            // both reduce to path P, source 1 takes P; the lookup for source 2 then finds id 1 and
            // leaves source 2 as it was. Updating it anyway would break the UNIQUE constraint on
            // path and fail the migration.
            holder->reset();
            holder->bindText(canonical, 1);
            if (holder->step()) {
                const auto other = holder->columnInt64(0);
                if (other && *other != id)
                    continue;
            }
            // A statement that has been stepped must be reset before SQLite accepts new bindings,
            // hence the reset at the start of each round.
            update->reset();
            update->bindText(canonical, 1);
            update->bindInt64(id, 2);
            update->step();
        }
    }

    // Items: relative paths and names to NFC, unless the NFC path is taken in the same source.
    struct ItemPath {
        // The path and name held here are the new NFC forms; the id finds the row to update.
        std::int64_t id, rootID;
        QString path, name;
    };
    std::vector<ItemPath> items;
    {
        auto read = database.prepare(QStringLiteral("SELECT id, root_id, rel_path, name FROM items"));
        while (read->step()) {
            const auto id = read->columnInt64(0);
            const auto rootID = read->columnInt64(1);
            const auto path = read->columnText(2);
            const auto name = read->columnText(3);
            if (!id || !rootID || !path || !name)
                continue;
            const QString nfcPath = nfc(*path);
            const QString nfcName = nfc(*name);
            // Either difference is enough, so a row may be listed for its name alone while its
            // path stays the same.
            if (!identicalScalars(nfcPath, *path) || !identicalScalars(nfcName, *name))
                items.push_back({ *id, *rootID, nfcPath, nfcName });
        }
    }
    if (!items.empty()) {
        // Paths are unique only within a source, so the lookup includes root_id; the same relative
        // path under another source is no conflict.
        auto holder = database.prepare(QStringLiteral("SELECT id FROM items WHERE root_id = ?1 AND rel_path = ?2"));
        auto update = database.prepare(QStringLiteral("UPDATE items SET rel_path = ?1, name = ?2 WHERE id = ?3"));
        for (const auto& item : items) {
            holder->reset();
            holder->bindInt64(item.rootID, 1);
            holder->bindText(item.path, 2);
            if (holder->step()) {
                const auto other = holder->columnInt64(0);
                // When only the name changes, the lookup finds the item's own row, and comparing
                // ids lets that update go ahead. When another item holds the path, this item's
                // name is left unchanged too.
                if (other && *other != item.id)
                    continue;
            }
            update->reset();
            update->bindText(item.path, 1);
            update->bindText(item.name, 2);
            update->bindInt64(item.id, 3);
            update->step();
        }
    }

    // Tombstones: to NFC; an existing NFC tombstone keeps its own date.
    struct Tombstone {
        // The path is the table's primary key, so the old spelling has to be kept to find the row
        // that will be deleted.
        QString oldPath, path;
        Branwick::Date removedAt;
    };
    std::vector<Tombstone> tombstones;
    {
        auto read = database.prepare(QStringLiteral("SELECT path, removed_at FROM removed_files"));
        while (read->step()) {
            const auto path = read->columnText(0);
            if (!path)
                continue;
            const QString nfcPath = nfc(*path);
            // A row whose date cannot be read gets the current time, since removed_at is NOT NULL.
            if (!identicalScalars(nfcPath, *path))
                tombstones.push_back({ *path, nfcPath, read->columnDate(1).value_or(Branwick::Date::now()) });
        }
    }
    if (!tombstones.empty()) {
        auto insert = database.prepare(
            QStringLiteral("INSERT OR IGNORE INTO removed_files(path, removed_at) VALUES(?1, ?2)"));
        auto remove = database.prepare(QStringLiteral("DELETE FROM removed_files WHERE path = ?1"));
        // Insert and delete replace an UPDATE because the NFC key may already exist. OR IGNORE
        // then keeps the existing row with its date, and the old spelling is still removed. Two
        // old spellings of one path end as a single row with the date of whichever was read first.
        for (const auto& tombstone : tombstones) {
            insert->reset();
            insert->bindText(tombstone.path, 1);
            insert->bindDate(tombstone.removedAt, 2);
            insert->step();
            remove->reset();
            remove->bindText(tombstone.oldPath, 1);
            remove->step();
        }
    }
}

bool CatalogueStore::columnExists(SQLiteDatabase& database, const QString& table, const QString& column)
{
    // The table name is bound, never spliced into the SQL text.
    auto statement = database.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
    statement->bindText(table, 1);
    while (statement->step()) {
        if (statement->columnText(0) == column)
            return true;
    }
    return false;
}

// Fills capture_offset for each dated item within range, even one that already holds an offset.
// Only the version test in applyMigrations keeps a later run, perhaps in another time zone, from
// replacing stored offsets.
void CatalogueStore::backfillCaptureOffsets(SQLiteDatabase& database)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<std::pair<std::int64_t, int>> offsets;
    {
        auto read = database.prepare(QStringLiteral("SELECT id, capture_date FROM items WHERE capture_date IS NOT NULL"));
        while (read->step()) {
            const auto id = read->columnInt64(0);
            const auto date = read->columnDouble(1);
            // A date no camera could have written stays without an offset rather than overflowing.
            if (!id || !date || !Branwick::Date::inRange(*date))
                continue;
            // The stored date is in seconds and Qt wants milliseconds, so 1.5 becomes 1500. The
            // range check above has to come first, as converting a huge double to qint64 is
            // undefined.
            const auto when = QDateTime::fromMSecsSinceEpoch(qint64(*date * 1000), Qt::UTC);
            // The offset is in seconds east of UTC and is taken at the capture moment, so daylight
            // saving counts: in Paris, a January photo gets 3600 and a July one 7200.
            offsets.emplace_back(*id, zone.offsetFromUtc(when));
        }
    }
    if (offsets.empty())
        return;
    // Items that were skipped get no update, so in a newly added column they stay NULL.
    auto update = database.prepare(QStringLiteral("UPDATE items SET capture_offset = ?1 WHERE id = ?2"));
    for (const auto& [id, offset] : offsets) {
        update->reset();
        update->bindInt64(offset, 1);
        update->bindInt64(id, 2);
        update->step();
    }
}

} // namespace Trovella
