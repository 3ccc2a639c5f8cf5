// Large photos are decoded at an eighth of their size mostly from the blocks' DC coefficients alone.
// The pixels must be libjpeg's own eighth-size decode, in every sampling layout, and a damaged file
// must come out exactly as libjpeg mends it or not at all.

#include "Branwick/JpegDecoding.h"
#include "Branwick/JpegErrors.h"

#include "MediaFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include <jerror.h>

using namespace Branwick;
using MediaFixtures::JpegLayout;

namespace {

// libjpeg's own eighth-size decode of the same bytes: warnings ignored (damage mended), except the
// data ending early, which the thumbnail path refuses.
struct Reference {
    JpegErrors::Escape errors {};
    jpeg_decompress_struct info {};
    bool endedEarly = false;
};

std::optional<PixelBuffer> libjpegEighth(const QByteArray& jpeg)
{
    Reference reference;
    reference.info.err = JpegErrors::install(reference.errors);
    reference.errors.manager.emit_message = [](j_common_ptr info, int level) {
        if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
            reinterpret_cast<Reference*>(reinterpret_cast<char*>(info->err) - offsetof(Reference, errors))->endedEarly
                = true;
    };
    std::optional<PixelBuffer> result;
    if (setjmp(reference.errors.escape) == 0) {
        jpeg_create_decompress(&reference.info);
        jpeg_decompress_struct& info = reference.info;
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), std::size_t(jpeg.size()));
        jpeg_read_header(&info, TRUE);
        info.scale_num = 1;
        info.scale_denom = 8;
        info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&info);
        PixelBuffer image;
        image.width = int(info.output_width);
        image.height = int(info.output_height);
        image.bands = info.output_components;
        image.pixels.resize(image.rowBytes() * std::size_t(image.height));
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = image.pixels.data() + std::size_t(info.output_scanline) * image.rowBytes();
            jpeg_read_scanlines(&info, &row, 1);
        }
        if (!reference.endedEarly)
            result = std::move(image);
    }
    jpeg_destroy_decompress(&reference.info);
    return result;
}

// The DC decode of jpeg, from memory and from a file read in blocks, is libjpeg's eighth-size decode.
void expectLibjpegPixels(const QByteArray& jpeg)
{
    const std::optional<PixelBuffer> reference = libjpegEighth(jpeg);
    ASSERT_TRUE(reference);
    TemporaryFolder folder;
    const QString path = folder.file(QStringLiteral("photo.jpg"));
    MediaFixtures::writeFile(path, jpeg);
    for (const JpegDecoding::Input& input :
        { JpegDecoding::Input { {}, jpeg }, JpegDecoding::Input { path.toUtf8(), {} } }) {
        const std::optional<PixelBuffer> image = JpegDecoding::decodeEighthFromDc(input);
        ASSERT_TRUE(image) << (input.path.isEmpty() ? "memory" : "file");
        ASSERT_TRUE(image->isConsistent());
        EXPECT_EQ(image->width, reference->width);
        EXPECT_EQ(image->height, reference->height);
        EXPECT_EQ(image->bands, reference->bands);
        EXPECT_TRUE(image->pixels == reference->pixels);
    }
}

struct LayoutCase {
    const char* name;
    int width;
    int height;
    JpegLayout layout;
};

class JpegDcImageLikeLibjpeg : public testing::TestWithParam<LayoutCase> { };

TEST_P(JpegDcImageLikeLibjpeg, EighthSizeDecode)
{
    const LayoutCase& param = GetParam();
    expectLibjpegPixels(MediaFixtures::jpegWithLayout(param.width, param.height, param.layout));
}

INSTANTIATE_TEST_SUITE_P(Layouts, JpegDcImageLikeLibjpeg,
    testing::Values(LayoutCase { "grey", 1003, 777, { 1, false, 1, 1 } },
        LayoutCase { "greyRestarts", 1003, 777, { 1, false, 1, 1, 5 } },
        LayoutCase { "ycc444", 640, 480, { 3, false, 1, 1 } }, LayoutCase { "rgb", 641, 479, { 3, true, 1, 1, 3 } },
        LayoutCase { "tiny", 5, 3, { 3, false, 1, 1 } }, LayoutCase { "ycc420", 1003, 777, { 3, false, 2, 2 } },
        LayoutCase { "ycc420EveryMcuRestarts", 1003, 777, { 3, false, 2, 2, 1 } },
        LayoutCase { "ycc420Restarts", 1003, 777, { 3, false, 2, 2, 7 } },
        LayoutCase { "ycc422", 1003, 777, { 3, false, 2, 1 } }, LayoutCase { "ycc440", 1003, 777, { 3, false, 1, 2 } },
        LayoutCase { "ycc411", 1003, 777, { 3, false, 4, 1 } }, LayoutCase { "tiny420", 9, 17, { 3, false, 2, 2 } },
        LayoutCase { "lowQuality", 1003, 777, { 3, false, 2, 2, 0, 20 } },
        LayoutCase { "highQuality", 1003, 777, { 3, false, 2, 2, 0, 100 } },
        // Tables fitted to the picture: other code lengths, and at high quality codes of up to 16 bits.
        LayoutCase { "optimized", 1003, 777, { 3, false, 2, 2, 0, 90, false, 7, true } },
        LayoutCase { "optimizedHighQuality444", 1003, 777, { 3, false, 1, 1, 0, 100, false, 7, true } },
        LayoutCase { "optimizedGreyRestarts", 1003, 777, { 1, false, 1, 1, 2, 97, false, 7, true } },
        // The luma tables shared with Cr rather than Cb: each component must step with its own.
        LayoutCase { "crOnLumaTables444", 1003, 777, { 3, false, 1, 1, 0, 95, false, 7, false, true } },
        LayoutCase { "crOnLumaTables422Restarts", 1003, 777, { 3, false, 2, 1, 3, 95, false, 7, true, true } },
        // More than the file reader's block of 256 KiB: the data is read on in the middle of the scan.
        LayoutCase { "manyBlocksOfFile", 3000, 2000, { 3, false, 2, 2, 5, 98 } }),
    [](const auto& info) { return std::string(info.param.name); });

using MediaFixtures::JpegWriter;

struct WriterCase {
    const char* name;
    JpegWriter writer;
    int width;
    int height;
    JpegLayout layout;
};

class JpegDcImageOtherWriters : public testing::TestWithParam<WriterCase> { };

TEST_P(JpegDcImageOtherWriters, EighthSizeDecode)
{
    const WriterCase& param = GetParam();
    expectLibjpegPixels(MediaFixtures::jpegFromWriter(param.writer, param.width, param.height, param.layout));
}

INSTANTIATE_TEST_SUITE_P(Writers, JpegDcImageOtherWriters,
    testing::Values(WriterCase { "vips420", JpegWriter::libvips, 1203, 901, { 3, false, 2, 2, 0, 90 } },
        WriterCase { "vips444Restarts", JpegWriter::libvips, 1203, 901, { 3, false, 1, 1, 4, 95 } },
        WriterCase { "vipsOptimized", JpegWriter::libvips, 1203, 901, { 3, false, 2, 2, 0, 85, false, 7, true } },
        WriterCase { "vipsGreyEveryMcuRestarts", JpegWriter::libvips, 999, 641, { 1, false, 1, 1, 1, 75 } },
        WriterCase { "vipsOddSizeRestarts", JpegWriter::libvips, 17, 9, { 3, false, 2, 2, 1, 90 } },
        WriterCase { "magick420", JpegWriter::imageMagick, 1203, 901, { 3, false, 2, 2, 0, 90 } },
        WriterCase { "magick422", JpegWriter::imageMagick, 1203, 901, { 3, false, 2, 1, 0, 85 } },
        WriterCase { "magick444", JpegWriter::imageMagick, 1203, 901, { 3, false, 1, 1, 0, 100 } },
        WriterCase { "magickGrey", JpegWriter::imageMagick, 1001, 667, { 1, false, 1, 1, 0, 60 } },
        WriterCase { "magickTiny", JpegWriter::imageMagick, 13, 7, { 3, false, 2, 2, 0, 92 } }),
    [](const auto& info) { return std::string(info.param.name); });

// Any marker may follow fill bytes (0xFF): before each restart marker and the end marker here.
TEST(JpegDcImage, FillBytesBeforeMarkers)
{
    const QByteArray jpeg = MediaFixtures::jpegWithLayout(1003, 777, { 3, false, 2, 2, 3 });
    const qsizetype scanStart = jpeg.indexOf(QByteArray("\xff\xda", 2));
    QByteArray padded = jpeg.left(scanStart + 2);
    int markers = 0;
    for (qsizetype i = scanStart + 2; i < jpeg.size(); ++i) {
        const auto next = i + 1 < jpeg.size() ? std::uint8_t(jpeg[i + 1]) : 0;
        if (std::uint8_t(jpeg[i]) == 0xFF && ((next >= 0xD0 && next <= 0xD7) || next == 0xD9)) {
            padded.append(QByteArray(1 + markers % 3, '\xff'));
            ++markers;
        }
        padded.append(jpeg[i]);
    }
    ASSERT_GT(markers, 100);
    expectLibjpegPixels(padded);
}

// Written progressive, which the DC decode leaves to libjpeg.
TEST(JpegDcImage, ProgressiveFromOtherWriters)
{
    JpegLayout progressive;
    progressive.progressive = true;
    for (const JpegWriter writer : { JpegWriter::libvips, JpegWriter::imageMagick }) {
        const QByteArray jpeg = MediaFixtures::jpegFromWriter(writer, 601, 403, progressive);
        EXPECT_FALSE(JpegDecoding::decodeEighthFromDc({ {}, jpeg }));
        const std::optional<PixelBuffer> image = JpegDecoding::decode({ {}, jpeg }, 8);
        const std::optional<PixelBuffer> reference = libjpegEighth(jpeg);
        ASSERT_TRUE(image && reference);
        EXPECT_TRUE(image->pixels == reference->pixels);
    }
}

TEST(JpegDcImage, DeclinesWhatItDoesNotDecode)
{
    JpegLayout progressive;
    progressive.progressive = true;
    const QByteArray jpeg = MediaFixtures::jpegWithLayout(300, 200, progressive);
    EXPECT_FALSE(JpegDecoding::decodeEighthFromDc({ {}, jpeg }));
    EXPECT_FALSE(JpegDecoding::decodeEighthFromDc({ {}, MediaFixtures::cmykJpeg(64, 64, { 0, 0, 0, 255 }) }));
    EXPECT_FALSE(JpegDecoding::decodeEighthFromDc({ {}, QByteArray("\xff\xd8\xff\xd9", 4) }));
    // The ordinary decode still takes them at an eighth.
    const std::optional<PixelBuffer> image = JpegDecoding::decode({ {}, jpeg }, 8);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 38);
    EXPECT_EQ(image->height, 25);
}

// Damage inside the scan: a file cut short gives nothing, as before; anything else gives exactly
// what libjpeg makes of it (its decode takes over wherever this one declines).
TEST(JpegDcImage, DamagedScans)
{
    JpegLayout grey { 1, false, 1, 1, 4 };
    const QByteArray jpeg = MediaFixtures::jpegWithLayout(800, 600, grey);
    const qsizetype scanStart = jpeg.indexOf(QByteArray("\xff\xda", 2));
    ASSERT_GT(scanStart, 0);
    const qsizetype middle = scanStart + (jpeg.size() - scanStart) / 2;

    const QByteArray truncated = jpeg.left(middle);
    EXPECT_FALSE(JpegDecoding::decodeEighthFromDc({ {}, truncated }));
    EXPECT_FALSE(JpegDecoding::decode({ {}, truncated }, 8));

    struct Damage {
        const char* name;
        qsizetype at;
        QByteArray bytes;
    };
    const Damage damages[] = {
        { "flippedBits", middle, QByteArray("\x5a\xa5\x3c", 3) },
        { "earlyEnd", middle, QByteArray("\xff\xd9", 2) },
        { "wrongRestart", jpeg.indexOf(QByteArray("\xff\xd3", 2)), QByteArray("\xff\xd5", 2) },
        { "restartLost", jpeg.indexOf(QByteArray("\xff\xd2", 2)), QByteArray("\x12\x34", 2) },
        { "badCode", middle, QByteArray("\xff\x00\xff\x00\xff\x00", 6) },
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        ASSERT_GT(damage.at, scanStart);
        QByteArray damaged = jpeg;
        damaged.replace(damage.at, damage.bytes.size(), damage.bytes);
        const std::optional<PixelBuffer> reference = libjpegEighth(damaged);
        const std::optional<PixelBuffer> image = JpegDecoding::decode({ {}, damaged }, 8);
        ASSERT_EQ(bool(image), bool(reference));
        if (image) {
            EXPECT_TRUE(image->pixels == reference->pixels);
        }
    }
}

} // namespace
