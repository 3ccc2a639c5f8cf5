#pragma once

// Serves the stored thumbnails of one open catalogue to every view: reads the JPEG over a
// query-only connection of its own, decodes it, turns it by the item's rotation and keeps the
// result in a memory cache whose byte budget follows the catalogue's thumbnail size. Never writes.
//
// Thread affinity: construction on any thread; after that all state (connection, statement, cache)
// is touched only on the provider's own executor. Other threads go through requestImage() or
// submit(); the synchronous operations below require being on the executor.
// Owned by the catalogue session (one per open catalogue). Destruction runs the work already
// queued, then finalizes the statement and closes the connection; it is safe on any thread, the
// executor's own included.

#include "CostCache.h"
#include "RgbaImage.h"
#include "SerialExecutor.h"
#include "Statement.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace Branwick {

class SQLiteDatabase;

class ThumbnailProvider {
public:
    using Image = std::shared_ptr<const RgbaImage>;

    // What the catalogue holds for one item.
    struct StoredThumbnail {
        std::optional<QByteArray> jpeg; // absent without a row or with a NULL; empty for a zero-length BLOB
        std::int64_t rotation = 0; // quarter turns clockwise, as stored (0 when NULL)
        bool operator==(const StoredThumbnail&) const = default;
    };

    static constexpr std::int64_t defaultThumbMaxPx = 256;

    // Opens databasePath (a file-system path), makes the connection query-only, prepares the
    // thumbnail query and sizes the cache. Throws the SQLiteError of the first step that fails.
    explicit ThumbnailProvider(const QString& databasePath);
    virtual ~ThumbnailProvider();

    ThumbnailProvider(const ThumbnailProvider&) = delete;
    ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

    // Runs image(id, cancel) on the executor. The stop token is looked at when the request's turn
    // comes, so a view that scrolled away can drop its queued requests.
    std::future<Image> requestImage(std::int64_t id, std::stop_token cancel = {});

    // Runs work(*this) on the executor, after everything queued before; the future carries its
    // result or exception. For evict(), reloadSettings() and close() from other threads.
    template <class Work> auto submit(Work&& work) -> std::future<std::invoke_result_t<Work, ThumbnailProvider&>>;

    // --- Requires: running on the executor (asserted in debug builds) ---

    // The item's thumbnail, decoded and turned, or null. A cached image is returned even when
    // cancel is set; otherwise a cancelled request gives null without reading the database.
    // Failures give null and are not remembered, so the next request reads again. Never throws.
    virtual Image image(std::int64_t id, std::stop_token cancel = {});
    // The stored JPEG and rotation of the item. Throws SQLiteError (code 21 "statement is
    // finalized" after close()).
    virtual StoredThumbnail fetch(std::int64_t id);
    // Forgets the item's cached image, e.g. after its rotation changed.
    virtual void evict(std::int64_t id);
    // Empties the cache and sizes it again from the stored thumbnail size.
    virtual void reloadSettings();
    // Finalizes the query, closes the connection and empties the cache; image() is null from then on.
    virtual void close();

    // The cache's current byte budget.
    std::int64_t cacheLimit() const;

    // --- Any thread ---

    // Byte budget for thumbnails of thumbSize pixels: room for about 150 of them, within 96...448 MiB.
    static std::int64_t cacheCostLimit(std::int64_t thumbSize);
    // The stored "thumb_max_px", or 256 when it is missing, unreadable or not a plain decimal integer.
    // Never throws. Requires: the caller owns database for the duration.
    static std::int64_t readThumbMaxPx(SQLiteDatabase& database);
    // Decodes JPEG bytes into RGBA, in sRGB. Absent for bytes that are not a decodable JPEG or
    // whose dimensions exceed maxDecodePixels.
    static std::optional<RgbaImage> decodeImage(const QByteArray& jpeg);

    // Refuses larger images outright: thumbnails are at most a few megapixels, so a bigger one is
    // a damaged or hostile catalogue and must not make us allocate gigabytes.
    static constexpr std::int64_t maxDecodePixels = std::int64_t(8192) * 8192;

    static const QString fetchQuery;
    static const QString thumbMaxPxQuery;

private:
    std::shared_ptr<SQLiteDatabase> m_database;
    std::unique_ptr<Statement> m_fetchStatement;
    CostCache<std::int64_t, Image> m_cache;
    // Last member: destroyed first, so queued work still finds the state above alive.
    SerialExecutor m_executor;
};

template <class Work>
auto ThumbnailProvider::submit(Work&& work) -> std::future<std::invoke_result_t<Work, ThumbnailProvider&>>
{
    return m_executor.submit([this, work = std::forward<Work>(work)]() mutable { return work(*this); });
}

} // namespace Branwick
