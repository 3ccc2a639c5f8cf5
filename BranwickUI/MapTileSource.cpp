/*
 * Serves decoded map tiles from memory and fills gaps in the background, first from disk and then
 * from the network. A request passes from tile to readFromDisk and, on a miss, through the waiting
 * queue to startDownloads and finished; success on either path ends in store, which announces the
 * tile. The pending set spans this whole path so that repeated requests start no second one, and
 * the failed set blocks further attempts.
 */
#include "MapTileSource.h"

#include "Branwick/ContextDelivery.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>

#include <algorithm>
#include <map>

namespace BranwickUI {

using Branwick::WebMercator::Tile;

namespace {
// A tile larger than this is not a map tile.
constexpr qint64 maxTileBytes = 4 * 1024 * 1024;

// Packs a tile into one number: zoom from bit 56, x from bit 28 and y below it. Keys are unique
// only while x and y stay below 2^28, which holds up to zoom 28, where a zoom has 2^z columns and
// rows.
quint64 keyOf(Tile tile)
{
    return (quint64(tile.z) << 56) | (quint64(tile.x) << 28) | quint64(tile.y);
}

// The decoded tile and, when it came from the network, the bytes to keep on disk.
struct Decoded {
    // Null stands for a missing file as well as for bytes that don't decode.
    QImage image;
};
} // namespace

MapTileSource::MapTileSource(const Branwick::MapTileTemplate& pattern, const QString& cacheRoot, QObject* parent)
    : QObject(parent)
    , m_pattern(pattern)
    , m_cache(cacheRoot, pattern)
    , m_network(new QNetworkAccessManager(this))
    , m_memory(64 * 1024) // KB of decoded pixels: 256 tiles of 256 × 256
{
}

MapTileSource::~MapTileSource() = default;

std::shared_ptr<MapTileSource> MapTileSource::shared(const Branwick::MapTileTemplate& pattern)
{
    // Weak pointers let a source die with its last map. Its expired entry stays in the map and is
    // replaced at the next request for that pattern.
    static std::map<QString, std::weak_ptr<MapTileSource>> sources;
    if (auto source = sources[pattern.text()].lock())
        return source;
    auto source = std::make_shared<MapTileSource>(pattern, Branwick::MapTileCache::defaultRoot());
    sources[pattern.text()] = source;
    // The files of earlier sessions are kept under the limit once per process, before this one adds.
    static const bool trimmed = [] {
        QThreadPool::globalInstance()->start([] {
            Branwick::MapTileCache::trim(
                Branwick::MapTileCache::defaultRoot(), Branwick::MapTileCache::defaultMaximumBytes);
        });
        return true;
    }();
    Q_UNUSED(trimmed);
    return source;
}

std::optional<QImage> MapTileSource::tile(Tile tile)
{
    const quint64 key = keyOf(tile);
    if (const QImage* image = m_memory.object(key))
        return *image;
    if (m_pending.contains(key) || m_failed.contains(key))
        return std::nullopt;
    // Marked before the read starts, so that repaints in the meantime don't queue the same tile
    // again.
    m_pending.insert(key);
    readFromDisk(tile);
    return std::nullopt;
}

void MapTileSource::readFromDisk(Tile tile)
{
    auto delivery = std::make_shared<Branwick::ContextDelivery<Decoded>>(this, [this, tile](Decoded decoded) {
        if (decoded.image.isNull()) {
            m_waiting.push_back(tile);
            startDownloads();
        } else {
            store(tile, decoded.image);
        }
    });
    // The job captures a copy of the cache and no pointer to the source, so it doesn't touch
    // members from the pool thread.
    QThreadPool::globalInstance()->start([cache = m_cache, tile, delivery] {
        Decoded decoded;
        if (const auto bytes = cache.read(tile))
            decoded.image = QImage::fromData(*bytes);
        delivery->deliver(std::move(decoded));
    });
}

void MapTileSource::startDownloads()
{
    while (m_downloading < maxDownloads && !m_waiting.empty()) {
        const Tile tile = m_waiting.front();
        m_waiting.pop_front();
        QNetworkRequest request(m_pattern.url(tile));
        request.setHeader(QNetworkRequest::UserAgentHeader,
            QStringLiteral("%1/%2").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
        request.setTransferTimeout(20'000);
        QNetworkReply* reply = m_network->get(request);
        ++m_downloading;
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            // Aborting makes the reply finish with an error, so an oversized tile lands in the
            // failed set through finished.
            if (received > maxTileBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, tile] { finished(reply, tile); });
    }
}

void MapTileSource::finished(QNetworkReply* reply, Tile tile)
{
    reply->deleteLater();
    // The slot is released before startDownloads runs at the end, or a full set of downloads would
    // never let the queue move on.
    --m_downloading;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray bytes;
    if (reply->error() == QNetworkReply::NoError && status == 200)
        bytes = reply->readAll();
    if (bytes.isEmpty() || bytes.size() > maxTileBytes) {
        m_pending.remove(keyOf(tile));
        m_failed.insert(keyOf(tile));
    } else {
        auto delivery = std::make_shared<Branwick::ContextDelivery<Decoded>>(this, [this, tile](Decoded decoded) {
            if (decoded.image.isNull()) {
                m_pending.remove(keyOf(tile));
                m_failed.insert(keyOf(tile));
            } else {
                store(tile, decoded.image);
            }
        });
        QThreadPool::globalInstance()->start([cache = m_cache, tile, bytes, delivery] {
            Decoded decoded { QImage::fromData(bytes) };
            // Only bytes that decoded are written, so an error page sent with status 200 doesn't
            // end up on disk.
            if (!decoded.image.isNull())
                cache.write(tile, bytes);
            delivery->deliver(std::move(decoded));
        });
    }
    startDownloads();
}

void MapTileSource::store(Tile tile, const QImage& image)
{
    const quint64 key = keyOf(tile);
    m_pending.remove(key);
    // The cache takes ownership and counts in KB: a 256 × 256 tile at 4 bytes per pixel costs 256.
    // The minimum of 1 keeps tiny images from counting as free.
    m_memory.insert(key, new QImage(image), int(std::max<qsizetype>(1, image.sizeInBytes() / 1024)));
    // Emitted after the insert, so that a map that asks again in its slot can find the tile in
    // memory.
    Q_EMIT tileArrived(tile.z, tile.x, tile.y);
}

} // namespace BranwickUI
