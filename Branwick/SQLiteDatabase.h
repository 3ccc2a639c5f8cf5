#pragma once

// One SQLite connection. The only way into SQLite for the whole program.
// Thread affinity: one owner at a time (the catalogue store's or the thumbnail provider's executor).
// Owned through std::shared_ptr because every Statement keeps its database alive.
//
// Every connection is opened defensively (SQLITE_DBCONFIG_DEFENSIVE, trusted_schema off): a catalogue
// may come from anywhere, and its schema must not be able to run functions with side effects.

#include "Date.h"
#include "SQLiteError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

struct sqlite3;

namespace Branwick {

class Statement;

class SQLiteDatabase : public std::enable_shared_from_this<SQLiteDatabase> {
public:
    // serialized: SQLite guards the connection itself. ownerThread: no such guard, for a connection
    // that only ever runs on the thread using it (a short-lived reader); cheaper per call.
    enum class Threading { serialized, ownerThread };
    // createMissing makes a new database where there is no file; existingOnly fails instead.
    enum class Creation { createMissing, existingOnly };
    // Opens the database file at path (read-write, busy timeout 5000 ms). Throws SQLiteError.
    static std::shared_ptr<SQLiteDatabase> open(
        const QString& path, Threading threading = Threading::serialized, Creation creation = Creation::createMissing);
    ~SQLiteDatabase();

    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Closes the connection; harmless when already closed. Never throws.
    void close();
    bool isOpen() const { return m_handle != nullptr; }

    // Runs one or more statements separated by semicolons, discarding rows. Throws SQLiteError.
    void execute(const QString& sql);
    // Compiles the first statement of sql. Throws SQLiteError (code 0 when the text holds no statement).
    std::unique_ptr<Statement> prepare(const QString& sql);

    // Runs body inside BEGIN IMMEDIATE ... COMMIT and returns its result. A throwing body or commit
    // rolls back and rethrows that error; a failed BEGIN is rethrown unchanged. Transactions do not nest.
    template <class Body> auto transaction(Body&& body) -> std::invoke_result_t<Body>;
    // Runs body (which only reads) inside one deferred transaction, so its statements share one
    // snapshot and take the read lock once instead of once per step; inside a transaction already
    // running, body just runs. A throwing body ends the transaction and rethrows.
    template <class Body> void readTransaction(Body&& body);
    bool inTransaction() const;

    // 0 when closed.
    std::int64_t lastInsertRowID() const;
    // The connection's current error text, or "database is closed".
    QString errorMessage() const;
    // Query-only connection with a 64 MiB page cache.
    void makeReadOnly();
    // Closing leaves the write-ahead log as it is instead of folding it into the database, for a
    // look that must change nothing. Throws SQLiteError.
    void leaveLogOnClose();

    sqlite3* handle() const { return m_handle; }

    static const QString closedMessage;

private:
    explicit SQLiteDatabase(sqlite3* handle);
    void rollbackQuietly();

    sqlite3* m_handle = nullptr;
};

template <class Body> void SQLiteDatabase::readTransaction(Body&& body)
{
    if (inTransaction()) {
        body();
        return;
    }
    execute(QStringLiteral("BEGIN"));
    try {
        body();
    } catch (...) {
        rollbackQuietly();
        throw;
    }
    // Nothing was written: ending the transaction cannot lose anything.
    rollbackQuietly();
}

template <class Body> auto SQLiteDatabase::transaction(Body&& body) -> std::invoke_result_t<Body>
{
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
        try {
            body();
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        try {
            execute(QStringLiteral("COMMIT"));
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    } else {
        std::optional<std::invoke_result_t<Body>> result;
        try {
            result.emplace(body());
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        try {
            execute(QStringLiteral("COMMIT"));
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        return std::move(*result);
    }
}

} // namespace Branwick
