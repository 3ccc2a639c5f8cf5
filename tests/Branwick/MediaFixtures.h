#pragma once

// Small media files made at test time: images with libvips, their metadata with exiv2, videos and
// audio with FFmpeg's own encoders (mpeg4, FLAC, PCM), so that no binary fixture is committed.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace MediaFixtures {

using Rgb = std::array<std::uint8_t, 3>;
inline constexpr Rgb red { 255, 0, 0 };
inline constexpr Rgb green { 0, 255, 0 };
inline constexpr Rgb blue { 0, 0, 255 };

// An image whose left half is `left` and right half `right`, with an alpha band when alpha is set,
// saved in the format of format ("jpg", "png", "tif", "avif") without metadata.
QByteArray image(
    const char* format, int width, int height, Rgb left, Rgb right, std::optional<std::uint8_t> alpha = std::nullopt);

// A JPEG of one CMYK ink mix (as print workflows write them), without a colour profile.
QByteArray cmykJpeg(int width, int height, std::array<std::uint8_t, 4> ink);

// How jpegWithLayout encodes: grey or three components (YCbCr, or RGB stored as it is), the first
// component's sampling factors (the others' are 1), MCUs between restart markers (0 for none).
struct JpegLayout {
    int bands = 3;
    bool rgb = false;
    int horizontal = 2;
    int vertical = 2;
    int restartInterval = 0;
    int quality = 90;
    bool progressive = false;
    unsigned seed = 7; // of the picture's noise
    bool optimized = false; // Huffman tables fitted to the picture rather than the standard ones
    bool crOnLumaTables = false; // Cr coded with the luma Huffman tables, Cb alone with the chroma ones
};
// Gradients, hard edges and noise from a fixed seed, bands (1 or 3) interleaved: what a resize, a
// colour conversion or a decode that goes wrong shows up in.
std::vector<std::uint8_t> testPattern(int width, int height, int bands, unsigned seed = 7);

// testPattern written with libjpeg in the layout given.
QByteArray jpegWithLayout(int width, int height, const JpegLayout& layout);

// testPattern as another program writes it: libvips' JPEG writer (4:2:0 for any sampling but 1×1, RGB
// always as YCbCr) or ImageMagick's convert (its own tables, always fitted to the picture; no
// restart markers, which it does not offer).
enum class JpegWriter { libvips, imageMagick };
QByteArray jpegFromWriter(JpegWriter writer, int width, int height, const JpegLayout& layout);

// A photo as a camera or a phone stores it: a width x height testPattern JPEG (4:2:0) whose EXIF
// orientation, make and model exiv2 writes, as cameras tag every shot (1 for an upright one). Made
// once per size and orientation for the whole test run, in a folder that lasts as long as the
// process; returns its path.
QString cameraPhoto(int width, int height, int orientation);

// A camera photo's size as stored and its EXIF orientation, for tables of photos; photoCaseName
// names a case "4000x3000_orientation6".
struct PhotoCase {
    int width;
    int height;
    int orientation;
};
template <typename Info> std::string photoCaseName(const Info& info)
{
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_orientation"
        + std::to_string(info.param.orientation);
}

// Where the pixel shown at (x, y) of a picture stored width x height and tagged with an EXIF
// orientation (1-8) is stored.
std::pair<int, int> storedPosition(int orientation, int x, int y, int width, int height);

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// One Exif or IPTC value to write, e.g. { "Exif.Photo.FNumber", "28/10" }; the type is the tag's
// usual one unless given (tags exiv2 may not know, such as the offset times, need it).
inline constexpr int exifAscii = 2; // Exiv2::asciiString

struct Tag {
    std::string key;
    std::string value;
    std::optional<int> exiv2Type = std::nullopt;
};
// Writes the tags into the file's metadata, and an embedded Exif thumbnail when given.
void writeMetadata(const QString& path, const std::vector<Tag>& tags, const QByteArray& exifThumbnail = {});

// A photo as a camera writes it: a JPEG of width x height (red left half, blue right) with the
// camera's Exif: make, model, lens, aperture f/4, 1/250 s, ISO 400, 105 mm, and the capture time
// 2024-06-01 14:32:10 at +02:00.
struct Camera {
    std::string make = "Canon";
    std::string model = "Canon EOS R5";
    std::string lens = "RF24-105mm F4 L IS USM";
};
void writeCameraPhoto(const QString& path, int width, int height, const Camera& camera = {});

// A JPEG whose start-of-frame claims width x height, and a PNG whose (well-formed) header does; no
// pixel data that could fill them follows.
QByteArray jpegClaiming(int width, int height);
QByteArray pngClaiming(int width, int height);
// A small PNG with a text chunk after its header whose length field claims `length` bytes.
QByteArray pngWithChunkClaiming(std::uint32_t length);

// A video of `seconds` at framesPerSecond, mpeg4 in the container of format ("mp4", "mov"): frames
// before `switchAt` seconds are red on the left and blue on the right, later ones all green. Only
// the first frame is a key frame. rotation, when given, is stored as the track's display matrix
// made by av_display_rotation_set(): 90 gives the matrix a phone writes when held upright.
void writeVideo(const QString& path, const char* format, int width, int height, double seconds, double switchAt,
    std::optional<double> rotation = std::nullopt, int framesPerSecond = 10);

// A tone of `seconds` in the container of format ("flac", "wav"), with the given JPEG as attached
// cover art when not empty (FLAC only).
void writeAudio(const QString& path, const char* format, double seconds, const QByteArray& coverJpeg = {});

// A Matroska file of one second: an MJPEG video track of width x height at 10 frames per second,
// two mono PCM audio tracks in the languages given (empty for none) and one chapter per start
// time, titled where a title is given (an empty title writes none).
struct Chapter {
    double start = 0;
    std::string title;
};
void writeTracksAndChapters(const QString& path, int width, int height, const std::vector<std::string>& languages,
    const std::vector<Chapter>& chapters);

} // namespace MediaFixtures
