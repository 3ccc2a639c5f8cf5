#pragma once

// Extracts what the catalogue keeps of one media file: pixel size, duration, capture date and
// offset, the metadata text of items.metadata, coordinates, a JPEG thumbnail and its sample colour.
// Images are read with exiv2 (properties) and libvips (thumbnails), camera raw files through their
// embedded previews or LibRaw, videos and audio with FFmpeg. Media files are only ever read.
//
// A namespace without state; every function is reentrant and runs on the calling thread, so the
// import's workers call process() concurrently. Nothing here throws: whatever cannot be read leaves
// its fields absent.

#include "Date.h"
#include "MediaKind.h"
#include "PendingItem.h"
#include "RgbaImage.h"
#include "ScannedFile.h"
#include "ThumbnailPayload.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>

namespace Branwick {

class ImageSource;

namespace MediaFileProcessor {

// Lossy quality of every thumbnail (JPEG quality 60).
inline constexpr double jpegQuality = 0.6;

// The pending item of a scanned file: its scanned fields, and whatever its kind's path could
// read. sampleColor is the thumbnail's, absent without a thumbnail. maxPixel is the longest side
// a thumbnail may have (the catalogue's "thumb_max_px"); 0 or less makes no thumbnail.
PendingItem process(const ScannedFile& file, int maxPixel);

// The kind's paths, filling item in place (process() runs the one of the file's kind).
void processImage(const ScannedFile& file, PendingItem& item, int maxPixel);
void processVideo(const ScannedFile& file, PendingItem& item, int maxPixel);
void processAudio(const ScannedFile& file, PendingItem& item, int maxPixel);

struct CaptureDate {
    Date date;
    std::int64_t offset = 0; // seconds east of GMT at that date
    bool operator==(const CaptureDate&) const = default;
};
// The capture moment of an "{Exif}" group: "DateTimeOriginal" read as "yyyy:MM:dd HH:mm:ss" in
// the zone of "OffsetTimeOriginal", or in the current time zone when there is no usable offset.
// Absent when the group is not an object, the date is not a string or does not parse.
std::optional<CaptureDate> captureDate(const nlohmann::json& exif);
// Seconds east of GMT of an Exif offset text: "Z", or a sign, hours 0-14, ":", minutes 0-59,
// with spaces and tabs around. Absent for anything else.
std::optional<int> parseOffset(const QString& text);

struct Coordinates {
    std::optional<double> latitude; // degrees, south negative
    std::optional<double> longitude; // degrees, west negative
    bool operator==(const Coordinates&) const = default;
};
// The position of a property dictionary's "{GPS}" group: "Latitude" and "Longitude" negated for
// the references "S" and "W" (exactly those letters). Both or neither; 0, 0 counts as none.
Coordinates coordinates(const nlohmann::json& properties);
// A JSON number (or boolean, as 1 or 0) that is finite, as a double; absent for anything else,
// strings holding digits included.
std::optional<double> finiteNumber(const nlohmann::json& value);

// The thumbnail of an opened image. For raw files an embedded preview is used when its longer
// side is at least three quarters of maxPixel; otherwise, and for every other image, the full
// image is decoded with shrink-on-load. Turned upright by the file's orientation.
std::optional<ThumbnailPayload> makeThumbnail(const ImageSource& source, bool isRAW, int maxPixel);
// Encodes an image as the catalogue's JPEG: transparency flattened onto black (the premultiplied
// colours), sRGB, quality jpegQuality; width, height and sample colour of the encoded pixels.
std::optional<ThumbnailPayload> encodeJPEG(const RgbaImage& image);
// The image averaged down to one pixel, premultiplied, packed 0xRRGGBB. Absent for an empty or
// inconsistent image.
std::optional<std::int64_t> sampleColor(const RgbaImage& image);
// The sample colour of a stored JPEG thumbnail; absent when it does not decode.
std::optional<std::int64_t> sampleColorFromJPEG(const QByteArray& jpeg);

// Cleans image properties for storage: non-finite numbers, strings over 512 characters,
// elements after the 64th of an array, members whose key contains "MakerNote" or "MakerApple"
// (any case) and values of other types (null, binary) are dropped; arrays and objects left empty
// are dropped too. Absent when nothing is left.
std::optional<nlohmann::json> sanitizeMetadata(const nlohmann::json& value);
// The items.metadata text of an object: compact, keys sorted, "/" written as "\/". Absent for
// anything that is not an object of valid JSON values.
std::optional<QString> metadataText(const nlohmann::json& object);

// Where a video's poster frame is taken: a tenth of its duration, at most one second; 0 for a
// duration that is not finite.
double defaultPosterTime(double duration);
// The cover art of an audio file, scaled to at most maxPixel; absent without one.
std::optional<ThumbnailPayload> artworkThumbnail(const QString& path, int maxPixel);

// Renders the thumbnail of a catalogued file again, reading nothing else. Images are raw when
// contentTypeIdentifier names a raw image type. A video's frame is taken exactly at posterTime
// (capped to the duration) when that is given, finite and not negative, else, or when that
// frame cannot be had, near the default poster time. Audio gives its cover art.
std::optional<ThumbnailPayload> thumbnail(const QString& path, MediaKind kind,
    const std::optional<QString>& contentTypeIdentifier, int maxPixel, std::optional<double> posterTime);

} // namespace MediaFileProcessor

} // namespace Branwick
