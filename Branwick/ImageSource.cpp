#include "ImageSource.h"

#include "BitmapDecoding.h"
#include "ExifProperties.h"
#include "JpegDecoding.h"
#include "ThumbnailEncoding.h"
#include "Vips.h"
#include "VipsLoading.h"

#include <QFile>

#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace Branwick {

using nlohmann::json;

namespace {

std::mutex xmpMutex;

void lockXmp(void* data, bool lock)
{
    auto* mutex = static_cast<std::mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// exiv2 is process-wide too: its XMP toolkit must be set up once, before workers parse XMP
// concurrently, and its log would print a line to stderr for every damaged file.
void ensureExiv2Started()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, &xmpMutex);
        Exiv2::enableBMFF(true);
    });
}

std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

constexpr std::uint32_t fourCC(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16
        | std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint8_t(text[3]);
}

// The description of an ICC profile ("sRGB IEC61966-2.1", "Display P3"): the 'desc' tag, either a
// version 2 text description (ASCII) or a version 4 multi-localised text (its first record).
std::optional<std::string> iccProfileName(const unsigned char* data, std::size_t size)
{
    constexpr std::size_t tagTable = 128;
    if (size < tagTable + 4)
        return std::nullopt;
    const std::size_t tagCount = std::min<std::size_t>(bigEndian32(data + tagTable), (size - tagTable - 4) / 12);
    for (std::size_t i = 0; i < tagCount; ++i) {
        const unsigned char* entry = data + tagTable + 4 + 12 * i;
        if (bigEndian32(entry) != fourCC("desc"))
            continue;
        const std::size_t offset = bigEndian32(entry + 4);
        const std::size_t length = bigEndian32(entry + 8);
        if (offset > size || length > size - offset || length < 12)
            return std::nullopt;
        const unsigned char* tag = data + offset;
        if (bigEndian32(tag) == fourCC("desc")) {
            const std::size_t count = bigEndian32(tag + 8);
            if (count > length - 12)
                return std::nullopt;
            const auto* text = reinterpret_cast<const char*>(tag + 12);
            const std::size_t textLength = std::find(text, text + count, '\0') - text;
            return QString::fromLatin1(text, qsizetype(textLength)).toStdString();
        }
        if (bigEndian32(tag) == fourCC("mluc") && length >= 28) {
            if (bigEndian32(tag + 8) == 0 || bigEndian32(tag + 12) < 12)
                return std::nullopt;
            const std::size_t textLength = bigEndian32(tag + 20);
            const std::size_t textOffset = bigEndian32(tag + 24);
            if (textOffset > length || textLength > length - textOffset)
                return std::nullopt;
            QString text;
            for (std::size_t k = 0; k + 1 < textLength; k += 2) {
                const char16_t unit = char16_t(tag[textOffset + k] << 8 | tag[textOffset + k + 1]);
                if (unit == 0)
                    break;
                text.append(QChar(unit));
            }
            return text.toStdString();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// What libvips read from the header of the first image.
struct VipsHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bands = 0;
    VipsBandFormat format = VIPS_FORMAT_UCHAR;
    VipsInterpretation interpretation = VIPS_INTERPRETATION_MULTIBAND;
    bool hasAlpha = false;
    double xResolution = 1; // pixels per millimetre; exactly 1 is libvips' "unknown"
    double yResolution = 1;
    std::optional<int> orientation;
    std::optional<int> bitsPerSample;
    std::optional<std::string> profileName;
    bool appliesOwnTransform = false; // HEIF: libheif turns the image, so it has no orientation left
};

std::optional<VipsHeader> readHeader(VipsImage* image)
{
    if (!image)
        return std::nullopt;
    VipsHeader header;
    header.width = vips_image_get_width(image);
    header.height = vips_image_get_height(image);
    header.bands = vips_image_get_bands(image);
    header.format = vips_image_get_format(image);
    header.interpretation = vips_image_guess_interpretation(image);
    header.hasAlpha = vips_image_hasalpha(image);
    header.xResolution = vips_image_get_xres(image);
    header.yResolution = vips_image_get_yres(image);
    int value = 0;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION)
        && vips_image_get_int(image, VIPS_META_ORIENTATION, &value) == 0)
        header.orientation = value;
    // Loaders name a depth that differs from the band format (1-bit TIFF, 10-bit HEIF) themselves.
    for (const char* field : { "bits-per-sample", "heif-bitdepth" }) {
        if (vips_image_get_typeof(image, field) && vips_image_get_int(image, field, &value) == 0 && value > 0)
            header.bitsPerSample = value;
    }
    const void* profile = nullptr;
    std::size_t profileSize = 0;
    if (vips_image_get_typeof(image, VIPS_META_ICC_NAME)
        && vips_image_get_blob(image, VIPS_META_ICC_NAME, &profile, &profileSize) == 0)
        header.profileName = iccProfileName(static_cast<const unsigned char*>(profile), profileSize);
    const char* loader = nullptr;
    if (vips_image_get_typeof(image, VIPS_META_LOADER) && vips_image_get_string(image, VIPS_META_LOADER, &loader) == 0)
        header.appliesOwnTransform = loader && std::strncmp(loader, "heifload", 8) == 0;
    vips_error_clear();
    return header;
}

int bitsPerSample(VipsBandFormat format)
{
    switch (format) {
    case VIPS_FORMAT_UCHAR:
    case VIPS_FORMAT_CHAR:
        return 8;
    case VIPS_FORMAT_USHORT:
    case VIPS_FORMAT_SHORT:
        return 16;
    case VIPS_FORMAT_DOUBLE:
    case VIPS_FORMAT_DPCOMPLEX:
        return 64;
    default:
        return 32;
    }
}

const char* colorModel(const VipsHeader& header)
{
    switch (header.interpretation) {
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
        return "Gray";
    case VIPS_INTERPRETATION_CMYK:
        return "CMYK";
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABQ:
    case VIPS_INTERPRETATION_LABS:
        return "Lab";
    default:
        return header.bands - (header.hasAlpha ? 1 : 0) >= 3 ? "RGB" : "Gray";
    }
}

double roundedDpi(double dotsPerInch)
{
    return std::round(dotsPerInch * 100) / 100;
}

struct LibRawDeleter {
    void operator()(LibRaw* raw) const { delete raw; }
};

} // namespace

struct ImageSource::Private {
    QByteArray path; // empty for bytes in memory
    QByteArray bytes;
    std::unique_ptr<Exiv2::Image> metadata;
    bool targaHint = false; // Targa has no signature: only its name or type tells
    std::optional<VipsLoading::Format> format; // what the first bytes said, once the header was tried
    std::optional<BitmapDecoding::Format> bitmapFormat; // the same, for the formats decoded here
    std::optional<VipsHeader> header;
    bool headerTried = false;
    std::optional<JpegDecoding::Header> jpeg; // a plain JPEG, read without libvips
    QFile mapped; // a bitmap file, mapped while it is read
    const uchar* bitmapData = nullptr;
    std::size_t bitmapSize = 0;
    std::unique_ptr<LibRaw, LibRawDeleter> raw; // opened, not unpacked; raw files only

    const VipsHeader* vipsHeader()
    {
        if (!headerTried) {
            headerTried = true;
            if (!ensureVipsStarted() || !pngChunksFit())
                return nullptr;
            format = path.isEmpty() ? VipsLoading::sniff(bytes.left(32)) : VipsLoading::sniffFile(path);
            if (!format)
                return bitmapHeader();
            if (*format == VipsLoading::Format::jpeg && plainJpegHeader())
                return &*header;
            VipsRef image
                = path.isEmpty() ? VipsLoading::loadBuffer(bytes, *format) : VipsLoading::loadFile(path, *format);
            header = readHeader(image.get());
        }
        return header ? &*header : nullptr;
    }

    JpegDecoding::Input jpegInput() const { return { path, bytes }; }

    // Grey, YCbCr and RGB JPEGs; a grey one with a colour profile is left to libvips, which
    // converts it with the profile.
    bool plainJpegHeader()
    {
        jpeg = JpegDecoding::readHeader(jpegInput());
        if (jpeg && jpeg->bands == 1 && !jpeg->iccProfile.isEmpty())
            jpeg.reset();
        if (!jpeg)
            return false;
        VipsHeader pixels;
        pixels.width = jpeg->width;
        pixels.height = jpeg->height;
        pixels.bands = jpeg->bands;
        pixels.interpretation = jpeg->bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
        pixels.xResolution = jpeg->xResolution;
        pixels.yResolution = jpeg->yResolution;
        pixels.orientation = jpegOrientation();
        if (!jpeg->iccProfile.isEmpty())
            pixels.profileName = iccProfileName(reinterpret_cast<const unsigned char*>(jpeg->iccProfile.constData()),
                std::size_t(jpeg->iccProfile.size()));
        header = pixels;
        return true;
    }

    // The EXIF orientation the thumbnail is turned by; a value outside 1-8 means none.
    std::optional<int> jpegOrientation() const
    {
        const std::optional<long> value = exifOrientation();
        if (!value)
            return std::nullopt;
        return *value >= 1 && *value <= 8 ? int(*value) : 1;
    }

    // The formats no allowed libvips loader reads, decoded by our own code from the mapped file.
    const VipsHeader* bitmapHeader()
    {
        if (path.isEmpty()) {
            bitmapData = reinterpret_cast<const uchar*>(bytes.constData());
            bitmapSize = std::size_t(bytes.size());
        } else {
            mapped.setFileName(QFile::decodeName(path));
            if (!mapped.open(QIODevice::ReadOnly) || mapped.size() <= 0)
                return nullptr;
            bitmapData = mapped.map(0, mapped.size());
            bitmapSize = std::size_t(mapped.size());
        }
        if (!bitmapData)
            return nullptr;
        const QByteArray head = QByteArray::fromRawData(
            reinterpret_cast<const char*>(bitmapData), qsizetype(std::min<std::size_t>(bitmapSize, 32)));
        bitmapFormat = BitmapDecoding::sniff(head, targaHint);
        if (!bitmapFormat)
            return nullptr;
        const std::optional<BitmapDecoding::Header> read
            = BitmapDecoding::readHeader(bitmapData, bitmapSize, *bitmapFormat);
        if (!read)
            return nullptr;
        VipsHeader pixels;
        pixels.width = read->width;
        pixels.height = read->height;
        pixels.bands = (read->grey ? 1 : read->cmyk ? 4 : 3) + (read->hasAlpha ? 1 : 0);
        pixels.interpretation = read->grey ? VIPS_INTERPRETATION_B_W
            : read->cmyk                   ? VIPS_INTERPRETATION_CMYK
                                           : VIPS_INTERPRETATION_sRGB;
        pixels.hasAlpha = read->hasAlpha;
        pixels.bitsPerSample = read->bitsPerSample;
        header = pixels;
        return &*header;
    }

    // libpng allocates what a chunk declares before reading it, so a few hundred bytes claiming a
    // 500 MB text chunk cost that much memory and seconds of work. A PNG whose chunks do not fit in
    // the file is damaged anyway and is not handed to libvips.
    bool pngChunksFit() const
    {
        QFile file(QFile::decodeName(path));
        if (!path.isEmpty() && !file.open(QIODevice::ReadOnly))
            return false;
        const std::int64_t size = path.isEmpty() ? bytes.size() : file.size();
        // count bytes at offset into buffer; false when they are not all there
        const auto readAt = [&](std::int64_t offset, unsigned char* buffer, std::int64_t count) {
            if (!path.isEmpty())
                return file.seek(offset) && file.read(reinterpret_cast<char*>(buffer), count) == count;
            if (offset < 0 || count > size - offset)
                return false;
            std::memcpy(buffer, bytes.constData() + offset, std::size_t(count));
            return true;
        };
        unsigned char head[8];
        if (!readAt(0, head, 8) || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0)
            return true; // not a PNG
        std::int64_t offset = 8;
        // Writers use chunks of 8 KiB or more; a hundred thousand of them is an 800 MB image.
        for (int chunks = 0; chunks < 100000; ++chunks) {
            unsigned char chunk[8];
            if (!readAt(offset, chunk, 8))
                return false;
            const std::int64_t length = bigEndian32(chunk);
            if (length > size - offset - 12)
                return false;
            if (std::memcmp(chunk + 4, "IEND", 4) == 0)
                return true;
            offset += 12 + length;
        }
        return false;
    }

    void openMetadata()
    {
        ensureExiv2Started();
        try {
            auto opened = path.isEmpty()
                ? Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()))
                : Exiv2::ImageFactory::open(std::string(path.constData()), false);
            if (opened.get()) {
                opened->readMetadata();
                metadata.reset(opened.release());
            }
        } catch (const std::exception&) {
            metadata.reset();
        }
    }

    void openRaw()
    {
        raw.reset(new LibRaw(LIBRAW_OPTIONS_NONE));
        const int rc = path.isEmpty()
            ? raw->open_buffer(const_cast<char*>(bytes.constData()), std::size_t(bytes.size()))
            : raw->open_file(path.constData());
        if (rc != LIBRAW_SUCCESS || raw->imgdata.sizes.width == 0 || raw->imgdata.sizes.height == 0)
            raw.reset();
    }

    std::optional<long> exifOrientation() const
    {
        if (!metadata)
            return std::nullopt;
        return ExifProperties::orientation(metadata->exifData());
    }

    std::optional<ThumbnailPayload> embeddedPreview(int maxPixel) const;
    std::optional<ThumbnailPayload> rawConversion(int maxPixel) const;
};

ImageSource::ImageSource(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

ImageSource::~ImageSource() = default;

std::unique_ptr<ImageSource> ImageSource::open(
    const QString& path, bool isRAW, const std::optional<QString>& contentTypeIdentifier)
{
    auto d = std::make_unique<Private>();
    d->path = QFile::encodeName(path);
    d->targaHint = BitmapDecoding::isTargaName(path, contentTypeIdentifier);
    struct stat status;
    // A FIFO or a device named like a photo would block or never end.
    if (!d->path.startsWith('/') || ::stat(d->path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    return openWith(std::move(d), isRAW);
}

std::unique_ptr<ImageSource> ImageSource::openWith(std::unique_ptr<Private> d, bool isRAW)
{
    try {
        d->openMetadata();
        if (isRAW)
            d->openRaw();
        else
            d->vipsHeader();
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!d->metadata && !d->header && !d->raw)
        return nullptr;
    return std::unique_ptr<ImageSource>(new ImageSource(std::move(d)));
}

std::unique_ptr<ImageSource> ImageSource::fromBytes(QByteArray bytes, bool isRAW)
{
    if (bytes.isEmpty())
        return nullptr;
    auto d = std::make_unique<Private>();
    d->bytes = std::move(bytes);
    return openWith(std::move(d), isRAW);
}

std::optional<json> ImageSource::properties() const
{
    try {
        json properties = json::object();
        const VipsHeader* header = d->raw ? nullptr : d->vipsHeader();
        if (d->raw) {
            properties["PixelWidth"] = d->raw->imgdata.sizes.width;
            properties["PixelHeight"] = d->raw->imgdata.sizes.height;
        } else if (header) {
            properties["PixelWidth"] = header->width;
            properties["PixelHeight"] = header->height;
            properties["Depth"] = header->bitsPerSample.value_or(bitsPerSample(header->format));
            properties["ColorModel"] = colorModel(*header);
            properties["HasAlpha"] = header->hasAlpha;
            if (header->profileName && !header->profileName->empty())
                properties["ProfileName"] = *header->profileName;
        } else if (d->metadata && d->metadata->pixelWidth() > 0 && d->metadata->pixelHeight() > 0) {
            properties["PixelWidth"] = d->metadata->pixelWidth();
            properties["PixelHeight"] = d->metadata->pixelHeight();
        }

        // The orientation the thumbnail will be turned by: libvips' own reading when it opened the
        // file, so that the reported size and the thumbnail agree.
        if (header && header->appliesOwnTransform) {
            // no orientation left to apply
        } else if (header && header->orientation) {
            properties["Orientation"] = *header->orientation;
        } else if (const std::optional<long> orientation = d->exifOrientation()) {
            properties["Orientation"] = *orientation;
        }

        std::optional<std::pair<double, double>> dpi;
        if (d->metadata)
            dpi = ExifProperties::dotsPerInch(d->metadata->exifData());
        if (!dpi && header && (header->xResolution != 1 || header->yResolution != 1) && header->xResolution > 0
            && header->yResolution > 0)
            dpi = std::pair { header->xResolution * 25.4, header->yResolution * 25.4 };
        if (dpi) {
            properties["DPIWidth"] = roundedDpi(dpi->first);
            properties["DPIHeight"] = roundedDpi(dpi->second);
        }

        if (d->metadata) {
            ExifProperties::addExifGroups(d->metadata->exifData(), properties);
            ExifProperties::addIptcGroup(d->metadata->iptcData(), properties);
        }
        if (properties.empty())
            return std::nullopt;
        return properties;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool ImageSource::previewIsLargeEnough(std::int64_t previewLongerSide, int maxPixel)
{
    return maxPixel > 0 && previewLongerSide >= std::int64_t(maxPixel) * 3 / 4;
}

std::optional<ThumbnailPayload> ImageSource::Private::embeddedPreview(int maxPixel) const
{
    if (!metadata)
        return std::nullopt;
    Exiv2::PreviewManager previews(*metadata);
    const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
    if (list.empty())
        return std::nullopt;
    // The list runs from the smallest preview to the largest.
    const Exiv2::PreviewProperties& largest = list.back();
    const Exiv2::PreviewImage preview = previews.getPreviewImage(largest);
    const QByteArray previewBytes(reinterpret_cast<const char*>(preview.pData()), qsizetype(preview.size()));
    std::int64_t longerSide = std::max(largest.width_, largest.height_);
    const std::optional<VipsLoading::Format> previewFormat = VipsLoading::sniff(previewBytes.left(32));
    if (longerSide == 0 && previewFormat) {
        VipsRef header = VipsLoading::loadBuffer(previewBytes, *previewFormat);
        if (header)
            longerSide = std::max(vips_image_get_width(header.get()), vips_image_get_height(header.get()));
    }
    if (!previewIsLargeEnough(longerSide, maxPixel))
        return std::nullopt;
    // Previews are stored as the sensor saw them; the raw file's orientation turns them upright.
    VipsRef thumbnail = ThumbnailEncoding::thumbnailOfBytes(previewBytes, maxPixel, exifOrientation().value_or(1));
    if (!thumbnail)
        return std::nullopt;
    return ThumbnailEncoding::encode(thumbnail.get());
}

std::optional<ThumbnailPayload> ImageSource::Private::rawConversion(int maxPixel) const
{
    if (!raw)
        return std::nullopt;
    // LibRaw holds the sensor data and a working image of eight bytes per (half-size) pixel: the
    // largest sensors made (about 150 megapixels) fit, a header claiming more is not unpacked.
    constexpr std::int64_t maxRawPixels = 200'000'000;
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    if (std::int64_t(sizes.raw_width) * sizes.raw_height > maxRawPixels
        || !ThumbnailEncoding::isDecodable(sizes.raw_width, sizes.raw_height))
        return std::nullopt;
    // Half size skips demosaicing: four times fewer pixels and still far more than a thumbnail needs.
    libraw_output_params_t& params = raw->imgdata.params;
    params.half_size = 1;
    params.use_camera_wb = 1;
    params.output_bps = 8;
    params.output_color = 1; // sRGB
    params.user_qual = 0;
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
        return std::nullopt;
    int error = 0;
    libraw_processed_image_t* image = raw->dcraw_make_mem_image(&error);
    if (!image)
        return std::nullopt;
    VipsRef decoded;
    if (image->type == LIBRAW_IMAGE_BITMAP && image->colors == 3 && image->bits == 8
        && std::size_t(image->width) * image->height * 3 <= image->data_size && ensureVipsStarted())
        decoded = VipsRef(vips_image_new_from_memory_copy(image->data, std::size_t(image->width) * image->height * 3,
            image->width, image->height, 3, VIPS_FORMAT_UCHAR));
    LibRaw::dcraw_clear_mem(image);
    if (!decoded)
        return std::nullopt;
    VipsRef thumbnail = ThumbnailEncoding::thumbnailOfImage(decoded.get(), maxPixel);
    if (!thumbnail)
        return std::nullopt;
    return ThumbnailEncoding::encode(thumbnail.get()); // LibRaw already turned it by the raw's flip
}

std::optional<ThumbnailPayload> ImageSource::thumbnail(bool isRAW, int maxPixel) const
{
    if (maxPixel <= 0)
        return std::nullopt;
    try {
        if (isRAW) {
            if (std::optional<ThumbnailPayload> preview = d->embeddedPreview(maxPixel))
                return preview;
            if (std::optional<ThumbnailPayload> converted = d->rawConversion(maxPixel))
                return converted;
            // Neither: libvips may still read the file (the main image of a DNG).
        }
        const VipsHeader* header = d->vipsHeader();
        if (!header || !ThumbnailEncoding::isDecodable(header->width, header->height))
            return std::nullopt;
        if (d->jpeg)
            return ThumbnailEncoding::thumbnailOfJpeg(
                d->jpegInput(), *d->jpeg, d->header->orientation.value_or(1), maxPixel);
        if (d->bitmapFormat) {
            VipsRef decoded = BitmapDecoding::decode(d->bitmapData, d->bitmapSize, *d->bitmapFormat, maxPixel);
            VipsRef thumbnail = decoded ? ThumbnailEncoding::thumbnailOfImage(decoded.get(), maxPixel) : VipsRef();
            if (!thumbnail)
                return std::nullopt;
            return ThumbnailEncoding::encode(thumbnail.get());
        }
        VipsRef thumbnail = d->path.isEmpty()
            ? ThumbnailEncoding::thumbnailOfBytes(d->bytes, maxPixel)
            : ThumbnailEncoding::thumbnailOfFile(d->path, *d->format, header->width, header->height, maxPixel);
        if (!thumbnail)
            return std::nullopt;
        return ThumbnailEncoding::encode(thumbnail.get());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Branwick
