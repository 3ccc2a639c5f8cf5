/*
 * Turns an image clockwise in quarter turns by copying each pixel to its computed place in a new
 * buffer; an inconsistent image gives no result.
 */
#include "ImageRotation.h"

#include <cstring>

namespace Branwick::ImageRotation {

int quarterTurns(std::int64_t rotation)
{
    // % keeps the sign of a negative rotation, so -1 becomes -1 + 4 = 3. Reducing before adding
    // also avoids overflow at the extremes.
    return int(((rotation % 4) + 4) % 4);
}

std::optional<RgbaImage> rotate(RgbaImage image, std::int64_t rotation)
{
    if (!image.isConsistent())
        return std::nullopt;
    const int turns = quarterTurns(rotation);
    if (turns == 0)
        return image;

    const int width = image.width;
    const int height = image.height;
    RgbaImage turned;
    turned.width = turns == 2 ? width : height;
    turned.height = turns == 2 ? height : width;
    // The result's rows are packed without padding, whatever the source's row length, so source
    // and target offsets use their own bytesPerRow.
    turned.bytesPerRow = turned.width * RgbaImage::bytesPerPixel;
    turned.pixels.resize(std::size_t(turned.byteCost()));

    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = image.pixels.data() + std::size_t(y) * std::size_t(image.bytesPerRow);
        for (int x = 0; x < width; ++x) {
            int toX = 0;
            int toY = 0;
            switch (turns) {
            // In an image 3 wide and 2 high, the top left pixel moves to (1, 0), the top right
            // corner of the 2 x 3 result.
            case 1:
                toX = height - 1 - y;
                toY = x;
                break;
            case 2:
                toX = width - 1 - x;
                toY = height - 1 - y;
                break;
            default:
                toX = y;
                toY = width - 1 - x;
                break;
            }
            std::uint8_t* target = turned.pixels.data() + std::size_t(toY) * std::size_t(turned.bytesPerRow)
                + std::size_t(toX) * RgbaImage::bytesPerPixel;
            std::memcpy(target, source + std::size_t(x) * RgbaImage::bytesPerPixel, RgbaImage::bytesPerPixel);
        }
    }
    return turned;
}

} // namespace Branwick::ImageRotation
