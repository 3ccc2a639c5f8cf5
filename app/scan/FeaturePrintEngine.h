#pragma once

// Feature prints of our own: a fixed-length float32 vector describing what a picture looks like,
// L2-normalised, so that the Euclidean distance of two prints lies between 0 (alike) and 2.
// Resized, recompressed, brightened, converted or lightly cropped and shifted copies stay close;
// unrelated pictures land far apart.
//
// The vector joins seven parts, made from a shrink-on-load decode, mostly squeezed onto square grids
// (so that resizing and a little trimming barely move it):
// - the light and dark layout on an 8 × 8 grid of the blurred picture, mean removed and scaled by
//   the picture's spread, so brightness and contrast changes drop out and textures stay short; the
//   outer ring, which cropping changes most, counts half;
// - the colour layout (two opponent channels) on a 3 × 3 grid, kept absolute, so two plain pictures
//   of different colours differ;
// - edge directions over the whole picture and its quadrants, which tell textures and shapes apart
//   where the layouts are smooth, and barely move when the picture shifts;
// - the spread of hues, which gain and offset leave alone, so pictures of nearly one colour still
//   tell their shades apart;
// - edge directions on a 3 × 3 grid of soft, overlapping cells fading towards the sides: where
//   the edges lie, which the whole-picture directions lose;
// - edge directions at the decoded size, for fine textures that the grids blur away;
// - where the colours lie on the 3 × 3 grid, each cell less the picture's mean colour and scaled
//   by the colours' spread, so pictures of the same colours placed differently differ.
// The edge-direction parts are square-rooted and centred, so that unrelated pictures do not agree
// merely by having edges at all.
// Then zeros up to elementCount.
//
// Stored as JSON: {"data": base64 of the little-endian floats, "elementCount": n,
// "elementType": "float32", "revision": r}. A stored print of another revision, element type or
// count does not read and is made again. Stateless; any thread; never throws.

#include "ScanDecoding.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace Trovella::FeaturePrintEngine {

inline constexpr int revision
    = 3; // 2 had 152 elements without the edge cells and fine directions; 1 was of another make
inline constexpr int elementCount = 248;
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
// Whether fromJSON reads the print; a print it does not read is stale and is made again.
bool isCurrent(const QByteArray& json);

float distance(const FeaturePrint& a, const FeaturePrint& b);

} // namespace Trovella::FeaturePrintEngine
