#include "SaveJournal.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

// Defined with the session.
Q_DECLARE_LOGGING_CATEGORY(sessionLog)

namespace Trovella {

namespace {

const QString databaseName = QStringLiteral("catalog.sqlite");

std::optional<struct timespec> modificationTime(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_mtim;
}

bool notNewer(const struct timespec& first, const struct timespec& second)
{
    return first.tv_sec < second.tv_sec || (first.tv_sec == second.tv_sec && first.tv_nsec <= second.tv_nsec);
}

bool sameContent(const QString& first, const QString& second)
{
    QFile a(first);
    QFile b(second);
    if (a.size() != b.size() || !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 20;
    while (!a.atEnd()) {
        const QByteArray left = a.read(chunk);
        if (left.isEmpty() || left != b.read(chunk))
            return false;
    }
    return b.atEnd();
}

void removePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

SaveJournal::SaveJournal(QString file)
    : m_file(std::move(file))
{
}

QString SaveJournal::defaultFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("saves-in-progress.json"));
}

std::vector<SaveJournal::Entry> SaveJournal::entries() const
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<Entry> entries;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject object = value.toObject();
        Entry entry { object.value(QLatin1String("staging")).toString(),
            object.value(QLatin1String("displaced")).toString(), object.value(QLatin1String("target")).toString() };
        if (!entry.staging.isEmpty() && !entry.target.isEmpty())
            entries.push_back(entry);
    }
    return entries;
}

void SaveJournal::write(const std::vector<Entry>& entries)
{
    QJsonArray array;
    for (const Entry& entry : entries) {
        array.append(QJsonObject { { QStringLiteral("staging"), entry.staging },
            { QStringLiteral("displaced"), entry.displaced }, { QStringLiteral("target"), entry.target } });
    }
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    // QSaveFile syncs before it renames, so the note is on disk before the save writes anything.
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(array).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        qCWarning(sessionLog).noquote() << "[session] couldn't note the save in" << m_file << ":" << file.errorString();
}

void SaveJournal::begin(const Entry& entry)
{
    std::vector<Entry> all = entries();
    all.push_back(entry);
    write(all);
}

void SaveJournal::end(const Entry& entry)
{
    std::vector<Entry> all = entries();
    const auto kept = std::remove(all.begin(), all.end(), entry);
    if (kept == all.end())
        return;
    all.erase(kept, all.end());
    write(all);
}

bool SaveJournal::leftoverIsRedundant(const QString& leftover, const QString& finished)
{
    const QString finishedDatabase = QDir(finished).filePath(databaseName);
    const auto finishedTime = modificationTime(finishedDatabase);
    if (!QFileInfo(finishedDatabase).isFile() || !finishedTime)
        return false;
    const QFileInfo top(leftover);
    if (!top.isDir() || top.isSymLink())
        return top.isSymLink() || top.size() == 0;
    QDirIterator it(
        leftover, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Links and empty files hold nothing; the shared-memory index is rebuilt from the log.
        if (info.isSymLink() || info.size() == 0)
            continue;
        const QString relative = QDir(leftover).relativeFilePath(info.filePath());
        if (relative == databaseName + QStringLiteral("-shm"))
            continue;
        if (relative != databaseName)
            return false;
        const auto time = modificationTime(info.filePath());
        if (!(time && notNewer(*time, *finishedTime)) && !sameContent(info.filePath(), finishedDatabase))
            return false;
    }
    return true;
}

QStringList SaveJournal::recover()
{
    QStringList kept;
    std::vector<Entry> unresolved;
    for (const Entry& entry : entries()) {
        bool keepEntry = false;
        for (const QString& leftover : { entry.staging, entry.displaced }) {
            if (leftover.isEmpty() || (!QFileInfo::exists(leftover) && !QFileInfo(leftover).isSymLink()))
                continue;
            if (leftoverIsRedundant(leftover, entry.target)) {
                removePath(leftover);
                qCInfo(sessionLog).noquote() << "[session] removed what an interrupted save left:" << leftover;
            } else {
                kept.append(leftover);
                keepEntry = true;
            }
        }
        if (keepEntry)
            unresolved.push_back(entry);
    }
    if (unresolved != entries())
        write(unresolved);
    return kept;
}

} // namespace Trovella
