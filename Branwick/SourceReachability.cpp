#include "SourceReachability.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>

namespace Branwick::SourceReachability {

namespace {

constexpr int stepLimit = 63;

// Absolute, "." and ".." resolved, no trailing "/" except for the root.
QString normalised(const QString& path)
{
    QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Above the root is the root.
    while (clean.startsWith(QLatin1String("/..")) && (clean.size() == 3 || clean.at(3) == QLatin1Char('/')))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return clean;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// ancestor itself, or a folder that holds path.
bool contains(const QString& ancestor, const QString& path)
{
    if (ancestor == QLatin1String("/"))
        return true;
    return path == ancestor || (path.startsWith(ancestor) && path.at(ancestor.size()) == QLatin1Char('/'));
}

QByteArray unescaped(const QByteArray& field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](qsizetype at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            bytes.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            bytes.append(field[i]);
        }
    }
    return bytes;
}

} // namespace

std::vector<QString> mountRoots(const QString& user)
{
    std::vector<QString> roots { QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt") };
    if (!user.isEmpty() && !user.contains(QLatin1Char('/'))) {
        roots.push_back(QStringLiteral("/media/") + user);
        roots.push_back(QStringLiteral("/run/media/") + user);
    }
    return roots;
}

std::vector<QString> mountPoints(const QByteArray& mountInfo)
{
    std::vector<QString> points;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // "36 35 98:0 /root /mount/point options ... - type source options"
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5 || fields[4].isEmpty())
            continue;
        points.push_back(QDir::cleanPath(QFile::decodeName(unescaped(fields[4]))));
    }
    return points;
}

Mounts currentMounts()
{
    Mounts mounts;
    mounts.roots = mountRoots(qEnvironmentVariable("USER"));
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (file.open(QIODevice::ReadOnly))
        mounts.points = mountPoints(file.readAll());
    return mounts;
}

bool isVolumeOffline(const QString& path, const Mounts& mounts)
{
    if (path.isEmpty())
        return false;
    const QString start = normalised(path);

    QString candidate = start;
    bool found = false;
    for (int step = 0; candidate != QLatin1String("/") && step <= stepLimit; ++step) {
        if (QFileInfo::exists(candidate)) {
            found = true;
            break;
        }
        candidate = parentOf(candidate);
    }
    const bool exists = candidate == start;
    if (exists && start == QLatin1String("/"))
        return false;
    if (candidate == QLatin1String("/"))
        return true;

    std::vector<QString> roots;
    for (const QString& root : mounts.roots)
        roots.push_back(normalised(root));
    const bool isRoot = std::find(roots.begin(), roots.end(), candidate) != roots.end();
    if (isRoot)
        return !exists;
    // Beyond the step limit nothing is known about the folder reached.
    if (!found)
        return false;

    // An existing folder below a mount root belongs to a volume when a mount point from the root down
    // to it is mounted; otherwise it is the folder left behind for a volume that is not there.
    const QString* nearestRoot = nullptr;
    for (const QString& root : roots) {
        if (contains(root, candidate) && (!nearestRoot || root.size() > nearestRoot->size()))
            nearestRoot = &root;
    }
    if (!nearestRoot)
        return false;
    for (const QString& point : mounts.points) {
        if (contains(*nearestRoot, point) && contains(point, candidate))
            return false;
    }
    // The path itself is there and no volume holds it: the empty folder a volume mounted on it
    // leaves behind is offline; a folder with something in it is a folder of the system's disk.
    if (exists)
        return QFileInfo(start).isDir()
            && QDir(start).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return true;
}

bool isVolumeOffline(const QString& path)
{
    return isVolumeOffline(path, currentMounts());
}

} // namespace Branwick::SourceReachability
