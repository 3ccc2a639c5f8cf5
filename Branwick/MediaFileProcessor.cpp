// Entry, dispatch by kind, the image path, capture dates and coordinates. The video and audio
// paths are in MediaFileProcessorMovies.cpp, the metadata text in MediaFileProcessorMetadata.cpp.

#include "MediaFileProcessor.h"

#include "ImageSource.h"
#include "ThumbnailEncoding.h"
#include "Vips.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace Branwick::MediaFileProcessor {

using nlohmann::json;

namespace {

// Copies just what the scan already knew. Fields that depend on the file's content stay as
// PendingItem sets them until the kind's path fills them.
PendingItem startFrom(const ScannedFile& file)
{
    PendingItem item;
    item.relativePath = file.relativePath;
    item.name = file.name;
    item.kind = file.kind;
    item.contentTypeIdentifier = file.contentTypeIdentifier;
    item.fileSize = file.fileSize;
    item.createdAt = file.createdAt;
    item.modifiedAt = file.modifiedAt;
    item.tags = file.tags;
    return item;
}

std::optional<std::int64_t> integerValue(const json& value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()
        && value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::int64_t(value.get<std::uint64_t>());
    return std::nullopt;
}

// The caller must make sure that at and at + 1 lie inside the text. Only ASCII digits pass, so
// digits of other scripts, signs and blanks give none; "07" gives 7.
std::optional<int> twoDigits(const QString& text, int at)
{
    const QChar tens = text.at(at);
    const QChar ones = text.at(at + 1);
    if (tens < QLatin1Char('0') || tens > QLatin1Char('9') || ones < QLatin1Char('0') || ones > QLatin1Char('9'))
        return std::nullopt;
    return (tens.unicode() - '0') * 10 + (ones.unicode() - '0');
}

// "yyyy:MM:dd HH:mm:ss", exactly: anything else (dashes, a missing field, a trailing space) is no date.
std::optional<std::pair<QDate, QTime>> parseExifDate(const QString& text)
{
    // The length is tested first, which keeps every at() here and in twoDigits below within the
    // text.
    if (text.size() != 19 || text.at(4) != QLatin1Char(':') || text.at(7) != QLatin1Char(':')
        || text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return std::nullopt;
    const std::optional<int> century = twoDigits(text, 0);
    const std::optional<int> yearInCentury = twoDigits(text, 2);
    const std::optional<int> month = twoDigits(text, 5);
    const std::optional<int> day = twoDigits(text, 8);
    const std::optional<int> hour = twoDigits(text, 11);
    const std::optional<int> minute = twoDigits(text, 14);
    const std::optional<int> second = twoDigits(text, 17);
    if (!century || !yearInCentury || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // Digits alone do not make a date: "0000:00:00 00:00:00" passes the layout test but has no
    // month 0, and 30 February or hour 24 fails here too.
    const QDate date(*century * 100 + *yearInCentury, *month, *day);
    const QTime time(*hour, *minute, *second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return std::pair { date, time };
}

} // namespace

// The kind's path writes into item as it goes, so an exception midway loses only what had not been
// stored yet. The sample colour is taken after the catch, from whatever thumbnail is there by
// then.
PendingItem process(const ScannedFile& file, int maxPixel)
{
    PendingItem item = startFrom(file);
    try {
        switch (file.kind) {
        case MediaKind::image:
            processImage(file, item, maxPixel);
            break;
        case MediaKind::video:
            processVideo(file, item, maxPixel);
            break;
        case MediaKind::audio:
            processAudio(file, item, maxPixel);
            break;
        }
    } catch (const std::exception&) {
        // Out of memory or a library's own error: the fields read so far stay.
    }
    item.sampleColor = item.thumbnail ? item.thumbnail->sampleColor : std::nullopt;
    return item;
}

// Properties come first and the thumbnail last, outside the properties block, so an image with
// unreadable metadata can still get a thumbnail. If the source does not open, the item keeps its
// scanned fields alone.
void processImage(const ScannedFile& file, PendingItem& item, int maxPixel)
{
    const std::unique_ptr<ImageSource> source = ImageSource::open(file.url, file.isRAW, file.contentTypeIdentifier);
    if (!source)
        return;
    if (const std::optional<json> properties = source->properties(); properties && properties->is_object()) {
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
        if (const auto found = properties->find("PixelWidth"); found != properties->end())
            width = integerValue(*found);
        if (const auto found = properties->find("PixelHeight"); found != properties->end())
            height = integerValue(*found);
        if (const auto found = properties->find("Orientation"); found != properties->end()) {
            // 5 to 8 turn the picture by a quarter.
            const std::optional<std::int64_t> orientation = integerValue(*found);
            // The stored size is that of the upright picture: 6000 by 4000 with orientation 6
            // becomes 4000 by 6000. Swapping the optionals also moves an absent side correctly.
            if (orientation && *orientation >= 5 && *orientation <= std::numeric_limits<std::uint32_t>::max())
                std::swap(width, height);
        }
        item.pixelWidth = width;
        item.pixelHeight = height;

        if (const auto exif = properties->find("{Exif}"); exif != properties->end()) {
            if (const std::optional<CaptureDate> capture = captureDate(*exif)) {
                item.captureDate = capture->date;
                item.captureOffset = capture->offset;
            }
        }
        // Only the stored text uses the cleaned copy; the capture date and the coordinates are
        // read from the full properties, so cleaning cannot remove them.
        if (const std::optional<json> cleaned = sanitizeMetadata(*properties))
            item.metadataJSON = metadataText(*cleaned);
        const Coordinates position = coordinates(*properties);
        item.latitude = position.latitude;
        item.longitude = position.longitude;
    }
    item.thumbnail = makeThumbnail(*source, file.isRAW, maxPixel);
}

std::optional<CaptureDate> captureDate(const json& exif)
{
    if (!exif.is_object())
        return std::nullopt;
    const auto original = exif.find("DateTimeOriginal");
    if (original == exif.end() || !original->is_string())
        return std::nullopt;
    // An offset that is missing or does not parse leaves zone empty and does not reject the date.
    std::optional<int> zone;
    if (const auto offset = exif.find("OffsetTimeOriginal"); offset != exif.end() && offset->is_string())
        zone = parseOffset(QString::fromStdString(offset->get<std::string>()));
    const std::optional<std::pair<QDate, QTime>> parsed
        = parseExifDate(QString::fromStdString(original->get<std::string>()));
    if (!parsed)
        return std::nullopt;
    // "2024:05:01 12:00:00" with "+02:00" is 10:00 UTC with offset 7200. Without a zone the same
    // text is read as local time, so the moment depends on the computer's time zone.
    const QDateTime moment = zone ? QDateTime(parsed->first, parsed->second, QTimeZone(*zone))
                                  : QDateTime(parsed->first, parsed->second, Qt::LocalTime);
    if (!moment.isValid())
        return std::nullopt;
    // The offset is asked of the moment itself, so in local time it includes the daylight saving
    // in force on that date, not today's. Date gets seconds, hence the division.
    return CaptureDate { Date { moment.toMSecsSinceEpoch() / 1000.0 }, moment.offsetFromUtc() };
}

// Reads from left to right with one position, at, which number moves past the digits it takes.
// "-05:30" gives sign -1, 5 hours and 30 minutes, so -(18000 + 1800) = -19800. One digit is enough
// for a part: "+5:3" is 18180.
std::optional<int> parseOffset(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    // Testing end > begin stops the scan on a text of blanks only, which then fails as empty.
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    const QStringView trimmed = QStringView(text).mid(begin, end - begin);
    if (trimmed == QLatin1String("Z"))
        return 0;
    if (trimmed.isEmpty() || (trimmed.front() != QLatin1Char('+') && trimmed.front() != QLatin1Char('-')))
        return std::nullopt;
    const int sign = trimmed.front() == QLatin1Char('-') ? -1 : 1;
    qsizetype at = 1;
    // A run of decimal digits; long runs are capped so that they cannot overflow, and fail the range test.
    const auto number = [&]() -> std::optional<int> {
        const qsizetype first = at;
        int value = 0;
        while (at < trimmed.size() && trimmed.at(at) >= QLatin1Char('0') && trimmed.at(at) <= QLatin1Char('9')) {
            // value is at most 100000 before this step, so the sum stays below 1000010 and fits an
            // int.
            value = std::min(value * 10 + (trimmed.at(at).unicode() - '0'), 100000);
            ++at;
        }
        return at > first ? std::optional<int>(value) : std::nullopt;
    };
    const std::optional<int> hours = number();
    if (!hours || at >= trimmed.size() || trimmed.at(at) != QLatin1Char(':'))
        return std::nullopt;
    ++at;
    const std::optional<int> minutes = number();
    // The position must have reached the end, so "+02:00x" is refused. The limits are tested
    // separately, which lets "+14:59" through.
    if (!minutes || at != trimmed.size() || *hours > 14 || *minutes > 59)
        return std::nullopt;
    return sign * (*hours * 3600 + *minutes * 60);
}

Coordinates coordinates(const json& properties)
{
    if (!properties.is_object())
        return {};
    const auto gps = properties.find("{GPS}");
    if (gps == properties.end() || !gps->is_object())
        return {};
    // A missing key and an unusable value both give none, and either one drops the whole position
    // below.
    const auto number = [&](const char* key) -> std::optional<double> {
        const auto found = gps->find(key);
        return found == gps->end() ? std::nullopt : finiteNumber(*found);
    };
    const auto isReference = [&](const char* key, const char* letter) {
        const auto found = gps->find(key);
        return found != gps->end() && found->is_string() && found->get<std::string>() == letter;
    };
    std::optional<double> latitude = number("Latitude");
    std::optional<double> longitude = number("Longitude");
    // A half position is useless on a map, so both numbers must be there. The pair 0, 0 is tested
    // before the signs are applied; a single 0, on the equator or the prime meridian, is kept.
    if (!latitude || !longitude || (*latitude == 0 && *longitude == 0))
        return {};
    // Any other reference, or none, leaves the number's sign as it is. Latitude 33.9 with "S"
    // becomes -33.9.
    if (isReference("LatitudeRef", "S"))
        latitude = -*latitude;
    if (isReference("LongitudeRef", "W"))
        longitude = -*longitude;
    return Coordinates { latitude, longitude };
}

std::optional<double> finiteNumber(const json& value)
{
    // The JSON library does not count a boolean as a number, so it needs its own branch before the
    // next test.
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<ThumbnailPayload> makeThumbnail(const ImageSource& source, bool isRAW, int maxPixel)
{
    return source.thumbnail(isRAW, maxPixel);
}

std::optional<ThumbnailPayload> encodeJPEG(const RgbaImage& image)
{
    // The cheap checks run first, so a bad image never starts libvips, and the row copies below
    // can rely on a consistent pixel buffer.
    if (image.width <= 0 || image.height <= 0 || !image.isConsistent() || !ensureVipsStarted())
        return std::nullopt;
    std::vector<std::uint8_t> packed;
    const std::uint8_t* pixels = image.pixels.data();
    const std::size_t rowBytes = std::size_t(image.width) * RgbaImage::bytesPerPixel;
    // libvips takes the memory as rows without gaps. Padded rows are copied together first; rows
    // that are already tight are used in place, without a copy.
    if (std::size_t(image.bytesPerRow) != rowBytes) {
        packed.resize(rowBytes * image.height);
        for (int y = 0; y < image.height; ++y)
            std::copy_n(
                image.pixels.data() + std::size_t(y) * image.bytesPerRow, rowBytes, packed.data() + y * rowBytes);
        pixels = packed.data();
    }
    // libvips does not copy this memory. packed is declared before wrapped and so outlives it, and
    // the caller's image must stay unchanged until the encoding is done.
    VipsRef wrapped(vips_image_new_from_memory(
        pixels, rowBytes * image.height, image.width, image.height, RgbaImage::bytesPerPixel, VIPS_FORMAT_UCHAR));
    if (!wrapped) {
        // libvips collects its messages in a buffer; clearing it keeps this failure from showing
        // up in a later error text.
        vips_error_clear();
        return std::nullopt;
    }
    return ThumbnailEncoding::encode(wrapped.get()); // evaluated before pixels go away
}

// Takes the same steps as encodeJPEG, but packs the rows in every case and averages the pixels
// instead of encoding them.
std::optional<std::int64_t> sampleColor(const RgbaImage& image)
{
    if (image.width <= 0 || image.height <= 0 || !image.isConsistent() || !ensureVipsStarted())
        return std::nullopt;
    const std::size_t rowBytes = std::size_t(image.width) * RgbaImage::bytesPerPixel;
    std::vector<std::uint8_t> packed(rowBytes * image.height);
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.pixels.data() + std::size_t(y) * image.bytesPerRow, rowBytes, packed.data() + y * rowBytes);
    VipsRef wrapped(vips_image_new_from_memory(
        packed.data(), packed.size(), image.width, image.height, RgbaImage::bytesPerPixel, VIPS_FORMAT_UCHAR));
    if (!wrapped) {
        vips_error_clear();
        return std::nullopt;
    }
    return ThumbnailEncoding::sampleColor(wrapped.get());
}

std::optional<std::int64_t> sampleColorFromJPEG(const QByteArray& jpeg)
{
    if (jpeg.isEmpty() || !ensureVipsStarted())
        return std::nullopt;
    // The loader's signature wants a non-const pointer, though it only reads. It does not copy the
    // bytes either, so jpeg must live until the colour has been computed.
    void* data = const_cast<char*>(jpeg.constData());
    const std::size_t size = std::size_t(jpeg.size());
    VipsRef header;
    // Opening reads just the header, as pixels are decoded on demand. The size can therefore be
    // refused before the cost of a decode.
    if (vips_jpegload_buffer(data, size, header.out(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    const int width = vips_image_get_width(header.get());
    const int height = vips_image_get_height(header.get());
    if (!ThumbnailEncoding::isDecodable(width, height))
        return std::nullopt;
    // A stored thumbnail is small; anything larger is averaged from a reduced decode, which keeps
    // the mean.
    int shrink = 1;
    // A longest side of 5000 gives 5000, 2500 and then 1250, so shrink ends at 4. The JPEG loader
    // knows only the factors 1, 2, 4 and 8, hence the doubling and the stop at 8, even if the side
    // is still over 2048.
    while (shrink < 8 && std::max(width, height) / shrink > 2048)
        shrink *= 2;
    VipsRef image;
    // No pixel has been read from header yet, so its single sequential pass is still available and
    // the file need not be opened twice.
    if (shrink == 1)
        image.swap(header);
    else if (vips_jpegload_buffer(data, size, image.out(), "access", VIPS_ACCESS_SEQUENTIAL, "shrink", shrink, nullptr)
        != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    return ThumbnailEncoding::sampleColor(image.get());
}

} // namespace Branwick::MediaFileProcessor
