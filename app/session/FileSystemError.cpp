/*
 * Builds one text from action, path and errno, once for what() and again on each call of
 * description().
 */
#include "FileSystemError.h"

#include <cstring>

namespace Trovella {

namespace {
QString technicalText(const QString& action, const QString& path, int errorNumber)
{
    QString text = QStringLiteral("%1 \u201C%2\u201D").arg(action, path);
    if (errorNumber != 0)
        text += QStringLiteral(": %1 (errno %2)")
                    .arg(QString::fromLocal8Bit(std::strerror(errorNumber)))
                    .arg(errorNumber);
    return text;
}
} // namespace

// The base is initialised before the members, so the text is built while action and path still
// hold their values; the moves come after.
FileSystemError::FileSystemError(QString action, QString path, int errorNumber)
    : std::runtime_error(technicalText(action, path, errorNumber).toStdString())
    , m_action(std::move(action))
    , m_path(std::move(path))
    , m_errorNumber(errorNumber)
{
}

QString FileSystemError::description() const
{
    return technicalText(m_action, m_path, m_errorNumber);
}

} // namespace Trovella
