/*
 * Turns picture files and encoded bytes into plain RGBA pixels. For a path, the header is read
 * first and its size checked; only then is the picture loaded, in full or shrunk, by libvips or by
 * the bitmap decoder. Every route ends in pixelsOf, which converts to four 8-bit bands and copies
 * the pixels out of libvips memory. Failures come back as an empty optional.
 */
#include "ScanDecoding.h"

#include "Branwick/BitmapDecoding.h"
#include "Branwick/ThumbnailEncoding.h"
#include "Branwick/Vips.h"
#include "Branwick/VipsLoading.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Trovella::ScanDecoding {

using Branwick::VipsRef;
namespace VipsLoading = Branwick::VipsLoading;
namespace ThumbnailEncoding = Branwick::ThumbnailEncoding;

namespace {

// libvips adds messages to an error buffer until it is cleared, so a failed picture would
// otherwise leave its text behind for later ones.
template <class T> std::optional<T> failed()
{
    vips_error_clear();
    return std::nullopt;
}

// Exactly one of format and bitmap is set after a successful read. Callers test bitmap and
// otherwise dereference format unchecked, so a new kind of source must keep to this.
struct Header {
    std::optional<VipsLoading::Format> format; // none: a picture BitmapDecoding reads
    std::shared_ptr<const Branwick::BitmapDecoding::File> bitmap;
    SourceSize size;
    int orientation = 1;
};

std::optional<Header> readHeader(const QByteArray& path)
{
    if (path.isEmpty() || !Branwick::ensureVipsStarted())
        return std::nullopt;
    Header result;
    if (const std::optional<VipsLoading::Format> format = VipsLoading::sniffFile(path)) {
        VipsRef header = VipsLoading::loadFile(path, *format);
        if (!header)
            return failed<Header>();
        result = { *format, nullptr, { vips_image_get_width(header.get()), vips_image_get_height(header.get()) },
            vips_image_get_orientation(header.get()) };
    } else {
        // Reached only when no libvips format was recognised. Targa files have no signature at
        // their start, so the file name is consulted as well.
        const QString name = QFile::decodeName(path);
        std::shared_ptr<const Branwick::BitmapDecoding::File> bitmap
            = Branwick::BitmapDecoding::File::open(name, Branwick::BitmapDecoding::isTargaName(name));
        if (!bitmap)
            return std::nullopt;
        // Orientation 1 means upright, so these pictures are not turned.
        result = { std::nullopt, bitmap, { bitmap->header().width, bitmap->header().height }, 1 };
    }
    if (result.size.width <= 0 || result.size.height <= 0)
        return std::nullopt;
    return result;
}

// Embedded profile or CMYK to sRGB, then anything else to 8-bit sRGB with an alpha band.
VipsRef inSrgbRgba(VipsRef image)
{
    // Each step writes to next and swaps, so image holds the latest stage and a step that fails
    // leaves it as it was.
    VipsRef next;
    const bool cmyk = vips_image_get_interpretation(image.get()) == VIPS_INTERPRETATION_CMYK;
    // CMYK goes this way even without a profile: the embedded one is preferred, and the named
    // input profile is the fallback.
    if (cmyk || vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME)) {
        if (vips_icc_transform(image.get(), next.out(), "srgb", "embedded", TRUE, "input_profile",
                cmyk ? "cmyk" : "srgb", "depth", 8, nullptr)
            == 0)
            image.swap(next);
        else
            vips_error_clear(); // a broken profile leaves the colours as they are
    }
    // The copy changes only the label, not the pixels. It matters because the colour conversion
    // below starts from the labelled space.
    const VipsInterpretation guessed = vips_image_guess_interpretation(image.get());
    if (vips_image_get_interpretation(image.get()) != guessed) {
        if (vips_copy(image.get(), next.out(), "interpretation", guessed, nullptr) != 0)
            return {};
        image.swap(next);
    }
    if (guessed != VIPS_INTERPRETATION_sRGB || vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_colourspace(image.get(), next.out(), VIPS_INTERPRETATION_sRGB, nullptr) == 0)
            image.swap(next);
        else
            vips_error_clear();
    }
    // Reached when the conversion failed or left another format. The cast clips instead of
    // scaling, so 300 becomes 255.
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.get(), next.out(), nullptr) != 0)
            return {};
        image.swap(next);
    }
    const int bands = vips_image_get_bands(image.get());
    // Three bands are taken as plain colour, whatever libvips says about alpha.
    const bool alpha = vips_image_hasalpha(image.get()) && bands != 3;
    if (bands < 3) {
        // Grey (with or without alpha) that the colour conversion left as it was.
        VipsImage* parts[3] = { image.get(), image.get(), image.get() };
        if (vips_bandjoin(parts, next.out(), 3, nullptr) != 0)
            return {};
        VipsRef grey;
        if (vips_extract_band(next.get(), grey.out(), 0, "n", 3, nullptr) != 0)
            return {};
        if (alpha && bands == 2) {
            VipsRef alphaBand;
            if (vips_extract_band(image.get(), alphaBand.out(), 1, nullptr) != 0)
                return {};
            VipsImage* withAlpha[2] = { grey.get(), alphaBand.get() };
            if (vips_bandjoin(withAlpha, next.out(), 2, nullptr) != 0)
                return {};
            return next;
        }
        image.swap(grey);
    } else if (bands > 4 || (bands == 4 && !alpha)) {
        // A fourth band that is not alpha is dropped, so that it cannot pass for transparency;
        // with more than four bands, the first four stay if there is alpha and the first three if
        // not.
        if (vips_extract_band(image.get(), next.out(), 0, "n", alpha ? 4 : 3, nullptr) != 0)
            return {};
        image.swap(next);
    }
    // Pictures without alpha become fully opaque, which gives every result the same four bands.
    if (vips_image_get_bands(image.get()) == 3) {
        if (vips_bandjoin_const1(image.get(), next.out(), 255, nullptr) != 0)
            return {};
        image.swap(next);
    }
    return image;
}

std::optional<Rgba> pixelsOf(VipsRef image)
{
    // An empty image stands for a failure in the step before, so callers may hand over a loader's
    // result unchecked.
    if (!image)
        return failed<Rgba>();
    VipsRef ready = inSrgbRgba(std::move(image));
    if (!ready || vips_image_get_bands(ready.get()) != 4)
        return failed<Rgba>();
    std::size_t size = 0;
    // libvips works lazily, so much of the decoding and converting may run only here, and a
    // damaged file can still fail at this point. The block belongs to the caller and must be
    // released with g_free on every path.
    void* memory = vips_image_write_to_memory(ready.get(), &size);
    if (!memory)
        return failed<Rgba>();
    Rgba result;
    result.width = vips_image_get_width(ready.get());
    result.height = vips_image_get_height(ready.get());
    // Guards the layout Rgba promises: 256 × 192 pixels must give 196,608 bytes.
    if (size != std::size_t(result.width) * std::size_t(result.height) * 4) {
        g_free(memory);
        return std::nullopt;
    }
    result.pixels.resize(size);
    std::memcpy(result.pixels.data(), memory, size);
    g_free(memory);
    return result;
}

} // namespace

std::optional<SourceSize> sourceSize(const QString& path)
{
    const std::optional<Header> header = readHeader(QFile::encodeName(path));
    if (!header)
        return std::nullopt;
    return header->size;
}

std::optional<Rgba> fullSize(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const std::optional<Header> header = readHeader(encoded);
    // The size test comes before any loading of the picture itself, so an oversized claim costs
    // only a header read.
    if (!header || !ThumbnailEncoding::isDecodable(header->size.width, header->size.height))
        return std::nullopt;
    if (header->bitmap) {
        // The longer side is passed as the bound, so the fit asks for no reduction.
        const Branwick::BitmapDecoding::File& file = *header->bitmap;
        return pixelsOf(Branwick::BitmapDecoding::decodeToFit(
            file.data(), file.size(), file.format(), int(std::max(header->size.width, header->size.height))));
    }
    VipsLoading::LoadOptions options;
    options.failOnTruncation = true;
    VipsRef image = VipsLoading::loadFile(encoded, *header->format, options);
    if (!image)
        return failed<Rgba>();
    // Values 2 to 8 are the ones that call for a turn or mirroring; 1 is upright, and anything
    // outside the range, such as 0 or 9, is ignored.
    if (header->orientation >= 2 && header->orientation <= 8)
        image = ThumbnailEncoding::oriented(image.get(), header->orientation);
    return pixelsOf(std::move(image));
}

std::optional<Rgba> shrunk(const QString& path, int maxPixel)
{
    const QByteArray encoded = QFile::encodeName(path);
    const std::optional<Header> header = readHeader(encoded);
    if (!header || !ThumbnailEncoding::isDecodable(header->size.width, header->size.height))
        return std::nullopt;
    if (header->bitmap) {
        const Branwick::BitmapDecoding::File& file = *header->bitmap;
        // The limit goes to both the decoder and the thumbnail step after it.
        const VipsRef decoded = Branwick::BitmapDecoding::decode(file.data(), file.size(), file.format(), maxPixel);
        return decoded ? pixelsOf(ThumbnailEncoding::thumbnailOfImage(decoded.get(), maxPixel)) : std::nullopt;
    }
    return pixelsOf(ThumbnailEncoding::thumbnailOfFile(
        encoded, *header->format, header->size.width, header->size.height, maxPixel));
}

std::optional<Rgba> shrunkFromBytes(const QByteArray& bytes, int maxPixel)
{
    // The path functions start libvips through readHeader; this one does not use it and must do so
    // itself.
    if (bytes.isEmpty() || !Branwick::ensureVipsStarted())
        return std::nullopt;
    return pixelsOf(ThumbnailEncoding::thumbnailOfBytes(bytes, maxPixel));
}

} // namespace Trovella::ScanDecoding
