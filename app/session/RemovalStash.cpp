/*
 * Copies the bulky columns of catalogue items into a temporary SQLite file and reads them back by
 * id. create makes the file and registers it for deletion at exit; the destructor deletes it
 * earlier and takes it off that register. fill and read work alike: they load the ids into a
 * temporary table, attach the file to the store's connection, and let one SQL join do the
 * selecting.
 */
#include "RemovalStash.h"

#include "Branwick/SQLiteDatabase.h"
#include "Branwick/Statement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdlib>
#include <mutex>
#include <set>

namespace Trovella {

namespace {

constexpr const char* schema = "removal_stash";

// Takes the rollback journal too, which SQLite keeps beside the database and an interrupted write
// can leave behind. Removing a file that is not there only returns false.
void removeStashFiles(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// The stash files not deleted yet. An undo entry can hold its stash until the process ends; what
// is left then is deleted at exit, so no run leaves its stash files in the temporary folder. Never
// destroyed: a stash may go during the destruction of statics, after the exit handler ran.
class LiveStashFiles {
public:
    static LiveStashFiles& shared()
    {
        // The initializer runs once even when several threads arrive together, so the exit handler
        // is registered once.
        static LiveStashFiles* const files = [] {
            auto* made = new LiveStashFiles;
            std::atexit([] { LiveStashFiles::shared().removeAll(); });
            return made;
        }();
        return *files;
    }

    void add(const QString& path)
    {
        const std::lock_guard lock(m_mutex);
        m_paths.insert(path);
    }
    void remove(const QString& path)
    {
        const std::lock_guard lock(m_mutex);
        m_paths.erase(path);
    }

private:
    void removeAll()
    {
        const std::lock_guard lock(m_mutex);
        for (const QString& path : m_paths)
            removeStashFiles(path);
        // A stash destroyed after this erases a path the set no longer has, which does nothing.
        m_paths.clear();
    }

    std::mutex m_mutex;
    std::set<QString> m_paths;
};

// The stash is attached for one call and detached however the call ends.
class Attachment {
public:
    Attachment(Branwick::SQLiteDatabase& db, const QString& path)
        : m_db(db)
    {
        // The path is bound, so quotes in it need no escaping. If attaching throws, the destructor
        // does not run and nothing is detached.
        auto attach = db.prepare(QStringLiteral("ATTACH DATABASE ?1 AS ") + QLatin1String(schema));
        attach->bindText(path, 1);
        attach->step();
    }
    ~Attachment()
    {
        // An exception leaving a destructor would end the process, so it stops here.
        try {
            m_db.execute(QStringLiteral("DETACH DATABASE ") + QLatin1String(schema));
        } catch (const Branwick::SQLiteError&) {
            // The next attach under the same name fails and reports it.
        }
    }

private:
    Branwick::SQLiteDatabase& m_db;
};

// The ids of one call, in a temporary table the statements join with.
void loadIDs(Branwick::SQLiteDatabase& db, const std::vector<ItemID>& ids)
{
    // The table outlives the call on this connection, so ids from the previous call are cleared
    // first.
    db.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS removal_ids(id INTEGER PRIMARY KEY);"
                              "DELETE FROM temp.removal_ids"));
    db.transaction([&] {
        // Repeated ids are ignored: 7, 7, 9 leaves two rows. The single transaction saves a commit
        // per id.
        auto insert = db.prepare(QStringLiteral("INSERT OR IGNORE INTO temp.removal_ids(id) VALUES(?1)"));
        for (ItemID id : ids) {
            insert->bindInt64(id, 1);
            insert->step();
            insert->reset();
        }
    });
}

} // namespace

std::shared_ptr<RemovalStash> RemovalStash::create()
{
    QTemporaryFile file(QDir::temp().filePath(QStringLiteral("trovella-removal-XXXXXX.sqlite")));
    // The file must outlive this local object; from here on the register and the stash see to its
    // deletion.
    file.setAutoRemove(false);
    if (!file.open())
        return nullptr;
    const QString path = file.fileName();
    file.close();
    LiveStashFiles::shared().add(path);
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<RemovalStash>(new RemovalStash(path));
}

RemovalStash::RemovalStash(QString path)
    : m_path(std::move(path))
{
}

RemovalStash::~RemovalStash()
{
    // Deleted before it is unregistered, so an exit between the two steps still finds the path.
    removeStashFiles(m_path);
    LiveStashFiles::shared().remove(m_path);
}

void RemovalStash::fill(CatalogueStore& store, const std::vector<ItemID>& ids)
{
    if (ids.empty())
        return;
    Branwick::SQLiteDatabase& db = store.database();
    loadIDs(db, ids);
    const Attachment attached(db, m_path);
    // May run again for further ids. It is also what creates the table read selects from, so a
    // fill with at least one id has to come before a read.
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS removal_stash.items(id INTEGER PRIMARY KEY, metadata TEXT,"
                              " w INTEGER, h INTEGER, jpeg BLOB, content_hash TEXT, print BLOB, element_count INTEGER,"
                              " element_type TEXT)"));
    // The left joins keep an item without a thumbnail or print, with nulls in those columns. As
    // one statement, it copies all the rows or, on an error, none.
    db.execute(QStringLiteral(
        "INSERT OR REPLACE INTO removal_stash.items\n"
        "SELECT i.id, i.metadata, t.w, t.h, t.jpeg, f.content_hash, f.print, f.element_count, f.element_type\n"
        "FROM temp.removal_ids r JOIN main.items i ON i.id = r.id\n"
        "LEFT JOIN main.thumbs t ON t.item_id = i.id LEFT JOIN main.feature_prints f ON f.item_id = i.id"));
}

std::map<ItemID, RemovalStash::Blobs> RemovalStash::read(CatalogueStore& store, const std::vector<ItemID>& ids)
{
    std::map<ItemID, Blobs> blobs;
    // ATTACH would create a missing file, so its existence is checked first.
    if (ids.empty() || !QFile::exists(m_path))
        return blobs;
    Branwick::SQLiteDatabase& db = store.database();
    loadIDs(db, ids);
    const Attachment attached(db, m_path);
    // Declared after attached and so destroyed before it: SQLite refuses to detach a database that
    // a statement is still reading.
    auto select = db.prepare(
        QStringLiteral("SELECT s.id, s.metadata, s.w, s.h, s.jpeg, s.content_hash, s.print, s.element_count,"
                       " s.element_type FROM temp.removal_ids r JOIN removal_stash.items s ON s.id = r.id"));
    while (select->step()) {
        const std::optional<std::int64_t> id = select->columnInt64(0);
        if (!id)
            continue;
        // Creates the entry even when all its columns are null, so a stashed item without blobs
        // differs from an id the stash does not hold.
        Blobs& entry = blobs[*id];
        entry.metadata = select->columnText(1);
        const auto w = select->columnInt64(2);
        const auto h = select->columnInt64(3);
        const auto jpeg = select->columnBlob(4);
        if (w && h && jpeg)
            entry.thumbnail = ThumbnailRecord { int(*w), int(*h), *jpeg };
        const auto hash = select->columnText(5);
        const auto print = select->columnBlob(6);
        const auto count = select->columnInt64(7);
        const auto type = select->columnText(8);
        if (hash && print && count && type)
            entry.featurePrint = FeaturePrintRecord { *id, *hash, *print, *count, *type };
    }
    return blobs;
}

} // namespace Trovella
