/*
 * Stores each map tile as a file whose path comes from the pattern's key and the tile numbers.
 * Reading a tile renews its modification time, and trim sorts by that same time, so the file
 * system itself holds the order of use and no index is needed. A cache object is tied to one
 * pattern, while trim works on the root that patterns share.
 */
#include "MapTileCache.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace Branwick {

MapTileCache::MapTileCache(QString root, const MapTileTemplate& pattern)
    : m_folder(root + u'/' + pattern.cacheKey())
{
}

QString MapTileCache::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/map-tiles");
}

QString MapTileCache::path(WebMercator::Tile tile) const
{
    return QStringLiteral("%1/%2/%3/%4").arg(m_folder).arg(tile.z).arg(tile.x).arg(tile.y);
}

std::optional<QByteArray> MapTileCache::read(WebMercator::Tile tile) const
{
    QFile file(path(tile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // An empty file counts as a miss, so the caller does not get zero bytes as a tile.
    if (bytes.isEmpty())
        return std::nullopt;
    // Access times are often not kept: the modification time says when the tile was last used.
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return bytes;
}

bool MapTileCache::write(WebMercator::Tile tile, const QByteArray& bytes) const
{
    const QString file = path(tile);
    // Drops the last path part, the file name y, and creates the z and x folders above it.
    if (!QDir().mkpath(file.section(u'/', 0, -2)))
        return false;
    QSaveFile save(file);
    // Leaving before commit discards the temporary file, and an older tile stays as it was.
    if (!save.open(QIODevice::WriteOnly) || save.write(bytes) != bytes.size())
        return false;
    return save.commit();
}

int MapTileCache::trim(const QString& root, qint64 maximumBytes)
{
    struct TileFile {
        QDateTime used;
        qint64 size = 0;
        QString path;
    };
    std::vector<TileFile> files;
    qint64 total = 0;
    QDirIterator walk(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        files.push_back({ info.lastModified(), info.size(), info.filePath() });
        total += info.size();
    }
    std::sort(files.begin(), files.end(), [](const TileFile& a, const TileFile& b) { return a.used < b.used; });
    int removed = 0;
    for (const TileFile& file : files) {
        if (total <= maximumBytes)
            break;
        // A file that cannot be removed still counts in total, so newer ones go instead. With
        // sizes 30, 50 and 40, oldest first, and a limit of 100, the total of 120 drops to 90
        // after one removal.
        if (QFile::remove(file.path)) {
            total -= file.size;
            ++removed;
        }
    }
    return removed;
}

} // namespace Branwick
