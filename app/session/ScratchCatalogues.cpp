#include "ScratchCatalogues.h"

#include "Branwick/PathForm.h"
#include "Branwick/TestRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

#include <sys/stat.h>

namespace Trovella::ScratchCatalogues {

namespace {

const QString packageExtension = QStringLiteral("trovella");

constexpr QDir::Filters everyEntry = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

bool hasPackageExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && name.mid(dot + 1).compare(packageExtension, Qt::CaseInsensitive) == 0;
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Rounded up to the millisecond, so a package never looks older than it is.
std::optional<QDateTime> modificationTime(const QString& path)
{
    struct stat info;
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const qint64 milliseconds = qint64(info.st_mtim.tv_sec) * 1000 + (info.st_mtim.tv_nsec + 999999) / 1000000;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

} // namespace

bool removePackage(const QString& path)
{
    // QDir::removeRecursively on a link to a folder would empty the folder it points to.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

std::optional<QString> scratchDirectory()
{
    if (Branwick::TestRun::isRunningTests()) {
        // Per process, so concurrent test runs never sweep each other's catalogues.
        static const QTemporaryDir testFolder(QDir::tempPath() + QStringLiteral("/TrovellaTests-Unsaved-XXXXXX"));
        if (!testFolder.isValid())
            return std::nullopt;
        return testFolder.path();
    }
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (appData.isEmpty() || !QDir().mkpath(appData))
        return std::nullopt;
    return appData + QStringLiteral("/Unsaved");
}

QStringList orphanedScratchCatalogues(const QString& directory, const QStringList& pathsInUse)
{
    if (directory.isEmpty())
        return {};
    const QDir folder(directory);
    QStringList orphaned;
    for (const QString& name : folder.entryList(everyEntry, QDir::Unsorted)) {
        if (!hasPackageExtension(name))
            continue;
        const QString path = folder.filePath(name);
        const bool inUse = std::any_of(pathsInUse.cbegin(), pathsInUse.cend(),
            [&](const QString& used) { return Branwick::PathForm::sameItem(path, withoutTrailingSlash(used)); });
        if (!inUse)
            orphaned.append(path);
    }
    return orphaned;
}

std::optional<QDateTime> scratchCatalogueDate(const QString& packagePath)
{
    std::optional<QDateTime> latest = modificationTime(packagePath);
    const QDir package(packagePath);
    for (const QString& name : package.entryList(everyEntry, QDir::Unsorted)) {
        const std::optional<QDateTime> time = modificationTime(package.filePath(name));
        if (time && (!latest || *time > *latest))
            latest = time;
    }
    return latest;
}

QStringList sweepScratchCatalogues(ScratchSweepPolicy policy, const QString& directory, const QStringList& pathsInUse,
    const QDateTime& now, const DateReader& dateOf)
{
    if (policy == ScratchSweepPolicy::never)
        return {};
    const QDateTime cutoff = now.addSecs(-ageLimitSeconds(policy));
    QStringList removed;
    for (const QString& package : orphanedScratchCatalogues(directory, pathsInUse)) {
        const std::optional<QDateTime> date = dateOf(package);
        if (date && *date < cutoff && removePackage(package))
            removed.append(package);
    }
    return removed;
}

} // namespace Trovella::ScratchCatalogues
