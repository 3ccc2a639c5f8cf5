#pragma once

// Shrinking and turning decoded pixels without building an image pipeline: what the thumbnail of
// a plain JPEG needs once libjpeg has decoded it (possibly already shrunk by 2, 4 or 8). The
// reduction is a separable Lanczos (a = 3) filter sampled at pixel centres, so the result looks like
// libvips' own thumbnailer on the same pixels.
// Stateless functions; any thread. Internal to Branwick.

#include "PixelBuffer.h"

#include <optional>

namespace Branwick::PixelResize {

// The size a thumbnail of at most maxPixel on its longer side has for an image of width x height:
// the longer side becomes maxPixel, the other is scaled by the same factor and rounded to the
// nearest pixel (at least 1). Images that already fit keep their size (thumbnails never enlarge).
// A zero size when a side or maxPixel is not positive.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};
Size fittedSize(int width, int height, int maxPixel);

// The image reduced to exactly width x height (each no larger than the source's; the same size
// gives a copy). Absent when the source is not consistent or a size is out of range. A reduction by
// more than four first averages whole blocks of pixels, as libvips does.
std::optional<PixelBuffer> reduced(const PixelBuffer& source, int width, int height);

// The image turned upright from an EXIF orientation (1-8); other values, and buffers that are not
// consistent, leave it as it is.
PixelBuffer oriented(PixelBuffer image, long orientation);

} // namespace Branwick::PixelResize
