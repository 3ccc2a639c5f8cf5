/*
 * Picks one libvips loader from the leading bytes of an image and runs only that one. The sniffing
 * functions compare signatures and yield a Format, which the caller hands back to loadFile() or
 * loadBuffer(). Those make sure libvips has started, wrap the input in a source and pass it to the
 * shared load(), which trusts the given format and does not look at the bytes again. Failures come
 * back as a null VipsRef rather than as an error message.
 */
#include "VipsLoading.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace Branwick::VipsLoading {

namespace {

// The length is passed in because several signatures contain zero bytes, where strlen would stop
// early. Checking the size first keeps memcmp inside head, so a short head simply does not match.
bool startsWith(const QByteArray& head, qsizetype at, const char* magic, qsizetype length)
{
    return head.size() >= at + length && std::memcmp(head.constData() + at, magic, std::size_t(length)) == 0;
}

// The brands of an ISO base media file ("ftyp" box) that libheif reads as still images.
bool isHeif(const QByteArray& head)
{
    if (!startsWith(head, 4, "ftyp", 4) || head.size() < 12)
        return false;
    // The box size is big-endian. Going through uint8_t keeps bytes from 0x80 up from turning
    // negative where char is signed. Bytes 00 00 00 18 give 24, so the brands at 8, 16 and 20 are
    // compared.
    const auto boxSize = qsizetype(std::uint8_t(head[0])) << 24 | qsizetype(std::uint8_t(head[1])) << 16
        | qsizetype(std::uint8_t(head[2])) << 8 | qsizetype(std::uint8_t(head[3]));
    // Raising the size to at least 12 means the major brand at 8 is compared even when the size
    // field holds 0 or 1; the other bound stops at the bytes actually in head.
    const qsizetype end = std::min(head.size(), std::max<qsizetype>(boxSize, 12));
    for (qsizetype at = 8; at + 4 <= end; at += 4) {
        if (at == 12)
            continue; // the minor version
        for (const char* brand :
            { "heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1", "avif", "avis" }) {
            if (std::memcmp(head.constData() + at, brand, 4) == 0)
                return true;
        }
    }
    return false;
}

const char* nickname(Format format)
{
    switch (format) {
    case Format::jpeg:
        return "jpegload_source";
    case Format::png:
        return "pngload_source";
    case Format::gif:
        return "gifload_source";
    case Format::tiff:
        return "tiffload_source";
    case Format::webp:
        return "webpload_source";
    case Format::heif:
        return "heifload_source";
    case Format::jxl:
        return "jxlload_source";
    case Format::jp2k:
        return "jp2kload_source";
    }
    return nullptr;
}

// libvips appends messages to one process-wide error buffer, so it is emptied after each failed
// load instead of growing with every bad file.
VipsRef failed()
{
    vips_error_clear();
    return {};
}

VipsRef load(VipsSource* source, Format format, const LoadOptions& options)
{
    if (!source)
        return failed();
    // Null when the installed libvips has no such loader, for instance when it was built without
    // JPEG XL support.
    VipsOperation* operation = vips_operation_new(nickname(format));
    if (!operation)
        return failed();
    g_object_set(operation, "source", source, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (options.failOnTruncation)
        g_object_set(operation, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
    if (format == Format::jpeg && options.shrink >= 2) {
        // Rounds down to a factor the JPEG loader accepts, so the result is never smaller than
        // asked for: 3.9 gives 2, 7 gives 4 and 20 gives 8.
        const int shrink = options.shrink >= 8 ? 8 : options.shrink >= 4 ? 4 : 2;
        g_object_set(operation, "shrink", shrink, nullptr);
    } else if (format == Format::webp && options.shrink > 1) {
        // WebP takes the inverse, a scale: a shrink of 4 becomes 0.25.
        g_object_set(operation, "scale", 1.0 / options.shrink, nullptr);
    } else if (format == Format::heif && options.heifThumbnail) {
        g_object_set(operation, "thumbnail", TRUE, nullptr);
    }
    // Built directly, not through the operation cache: a source is read once.
    if (vips_object_build(VIPS_OBJECT(operation)) != 0) {
        // A build that failed part way may already have set outputs, and those references have to
        // be dropped along with the operation.
        vips_object_unref_outputs(VIPS_OBJECT(operation));
        g_object_unref(operation);
        return failed();
    }
    VipsImage* image = nullptr;
    // g_object_get adds a reference of its own, so the image outlives the two releases below, and
    // the returned VipsRef takes over exactly that reference.
    g_object_get(operation, "out", &image, nullptr);
    vips_object_unref_outputs(VIPS_OBJECT(operation));
    g_object_unref(operation);
    return VipsRef(image);
}

} // namespace

std::optional<Format> sniff(const QByteArray& head)
{
    if (startsWith(head, 0, "\xFF\xD8\xFF", 3))
        return Format::jpeg;
    if (startsWith(head, 0, "\x89PNG\r\n\x1A\n", 8))
        return Format::png;
    if (startsWith(head, 0, "GIF87a", 6) || startsWith(head, 0, "GIF89a", 6))
        return Format::gif;
    // Both byte orders, each as classic TIFF (42, '*') and as BigTIFF (43, '+').
    if (startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4) || startsWith(head, 0, "II+\0", 4)
        || startsWith(head, 0, "MM\0+", 4))
        return Format::tiff;
    // Bytes 4 to 7 hold the RIFF length, which varies from file to file and is not compared.
    if (startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4))
        return Format::webp;
    if (isHeif(head))
        return Format::heif;
    // Either a bare codestream or the boxed container; JPEG 2000 below has the same two forms.
    if (startsWith(head, 0, "\xFF\x0A", 2) || startsWith(head, 0, "\0\0\0\x0CJXL \r\n\x87\n", 12))
        return Format::jxl;
    if (startsWith(head, 0, "\0\0\0\x0CjP  \r\n\x87\n", 12) || startsWith(head, 0, "\xFF\x4F\xFF\x51", 4))
        return Format::jp2k;
    return std::nullopt;
}

std::optional<Format> sniffFile(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A file shorter than 32 bytes yields what it has, and signatures that do not fit are not
    // matched.
    return sniff(file.read(32));
}

VipsRef loadFile(const QByteArray& path, Format format, const LoadOptions& options)
{
    if (path.isEmpty() || !ensureVipsStarted())
        return {};
    VipsSourceRef source(vips_source_new_from_file(path.constData()));
    return load(source.get(), format, options);
}

VipsRef loadBuffer(const QByteArray& bytes, Format format, const LoadOptions& options)
{
    if (bytes.isEmpty() || !ensureVipsStarted())
        return {};
    VipsSourceRef source(vips_source_new_from_memory(bytes.constData(), std::size_t(bytes.size())));
    return load(source.get(), format, options);
}

} // namespace Branwick::VipsLoading
