/*
 * Keeps a JSON list of saves and settles those still listed when recover runs. begin, update and
 * end each read the whole list, change it and write it back, with the staging path as the key.
 * recover looks at which of the staging, displaced, target and source paths exist and sends each
 * entry to finishSave or undoSave, or keeps it. Entries without a source go through
 * leftoverIsRedundant instead. The file is rewritten after the loop, so a recovery that is itself
 * cut short finds its entries again.
 */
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

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Defined with the session.
Q_DECLARE_LOGGING_CATEGORY(sessionLog)

namespace Trovella {

namespace {

const QString journalDatabaseName = QStringLiteral("catalog.sqlite");

std::optional<struct timespec> modificationTime(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_mtim;
}

// Equal times count as not newer; nanoseconds matter only within the same second.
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
        // The loop runs only before the end of the file, so an empty read means an error and
        // counts as a difference.
        if (left.isEmpty() || left != b.read(chunk))
            return false;
    }
    return b.atEnd();
}

void removeJournalPath(const QString& path)
{
    const QFileInfo info(path);
    // A link to a folder is removed as a link; descending into it would delete files outside the
    // package.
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

// A missing file or malformed JSON gives an empty list. Entries without a staging or target path
// are dropped, and so vanish from the file at the next write.
std::vector<SaveJournal::Entry> SaveJournal::entries() const
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<Entry> entries;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject object = value.toObject();
        Entry entry { object.value(QLatin1String("staging")).toString(),
            object.value(QLatin1String("displaced")).toString(), object.value(QLatin1String("target")).toString(),
            object.value(QLatin1String("source")).toString(), object.value(QLatin1String("move")).toBool(),
            object.value(QLatin1String("copied")).toBool() };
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
            { QStringLiteral("displaced"), entry.displaced }, { QStringLiteral("target"), entry.target },
            { QStringLiteral("source"), entry.source }, { QStringLiteral("move"), entry.move },
            { QStringLiteral("copied"), entry.copied } });
    }
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    // QSaveFile syncs before it renames, so the note is on disk before the save writes anything.
    QSaveFile file(m_file);
    // The old file is replaced only by a successful commit, so a failed write leaves the earlier
    // list readable.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(array).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        qCWarning(sessionLog).noquote() << "[session] couldn't note the save in" << m_file << ":" << file.errorString();
}

// Appends without looking for the same staging path. update and end act on every entry that
// matches, so each save needs a staging path of its own.
void SaveJournal::begin(const Entry& entry)
{
    std::vector<Entry> all = entries();
    all.push_back(entry);
    write(all);
}

void SaveJournal::update(const Entry& entry)
{
    std::vector<Entry> all = entries();
    for (Entry& noted : all) {
        if (noted.staging == entry.staging)
            noted = entry;
    }
    write(all);
}

void SaveJournal::end(const Entry& entry)
{
    std::vector<Entry> all = entries();
    const auto kept
        = std::remove_if(all.begin(), all.end(), [&](const Entry& noted) { return noted.staging == entry.staging; });
    if (kept == all.end())
        return;
    all.erase(kept, all.end());
    write(all);
}

QStringList SaveJournal::unfinishedMoveSources() const
{
    QStringList sources;
    for (const Entry& entry : entries()) {
        if (entry.move && !entry.source.isEmpty())
            sources.append(entry.source);
    }
    return sources;
}

bool SaveJournal::leftoverIsRedundant(const QString& leftover, const QString& finished)
{
    const QString finishedDatabase = QDir(finished).filePath(journalDatabaseName);
    const auto finishedTime = modificationTime(finishedDatabase);
    // With no finished database to compare against, the leftover may be the only copy and is not
    // redundant.
    if (!QFileInfo(finishedDatabase).isFile() || !finishedTime)
        return false;
    const QFileInfo top(leftover);
    if (!top.isDir() || top.isSymLink())
        return top.isSymLink() || top.size() == 0;
    // System makes the walk list broken links too, and without FollowSymlinks it stays out of
    // linked folders.
    QDirIterator it(
        leftover, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Links and empty files hold nothing; the shared-memory index is rebuilt from the log.
        if (info.isSymLink() || info.size() == 0)
            continue;
        const QString relative = QDir(leftover).relativeFilePath(info.filePath());
        if (relative == journalDatabaseName + QStringLiteral("-shm"))
            continue;
        // Any other file with content keeps the leftover. That includes a write-ahead log, which
        // can hold commits the database file lacks.
        if (relative != journalDatabaseName)
            return false;
        const auto time = modificationTime(info.filePath());
        // Contents are compared only when the leftover's database is newer than the finished one
        // or its time cannot be read.
        if (!(time && notNewer(*time, *finishedTime)) && !sameContent(info.filePath(), finishedDatabase))
            return false;
    }
    return true;
}

namespace {

// QFileInfo::exists follows links and is false for a broken one, which still occupies the name;
// the second test catches it.
bool exists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// std::rename fails across file systems, where QFile::rename would fall back to copying, so a
// package is never left half copied under its new name.
bool renamed(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The new name on disk before anything it replaces goes; best effort.
void syncFolder(const QString& folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// Puts a whole new package in place as the save would have, from wherever it stopped. False when
// it cannot, with what it replaced back in place.
bool finishSave(const SaveJournal::Entry& entry)
{
    if (exists(entry.staging)) {
        // A target beside a displaced package leaves no free name to move the target to, so
        // nothing is touched.
        if (exists(entry.target) && (exists(entry.displaced) || !renamed(entry.target, entry.displaced)))
            return false;
        if (!renamed(entry.staging, entry.target)) {
            // The target's name is free at this point, so the replaced package can go back to it.
            if (exists(entry.displaced))
                renamed(entry.displaced, entry.target);
            return false;
        }
        // Must stay ahead of the removals below: after a power cut the old package could otherwise
        // be gone while the new name was never stored.
        syncFolder(QFileInfo(entry.target).absolutePath());
    } else if (!exists(entry.target)) {
        // No staging but a target means the save stopped after its last rename, and only the
        // clean-up below remains. With neither there is nothing to finish.
        return false;
    }
    if (exists(entry.displaced))
        removeJournalPath(entry.displaced);
    if (entry.move && exists(entry.source))
        removeJournalPath(entry.source);
    return true;
}

// Deletes what the save wrote, the source being whole, and puts back what it was replacing.
void undoSave(const SaveJournal::Entry& entry)
{
    if (exists(entry.staging))
        removeJournalPath(entry.staging);
    // A displaced package without a target means the save stopped between its two renames. An
    // existing target is not overwritten.
    if (exists(entry.displaced) && !exists(entry.target))
        renamed(entry.displaced, entry.target);
}

} // namespace

SaveJournal::Recovery SaveJournal::recover()
{
    Recovery recovery;
    std::vector<Entry> unresolved;
    for (const Entry& entry : entries()) {
        // Without a source there is nothing to finish from or fall back on, so each leftover is
        // judged alone, and one that must stay keeps the entry for the next launch.
        if (entry.source.isEmpty()) {
            bool keepEntry = false;
            for (const QString& leftover : { entry.staging, entry.displaced }) {
                if (leftover.isEmpty() || !exists(leftover))
                    continue;
                if (leftoverIsRedundant(leftover, entry.target)) {
                    removeJournalPath(leftover);
                    qCInfo(sessionLog).noquote() << "[session] removed what an interrupted save left:" << leftover;
                } else {
                    recovery.kept.append(leftover);
                    keepEntry = true;
                }
            }
            if (keepEntry)
                unresolved.push_back(entry);
            continue;
        }
        const bool hasSource = QFileInfo(entry.source).isDir();
        if (!QFileInfo(QFileInfo(entry.target).absolutePath()).isDir()) {
            // Its volume is not mounted: what is there cannot be seen yet.
            unresolved.push_back(entry);
            // The work is still in its source, so it is reported for reopening although the entry
            // stays listed.
            if (entry.move && hasSource)
                recovery.unsaved.append(entry.source);
            continue;
        }
        // A move on one file system renames the source: a staging package without its source is whole.
        const bool whole = entry.copied || (exists(entry.staging) && !hasSource);
        // When finishSave fails, control falls to the branches below: with the source present the
        // staging package is given up, without it the staging package is kept.
        if (whole && finishSave(entry)) {
            qCInfo(sessionLog).noquote() << "[session] finished a save that was cut short:" << entry.target;
            if (entry.move)
                recovery.saved.append(entry.target);
        } else if (hasSource) {
            undoSave(entry);
            qCInfo(sessionLog).noquote() << "[session] undid a save that was cut short:" << entry.target;
            if (entry.move)
                recovery.unsaved.append(entry.source);
        } else if (exists(entry.staging)) {
            // Staging without a source always counts as whole, so this is reached only after
            // finishSave failed. The package may be the sole copy, so it stays, is reported and is
            // tried again at the next launch.
            recovery.kept.append(entry.staging);
            unresolved.push_back(entry);
        }
    }
    // The list is read again to compare, so a run that settled nothing leaves the file untouched.
    if (unresolved != entries())
        write(unresolved);
    return recovery;
}

} // namespace Trovella
