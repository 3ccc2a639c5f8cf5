// Opening a catalogue: connection settings, the info table, the schema of a new file and the
// migration of files written by older versions.

#include "StoreTestSupport.h"

#include "Branwick/PathForm.h"
#include "QStringPrinting.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

using Branwick::SQLiteDatabase;
using Branwick::SQLiteError;
using testing::HasSubstr;
using Trovella::CatalogueStore;

namespace {

// What each older version added, written out here rather than taken from the store, so that the
// store's ladder is checked against an independent account: applying the first v entries gives the
// layout of a version-v file. Version 21 changed only stored paths and version 22 added
// items.capture_offset (captureOffsetStep), so a version-23 file has that column.
const std::array<const char*, 21> olderSteps { {
    "CREATE TABLE info(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
    "CREATE TABLE roots(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, bookmark BLOB, added_at REAL NOT NULL);"
    "CREATE TABLE items(id INTEGER PRIMARY KEY, root_id INTEGER NOT NULL REFERENCES roots(id) ON DELETE CASCADE,"
    "  rel_path TEXT NOT NULL, name TEXT NOT NULL, kind INTEGER NOT NULL, uti TEXT, file_size INTEGER,"
    "  created REAL, modified REAL, pixel_w INTEGER, pixel_h INTEGER, duration REAL, capture_date REAL,"
    "  missing INTEGER NOT NULL DEFAULT 0, rotation INTEGER NOT NULL DEFAULT 0, metadata TEXT,"
    "  UNIQUE(root_id, rel_path));"
    "CREATE INDEX idx_items_name ON items(name COLLATE NOCASE);"
    "CREATE INDEX idx_items_capture ON items(capture_date);"
    "CREATE TABLE thumbs(item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
    "  w INTEGER NOT NULL, h INTEGER NOT NULL, jpeg BLOB NOT NULL);",
    "ALTER TABLE items ADD COLUMN tags TEXT;",
    "ALTER TABLE items ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;",
    "CREATE TABLE albums(id INTEGER PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0,"
    "  created_at REAL NOT NULL);"
    "CREATE TABLE album_items(album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,"
    "  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE, added_at REAL NOT NULL,"
    "  PRIMARY KEY(album_id, item_id)) WITHOUT ROWID;",
    "CREATE TABLE album_folders(id INTEGER PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0,"
    "  collapsed INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL);"
    "ALTER TABLE albums ADD COLUMN folder_id INTEGER REFERENCES album_folders(id) ON DELETE SET NULL;",
    "ALTER TABLE albums ADD COLUMN query TEXT;",
    "ALTER TABLE album_folders ADD COLUMN parent_id INTEGER REFERENCES album_folders(id) ON DELETE SET NULL;",
    "CREATE TABLE removed_files(path TEXT PRIMARY KEY, removed_at REAL NOT NULL) WITHOUT ROWID;",
    "ALTER TABLE items ADD COLUMN content_hash TEXT; ALTER TABLE items ADD COLUMN pixel_hash TEXT;",
    "CREATE TABLE feature_prints(item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
    "  content_hash TEXT NOT NULL, print BLOB NOT NULL, element_count INTEGER NOT NULL, element_type TEXT NOT NULL);",
    "ALTER TABLE items ADD COLUMN manual_position INTEGER;"
    "ALTER TABLE album_items ADD COLUMN manual_position INTEGER;"
    "ALTER TABLE albums ADD COLUMN manual_source TEXT;",
    "ALTER TABLE items ADD COLUMN label INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE items ADD COLUMN sample_color INTEGER;"
    "CREATE TABLE item_annotations(item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
    "  event TEXT, event_date REAL, creator TEXT, copyright TEXT, location TEXT, city TEXT, country TEXT);"
    "CREATE TABLE item_terms(item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
    "  field TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(item_id, field, value)) WITHOUT ROWID;",
    "CREATE TABLE item_labels(item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
    "  label INTEGER NOT NULL, PRIMARY KEY(item_id, label)) WITHOUT ROWID;"
    "INSERT INTO item_labels(item_id, label) SELECT id, label FROM items WHERE label <> 0;"
    "ALTER TABLE items DROP COLUMN label;",
    "ALTER TABLE items ADD COLUMN latitude REAL; ALTER TABLE items ADD COLUMN longitude REAL;"
    "CREATE TABLE place_cells(cell TEXT PRIMARY KEY, country TEXT, city TEXT, resolved_at REAL NOT NULL)"
    "  WITHOUT ROWID;",
    "ALTER TABLE item_annotations ADD COLUMN poster_time REAL;",
    "ALTER TABLE roots ADD COLUMN watch_interval INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE roots ADD COLUMN watch_auto_import INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE albums ADD COLUMN cover_item_id INTEGER REFERENCES items(id) ON DELETE SET NULL;",
    "CREATE TABLE item_ratings(item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
    "  rating INTEGER NOT NULL) WITHOUT ROWID;",
    "ALTER TABLE roots ADD COLUMN criteria TEXT;",
    "ALTER TABLE albums ADD COLUMN sort_field TEXT; ALTER TABLE albums ADD COLUMN sort_ascending INTEGER;"
    "ALTER TABLE albums ADD COLUMN sort_manual INTEGER;",
} };

// This stands apart from the array because versions 21 and 22 have the same tables: writeOldFile
// applies at most the 21 entries above and adds this column only from version 23 on.
const char* const captureOffsetStep = "ALTER TABLE items ADD COLUMN capture_offset INTEGER;";

// 2024-01-15 and 2024-07-15, 12:00 UTC: Paris is one hour ahead in winter, two in summer. The test
// main sets TZ=Europe/Paris unless the environment already chose another zone.
constexpr double winterNoon = 1705320000;
// In Paris these dates give offsets of 3600 and 7200 seconds, the numbers the migration tests
// expect. Where they go into SQL they are formatted with 'f' and no decimals, since the default
// format keeps six digits and would write 1.72104e+09.
constexpr double summerNoon = 1721044800;

// Tests that expect exact offsets ask this first, so that a run in another zone skips or leaves
// out the comparison instead of failing.
bool inParis()
{
    return QTimeZone::systemTimeZoneId() == "Europe/Paris";
}

// Reads only the first column of each row, as text, so callers join what they need into one string
// in SQL. There a single NULL operand of || turns the whole line into NULL, which is why the
// queries wrap nullable parts in coalesce or quote.
std::vector<std::string> rows(SQLiteDatabase& db, const QString& sql)
{
    std::vector<std::string> result;
    auto statement = db.prepare(sql);
    while (statement->step())
        result.push_back(statement->columnText(0).value_or(QStringLiteral("<null>")).toStdString());
    return result;
}

// Everything about the schema that a statement can depend on, one line per fact, so that two files
// compare equal exactly when their layouts do.
std::vector<std::string> layout(SQLiteDatabase& db)
{
    const char* queries[] = {
        "SELECT name || ' without_rowid=' || wr FROM pragma_table_list"
        " WHERE schema = 'main' AND type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name",
        "SELECT m.name || '.' || p.name || ' ' || p.type || ' notnull=' || p.\"notnull\""
        " || ' default=' || coalesce(p.dflt_value, '-') || ' pk=' || p.pk"
        " FROM sqlite_schema AS m, pragma_table_info(m.name) AS p WHERE m.type = 'table' ORDER BY m.name, p.cid",
        "SELECT m.name || '.' || f.\"from\" || ' -> ' || f.\"table\" || '(' || coalesce(f.\"to\", '') || ') '"
        " || f.on_delete FROM sqlite_schema AS m, pragma_foreign_key_list(m.name) AS f WHERE m.type = 'table'"
        " ORDER BY 1",
        "SELECT m.name || ' ' || l.name || ' ' || l.origin || ' unique=' || l.\"unique\" || ' '"
        " || group_concat(x.name || ' ' || x.coll, ',')"
        " FROM sqlite_schema AS m, pragma_index_list(m.name) AS l, pragma_index_xinfo(l.name) AS x"
        " WHERE m.type = 'table' AND x.key = 1 GROUP BY m.name, l.name ORDER BY 1",
        "SELECT type || ' ' || name FROM sqlite_schema WHERE type IN ('view', 'trigger') ORDER BY 1",
    };
    std::vector<std::string> lines;
    // The queries run in a fixed order and each one sorts its rows, so two layouts can be compared
    // as plain vectors and a mismatch shows the differing line.
    for (const char* query : queries) {
        const auto part = rows(db, QString::fromUtf8(query));
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

// One row in every table the file has, each column holding a value of its declared type that no
// step would write (ids are 1, so every reference holds). The info keys are the two a store seeds.
void fillEveryColumn(SQLiteDatabase& db, const QString& sourcePath)
{
    // Counts up for each column, those that hold ids included, so every generated integer and real
    // in the file is different: the first column handled gets number 101, which as a REAL would be
    // 1700000101.5. A value that ended up in the wrong column would therefore show.
    int counter = 100;
    // rows has read the whole list of names before the loop starts, so no statement is still
    // reading the schema while the inserts run.
    for (const std::string& table : rows(db,
             QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'"
                            " ORDER BY name"))) {
        // With both keys already there, opening the store has no missing key to seed, and info can
        // be read back unchanged like the other tables.
        if (table == "info") {
            db.execute(QStringLiteral("INSERT INTO info(key, value) VALUES('created_at', '2001-02-03T04:05:06Z'),"
                                      " ('thumb_max_px', '768')"));
            continue;
        }
        QStringList names;
        QStringList values;
        for (const std::string& line : rows(db,
                 QStringLiteral("SELECT name || ' ' || type FROM pragma_table_info('%1') ORDER BY cid")
                     .arg(QString::fromStdString(table)))) {
            // The line is split at its first space: "added_at REAL" gives the name added_at and
            // the type REAL. A column declared without a type would give an empty type and fall
            // through to the text value below.
            const QString name = QString::fromStdString(line).section(QLatin1Char(' '), 0, 0);
            const QString type = QString::fromStdString(line).section(QLatin1Char(' '), 1);
            names << name;
            ++counter;
            // The order of these cases matters. Ids come before the INTEGER case, or they would
            // get counter values and point at no row. The source path comes before the text case
            // because the ladder rewrites paths that aren't canonical; the other generated texts
            // are plain ASCII names such as 'items.rel_path', which normalisation leaves as they
            // are.
            if (name == QLatin1String("id") || name.endsWith(QLatin1String("_id")))
                values << QStringLiteral("1");
            else if (table == "roots" && name == QLatin1String("path"))
                values << QStringLiteral("'%1'").arg(sourcePath);
            else if (type == QLatin1String("INTEGER"))
                values << QString::number(counter);
            else if (type == QLatin1String("REAL"))
                values << QStringLiteral("%1.5").arg(1700000000 + counter);
            else if (type == QLatin1String("BLOB"))
                values << QStringLiteral("x'0102'");
            else
                values << QStringLiteral("'%1.%2'").arg(QString::fromStdString(table), name);
        }
        // Tables are filled in name order, so album_items gets its row before albums and items
        // have theirs. The connection must therefore not enforce foreign keys while this runs. All
        // three arguments go in with one arg call, so a percent sign in the source path isn't
        // taken for a placeholder.
        db.execute(
            QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                .arg(QString::fromStdString(table), names.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
    }
}

// Queries that read every value of the file's own tables and columns (but those left out, as
// "table.column"), one line per row; made on the old file, they read the same columns after the
// ladder.
std::vector<QString> valueQueries(SQLiteDatabase& db, const std::set<std::string>& leftOut)
{
    // Column names are spelled out now, so columns added by later steps don't appear when the
    // query runs again. For item_ratings the query is SELECT 'item_ratings: ' || 'item_id=' ||
    // quote(item_id) || ' ' || 'rating=' || quote(rating) FROM item_ratings ORDER BY 1.
    std::vector<QString> queries;
    for (const std::string& table : rows(db,
             QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'"
                            " ORDER BY name"))) {
        QStringList columns;
        for (const std::string& name : rows(db,
                 QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid")
                     .arg(QString::fromStdString(table)))) {
            // quote keeps the storage class visible: the number 1, the text '1', a blob x'0102'
            // and NULL all read differently, and a NULL doesn't wipe out the rest of the line.
            if (!leftOut.contains(table + "." + name))
                columns << QStringLiteral("'%1=' || quote(%1)").arg(QString::fromStdString(name));
        }
        // A table with every column left out gets no query, since an empty column list would leave
        // invalid SQL.
        if (!columns.isEmpty())
            queries.push_back(QStringLiteral("SELECT '%1: ' || %2 FROM %1 ORDER BY 1")
                                  .arg(QString::fromStdString(table), columns.join(QStringLiteral(" || ' ' || "))));
    }
    return queries;
}

// Meant to be run with the same queries before and after a migration. The lines come in the order
// of the queries and sorted within each, so row order in the file plays no part.
std::vector<std::string> valuesOf(SQLiteDatabase& db, const std::vector<QString>& queries)
{
    std::vector<std::string> lines;
    for (const QString& query : queries) {
        const auto part = rows(db, query);
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

// Runs the work and hands back the SQLiteError it throws, so that a test can check code, context
// and message. An exception of another type passes through and fails the test.
template <class Work> SQLiteError errorOf(Work&& work)
{
    try {
        work();
    } catch (const SQLiteError& error) {
        return error;
    }
    // This failure doesn't stop the test: the caller gets an error with code 0 and empty texts,
    // and its own expectations go on to report what they miss.
    ADD_FAILURE() << "no SQLiteError thrown";
    return SQLiteError(0, {}, {});
}

// A file that can't be opened gives the same empty array as an empty file, so a caller comparing
// two readings must first check that the first one isn't empty.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// --- Opening and the info table ---

using StoreOpen = StoreTest;

TEST_F(StoreOpen, CreatesMissingFoldersAndSeedsInfo)
{
    // Three levels of folders are missing here, a, b and New.trovella, and SQLite itself creates
    // only the file.
    const QString path = folder.file(QStringLiteral("a/b/New.trovella/catalog.sqlite"));
    store = CatalogueStore::open(path, 512);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(integer(QStringLiteral("PRAGMA user_version")), 24);
    EXPECT_EQ(text(QStringLiteral("SELECT value FROM info WHERE key = 'thumb_max_px'")), QStringLiteral("512"));
    const auto createdAt = text(QStringLiteral("SELECT value FROM info WHERE key = 'created_at'"));
    // An assertion and not an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(createdAt);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(*createdAt).hasMatch())
        << createdAt->toStdString();
    // The trailing Z makes Qt read the time as UTC, the same scale as the current time it is
    // compared with. Up to a minute either way is allowed, so a slow run still passes.
    const QDateTime when = QDateTime::fromString(*createdAt, Qt::ISODate);
    EXPECT_LE(std::abs(when.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST_F(StoreOpen, AFolderThatCannotBeMadeFailsAsOpen)
{
    // An ordinary file stands where the path needs a folder, so Sub.trovella can't be created
    // beneath it.
    QFile plain(folder.file(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const SQLiteError error
        = errorOf([&] { CatalogueStore::open(folder.file(QStringLiteral("plain/Sub.trovella/catalog.sqlite"))); });
    // The code -1 isn't an SQLite result code. Together with the context "open" it marks a failure
    // the store found itself; a catalogue of unknown version is reported with the same pair.
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(error.context(), QStringLiteral("open"));
}

TEST_F(StoreOpen, ReopeningKeepsCreationTimeAndThumbnailSize)
{
    // An old date is written first because a freshly seeded one could fall in the same second as
    // the original and hide that it had been replaced.
    exec(QStringLiteral("UPDATE info SET value = '2001-02-03T04:05:06Z' WHERE key = 'created_at'"));
    // The first store has to go before the second opens. Assigning directly would open the new
    // connection while the old one still holds the file.
    store.reset();
    store = CatalogueStore::open(databasePath(), 1024);
    EXPECT_EQ(text(QStringLiteral("SELECT value FROM info WHERE key = 'created_at'")),
        QStringLiteral("2001-02-03T04:05:06Z"));
    // 256 is the size the file already held. The 1024 passed on reopening is only a seed for a
    // missing row and must not replace it.
    EXPECT_EQ(run([](CatalogueStore& s) { return s.thumbMaxPx(); }), 256);
}

TEST_F(StoreOpen, ConnectionSettings)
{
    // Only the WAL mode is recorded in the file. The other settings belong to the connection, so
    // the store has to apply them each time it opens. A negative cache_size counts KiB, so -65536
    // is 64 MiB.
    const std::pair<const char*, const char*> expected[] = {
        { "PRAGMA journal_mode", "wal" },
        { "PRAGMA synchronous", "1" },
        { "PRAGMA foreign_keys", "1" },
        { "PRAGMA cache_size", "-65536" },
        { "PRAGMA trusted_schema", "0" },
    };
    for (const auto& [pragma, value] : expected)
        EXPECT_EQ(text(QString::fromLatin1(pragma)), QString::fromLatin1(value)) << pragma;
    // Defensive mode: even with writable_schema on, the schema table cannot be edited.
    exec(QStringLiteral("PRAGMA writable_schema = ON"));
    // With writable_schema on, an ordinary connection would accept this update; the refusal comes
    // from defensive mode. The count after it shows that items can still be read.
    EXPECT_THROW(exec(QStringLiteral("UPDATE sqlite_schema SET sql = NULL WHERE name = 'items'")), SQLiteError);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM items")), 0);
}

TEST_F(StoreOpen, OperationsOffTheExecutorAreRefused)
{
    // The method is called straight from the test's thread and not through run, which hands the
    // work to the store's executor. Code 21 is SQLITE_MISUSE.
    const SQLiteError error = errorOf([&] { store->infoValue(QStringLiteral("created_at")); });
    EXPECT_EQ(error.code(), 21);
}

TEST_F(StoreOpen, InfoValuesLeavesOutMissingAndNullKeys)
{
    run([](CatalogueStore& s) {
        s.setInfo(QStringLiteral("locked"), QStringLiteral("1"));
        // Written with plain SQL so that the row exists with a NULL value. infoValues must treat
        // it like the key "nothing", which has no row at all: neither gets an entry in the map.
        s.database().execute(QStringLiteral("INSERT INTO info(key, value) VALUES('comments', NULL)"));
    });
    const auto values = run([](CatalogueStore& s) {
        return s.infoValues({ QStringLiteral("locked"), QStringLiteral("nothing"), QStringLiteral("comments") });
    });
    EXPECT_EQ(values, (std::map<QString, QString> { { QStringLiteral("locked"), QStringLiteral("1") } }));
    EXPECT_EQ(run([](CatalogueStore& s) { return s.infoValue(QStringLiteral("comments")); }), std::nullopt);
}

TEST_F(StoreOpen, SetInfoTwiceKeepsOneRowWithTheSecondValue)
{
    run([](CatalogueStore& s) {
        s.setInfo(QStringLiteral("sortField"), QStringLiteral("name"));
        s.setInfo(QStringLiteral("sortField"), QStringLiteral("rating"));
    });
    // The primary key already rules out a second row, so the call could only fail, be ignored or
    // replace. The value checked next shows that it replaces.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM info WHERE key = 'sortField'")), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT value FROM info WHERE key = 'sortField'")), QStringLiteral("rating"));
}

TEST_F(StoreOpen, InfoAfterCloseFailsAsClosed)
{
    run([](CatalogueStore& s) { s.close(); });
    // The executor still takes work after close, and the error thrown there reaches the test
    // through run. Its code is the same 21 as for a call off the executor, so the message is what
    // tells the two apart.
    const SQLiteError error
        = errorOf([&] { run([](CatalogueStore& s) { s.infoValue(QStringLiteral("created_at")); }); });
    EXPECT_EQ(error.code(), 21);
    EXPECT_EQ(error.message(), QStringLiteral("database is closed"));
}

struct ThumbSizeCase {
    const char* stored; // nullptr: no row
    int expected;
};

// GoogleTest finds this by the type's namespace, so it must stay in the same one as ThumbSizeCase.
// Without it a failing case would be shown as the raw bytes of the struct, a pointer among them.
void PrintTo(const ThumbSizeCase& c, std::ostream* out)
{
    *out << (c.stored ? c.stored : "<no row>");
}

// StoreTest already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class StoreThumbMaxPx : public StoreTest, public testing::WithParamInterface<ThumbSizeCase> { };

TEST_P(StoreThumbMaxPx, ParsesTheStoredText)
{
    // The file starts with a seeded row, so the case without one has to delete it, while the
    // others overwrite its text.
    const char* stored = GetParam().stored;
    if (stored)
        run([&](CatalogueStore& s) { s.setInfo(QStringLiteral("thumb_max_px"), QString::fromUtf8(stored)); });
    else
        exec(QStringLiteral("DELETE FROM info WHERE key = 'thumb_max_px'"));
    EXPECT_EQ(run([](CatalogueStore& s) { return s.thumbMaxPx(); }), GetParam().expected)
        << (stored ? stored : "<no row>");
}

// 256 is the fallback whenever the whole text isn't a number that fits: no row, empty text,
// letters, a trailing unit, even a leading space. A plus sign is accepted. The twenty-digit value
// is beyond 64 bits and must give 256 too, not a clamped or wrapped number.
INSTANTIATE_TEST_SUITE_P(Values, StoreThumbMaxPx,
    testing::Values(ThumbSizeCase { nullptr, 256 }, ThumbSizeCase { "", 256 }, ThumbSizeCase { "abc", 256 },
        ThumbSizeCase { "12px", 256 }, ThumbSizeCase { " 512", 256 }, ThumbSizeCase { "512", 512 },
        ThumbSizeCase { "+512", 512 }, ThumbSizeCase { "99999999999999999999", 256 }));

// --- Schema of a new file ---

using SchemaTest = StoreTest;

TEST_F(SchemaTest, NewFileHasTheDocumentedTablesAndIndexes)
{
    EXPECT_EQ(integer(QStringLiteral("PRAGMA user_version")), 24);
    // Indexes that SQLite makes for PRIMARY KEY and UNIQUE have no SQL text, so that condition
    // leaves only those created by name. The table list has no such filter: an internal table,
    // such as the one AUTOINCREMENT needs, would fail the test.
    const auto [tables, indexes] = run([](CatalogueStore& s) {
        return std::pair(
            rows(s.database(), QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")),
            rows(s.database(),
                QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL"
                               " ORDER BY name")));
    });
    EXPECT_EQ(tables,
        (std::vector<std::string> { "album_folders", "album_items", "albums", "feature_prints", "info",
            "item_annotations", "item_labels", "item_ratings", "item_terms", "items", "place_cells", "removed_files",
            "roots", "thumbs" }));
    EXPECT_EQ(indexes,
        (std::vector<std::string> {
            "idx_album_items_item", "idx_albums_cover", "idx_items_capture", "idx_items_name" }));
    // The label column exists only in files of version 12, so a new file must not bring it back.
    EXPECT_FALSE(run([](CatalogueStore& s) {
        return CatalogueStore::columnExists(s.database(), QStringLiteral("items"), QStringLiteral("label"));
    }));
}

// Deleting an item cascades into its album memberships and clears the covers it was: both look-ups
// go through an index, or removing many items reads those tables through once per item.
TEST_F(SchemaTest, DeletingAnItemFindsItsMembershipsAndCoversByIndex)
{
    // These are the look-ups the foreign keys cause when item 1 is deleted. The primary key of
    // album_items starts with album_id, so it can't serve a search by item_id alone.
    for (const char* query :
        { "SELECT 1 FROM album_items WHERE item_id = 1", "SELECT 1 FROM albums WHERE cover_item_id = 1" }) {
        const auto plan = run([&](CatalogueStore& s) {
            std::vector<std::string> details;
            // The fourth column of a query plan row, number 3 counting from 0, holds the readable
            // description of the step.
            auto statement = s.database().prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromUtf8(query));
            while (statement->step())
                details.push_back(statement->columnText(3).value_or(QString()).toStdString());
            return details;
        });
        ASSERT_EQ(plan.size(), 1u) << query;
        // Both checks are needed. A plan that walks a whole index reads "SCAN ... USING COVERING
        // INDEX", which contains USING but still visits every entry.
        EXPECT_NE(plan[0].find("USING"), std::string::npos) << query << ": " << plan[0];
        EXPECT_EQ(plan[0].find("SCAN"), std::string::npos) << query << ": " << plan[0];
    }
}

TEST_F(SchemaTest, NewFileMatchesTheLayoutOlderVersionsBuiltUp)
{
    const QString path = folder.file(QStringLiteral("Reference.sqlite"));
    std::vector<std::string> reference;
    {
        auto db = SQLiteDatabase::open(path);
        db->transaction([&] {
            // The order of the steps fixes the order of columns, which layout compares. The items
            // table of a new file must end with manual_position, sample_color, latitude, longitude
            // and capture_offset, with no gap left by the dropped label.
            for (const char* step : olderSteps)
                db->execute(QString::fromUtf8(step));
            db->execute(QStringLiteral("ALTER TABLE items ADD COLUMN capture_offset INTEGER"));
            // These two indexes are what version 24 has beyond version 23, so they are in neither
            // the array nor captureOffsetStep.
            db->execute(QStringLiteral("CREATE INDEX idx_album_items_item ON album_items(item_id);"
                                       "CREATE INDEX idx_albums_cover ON albums(cover_item_id)"));
        });
        reference = layout(*db);
    }
    EXPECT_EQ(run([](CatalogueStore& s) { return layout(s.database()); }), reference);
}

struct ColumnCase {
    const char* table;
    const char* column;
    bool exists;
};

TEST_F(SchemaTest, ColumnExists)
{
    const ColumnCase cases[] = {
        { "items", "capture_offset", true },
        { "roots", "criteria", true },
        { "items", "label", false },
        { "items", "CAPTURE_OFFSET", false }, // names compare exactly
        { "no_such_table", "id", false },
        { "items); DROP TABLE items; --", "id", false },
        { "items'); DROP TABLE roots; --", "id", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run([&](CatalogueStore& s) {
            return CatalogueStore::columnExists(s.database(), QString::fromUtf8(c.table), QString::fromUtf8(c.column));
        }),
            c.exists)
            << c.table << "." << c.column;
    }
    // Looks at the schema itself, because a false result above wouldn't show that a table had been
    // dropped on the way. Both must still be there.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM sqlite_schema WHERE name IN ('items', 'roots')")), 2);
}

// --- Migrations of older files ---

class MigrationTest : public StoreTest {
protected:
    // Each test writes its old file before the store opens it.
    void SetUp() override { }

    // Writes a file laid out as version `version` left it, then runs `data` on it.
    void writeOldFile(int version, const QString& data = {})
    {
        // SQLite creates a missing file but not its folder.
        folder.makeFolder(QStringLiteral("Test.trovella"));
        auto db = SQLiteDatabase::open(databasePath());
        db->transaction([&] {
            // Version 12 runs entries 0 to 11. Version 22 runs the same 21 entries as version 21,
            // and version 0 runs none, which leaves a file without tables.
            for (int step = 0; step < std::min<int>(version, int(olderSteps.size())); ++step)
                db->execute(QString::fromUtf8(olderSteps[size_t(step)]));
            if (version >= 23)
                db->execute(QString::fromUtf8(captureOffsetStep));
            // Runs once the layout is complete, so the data may use every column of that version,
            // or alter the tables further to set up a special case.
            if (!data.isEmpty())
                db->execute(data);
            db->execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
        });
    }

    // The store is assigned only if open returns. After a refused or failed open it stays empty,
    // which a test can check.
    void openStore() { store = CatalogueStore::open(databasePath()); }

    // For files the store refused to open.
    std::vector<std::string> rawRows(const QString& sql)
    {
        // A plain connection reads the file without running the store's ladder, so the version and
        // tables seen here are those the failed open left behind.
        auto db = SQLiteDatabase::open(databasePath());
        return rows(*db, sql);
    }

    // Like rows, but run on the store's executor, since the store refuses operations from other
    // threads.
    std::vector<std::string> column(const QString& sql)
    {
        return run([&](CatalogueStore& s) { return rows(s.database(), sql); });
    }

    std::vector<std::string> freshLayout()
    {
        // The reference is a second store in a folder of its own, opened and closed within this
        // call. Its layout is read on its own executor, and get waits for the result or rethrows
        // its error.
        auto fresh = CatalogueStore::open(folder.file(QStringLiteral("Fresh.trovella/catalog.sqlite")));
        return fresh->submit([](CatalogueStore& s) { return layout(s.database()); }).get();
    }

    // Paths stored in old files start from the canonical form, because the temporary folder may
    // itself be reached through a link, as /var is on macOS. The ladder would then rewrite the
    // path and the stored value would no longer match.
    QString base() const { return Branwick::PathForm::canonicalPath(folder.path()); }
};

class MigrationFromVersion : public MigrationTest, public testing::WithParamInterface<int> { };

// Every older version ends with the layout of a new file, its data kept; files from before version
// 23 get capture offsets from this machine's zone, a version-23 file keeps those it has (here New
// York's, which no date has in Paris).
TEST_P(MigrationFromVersion, EndsAtTheCurrentLayout)
{
    const int version = GetParam();
    // Version 0 has no tables and so gets no rows. The ids 7, 3 and 4 aren't those a new file
    // would hand out first, so renumbered rows would show. Item 3 is dated in summer and item 4 in
    // winter.
    writeOldFile(version,
        version >= 23
            ? QStringLiteral("INSERT INTO roots(id, path, added_at) VALUES(7, '%1', 0);"
                             "INSERT INTO items(id, root_id, rel_path, name, kind, capture_date, capture_offset)"
                             " VALUES(3, 7, 'a.jpg', 'a.jpg', 0, %2, -14400), (4, 7, 'b.jpg', 'b.jpg', 0, %3, NULL);")
                  .arg(base())
                  .arg(summerNoon, 0, 'f', 0)
                  .arg(winterNoon, 0, 'f', 0)
            : version >= 1 ? QStringLiteral("INSERT INTO roots(id, path, added_at) VALUES(7, '%1', 0);"
                                            "INSERT INTO items(id, root_id, rel_path, name, kind, capture_date)"
                                            " VALUES(3, 7, 'a.jpg', 'a.jpg', 0, %2), (4, 7, 'b.jpg', 'b.jpg', 0, %3);")
                                 .arg(base())
                                 .arg(summerNoon, 0, 'f', 0)
                                 .arg(winterNoon, 0, 'f', 0)
                           : QString());
    openStore();
    EXPECT_EQ(integer(QStringLiteral("PRAGMA user_version")), 24);
    EXPECT_EQ(run([](CatalogueStore& s) { return layout(s.database()); }), freshLayout());
    const auto offsets = column(QStringLiteral("SELECT id || ' ' || root_id || ' ' || rel_path || ' '"
                                               " || coalesce(capture_offset, '-') FROM items ORDER BY id"));
    // Item 4 of the version-23 file has a date but no offset, and must stay that way: the last
    // step may not compute offsets again. For older files the numbers are compared only in Paris,
    // and version 0 has no items to compare.
    if (version >= 23) {
        EXPECT_EQ(offsets, (std::vector<std::string> { "3 7 a.jpg -14400", "4 7 b.jpg -" }));
    } else if (version >= 1 && inParis()) {
        EXPECT_EQ(offsets, (std::vector<std::string> { "3 7 a.jpg 7200", "4 7 b.jpg 3600" }));
    }
}

// The end of the range is excluded, so this covers 0 to 23, every version below the current 24.
// When the schema version goes up, the end here and in the suite below has to go up with it.
INSTANTIATE_TEST_SUITE_P(Versions, MigrationFromVersion, testing::Range(0, 24),
    [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

class StoredValuesFromVersion : public MigrationTest, public testing::WithParamInterface<int> { };

// The ladder adds what each step adds and changes only what a step is there to change: the single
// label column of version 12 goes (its values move, see below) and files from before version 23
// get their capture offsets computed. Every other value of every column is read back as it was.
TEST_P(StoredValuesFromVersion, AreKept)
{
    const int version = GetParam();
    writeOldFile(version);
    std::vector<QString> queries;
    std::vector<std::string> before;
    {
        // The block closes this connection before the store opens the file.
        auto db = SQLiteDatabase::open(databasePath());
        fillEveryColumn(*db, base());
        std::set<std::string> leftOut { "items.label" };
        if (version < 23)
            leftOut.insert("items.capture_offset");
        // The queries are made before the migration and used again after it, so both readings
        // cover exactly the columns the old file had.
        queries = valueQueries(*db, leftOut);
        before = valuesOf(*db, queries);
    }
    // Keeps the test from passing on two empty lists. Even version 1 gives five lines: two for
    // info and one each for items, roots and thumbs.
    ASSERT_GE(before.size(), 3u);
    openStore();
    EXPECT_EQ(run([&](CatalogueStore& s) { return valuesOf(s.database(), queries); }), before);
}

// Starts at 1 because a version-0 file has no tables and so no values to keep.
INSTANTIATE_TEST_SUITE_P(Versions, StoredValuesFromVersion, testing::Range(1, 24),
    [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// items.label exists from version 12 on (step 11 adds it), so that is the file that carries single labels.
TEST_F(MigrationTest, SingleLabelsMoveToTheLabelTable)
{
    // Item 1 has label 3 and item 2 has label 0, which stands for no label. Only the first may
    // become a row, hence the single "1:3".
    writeOldFile(12,
        QStringLiteral("INSERT INTO roots(id, path, added_at) VALUES(1, '/photos', 0);"
                       "INSERT INTO items(id, root_id, rel_path, name, kind, label) VALUES"
                       " (1, 1, 'a', 'a', 0, 3), (2, 1, 'b', 'b', 0, 0);"));
    openStore();
    EXPECT_EQ(column(QStringLiteral("SELECT item_id || ':' || label FROM item_labels")),
        (std::vector<std::string> { "1:3" }));
    EXPECT_FALSE(run([](CatalogueStore& s) {
        return CatalogueStore::columnExists(s.database(), QStringLiteral("items"), QStringLiteral("label"));
    }));
}

TEST_F(MigrationTest, FailureInsideTheLadderLeavesTheOldVersion)
{
    // A stray latitude column makes step 13's ALTER fail after step 12 has already run.
    writeOldFile(12,
        QStringLiteral("INSERT INTO roots(id, path, added_at) VALUES(1, '/photos', 0);"
                       "INSERT INTO items(id, root_id, rel_path, name, kind, label) VALUES(1, 1, 'a', 'a', 0, 4);"
                       "ALTER TABLE items ADD COLUMN latitude REAL;"));
    // By the time this fails, step 12 has created item_labels, moved label 4 into it and dropped
    // items.label. The checks below hold only if all steps share one transaction, so that the
    // failure undoes the finished step as well.
    const SQLiteError error = errorOf([&] { openStore(); });
    EXPECT_EQ(error.code(), SQLITE_ERROR);
    EXPECT_THAT(error.message().toStdString(), HasSubstr("duplicate column name: latitude"));
    EXPECT_FALSE(store);

    EXPECT_EQ(rawRows(QStringLiteral("PRAGMA user_version")), (std::vector<std::string> { "12" }));
    EXPECT_EQ(rawRows(QStringLiteral("SELECT name FROM sqlite_schema WHERE name IN ('item_labels', 'place_cells')")),
        std::vector<std::string> {});
    EXPECT_EQ(rawRows(QStringLiteral("SELECT id || ':' || label FROM items")), (std::vector<std::string> { "1:4" }));
    // The old file was written without info rows, so a count of 0 shows that the failed open left
    // no seeded keys behind either.
    EXPECT_EQ(rawRows(QStringLiteral("SELECT COUNT(*) FROM info")), std::vector<std::string> { "0" });
}

class UnknownVersion : public MigrationTest, public testing::WithParamInterface<int> { };

// A newer catalogue, or one whose version no Trovella writes, is refused with one message and left
// as it was: running the ladder over its tables would fail halfway with SQL errors.
TEST_P(UnknownVersion, IsRefusedAndLeftUntouched)
{
    const int version = GetParam();
    // The file is always built as version 23 and renumbered afterwards. Passing the tested number
    // to writeOldFile would give a negative version no tables at all, and there would be nothing
    // for the ladder to damage.
    writeOldFile(23, QStringLiteral("CREATE TABLE future(x); INSERT INTO future VALUES(1);"));
    rawRows(QStringLiteral("PRAGMA user_version = %1").arg(version));
    const QByteArray before = contents(databasePath());
    // contents returns an empty array when it can't read the file, and two failed readings would
    // compare as equal.
    ASSERT_FALSE(before.isEmpty());

    const SQLiteError error = errorOf([&] { openStore(); });
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(error.context(), QStringLiteral("open"));
    // The text names the range of versions the store reads, so it changes whenever the schema
    // version does.
    EXPECT_EQ(error.message().toStdString(),
        QStringLiteral("the catalogue has schema version %1, which this version of Trovella doesn't know (it reads "
                       "versions 0 to 24): it was made by a newer version, or it is damaged")
            .arg(version)
            .toStdString());

    // Switching a file to WAL rewrites bytes in its header, so the version has to be checked
    // before the journal mode is set. A leftover -wal or -journal file would likewise show that
    // writing had begun.
    EXPECT_EQ(contents(databasePath()), before);
    EXPECT_FALSE(QFile::exists(databasePath() + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(databasePath() + QStringLiteral("-journal")));
}

INSTANTIATE_TEST_SUITE_P(Versions, UnknownVersion, testing::Values(25, 1000, -1, -23, std::numeric_limits<int>::min()),
    [](const testing::TestParamInfo<int>& info) {
        // Test names may hold only letters, digits and underscores, so the sign is spelled out.
        // The number is widened before it is negated because the smallest int has no positive
        // counterpart: it becomes minus2147483648.
        return info.param < 0 ? "minus" + std::to_string(-std::int64_t(info.param)) : std::to_string(info.param);
    });

TEST_F(MigrationTest, CurrentFileIsOpenedWithoutRunningTheLadder)
{
    // There is no file yet, so this creates one at the current version.
    openStore();
    const std::int64_t rootID = addSource();
    upsert(rootID, { pending(QStringLiteral("a.jpg")) });
    // Values the ladder would rewrite: a stale offset and a decomposed path.
    exec(QStringLiteral("UPDATE items SET capture_date = %1, capture_offset = 12345, rel_path = 'e\u0301.jpg'")
             .arg(summerNoon, 0, 'f', 0));
    const auto before = run([](CatalogueStore& s) { return layout(s.database()); });
    store.reset();

    openStore();
    EXPECT_EQ(run([](CatalogueStore& s) { return layout(s.database()); }), before);
    EXPECT_EQ(integer(QStringLiteral("SELECT capture_offset FROM items")), 12345);
    EXPECT_EQ(text(QStringLiteral("SELECT rel_path FROM items")), QStringLiteral("e\u0301.jpg"));
}

TEST_F(MigrationTest, Version21SourcePathsBecomeCanonicalUnlessTaken)
{
    const QString target = folder.makeFolder(QStringLiteral("Target"));
    const QString unstored = folder.makeFolder(QStringLiteral("Unstored"));
    folder.makeFolder(QStringLiteral("Caf\u00E9"));
    ASSERT_TRUE(QFile::link(target, folder.file(QStringLiteral("ToTarget"))));
    ASSERT_TRUE(QFile::link(unstored, folder.file(QStringLiteral("ToUnstored1"))));
    ASSERT_TRUE(QFile::link(unstored, folder.file(QStringLiteral("ToUnstored2"))));
    // roots.path is unique, so a path is replaced only while no other row holds the new one, and
    // the order of rows decides. Sources 3 and 4 both lead to Unstored: 3 is handled first and
    // takes it, so 4 must keep its link. Source 5 is stored decomposed, while its folder was made
    // with the composed letter.
    writeOldFile(21,
        QStringLiteral("INSERT INTO roots(id, path, added_at) VALUES"
                       " (1, '%1/ToTarget', 0), (2, '%1/Target', 0), (3, '%1/ToUnstored1', 0),"
                       " (4, '%1/ToUnstored2', 0), (5, '%1/Cafe\u0301', 0);")
            .arg(base()));
    openStore();
    EXPECT_EQ(column(QStringLiteral("SELECT id || ' ' || path FROM roots ORDER BY id")),
        (std::vector<std::string> {
            ("1 " + base() + "/ToTarget").toStdString(), // its target is source 2's path
            ("2 " + base() + "/Target").toStdString(),
            ("3 " + base() + "/Unstored").toStdString(),
            ("4 " + base() + "/ToUnstored2").toStdString(), // source 3 took the path first
            ("5 " + base() + "/Caf\u00E9").toStdString(),
        }));
}

TEST_F(MigrationTest, Version21ItemPathsBecomeNfcUnlessTaken)
{
    // U+1E69 has two different non-NFC spellings: U+1E61 U+0323 and s U+0323 U+0307.
    writeOldFile(21,
        QStringLiteral("INSERT INTO roots(id, path, added_at) VALUES(1, '/one', 0), (2, '/two', 0);"
                       "INSERT INTO items(id, root_id, rel_path, name, kind) VALUES"
                       " (1, 1, 'a/e\u0301.jpg', 'e\u0301.jpg', 0),"
                       " (2, 1, 'b/e\u0301.jpg', 'e\u0301.jpg', 0),"
                       " (3, 1, 'b/\u00E9.jpg', '\u00E9.jpg', 0),"
                       " (4, 1, 'c/\u1E61\u0323', '\u1E61\u0323', 0),"
                       " (5, 1, 'c/s\u0323\u0307', 's\u0323\u0307', 0),"
                       " (6, 1, 'd/plain.jpg', 'n\u0303', 0),"
                       " (7, 2, 'b/e\u0301.jpg', 'e\u0301.jpg', 0);"));
    openStore();
    const auto stored = run([](CatalogueStore& s) {
        std::map<std::int64_t, std::pair<QString, QString>> paths;
        auto statement = s.database().prepare(QStringLiteral("SELECT id, rel_path, name FROM items"));
        // Both columns are declared NOT NULL, so the optionals can be dereferenced. Keying by id
        // makes the result independent of the order in which rows are read.
        while (statement->step())
            paths[*statement->columnInt64(0)] = { *statement->columnText(1), *statement->columnText(2) };
        return paths;
    });
    const std::map<std::int64_t, std::pair<QString, QString>> expected {
        { 1, { QStringLiteral("a/\u00E9.jpg"), QStringLiteral("\u00E9.jpg") } },
        { 2, { QStringLiteral("b/e\u0301.jpg"), QStringLiteral("e\u0301.jpg") } }, // item 3 holds the NFC path
        { 3, { QStringLiteral("b/\u00E9.jpg"), QStringLiteral("\u00E9.jpg") } },
        { 4, { QStringLiteral("c/\u1E69"), QStringLiteral("\u1E69") } }, // read first, so it takes the NFC path
        { 5, { QStringLiteral("c/s\u0323\u0307"), QStringLiteral("s\u0323\u0307") } },
        { 6, { QStringLiteral("d/plain.jpg"), QStringLiteral("\u00F1") } },
        { 7, { QStringLiteral("b/\u00E9.jpg"), QStringLiteral("\u00E9.jpg") } }, // another source: no clash
    };
    EXPECT_EQ(stored, expected);
}

TEST_F(MigrationTest, Version21TombstonesBecomeNfcAndTheNfcRowWins)
{
    // The path is the primary key, so the two spellings under /x can't both become the composed
    // one. The row already composed stays with its time 100, although the other was removed later,
    // at 200. The path under /y has no rival and is simply rewritten.
    writeOldFile(21,
        QStringLiteral("INSERT INTO removed_files(path, removed_at) VALUES"
                       " ('/x/\u00E9.jpg', 100), ('/x/e\u0301.jpg', 200), ('/y/n\u0303', 300), ('/z/plain', 400);"));
    openStore();
    EXPECT_EQ(column(QStringLiteral("SELECT path || ' ' || removed_at FROM removed_files ORDER BY path")),
        (std::vector<std::string> { "/x/\u00E9.jpg 100.0", "/y/\u00F1 300.0", "/z/plain 400.0" }));
}

// A hostile catalogue's dates reach the offset computation: those no calendar holds stay without an
// offset (they used to overflow a millisecond count), the others still get theirs.
TEST_F(MigrationTest, CaptureDatesOutOfRangeGetNoOffset)
{
    // writeOldFile gives version 22 no offset column, so it is added here by hand; the store's
    // step has to cope with a column that already exists. SQLite reads 9e999 as infinity. 1e17
    // seconds still fits in 64 bits, but as milliseconds it is 1e20, past the limit of about
    // 9.2e18.
    writeOldFile(22,
        QStringLiteral("ALTER TABLE items ADD COLUMN capture_offset INTEGER;"
                       "INSERT INTO roots(id, path, added_at) VALUES(1, '/one', 0);"
                       "INSERT INTO items(id, root_id, rel_path, name, kind, capture_date) VALUES"
                       " (1, 1, 'a', 'a', 0, 1e300), (2, 1, 'b', 'b', 0, -1e300), (3, 1, 'c', 'c', 0, 1e17),"
                       " (4, 1, 'd', 'd', 0, 9e999), (5, 1, 'e', 'e', 0, 1700000000);"));
    openStore();
    EXPECT_EQ(column(QStringLiteral("SELECT id || ' ' || coalesce(capture_offset, '-') FROM items WHERE id < 5"
                                    " ORDER BY id")),
        (std::vector<std::string> { "1 -", "2 -", "3 -", "4 -" }));
    // Only the presence of an offset is checked, since its value depends on the zone of the
    // machine.
    EXPECT_TRUE(integer(QStringLiteral("SELECT capture_offset FROM items WHERE id = 5")).has_value());
}

TEST_F(MigrationTest, Version22RecomputesExistingOffsetsAndLeavesPathsAlone)
{
    if (!inParis())
        GTEST_SKIP() << "needs TZ=Europe/Paris";
    // Item 1 has a wrong offset that must be replaced, and item 2 has none. Item 3 has no date to
    // compute from, so its 42 stays. Item 4 has a decomposed path, which stays because the step
    // that composes paths belongs to version 21 and isn't run for this file.
    writeOldFile(22,
        QStringLiteral("ALTER TABLE items ADD COLUMN capture_offset INTEGER;"
                       "INSERT INTO roots(id, path, added_at) VALUES(1, '/one', 0);"
                       "INSERT INTO items(id, root_id, rel_path, name, kind, capture_date, capture_offset) VALUES"
                       " (1, 1, 'winter', 'winter', 0, %1, -999),"
                       " (2, 1, 'summer', 'summer', 0, %2, NULL),"
                       " (3, 1, 'undated', 'undated', 0, NULL, 42),"
                       " (4, 1, 'e\u0301', 'e\u0301', 0, NULL, NULL);")
            .arg(winterNoon, 0, 'f', 0)
            .arg(summerNoon, 0, 'f', 0));
    openStore();
    EXPECT_EQ(column(QStringLiteral("SELECT id || ' ' || rel_path || ' ' || coalesce(capture_offset, '-') FROM items"
                                    " ORDER BY id")),
        (std::vector<std::string> { "1 winter 3600", "2 summer 7200", "3 undated 42", "4 e\u0301 -" }));
}
