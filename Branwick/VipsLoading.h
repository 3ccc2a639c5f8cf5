#pragma once

// Opens image files and bytes with the one libvips loader their first bytes call for. libvips' own
// detection asks every loader in turn whether it knows the file, including loaders we never let
// decode (slide scanners, ImageMagick, PDF), which open, parse and even query the file with other
// libraries before saying no: for a small JPEG that costs more than decoding it, and it shows
// untrusted files to code that has no business seeing them. Here nothing but the chosen loader
// ever reads the file.
//
// Stateless functions; any thread. Never throw.

#include "Vips.h"

#include <QByteArray>

#include <optional>

namespace Branwick::VipsLoading {

// The formats read by the loaders we allow.
enum class Format { jpeg, png, gif, tiff, webp, heif, jxl, jp2k };

// The format the first bytes announce (32 are enough); none for anything else.
std::optional<Format> sniff(const QByteArray& head);
// The same for the first bytes of the file at path; none when it cannot be read.
std::optional<Format> sniffFile(const QByteArray& path);

struct LoadOptions {
    // Decode this many times smaller where the loader can (JPEG by 1, 2, 4 or 8; WebP by any
    // factor); other loaders decode at full size.
    double shrink = 1;
    // A HEIF file's embedded thumbnail image instead of its main image.
    bool heifThumbnail = false;
    // Truncated data fails instead of leaving the rest of the picture grey.
    bool failOnTruncation = false;
};

// A lazily decoded image, read sequentially (each region once, top to bottom). Null when the
// loader refuses the data. Buffer loads read bytes in place: keep them alive as long as the image.
VipsRef loadFile(const QByteArray& path, Format format, const LoadOptions& options = {});
VipsRef loadBuffer(const QByteArray& bytes, Format format, const LoadOptions& options = {});

} // namespace Branwick::VipsLoading
