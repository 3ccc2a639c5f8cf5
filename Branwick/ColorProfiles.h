#pragma once

// Pixels in the colour space of an embedded ICC profile (Display P3, Adobe RGB), or of linear light,
// turned into sRGB: thumbnails are shown without colour management. Transforms are made once per distinct profile
// and shared by every thread; photos of one catalogue mostly carry the same few profiles.
// Stateless for callers; any thread. Never throws.

#include "PixelBuffer.h"

#include <QByteArray>

namespace Branwick::ColorProfiles {

// Converts RGB pixels described by profile to sRGB in place, with relative colorimetric intent.
// False, with the pixels untouched, when the profile is damaged, is not an RGB profile or the image
// is not RGB.
bool convertToSRGB(PixelBuffer& image, const QByteArray& profile);

// Floating-point pixels of linear light (1.0 is white; brighter is white too) as 8-bit sRGB, any
// transparency flattened onto black. bands is 1 (grey) or 3 (RGB), plus an alpha band last when
// hasAlpha. An embedded profile describes the values as they are (mostly a linear one) and is used
// when it is a usable profile of their colour space; without one they are linear sRGB. Empty (no
// pixels) for a layout it does not know.
PixelBuffer linearToSRGB(
    const float* samples, int width, int height, int bands, bool hasAlpha, const QByteArray& profile);

} // namespace Branwick::ColorProfiles
