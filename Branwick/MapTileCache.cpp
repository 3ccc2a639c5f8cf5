#include "MapTileCache.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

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
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

bool MapTileCache::write(WebMercator::Tile tile, const QByteArray& bytes) const
{
    const QString file = path(tile);
    if (!QDir().mkpath(file.section(u'/', 0, -2)))
        return false;
    QSaveFile save(file);
    if (!save.open(QIODevice::WriteOnly) || save.write(bytes) != bytes.size())
        return false;
    return save.commit();
}

} // namespace Branwick
