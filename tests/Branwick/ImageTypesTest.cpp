// Every picture type the scanner admits gets a thumbnail and a sample colour: one small file of each,
// written here (by libvips for the formats it saves, byte by byte for the others), goes through the
// scanner's typing and the file processor. The picture reads differently once flipped or mirrored,
// so a decoder that ignores where a format starts its rows shows.

#include "Branwick/FolderScanner.h"
#include "Branwick/MediaFileProcessor.h"
#include "Branwick/ThumbnailProvider.h"
#include "Branwick/ViewerImageLoader.h"
#include "Branwick/Vips.h"

#include "MediaFixtures.h"
#include "support/TemporaryFolder.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vips/vips.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace Branwick;
using namespace MediaFixtures;

namespace {

constexpr int width = 40;
constexpr int height = 32;

// The top quarter is green; below it the left half is red and the right half blue. The mean is
// 96, 64, 96.
Rgb colourAt(int x, int y)
{
    return y < height / 4 ? green : x < width / 2 ? red : blue;
}

// The same picture as indices into threeColourPalette().
unsigned indexAt(int x, int y)
{
    return y < height / 4 ? 2 : x < width / 2 ? 0 : 1;
}

void le16(QByteArray& bytes, unsigned value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8 & 0xFF));
}

void le32(QByteArray& bytes, std::uint32_t value)
{
    le16(bytes, value & 0xFFFF);
    le16(bytes, value >> 16);
}

void be16(QByteArray& bytes, unsigned value)
{
    bytes.append(char(value >> 8 & 0xFF));
    bytes.append(char(value & 0xFF));
}

void be32(QByteArray& bytes, std::uint32_t value)
{
    be16(bytes, value >> 16);
    be16(bytes, value & 0xFFFF);
}

// BITMAPINFOHEADER; a negative height stores rows top-down.
QByteArray infoHeader(int w, int h, int bits, unsigned compression, unsigned colours = 0)
{
    QByteArray header;
    le32(header, 40);
    le32(header, std::uint32_t(w));
    le32(header, std::uint32_t(h));
    le16(header, 1);
    le16(header, unsigned(bits));
    le32(header, compression);
    le32(header, 0);
    le32(header, 2835);
    le32(header, 2835);
    le32(header, colours);
    le32(header, 0);
    return header;
}

QByteArray withFileHeader(const QByteArray& dib, int pixelOffsetInDib)
{
    QByteArray file("BM");
    le32(file, std::uint32_t(14 + dib.size()));
    le32(file, 0);
    le32(file, std::uint32_t(14 + pixelOffsetInDib));
    return file + dib;
}

QByteArray threeColourPalette()
{
    QByteArray palette;
    for (const Rgb& colour : { red, blue, green }) {
        palette.append(char(colour[2]));
        palette.append(char(colour[1]));
        palette.append(char(colour[0]));
        palette.append('\0');
    }
    return palette;
}

// Bitmaps with a positive height store their bottom row first.
QByteArray bmp24()
{
    QByteArray dib = infoHeader(width, height, 24, 0);
    const int offset = int(dib.size());
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            dib.append(char(c[2]));
            dib.append(char(c[1]));
            dib.append(char(c[0]));
        }
        while ((dib.size() - offset) % 4)
            dib.append('\0');
    }
    return withFileHeader(dib, offset);
}

QByteArray bmp4TopDown()
{
    QByteArray dib = infoHeader(width, -height, 4, 0, 3) + threeColourPalette();
    const int offset = int(dib.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2)
            dib.append(char(indexAt(x, y) << 4 | indexAt(x + 1, y)));
        while ((dib.size() - offset) % 4)
            dib.append('\0');
    }
    return withFileHeader(dib, offset);
}

QByteArray bmp8Rle()
{
    QByteArray dib = infoHeader(width, height, 8, 1, 3) + threeColourPalette();
    const int offset = int(dib.size());
    for (int y = height - 1; y >= 0; --y) {
        dib.append(char(width / 2)).append(char(indexAt(0, y)));
        dib.append(char(width - width / 2)).append(char(indexAt(width - 1, y)));
        dib.append('\0').append('\0'); // end of row
    }
    dib.append('\0').append('\1'); // end of bitmap
    return withFileHeader(dib, offset);
}

QByteArray bmp16Bitfields()
{
    QByteArray dib = infoHeader(width, height, 16, 3);
    le32(dib, 0xF800);
    le32(dib, 0x07E0);
    le32(dib, 0x001F);
    const int offset = int(dib.size());
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            le16(dib, unsigned(c[0] >> 3 << 11 | c[1] >> 2 << 5 | c[2] >> 3));
        }
    }
    return withFileHeader(dib, offset);
}

// An icon (type 1) or cursor (type 2) holding one picture.
QByteArray iconFile(unsigned type, const QByteArray& picture)
{
    QByteArray file;
    le16(file, 0);
    le16(file, type);
    le16(file, 1);
    file.append(char(width)).append(char(height)).append('\0').append('\0');
    le16(file, 1);
    le16(file, 32);
    le32(file, std::uint32_t(picture.size()));
    le32(file, 22);
    return file + picture;
}

// A 32-bit bitmap as icons hold it, bottom row first: height doubled for the mask that follows
// the colours.
QByteArray iconBitmap()
{
    QByteArray dib = infoHeader(width, height * 2, 32, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            dib.append(char(c[2])).append(char(c[1])).append(char(c[0])).append(char(255));
        }
    }
    dib.append(QByteArray((width + 31) / 32 * 4 * height, '\0'));
    return dib;
}

// Targa's rows start at the bottom left unless the descriptor's bit 5 (top) or bit 4 (right) says
// otherwise.
QByteArray targa24(unsigned descriptor)
{
    const bool topDown = descriptor & 0x20;
    const bool rightToLeft = descriptor & 0x10;
    QByteArray file(12, '\0');
    file[2] = 2;
    le16(file, width);
    le16(file, height);
    file.append(char(24)).append(char(descriptor));
    for (int row = 0; row < height; ++row) {
        const int y = topDown ? row : height - 1 - row;
        for (int column = 0; column < width; ++column) {
            const Rgb c = colourAt(rightToLeft ? width - 1 - column : column, y);
            file.append(char(c[2])).append(char(c[1])).append(char(c[0]));
        }
    }
    return file;
}

// Run-length coded, 32 bits with 8 alpha bits, rows top-down; each run ends where a colour ends.
QByteArray targa32Rle()
{
    QByteArray file(12, '\0');
    file[2] = 10;
    le16(file, width);
    le16(file, height);
    file.append(char(32)).append(char(0x28));
    for (int y = 0; y < height; ++y) {
        for (const Rgb& c : { colourAt(0, y), colourAt(width - 1, y) }) {
            file.append(char(0x80 | (width / 2 - 1)));
            file.append(char(c[2])).append(char(c[1])).append(char(c[0])).append(char(255));
        }
    }
    return file;
}

// A flattened RGB Photoshop picture, raw or PackBits-coded.
QByteArray photoshop(bool packBits)
{
    QByteArray file("8BPS");
    be16(file, 1);
    file.append(QByteArray(6, '\0'));
    be16(file, 3);
    be32(file, height);
    be32(file, width);
    be16(file, 8);
    be16(file, 3);
    be32(file, 0); // colour mode data
    be32(file, 0); // image resources
    be32(file, 0); // layers
    be16(file, packBits ? 1 : 0);
    QByteArray rows;
    if (packBits) {
        for (int channel = 0; channel < 3; ++channel)
            for (int y = 0; y < height; ++y)
                be16(file, 4);
    }
    for (int channel = 0; channel < 3; ++channel) {
        for (int y = 0; y < height; ++y) {
            if (packBits) {
                for (const Rgb& c : { colourAt(0, y), colourAt(width - 1, y) }) {
                    file.append(char(1 - width / 2)); // repeat the next byte width / 2 times
                    file.append(char(c[std::size_t(channel)]));
                }
            } else {
                for (int x = 0; x < width; ++x)
                    file.append(char(colourAt(x, y)[std::size_t(channel)]));
            }
        }
    }
    return file;
}

// Formats libvips writes; empty when this build of it cannot write HEIC.
QByteArray saved(const char* suffix)
{
    EXPECT_TRUE(ensureVipsStarted());
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            pixels.insert(pixels.end(), c.begin(), c.end());
        }
    }
    VipsImage* picture
        = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    if (!picture)
        return {};
    void* buffer = nullptr;
    std::size_t length = 0;
    const std::string type = suffix;
    const int rc = type == ".jpg" ? vips_jpegsave_buffer(
                       picture, &buffer, &length, "Q", 95, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr)
        : type == ".heic"
        ? vips_heifsave_buffer(picture, &buffer, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr)
        : type == ".avif"
        ? vips_heifsave_buffer(picture, &buffer, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, nullptr)
        : vips_image_write_to_buffer(picture, suffix, &buffer, &length, nullptr);
    g_object_unref(picture);
    vips_error_clear();
    EXPECT_TRUE(rc == 0 || type == ".heic") << "libvips could not write " << suffix;
    if (rc != 0)
        return {};
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

// The picture as ImageMagick's convert writes it from a PNG with these options (Debian's
// imagemagick, see scripts/deps). Its Targa writer stores the rows in the order it holds them and
// takes the origin in the header from the picture's orientation: "-flip" with no orientation is a
// picture stored from the bottom, "-orient TopLeft" one stored from the top. A plain conversion is
// marked as stored from the bottom while its rows run from the top, so every reader that honours
// the header (this one, GNOME's) shows it upside down.
QByteArray fromImageMagick(const QStringList& options, const char* suffix)
{
    const QString convert = QStringLiteral("/usr/bin/convert");
    if (!QFileInfo(convert).isExecutable()) {
        ADD_FAILURE() << "ImageMagick's convert is not installed (scripts/deps installs imagemagick)";
        return {};
    }
    QTemporaryDir scratch;
    const QString png = scratch.filePath(QStringLiteral("picture.png"));
    const QString out = scratch.filePath(QStringLiteral("picture") + QString::fromLatin1(suffix));
    writeFile(png, saved(".png"));
    QProcess process;
    process.start(convert, QStringList { png } + options + QStringList { out });
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QFileInfo::exists(out) ? readFile(out) : QByteArray();
}

struct ImageTypeCase {
    const char* name;
    const char* fileName;
    std::function<QByteArray()> bytes;
    const char* identifier;
    int tolerance = 0; // per channel, for lossy formats
};

class EveryImageType : public testing::TestWithParam<ImageTypeCase> {
protected:
    TemporaryFolder folder;
};

TEST_P(EveryImageType, GetsThumbnailAndSampleColour)
{
    const ImageTypeCase& param = GetParam();
    const QByteArray bytes = param.bytes();
    if (bytes.isEmpty())
        GTEST_SKIP() << "this libvips cannot write " << param.fileName;
    const QString path = folder.file(QString::fromLatin1(param.fileName));
    writeFile(path, bytes);

    const std::optional<ScannedFile> file = FolderScanner::scanFile(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, MediaKind::image);
    EXPECT_EQ(file->contentTypeIdentifier, QString::fromLatin1(param.identifier));

    const PendingItem item = MediaFileProcessor::process(*file, 256);
    EXPECT_EQ(item.pixelWidth, width);
    EXPECT_EQ(item.pixelHeight, height);
    ASSERT_TRUE(item.thumbnail);
    EXPECT_EQ(item.thumbnail->width, width);
    EXPECT_EQ(item.thumbnail->height, height);
    ASSERT_TRUE(item.sampleColor);
    const auto channel = [&](int shift) { return int(*item.sampleColor >> shift & 0xFF); };
    EXPECT_NEAR(channel(16), 96, param.tolerance + 1) << std::hex << *item.sampleColor;
    EXPECT_NEAR(channel(8), 64, param.tolerance + 1) << std::hex << *item.sampleColor;
    EXPECT_NEAR(channel(0), 96, param.tolerance + 1) << std::hex << *item.sampleColor;

    // Upright and unmirrored: green above, red at the bottom left, blue at the bottom right.
    const std::optional<RgbaImage> thumbnail = ThumbnailProvider::decodeImage(item.thumbnail->jpegData);
    ASSERT_TRUE(thumbnail);
    const auto near = [&](int x, int y, Rgb expected) {
        const std::uint8_t* p = thumbnail->pixels.data() + std::size_t(y) * thumbnail->bytesPerRow + std::size_t(x) * 4;
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(int(p[c]) - int(expected[c])) > 48)
                return testing::AssertionFailure()
                    << "at " << x << "," << y << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
        }
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(near(width / 4, 2, green));
    EXPECT_TRUE(near(3 * width / 4, 2, green));
    EXPECT_TRUE(near(width / 4, height - 3, red));
    EXPECT_TRUE(near(3 * width / 4, height - 3, blue));

    // The viewer shows the file itself the same way up, at its full size.
    const std::shared_ptr<ViewerImage> shown = ViewerImageLoader::decode(path, 0);
    ASSERT_TRUE(shown) << "the viewer would show the thumbnail as \"Original unreadable\"";
    EXPECT_EQ(shown->width(), width);
    EXPECT_EQ(shown->height(), height);
    const auto shownNear = [&](int x, int y, Rgb expected) {
        const ViewerImage::Level& level = shown->full();
        const std::uint8_t* p = level.pixels.data() + std::size_t(y) * level.bytesPerRow + std::size_t(x) * 4;
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(int(p[2 - c]) - int(expected[c])) > 48) // B, G, R
                return testing::AssertionFailure()
                    << "at " << x << "," << y << ": " << int(p[2]) << "," << int(p[1]) << "," << int(p[0]);
        }
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(shownNear(width / 4, 2, green));
    EXPECT_TRUE(shownNear(3 * width / 4, 2, green));
    EXPECT_TRUE(shownNear(width / 4, height - 3, red));
    EXPECT_TRUE(shownNear(3 * width / 4, height - 3, blue));
}

INSTANTIATE_TEST_SUITE_P(Admitted, EveryImageType,
    testing::Values(ImageTypeCase { "jpeg", "a.jpg", [] { return saved(".jpg"); }, "public.jpeg", 8 },
        ImageTypeCase { "png", "a.png", [] { return saved(".png"); }, "public.png" },
        ImageTypeCase { "gif", "a.gif", [] { return saved(".gif"); }, "com.compuserve.gif", 2 },
        ImageTypeCase { "tiff", "a.tif", [] { return saved(".tif"); }, "public.tiff" },
        ImageTypeCase { "webp", "a.webp", [] { return saved(".webp"); }, "org.webmproject.webp", 12 },
        ImageTypeCase { "heic", "a.heic", [] { return saved(".heic"); }, "public.heic", 16 },
        ImageTypeCase { "avif", "a.avif", [] { return saved(".avif"); }, "public.avif", 16 },
        ImageTypeCase { "jxl", "a.jxl", [] { return saved(".jxl"); }, "public.jpeg-xl", 8 },
        ImageTypeCase { "jp2", "a.jp2", [] { return saved(".jp2"); }, "public.jpeg-2000", 8 },
        ImageTypeCase { "bmp24", "a.bmp", bmp24, "com.microsoft.bmp" },
        ImageTypeCase { "bmp4TopDown", "b.bmp", bmp4TopDown, "com.microsoft.bmp" },
        ImageTypeCase { "bmp8Rle", "c.bmp", bmp8Rle, "com.microsoft.bmp" },
        ImageTypeCase { "bmp16Bitfields", "d.bmp", bmp16Bitfields, "com.microsoft.bmp", 4 },
        ImageTypeCase { "icoBitmap", "a.ico", [] { return iconFile(1, iconBitmap()); }, "com.microsoft.ico" },
        ImageTypeCase { "icoPng", "b.ico", [] { return iconFile(1, saved(".png")); }, "com.microsoft.ico" },
        ImageTypeCase { "cursor", "a.cur", [] { return iconFile(2, iconBitmap()); }, "com.microsoft.cur" },
        ImageTypeCase { "targaBottomLeft", "a.tga", [] { return targa24(0); }, "com.truevision.tga-image" },
        ImageTypeCase { "targaTopLeft", "c.tga", [] { return targa24(0x20); }, "com.truevision.tga-image" },
        ImageTypeCase { "targaBottomRight", "d.tga", [] { return targa24(0x10); }, "com.truevision.tga-image" },
        ImageTypeCase { "targaRle", "b.tga", targa32Rle, "com.truevision.tga-image" },
        ImageTypeCase { "targaImageMagickBottomLeft", "e.tga",
            [] { return fromImageMagick({ QStringLiteral("-flip") }, ".tga"); }, "com.truevision.tga-image" },
        ImageTypeCase { "targaImageMagickTopLeft", "f.tga",
            [] {
                return fromImageMagick({ QStringLiteral("-orient"), QStringLiteral("TopLeft") }, ".tga");
            },
            "com.truevision.tga-image" },
        ImageTypeCase { "targaImageMagickBottomRight", "g.tga",
            [] {
                return fromImageMagick({ QStringLiteral("-rotate"), QStringLiteral("180"), QStringLiteral("-orient"),
                                           QStringLiteral("BottomRight") },
                    ".tga");
            },
            "com.truevision.tga-image" },
        ImageTypeCase { "targaImageMagickRle", "h.tga",
            [] {
                return fromImageMagick(
                    { QStringLiteral("-flip"), QStringLiteral("-compress"), QStringLiteral("RLE") }, ".tga");
            },
            "com.truevision.tga-image" },
        ImageTypeCase { "targaImageMagickAlphaTopLeft", "i.tga",
            [] {
                return fromImageMagick({ QStringLiteral("-alpha"), QStringLiteral("on"), QStringLiteral("-orient"),
                                           QStringLiteral("TopLeft") },
                    ".tga");
            },
            "com.truevision.tga-image" },
        ImageTypeCase { "bmpImageMagick", "e.bmp", [] { return fromImageMagick({}, ".bmp"); }, "com.microsoft.bmp" },
        ImageTypeCase { "psd", "a.psd", [] { return photoshop(false); }, "com.adobe.photoshop-image" },
        ImageTypeCase { "psdPackBits", "b.psd", [] { return photoshop(true); }, "com.adobe.photoshop-image" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
