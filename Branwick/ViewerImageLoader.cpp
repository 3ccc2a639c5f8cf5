/*
 * Each request becomes a Waiter, which lookUp() answers from the cache, adds to the Job with the
 * same key, or places in a new Job on the queue. Decoder threads take jobs from the front, run
 * decodeWith() and hand the result to finish(), which caches it and answers the waiters.
 * decodeWith() first builds a lazy libvips pipeline; the pixels are computed when readPixels()
 * pulls its rows into a Pyramid. The cache, queue, job table and reserved bytes are shared under
 * m_mutex, while decoding and answering happen without it.
 */
#include "ViewerImageLoader.h"

#include "BitmapDecoding.h"
#include "ContextDelivery.h"
#include "ImageRotation.h"
#include "ProcessSettings.h"
#include "ThumbnailEncoding.h"
#include "Vips.h"
#include "VipsLoading.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <future>

namespace Branwick {

// One asker of an image: a view waiting on its thread, or a caller blocked in loadNow().
struct ViewerImageLoader::Waiter {
    QString path;
    int turns = 0;
    int maxPixel = maxPixelSize;
    // Looked at only for a waiter without a promise; a caller blocked in loadNow() cannot cancel.
    std::stop_token cancel;
    ContextDelivery<ViewerImageRef> delivery;
    std::shared_ptr<std::promise<ViewerImageRef>> blocked; // set for loadNow()

    // At most one call per waiter, since a promise takes a single value and throws on a second. A
    // blocked caller is answered even with null, or its future would wait on; a cancelled view
    // gets nothing.
    void answer(ViewerImageRef image)
    {
        if (blocked)
            blocked->set_value(std::move(image));
        else if (!cancel.stop_requested())
            delivery.deliver(std::move(image));
    }
};

// One decode, queued or running, with everybody waiting for it.
struct ViewerImageLoader::Job {
    // Also the job's key in m_jobs. It is built at look-up, so it describes the file as it was
    // before the decode.
    QString key;
    QString path;
    int turns = 0;
    int maxPixel = maxPixelSize;
    // Guarded by m_mutex: lookUp() may still append here while the decode is running.
    std::vector<std::shared_ptr<Waiter>> waiters;
};

namespace {

// The libvips error buffer outlives the call that filled it, so it is emptied on the way out;
// callers test for the empty reference.
VipsRef failed()
{
    vips_error_clear();
    return {};
}

// 8-bit sRGB or grey, with its alpha band when it has one; other band counts are cut down.
VipsRef displayReady(VipsRef image)
{
    VipsRef next;
    // The interpretation in a header can contradict the band count or format, so the choice of
    // target rests on libvips' guess.
    VipsInterpretation interpretation = vips_image_guess_interpretation(image.get());
    const bool grey = interpretation == VIPS_INTERPRETATION_B_W || interpretation == VIPS_INTERPRETATION_GREY16
        || (vips_image_get_bands(image.get()) <= 2 && interpretation == VIPS_INTERPRETATION_MULTIBAND);
    const VipsInterpretation target = grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    // vips_copy changes the tag and not the pixel values, so the steps below see the guessed
    // interpretation.
    if (vips_image_get_interpretation(image.get()) != interpretation) {
        if (vips_copy(image.get(), next.out(), "interpretation", interpretation, nullptr) != 0)
            return failed();
        image.swap(next);
    }
    if (interpretation != target || vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_colourspace(image.get(), next.out(), target, nullptr) == 0)
            image.swap(next);
        else
            vips_error_clear(); // take the bands as they are
    }
    // Still another format when the conversion above failed. The cast clips and does not scale:
    // 300 becomes 255.
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.get(), next.out(), nullptr) != 0)
            return failed();
        image.swap(next);
    }
    const int bands = vips_image_get_bands(image.get());
    const bool alpha = vips_image_hasalpha(image.get());
    // The leading bands are kept: five bands with alpha become 4, four without alpha become 3, and
    // two without alpha become 1.
    const int wanted = bands >= 3 ? (alpha && bands >= 4 ? 4 : 3) : (alpha && bands == 2 ? 2 : 1);
    if (wanted != bands) {
        if (vips_extract_band(image.get(), next.out(), 0, "n", wanted, nullptr) != 0)
            return failed();
        image.swap(next);
    }
    return image;
}

// Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha 255 leaves
// the value unchanged, and the result never exceeds alpha, as a premultiplied format requires.
inline std::uint8_t premultiplied(std::uint8_t value, std::uint8_t alpha)
{
    return std::uint8_t((unsigned(value) * alpha + 127) / 255);
}

// One row of 1 to 4 bands into premultiplied B, G, R, A.
void convertRow(const std::uint8_t* source, std::uint8_t* target, int width, int bands)
{
    switch (bands) {
    case 3:
        for (int x = 0; x < width; ++x, source += 3, target += 4) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            target[3] = 255;
        }
        break;
    case 4:
        for (int x = 0; x < width; ++x, source += 4, target += 4) {
            const std::uint8_t a = source[3];
            target[0] = premultiplied(source[2], a);
            target[1] = premultiplied(source[1], a);
            target[2] = premultiplied(source[0], a);
            target[3] = a;
        }
        break;
    // Grey with alpha: the one premultiplied value serves all three colour channels.
    case 2:
        for (int x = 0; x < width; ++x, source += 2, target += 4) {
            const std::uint8_t g = premultiplied(source[0], source[1]);
            target[0] = target[1] = target[2] = g;
            target[3] = source[1];
        }
        break;
    default:
        for (int x = 0; x < width; ++x, ++source, target += 4) {
            target[0] = target[1] = target[2] = *source;
            target[3] = 255;
        }
        break;
    }
}

constexpr int smallestLevel = 256;

// The rows hold no picture yet; each must be written before it is read.
ViewerImage::Level blankLevel(int width, int height)
{
    ViewerImage::Level level { width, height, width * 4, {} };
    level.pixels.resize(std::size_t(level.bytesPerRow) * std::size_t(height));
    return level;
}

// The image and its halved copies, filled a row at a time from the top: each copy's row is made
// as soon as the two rows it averages are there, while they are still in cache.
class Pyramid {
public:
    // All levels are allocated here and the list does not grow later, so pointers from row() hold
    // until take(). A side of 8192 gives levels of 8192, 4096, 2048, 1024 and 512; 512 is not
    // above twice smallestLevel, so it is the last.
    Pyramid(int width, int height)
    {
        m_levels.push_back(blankLevel(width, height));
        while (std::max(m_levels.back().width, m_levels.back().height) > 2 * smallestLevel)
            m_levels.push_back(blankLevel((m_levels.back().width + 1) / 2, (m_levels.back().height + 1) / 2));
    }

    std::uint8_t* row(int y)
    {
        return m_levels.front().pixels.data() + std::size_t(y) * std::size_t(m_levels.front().bytesPerRow);
    }
    // Row y of the image is written.
    void rowDone(int y) { rowDone(0, y); }
    // Call it after the last rowDone(); it moves the levels out, so row() must not be used
    // afterwards.
    std::vector<ViewerImage::Level> take() { return std::move(m_levels); }

private:
    // Rows must be reported in order from 0, because finishing row y also reads the row above it.
    // With a height of 5, rows 1, 3 and 4 produce rows 0, 1 and 2 of the next level.
    void rowDone(std::size_t level, int y)
    {
        if (level + 1 >= m_levels.size())
            return;
        const ViewerImage::Level& source = m_levels[level];
        // An even row waits for its partner, except the last row of an odd height, which has none.
        if (y % 2 == 0 && y != source.height - 1)
            return;
        ViewerImage::Level& target = m_levels[level + 1];
        const int outY = y / 2;
        const std::uint8_t* top = source.pixels.data() + std::size_t(2 * outY) * std::size_t(source.bytesPerRow);
        // For an unpaired last row, top and bottom are the same row, so the average below keeps
        // its values vertically.
        const std::uint8_t* bottom = source.pixels.data() + std::size_t(y) * std::size_t(source.bytesPerRow);
        std::uint8_t* out = target.pixels.data() + std::size_t(outY) * std::size_t(target.bytesPerRow);
        const int pairs = source.width / 2;
        for (int x = 0; x < pairs; ++x) {
            // Eight bytes are two pixels. Adding 2 before the shift rounds the average of four:
            // 10, 11, 11 and 12 give 46 >> 2 = 11. As the colours are premultiplied, a plain
            // average already weighs them by alpha.
            const std::uint8_t* a = top + 8 * x;
            const std::uint8_t* b = bottom + 8 * x;
            for (int channel = 0; channel < 4; ++channel)
                out[4 * x + channel]
                    = std::uint8_t((unsigned(a[channel]) + a[channel + 4] + b[channel] + b[channel + 4] + 2) >> 2);
        }
        // The last column of an odd width has no right neighbour and is averaged only downwards.
        // At width 5, pairs is 2, so source pixel 4 becomes target pixel 2.
        if (source.width % 2 != 0) {
            const std::uint8_t* a = top + 8 * pairs;
            const std::uint8_t* b = bottom + 8 * pairs;
            for (int channel = 0; channel < 4; ++channel)
                out[4 * pairs + channel] = std::uint8_t((unsigned(a[channel]) + b[channel] + 1) >> 1);
        }
        // The row just made may complete a pair in its own level, so one source row can ripple
        // down through several levels.
        rowDone(level + 1, outY);
    }

    std::vector<ViewerImage::Level> m_levels;
};

struct PixelSink {
    Pyramid& pyramid;
    int width = 0;
    int bands = 0;
};

// libvips hands over full-width strips from top to bottom, one call at a time, which gives
// rowDone() the order it needs. Returning 0 tells it to carry on.
int writeRows(VipsRegion* region, VipsRect* area, void* sink)
{
    auto& into = *static_cast<PixelSink*>(sink);
    for (int y = area->top; y < area->top + area->height; ++y) {
        convertRow(reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region, 0, y)), into.pyramid.row(y),
            into.width, into.bands);
        into.pyramid.rowDone(y);
    }
    return 0;
}

// Runs the lazy pipeline, converting its rows into the pyramid's. The rows arrive in order on a
// thread of their own while the decoder works on the next strip, so converting costs no time.
bool readPixels(VipsImage* image, Pyramid& pyramid)
{
    PixelSink sink { pyramid, vips_image_get_width(image), vips_image_get_bands(image) };
    // Returns once all rows are written. Since the pipeline is lazy, damage in the pixel data
    // shows up here and not when the file was opened, and a partly filled pyramid must then be
    // discarded.
    if (vips_sink_disc(image, writeRows, &sink) != 0) {
        vips_error_clear();
        return false;
    }
    return true;
}

// Turned clockwise by quarter turns (1 to 3), a tile at a time so that reads and writes stay in cache.
ViewerImage::Level turned(const ViewerImage::Level& source, int turns)
{
    ViewerImage::Level level;
    // One or three quarter turns exchange the sides; a half turn keeps them.
    level.width = turns == 2 ? source.width : source.height;
    level.height = turns == 2 ? source.height : source.width;
    level.bytesPerRow = level.width * 4;
    level.pixels.resize(std::size_t(level.bytesPerRow) * std::size_t(level.height));
    constexpr int tile = 64;
    const int w = source.width;
    const int h = source.height;
    for (int tileY = 0; tileY < h; tileY += tile) {
        for (int tileX = 0; tileX < w; tileX += tile) {
            for (int y = tileY; y < std::min(h, tileY + tile); ++y) {
                const std::uint8_t* row = source.pixels.data() + std::size_t(y) * std::size_t(source.bytesPerRow);
                for (int x = tileX; x < std::min(w, tileX + tile); ++x) {
                    // In a source 3 wide and 2 high, pixel (0, 0) goes to (1, 0), the top right,
                    // for one turn, to (2, 1) for two and to (0, 2), the bottom left, for three.
                    // Any value but 1 or 2 is handled as three, so callers must not pass 0.
                    const int toX = turns == 1 ? h - 1 - y : turns == 2 ? w - 1 - x : y;
                    const int toY = turns == 1 ? x : turns == 2 ? h - 1 - y : w - 1 - x;
                    std::memcpy(
                        level.pixels.data() + std::size_t(toY) * std::size_t(level.bytesPerRow) + std::size_t(toX) * 4,
                        row + std::size_t(x) * 4, 4);
                }
            }
        }
    }
    return level;
}

// Colours in an embedded profile (or CMYK) brought to sRGB, lazily; a profile that cannot be
// applied leaves the pixels as they are.
VipsRef inSRGB(VipsRef image)
{
    // CMYK is converted even without an embedded profile, because the display steps need sRGB;
    // other images without a profile are passed through.
    const bool cmyk = vips_image_get_interpretation(image.get()) == VIPS_INTERPRETATION_CMYK;
    if (!cmyk && !vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME))
        return image;
    VipsRef converted;
    // The embedded profile is used where there is one; input_profile is the fallback.
    if (vips_icc_transform(
            image.get(), converted.out(), "srgb", "embedded", TRUE, "input_profile", cmyk ? "cmyk" : "srgb", nullptr)
        != 0) {
        vips_error_clear();
        return image;
    }
    return converted;
}

// The file decoded lazily at most maxPixel on its longer side: the loader shrinks by what it can
// (JPEG by 2, 4 or 8 while the result stays larger than the limit; WebP to any scale), a resize
// does the rest; then upright and in sRGB. Only the steps an image needs are in its pipeline.
VipsRef shrunkOnLoad(const QByteArray& path, VipsLoading::Format format, std::int64_t width, std::int64_t height,
    int maxPixel, int orientation)
{
    const std::int64_t longer = std::max(width, height);
    VipsLoading::LoadOptions options;
    options.failOnTruncation = true;
    // A JPEG 10000 pixels long with a limit of 2000 is at least 4 times but not 8 times the limit,
    // so it loads at a quarter, 2500, and the resize below scales by 0.8.
    if (format == VipsLoading::Format::jpeg)
        options.shrink = longer >= 8LL * maxPixel ? 8 : longer >= 4LL * maxPixel ? 4 : longer >= 2LL * maxPixel ? 2 : 1;
    else if (format == VipsLoading::Format::webp)
        options.shrink = std::max(1.0, double(longer) / maxPixel);
    VipsRef image = VipsLoading::loadFile(path, format, options);
    if (!image)
        return failed();
    // Measured on the loaded image, since the loader decides how a shrunken size rounds. An image
    // within the limit is not enlarged.
    const int loadedLonger = std::max(vips_image_get_width(image.get()), vips_image_get_height(image.get()));
    if (loadedLonger > maxPixel) {
        VipsRef resized;
        if (vips_resize(image.get(), resized.out(), double(maxPixel) / loadedLonger, nullptr) != 0)
            return failed();
        image.swap(resized);
    }
    // Orientation 1 is already upright, and values outside 1 to 8 are treated the same way.
    // Turning after the shrink moves fewer pixels and leaves the longer side within the limit.
    if (orientation >= 2 && orientation <= 8) {
        image = ThumbnailEncoding::oriented(image.get(), orientation);
        if (!image)
            return failed();
    }
    return inSRGB(std::move(image));
}

// Frees an image off the main thread: unmapping a large one there takes tens of milliseconds.
void release(ViewerImage* image)
{
    // This is the deleter of the shared pointers, so it runs on whichever thread drops the last
    // reference. Images up to 4 MiB, and all images once there is no application object, are
    // deleted in place.
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread() && image->byteCost() > (1 << 22))
        QThreadPool::globalInstance()->start([image] { delete image; });
    else
        delete image;
}

// Images have to be created here to get release() as their deleter; it stays with them when the
// pointer becomes a ViewerImageRef.
std::shared_ptr<ViewerImage> newImage()
{
    return std::shared_ptr<ViewerImage>(new ViewerImage, release);
}

// Both sides must be above zero. Four bytes a pixel times 4/3 covers 1 + 1/4 + 1/16 and so on:
// 16384 x 8192 capped at 8192 is 8192 x 4096 pixels, about 171 MiB.
std::int64_t estimatedCost(std::int64_t width, std::int64_t height, int maxPixel)
{
    const double scale = std::min(1.0, double(maxPixel) / double(std::max(width, height)));
    const double pixels = std::ceil(double(width) * scale) * std::ceil(double(height) * scale);
    return std::int64_t(pixels * 4 * 4 / 3); // the image and its halved copies
}

// Every failure gives null. beforePixels runs at most once, after the size has been accepted and
// before the pixels are read, so a file refused by its header reserves nothing.
std::shared_ptr<ViewerImage> decodeWith(
    const QString& path, int rotation, int maxPixel, const std::function<void(std::int64_t)>& beforePixels)
{
    if (path.isEmpty() || maxPixel <= 0 || !ensureVipsStarted())
        return {};
    const QByteArray encoded = QFile::encodeName(path);
    std::int64_t width = 0;
    std::int64_t height = 0;
    int orientation = 1;
    VipsRef upright;
    if (const std::optional<VipsLoading::Format> format = VipsLoading::sniffFile(encoded)) {
        {
            // Opening reads the header for the size and orientation; the scope lets go of it
            // before the file is opened again with its shrink factor.
            VipsRef header = VipsLoading::loadFile(encoded, *format);
            if (!header) {
                vips_error_clear();
                return {};
            }
            width = vips_image_get_width(header.get());
            height = vips_image_get_height(header.get());
            orientation = vips_image_get_orientation(header.get());
        }
        if (!ThumbnailEncoding::isDecodable(width, height))
            return {};
        if (beforePixels)
            beforePixels(estimatedCost(width, height, maxPixel));
        upright = shrunkOnLoad(encoded, *format, width, height, maxPixel, orientation);
    } else {
        // Bitmaps, icons, Targa and Photoshop files, which no libvips loader we allow reads.
        const std::unique_ptr<BitmapDecoding::File> file
            = BitmapDecoding::File::open(path, BitmapDecoding::isTargaName(path));
        if (!file)
            return {};
        width = file->header().width;
        height = file->header().height;
        if (!ThumbnailEncoding::isDecodable(width, height))
            return {};
        if (beforePixels)
            beforePixels(estimatedCost(width, height, maxPixel));
        upright = BitmapDecoding::decodeToFit(file->data(), file->size(), file->format(), maxPixel);
    }
    if (!upright)
        return {};
    VipsRef ready = displayReady(std::move(upright));
    if (!ready)
        return {};

    std::shared_ptr<ViewerImage> image = newImage();
    // displayReady() leaves 1 to 4 bands, and alpha is present in exactly the even counts.
    image->hasAlpha = vips_image_get_bands(ready.get()) == 2 || vips_image_get_bands(ready.get()) == 4;
    const int turns = ImageRotation::quarterTurns(rotation);
    // Orientations 5 to 8 and odd turns each exchange the sides, and together they cancel out. A
    // 4000 x 3000 file with orientation 6 measures 3000 x 4000 unturned, but 4000 x 3000 after one
    // more quarter turn.
    const bool sidesSwap = (orientation >= 5 && orientation <= 8) != (turns % 2 != 0);
    image->fileWidth = sidesSwap ? height : width;
    image->fileHeight = sidesSwap ? width : height;
    if (turns == 0) {
        Pyramid pyramid(vips_image_get_width(ready.get()), vips_image_get_height(ready.get()));
        if (!readPixels(ready.get(), pyramid))
            return {};
        image->levels = pyramid.take();
    } else {
        Pyramid unturned(vips_image_get_width(ready.get()), vips_image_get_height(ready.get()));
        // Only the image itself is needed before it turns.
        if (!readPixels(ready.get(), unturned))
            return {};
        // The pipeline is released before the turn allocates its own copy.
        ready.reset();
        // The levels returned by take() live until turned() is done, then they are freed before
        // the second pyramid is allocated.
        const ViewerImage::Level turnedLevel = turned(unturned.take().front(), turns);
        Pyramid pyramid(turnedLevel.width, turnedLevel.height);
        // The halved copies are averaged afresh from the turned pixels, so the unpaired row or
        // column of an odd side lies at the bottom or right, as in an unturned image.
        for (int y = 0; y < turnedLevel.height; ++y) {
            std::memcpy(pyramid.row(y),
                turnedLevel.pixels.data() + std::size_t(y) * std::size_t(turnedLevel.bytesPerRow),
                std::size_t(turnedLevel.bytesPerRow));
            pyramid.rowDone(y);
        }
        image->levels = pyramid.take();
    }
    return image;
}

} // namespace

ViewerImageLoader::ViewerImageLoader(std::int64_t costLimit)
    : m_costLimit(costLimit)
    , m_cache(costLimit)
{
    // Started in the body, when all members are constructed, because the threads use the mutex,
    // queue and cache at once.
    for (int index = 0; index < maxDecodesInFlight; ++index)
        m_decoders.emplace_back([this] {
            lowerThreadPriority();
            runDecoder();
        });
}

ViewerImageLoader::~ViewerImageLoader()
{
    // Look-ups feed the queue, so they are stopped ahead of the decoders that empty it.
    m_lookups.stop();
    {
        // Set under the lock, so a decoder about to sleep cannot check the flag too early and then
        // miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& decoder : m_decoders)
        decoder.join();
    // Jobs that never started still have callers blocked in loadNow(); they get null instead of a
    // broken promise. Other waiters hear nothing.
    for (const std::shared_ptr<Job>& job : m_queue) {
        for (const std::shared_ptr<Waiter>& waiter : job->waiters) {
            if (waiter->blocked)
                waiter->blocked->set_value(nullptr);
        }
    }
}

ViewerImageLoader& ViewerImageLoader::shared()
{
    static ViewerImageLoader* loader = new ViewerImageLoader(); // lives as long as the process
    return *loader;
}

namespace {

// 0, -1 and 9000 all become 8192 while 1920 stays, so equivalent requests end up with the same
// key.
int boundOf(int maxPixel)
{
    return maxPixel > 0 && maxPixel < ViewerImageLoader::maxPixelSize ? maxPixel : ViewerImageLoader::maxPixelSize;
}

} // namespace

QString ViewerImageLoader::cacheKey(const QString& path, int rotation, int maxPixel)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return {};
    QString key = path + QLatin1Char('#') + QString::number(ImageRotation::quarterTurns(rotation)) + QLatin1Char('#')
        + QString::number(info.size()) + QLatin1Char('#') + QString::number(info.lastModified().toMSecsSinceEpoch());
    // A smaller decode is another image: a viewer asking for the full size must not get it.
    if (const int bound = boundOf(maxPixel); bound != maxPixelSize)
        key += QStringLiteral("#<") + QString::number(bound);
    return key;
}

std::shared_ptr<ViewerImage> ViewerImageLoader::decode(const QString& path, int rotation, int maxPixel)
{
    return decodeWith(path, rotation, maxPixel, {});
}

std::shared_ptr<ViewerImage> ViewerImageLoader::fromThumbnail(
    const RgbaImage& thumbnail, std::optional<std::int64_t> fileWidth, std::optional<std::int64_t> fileHeight)
{
    if (!thumbnail.isConsistent() || thumbnail.width <= 0 || thumbnail.height <= 0)
        return {};
    std::shared_ptr<ViewerImage> image = newImage();
    Pyramid pyramid(thumbnail.width, thumbnail.height);
    for (int y = 0; y < thumbnail.height; ++y) {
        const std::uint8_t* source = thumbnail.pixels.data() + std::size_t(y) * std::size_t(thumbnail.bytesPerRow);
        convertRow(source, pyramid.row(y), thumbnail.width, 4);
        // The scan stops at the first pixel that is not opaque, so a thumbnail with a fully opaque
        // alpha channel counts as having none.
        for (int x = 0; x < thumbnail.width && !image->hasAlpha; ++x)
            image->hasAlpha = source[x * 4 + 3] != 255;
        pyramid.rowDone(y);
    }
    image->levels = pyramid.take();
    // Both sides are needed, as one alone would distort the proportions. A thumbnail 256 wide for
    // a file 4096 wide gives a scaleToFile() of 0.0625.
    const bool known = fileWidth && fileHeight && *fileWidth > 0 && *fileHeight > 0;
    image->fileWidth = known ? *fileWidth : thumbnail.width;
    image->fileHeight = known ? *fileHeight : thumbnail.height;
    return image;
}

void ViewerImageLoader::load(
    const QString& path, int rotation, std::stop_token cancel, QObject* context, Callback done, int maxPixel)
{
    auto waiter = std::make_shared<Waiter>();
    waiter->path = path;
    waiter->turns = ImageRotation::quarterTurns(rotation);
    waiter->maxPixel = boundOf(maxPixel);
    waiter->cancel = std::move(cancel);
    waiter->delivery = ContextDelivery<ViewerImageRef>(context, std::move(done));
    // The file is not touched on the calling thread; even its stat happens in the posted look-up.
    m_lookups.post([this, waiter] { lookUp(waiter); });
}

ViewerImageRef ViewerImageLoader::loadNow(const QString& path, int rotation, int maxPixel)
{
    auto waiter = std::make_shared<Waiter>();
    waiter->path = path;
    waiter->turns = ImageRotation::quarterTurns(rotation);
    waiter->maxPixel = boundOf(maxPixel);
    waiter->blocked = std::make_shared<std::promise<ViewerImageRef>>();
    std::future<ViewerImageRef> result = waiter->blocked->get_future();
    // Runs on the calling thread, so a cache hit or a missing file has already fulfilled the
    // promise when get() is reached.
    lookUp(waiter);
    return result.get();
}

void ViewerImageLoader::lookUp(std::shared_ptr<Waiter> waiter)
{
    if (!waiter->blocked && waiter->cancel.stop_requested())
        return;
    // The stat is done before the lock is taken, so a slow disk does not hold up the decoders.
    const QString key = cacheKey(waiter->path, waiter->turns, waiter->maxPixel);
    if (key.isEmpty()) {
        waiter->answer(nullptr);
        return;
    }
    std::unique_lock lock(m_mutex);
    if (const ViewerImageRef* hit = m_cache.find(key)) {
        // Copied while locked, since the entry may be evicted as soon as the lock is released.
        ViewerImageRef image = *hit;
        lock.unlock();
        waiter->answer(std::move(image));
        return;
    }
    // An equal key means the same file state, turns and bound, so this waiter can share the result
    // even if the decode has begun.
    if (const auto running = m_jobs.find(key); running != m_jobs.end()) {
        running->second->waiters.push_back(std::move(waiter));
        return;
    }
    auto job = std::make_shared<Job>();
    job->key = key;
    job->path = waiter->path;
    job->turns = waiter->turns;
    job->maxPixel = waiter->maxPixel;
    job->waiters.push_back(std::move(waiter));
    // Entered in the table and the queue under one lock, so a second look-up finds this job and
    // does not start another.
    m_jobs.emplace(key, job);
    m_queue.push_back(std::move(job));
    lock.unlock();
    m_wake.notify_one();
}

// The caller must hold m_mutex, as lookUp() can be adding waiters.
bool ViewerImageLoader::isWanted(const Job& job)
{
    return std::any_of(job.waiters.begin(), job.waiters.end(),
        [](const std::shared_ptr<Waiter>& waiter) { return waiter->blocked || !waiter->cancel.stop_requested(); });
}

void ViewerImageLoader::runDecoder()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Jobs left in the queue are settled by the destructor.
        if (m_stopping)
            return;
        std::shared_ptr<Job> job = std::move(m_queue.front());
        m_queue.pop_front();
        // Its table entry goes under the same lock, so a later request for the key starts a new
        // job. No answer is owed, as all its waiters have cancelled.
        if (!isWanted(*job)) {
            m_jobs.erase(job->key);
            ++m_droppedCount;
            continue;
        }
        ++m_running;
        // Reading and storing are separate steps, but m_mutex keeps other decoders from coming
        // between them.
        m_peakInFlight.store(std::max(m_peakInFlight.load(), m_running));
        ++m_decodeCount;
        lock.unlock();
        std::int64_t reserved = 0;
        // The lock must be released by now: the callback calls reserve(), which takes the same
        // non-recursive mutex.
        std::shared_ptr<ViewerImage> image = decodeWith(job->path, job->turns, job->maxPixel, [&](std::int64_t bytes) {
            reserved = bytes;
            reserve(bytes);
        });
        finish(job, std::move(image), reserved);
        lock.lock();
        --m_running;
    }
}

void ViewerImageLoader::finish(const std::shared_ptr<Job>& job, ViewerImageRef image, std::int64_t reserved)
{
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(m_mutex);
        // The reservation makes way for the image itself.
        m_reserved -= reserved;
        // The limit rises before the insert, so the image finds the room its reservation held.
        // With a 512 MiB limit and two reservations of 100, finishing one lifts the cache from 312
        // to 412.
        m_cache.setCostLimit(std::max<std::int64_t>(0, m_costLimit - m_reserved));
        if (image)
            m_cache.insert(job->key, image, image->byteCost());
        // Taking the waiters and erasing the job in one locked step leaves no moment when a new
        // waiter could join a list already answered. A failed decode is not cached, so the next
        // request tries again.
        waiters = std::move(job->waiters);
        m_jobs.erase(job->key);
    }
    for (const std::shared_ptr<Waiter>& waiter : waiters)
        waiter->answer(image);
}

void ViewerImageLoader::reserve(std::int64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_reserved += bytes;
    // Reservations can exceed the whole budget, as four of 171 MiB do at 512; the cache's share is
    // then zero, not negative.
    m_cache.setCostLimit(std::max<std::int64_t>(0, m_costLimit - m_reserved));
}

std::int64_t ViewerImageLoader::cachedCost() const
{
    std::lock_guard lock(m_mutex);
    return m_cache.totalCost();
}

std::size_t ViewerImageLoader::cachedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_cache.count();
}

// Jobs and reservations stay, so a decode under way still adds its image afterwards. Images
// already handed out live on with their holders.
void ViewerImageLoader::clearCache()
{
    std::lock_guard lock(m_mutex);
    m_cache.clear();
}

} // namespace Branwick
