#include "PackageFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Trovella {

namespace {
    [[noreturn]] void fail(const QString& what, const QString& path)
    {
        throw std::runtime_error(QStringLiteral("%1 \u201C%2\u201D: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    }

    void copyTree(const QString& from, const QString& to)
    {
        if (!QDir().mkpath(to))
            fail(QStringLiteral("couldn't create"), to);
        QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString target = QDir(to).filePath(info.fileName());
            if (info.isDir() && !info.isSymLink()) {
                copyTree(info.filePath(), target);
            } else if (!QFile::copy(info.filePath(), target)) {
                fail(QStringLiteral("couldn't copy"), info.filePath());
            }
        }
    }

    bool renamePath(const QString& from, const QString& to)
    {
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    }
}

void moveOrCopyPackage(const QString& source, const QString& destination, bool move)
{
    const QString target = QDir::cleanPath(destination);
    const QString parent = QFileInfo(target).absolutePath();
    if (!QFileInfo(parent).isDir())
        fail(QStringLiteral("no folder"), parent);
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    const QString staging = target + QStringLiteral(".saving-") + suffix;

    bool moved = false;
    if (move && renamePath(source, staging)) {
        moved = true;
    } else {
        try {
            copyTree(source, staging);
        } catch (...) {
            QDir(staging).removeRecursively();
            throw;
        }
    }

    QString displaced;
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        displaced = target + QStringLiteral(".replaced-") + suffix;
        if (!renamePath(target, displaced)) {
            const int error = errno;
            if (moved)
                renamePath(staging, source);
            else
                QDir(staging).removeRecursively();
            errno = error;
            fail(QStringLiteral("couldn't replace"), target);
        }
    }
    if (!renamePath(staging, target)) {
        const int error = errno;
        if (!displaced.isEmpty())
            renamePath(displaced, target);
        if (moved)
            renamePath(staging, source);
        else
            QDir(staging).removeRecursively();
        errno = error;
        fail(QStringLiteral("couldn't save to"), target);
    }
    if (!displaced.isEmpty()) {
        QFileInfo old(displaced);
        if (old.isDir() && !old.isSymLink())
            QDir(displaced).removeRecursively();
        else
            QFile::remove(displaced);
    }
    if (move && !moved)
        QDir(source).removeRecursively();
}

} // namespace Trovella
