#pragma once

// A prepared statement with typed binders and column readers, made only by SQLiteDatabase::prepare.
// Parameter indexes are 1-based (?1, ?2 ...), column indexes 0-based. Binders, step and reset throw
// SQLiteError; column readers never throw and read NULL as absent (false for columnBool).
// Thread affinity: that of its database. Keeps its database alive.

#include "Date.h"
#include "SQLiteError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct sqlite3_stmt;

namespace Branwick {

class SQLiteDatabase;

class Statement {
public:
    Statement(std::shared_ptr<SQLiteDatabase> database, sqlite3_stmt* handle, QString sql);
    ~Statement();

    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bindInt64(std::optional<std::int64_t> value, int index);
    void bindInt(std::optional<std::int64_t> value, int index) { bindInt64(value, index); }
    void bindDouble(std::optional<double> value, int index);
    // Bound up to the first NUL; SQLite copies the text.
    void bindText(const std::optional<QString>& value, int index);
    // An empty buffer stores an empty BLOB, not NULL.
    void bindBlob(const std::optional<QByteArray>& value, int index);
    void bindDate(std::optional<Date> value, int index);
    void bindBool(bool value, int index) { bindInt64(value ? 1 : 0, index); }

    // True for a row, false when done.
    bool step();
    // Resets and clears every binding back to NULL.
    void reset();
    // Ends the handle early; returns SQLite's result code. Never throws.
    int finalize();

    std::optional<std::int64_t> columnInt64(int index) const;
    std::optional<std::int64_t> columnInt(int index) const { return columnInt64(index); }
    std::optional<double> columnDouble(int index) const;
    std::optional<QString> columnText(int index) const;
    std::optional<QByteArray> columnBlob(int index) const;
    std::optional<Date> columnDate(int index) const;
    bool columnBool(int index) const;

    const QString& sql() const { return m_sql; }
    bool isFinalized() const { return m_handle == nullptr; }

    static const QString finalizedMessage;

private:
    void requireHandle() const;
    [[noreturn]] void fail(int code) const;

    std::shared_ptr<SQLiteDatabase> m_database;
    sqlite3_stmt* m_handle = nullptr;
    QString m_sql;
};

} // namespace Branwick
