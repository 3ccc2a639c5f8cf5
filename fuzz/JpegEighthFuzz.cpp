// Feeds arbitrary bytes to the eighth-size JPEG decode, which reads the entropy-coded data itself
// (Huffman tables, restart markers, byte stuffing) once libjpeg has read the headers. A custom
// mutator also hands over well-formed JPEGs of every sampling layout and restart interval, with
// the layout taken from the input, which raw mutation then damages.

#include "Branwick/JpegDecoding.h"

#include "FuzzMutation.h"
#include "MediaFixtures.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <random>

using namespace Branwick;

namespace {

QByteArray wellFormed(const uint8_t* data, size_t size, std::minstd_rand& random)
{
    uint8_t bytes[7];
    for (size_t i = 0; i < std::size(bytes); ++i)
        bytes[i] = i < size ? data[i] : uint8_t(random());
    auto byte = [&](size_t i) { return bytes[i]; };
    MediaFixtures::JpegLayout layout;
    const int samplings[][2] = { { 1, 1 }, { 2, 1 }, { 1, 2 }, { 2, 2 }, { 4, 1 }, { 3, 1 } };
    const int* sampling = samplings[byte(0) % std::size(samplings)];
    layout.bands = byte(1) % 4 == 0 ? 1 : 3;
    layout.rgb = byte(1) % 4 == 1;
    layout.crOnLumaTables = (byte(1) & 4) != 0;
    layout.horizontal = sampling[0];
    layout.vertical = sampling[1];
    layout.restartInterval = byte(2) % 3 == 0 ? 0 : byte(2) % 9;
    layout.quality = 5 + byte(3) % 96;
    layout.seed = byte(4);
    return MediaFixtures::jpegWithLayout(1 + byte(5) % 160, 1 + byte(6) % 120, layout);
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (size > 0 && random() % 4 != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    return handOver(wellFormed(data, size, random), data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<PixelBuffer> image = JpegDecoding::decodeEighthFromDc({ {}, bytes });
    if (image && !image->isConsistent())
        __builtin_trap();
    return 0;
}
