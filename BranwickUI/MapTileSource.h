#pragma once

// The map tiles of one address pattern for every map of the process: decoded tiles kept in
// memory, files kept on disk under the user's cache folder (Branwick::MapTileCache), and tiles
// missing from both fetched over http(s), a few at a time. Reading, decoding and writing files
// run on the shared thread pool; a map asks for what it draws and is told when a tile arrives, so
// painting never waits. A tile that fails (no answer, an error status, not an image) is not
// asked for again while the source lives.
//
// Thread affinity: GUI thread only. Shared by the maps that use it (shared()); replies and reads
// still under way when it is destroyed are dropped.

#include "Branwick/MapTileCache.h"
#include "Branwick/MapTileTemplate.h"
#include "Branwick/WebMercator.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>

#include <deque>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace BranwickUI {

class MapTileSource : public QObject {
    Q_OBJECT
public:
    // Requires: pattern from MapTileTemplate::parse. cacheRoot: where the tile files go.
    MapTileSource(const Branwick::MapTileTemplate& pattern, const QString& cacheRoot, QObject* parent = nullptr);
    ~MapTileSource() override;

    // The source of pattern that every map shares while one of them holds it, with its files
    // under Branwick::MapTileCache::defaultRoot().
    static std::shared_ptr<MapTileSource> shared(const Branwick::MapTileTemplate& pattern);

    const Branwick::MapTileTemplate& pattern() const { return m_pattern; }

    // The tile when it is in memory. Otherwise none: the tile is read from disk or fetched, and
    // tileArrived fires once it is in memory.
    std::optional<QImage> tile(Branwick::WebMercator::Tile tile);

Q_SIGNALS:
    void tileArrived(int z, int x, int y);

private:
    static constexpr int maxDownloads = 4;

    void readFromDisk(Branwick::WebMercator::Tile tile);
    void startDownloads();
    void finished(QNetworkReply* reply, Branwick::WebMercator::Tile tile);
    void store(Branwick::WebMercator::Tile tile, const QImage& image);

    Branwick::MapTileTemplate m_pattern;
    Branwick::MapTileCache m_cache;
    QNetworkAccessManager* m_network = nullptr;
    QCache<quint64, QImage> m_memory;
    QSet<quint64> m_pending;
    QSet<quint64> m_failed;
    std::deque<Branwick::WebMercator::Tile> m_waiting;
    int m_downloading = 0;
};

} // namespace BranwickUI
