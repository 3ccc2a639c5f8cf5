/*
 * Puts paths into one spelling and compares them, partly by text and partly by asking the file
 * system. canonicalPath() resolves links first and normalises to NFC last, while
 * existingSpelling() goes the other way, from a stored spelling back to the names on disk. The
 * comparisons range from exact code units through NFC equality to device and inode. No state is
 * kept between calls, so an answer that depends on the disk holds only for that moment.
 */
#include "PathForm.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Branwick::PathForm {

namespace {

// Follows the symbolic links that exist on disk, component by component, and drops "." and
// ".." lexically once links are resolved. Components that do not exist are kept as written.
QString resolvingSymlinks(const QString& path)
{
    QStringList pending = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // pending is a stack with the next component at its end, so that the parts of a link target
    // can be pushed in front of what is left.
    std::reverse(pending.begin(), pending.end());
    QStringList resolved;
    int linksFollowed = 0;
    // Once false it stays false: the remaining components are joined without asking the disk.
    bool existing = true;
    while (!pending.isEmpty()) {
        const QString component = pending.takeLast();
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            // At the root ".." has nothing to remove and is dropped, so "/../a" gives "/a".
            if (!resolved.isEmpty())
                resolved.removeLast();
            continue;
        }
        resolved.append(component);
        if (!existing)
            continue;
        const QByteArray current = (QLatin1Char('/') + resolved.join(QLatin1Char('/'))).toUtf8();
        struct stat info;
        if (lstat(current.constData(), &info) != 0) {
            existing = false;
            continue;
        }
        if (!S_ISLNK(info.st_mode))
            continue;
        if (++linksFollowed > 40) {
            existing = false; // a loop: keep the rest as written
            continue;
        }
        char target[PATH_MAX];
        // readlink does not terminate the text with a zero, so the length it returns marks the
        // end.
        const ssize_t length = readlink(current.constData(), target, sizeof target);
        if (length <= 0) {
            existing = false;
            continue;
        }
        const QString link = QString::fromUtf8(target, length);
        // The link's own name gives way to its target. For "/a/l/c" with l pointing to "../b",
        // resolved falls back to "a", ".." removes that, and "b" and "c" follow, giving "/b/c". An
        // absolute target starts again from the root.
        resolved.removeLast();
        if (link.startsWith(QLatin1Char('/')))
            resolved.clear();
        const QStringList parts = link.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            pending.append(*it);
    }
    return QLatin1Char('/') + resolved.join(QLatin1Char('/'));
}

} // namespace

QString nfc(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C);
}

QString canonicalPath(const QString& path)
{
    if (path == QLatin1String("/"))
        return path;
    QString trimmed = path;
    bool trailingSlash = false;
    // Any run of trailing slashes counts as one: "/a//" is resolved as "/a" and returned as "/a/",
    // while "//" becomes "/".
    if (trimmed.size() >= 2 && trimmed.endsWith(QLatin1Char('/'))) {
        trailingSlash = true;
        while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
    }
    QString result = resolvingSymlinks(trimmed);
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    if (trailingSlash && result != QLatin1String("/"))
        result.append(QLatin1Char('/'));
    // Normalising comes last because the disk has to be asked with the names as given; a file
    // system that tells spellings apart might not find the NFC form.
    return nfc(result);
}

bool identicalScalars(const QString& a, const QString& b)
{
    // UTF-16 code units compare exactly when the scalars do.
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

bool equivalent(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return nfc(a) == nfc(b);
}

// Spelling is compared first, so equivalent paths match even when nothing exists there. stat
// follows links, so a link and its target are the same item.
bool sameItem(const QString& a, const QString& b)
{
    if (equivalent(a, b))
        return true;
    struct stat first, second;
    if (stat(a.toUtf8().constData(), &first) != 0)
        return false;
    if (stat(b.toUtf8().constData(), &second) != 0)
        return false;
    // Inode numbers are unique only within one device.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool isContainedRelativePath(QStringView path)
{
    if (path.startsWith(QLatin1Char('/')))
        return false;
    for (QStringView component : path.split(QLatin1Char('/'))) {
        // Only a whole component counts: "a..b" passes, "a/../b" does not.
        if (component == QLatin1String(".."))
            return false;
    }
    return true;
}

std::optional<QString> existingSpelling(const QString& path)
{
    struct stat info;
    // lstat does not follow a final link, so a dangling link still counts as existing.
    if (lstat(QFile::encodeName(path).constData(), &info) == 0)
        return path;
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QString resolved;
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // The spelling as written is tried first; the folder is listed only when that fails.
        const QString candidate = resolved + QLatin1Char('/') + component;
        if (lstat(QFile::encodeName(candidate).constData(), &info) == 0) {
            resolved = candidate;
            continue;
        }
        const QByteArray folder = resolved.isEmpty() ? QByteArray("/") : QFile::encodeName(resolved);
        DIR* listing = opendir(folder.constData());
        if (!listing)
            return std::nullopt;
        const QString wanted = nfc(component);
        QString match;
        while (const dirent* entry = readdir(listing)) {
            const QString name = QString::fromUtf8(entry->d_name);
            // Both sides are normalised, so either may be the decomposed one. The first match in
            // listing order wins.
            if (nfc(name) == wanted) {
                match = name;
                break;
            }
        }
        closedir(listing);
        if (match.isNull())
            return std::nullopt;
        // The name from the disk is appended, so the next component is looked up inside the folder
        // that really exists.
        resolved += QLatin1Char('/') + match;
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

} // namespace Branwick::PathForm
