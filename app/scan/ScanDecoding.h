#pragma once

// Decoding shared by the duplicate hasher and the feature prints: pictures as 8-bit sRGB with four
// bands, R, G, B, A, upright by the file's orientation tag, colours brought from an embedded
// profile (or CMYK) to sRGB, grey and 16-bit pictures widened and narrowed to that form.
// Stateless; any thread; never throws.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Trovella::ScanDecoding {

struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width × 4 bytes a row, rows top to bottom, straight alpha
};

// The size the file's header gives before its orientation is applied.
struct SourceSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The header's size; none for a file that neither an allowed libvips loader nor BitmapDecoding
// (bitmaps, icons, Targa, Photoshop) reads, or a size that is not positive.
std::optional<SourceSize> sourceSize(const QString& path);

// The picture at full size. None for a file that does not decode, and for a header claiming more
// pixels than a sane cap (it is refused before any pixel is decoded).
std::optional<Rgba> fullSize(const QString& path);

// The picture shrunk on load so that its longer side is at most maxPixel; none as above.
std::optional<Rgba> shrunk(const QString& path, int maxPixel);
// The same for an encoded image held in memory (a stored thumbnail).
std::optional<Rgba> shrunkFromBytes(const QByteArray& bytes, int maxPixel);

} // namespace Trovella::ScanDecoding
