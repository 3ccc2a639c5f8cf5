/*
 * Turns an item id into an upright RGBA image: fetch() reads the JPEG and rotation from SQLite,
 * decodeImage() decodes the bytes through libvips, and ImageRotation turns the pixels. image()
 * runs these steps only on a cache miss and caches the turned result, so a changed rotation stays
 * invisible until evict() drops the entry. One prepared statement serves every fetch, which works
 * because requests run one at a time on the executor. close() finalizes that statement before it
 * closes the connection.
 */
#include "ThumbnailProvider.h"

#include "DecimalInteger.h"
#include "ImageRotation.h"
#include "SQLiteDatabase.h"
#include "Vips.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace Branwick {

// The join gives no row when either the thumbnail or the item is gone. fetch() reads the columns
// by position: 0 is the JPEG, 1 the rotation.
const QString ThumbnailProvider::fetchQuery = QStringLiteral("SELECT t.jpeg, i.rotation FROM thumbs t\n"
                                                             "JOIN items i ON i.id = t.item_id\n"
                                                             "WHERE t.item_id = ?1");
const QString ThumbnailProvider::thumbMaxPxQuery = QStringLiteral("SELECT value FROM info WHERE key = 'thumb_max_px'");

namespace {

std::optional<RgbaImage> decodeWithVips(const QByteArray& jpeg)
{
    VipsRef image;
    // Sequential: rows stream through to the output instead of being decoded into a whole
    // intermediate image first. vips reads the bytes in place; jpeg outlives every image made here.
    if (vips_jpegload_buffer(const_cast<char*>(jpeg.constData()), std::size_t(jpeg.size()), image.out(), "access",
            VIPS_ACCESS_SEQUENTIAL, nullptr)
        != 0)
        return std::nullopt;

    // Only the header has been read so far; refuse before any pixel memory is taken.
    const std::int64_t width = vips_image_get_width(image.get());
    const std::int64_t height = vips_image_get_height(image.get());
    // Both sides come from int values, so the 64-bit product cannot overflow. 8192 x 8192 is
    // exactly at the limit and passes; 8193 x 8192 is refused.
    if (width <= 0 || height <= 0 || width * height > ThumbnailProvider::maxDecodePixels)
        return std::nullopt;

    VipsRef next;
    // A grey JPEG has one band and a CMYK one four; both become three sRGB bands here. Alpha has
    // to come after this, so that the band count ends at four.
    if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB) {
        if (vips_colourspace(image.get(), next.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
            return std::nullopt;
        image.swap(next);
    }
    if (!vips_image_hasalpha(image.get())) {
        if (vips_addalpha(image.get(), next.out(), nullptr) != 0)
            return std::nullopt;
        image.swap(next);
    }
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.get(), next.out(), nullptr) != 0)
            return std::nullopt;
        image.swap(next);
    }
    if (vips_image_get_bands(image.get()) != RgbaImage::bytesPerPixel)
        return std::nullopt;

    std::size_t size = 0;
    // The steps above only build a lazy pipeline, and the pixels are decoded here, so a decoding
    // error past the header surfaces as a null pointer.
    void* memory = vips_image_write_to_memory(image.get(), &size);
    if (!memory)
        return std::nullopt;
    RgbaImage decoded;
    decoded.width = int(width);
    decoded.height = int(height);
    decoded.bytesPerRow = decoded.width * RgbaImage::bytesPerPixel;
    // A size mismatch leaves pixels empty instead of returning, so both outcomes reach g_free()
    // before the emptiness check reports the failure.
    if (size == std::size_t(decoded.byteCost())) {
        decoded.pixels.resize(size);
        std::memcpy(decoded.pixels.data(), memory, size);
    }
    g_free(memory);
    if (decoded.pixels.empty())
        return std::nullopt;
    return decoded;
}

} // namespace

ThumbnailProvider::ThumbnailProvider(const QString& databasePath)
{
    m_database = SQLiteDatabase::open(databasePath);
    m_database->makeReadOnly();
    m_fetchStatement = m_database->prepare(fetchQuery);
    m_cache.setCostLimit(cacheCostLimit(readThumbMaxPx(*m_database)));
}

ThumbnailProvider::~ThumbnailProvider() = default;

std::future<ThumbnailProvider::Image> ThumbnailProvider::requestImage(std::int64_t id, std::stop_token cancel)
{
    return m_executor.submit([this, id, cancel = std::move(cancel)] { return image(id, cancel); });
}

ThumbnailProvider::Image ThumbnailProvider::image(std::int64_t id, std::stop_token cancel)
{
    Q_ASSERT(m_executor.isCurrent());
    // The copied shared pointer keeps the pixels alive for the caller even if the entry is evicted
    // later.
    if (const Image* cached = m_cache.find(id))
        return *cached;
    if (cancel.stop_requested())
        return nullptr;
    try {
        StoredThumbnail stored = fetch(id);
        // A zero-length BLOB passes this test and is refused by decodeImage() instead.
        if (!stored.jpeg)
            return nullptr;
        std::optional<RgbaImage> decoded = decodeImage(*stored.jpeg);
        if (!decoded)
            return nullptr;
        std::optional<RgbaImage> turned = ImageRotation::rotate(std::move(*decoded), stored.rotation);
        if (!turned)
            return nullptr;
        auto result = std::make_shared<const RgbaImage>(std::move(*turned));
        m_cache.insert(id, result, result->byteCost());
        return result;
    } catch (const std::exception&) {
        // Views show a placeholder for anything that cannot be read.
        return nullptr;
    }
}

ThumbnailProvider::StoredThumbnail ThumbnailProvider::fetch(std::int64_t id)
{
    Q_ASSERT(m_executor.isCurrent());
    Statement& statement = *m_fetchStatement;
    statement.reset();
    // A statement left mid-result would hold its read snapshot open and keep the store's write-ahead
    // log from being checkpointed, so it is reset on every way out.
    struct ResetOnExit {
        Statement& statement;
        ~ResetOnExit()
        {
            try {
                statement.reset();
            } catch (const SQLiteError&) {
                // The caller already has the result or the error that matters.
            }
        }
    } resetOnExit { statement };

    statement.bindInt64(id, 1);
    StoredThumbnail stored;
    if (!statement.step())
        return stored;
    stored.jpeg = statement.columnBlob(0);
    if (stored.jpeg)
        stored.rotation = statement.columnInt64(1).value_or(0);
    return stored;
}

void ThumbnailProvider::evict(std::int64_t id)
{
    Q_ASSERT(m_executor.isCurrent());
    m_cache.remove(id);
}

void ThumbnailProvider::reloadSettings()
{
    Q_ASSERT(m_executor.isCurrent());
    // Cached images may stem from thumbnails of the former size, so changing the budget alone
    // would keep serving them.
    m_cache.clear();
    m_cache.setCostLimit(cacheCostLimit(readThumbMaxPx(*m_database)));
}

void ThumbnailProvider::close()
{
    Q_ASSERT(m_executor.isCurrent());
    // The statement object itself stays, so a later fetch() throws instead of dereferencing null,
    // and image() turns that into a null image.
    m_fetchStatement->finalize();
    m_database->close();
    m_cache.clear();
}

std::int64_t ThumbnailProvider::cacheLimit() const
{
    Q_ASSERT(m_executor.isCurrent());
    return m_cache.costLimit();
}

std::int64_t ThumbnailProvider::cacheCostLimit(std::int64_t thumbSize)
{
    // Clamping the side first bounds the product at 4096 * 4096 * 600, about 10 billion, which
    // fits 64 bits. The 600 is 4 bytes per pixel times 150 images. A side of 256 gives 39321600
    // and is raised to the 96 MiB floor, 512 gives 157286400 and is kept, and 1024 gives 629145600
    // and is cut to 448 MiB.
    const std::int64_t side = std::clamp<std::int64_t>(thumbSize, 64, 4096);
    return std::clamp<std::int64_t>(side * side * 600, 100663296, 469762048);
}

std::int64_t ThumbnailProvider::readThumbMaxPx(SQLiteDatabase& database)
{
    try {
        const auto statement = database.prepare(thumbMaxPxQuery);
        if (!statement->step())
            return defaultThumbMaxPx;
        const std::optional<QString> text = statement->columnText(0);
        if (!text)
            return defaultThumbMaxPx;
        // The number is not range-checked here; cacheCostLimit() clamps it.
        return parseDecimalInteger(*text).value_or(defaultThumbMaxPx);
    } catch (const SQLiteError&) {
        return defaultThumbMaxPx;
    }
}

std::optional<RgbaImage> ThumbnailProvider::decodeImage(const QByteArray& jpeg)
{
    if (jpeg.isEmpty() || !ensureVipsStarted())
        return std::nullopt;
    std::optional<RgbaImage> decoded = decodeWithVips(jpeg);
    // libvips collects error text in a process-wide buffer, so it is emptied to keep one bad
    // JPEG's message out of later reports.
    if (!decoded)
        vips_error_clear();
    return decoded;
}

} // namespace Branwick
