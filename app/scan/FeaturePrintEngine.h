#pragma once

// Feature prints of our own: a fixed-length float32 vector describing what a picture looks like,
// L2-normalised, so that the Euclidean distance of two prints lies between 0 (alike) and 2.
// Resized, recompressed, brightened, converted or lightly cropped and shifted copies stay close;
// unrelated pictures land far apart.
//
// The vector joins three parts, each made from a small shrink-on-load decode:
// - the luminance layout on a coarse grid, mean removed and normalised, so brightness and
//   contrast changes drop out;
// - the colour layout (two opponent channels) on a coarser grid, kept absolute, so two plain
//   pictures of different colours differ;
// - a histogram of edge directions over quadrants, which tells textures and shapes apart where
//   the layouts are smooth.
//
// Stored as JSON: {"data": base64 of the little-endian floats, "elementCount": n,
// "elementType": "float32", "revision": 1}. Stateless; any thread; never throws.

#include "ScanDecoding.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace Trovella::FeaturePrintEngine {

inline constexpr int revision = 1;
inline constexpr int elementCount = 256 + 32 + 32;
inline constexpr const char* elementType = "float32";
// Pictures are decoded at most this large on their longer side.
inline constexpr int decodeSize = 256;

struct FeaturePrint {
    std::vector<float> elements; // elementCount values, unit length (or all zero)
    bool operator==(const FeaturePrint&) const = default;
};

std::optional<FeaturePrint> fromImage(const ScanDecoding::Rgba& image);
std::optional<FeaturePrint> fromFile(const QString& path);
// From an encoded image in memory (a stored thumbnail).
std::optional<FeaturePrint> fromBytes(const QByteArray& bytes);

QByteArray toJSON(const FeaturePrint& print);
// None for anything but a print of this revision's element type and count.
std::optional<FeaturePrint> fromJSON(const QByteArray& json);

float distance(const FeaturePrint& a, const FeaturePrint& b);

} // namespace Trovella::FeaturePrintEngine
