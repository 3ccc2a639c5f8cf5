/*
 * Finds leftover packages in the scratch folder, tells whether they still hold work, and deletes
 * the old ones. Both the launch listing and the sweep start from orphanedScratchCatalogues; the
 * first keeps what holdsUnshownWork accepts, the second drops what is too young or holds work and
 * hands the rest to removePackage. State lives on disk: the closed mark, the database and the
 * modification times, which feed scratchCatalogueDate. Because looking into a database disturbs
 * those times, holdsItems wraps the look in PackageTimes. A mark must be cleared before a package
 * is reopened, or a later crash would pass for a close.
 */
#include "ScratchCatalogues.h"

#include "Branwick/PathForm.h"
#include "Branwick/SQLiteDatabase.h"
#include "Branwick/Statement.h"
#include "Branwick/TestRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

// Defined with the session.
Q_DECLARE_LOGGING_CATEGORY(sessionLog)

namespace Trovella::ScratchCatalogues {

namespace {

const QString packageExtension = QStringLiteral("trovella");

// Hidden brings in dot files such as the closed mark, and System brings in links whose target is
// gone. Without NoDotAndDotDot the parent folder would be dated and stamped as if it were package
// content.
constexpr QDir::Filters everyEntry = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The dot must not come first: "a.TROVELLA" matches, a bare ".trovella" does not.
bool hasPackageExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && name.mid(dot + 1).compare(packageExtension, Qt::CaseInsensitive) == 0;
}

QString withoutTrailingSlash(QString path)
{
    // Stops at one character, so the root "/" stays as it is.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Rounded up to the millisecond, so a package never looks older than it is.
std::optional<QDateTime> modificationTime(const QString& path)
{
    struct stat info;
    // lstat reads a link's own time, not that of what it points to.
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Adding 999999 before the division rounds up: 1 ns gives 1 ms, 0 ns gives 0, and 999999999 ns
    // gives 1000 ms, which carries into the next second.
    const qint64 milliseconds = qint64(info.st_mtim.tv_sec) * 1000 + (info.st_mtim.tv_nsec + 999999) / 1000000;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

QString databaseOf(const QString& packagePath)
{
    return QDir(packagePath).filePath(QStringLiteral("catalog.sqlite"));
}

// Reading a database touches its files (its log index is rewritten, missing ones are made), and
// the sweep dates a package by them: a look inside must not make a package young again. Puts the
// times of the package and its direct contents back as they were; a file made meanwhile takes the
// newest of them.
class PackageTimes {
public:
    // Must run before the database is opened, since it notes the times as they are at that moment.
    // Entries whose time can't be read are left out of the notes.
    explicit PackageTimes(const QString& packagePath)
        : m_package(packagePath)
    {
        for (const QString& path : contents()) {
            if (const auto time = lstatTime(path)) {
                m_times.emplace_back(path, *time);
                if (!m_newest || later(*time, *m_newest))
                    m_newest = time;
            }
        }
    }

    ~PackageTimes()
    {
        // Listed afresh, so files that vanished meanwhile are skipped and new ones are found.
        // contents() puts the package first, so walking backwards reaches it last.
        const QStringList now = contents();
        // The package itself last: restoring its contents' times leaves its own alone, but not
        // the other way round.
        for (auto it = now.crbegin(); it != now.crend(); ++it) {
            const auto noted
                = std::find_if(m_times.begin(), m_times.end(), [&](const auto& entry) { return entry.first == *it; });
            if (noted != m_times.end())
                setTime(*it, noted->second);
            else if (m_newest)
                setTime(*it, *m_newest);
        }
    }

    // A copy would put the times back a second time, at the end of its own life.
    PackageTimes(const PackageTimes&) = delete;
    PackageTimes& operator=(const PackageTimes&) = delete;

private:
    // The package first.
    QStringList contents() const
    {
        QStringList paths { m_package };
        const QDir package(m_package);
        for (const QString& name : package.entryList(everyEntry, QDir::Unsorted))
            paths.append(package.filePath(name));
        return paths;
    }
    static std::optional<timespec> lstatTime(const QString& path)
    {
        struct stat info;
        if (lstat(QFile::encodeName(path).constData(), &info) != 0)
            return std::nullopt;
        return info.st_mtim;
    }
    static bool later(const timespec& a, const timespec& b)
    {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    }
    static void setTime(const QString& path, const timespec& time)
    {
        // The first entry is the access time, which UTIME_OMIT leaves alone. The second keeps full
        // nanoseconds, unlike the rounded dates the sweep compares.
        const timespec times[2] = { { 0, UTIME_OMIT }, time };
        utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
    }

    QString m_package;
    std::vector<std::pair<QString, timespec>> m_times;
    std::optional<timespec> m_newest;
};

} // namespace

// The header's extern declaration gives this constant external linkage; a namespace-level const
// would otherwise be local to its source file.
const QString closedMarkName = QStringLiteral(".closed");

void markClosed(const QString& packagePath)
{
    QFile mark(QDir(packagePath).filePath(closedMarkName));
    // Opening creates the empty mark. The folder test comes first, so a package that is already
    // gone is passed over without a warning.
    if (QFileInfo(packagePath).isDir() && !mark.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qCWarning(sessionLog).noquote() << "[session] couldn't mark" << packagePath << "closed:" << mark.errorString();
}

void clearClosedMark(const QString& packagePath)
{
    QFile::remove(QDir(packagePath).filePath(closedMarkName));
}

bool isMarkedClosed(const QString& packagePath)
{
    return QFileInfo::exists(QDir(packagePath).filePath(closedMarkName));
}

std::optional<bool> holdsItems(const QString& packagePath)
{
    const QString database = databaseOf(packagePath);
    if (!QFileInfo(database).isFile())
        return false;
    // Declared outside the try block, so it outlives the connection: the database closes first,
    // and the times are put back after its last file access, on the error path too.
    const PackageTimes keptTimes(packagePath);
    try {
        const auto connection = Branwick::SQLiteDatabase::open(database,
            Branwick::SQLiteDatabase::Threading::ownerThread, Branwick::SQLiteDatabase::Creation::existingOnly);
        connection->makeReadOnly();
        // The log stays as the crash left it: only the catalogue, once opened, folds it in.
        connection->leaveLogOnClose();
        // Asked first because preparing a query on a missing table fails, and an empty database
        // would then count as unreadable instead of holding nothing.
        const auto table = connection->prepare(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'items'"));
        if (!table->step())
            return false;
        // One row is enough to answer, so the cost doesn't grow with the catalogue.
        return connection->prepare(QStringLiteral("SELECT 1 FROM items LIMIT 1"))->step();
    } catch (const Branwick::SQLiteError&) {
        return std::nullopt;
    }
}

bool holdsUnshownWork(const QString& packagePath)
{
    // A link, or a file, named like a package is no catalogue that was left open.
    const QFileInfo package(packagePath);
    // isDir() follows links, so a link to a folder would pass without the isSymLink() test.
    if (package.isSymLink() || !package.isDir())
        return false;
    // The mark is checked first, which spares a closed package the database look. An unreadable
    // database counts as work, so the package is kept.
    return !isMarkedClosed(packagePath) && holdsItems(packagePath).value_or(true);
}

QStringList unshownScratchCatalogues(const QString& directory, const QStringList& pathsInUse)
{
    QStringList unshown;
    for (const QString& package : orphanedScratchCatalogues(directory, pathsInUse)) {
        if (holdsUnshownWork(package))
            unshown.append(package);
    }
    return unshown;
}

bool removePackage(const QString& path)
{
    // QDir::removeRecursively on a link to a folder would empty the folder it points to.
    const QFileInfo info(path);
    // QFile::remove deletes a link itself. A path that doesn't exist also comes here and gives
    // false.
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
    // QDir takes an empty path for the current directory, whose packages would otherwise be listed
    // as orphans.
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
    // Starts from the package's own time and moves forward: a folder from 10:00 with a database
    // from 12:00 gives 12:00. Unreadable entries are passed over.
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
    const QDateTime& now, const DateReader& dateOf, const std::function<bool(const QString& packagePath)>& holdsWork)
{
    if (policy == ScratchSweepPolicy::never)
        return {};
    // With a limit of 3600 seconds and now at 12:00, the cutoff is 11:00: a package dated exactly
    // 11:00 stays, one from 10:59 may go.
    const QDateTime cutoff = now.addSecs(-ageLimitSeconds(policy));
    QStringList removed;
    for (const QString& package : orphanedScratchCatalogues(directory, pathsInUse)) {
        const std::optional<QDateTime> date = dateOf(package);
        // The order matters: the date is compared before holdsWork opens a database, and deletion
        // comes last, after both have agreed.
        if (date && *date < cutoff && !holdsWork(package) && removePackage(package))
            removed.append(package);
    }
    return removed;
}

} // namespace Trovella::ScratchCatalogues
