/*
 * Wraps one sqlite3 handle and reports failed opens, statements and commands as SQLiteError, with
 * the SQL or the action as context. open configures the connection before anyone else sees it;
 * after that, execute and prepare carry the work, including the transaction templates of the
 * header. A null m_handle is the closed state, which the methods check before they touch SQLite.
 */
#include "SQLiteDatabase.h"

#include "Statement.h"

#include <sqlite3.h>

namespace Branwick {

const QString SQLiteDatabase::closedMessage = QStringLiteral("database is closed");

std::shared_ptr<SQLiteDatabase> SQLiteDatabase::open(const QString& path, Threading threading, Creation creation)
{
    sqlite3* handle = nullptr;
    const QByteArray utf8 = path.toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | (creation == Creation::createMissing ? SQLITE_OPEN_CREATE : 0)
        | (threading == Threading::ownerThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX);
    const int rc = sqlite3_open_v2(utf8.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK || handle == nullptr) {
        // SQLite usually hands back a handle even when opening fails. It holds the error text, so
        // the text is copied before the close, and it must still be closed or it leaks.
        const QString message
            = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("cannot open database");
        sqlite3_close_v2(handle);
        throw SQLiteError(rc, message, QStringLiteral("open ") + path);
    }
    sqlite3_busy_timeout(handle, 5000);
    // Hardening: a catalogue is untrusted input, so its schema may not corrupt the file or call
    // functions with side effects from views or triggers.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // The constructor is private, so std::make_shared cannot be used. From here the shared_ptr
    // owns the handle, and a throw from the execute below closes it.
    auto database = std::shared_ptr<SQLiteDatabase>(new SQLiteDatabase(handle));
    database->execute(QStringLiteral("PRAGMA trusted_schema=OFF"));
    return database;
}

SQLiteDatabase::SQLiteDatabase(sqlite3* handle)
    : m_handle(handle)
{
}

SQLiteDatabase::~SQLiteDatabase()
{
    close();
}

void SQLiteDatabase::close()
{
    if (m_handle) {
        // With statements still unfinalized, the v2 close defers freeing the connection until the
        // last of them is finalized. Clearing the pointer makes a second close do nothing.
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
    }
}

void SQLiteDatabase::execute(const QString& sql)
{
    if (!m_handle)
        throw SQLiteError(SQLiteError::misuse, closedMessage, sql);
    char* error = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_exec(m_handle, utf8.constData(), nullptr, nullptr, &error);
    if (rc == SQLITE_OK)
        return;
    // sqlite3_exec allocates this text and leaves it to the caller, so it is copied into the
    // QString before being freed.
    const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(m_handle));
    sqlite3_free(error);
    throw SQLiteError(rc, message, sql);
}

std::unique_ptr<Statement> SQLiteDatabase::prepare(const QString& sql)
{
    if (!m_handle)
        throw SQLiteError(SQLiteError::misuse, closedMessage, sql);
    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_handle, utf8.constData(), -1, &statement, nullptr);
    // Empty or comment-only SQL gives SQLITE_OK with a null statement and falls through to the
    // throw. shared_from_this needs the database to be owned by a shared_ptr, which open ensures.
    if (rc == SQLITE_OK && statement)
        return std::make_unique<Statement>(shared_from_this(), statement, sql);
    throw SQLiteError(rc, QString::fromUtf8(sqlite3_errmsg(m_handle)), sql);
}

bool SQLiteDatabase::inTransaction() const
{
    // Autocommit is off between BEGIN and the end of the transaction. It is also back on after
    // SQLite has rolled back by itself.
    return m_handle && sqlite3_get_autocommit(m_handle) == 0;
}

std::int64_t SQLiteDatabase::lastInsertRowID() const
{
    return m_handle ? sqlite3_last_insert_rowid(m_handle) : 0;
}

QString SQLiteDatabase::errorMessage() const
{
    return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : closedMessage;
}

void SQLiteDatabase::makeReadOnly()
{
    // A negative cache_size counts KiB instead of pages. query_only makes later writes through
    // this connection fail, although the file was opened read-write.
    execute(QStringLiteral("PRAGMA query_only=ON;\nPRAGMA cache_size=-65536;"));
}

void SQLiteDatabase::leaveLogOnClose()
{
    const QString context = QStringLiteral("SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE");
    if (!m_handle)
        throw SQLiteError(SQLiteError::misuse, closedMessage, context);
    const int rc = sqlite3_db_config(m_handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (rc != SQLITE_OK)
        throw SQLiteError(rc, QString::fromUtf8(sqlite3_errmsg(m_handle)), context);
}

void SQLiteDatabase::rollbackQuietly()
{
    // ROLLBACK fails when SQLite has already ended the transaction after a severe error, or when
    // the database is closed; both end up here.
    try {
        execute(QStringLiteral("ROLLBACK"));
    } catch (const SQLiteError&) {
        // The caller gets the error that caused the rollback, not one of the rollback itself.
    }
}

} // namespace Branwick
