#pragma once

// The one error type of the SQLite access layer and of the catalogue store.
// A plain value that is thrown; any thread.

#include <QString>

#include <exception>
#include <string>

namespace Branwick {

class SQLiteError : public std::exception {
public:
    // Result code SQLite uses for a closed database or a finalized statement.
    static constexpr int misuse = 21;
    // Code of failures the catalogue store raises itself.
    static constexpr int storeFailure = -1;

    SQLiteError(int code, QString message, QString context);

    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QString& context() const { return m_context; }

    // "SQLite error <code> (<context>): <message>"; also what users read after prefixes such as "Save failed: ".
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const SQLiteError& other) const
    {
        return m_code == other.m_code && m_message == other.m_message && m_context == other.m_context;
    }

private:
    int m_code;
    QString m_message;
    QString m_context;
    std::string m_what;
};

} // namespace Branwick
