#pragma once

// Thumbnail making shared by the image, raw, video and audio paths: decoding with shrink-on-load
// under a size limit, turning upright, converting to sRGB (thumbnails are shown without colour
// management) and encoding the JPEG with its sample colour. Plain JPEGs are decoded and shrunk
// without libvips; everything else goes through libvips.
// Stateless; any thread (libvips is thread-safe). Internal to Branwick.

#include "JpegDecoding.h"
#include "PixelBuffer.h"
#include "ThumbnailPayload.h"
#include "Vips.h"
#include "VipsLoading.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace Branwick::ThumbnailEncoding {

// Sources with more pixels than this are not decoded at all. It admits the largest camera images
// (about 400 megapixels) and keeps a file whose header claims 60000 x 60000 from costing minutes or
// gigabytes.
inline constexpr std::int64_t maxSourcePixels = std::int64_t(1) << 29;

// Whether an image of this size may be decoded.
bool isDecodable(std::int64_t width, std::int64_t height);

// Flattens transparency onto black (what encoding premultiplied pixels as JPEG gives), converts to
// 8-bit sRGB (or grey), encodes at the catalogue's JPEG quality and takes the sample colour of the
// pixels that were encoded. Absent when any step fails.
std::optional<ThumbnailPayload> encode(VipsImage* image);
// The same for 8-bit grey or RGB pixels, which are encoded as they are.
std::optional<ThumbnailPayload> encode(const PixelBuffer& image);
// The mean colour of the image as encode() would store it, packed 0xRRGGBB.
std::optional<std::int64_t> sampleColor(VipsImage* image);

// How many times smaller (1, 2, 4 or 8) a JPEG of this size is decoded for a thumbnail of maxPixel:
// the DCT's block shrink is coarse and sharpens, so it stops at least twice above the target and the
// resize does the rest.
int jpegShrinkOnLoad(std::int64_t width, std::int64_t height, int maxPixel);

// The upright thumbnail of a JPEG that JpegDecoding reads, with this header and EXIF orientation,
// made without libvips. Refuses sizes over the limit before decoding; a truncated file fails.
std::optional<ThumbnailPayload> thumbnailOfJpeg(
    const JpegDecoding::Input& input, const JpegDecoding::Header& header, long orientation, int maxPixel);

// Shrinks an image held in memory (of a format VipsLoading knows) to at most maxPixel on its longer
// side (never enlarging). With orientation set, the image's own orientation tag is ignored and this
// EXIF orientation (1-8) is applied instead; otherwise its own tag turns it upright. Refuses images
// over the size limit before decoding them. Without orientation the result is decoded lazily, from
// the bytes in place: keep them until it has been encoded.
VipsRef thumbnailOfBytes(const QByteArray& bytes, int maxPixel, std::optional<long> orientation = std::nullopt);
// The same for a decoded image (a raw conversion, a video frame).
VipsRef thumbnailOfImage(VipsImage* image, int maxPixel);
// Shrinks the file, of that format and size (from its header), through the loader's shrink-on-load,
// turned upright by its orientation tag. Decoded lazily, once, when encoded; a truncated file fails
// then. Sizes over the limit fail at once.
VipsRef thumbnailOfFile(
    const QByteArray& path, VipsLoading::Format format, std::int64_t width, std::int64_t height, int maxPixel);

// The image turned by an EXIF orientation of 2 to 8, in memory; any other value returns it as it
// is. A lazy image (a file read sequentially) is decoded whole before it turns, so it may be of any
// height.
VipsRef oriented(VipsImage* image, long orientation);

} // namespace Branwick::ThumbnailEncoding
