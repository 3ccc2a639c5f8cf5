#pragma once

// Plain JPEGs read with libjpeg directly: the header (size, bands, JFIF resolution, ICC profile) and
// the pixels, decoded up to eight times smaller by the DCT's own scaling. The thumbnail path of
// most photos needs nothing more, and going around libvips keeps import workers from queueing on
// its process-wide lock. Only 8-bit grey, YCbCr and RGB files are taken; anything else (CMYK, 12-bit,
// arithmetic coding libjpeg refuses) is left to libvips.
// Stateless functions; any thread. Never throw.

#include "PixelBuffer.h"

#include <QByteArray>

#include <optional>

namespace Branwick::JpegDecoding {

// Where the JPEG is: a file (absolute path, encoded) or bytes in memory.
struct Input {
    QByteArray path;
    QByteArray bytes; // used when path is empty
};

struct Header {
    int width = 0;
    int height = 0;
    int bands = 0; // 1 (grey) or 3 (RGB), as decoded
    // From the JFIF header in pixels per millimetre; exactly 1 when unknown (libvips' convention,
    // which the properties share with the other formats).
    double xResolution = 1;
    double yResolution = 1;
    QByteArray iccProfile; // the embedded colour profile, empty when none
};

// The header of a JPEG this reader decodes; absent for anything else, including damaged headers.
std::optional<Header> readHeader(const Input& input);

// The pixels, decoded shrink (1, 2, 4 or 8) times smaller on each side (rounded up): an eighth
// through decodeEighthFromDc when it takes the file, everything else by libjpeg. Absent when the
// data is damaged beyond what libjpeg mends, ends early (no grey filler), or has an absurd number
// of progressive scans.
std::optional<PixelBuffer> decode(const Input& input, int shrink);

// The eighth-size decode from DC coefficients alone; absent for files it does not take (progressive,
// CMYK, …) and for data that is anything but well formed.
std::optional<PixelBuffer> decodeEighthFromDc(const Input& input);

} // namespace Branwick::JpegDecoding
