#include "ThumbnailEncoding.h"

#include "ColorProfiles.h"
#include "JpegErrors.h"
#include "MediaFileProcessor.h"
#include "PixelResize.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// After <cstdio>: it uses FILE without declaring it.
#include <jpeglib.h>

namespace Branwick::ThumbnailEncoding {

namespace {

// vips keeps error texts in one process-wide buffer; failures here are expected (damaged files)
// and nobody reads the texts, so they are dropped before the buffer grows.
VipsRef failed()
{
    vips_error_clear();
    return {};
}

VipsRef ref(VipsImage* image)
{
    g_object_ref(image);
    return VipsRef(image);
}

// Evaluates the pipeline once into memory: sources are read sequentially and cannot be read twice,
// and both the JPEG and the sample colour need the pixels.
VipsRef inMemory(VipsRef image)
{
    if (!image)
        return failed();
    VipsImage* copy = vips_image_copy_memory(image.get());
    if (!copy)
        return failed();
    return VipsRef(copy);
}

// 8-bit sRGB (or grey) without alpha, in memory: the pixels the JPEG will hold.
VipsRef prepared(VipsImage* input)
{
    VipsRef image = ref(input);
    VipsRef next;
    const VipsInterpretation interpretation = vips_image_guess_interpretation(image.get());
    if (vips_image_get_interpretation(image.get()) != interpretation) {
        // Bitmaps made from memory say "multiband"; vips only sees an alpha band in a known model.
        if (vips_copy(image.get(), next.out(), "interpretation", interpretation, nullptr) != 0)
            return failed();
        image.swap(next);
    }
    const int bands = vips_image_get_bands(image.get());
    const bool grey = interpretation == VIPS_INTERPRETATION_B_W || interpretation == VIPS_INTERPRETATION_GREY16
        || (bands <= 2 && interpretation == VIPS_INTERPRETATION_MULTIBAND);
    const VipsInterpretation target = grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    if (interpretation != target || vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_colourspace(image.get(), next.out(), target, nullptr) == 0)
            image.swap(next);
        else
            vips_error_clear(); // an interpretation vips cannot convert: take the bands as they are
    }
    if (vips_image_hasalpha(image.get())) {
        // The default background is black, which gives the premultiplied colours.
        if (vips_flatten(image.get(), next.out(), nullptr) != 0)
            return failed();
        image.swap(next);
    }
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.get(), next.out(), nullptr) != 0)
            return failed();
        image.swap(next);
    }
    const int outputBands = vips_image_get_bands(image.get());
    if (outputBands != 1 && outputBands != 3) {
        if (vips_extract_band(image.get(), next.out(), 0, "n", outputBands >= 3 ? 3 : 1, nullptr) != 0)
            return failed();
        image.swap(next);
    }
    return inMemory(std::move(image));
}

// The mean colour of packed 8-bit grey or RGB pixels, packed 0xRRGGBB.
std::int64_t meanColor(const std::uint8_t* pixels, std::int64_t width, std::int64_t height, int bands)
{
    std::int64_t sums[3] = { 0, 0, 0 };
    const std::int64_t count = width * height;
    for (std::int64_t i = 0; i < count; ++i) {
        for (int band = 0; band < bands; ++band)
            sums[band] += pixels[i * bands + band];
    }
    if (bands == 1)
        sums[1] = sums[2] = sums[0];
    std::int64_t color = 0;
    for (const std::int64_t sum : sums)
        color = (color << 8) | ((sum * 2 + count) / (count * 2)); // rounded to nearest
    return color;
}

// Packed 8-bit grey or RGB pixels of a prepared image; null for anything else.
const std::uint8_t* packedPixels(VipsImage* image)
{
    const int bands = vips_image_get_bands(image);
    if (vips_image_get_width(image) <= 0 || vips_image_get_height(image) <= 0 || (bands != 1 && bands != 3)
        || vips_image_get_format(image) != VIPS_FORMAT_UCHAR)
        return nullptr;
    return static_cast<const std::uint8_t*>(vips_image_get_data(image));
}

// Compresses into a malloc'd buffer as libvips' JPEG writer would with the catalogue's options (no
// metadata, optimised Huffman tables, 4:2:0 chroma below quality 90), on this thread. False when
// libjpeg gave up; buffer may then hold memory to free. No object with a destructor lives in this
// frame, which libjpeg's errors jump back to.
bool compress(const std::uint8_t* pixels, int width, int height, int bands, int quality, unsigned char** buffer,
    unsigned long* length)
{
    jpeg_compress_struct info {};
    JpegErrors::Escape errors {};
    info.err = JpegErrors::install(errors);
    if (setjmp(errors.escape)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, length);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = bands;
    info.in_color_space = bands == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = TRUE;
    if (quality >= 90) {
        for (int component = 0; component < info.num_components; ++component) {
            info.comp_info[component].h_samp_factor = 1;
            info.comp_info[component].v_samp_factor = 1;
        }
    }
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    const std::size_t lineBytes = std::size_t(width) * std::size_t(bands);
    while (info.next_scanline < info.image_height) {
        auto* line = const_cast<JSAMPLE*>(pixels + std::size_t(info.next_scanline) * lineBytes);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The thumbnail payload of packed 8-bit grey or RGB pixels.
std::optional<ThumbnailPayload> payloadOf(const std::uint8_t* pixels, int width, int height, int bands)
{
    if (!pixels || width <= 0 || height <= 0 || (bands != 1 && bands != 3))
        return std::nullopt;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const bool done = compress(
        pixels, width, height, bands, int(std::lround(MediaFileProcessor::jpegQuality * 100)), &buffer, &length);
    std::optional<ThumbnailPayload> payload;
    if (done && buffer && length > 0) {
        payload.emplace();
        payload->width = width;
        payload->height = height;
        payload->jpegData = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(length));
        payload->sampleColor = meanColor(pixels, width, height, bands);
    }
    std::free(buffer);
    return payload;
}

VipsRef materialized(int rc, VipsImage* output)
{
    if (rc != 0)
        return failed();
    return inMemory(VipsRef(output));
}

// Thumbnails are shown without colour management, so pixels in another colour space (an embedded
// profile such as Display P3 or Adobe RGB, or CMYK) are converted to sRGB once they are small. The
// thumbnail operation's own export option converts through a float colour space before resizing and
// shifts saturated colours visibly, so it is not used.
VipsRef inSRGB(VipsRef thumbnail)
{
    if (!thumbnail)
        return thumbnail;
    const bool cmyk = vips_image_get_interpretation(thumbnail.get()) == VIPS_INTERPRETATION_CMYK;
    if (!cmyk && !vips_image_get_typeof(thumbnail.get(), VIPS_META_ICC_NAME))
        return thumbnail;
    VipsImage* output = nullptr;
    if (vips_icc_transform(
            thumbnail.get(), &output, "srgb", "embedded", TRUE, "input_profile", cmyk ? "cmyk" : "srgb", nullptr)
        != 0) {
        vips_error_clear(); // a damaged profile: keep the pixels as they are
        return thumbnail;
    }
    VipsRef converted = inMemory(VipsRef(output));
    return converted ? std::move(converted) : std::move(thumbnail);
}

} // namespace

bool isDecodable(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= maxSourcePixels && height <= maxSourcePixels
        && width * height <= maxSourcePixels;
}

std::optional<ThumbnailPayload> encode(VipsImage* image)
{
    if (!image || !ensureVipsStarted())
        return std::nullopt;
    VipsRef pixels = prepared(image);
    if (!pixels)
        return std::nullopt;
    return payloadOf(packedPixels(pixels.get()), vips_image_get_width(pixels.get()),
        vips_image_get_height(pixels.get()), vips_image_get_bands(pixels.get()));
}

std::optional<ThumbnailPayload> encode(const PixelBuffer& image)
{
    if (!image.isConsistent())
        return std::nullopt;
    return payloadOf(image.pixels.data(), image.width, image.height, image.bands);
}

std::optional<std::int64_t> sampleColor(VipsImage* image)
{
    if (!image || !ensureVipsStarted())
        return std::nullopt;
    VipsRef pixels = prepared(image);
    const std::uint8_t* data = pixels ? packedPixels(pixels.get()) : nullptr;
    if (!data)
        return std::nullopt;
    return meanColor(data, vips_image_get_width(pixels.get()), vips_image_get_height(pixels.get()),
        vips_image_get_bands(pixels.get()));
}

int jpegShrinkOnLoad(std::int64_t width, std::int64_t height, int maxPixel)
{
    const double shrink = double(std::max(width, height)) / maxPixel;
    return shrink >= 16 ? 8 : shrink >= 8 ? 4 : shrink >= 4 ? 2 : 1;
}

std::optional<ThumbnailPayload> thumbnailOfJpeg(
    const JpegDecoding::Input& input, const JpegDecoding::Header& header, long orientation, int maxPixel)
{
    if (maxPixel <= 0 || !isDecodable(header.width, header.height))
        return std::nullopt;
    std::optional<PixelBuffer> image
        = JpegDecoding::decode(input, jpegShrinkOnLoad(header.width, header.height, maxPixel));
    if (!image)
        return std::nullopt;
    const PixelResize::Size size = PixelResize::fittedSize(image->width, image->height, maxPixel);
    if (size.width != image->width || size.height != image->height) {
        image = PixelResize::reduced(*image, size.width, size.height);
        if (!image)
            return std::nullopt;
    }
    // Once small, as for the other formats; a damaged profile leaves the pixels as they are.
    if (!header.iccProfile.isEmpty())
        ColorProfiles::convertToSRGB(*image, header.iccProfile);
    return encode(PixelResize::oriented(std::move(*image), orientation));
}

namespace {

// How many times smaller the loader may decode: JPEG by jpegShrinkOnLoad (as vips' own thumbnailer
// does); WebP's scaler decodes straight to the size asked.
VipsLoading::LoadOptions shrinkOnLoad(VipsLoading::Format format, std::int64_t width, std::int64_t height, int maxPixel)
{
    VipsLoading::LoadOptions options;
    options.failOnTruncation = true;
    if (format == VipsLoading::Format::jpeg)
        options.shrink = jpegShrinkOnLoad(width, height, maxPixel);
    else if (format == VipsLoading::Format::webp)
        options.shrink = std::max(1.0, double(std::max(width, height)) / maxPixel);
    return options;
}

// Floating-point pictures (rendered or HDR work in TIFF) hold linear light, 1.0 being white, and an
// embedded profile describes those values as they are, mostly a linear one. vips' thumbnail turns
// them into sRGB and leaves the profile on, so that converting by the profile afterwards lightens
// them a second time, and it casts a float alpha (0 to 1) to nearly nothing. They are shrunk as
// floats here and converted once.
bool holdsLinearLight(VipsImage* image)
{
    const VipsInterpretation interpretation = vips_image_get_interpretation(image);
    return vips_band_format_isfloat(vips_image_get_format(image))
        && (interpretation == VIPS_INTERPRETATION_scRGB || interpretation == VIPS_INTERPRETATION_B_W);
}

// Turned upright by its orientation tag unless an orientation is given, which is then applied.
VipsRef thumbnailOfLinearLight(VipsRef image, int maxPixel, std::optional<long> orientation)
{
    VipsRef next;
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_FLOAT) {
        if (vips_cast_float(image.get(), next.out(), nullptr) != 0)
            return failed();
        image.swap(next);
    }
    const int width = vips_image_get_width(image.get());
    const int height = vips_image_get_height(image.get());
    const PixelResize::Size size = PixelResize::fittedSize(width, height, maxPixel);
    if (size.width <= 0)
        return failed();
    if (size.width != width || size.height != height) {
        if (vips_resize(
                image.get(), next.out(), double(size.width) / width, "vscale", double(size.height) / height, nullptr)
            != 0)
            return failed();
        image.swap(next);
    }
    VipsRef small = inMemory(std::move(image));
    if (small && !orientation) {
        VipsImage* output = nullptr;
        const int rc = vips_autorot(small.get(), &output, nullptr);
        small = materialized(rc, output);
    }
    if (!small)
        return failed();
    QByteArray profile;
    const void* data = nullptr;
    std::size_t length = 0;
    if (vips_image_get_typeof(small.get(), VIPS_META_ICC_NAME)
        && vips_image_get_blob(small.get(), VIPS_META_ICC_NAME, &data, &length) == 0)
        profile = QByteArray(static_cast<const char*>(data), qsizetype(length));
    const PixelBuffer pixels = ColorProfiles::linearToSRGB(static_cast<const float*>(vips_image_get_data(small.get())),
        vips_image_get_width(small.get()), vips_image_get_height(small.get()), vips_image_get_bands(small.get()),
        vips_image_hasalpha(small.get()), profile);
    if (!pixels.isConsistent())
        return failed();
    VipsRef converted(vips_image_new_from_memory_copy(
        pixels.pixels.data(), pixels.pixels.size(), pixels.width, pixels.height, pixels.bands, VIPS_FORMAT_UCHAR));
    if (!converted
        || vips_copy(converted.get(), next.out(), "interpretation",
               pixels.bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, nullptr)
            != 0)
        return failed();
    return orientation ? oriented(next.get(), *orientation) : std::move(next);
}

template <class Load>
VipsRef thumbnailOfLoaded(Load load, VipsLoading::Format format, std::int64_t width, std::int64_t height, int maxPixel,
    std::optional<long> orientation)
{
    if (!isDecodable(width, height))
        return failed();
    VipsLoading::LoadOptions options = shrinkOnLoad(format, width, height, maxPixel);
    if (format == VipsLoading::Format::heif) {
        // Phones store a thumbnail beside the main image; decoding the main image costs far more.
        VipsLoading::LoadOptions embedded = options;
        embedded.heifThumbnail = true;
        if (VipsRef small = load(embedded)) {
            const std::int64_t longer = std::max(vips_image_get_width(small.get()), vips_image_get_height(small.get()));
            if (longer >= std::min<std::int64_t>(maxPixel, std::max(width, height)))
                options = embedded;
        }
    }
    VipsRef image = load(options);
    if (!image)
        return failed();
    if (holdsLinearLight(image.get()))
        return thumbnailOfLinearLight(std::move(image), maxPixel, orientation);
    VipsImage* output = nullptr;
    const int rc = vips_thumbnail_image(image.get(), &output, maxPixel, "height", maxPixel, "size", VIPS_SIZE_DOWN,
        "no_rotate", orientation.has_value(), nullptr);
    if (orientation) {
        VipsRef thumbnail = inSRGB(materialized(rc, output));
        return thumbnail ? oriented(thumbnail.get(), *orientation) : VipsRef();
    }
    // Left lazy: encode() evaluates it once, decoding, shrinking and converting in one pass. Each
    // evaluation hands work to a vips thread and waits for it, which on a busy machine costs more
    // than the work itself for a small picture.
    if (rc != 0)
        return failed();
    return inSRGB(VipsRef(output));
}

} // namespace

VipsRef thumbnailOfBytes(const QByteArray& bytes, int maxPixel, std::optional<long> orientation)
{
    if (bytes.isEmpty() || maxPixel <= 0 || !ensureVipsStarted())
        return {};
    const std::optional<VipsLoading::Format> format = VipsLoading::sniff(bytes.left(32));
    if (!format)
        return {};
    // vips reads the bytes in place and lazily: the caller keeps them until the result is encoded.
    std::int64_t width = 0;
    std::int64_t height = 0;
    {
        VipsRef header = VipsLoading::loadBuffer(bytes, *format);
        if (!header)
            return failed();
        width = vips_image_get_width(header.get());
        height = vips_image_get_height(header.get());
    }
    return thumbnailOfLoaded(
        [&](const VipsLoading::LoadOptions& options) { return VipsLoading::loadBuffer(bytes, *format, options); },
        *format, width, height, maxPixel, orientation);
}

VipsRef thumbnailOfImage(VipsImage* image, int maxPixel)
{
    if (!image || maxPixel <= 0 || !ensureVipsStarted())
        return {};
    VipsImage* output = nullptr;
    const int rc = vips_thumbnail_image(
        image, &output, maxPixel, "height", maxPixel, "size", VIPS_SIZE_DOWN, "no_rotate", TRUE, nullptr);
    return materialized(rc, output);
}

VipsRef thumbnailOfFile(
    const QByteArray& path, VipsLoading::Format format, std::int64_t width, std::int64_t height, int maxPixel)
{
    if (path.isEmpty() || maxPixel <= 0 || !ensureVipsStarted())
        return {};
    return thumbnailOfLoaded(
        [&](const VipsLoading::LoadOptions& options) { return VipsLoading::loadFile(path, format, options); }, format,
        width, height, maxPixel, std::nullopt);
}

VipsRef oriented(VipsImage* image, long orientation)
{
    if (orientation < 2 || orientation > 8)
        return ref(image);
    // Every turn but the mirror reads its input out of order, which a file loaded sequentially
    // refuses once the picture is taller than the loader's few buffered strips: the input is
    // decoded into memory first (an image already there is only referenced).
    VipsRef source = orientation == 2 ? ref(image) : inMemory(ref(image));
    if (!source)
        return failed();
    VipsRef tagged;
    if (vips_copy(source.get(), tagged.out(), nullptr) != 0)
        return failed();
    vips_image_set_int(tagged.get(), VIPS_META_ORIENTATION, int(orientation));
    VipsImage* output = nullptr;
    const int rc = vips_autorot(tagged.get(), &output, nullptr);
    return materialized(rc, output);
}

} // namespace Branwick::ThumbnailEncoding
