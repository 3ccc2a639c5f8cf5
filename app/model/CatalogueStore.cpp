#include "CatalogueStore.h"

#include "Branwick/DecimalInteger.h"
#include "Branwick/Statement.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace Trovella {

using Branwick::SQLiteDatabase;
using Branwick::SQLiteError;
using Branwick::Statement;

CatalogueStore::CatalogueStore(QString databasePath)
    : m_databasePath(std::move(databasePath))
    , m_executor(std::make_unique<Branwick::SerialExecutor>())
{
}

CatalogueStore::~CatalogueStore()
{
    // Let queued work finish on a live connection (and a live executor, which the work checks), then
    // close it. On the executor's own thread stop() runs the queue here instead of waiting for itself.
    m_executor->stop();
    if (m_database)
        m_database->close();
}

void CatalogueStore::storeThumbnails(const Batch& thumbnails)
{
    submit([&](CatalogueStore& store) { store.updateThumbnails(thumbnails); }).get();
}

std::unique_ptr<CatalogueStore> CatalogueStore::open(const QString& databasePath, int thumbMaxPx)
{
    std::unique_ptr<CatalogueStore> store(new CatalogueStore(databasePath));
    store->m_executor->submit([&] { store->initialize(thumbMaxPx, SQLiteDatabase::Creation::createMissing); }).get();
    return store;
}

std::unique_ptr<CatalogueStore> CatalogueStore::openExisting(const QString& databasePath)
{
    std::unique_ptr<CatalogueStore> store(new CatalogueStore(databasePath));
    store->m_executor->submit([&] { store->initialize(256, SQLiteDatabase::Creation::existingOnly); }).get();
    return store;
}

void CatalogueStore::initialize(int thumbMaxPx, SQLiteDatabase::Creation creation)
{
    const QFileInfo file(m_databasePath);
    const QString folder = file.absolutePath();
    if (creation == SQLiteDatabase::Creation::createMissing) {
        if (!QDir().mkpath(folder))
            throw SQLiteError(
                SQLiteError::storeFailure, QStringLiteral("cannot create folder ") + folder, QStringLiteral("open"));
    } else {
        // SQLite takes an empty file for a new database and would write one into it.
        const QString package = QFileInfo(folder).fileName();
        if (!file.isFile())
            throw SQLiteError(SQLiteError::storeFailure,
                QStringLiteral("\u201C%1\u201D is not a catalogue: it holds no %2").arg(package, file.fileName()),
                QStringLiteral("open"));
        if (file.size() == 0)
            throw SQLiteError(SQLiteError::storeFailure,
                QStringLiteral("\u201C%1\u201D is damaged: its %2 is empty").arg(package, file.fileName()),
                QStringLiteral("open"));
    }
    auto database = SQLiteDatabase::open(m_databasePath, SQLiteDatabase::Threading::serialized, creation);
    // A catalogue of a version this build does not know is refused before anything writes to it
    // (switching the journal mode already would). No version of Trovella writes a negative one.
    const std::int64_t version = storedSchemaVersion(*database);
    if (version < 0 || version > schemaVersion) {
        throw SQLiteError(SQLiteError::storeFailure,
            QStringLiteral("the catalogue has schema version %1, which this version of Trovella doesn't know (it "
                           "reads versions 0 to %2): it was made by a newer version, or it is damaged")
                .arg(version)
                .arg(schemaVersion),
            QStringLiteral("open"));
    }
    // Every write goes through this connection. Its log is copied into the database (and synced)
    // every 64 MiB rather than every 4 MiB: an import writing thumbnails in small batches otherwise
    // waits on hundreds of syncs. A crash of the program loses no commit, the log keeps them; a
    // power cut could already lose the commits since the last copy, and now up to 64 MiB of them.
    database->execute(QStringLiteral("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n"
                                     "PRAGMA foreign_keys=ON;\nPRAGMA cache_size=-65536;\n"
                                     "PRAGMA wal_autocheckpoint=%1;")
                          .arg(writerCheckpointPages));
    migrate(*database);
    auto seed = database->prepare(QStringLiteral("INSERT OR IGNORE INTO info(key, value) VALUES(?1, ?2)"));
    seed->bindText(QStringLiteral("created_at"), 1);
    seed->bindText(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), 2);
    seed->step();
    seed->reset();
    seed->bindText(QStringLiteral("thumb_max_px"), 1);
    seed->bindText(QString::number(thumbMaxPx), 2);
    seed->step();
    m_database = std::move(database);
}

void CatalogueStore::post(std::function<void(CatalogueStore&)> work)
{
    m_executor->post([this, work = std::move(work)] { work(*this); });
}

void CatalogueStore::requireExecutor(const char* operation) const
{
    if (!m_executor->isCurrent())
        throw SQLiteError(SQLiteError::misuse, QStringLiteral("store operation called off the store's executor"),
            QString::fromLatin1(operation));
}

SQLiteDatabase& CatalogueStore::database()
{
    requireExecutor("database");
    return *m_database;
}

void CatalogueStore::close()
{
    requireExecutor("close");
    m_database->close();
}

std::optional<QString> CatalogueStore::infoValue(const QString& key)
{
    auto& db = database();
    auto statement = db.prepare(QStringLiteral("SELECT value FROM info WHERE key = ?1"));
    statement->bindText(key, 1);
    if (!statement->step())
        return std::nullopt;
    return statement->columnText(0);
}

std::map<QString, QString> CatalogueStore::infoValues(const std::vector<QString>& keys)
{
    std::map<QString, QString> values;
    for (const QString& key : keys) {
        if (auto value = infoValue(key))
            values.emplace(key, *value);
    }
    return values;
}

int CatalogueStore::thumbMaxPx()
{
    const auto text = infoValue(QStringLiteral("thumb_max_px"));
    if (!text || text->isEmpty())
        return 256;
    const auto value = Branwick::parseDecimalInteger(*text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return 256;
    return int(*value);
}

void CatalogueStore::setInfo(const QString& key, const QString& value)
{
    auto statement = database().prepare(QStringLiteral("INSERT INTO info(key, value) VALUES(?1, ?2)\n"
                                                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    statement->bindText(key, 1);
    statement->bindText(value, 2);
    statement->step();
}

} // namespace Trovella
