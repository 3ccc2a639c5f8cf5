/*
 * Reads BMP, icon, Targa and Photoshop pictures from a view of their bytes and gives either their
 * header or a decoded, shrunken image. File::open maps a file, picks the format with sniff and
 * parses the header; decode and decodeToFit differ only in the Scale they pass to decodeScaled.
 * There a format's own reader first turns the header into a small description, and its decoder
 * then feeds rows into a Shrinker, from which imageOf builds the vips image. PNG pictures inside
 * icons go to the PNG loader instead. The views borrow the caller's bytes, which must stay valid
 * during each call.
 */
#include "BitmapDecoding.h"

#include "ThumbnailEncoding.h"
#include "VipsLoading.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace Branwick::BitmapDecoding {

namespace {

// Bounds-checked reads from a byte view; a read past the end yields zeros and clears ok.
class Reader {
public:
    Reader(const uchar* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool ok() const { return m_ok; }
    std::size_t position() const { return m_position; }
    std::size_t size() const { return m_size; }
    bool seek(std::uint64_t position)
    {
        // A failed seek leaves the position where it was and marks the reader, and a later good
        // seek doesn't clear the mark. So one test of ok() after a series of reads covers them
        // all.
        if (position > m_size)
            return m_ok = false;
        m_position = std::size_t(position);
        return true;
    }
    bool skip(std::uint64_t count) { return seek(std::uint64_t(m_position) + count); }
    const uchar* take(std::size_t count)
    {
        // Subtracting from the size, not adding to the position, keeps a huge count from wrapping
        // round. The position can't exceed the size, as seek and take both see to that.
        if (!m_ok || count > m_size - m_position) {
            m_ok = false;
            return nullptr;
        }
        const uchar* at = m_data + m_position;
        m_position += count;
        return at;
    }
    std::uint32_t u8()
    {
        const uchar* at = take(1);
        return at ? at[0] : 0;
    }
    std::uint32_t le16()
    {
        const uchar* at = take(2);
        return at ? std::uint32_t(at[0] | at[1] << 8) : 0;
    }
    std::uint32_t le32()
    {
        const uchar* at = take(4);
        return at
            ? std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24
            : 0;
    }
    std::uint32_t be16()
    {
        const uchar* at = take(2);
        return at ? std::uint32_t(at[0] << 8 | at[1]) : 0;
    }
    std::uint32_t be32()
    {
        const uchar* at = take(4);
        return at ? std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3] : 0;
    }
    std::uint64_t be64()
    {
        // Two statements, because the high half has to be read before the low one.
        const std::uint64_t high = be32();
        return high << 32 | be32();
    }

private:
    const uchar* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
    bool m_ok = true;
};

// How far a picture is shrunk while it is read: for a thumbnail, by a whole factor that keeps its
// longer side at least twice maxPixel; to fit, by the smallest whole factor that brings it to at
// most maxPixel.
struct Scale {
    int maxPixel = 0;
    bool fit = false;

    // For a thumbnail, 6000 x 4000 with maxPixel 256 gives 6000 / 512 = 11 and a longer side of
    // 546. To fit, it gives 6255 / 256 = 24 and a longer side of 250. A picture that is already
    // small enough gets 1 either way.
    std::int64_t factor(std::int64_t width, std::int64_t height) const
    {
        const std::int64_t longer = std::max(width, height);
        const std::int64_t bound = std::max(1, maxPixel);
        return fit ? std::max<std::int64_t>(1, (longer + bound - 1) / bound)
                   : std::max<std::int64_t>(1, longer / (2 * bound));
    }
};

// Sums the pixels of each factor x factor block, channel by channel, so that a picture is
// shrunk while its rows arrive, in any order and one channel at a time if need be. A picture kept
// at full size is stored as it comes, a byte a channel.
class Shrinker {
public:
    Shrinker(std::int64_t width, std::int64_t height, int channels, const Scale& scale)
        : m_width(width)
        , m_height(height)
        , m_channels(channels)
        , m_factor(scale.factor(width, height))
    {
        // Rounded up so that a last, narrower block still has a place: 10 columns at a factor of 4
        // give 3 output columns.
        m_outWidth = (width + m_factor - 1) / m_factor;
        m_outHeight = (height + m_factor - 1) / m_factor;
        const std::size_t values = std::size_t(m_outWidth * m_outHeight * channels);
        // Just one of the two buffers is filled, and the other methods choose by the same test of
        // m_factor.
        if (m_factor == 1)
            m_bytes.assign(values, 0);
        else
            m_sums.assign(values, 0);
    }

    // One row of one channel (width values).
    void addChannelRow(std::int64_t y, int channel, const uchar* values)
    {
        if (y < 0 || y >= m_height)
            return;
        if (m_factor == 1) {
            uchar* row = m_bytes.data() + std::size_t(y * m_width * m_channels);
            for (std::int64_t x = 0; x < m_width; ++x)
                row[x * m_channels + channel] = values[x];
            return;
        }
        // Rows y with the same y / m_factor add to the same output row. Each source row must
        // arrive once per channel, or the sum would no longer match the pixel count that mean
        // divides by.
        std::uint64_t* row = m_sums.data() + std::size_t((y / m_factor) * m_outWidth * m_channels);
        for (std::int64_t x = 0; x < m_width; ++x)
            row[(x / m_factor) * m_channels + channel] += values[x];
    }

    // One row of interleaved pixels (width x channels values).
    void addRow(std::int64_t y, const uchar* pixels)
    {
        if (y < 0 || y >= m_height)
            return;
        if (m_factor == 1) {
            // Copies the row as it stands, so pixels must hold exactly as many channels as the
            // shrinker was made with.
            std::memcpy(
                m_bytes.data() + std::size_t(y * m_width * m_channels), pixels, std::size_t(m_width * m_channels));
            return;
        }
        std::uint64_t* row = m_sums.data() + std::size_t((y / m_factor) * m_outWidth * m_channels);
        for (std::int64_t x = 0; x < m_width; ++x) {
            std::uint64_t* sum = row + (x / m_factor) * m_channels;
            for (int c = 0; c < m_channels; ++c)
                sum[c] += pixels[x * m_channels + c];
        }
    }

    std::int64_t outWidth() const { return m_outWidth; }
    std::int64_t outHeight() const { return m_outHeight; }
    int channels() const { return m_channels; }

    // The mean of channel c at output pixel (x, y).
    uchar mean(std::int64_t x, std::int64_t y, int c) const
    {
        const std::size_t at = std::size_t((y * m_outWidth + x) * m_channels + c);
        if (m_factor == 1)
            return m_bytes[at];
        // Blocks at the right and bottom edge may be cut off: with width 10 and factor 4, the
        // third block is 10 - 8 = 2 pixels wide. Dividing by the full block size would darken
        // those edges.
        const std::int64_t blockWidth = std::min(m_factor, m_width - x * m_factor);
        const std::int64_t blockHeight = std::min(m_factor, m_height - y * m_factor);
        const std::uint64_t count = std::uint64_t(blockWidth * blockHeight);
        // Doubling both sides rounds halves up in whole numbers: a sum of 10 over 4 pixels gives
        // (20 + 4) / 8 = 3.
        return uchar((m_sums[at] * 2 + count) / (count * 2));
    }

private:
    std::int64_t m_width;
    std::int64_t m_height;
    int m_channels;
    std::int64_t m_factor = 1;
    std::int64_t m_outWidth = 0;
    std::int64_t m_outHeight = 0;
    std::vector<std::uint64_t> m_sums;
    std::vector<uchar> m_bytes;
};

// Says how imageOf reads the shrinker's channels: in the listed order, with alpha last where there
// is one. The CMYK models come out as RGB.
enum class Model { rgba, rgb, grey, greyAlpha, cmyk, cmykAlpha };

// Turns the channel means into a vips image with one to four bands. The shrinker may hold more
// channels than the model uses, as when RGBA rows are read as rgb; the surplus is ignored. Returns
// an empty reference if vips fails.
VipsRef imageOf(const Shrinker& shrinker, Model model)
{
    const bool alpha = model == Model::rgba || model == Model::greyAlpha || model == Model::cmykAlpha;
    const bool grey = model == Model::grey || model == Model::greyAlpha;
    const int bands = (grey ? 1 : 3) + (alpha ? 1 : 0);
    const std::int64_t width = shrinker.outWidth();
    const std::int64_t height = shrinker.outHeight();
    std::vector<uchar> pixels(std::size_t(width * height * bands));
    uchar* out = pixels.data();
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            if (model == Model::cmyk || model == Model::cmykAlpha) {
                // Photoshop stores ink inverted: 255 is no ink.
                const unsigned k = shrinker.mean(x, y, 3);
                // With ink inverted, each colour is scaled by how little black there is: 128 with
                // k at 128 gives (16384 + 127) / 255 = 64, and k at 0 gives black.
                for (int c = 0; c < 3; ++c)
                    *out++ = uchar((shrinker.mean(x, y, c) * k + 127) / 255);
                if (alpha)
                    *out++ = shrinker.mean(x, y, 4);
            } else {
                for (int c = 0; c < bands; ++c)
                    *out++ = shrinker.mean(x, y, c);
            }
        }
    }
    // libvips has to be running before any of its calls below.
    if (!ensureVipsStarted())
        return {};
    // vips takes its own copy, so the pixel vector may go away on return.
    VipsRef image(vips_image_new_from_memory_copy(
        pixels.data(), pixels.size(), int(width), int(height), bands, VIPS_FORMAT_UCHAR));
    if (!image)
        return {};
    VipsRef tagged;
    // An image made from raw memory doesn't know its colour space. The copy carries the tag that
    // later colour handling depends on.
    if (vips_copy(image.get(), tagged.out(), "interpretation",
            grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, nullptr)
        != 0) {
        vips_error_clear();
        return {};
    }
    return tagged;
}

// Asked by the DIB, Targa and Photoshop decoders before they allocate anything, since their
// buffers are sized from numbers the file supplies.
bool fits(const Header& header)
{
    return ThumbnailEncoding::isDecodable(header.width, header.height);
}

// ---- BMP and the bitmaps inside icons ----

struct Dib {
    // Repeats the size below in the form that readHeader returns.
    Header header;
    std::int64_t width = 0;
    std::int64_t height = 0; // of the colour image (an icon's bitmap holds a mask below it)
    // Set when the stored height is negative; otherwise the first stored row is the bottom one.
    bool topDown = false;
    unsigned bitCount = 0;
    unsigned compression = 0;
    // For 16 and 32 bits per pixel. A zero alpha mask means that the bitmap has no alpha.
    std::array<std::uint32_t, 4> masks {}; // red, green, blue, alpha
    std::vector<std::array<uchar, 3>> palette; // RGB
    std::size_t pixelOffset = 0; // from the start of the view
};

// Values of the DIB header's compression field; readDib refuses the others, among them embedded
// JPEG and PNG.
constexpr unsigned biRGB = 0, biRLE8 = 1, biRLE4 = 2, biBitfields = 3, biAlphaBitfields = 6;

// Reads a DIB header at the reader's position; fileOffset is where the pixels start when a file
// header said so (0: right after the palette, as in icons).
std::optional<Dib> readDib(Reader& in, std::size_t fileOffset, bool icon)
{
    // The header size counts from here. Once the needed fields are read, the reader jumps to start
    // + headerSize, so fields of longer headers that aren't used here can be passed over.
    const std::size_t start = in.position();
    const std::uint32_t headerSize = in.le32();
    Dib dib;
    std::int64_t height = 0;
    // The oldest header form: sizes are 16 bits wide, there is no compression field, and palette
    // entries take three bytes instead of four.
    if (headerSize == 12) {
        dib.width = in.le16();
        height = std::int16_t(in.le16());
        in.le16();
        dib.bitCount = in.le16();
    } else if (headerSize >= 40 && headerSize <= 124) {
        dib.width = std::int32_t(in.le32());
        height = std::int32_t(in.le32());
        in.le16();
        dib.bitCount = in.le16();
        dib.compression = in.le32();
        // Steps over the image size and the two resolutions.
        in.skip(12);
        const std::uint32_t colorsUsed = in.le32();
        in.le32();
        // A count of 0 means a full palette, and a count beyond what the pixels can address is cut
        // to that: with 8 bits per pixel, both 0 and 300 give 256 entries.
        if (dib.bitCount <= 8)
            dib.palette.resize(
                colorsUsed == 0 || colorsUsed > (1u << dib.bitCount) ? (1u << dib.bitCount) : colorsUsed);
        if (dib.compression == biBitfields || dib.compression == biAlphaBitfields) {
            // Longer headers carry the masks inside: 52 bytes have room for three (40 + 12), 56
            // and more for four, and the loop condition stops at the header's end. With a 40-byte
            // header they follow it directly, three or four by the compression value.
            const int count = headerSize > 40 ? 4 : dib.compression == biAlphaBitfields ? 4 : 3;
            for (int i = 0; i < count && (headerSize == 40 || 40 + 4 * (i + 1) <= int(headerSize)); ++i)
                dib.masks[std::size_t(i)] = in.le32();
        } else if (headerSize >= 56 && dib.bitCount == 32) {
            in.skip(12);
            dib.masks[3] = in.le32(); // an alpha mask with plain 32-bit pixels
        }
    } else {
        return std::nullopt;
    }
    // Failed reads yield zeros, so the values above mean nothing until ok() has been asked.
    if (!in.ok() || dib.width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    // An icon's stored height counts the colour rows and the mask rows together: 64 stands for a
    // picture 32 high.
    if (icon)
        height /= 2;
    dib.topDown = height < 0;
    dib.height = height < 0 ? -height : height;
    if (headerSize == 12 && dib.bitCount <= 8)
        dib.palette.resize(1u << dib.bitCount);

    // Lets through just the pairs of compression and depth that decodeDib handles; its switch on
    // the bit count relies on that.
    const bool supported = (dib.compression == biRGB
                               && (dib.bitCount == 1 || dib.bitCount == 4 || dib.bitCount == 8 || dib.bitCount == 16
                                   || dib.bitCount == 24 || dib.bitCount == 32))
        || (dib.compression == biRLE8 && dib.bitCount == 8) || (dib.compression == biRLE4 && dib.bitCount == 4)
        || ((dib.compression == biBitfields || dib.compression == biAlphaBitfields)
            && (dib.bitCount == 16 || dib.bitCount == 32));
    if (!supported)
        return std::nullopt;
    // Plain 16-bit pixels hold five bits each for red, green and blue, and the top bit is unused.
    if (dib.compression == biRGB && dib.bitCount == 16)
        dib.masks = { 0x7C00, 0x03E0, 0x001F, 0 };
    // Plain 32-bit pixels always use these colour masks; an alpha mask found in a longer header is
    // kept.
    if (dib.compression == biRGB && dib.bitCount == 32 && dib.masks[3] == 0)
        dib.masks = { 0xFF0000, 0xFF00, 0xFF, 0 };
    else if (dib.compression == biRGB && dib.bitCount == 32)
        dib.masks = { 0xFF0000, 0xFF00, 0xFF, dib.masks[3] };

    if (!in.seek(start + headerSize))
        return std::nullopt;
    // Masks after a 40-byte header lie between it and the palette, so they must be stepped over
    // here although they have been read.
    if ((dib.compression == biBitfields || dib.compression == biAlphaBitfields) && headerSize == 40)
        in.skip(dib.compression == biAlphaBitfields ? 16 : 12);
    const int entrySize = headerSize == 12 ? 3 : 4;
    // Entries are stored blue first, with an unused fourth byte in the longer header forms; they
    // are kept as RGB.
    for (auto& entry : dib.palette) {
        const std::uint32_t blue = in.u8();
        const std::uint32_t green = in.u8();
        const std::uint32_t red = in.u8();
        if (entrySize == 4)
            in.u8();
        entry = { uchar(red), uchar(green), uchar(blue) };
    }
    if (!in.ok())
        return std::nullopt;
    dib.pixelOffset = fileOffset ? fileOffset : in.position();
    dib.header.width = dib.width;
    dib.header.height = dib.height;
    // An icon reports alpha even without an alpha mask, because its one-bit mask can make pixels
    // transparent.
    dib.header.hasAlpha = dib.masks[3] != 0 || icon;
    dib.header.grey = false;
    return dib;
}

// A value under a bit mask, scaled to 8 bits.
uchar masked(std::uint32_t pixel, std::uint32_t mask)
{
    // No mask means the channel isn't stored. 255 makes such a pixel opaque, and the early return
    // also keeps the loop below from running forever.
    if (mask == 0)
        return 255;
    int shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    const std::uint32_t bits = mask >> shift;
    const std::uint32_t value = (pixel & mask) >> shift;
    // Scales to the full range with rounding: 16 under a five-bit mask gives (16 * 255 + 15) / 31
    // = 132, and 31 gives 255.
    return uchar(bits == 0 ? 0 : (std::uint64_t(value) * 255 + bits / 2) / bits);
}

// Decodes the rows of a DIB into RGBA rows; with an icon's mask, its set bits are transparent.
VipsRef decodeDib(const uchar* data, std::size_t size, const Dib& dib, const Scale& scale, bool iconMask)
{
    if (!fits(dib.header))
        return {};
    const std::int64_t width = dib.width;
    const std::int64_t height = dib.height;
    Shrinker shrinker(width, height, 4, scale);
    std::vector<uchar> row(std::size_t(width * 4));
    std::vector<uchar> indices; // RLE: one palette index per pixel of the whole picture row
    const auto paletteColor = [&](std::uint32_t index, uchar* out) {
        // An index past the palette gives opaque black instead of reading beyond it.
        if (index < dib.palette.size()) {
            out[0] = dib.palette[index][0];
            out[1] = dib.palette[index][1];
            out[2] = dib.palette[index][2];
        } else {
            out[0] = out[1] = out[2] = 0;
        }
        out[3] = 255;
    };
    // Turns a row's place in the file into its place in the picture: bottom-up with height 10,
    // stored row 0 is row 9.
    const auto rowY = [&](std::int64_t stored) { return dib.topDown ? stored : height - 1 - stored; };
    bool anyAlpha = false;

    if (dib.compression == biRLE8 || dib.compression == biRLE4) {
        // Run-length bitmaps are defined for bottom-up order only.
        if (dib.topDown)
            return {};
        Reader in(data, size);
        if (!in.seek(dib.pixelOffset))
            return {};
        // Undrawn pixels are the first palette colour; rows are written as they end.
        indices.assign(std::size_t(width), 0);
        std::int64_t x = 0;
        std::int64_t y = 0;
        // Ends a row: colours its indices, hands it to the shrinker, resets the indices to 0 for
        // the next one and moves on. Because y advances here alone, each row is added exactly
        // once.
        const auto flush = [&] {
            for (std::int64_t i = 0; i < width; ++i)
                paletteColor(indices[std::size_t(i)], row.data() + i * 4);
            shrinker.addRow(rowY(y), row.data());
            std::fill(indices.begin(), indices.end(), 0);
            ++y;
            x = 0;
        };
        const bool four = dib.compression == biRLE4;
        while (y < height && in.ok()) {
            const std::uint32_t count = in.u8();
            const std::uint32_t value = in.u8();
            if (!in.ok())
                break;
            // A run of count pixels. With four bits the two halves of the byte alternate, high
            // half first: count 5 and value 0x12 give 1, 2, 1, 2, 1. What would pass the row's end
            // is dropped.
            if (count > 0) {
                for (std::uint32_t i = 0; i < count && x < width; ++i, ++x)
                    indices[std::size_t(x)] = four ? (i % 2 ? value & 0xF : value >> 4) : value;
            } else if (value == 0) {
                flush();
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                const std::uint32_t dx = in.u8();
                const std::uint32_t dy = in.u8();
                for (std::uint32_t i = 0; i < dy && y < height; ++i)
                    flush();
                x = std::min<std::int64_t>(width, x + dx);
            } else {
                // Literal pixels, padded to an even number of bytes: five four-bit pixels take 3
                // bytes and one of padding. All the bytes are taken even if the row is already
                // full, so the stream stays in step.
                const std::uint32_t bytes = four ? (value + 1) / 2 : value;
                const uchar* literal = in.take(bytes);
                if (!literal)
                    break;
                for (std::uint32_t i = 0; i < value && x < width; ++i, ++x)
                    indices[std::size_t(x)] = four ? (i % 2 ? literal[i / 2] & 0xF : literal[i / 2] >> 4) : literal[i];
                if (bytes % 2)
                    in.u8();
            }
        }
        // After an end mark or a stream that stops early, the rows still missing are added in the
        // first palette colour, so a cut-off file shows as far as it goes.
        while (y < height)
            flush();
        return imageOf(shrinker, Model::rgb);
    }

    // Rows are padded to a multiple of four bytes: 10 pixels of 24 bits are 240 bits, which round
    // up to 8 words or 32 bytes. The mask has one bit per pixel and the same padding.
    const std::uint64_t stride = (std::uint64_t(width) * dib.bitCount + 31) / 32 * 4;
    const std::uint64_t maskStride = (std::uint64_t(width) + 31) / 32 * 4;
    const std::uint64_t pixelBytes = stride * std::uint64_t(height);
    // The offset is checked first; otherwise size - pixelOffset could wrap round and let a bad
    // size through. The row loop reads without further checks and depends on this test.
    if (dib.pixelOffset > size || pixelBytes > size - dib.pixelOffset)
        return {};
    // 32-bit pixels carry their own alpha, so the mask is left aside for them. A mask that doesn't
    // fit in the data is treated as absent and the colours are still decoded.
    const bool haveMask
        = iconMask && dib.bitCount < 32 && maskStride * std::uint64_t(height) <= size - dib.pixelOffset - pixelBytes;
    for (std::int64_t stored = 0; stored < height; ++stored) {
        const uchar* source = data + dib.pixelOffset + stride * std::uint64_t(stored);
        for (std::int64_t x = 0; x < width; ++x) {
            uchar* out = row.data() + x * 4;
            switch (dib.bitCount) {
            case 1:
            case 4:
            case 8: {
                // Pixels are packed from the high bits down: at four bits, x = 3 starts at bit 12,
                // which is byte 1 with a shift of 0, its low half.
                const std::uint64_t bit = std::uint64_t(x) * dib.bitCount;
                const unsigned byte = source[bit / 8];
                const unsigned shift = 8 - dib.bitCount - unsigned(bit % 8);
                paletteColor((byte >> shift) & ((1u << dib.bitCount) - 1), out);
                break;
            }
            case 24:
                out[0] = source[x * 3 + 2];
                out[1] = source[x * 3 + 1];
                out[2] = source[x * 3];
                out[3] = 255;
                break;
            default: {
                // Only 16 and 32 bits get here, as readDib refuses other depths. Both are stored
                // low byte first.
                const std::uint32_t pixel = dib.bitCount == 16
                    ? std::uint32_t(source[x * 2] | source[x * 2 + 1] << 8)
                    : std::uint32_t(source[x * 4]) | std::uint32_t(source[x * 4 + 1]) << 8
                        | std::uint32_t(source[x * 4 + 2]) << 16 | std::uint32_t(source[x * 4 + 3]) << 24;
                out[0] = masked(pixel, dib.masks[0]);
                out[1] = masked(pixel, dib.masks[1]);
                out[2] = masked(pixel, dib.masks[2]);
                out[3] = masked(pixel, dib.masks[3]);
                anyAlpha = anyAlpha || out[3] != 0;
            }
            }
            if (haveMask) {
                // The mask lies right behind the colour rows and in the same row order, hence
                // stored and not the picture's row.
                const uchar* mask = data + dib.pixelOffset + pixelBytes + maskStride * std::uint64_t(stored);
                if (mask[x / 8] >> (7 - x % 8) & 1)
                    out[3] = 0;
            }
        }
        shrinker.addRow(rowY(stored), row.data());
    }
    // A 32-bit bitmap whose alpha is zero throughout was written by a program that ignores alpha.
    if (dib.masks[3] != 0 && !anyAlpha) {
        // The rows already summed hold alpha 0, so the picture is decoded afresh into a new
        // shrinker. With the mask set to 0 masked returns 255, and this branch can't be taken a
        // second time.
        Dib withoutAlpha = dib;
        withoutAlpha.masks[3] = 0;
        return decodeDib(data, size, withoutAlpha, scale, iconMask);
    }
    return imageOf(shrinker, dib.masks[3] != 0 || haveMask ? Model::rgba : Model::rgb);
}

std::optional<Dib> bmpDib(const uchar* data, std::size_t size)
{
    Reader in(data, size);
    if (in.u8() != 'B' || in.u8() != 'M')
        return std::nullopt;
    // Skips the file size and the reserved fields; after the offset below, the reader stands at
    // byte 14, where the DIB header begins.
    in.skip(8);
    const std::uint32_t offset = in.le32();
    // 26 is the 14-byte file header plus the smallest DIB header of 12; pixels can't start
    // earlier.
    if (!in.ok() || offset < 26)
        return std::nullopt;
    return readDib(in, offset, false);
}

// ---- Icons and cursors ----

struct IconEntry {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// The largest picture of the icon (most pixels, then most bits per pixel).
std::optional<IconEntry> largestIcon(const uchar* data, std::size_t size)
{
    Reader in(data, size);
    // Passes over the reserved word and the type, which sniff has looked at.
    in.le16();
    in.le16();
    const std::uint32_t count = in.le16();
    std::optional<IconEntry> best;
    std::uint64_t bestScore = 0;
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        const std::uint32_t width = in.u8();
        const std::uint32_t height = in.u8();
        // Colour count, a reserved byte and the planes.
        in.skip(4);
        const std::uint32_t bits = in.le16();
        const std::uint32_t length = in.le32();
        const std::uint32_t offset = in.le32();
        // A damaged entry is passed over so that another one can still be used. Under 8 bytes
        // there is no room even for a PNG signature.
        if (!in.ok() || offset >= size || length > size - offset || length < 8)
            continue;
        // A size byte of 0 stands for 256. The factor of 64 lets the pixel count outweigh any
        // depth below 64: 48 x 48 at 8 bits scores 147464, while 32 x 32 at 32 bits scores 65568.
        const std::uint64_t score = std::uint64_t(width ? width : 256) * (height ? height : 256) * 64 + bits;
        // Among equals the first entry wins.
        if (!best || score > bestScore) {
            best = IconEntry { offset, length };
            bestScore = score;
        }
    }
    return best;
}

bool isPng(const uchar* data, std::size_t size)
{
    return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0;
}

// ---- Targa ----

struct Targa {
    Header header;
    unsigned type = 0; // without the RLE bit
    bool rle = false;
    unsigned bits = 0;
    bool topDown = false;
    bool rightToLeft = false;
    // RGBA, indexed by the pixel value itself, including the unused places below the map's first
    // index.
    std::vector<std::array<uchar, 4>> colorMap;
    std::size_t pixelOffset = 0;
};

// Turns one stored pixel or colour map entry, blue first, into RGBA. Without alpha bits the result
// is opaque, whatever the stored alpha says.
void targaColor(const uchar* source, unsigned bits, uchar* out, bool alphaBits)
{
    switch (bits) {
    case 15:
    case 16: {
        const unsigned value = unsigned(source[0] | source[1] << 8);
        // Five bits are spread over the full range, rounding down: 16 gives 131 and 31 gives 255.
        out[0] = uchar(((value >> 10) & 31) * 255 / 31);
        out[1] = uchar(((value >> 5) & 31) * 255 / 31);
        out[2] = uchar((value & 31) * 255 / 31);
        out[3] = bits == 16 && alphaBits ? (value & 0x8000 ? 255 : 0) : 255;
        break;
    }
    case 24:
        out[0] = source[2];
        out[1] = source[1];
        out[2] = source[0];
        out[3] = 255;
        break;
    case 32:
        out[0] = source[2];
        out[1] = source[1];
        out[2] = source[0];
        out[3] = alphaBits ? source[3] : 255;
        break;
    default:
        out[0] = out[1] = out[2] = 0;
        out[3] = 255;
    }
}

std::optional<Targa> readTarga(const uchar* data, std::size_t size)
{
    Reader in(data, size);
    const std::uint32_t idLength = in.u8();
    const std::uint32_t colorMapType = in.u8();
    const std::uint32_t imageType = in.u8();
    const std::uint32_t mapFirst = in.le16();
    const std::uint32_t mapLength = in.le16();
    const std::uint32_t mapBits = in.u8();
    // Skips the origin, four bytes that don't matter for decoding.
    in.skip(4);
    Targa targa;
    targa.header.width = in.le16();
    targa.header.height = in.le16();
    targa.bits = in.u8();
    const std::uint32_t descriptor = in.u8();
    if (!in.ok() || colorMapType > 1 || targa.header.width == 0 || targa.header.height == 0)
        return std::nullopt;
    // The run-length types are the plain ones plus 8: type 10 is true colour (2) with runs.
    targa.rle = imageType >= 9;
    targa.type = imageType & 7;
    targa.topDown = descriptor & 0x20;
    targa.rightToLeft = descriptor & 0x10;
    // The descriptor's low four bits count the alpha bits per pixel. With a count of 0 the fourth
    // byte or top bit has no meaning, and reading it as alpha could hide the picture.
    const bool alphaBits = (descriptor & 0xF) != 0;
    switch (targa.type) {
    case 1:
        if (colorMapType != 1 || (targa.bits != 8 && targa.bits != 16))
            return std::nullopt;
        break;
    case 2:
        if (targa.bits != 15 && targa.bits != 16 && targa.bits != 24 && targa.bits != 32)
            return std::nullopt;
        targa.header.hasAlpha = alphaBits && (targa.bits == 32 || targa.bits == 16);
        break;
    case 3:
        if (targa.bits != 8 && targa.bits != 16)
            return std::nullopt;
        targa.header.grey = true;
        targa.header.hasAlpha = targa.bits == 16;
        break;
    default:
        return std::nullopt;
    }
    // Masking with 7 lets other numbers pass as a known type: 17 & 7 is 1, but 17 is neither 1 nor
    // 9 and is refused.
    if (imageType != targa.type && imageType != targa.type + 8)
        return std::nullopt;
    in.skip(idLength);
    // The map is read for true-colour and grey pictures too if there is one, because the pixels
    // begin behind it.
    if (colorMapType == 1) {
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
            return std::nullopt;
        const unsigned entryBytes = (mapBits + 7) / 8;
        // Pixel values count from the start of the table, not from its first stored entry: with
        // mapFirst 16 and mapLength 4 the table has 20 places and the file fills 16 to 19. The
        // rest stay opaque black.
        targa.colorMap.assign(std::size_t(mapFirst) + mapLength, { 0, 0, 0, 255 });
        for (std::uint32_t i = 0; i < mapLength; ++i) {
            const uchar* entry = in.take(entryBytes);
            if (!entry)
                return std::nullopt;
            targaColor(entry, mapBits, targa.colorMap[mapFirst + i].data(), alphaBits);
        }
        targa.header.hasAlpha = alphaBits && (mapBits == 32 || mapBits == 16);
    }
    if (!in.ok())
        return std::nullopt;
    targa.pixelOffset = in.position();
    return targa;
}

VipsRef decodeTarga(const uchar* data, std::size_t size, const Targa& targa, const Scale& scale)
{
    if (!fits(targa.header))
        return {};
    const std::int64_t width = targa.header.width;
    const std::int64_t height = targa.header.height;
    // Rounded up to whole bytes, so 15-bit pixels take two.
    const unsigned pixelBytes = (targa.bits + 7) / 8;
    const bool alphaBits = targa.header.hasAlpha;
    Shrinker shrinker(width, height, 4, scale);
    std::vector<uchar> row(std::size_t(width * 4));
    Reader in(data, size);
    in.seek(targa.pixelOffset);
    // RLE packets may run on from one row into the next.
    std::uint32_t runLeft = 0;
    bool repeating = false;
    const uchar* repeated = nullptr;
    // Gives the next stored pixel as a pointer into data, or null at its end. The packet's state
    // lives outside the lambda, so a run carries on across row ends.
    const auto nextPixel = [&]() -> const uchar* {
        if (!targa.rle)
            return in.take(pixelBytes);
        if (runLeft == 0) {
            const std::uint32_t packet = in.u8();
            if (!in.ok())
                return nullptr;
            // The low seven bits hold the length less one and the top bit marks a repeat: 0x83 is
            // one pixel shown four times, 0x03 is four separate pixels.
            runLeft = (packet & 0x7F) + 1;
            repeating = packet & 0x80;
            repeated = repeating ? in.take(pixelBytes) : nullptr;
            if (repeating && !repeated)
                return nullptr;
        }
        --runLeft;
        return repeating ? repeated : in.take(pixelBytes);
    };
    for (std::int64_t stored = 0; stored < height; ++stored) {
        for (std::int64_t i = 0; i < width; ++i) {
            const uchar* source = nextPixel();
            // Data that ends early gives no image at all here, unlike a run-length BMP.
            if (!source)
                return {};
            const std::int64_t x = targa.rightToLeft ? width - 1 - i : i;
            uchar* out = row.data() + x * 4;
            if (targa.type == 1) {
                const std::size_t index = targa.bits == 8 ? source[0] : std::size_t(source[0] | source[1] << 8);
                if (index < targa.colorMap.size())
                    std::memcpy(out, targa.colorMap[index].data(), 4);
                else
                    out[0] = out[1] = out[2] = 0, out[3] = 255;
            } else if (targa.type == 3) {
                out[0] = out[1] = out[2] = source[0];
                out[3] = targa.bits == 16 ? source[1] : 255;
            } else {
                targaColor(source, targa.bits, out, alphaBits);
            }
        }
        shrinker.addRow(targa.topDown ? stored : height - 1 - stored, row.data());
    }
    return imageOf(shrinker, Model::rgba);
}

// ---- Photoshop ----

struct Photoshop {
    Header header;
    bool large = false; // PSB
    unsigned channels = 0;
    unsigned depth = 0;
    unsigned mode = 0;
    std::vector<std::array<uchar, 3>> palette;
    std::size_t dataOffset = 0; // the compression field of the flattened picture
};

// Values of the mode field; readPhotoshop refuses the others.
constexpr unsigned psdBitmap = 0, psdGrey = 1, psdIndexed = 2, psdRGB = 3, psdCMYK = 4, psdDuotone = 8;

std::optional<Photoshop> readPhotoshop(const uchar* data, std::size_t size)
{
    Reader in(data, size);
    const uchar* signature = in.take(4);
    if (!signature || std::memcmp(signature, "8BPS", 4) != 0)
        return std::nullopt;
    Photoshop psd;
    const std::uint32_t version = in.be16();
    if (version != 1 && version != 2)
        return std::nullopt;
    psd.large = version == 2;
    // Six reserved bytes.
    in.skip(6);
    psd.channels = in.be16();
    psd.header.height = in.be32();
    psd.header.width = in.be32();
    psd.depth = in.be16();
    psd.mode = in.be16();
    // Photoshop allows at most 56 channels. Checking ok() here also covers the fields read above,
    // which would be zeros after a short read.
    if (!in.ok() || psd.channels == 0 || psd.channels > 56 || psd.header.width == 0 || psd.header.height == 0)
        return std::nullopt;
    if (!(psd.depth == 8 || psd.depth == 16 || (psd.depth == 1 && psd.mode == psdBitmap)))
        return std::nullopt;
    // The number of channels that make up the colour. Further ones are alpha, of which the first
    // is used.
    unsigned colorChannels = 0;
    switch (psd.mode) {
    case psdBitmap:
    case psdGrey:
    case psdDuotone:
    case psdIndexed:
        colorChannels = 1;
        psd.header.grey = psd.mode != psdIndexed;
        break;
    case psdRGB:
        colorChannels = 3;
        break;
    case psdCMYK:
        colorChannels = 4;
        psd.header.cmyk = true;
        break;
    default:
        return std::nullopt;
    }
    // The decoder reads this many channels without asking again, so a file with fewer is refused
    // here.
    if (psd.channels < colorChannels)
        return std::nullopt;
    psd.header.hasAlpha = psd.channels > colorChannels && psd.mode != psdIndexed && psd.mode != psdBitmap;
    psd.header.bitsPerSample = int(psd.depth);
    const std::uint32_t colorDataLength = in.be32();
    if (psd.mode == psdIndexed) {
        // The palette is three tables of 256 bytes, all reds, then greens, then blues, hence 768
        // bytes in one piece.
        const uchar* table = colorDataLength >= 768 ? in.take(768) : nullptr;
        if (!table)
            return std::nullopt;
        psd.palette.resize(256);
        for (int i = 0; i < 256; ++i)
            psd.palette[std::size_t(i)] = { table[i], table[256 + i], table[512 + i] };
        // The colour data may be longer than the palette; the rest is skipped so that the next
        // length field is read at the right place.
        in.skip(colorDataLength - 768);
    } else {
        in.skip(colorDataLength);
    }
    in.skip(in.be32()); // image resources
    // PSB widens this length to eight bytes, but not the one before it.
    in.skip(psd.large ? in.be64() : in.be32()); // layers and masks
    if (!in.ok())
        return std::nullopt;
    // Reached only by stepping over each section in turn, as the file doesn't store this offset.
    psd.dataOffset = in.position();
    return psd;
}

VipsRef decodePhotoshop(const uchar* data, std::size_t size, const Photoshop& psd, const Scale& scale)
{
    if (!fits(psd.header))
        return {};
    const std::int64_t width = psd.header.width;
    const std::int64_t height = psd.header.height;
    Model model;
    unsigned used; // channels read: colour plus one alpha
    switch (psd.mode) {
    case psdRGB:
        model = psd.header.hasAlpha ? Model::rgba : Model::rgb;
        used = psd.header.hasAlpha ? 4 : 3;
        break;
    case psdCMYK:
        model = psd.header.hasAlpha ? Model::cmykAlpha : Model::cmyk;
        used = psd.header.hasAlpha ? 5 : 4;
        break;
    case psdIndexed:
        model = Model::rgb;
        used = 1;
        break;
    default:
        model = psd.header.hasAlpha ? Model::greyAlpha : Model::grey;
        used = psd.header.hasAlpha ? 2 : 1;
    }
    // Indexed pixels are turned into colours before they are summed; the mean of two palette
    // indices would be an unrelated colour.
    const int shrinkChannels = psd.mode == psdIndexed ? 3 : int(used);
    Shrinker shrinker(width, height, shrinkChannels, scale);
    Reader in(data, size);
    in.seek(psd.dataOffset);
    const std::uint32_t compression = in.be16();
    // Only raw and PackBits data are read; the ZIP variants give no image.
    if (!in.ok() || compression > 1)
        return {};
    // Rounded up to whole bytes for one-bit pictures: 10 pixels take 2 bytes.
    const std::uint64_t rowBytes = (std::uint64_t(width) * psd.depth + 7) / 8;
    const std::uint64_t rows = std::uint64_t(height) * psd.channels;
    std::size_t countsOffset = in.position();
    const unsigned countBytes = psd.large ? 4 : 2;
    // The table of packed row lengths covers every channel in the file, also those not used here,
    // and has to be skipped whole to reach the first packed row.
    if (compression == 1 && !in.skip(rows * countBytes))
        return {};
    std::vector<uchar> packed;
    std::vector<uchar> values(static_cast<std::size_t>(width));
    std::vector<uchar> indexedRow(std::size_t(width * 3));
    // Channels are stored one after the other, each as a whole picture. Going through them in
    // order keeps the reader in step without seeking, and it can stop after the last one used.
    for (unsigned channel = 0; channel < used; ++channel) {
        for (std::int64_t y = 0; y < height; ++y) {
            const uchar* row = nullptr;
            if (compression == 0) {
                row = in.take(std::size_t(rowBytes));
            } else {
                // A second reader looks up the row's packed length, so that the main one stays on
                // the pixel data. With height 100, channel 1 and row 5 it reads entry 105, which
                // is 210 bytes into the table of a PSD.
                Reader counts(data, size);
                counts.seek(
                    countsOffset + (std::uint64_t(channel) * std::uint64_t(height) + std::uint64_t(y)) * countBytes);
                const std::uint32_t length = psd.large ? counts.be32() : counts.be16();
                const uchar* source = in.take(length);
                if (!counts.ok() || !source)
                    return {};
                // PackBits
                packed.clear();
                for (std::uint32_t at = 0; at < length && packed.size() < rowBytes;) {
                    const int header = std::int8_t(source[at++]);
                    // A header n from 0 on means n + 1 literal bytes, a negative one means 1 - n
                    // copies of the next byte, and -128 does nothing: 2 copies three bytes, -3
                    // repeats one byte four times.
                    if (header >= 0) {
                        const std::uint32_t count = std::uint32_t(header) + 1;
                        if (count > length - at)
                            break;
                        packed.insert(packed.end(), source + at, source + at + count);
                        at += count;
                    } else if (header != -128) {
                        if (at >= length)
                            break;
                        packed.insert(packed.end(), std::size_t(1 - header), source[at++]);
                    }
                }
                // A run may overshoot the row and damaged data may fall short; either way the row
                // ends up exactly rowBytes long, with zeros for what is missing, and the loop
                // below can index it freely.
                packed.resize(std::size_t(rowBytes), 0);
                row = packed.data();
            }
            if (!row)
                return {};
            for (std::int64_t x = 0; x < width; ++x) {
                if (psd.depth == 16)
                    values[std::size_t(x)] = row[x * 2]; // the high byte
                else if (psd.depth == 1)
                    values[std::size_t(x)] = (row[x / 8] >> (7 - x % 8) & 1) ? 0 : 255; // set bits are black
                else
                    values[std::size_t(x)] = row[x];
            }
            if (psd.mode == psdIndexed) {
                for (std::int64_t x = 0; x < width; ++x)
                    std::memcpy(indexedRow.data() + x * 3, psd.palette[values[std::size_t(x)]].data(), 3);
                shrinker.addRow(y, indexedRow.data());
            } else {
                shrinker.addChannelRow(y, int(channel), values.data());
            }
        }
    }
    return imageOf(shrinker, model);
}

// Parses the header again for the chosen format and decodes with the result. Each parser gives
// nothing for data it can't read, which becomes an empty image here.
VipsRef decodeScaled(const uchar* data, std::size_t size, Format format, const Scale& scale)
{
    switch (format) {
    case Format::bmp: {
        const std::optional<Dib> dib = bmpDib(data, size);
        return dib ? decodeDib(data, size, *dib, scale, false) : VipsRef();
    }
    case Format::ico: {
        const std::optional<IconEntry> entry = largestIcon(data, size);
        if (!entry)
            return {};
        const uchar* icon = data + entry->offset;
        if (isPng(icon, entry->size)) {
            const QByteArray bytes
                = QByteArray::fromRawData(reinterpret_cast<const char*>(icon), qsizetype(entry->size));
            // bytes only points into the icon, without a copy, and vips reads pixels late, so the
            // image depends on memory that belongs to the caller.
            VipsRef image = VipsLoading::loadBuffer(bytes, VipsLoading::Format::png);
            if (!image
                || !ThumbnailEncoding::isDecodable(
                    vips_image_get_width(image.get()), vips_image_get_height(image.get())))
                return {};
            // The bytes are borrowed: decode them before returning.
            VipsImage* copy = vips_image_copy_memory(image.get());
            vips_error_clear();
            return VipsRef(copy);
        }
        // The offsets in an icon's bitmap count from its own entry, so the reader and decodeDib
        // get that part alone. A file offset of 0 tells readDib to expect the pixels behind the
        // palette.
        Reader in(icon, entry->size);
        const std::optional<Dib> dib = readDib(in, 0, true);
        return dib ? decodeDib(icon, entry->size, *dib, scale, true) : VipsRef();
    }
    case Format::tga: {
        const std::optional<Targa> targa = readTarga(data, size);
        return targa ? decodeTarga(data, size, *targa, scale) : VipsRef();
    }
    case Format::psd: {
        const std::optional<Photoshop> psd = readPhotoshop(data, size);
        return psd ? decodePhotoshop(data, size, *psd, scale) : VipsRef();
    }
    }
    return {};
}

} // namespace

std::optional<Format> sniff(const QByteArray& head, bool targaHint)
{
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    const std::size_t size = std::size_t(head.size());
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return Format::bmp;
    // Type 1 is an icon, 2 a cursor; a directory without pictures isn't accepted.
    if (size >= 6 && bytes[0] == 0 && bytes[1] == 0 && (bytes[2] == 1 || bytes[2] == 2) && bytes[3] == 0
        && (bytes[4] | bytes[5]) != 0)
        return Format::ico;
    if (size >= 4 && std::memcmp(bytes, "8BPS", 4) == 0)
        return Format::psd;
    // Targa has no signature at its start, so it is accepted only on the caller's hint and after
    // the others have been ruled out. 18 bytes is the length of its header.
    if (targaHint && size >= 18)
        return Format::tga;
    return std::nullopt;
}

// Uses the same parsers as decoding, so both agree on the size, but reads no bitmap pixels. A
// result therefore doesn't promise that decode will succeed.
std::optional<Header> readHeader(const uchar* data, std::size_t size, Format format)
{
    switch (format) {
    case Format::bmp: {
        const std::optional<Dib> dib = bmpDib(data, size);
        return dib ? std::optional(dib->header) : std::nullopt;
    }
    case Format::ico: {
        const std::optional<IconEntry> entry = largestIcon(data, size);
        if (!entry)
            return std::nullopt;
        const uchar* icon = data + entry->offset;
        if (isPng(icon, entry->size)) {
            const QByteArray bytes
                = QByteArray::fromRawData(reinterpret_cast<const char*>(icon), qsizetype(entry->size));
            // The image stays within this block, so unlike in decodeScaled the borrowed bytes need
            // no copy.
            VipsRef image = VipsLoading::loadBuffer(bytes, VipsLoading::Format::png);
            if (!image)
                return std::nullopt;
            return Header { vips_image_get_width(image.get()), vips_image_get_height(image.get()), 8, false,
                bool(vips_image_hasalpha(image.get())), false };
        }
        Reader in(icon, entry->size);
        const std::optional<Dib> dib = readDib(in, 0, true);
        return dib ? std::optional(dib->header) : std::nullopt;
    }
    case Format::tga: {
        const std::optional<Targa> targa = readTarga(data, size);
        return targa ? std::optional(targa->header) : std::nullopt;
    }
    case Format::psd: {
        const std::optional<Photoshop> psd = readPhotoshop(data, size);
        return psd ? std::optional(psd->header) : std::nullopt;
    }
    }
    return std::nullopt;
}

// For thumbnails: the result may still be larger than maxPixel, which leaves a later resize enough
// detail to work with.
VipsRef decode(const uchar* data, std::size_t size, Format format, int maxPixel)
{
    if (!data || maxPixel <= 0)
        return {};
    return decodeScaled(data, size, format, Scale { maxPixel, false });
}

// Shrinks with the factor that rounds up, so bitmap rows come out no longer than maxPixel on
// either side.
VipsRef decodeToFit(const uchar* data, std::size_t size, Format format, int maxPixel)
{
    if (!data || maxPixel <= 0)
        return {};
    return decodeScaled(data, size, format, Scale { maxPixel, true });
}

// Either sign is enough: the content type if one is known, or the file name's ending in any case.
// The answer serves as the hint for sniff.
bool isTargaName(const QString& path, const std::optional<QString>& contentTypeIdentifier)
{
    return contentTypeIdentifier == QStringLiteral("com.truevision.tga-image")
        || path.endsWith(QStringLiteral(".tga"), Qt::CaseInsensitive);
}

std::unique_ptr<File> File::open(const QString& path, bool targaHint)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status;
    // A FIFO or a device named like a picture would block or never end.
    if (encoded.isEmpty() || ::stat(encoded.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    std::unique_ptr<File> file(new File);
    file->m_file.setFileName(path);
    // An empty file can't be mapped, so it is turned away first.
    if (!file->m_file.open(QIODevice::ReadOnly) || file->m_file.size() <= 0)
        return nullptr;
    file->m_size = std::size_t(file->m_file.size());
    // The mapping belongs to m_file, so m_data is valid only as long as that object lives.
    file->m_data = file->m_file.map(0, file->m_file.size());
    if (!file->m_data)
        return nullptr;
    // Borrows the first bytes of the mapping; 32 are more than any test in sniff looks at.
    const QByteArray head = QByteArray::fromRawData(
        reinterpret_cast<const char*>(file->m_data), qsizetype(std::min<std::size_t>(file->m_size, 32)));
    const std::optional<Format> format = sniff(head, targaHint);
    if (!format)
        return nullptr;
    // The header has to parse before a File is handed out, so a caller that gets one can rely on
    // its format and header being filled.
    const std::optional<Header> header = readHeader(file->m_data, file->m_size, *format);
    if (!header)
        return nullptr;
    file->m_format = *format;
    file->m_header = *header;
    return file;
}

} // namespace Branwick::BitmapDecoding
