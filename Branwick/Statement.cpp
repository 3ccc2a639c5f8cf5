/*
 * Wraps one SQLite statement handle. A run binds values, calls step until it returns false, reads
 * columns after each true, and calls reset before binding for the next run. Binders, step and
 * reset go through requireHandle first and turn bad result codes into an SQLiteError through fail,
 * while column readers answer absent or false once finalize has cleared m_handle.
 */
#include "Statement.h"

#include "SQLiteDatabase.h"

#include <sqlite3.h>

#include <limits>

namespace Branwick {

const QString Statement::finalizedMessage = QStringLiteral("statement is finalized");

Statement::Statement(std::shared_ptr<SQLiteDatabase> database, sqlite3_stmt* handle, QString sql)
    : m_database(std::move(database))
    , m_handle(handle)
    , m_sql(std::move(sql))
{
}

Statement::~Statement()
{
    // Runs before the members are destroyed, so m_database still holds the database while the
    // handle ends.
    finalize();
}

int Statement::finalize()
{
    if (!m_handle)
        return SQLITE_OK;
    const int rc = sqlite3_finalize(m_handle);
    // Makes a second call, such as the destructor's after an early finalize, return SQLITE_OK
    // instead of freeing the handle twice.
    m_handle = nullptr;
    return rc;
}

void Statement::requireHandle() const
{
    if (!m_handle)
        throw SQLiteError(SQLiteError::misuse, finalizedMessage, m_sql);
}

void Statement::fail(int code) const
{
    throw SQLiteError(code, m_database->errorMessage(), m_sql);
}

void Statement::bindInt64(std::optional<std::int64_t> value, int index)
{
    requireHandle();
    const int rc = value ? sqlite3_bind_int64(m_handle, index, *value) : sqlite3_bind_null(m_handle, index);
    if (rc != SQLITE_OK)
        fail(rc);
}

void Statement::bindDouble(std::optional<double> value, int index)
{
    requireHandle();
    const int rc = value ? sqlite3_bind_double(m_handle, index, *value) : sqlite3_bind_null(m_handle, index);
    if (rc != SQLITE_OK)
        fail(rc);
}

void Statement::bindText(const std::optional<QString>& value, int index)
{
    requireHandle();
    int rc;
    if (value) {
        const QByteArray utf8 = value->toUtf8();
        // utf8 is gone after this block, before step runs, hence SQLITE_TRANSIENT.
        rc = sqlite3_bind_text(m_handle, index, utf8.constData(), -1, SQLITE_TRANSIENT);
    } else {
        rc = sqlite3_bind_null(m_handle, index);
    }
    if (rc != SQLITE_OK)
        fail(rc);
}

void Statement::bindBlob(const std::optional<QByteArray>& value, int index)
{
    requireHandle();
    int rc;
    if (!value) {
        rc = sqlite3_bind_null(m_handle, index);
    } else if (value->isEmpty()) {
        rc = sqlite3_bind_zeroblob(m_handle, index, 0);
    } else if (value->size() > std::numeric_limits<int>::max()) {
        // Caught before the cast below, which would cut a larger size down to a wrong int.
        rc = SQLITE_TOOBIG;
    } else {
        rc = sqlite3_bind_blob(m_handle, index, value->constData(), int(value->size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        fail(rc);
}

void Statement::bindDate(std::optional<Date> value, int index)
{
    bindDouble(value ? std::optional<double>(value->secondsSince1970) : std::nullopt, index);
}

bool Statement::step()
{
    requireHandle();
    const int rc = sqlite3_step(m_handle);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(rc);
}

void Statement::reset()
{
    requireHandle();
    const int rc = sqlite3_reset(m_handle);
    if (rc != SQLITE_OK)
        fail(rc);
    // sqlite3_reset keeps the bound values, so one left unbound in the next run would otherwise
    // carry over.
    const int cleared = sqlite3_clear_bindings(m_handle);
    if (cleared != SQLITE_OK)
        fail(cleared);
}

std::optional<std::int64_t> Statement::columnInt64(int index) const
{
    // sqlite3_column_int64 reads NULL as 0; only the type tells them apart.
    if (!m_handle || sqlite3_column_type(m_handle, index) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(m_handle, index);
}

std::optional<double> Statement::columnDouble(int index) const
{
    if (!m_handle || sqlite3_column_type(m_handle, index) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(m_handle, index);
}

std::optional<QString> Statement::columnText(int index) const
{
    if (!m_handle)
        return std::nullopt;
    // A NULL column gives a null pointer, so this needs no type check.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, index));
    if (!text)
        return std::nullopt;
    // Up to the first NUL, as the text pointer gives it; ill-formed UTF-8 becomes U+FFFD.
    return QString::fromUtf8(text);
}

std::optional<QByteArray> Statement::columnBlob(int index) const
{
    if (!m_handle || sqlite3_column_type(m_handle, index) == SQLITE_NULL)
        return std::nullopt;
    // The pointer is fetched before the length because fetching it may convert the value and
    // change its size.
    const void* bytes = sqlite3_column_blob(m_handle, index);
    const int length = sqlite3_column_bytes(m_handle, index);
    // SQLite gives a null pointer for a zero-length BLOB; NULL has already returned above, so this
    // value is empty, not absent.
    if (!bytes || length <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char*>(bytes), length);
}

std::optional<Date> Statement::columnDate(int index) const
{
    const auto seconds = columnDouble(index);
    if (!seconds)
        return std::nullopt;
    return Date { *seconds };
}

bool Statement::columnBool(int index) const
{
    if (!m_handle || sqlite3_column_type(m_handle, index) == SQLITE_NULL)
        return false;
    // Read as an integer: 2 and -1 are true, 0 and 0.5 (cut to 0) are false.
    return sqlite3_column_int64(m_handle, index) != 0;
}

} // namespace Branwick
