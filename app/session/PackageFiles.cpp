/*
 * Puts a file tree in place at a destination through a sibling staging name, so the destination
 * only ever changes by rename. The new content first reaches staging, by renaming the source or by
 * a synced copy; then an existing destination is renamed aside, staging takes its name, and the
 * parent folder is synced. Only after that are the displaced package and a copied source deleted.
 * Until then each failure undoes the renames in reverse and throws. Errors travel through errno,
 * and the optional journal brackets the whole sequence.
 */
#include "PackageFiles.h"

#include "FileSystemError.h"
#include "SaveJournal.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace Trovella {

PackageFileSeams& packageFileSeams()
{
    static PackageFileSeams seams;
    return seams;
}

namespace {
void reach(SaveStep step)
{
    if (const auto& reached = packageFileSeams().reached)
        reached(step);
}

[[noreturn]] void fail(const QString& what, const QString& path)
{
    // Reads errno at this point, so a caller must restore it first if another call came between
    // the failure and here.
    throw FileSystemError(what, path, errno);
}

void syncPath(const QString& path, bool isFolder)
{
    // A refused sync sets EIO itself, because no system call has failed that would leave an errno
    // for the exception.
    if (const auto& allow = packageFileSeams().allowSync; allow && !allow(path)) {
        errno = EIO;
        fail(QStringLiteral("couldn't write to disk"), path);
    }
    const int descriptor
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));
    if (descriptor < 0)
        fail(QStringLiteral("couldn't write to disk"), path);
    const int result = ::fsync(descriptor);
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    if (result != 0) {
        errno = error;
        fail(QStringLiteral("couldn't write to disk"), path);
    }
}

// Each file is synced once copied, each folder once its content is, so the whole copy is on
// disk when this returns.
void copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        fail(QStringLiteral("couldn't create"), to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = QDir(to).filePath(info.fileName());
        // A link to a folder is not descended into, so the recursion can't loop or wander out of
        // the tree through it.
        if (info.isDir() && !info.isSymLink()) {
            copyTree(info.filePath(), target);
        } else {
            if (!QFile::copy(info.filePath(), target))
                fail(QStringLiteral("couldn't copy"), info.filePath());
            syncPath(target, false);
            reach(SaveStep::fileCopied);
        }
    }
    syncPath(to, true);
}

bool renamePath(const QString& from, const QString& to)
{
    // Doesn't fall back to copying: between file systems it fails and leaves the reason in errno.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void removePath(const QString& path)
{
    // A link is removed itself; what it points to stays.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}
} // namespace

void moveOrCopyPackage(const QString& source, const QString& destination, bool move, SaveJournal* journal)
{
    // Drops a trailing slash, without which the suffixes below would name something inside the
    // package: "/a/Cat/" becomes "/a/Cat", staged as "/a/Cat.saving-" plus eight characters.
    const QString target = QDir::cleanPath(destination);
    const QString parent = QFileInfo(target).absolutePath();
    if (!QFileInfo(parent).isDir())
        throw FileSystemError(QStringLiteral("couldn't find the folder"), parent, 0);
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    SaveJournal::Entry entry { target + QStringLiteral(".saving-") + suffix,
        target + QStringLiteral(".replaced-") + suffix, target, QDir::cleanPath(source), move };
    const QString& staging = entry.staging;
    const QString& displaced = entry.displaced;
    if (journal)
        journal->begin(entry);
    reach(SaveStep::noted);
    auto forget = [&] {
        if (journal)
            journal->end(entry);
    };

    bool moved = false;
    // A failed rename isn't an error: the move goes on as a copy, and moved stays false so that
    // later steps know the source still exists.
    if (move && !packageFileSeams().moveAcrossFileSystems && renamePath(source, staging)) {
        moved = true;
    } else {
        try {
            copyTree(source, staging);
        } catch (...) {
            QDir(staging).removeRecursively();
            forget();
            throw;
        }
    }
    reach(SaveStep::whole);
    // From here an interrupted save is finished at the next launch rather than undone.
    entry.copied = true;
    if (journal)
        journal->update(entry);
    reach(SaveStep::notedWhole);

    // Gives the source back; throws, naming where the package is, when even that fails.
    auto rollBack = [&](int error, const QString& what) {
        if (moved) {
            if (!renamePath(staging, source)) {
                // The journal keeps the entry, so the next launch points at it too.
                errno = error;
                fail(what + QStringLiteral(" \u2014 the catalogue is at \u201C%1\u201D; couldn't save to").arg(staging),
                    target);
            }
        } else {
            QDir(staging).removeRecursively();
        }
        forget();
        errno = error;
        fail(what, target);
    };

    // exists() follows links and is false for a dangling one, which still occupies the name.
    const bool hadTarget = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    if (hadTarget) {
        // Renamed aside first because a rename can't replace a folder that has content.
        if (!renamePath(target, displaced))
            rollBack(errno, QStringLiteral("couldn't replace"));
        reach(SaveStep::displaced);
    }
    if (!renamePath(staging, target)) {
        const int error = errno;
        if (hadTarget)
            renamePath(displaced, target);
        rollBack(error, QStringLiteral("couldn't save to"));
    }
    reach(SaveStep::inPlace);
    // The new name must be on disk before the replaced package or a moved source goes.
    try {
        syncPath(parent, true);
    } catch (const std::runtime_error&) {
        const int error = errno;
        // Frees the destination name before the displaced package returns to it, and puts the new
        // one where rollBack expects it.
        renamePath(target, staging);
        if (hadTarget)
            renamePath(displaced, target);
        rollBack(error, QStringLiteral("couldn't save to"));
    }
    reach(SaveStep::synced);
    if (hadTarget) {
        removePath(displaced);
        reach(SaveStep::displacedRemoved);
    }
    // After a renamed move there is no source left to delete.
    if (move && !moved) {
        QDir(source).removeRecursively();
        reach(SaveStep::sourceRemoved);
    }
    forget();
}

} // namespace Trovella
