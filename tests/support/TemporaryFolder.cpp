#include "TemporaryFolder.h"

#include <QDir>

TemporaryFolder::TemporaryFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/trovella-test-XXXXXX"))
{
}

QString TemporaryFolder::file(const QString& relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

QString TemporaryFolder::makeFolder(const QString& relative) const
{
    const QString path = file(relative);
    QDir().mkpath(path);
    return path;
}
