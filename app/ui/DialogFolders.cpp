/*
 * Picks and stores starting folders for dialogs, testing every candidate with isFolder. Only the
 * home folder, the last resort, is returned without that test.
 */
#include "DialogFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace Trovella::DialogFolders {

namespace {
bool isFolder(const QString& path)
{
    // A relative path would be resolved against the process's working folder, so it is rejected
    // before the disk is asked.
    return !path.isEmpty() && QDir::isAbsolutePath(path) && QFileInfo(path).isDir();
}
} // namespace

QString firstExisting(std::initializer_list<QString> candidates)
{
    for (const QString& candidate : candidates) {
        if (isFolder(candidate))
            return QDir::cleanPath(candidate);
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (isFolder(documents))
        return QDir::cleanPath(documents);
    return QDir::homePath();
}

QString remembered(const QSettings* preferences, const char* key)
{
    return preferences ? preferences->value(QLatin1String(key)).toString() : QString();
}

void remember(QSettings* preferences, const char* key, const QString& folder)
{
    // A folder that fails the test leaves the earlier remembered one in place.
    if (preferences && isFolder(folder))
        preferences->setValue(QLatin1String(key), QDir::cleanPath(folder));
}

QString startFolder(const QSettings* preferences, const char* key, const QString& preferred)
{
    // An unset key gives an empty string, which isFolder turns down.
    return firstExisting({ preferred, remembered(preferences, key) });
}

} // namespace Trovella::DialogFolders
