#pragma once

// Decoders of our own for the simple picture formats that the libvips loaders we allow do not read:
// Windows bitmaps (BMP), icons and cursors (ICO, CUR), Targa (TGA) and the flattened picture that
// Photoshop documents (PSD, PSB) carry. They read from a bounded view of the bytes, check every
// length and offset against it, and box-shrink rows as they go, so that even a large picture never
// needs more than a few megabytes, whatever its header claims.
//
// Stateless functions; any thread. Never throw.

#include "Vips.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace Branwick::BitmapDecoding {

enum class Format { bmp, ico, tga, psd };

// The format the first bytes announce. Targa files have no signature: they are taken as Targa only
// when their name or type says so (targaHint).
std::optional<Format> sniff(const QByteArray& head, bool targaHint);

struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitsPerSample = 8;
    bool grey = false;
    bool hasAlpha = false;
    bool cmyk = false;
    bool operator==(const Header&) const = default;
};

// What the header says; none when it is damaged or describes a variant we do not decode.
std::optional<Header> readHeader(const uchar* data, std::size_t size, Format format);

// The picture as 8-bit sRGB (or grey), with alpha when it has some, shrunk by a whole factor so
// that its longer side stays at least twice maxPixel (or at full size when maxPixel <= 0 and the
// picture is small). Null when it cannot be decoded or is larger than ThumbnailEncoding allows.
VipsRef decode(const uchar* data, std::size_t size, Format format, int maxPixel);
// The same for the whole picture, shrunk by the smallest whole factor that brings its longer side
// to at most maxPixel: the picture itself when it fits.
VipsRef decodeToFit(const uchar* data, std::size_t size, Format format, int maxPixel);

// Whether a file's name or type calls it a Targa file, which has no signature of its own.
bool isTargaName(const QString& path, const std::optional<QString>& contentTypeIdentifier = std::nullopt);

// A regular file of one of these formats, mapped while the object lives. One thread at a time.
class File {
public:
    // The file at path when its first bytes (for Targa, targaHint) call it one of these formats
    // and its header reads; none otherwise.
    static std::unique_ptr<File> open(const QString& path, bool targaHint);
    Format format() const { return m_format; }
    const Header& header() const { return m_header; }
    const uchar* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    File() = default;
    QFile m_file;
    const uchar* m_data = nullptr;
    std::size_t m_size = 0;
    Format m_format = Format::bmp;
    Header m_header;
};

} // namespace Branwick::BitmapDecoding
