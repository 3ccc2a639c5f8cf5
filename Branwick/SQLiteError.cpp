/*
 * Formats the error text once, in the constructor, after the members it reads, so what() only
 * returns a stored pointer.
 */
#include "SQLiteError.h"

namespace Branwick {

SQLiteError::SQLiteError(int code, QString message, QString context)
    : m_code(code)
    , m_message(std::move(message))
    , m_context(std::move(context))
    , m_what(description().toStdString())
{
}

QString SQLiteError::description() const
{
    // Context and message go in together, so a "%3" inside the SQL is not taken for a placeholder.
    return QStringLiteral("SQLite error %1 (%2): %3").arg(m_code).arg(m_context, m_message);
}

} // namespace Branwick
