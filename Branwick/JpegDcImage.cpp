#include "JpegDcImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Branwick::JpegDcImage {

namespace {

// Codes up to this long are looked up in one step; longer ones, rare in photos, go through the
// canonical code ranges.
constexpr int dcLookupBits = 9;
constexpr int acLookupBits = 11;
constexpr int acGroupBits = 12;

// A table's codes by length, for the codes the lookup tables leave out.
struct CodeRanges {
    std::array<int, 18> last {}; // last[n]: the largest n-bit code, -1 when there is none
    std::array<int, 17> offset {}; // symbols index of the first n-bit code, minus that code
    const std::vector<std::uint8_t>* symbols = nullptr;

    // The symbol of the code at the top of sixteen bits of lookahead, and the code's length.
    bool find(unsigned lookahead16, int& length, int& symbol) const
    {
        for (int n = 1; n <= 16; ++n) {
            const int code = int(lookahead16 >> (16 - n));
            if (code <= last[n]) {
                length = n;
                symbol = (*symbols)[std::size_t(code + offset[n])];
                return true;
            }
        }
        return false;
    }
};

// Canonical codes as a DHT segment assigns them: false for a table that is no prefix code (codes
// outrunning their length, all-ones codes), which libjpeg refuses as well.
bool makeRanges(const HuffmanTable& table, CodeRanges& ranges)
{
    int total = 0;
    for (int n = 1; n <= 16; ++n)
        total += table.counts[std::size_t(n)];
    if (total == 0 || total > 256 || std::size_t(total) != table.symbols.size())
        return false;
    int code = 0;
    int index = 0;
    for (int n = 1; n <= 16; ++n) {
        const int count = table.counts[std::size_t(n)];
        ranges.offset[std::size_t(n)] = index - code;
        code += count;
        index += count;
        if (code >= (1 << n))
            return false;
        ranges.last[std::size_t(n)] = count > 0 ? code - 1 : -1;
        code <<= 1;
    }
    ranges.last[17] = -1;
    ranges.symbols = &table.symbols;
    return true;
}

// Calls each(code, length, symbol) for every code of the table, in order.
template <class Each> void forEachCode(const HuffmanTable& table, Each each)
{
    int code = 0;
    std::size_t index = 0;
    for (int n = 1; n <= 16; ++n) {
        for (int i = 0; i < table.counts[std::size_t(n)]; ++i)
            each(code++, n, table.symbols[index++]);
        code <<= 1;
    }
}

// The bits in hand, most significant first. The decoding loops keep it in a local variable, so
// that it lives in registers rather than being written back after every symbol.
struct Bits {
    std::uint64_t accumulator = 0; // the next bits, left aligned; below them zeros or the start of the bits after
    int buffered = 0; // how many of the accumulator's bits are the data's (or padding)

    unsigned peek(int count) const { return unsigned(accumulator >> (64 - count)); }
    void drop(int count)
    {
        accumulator <<= count;
        buffered -= count;
    }
    int take(int count)
    {
        const int value = int(peek(count));
        drop(count);
        return value;
    }
};

// Decodes the symbols of one table: (length << 8) | symbol for codes of up to lookupBits bits in
// one step, the longer ones by their ranges.
template <int lookupBits> struct SymbolDecoder {
    std::array<std::uint16_t, 1 << lookupBits> lookup {};
    CodeRanges ranges;

    bool build(const HuffmanTable& table)
    {
        if (!makeRanges(table, ranges))
            return false;
        forEachCode(table, [&](int code, int length, std::uint8_t symbol) {
            if (length > lookupBits)
                return;
            const int shift = lookupBits - length;
            for (int tail = 0; tail < (1 << shift); ++tail)
                lookup[std::size_t((code << shift) | tail)] = std::uint16_t((length << 8) | symbol);
        });
        return true;
    }

    // The next symbol, its code taken from bits (which must hold at least 16); false for a code the
    // table does not hold.
    bool read(Bits& bits, int& symbol) const
    {
        int length;
        if (const std::uint16_t entry = lookup[bits.peek(lookupBits)]) {
            length = entry >> 8;
            symbol = entry & 0xFF;
        } else if (!ranges.find(bits.peek(16), length, symbol)) {
            return false;
        }
        bits.drop(length);
        return true;
    }
};

// What skipping an AC symbol takes: the code's length plus its magnitude bits, and how far it
// moves along the block (the run plus one, 16 for a run of sixteen zeros, 64 for the block's end).
struct AcStep {
    int bits = 0;
    int advance = 0;
};

AcStep acStep(int length, std::uint8_t symbol)
{
    const int size = symbol & 15;
    const int run = symbol >> 4;
    if (size != 0)
        return { length + size, run + 1 };
    return { length, run == 15 ? 16 : 64 };
}

// Steps over the AC symbols of the blocks whose mean is all that is wanted, several at a time: an
// entry for each value of the next acGroupBits bits gives the bits and the advance along the block
// of as many whole symbols (codes and their magnitude bits) as those bits hold. Entries are 16 bits,
// so that the tables of a scan's two AC tables stay in the first-level cache beside the data.
struct AcTable {
    // An entry's fields: the bits taken (4 bits), the advance (6 bits, 63 for any that ends the
    // block), and the largest position along the block the group may start at (6 bits: past it the
    // block ends before the group's last symbol). Nothing may start at 0, which marks the values
    // whose first code is longer than the bits, or whose first symbol takes more than 15 bits:
    // those, rare, are read one symbol at a time.
    static constexpr int advanceShift = 4;
    static constexpr int lastStartShift = 10;
    static constexpr int maxGroupBits = 15; // three steps fit in what a fill leaves

    std::array<std::uint16_t, 1 << acGroupBits> groups {};
    SymbolDecoder<acLookupBits> symbols; // for the longer codes, and the blocks whose values are wanted

    bool build(const HuffmanTable& table)
    {
        if (!symbols.build(table))
            return false;
        for (unsigned value = 0; value < groups.size(); ++value) {
            int used = 0; // bits of value taken by the group so far
            int advance = 0;
            int beforeLast = 0; // the advance without the last symbol
            int count = 0;
            // Stops at a code the bits do not hold, at the block's end, and once the group could
            // no longer fit in any block (it moves at least one place from the block's second).
            while (advance < 63) {
                const int available = acGroupBits - used;
                const unsigned lookahead = (value << (16 - acGroupBits + used)) & 0xFFFF;
                int length;
                int symbol;
                if (!symbols.ranges.find(lookahead, length, symbol) || length > available)
                    break;
                const AcStep step = acStep(length, std::uint8_t(symbol));
                if (used + step.bits > (count == 0 ? maxGroupBits : acGroupBits))
                    break;
                ++count;
                beforeLast = advance;
                advance += step.advance;
                used += step.bits;
                if (step.advance == 64)
                    break;
            }
            if (count > 0)
                groups[value] = std::uint16_t(
                    used | (std::min(advance, 63) << advanceShift) | ((63 - beforeLast) << lastStartShift));
        }
        return true;
    }
};

std::uint64_t bigEndian64(const std::uint8_t* bytes)
{
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap64(value);
}

bool hasFFByte(std::uint64_t value)
{
    const std::uint64_t inverted = ~value;
    return ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
}

// The entropy-coded bytes turned into bits: byte stuffing undone, and zero bits supplied past a
// marker or the end of the file, counted so that using them is noticed.
class BitReader {
public:
    BitReader(std::span<const std::uint8_t> buffered, const Read& read)
        : position(buffered.data())
        , end(buffered.data() + buffered.size())
        , reader(read)
    {
    }

    // Tops bits up to 56 or more (at most 63), from however many there are.
    void fill(Bits& bits)
    {
        if (end - position >= 8) {
            const std::uint64_t next = bigEndian64(position);
            if (!hasFFByte(next)) {
                // Whole bytes, and below them what fits of the byte after them, which the next
                // fill puts in the same place again.
                bits.accumulator |= next >> bits.buffered;
                position += (63 - bits.buffered) >> 3;
                bits.buffered |= 56;
                return;
            }
        }
        bits = fillSlowly(bits);
    }

    // True when bits past a marker or the end of the data were used: the data ended early.
    bool overran(const Bits& bits) const { return bits.buffered < padding; }

    // At a restart interval's end: what is left of the last byte is filler, and the next thing in
    // the data must be restart marker number (0…7). False for anything else.
    bool restart(Bits& bits, int number)
    {
        bits = {};
        padding = 0;
        atMarker = false;
        // Fill bytes (0xFF) may stand before a marker.
        while (true) {
            if (!ensure(2))
                return false;
            if (position[0] != 0xFF)
                return false;
            if (position[1] != 0xFF)
                break;
            ++position;
        }
        if (position[1] != 0xD0 + number)
            return false;
        position += 2;
        return true;
    }

private:
    // Byte by byte, for stuffed bytes, markers, and the ends of the buffer and the file. Takes and
    // gives the bits by value, so that the caller's copy never has its address taken.
    [[gnu::noinline]] Bits fillSlowly(Bits bits)
    {
        while (bits.buffered < 56) {
            if (atMarker || !ensure(1)) {
                atMarker = true;
                bits.buffered += 8;
                padding += 8;
                continue;
            }
            const std::uint8_t byte = *position;
            if (byte != 0xFF) {
                append(bits, byte);
                ++position;
                continue;
            }
            if (!ensure(2)) {
                atMarker = true;
                continue;
            }
            if (position[1] == 0x00) {
                append(bits, 0xFF);
                position += 2;
            } else if (position[1] == 0xFF) {
                ++position; // a fill byte
            } else {
                atMarker = true; // left in place for restart()
            }
        }
        return bits;
    }

    static void append(Bits& bits, std::uint8_t byte)
    {
        bits.accumulator |= std::uint64_t(byte) << (56 - bits.buffered);
        bits.buffered += 8;
    }

    // At least count bytes from position on, reading more of the file when needed.
    bool ensure(std::ptrdiff_t count)
    {
        while (end - position < count) {
            if (finished || !reader)
                return false;
            if (storage.empty())
                storage.resize(blockSize);
            const std::size_t kept = std::size_t(end - position);
            std::memmove(storage.data(), position, kept);
            const std::size_t added = reader(std::span<std::uint8_t>(storage.data() + kept, storage.size() - kept));
            position = storage.data();
            end = position + kept + std::min(added, storage.size() - kept);
            if (added == 0)
                finished = true;
        }
        return true;
    }

    static constexpr std::size_t blockSize = 256 * 1024;

    int padding = 0; // how many of the bits in hand, at their end, are zeros supplied past the data
    bool atMarker = false;
    const std::uint8_t* position;
    const std::uint8_t* end;
    const Read& reader;
    std::vector<std::uint8_t> storage;
    bool finished = false;
};

int ceilDiv(std::int64_t a, std::int64_t b)
{
    return int((a + b - 1) / b);
}

std::uint8_t sample(std::int64_t centred)
{
    return std::uint8_t(std::clamp<std::int64_t>(centred + 128, 0, 255));
}

std::int64_t descaled(std::int64_t value, int bits)
{
    return (value + (std::int64_t(1) << (bits - 1))) >> bits;
}

// Where each coefficient of the data's zigzag order sits in the block. A run past the end lands on
// the last one, as libjpeg lets it.
constexpr std::array<std::uint8_t, 80> naturalOrder { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19,
    26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44,
    51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
    63, 63, 63, 63 };

// The four 4×4 quadrant means of a block, from its dequantized coefficients, in libjpeg's fixed
// point (13 fraction bits, 2 more kept between the passes): the columns, then the two rows. On each
// axis only coefficients 1, 3, 5 and 7 tell one half from the other.
struct QuadrantTransform {
    static constexpr int fractionBits = 13;
    static constexpr int keptBits = 2;
    std::array<std::int64_t, 8> weights {}; // of coefficient u, for odd u

    QuadrantTransform()
    {
        // √2 · Σ cos((2x + 1)uπ/16) over the first half's four samples, rounded as a magnitude.
        for (int u = 1; u < 8; u += 2) {
            double sum = 0;
            for (int x = 0; x < 4; ++x)
                sum += std::cos((2 * x + 1) * u * M_PI / 16);
            const double weight = std::sqrt(2.0) * sum;
            const auto magnitude = std::int64_t(std::abs(weight) * (1 << fractionBits) + 0.5);
            weights[std::size_t(u)] = weight < 0 ? -magnitude : magnitude;
        }
    }

    // The means of the first and second half along one axis, from value(u) for u = 0…7 along it,
    // each shifted down by bits, rounded.
    template <class Value> std::pair<std::int64_t, std::int64_t> halves(Value value, int bits) const
    {
        const std::int64_t even = value(0) * (std::int64_t(1) << (fractionBits + 2));
        std::int64_t odd = 0;
        for (int u = 1; u < 8; u += 2)
            odd += value(u) * weights[std::size_t(u)];
        return { descaled(even + odd, bits), descaled(even - odd, bits) };
    }

    // out[row * 2 + column] from coefficients and quantizers in natural order.
    void apply(const std::array<std::int16_t, 64>& coefficients, const std::array<std::uint16_t, 64>& quantizers,
        std::array<std::uint8_t, 4>& out) const
    {
        std::array<std::array<std::int64_t, 8>, 2> rows {}; // [row half][column]
        for (int column : { 0, 1, 3, 5, 7 }) {
            const auto [top, bottom] = halves(
                [&](int row) {
                    const std::size_t i = std::size_t(row * 8 + column);
                    return std::int64_t(coefficients[i]) * quantizers[i];
                },
                fractionBits - keptBits + 2);
            rows[0][std::size_t(column)] = top;
            rows[1][std::size_t(column)] = bottom;
        }
        for (int row = 0; row < 2; ++row) {
            const std::array<std::int64_t, 8>& values = rows[std::size_t(row)];
            const auto [left, right]
                = halves([&](int u) { return values[std::size_t(u)]; }, fractionBits + keptBits + 3 + 2);
            out[std::size_t(row * 2)] = sample(left);
            out[std::size_t(row * 2 + 1)] = sample(right);
        }
    }
};

// One component of the scan as it is decoded: its tables, its blocks per MCU, and its samples as
// libjpeg's eighth-size decode makes them: one per block (the mean), or two by two per block where
// the component is subsampled on both axes and libjpeg keeps the detail that fits.
struct Unit {
    const Component* component = nullptr;
    int horizontal = 1; // blocks per MCU
    int vertical = 1;
    int scale = 1; // samples per block on each side
    // Shared by the units whose component uses the same table: Cb and Cr mostly do, and one copy
    // leaves more of the first-level cache to the other tables and the data.
    const SymbolDecoder<dcLookupBits>* dc = nullptr;
    const AcTable* ac = nullptr;
    std::uint32_t prediction = 0; // wraps, as libjpeg lets a run of damaged differences wrap
    int width = 0; // samples per row, MCU padding included
    std::vector<std::uint8_t> samples;
};

class ScanDecoder {
public:
    ScanDecoder(const Scan& scan, std::span<const std::uint8_t> buffered, const Read& read)
        : scan(scan)
        , reader(buffered, read)
    {
    }

    bool prepare()
    {
        const std::size_t count = scan.components.size();
        // JPEG's own limit on each side.
        if (scan.width <= 0 || scan.height <= 0 || scan.width > 65535 || scan.height > 65535)
            return false;
        if (!(count == 1 && scan.space == ColorSpace::grey) && !(count == 3 && scan.space != ColorSpace::grey))
            return false;
        for (const Component& component : scan.components) {
            if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 || component.vertical > 4
                || !component.dc || !component.ac || component.frameIndex < 0
                || std::size_t(component.frameIndex) >= count)
                return false;
            maxHorizontal = std::max(maxHorizontal, component.horizontal);
            maxVertical = std::max(maxVertical, component.vertical);
        }
        // A scan of one component has one block per MCU, whatever its sampling factors.
        const bool interleaved = count > 1;
        if (interleaved) {
            mcuColumns = ceilDiv(scan.width, 8 * maxHorizontal);
            mcuRows = ceilDiv(scan.height, 8 * maxVertical);
        } else {
            mcuColumns = ceilDiv(scan.width, 8);
            mcuRows = ceilDiv(scan.height, 8);
        }
        int blocksPerMcu = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const Component& component = scan.components[i];
            if (maxHorizontal % component.horizontal != 0 || maxVertical % component.vertical != 0)
                return false;
            for (std::size_t j = 0; j < i; ++j)
                if (scan.components[j].frameIndex == component.frameIndex)
                    return false;
            Unit& unit = units[i];
            unit.component = &component;
            unit.dc = dcTableFor(*component.dc);
            unit.ac = acTableFor(*component.ac);
            if (!unit.dc || !unit.ac)
                return false;
            // A DC category above 15 has no meaning; libjpeg refuses the table too.
            if (std::any_of(component.dc->symbols.begin(), component.dc->symbols.end(),
                    [](std::uint8_t symbol) { return symbol > 15; }))
                return false;
            unit.horizontal = interleaved ? component.horizontal : 1;
            unit.vertical = interleaved ? component.vertical : 1;
            blocksPerMcu += unit.horizontal * unit.vertical;
            // libjpeg's rule for how finely it decodes a subsampled component at this scale.
            while (interleaved && unit.scale < 8 && maxHorizontal % (component.horizontal * unit.scale * 2) == 0
                && maxVertical % (component.vertical * unit.scale * 2) == 0)
                unit.scale *= 2;
            if (unit.scale > 2)
                return false;
            unit.width = mcuColumns * unit.horizontal * unit.scale;
            unit.samples.resize(std::size_t(unit.width) * std::size_t(mcuRows * unit.vertical * unit.scale));
        }
        return blocksPerMcu <= 10; // the most a JPEG MCU may hold
    }

    bool decodeScan()
    {
        const std::size_t count = scan.components.size();
        int untilRestart = scan.restartInterval;
        int restartNumber = 0;
        Bits bits;
        for (int row = 0; row < mcuRows; ++row) {
            for (int column = 0; column < mcuColumns; ++column) {
                if (scan.restartInterval > 0) {
                    if (untilRestart == 0) {
                        if (!reader.restart(bits, restartNumber))
                            return false;
                        restartNumber = (restartNumber + 1) & 7;
                        untilRestart = scan.restartInterval;
                        for (std::size_t i = 0; i < count; ++i)
                            units[i].prediction = 0;
                    }
                    --untilRestart;
                }
                for (std::size_t i = 0; i < count; ++i) {
                    Unit& unit = units[i];
                    for (int y = 0; y < unit.vertical; ++y) {
                        for (int x = 0; x < unit.horizontal; ++x) {
                            const std::size_t left = std::size_t((column * unit.horizontal + x) * unit.scale);
                            const std::size_t top = std::size_t((row * unit.vertical + y) * unit.scale);
                            std::uint8_t* out = unit.samples.data() + top * std::size_t(unit.width) + left;
                            if (!(unit.scale == 1 ? blockMean(bits, unit, *out) : blockQuadrants(bits, unit, out)))
                                return false;
                        }
                    }
                }
                // Past the data's end the reader supplies zeros: stop at the first MCU that used them
                // rather than decode a claimed gigapixel of nothing.
                if (reader.overran(bits))
                    return false;
            }
        }
        return true;
    }

    PixelBuffer output() const
    {
        PixelBuffer image;
        image.width = ceilDiv(scan.width, 8);
        image.height = ceilDiv(scan.height, 8);
        image.bands = scan.space == ColorSpace::grey ? 1 : 3;
        image.pixels.resize(image.rowBytes() * std::size_t(image.height));
        // Row by row, each component's row at the output width in frame order, repeated where it has
        // fewer samples (libjpeg does no smoothing at this scale); rows where the samples are used as
        // they are come straight from the component.
        const auto width = std::size_t(image.width);
        std::array<std::vector<std::uint8_t>, 3> widened;
        std::array<const std::uint8_t*, 3> rows {};
        for (int y = 0; y < image.height; ++y) {
            for (std::size_t i = 0; i < scan.components.size(); ++i) {
                const Unit& unit = units[i];
                const int across = maxHorizontal / (unit.component->horizontal * unit.scale);
                const int down = maxVertical / (unit.component->vertical * unit.scale);
                const std::uint8_t* in = unit.samples.data() + std::size_t(y / down) * std::size_t(unit.width);
                const auto band = std::size_t(unit.component->frameIndex);
                if (across == 1) {
                    rows[band] = in;
                    continue;
                }
                std::vector<std::uint8_t>& row = widened[band];
                row.resize(width);
                for (std::size_t x = 0, from = 0; x < width; ++from) {
                    for (int repeat = 0; repeat < across && x < width; ++repeat)
                        row[x++] = in[from];
                }
                rows[band] = row.data();
            }
            std::uint8_t* out = image.pixels.data() + std::size_t(y) * image.rowBytes();
            if (scan.space == ColorSpace::grey) {
                std::copy_n(rows[0], width, out);
            } else if (scan.space == ColorSpace::rgb) {
                for (std::size_t x = 0; x < width; ++x) {
                    out[3 * x] = rows[0][x];
                    out[3 * x + 1] = rows[1][x];
                    out[3 * x + 2] = rows[2][x];
                }
            } else {
                toRGB(rows[0], rows[1], rows[2], out, width);
            }
        }
        return image;
    }

private:
    // The lookup built from a table, built on first use; none when the table is no prefix code.
    const SymbolDecoder<dcLookupBits>* dcTableFor(const HuffmanTable& table)
    {
        return builtFor(table, dcSources, dcTables);
    }
    const AcTable* acTableFor(const HuffmanTable& table) { return builtFor(table, acSources, acTables); }
    template <class Built>
    static const Built* builtFor(
        const HuffmanTable& table, std::array<const HuffmanTable*, 3>& sources, std::array<Built, 3>& built)
    {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (sources[i] == &table)
                return &built[i];
            if (!sources[i]) {
                if (!built[i].build(table))
                    return nullptr;
                sources[i] = &table;
                return &built[i];
            }
        }
        return nullptr;
    }

    // The next DC difference's category and value, added to the unit's prediction: the block's DC
    // coefficient.
    bool dcCoefficient(Bits& bits, Unit& unit, std::int16_t& coefficient)
    {
        if (bits.buffered < 32)
            reader.fill(bits);
        // The code and the value taken in one shift, where the code is short enough to look up.
        int category;
        if (const std::uint16_t entry = unit.dc->lookup[bits.peek(dcLookupBits)]) {
            category = entry & 15; // the tables' categories are checked
            const int length = (entry >> 8) + category;
            const int value = int(bits.peek(length)) & ((1 << category) - 1);
            bits.drop(length);
            unit.prediction += std::uint32_t(extendedOrZero(value, category));
        } else {
            if (!unit.dc->read(bits, category))
                return false;
            if (category > 0)
                unit.prediction += std::uint32_t(extended(bits.take(category), category));
        }
        coefficient = std::int16_t(std::uint16_t(unit.prediction));
        return true;
    }

    static int extended(int value, int size) { return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value; }
    // The same, and 0 for a size of 0.
    static int extendedOrZero(int value, int size)
    {
        return value < ((1 << size) >> 1) ? value - (1 << size) + 1 : value;
    }

    // A block whose mean is all that is wanted: its AC coefficients are stepped over, only their
    // codes' and values' lengths read.
    bool blockMean(Bits& bits, Unit& unit, std::uint8_t& out)
    {
        std::int16_t coefficient;
        if (!dcCoefficient(bits, unit, coefficient))
            return false;
        // libjpeg's 1×1 transform: an eighth of the dequantized coefficient, rounded, centred.
        out = sample(descaled(std::int64_t(coefficient) * unit.component->quantizers[0], 3));
        // Three steps to a fill.
        const AcTable& table = *unit.ac;
        int k = 1;
        while (true) {
            reader.fill(bits);
            for (int step = 0; step < 3; ++step) {
                const unsigned entry = table.groups[bits.peek(acGroupBits)];
                if (k <= int(entry >> AcTable::lastStartShift)) {
                    bits.drop(int(entry & 15));
                    k += int((entry >> AcTable::advanceShift) & 63);
                } else if (!longSymbol(bits, table, k)) {
                    return false;
                }
                if (k >= 64)
                    return true;
            }
        }
    }

    // One symbol stepped over: one whose code is longer than a group's bits, or that takes more bits
    // than a group may, or at the block's end. It may take 31 bits, so the bits are topped up again
    // after it for the step that follows.
    bool longSymbol(Bits& bits, const AcTable& table, int& k)
    {
        reader.fill(bits);
        int symbol;
        if (!table.symbols.read(bits, symbol))
            return false;
        const AcStep step = acStep(0, std::uint8_t(symbol)); // the code is read already
        bits.drop(step.bits);
        k += step.advance;
        reader.fill(bits);
        return true;
    }

    // A block decoded in full and brought to its four quadrant means, written two by two at out.
    bool blockQuadrants(Bits& bits, Unit& unit, std::uint8_t* out)
    {
        std::array<std::int16_t, 64> coefficients {};
        if (!dcCoefficient(bits, unit, coefficients[0]))
            return false;
        const SymbolDecoder<acLookupBits>& table = unit.ac->symbols;
        for (int k = 1; k < 64; ++k) {
            if (bits.buffered < 32)
                reader.fill(bits);
            int symbol;
            if (!table.read(bits, symbol))
                return false;
            const int size = symbol & 15;
            const int run = symbol >> 4;
            if (size == 0) {
                if (run != 15)
                    break;
                k += 15;
                continue;
            }
            k += run;
            coefficients[naturalOrder[std::size_t(k)]] = std::int16_t(extended(bits.take(size), size));
        }
        static const QuadrantTransform transform;
        std::array<std::uint8_t, 4> quadrants;
        transform.apply(coefficients, unit.component->quantizers, quadrants);
        out[0] = quadrants[0];
        out[1] = quadrants[1];
        out[unit.width] = quadrants[2];
        out[unit.width + 1] = quadrants[3];
        return true;
    }

    // JFIF's YCbCr to RGB in 16-bit fixed point, rounded as libjpeg rounds it, so that the pixels
    // are the same as its own.
    static void toRGB(const std::uint8_t* luma, const std::uint8_t* blue, const std::uint8_t* red, std::uint8_t* out,
        std::size_t count)
    {
        struct Tables {
            std::array<int, 256> redFromCr, blueFromCb, greenFromCb, greenFromCr;
        };
        static const Tables tables = [] {
            Tables t;
            auto fixed = [](double x) { return int(x * 65536.0 + 0.5); };
            for (int i = 0; i < 256; ++i) {
                const int x = i - 128;
                t.redFromCr[std::size_t(i)] = (fixed(1.40200) * x + 32768) >> 16;
                t.blueFromCb[std::size_t(i)] = (fixed(1.77200) * x + 32768) >> 16;
                t.greenFromCb[std::size_t(i)] = -fixed(0.34414) * x;
                t.greenFromCr[std::size_t(i)] = -fixed(0.71414) * x + 32768;
            }
            return t;
        }();
        auto clamped = [](int value) { return std::uint8_t(std::clamp(value, 0, 255)); };
        for (std::size_t p = 0; p < count; ++p) {
            const int y = luma[p];
            out[3 * p] = clamped(y + tables.redFromCr[red[p]]);
            out[3 * p + 1] = clamped(y + ((tables.greenFromCb[blue[p]] + tables.greenFromCr[red[p]]) >> 16));
            out[3 * p + 2] = clamped(y + tables.blueFromCb[blue[p]]);
        }
    }

    const Scan& scan;
    BitReader reader;
    int maxHorizontal = 1;
    int maxVertical = 1;
    int mcuColumns = 0;
    int mcuRows = 0;
    std::array<Unit, 3> units;
    std::array<const HuffmanTable*, 3> dcSources {};
    std::array<SymbolDecoder<dcLookupBits>, 3> dcTables;
    std::array<const HuffmanTable*, 3> acSources {};
    std::array<AcTable, 3> acTables;
};

} // namespace

std::optional<PixelBuffer> decode(const Scan& scan, std::span<const std::uint8_t> buffered, const Read& read)
{
    ScanDecoder decoder(scan, buffered, read);
    if (!decoder.prepare() || !decoder.decodeScan())
        return std::nullopt;
    return decoder.output();
}

} // namespace Branwick::JpegDcImage
