#pragma once

// The map tiles kept on disk, one file per tile under root/<pattern key>/<z>/<x>/<y>. The path is
// made of the pattern's key and the three tile numbers only, never of text from the address. The
// folder is kept under a size limit by trim(): the tiles read or written longest ago go first.
// Thread affinity: any thread; files are written whole (a reader sees the old file or the new one).

#include "MapTileTemplate.h"
#include "WebMercator.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Branwick {

class MapTileCache {
public:
    MapTileCache(QString root, const MapTileTemplate& pattern);

    // The folder under the user's cache folder where every pattern keeps its tiles.
    static QString defaultRoot();
    // What the tiles of every pattern under the default root may take on disk.
    static constexpr qint64 defaultMaximumBytes = qint64(256) * 1024 * 1024;
    // Deletes the tile files under root (every pattern's) that were read or written longest ago
    // until the rest take at most maximumBytes. Returns how many went. Walks the whole folder: run it
    // off the GUI thread.
    static int trim(const QString& root, qint64 maximumBytes);

    QString path(WebMercator::Tile tile) const;
    // None when the tile was never stored or cannot be read. A tile read is marked as used now.
    std::optional<QByteArray> read(WebMercator::Tile tile) const;
    // False when the file could not be written; the tile is then fetched again next time.
    bool write(WebMercator::Tile tile, const QByteArray& bytes) const;

private:
    QString m_folder;
};

} // namespace Branwick
