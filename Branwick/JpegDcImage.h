#pragma once

// A baseline JPEG decoded eight times smaller on each side, mostly from its DC coefficients alone.
// At that scale every 8×8 block becomes one pixel, its mean, which is the block's DC value: the AC
// coefficients need only be stepped over, never decoded or transformed, which is where most of a
// large photo's decoding time goes. Chroma subsampled on both axes (4:2:0) keeps two by two pixels
// per block, from the block decoded in full. Grey, YCbCr and RGB images of the usual sampling
// factors; the pixels are those of libjpeg's own eighth-size decode.
// The caller reads the headers (libjpeg does); this reads the entropy-coded data of the one scan
// that follows them. Anything it does not expect (a bad code, a missing restart marker, data that
// ends early) makes it give up, and the caller decodes the file the ordinary way, which decides
// what to mend. Reads untrusted data: every table and every byte is checked.
// Stateless functions; any thread. Never throw.

#include "PixelBuffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace Branwick::JpegDcImage {

// A Huffman table as a DHT segment holds it.
struct HuffmanTable {
    std::array<std::uint8_t, 17> counts {}; // counts[n]: how many codes are n bits long, n = 1…16
    std::vector<std::uint8_t> symbols; // in code order
};

enum class ColorSpace { grey, ycc, rgb };

// One component of the scan, in the order the scan interleaves them.
struct Component {
    int frameIndex = 0; // its place among the output bands (0 for grey, else 0…2)
    int horizontal = 1; // sampling factors, 1…4
    int vertical = 1;
    std::array<std::uint16_t, 64> quantizers {}; // the quantization table, in natural order
    const HuffmanTable* dc = nullptr;
    const HuffmanTable* ac = nullptr;
};

struct Scan {
    int width = 0; // of the whole image, in pixels
    int height = 0;
    ColorSpace space = ColorSpace::grey;
    std::vector<Component> components; // 1 for grey, else 3
    int restartInterval = 0; // MCUs between restart markers, 0 for none
};

// Reads up to the span's size of the file's next bytes into it, returning how many; 0 at the end.
using Read = std::function<std::size_t(std::span<std::uint8_t>)>;

// The image, ceil(width / 8) × ceil(height / 8), from the scan's data: the bytes already read
// (from just after the scan header) followed by whatever read gives. Absent when the scan is
// not one this decodes or the data is anything but well formed.
std::optional<PixelBuffer> decode(const Scan& scan, std::span<const std::uint8_t> buffered, const Read& read);

} // namespace Branwick::JpegDcImage
