#pragma once

// Turns bitmaps by whole quarter turns, as items store their rotation.
// Pure functions; any thread.

#include "RgbaImage.h"

#include <cstdint>
#include <optional>

namespace Branwick::ImageRotation {

// rotation modulo 4, always in 0...3 (so -3 and 5 both give 1).
int quarterTurns(std::int64_t rotation);

// Returns image turned clockwise by rotation quarter turns (modulo 4). A rotation of 0 returns the
// image unchanged (pass it by move to avoid a copy); 1 and 3 swap width and height. The result's
// rows are packed. Absent when the image's buffer is smaller than its dimensions say.
std::optional<RgbaImage> rotate(RgbaImage image, std::int64_t rotation);

} // namespace Branwick::ImageRotation
