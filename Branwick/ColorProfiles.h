#pragma once

// Pixels in the colour space of an embedded ICC profile (Display P3, Adobe RGB) turned into sRGB:
// thumbnails are shown without colour management. Transforms are made once per distinct profile
// and shared by every thread; photos of one catalogue mostly carry the same few profiles.
// Stateless for callers; any thread. Never throws.

#include "PixelBuffer.h"

#include <QByteArray>

namespace Branwick::ColorProfiles {

// Converts RGB pixels described by profile to sRGB in place, with relative colorimetric intent.
// False, with the pixels untouched, when the profile is damaged, is not an RGB profile or the image
// is not RGB.
bool convertToSRGB(PixelBuffer& image, const QByteArray& profile);

} // namespace Branwick::ColorProfiles
