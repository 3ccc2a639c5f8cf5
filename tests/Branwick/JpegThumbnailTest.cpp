// Plain JPEGs take a path of their own (libjpeg, our own resize, Little CMS): its properties and
// thumbnails must match what libvips makes of the same files, and hostile files must not get
// through it.

#include "Branwick/MediaFileProcessor.h"
#include "Branwick/ThumbnailEncoding.h"
#include "Branwick/ThumbnailProvider.h"
#include "Branwick/VipsLoading.h"

#include "MediaFixtures.h"
#include "support/TemporaryFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace Branwick;
using nlohmann::json;

namespace {

// Filled positionally by the tests, so the order of the fields matters: { 3, false, "p3" } is
// three bands, not progressive, with a profile. An empty {} gives a plain three-band photo.
struct PhotoOptions {
    int bands = 3;
    bool progressive = false;
    const char* profile = nullptr; // a profile libvips has built in ("p3")
    double dotsPerInch = 0; // none when 0
};

// The fixtures' test pattern, written by libvips.
QByteArray thumbnailPhoto(int width, int height, const PhotoOptions& options)
{
    // libvips has to be running before the calls below. The checks here are EXPECT because gtest's
    // ASSERT can only return from a void function.
    EXPECT_TRUE(ensureVipsStarted());
    std::vector<std::uint8_t> pixels = MediaFixtures::testPattern(width, height, options.bands);
    // The pixels are copied, so the image does not depend on the vector's lifetime.
    VipsImage* image = vips_image_new_from_memory_copy(
        pixels.data(), pixels.size(), width, height, options.bands, VIPS_FORMAT_UCHAR);
    VipsImage* tagged = nullptr;
    // Sets header fields without touching the pixels. libvips counts resolution in pixels per
    // millimetre, so 300 dots per inch becomes 300 / 25.4, about 11.81.
    EXPECT_EQ(vips_copy(image, &tagged, "interpretation",
                  options.bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, "xres",
                  options.dotsPerInch > 0 ? options.dotsPerInch / 25.4 : 1.0, "yres",
                  options.dotsPerInch > 0 ? options.dotsPerInch / 25.4 : 1.0, nullptr),
        0);
    // The copy holds its own reference to its source, so only ours is dropped here.
    g_object_unref(image);
    if (options.profile) {
        // The profile is attached and the pixels are not converted to it: the same numbers are
        // stored with or without one, which ProfileChangesTheColours relies on.
        VipsBlob* profile = nullptr;
        EXPECT_EQ(vips_profile_load(options.profile, &profile, nullptr), 0);
        std::size_t length = 0;
        const void* data = vips_blob_get(profile, &length);
        vips_image_set_blob_copy(tagged, VIPS_META_ICC_NAME, data, length);
        // The data pointer belongs to this blob, so it may be released only after the image has
        // taken its copy.
        vips_area_unref(VIPS_AREA(profile));
    }
    void* buffer = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(vips_jpegsave_buffer(tagged, &buffer, &length, "Q", 90, "interlace", options.progressive, nullptr), 0);
    g_object_unref(tagged);
    // QByteArray makes its own copy, so the buffer libvips allocated can be freed with GLib's
    // g_free straight afterwards.
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

// Builds by hand the record that MediaFileProcessor::process takes, as for a file lying directly
// in the scanned folder: its relative path is just its name.
ScannedFile scanned(const QString& path)
{
    ScannedFile file;
    file.url = path;
    file.name = path.section(QLatin1Char('/'), -1);
    file.relativePath = file.name;
    file.kind = MediaKind::image;
    file.contentTypeIdentifier = QStringLiteral("public.jpeg");
    return file;
}

// What libvips makes of the file: its header and its thumbnail.
struct ThumbnailReference {
    int width = 0;
    int height = 0;
    // In pixels per millimetre; the test multiplies by 25.4 to compare it with dots per inch.
    double xResolution = 1;
    std::optional<ThumbnailPayload> thumbnail;
};

// Reads the header first, because the thumbnail call needs the full size. If the file does not
// load, the sizes stay 0 and the thumbnail empty, and the failure is already recorded.
ThumbnailReference libvipsReading(const QString& path, int maxPixel)
{
    const QByteArray encoded = QFile::encodeName(path);
    ThumbnailReference reference;
    VipsRef header = VipsLoading::loadFile(encoded, VipsLoading::Format::jpeg);
    EXPECT_TRUE(header);
    if (!header)
        return reference;
    reference.width = vips_image_get_width(header.get());
    reference.height = vips_image_get_height(header.get());
    reference.xResolution = vips_image_get_xres(header.get());
    VipsRef thumbnail = ThumbnailEncoding::thumbnailOfFile(
        encoded, VipsLoading::Format::jpeg, reference.width, reference.height, maxPixel);
    if (thumbnail)
        reference.thumbnail = ThumbnailEncoding::encode(thumbnail.get());
    return reference;
}

// Mean absolute difference per channel of two decoded thumbnails of one size.
double meanDifference(const ThumbnailPayload& a, const ThumbnailPayload& b)
{
    const std::optional<RgbaImage> left = ThumbnailProvider::decodeImage(a.jpegData);
    const std::optional<RgbaImage> right = ThumbnailProvider::decodeImage(b.jpegData);
    // A thumbnail that does not decode, or one of another size, yields a value far above any
    // limit, so the caller's comparison fails and no pixels are read out of step.
    if (!left || !right || left->width != right->width || left->height != right->height)
        return 1e9;
    double sum = 0;
    for (int y = 0; y < left->height; ++y) {
        for (int x = 0; x < left->width * 4; ++x) {
            // Four bytes a pixel, of which the last, alpha, is skipped; hence the division by 3
            // below. In a 2 by 1 image with a single channel off by 6, the result is 6 / (2 * 1 *
            // 3) = 1. Each image uses its own bytesPerRow, as their rows may be padded
            // differently.
            if (x % 4 != 3)
                sum += std::abs(int(left->pixels[std::size_t(y) * left->bytesPerRow + x])
                    - int(right->pixels[std::size_t(y) * right->bytesPerRow + x]));
        }
    }
    return sum / (double(left->width) * left->height * 3);
}

// The largest difference among the three low bytes; higher bits are ignored. For 0x102030 and
// 0x122033 the bytes differ by 3, 0 and 2, so the result is 3.
int channelDistance(std::int64_t a, std::int64_t b)
{
    int largest = 0;
    for (int shift : { 0, 8, 16 })
        largest = std::max(largest, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return largest;
}

struct PhotoCase {
    // Becomes part of the test's name, so it must be unique in the list and hold only letters and
    // digits.
    const char* name;
    int width;
    int height;
    PhotoOptions options;
};

class JpegThumbnailLikeLibvips : public testing::TestWithParam<PhotoCase> { };

TEST_P(JpegThumbnailLikeLibvips, PropertiesAndThumbnail)
{
    const PhotoCase& param = GetParam();
    TemporaryFolder folder;
    const QString path = folder.file(QStringLiteral("photo.jpg"));
    MediaFixtures::writeFile(path, thumbnailPhoto(param.width, param.height, param.options));

    const PendingItem item = MediaFileProcessor::process(scanned(path), 256);
    const ThumbnailReference reference = libvipsReading(path, 256);

    EXPECT_EQ(item.pixelWidth, reference.width);
    EXPECT_EQ(item.pixelHeight, reference.height);
    ASSERT_TRUE(item.metadataJSON);
    const json properties = json::parse(item.metadataJSON->toStdString());
    // The fallbacks here and in the next two checks are wrong answers on purpose, so a missing key
    // fails. DPIWidth differs: without it 25.4 is assumed, which passes only where libvips also
    // reads about 1 pixel per millimetre.
    EXPECT_EQ(properties.value("Depth", 0), 8);
    EXPECT_EQ(properties.value("ColorModel", ""), param.options.bands == 1 ? "Gray" : "RGB");
    EXPECT_EQ(properties.value("HasAlpha", true), false);
    // libvips' "unknown" resolution is 1 pixel per millimetre, which the written Exif may state too.
    EXPECT_NEAR(properties.value("DPIWidth", 25.4), reference.xResolution * 25.4, 0.01);
    EXPECT_EQ(properties.contains("ProfileName"), param.options.profile != nullptr);

    // These must be ASSERTs, since the optionals are dereferenced below.
    ASSERT_TRUE(item.thumbnail);
    ASSERT_TRUE(reference.thumbnail);
    EXPECT_EQ(item.thumbnail->width, reference.thumbnail->width);
    EXPECT_EQ(item.thumbnail->height, reference.thumbnail->height);
    // Both went through a lossy encoding of slightly different pixels, and where the shorter side
    // rounds libvips samples it a fraction of a pixel apart. A box filter or a pixel's shift gives 5-7.
    EXPECT_LT(meanDifference(*item.thumbnail, *reference.thumbnail), 3.0);
    ASSERT_TRUE(item.sampleColor);
    ASSERT_TRUE(reference.thumbnail->sampleColor);
    EXPECT_LE(channelDistance(*item.sampleColor, *reference.thumbnail->sampleColor), 2);
}

// The named scales leave the longer side at no less than twice the 256 asked for: 1100 / 2 = 550,
// 2300 / 4 = 575, 4200 / 8 = 525. Halving once more would fall below 512.
INSTANTIATE_TEST_SUITE_P(Photos, JpegThumbnailLikeLibvips,
    testing::Values(PhotoCase { "smallerThanThumbnail", 200, 150, {} }, PhotoCase { "fullDecode", 640, 480, {} },
        PhotoCase { "oddSize", 641, 479, {} }, PhotoCase { "tall", 300, 1100, {} },
        PhotoCase { "halfDecode", 1100, 700, {} }, PhotoCase { "quarterDecode", 2300, 1500, {} },
        PhotoCase { "eighthDecode", 4200, 2800, {} }, PhotoCase { "grey", 640, 480, { 1 } },
        PhotoCase { "progressive", 1100, 700, { 3, true } }, PhotoCase { "displayP3", 640, 480, { 3, false, "p3" } },
        PhotoCase { "dotsPerInch", 640, 480, { 3, false, nullptr, 300 } }),
    [](const auto& info) { return std::string(info.param.name); });

// Both files are written from the same pixel numbers and differ only in the embedded profile, so a
// shift in the sample colour has to come from converting it.
TEST(JpegThumbnail, ProfileChangesTheColours)
{
    TemporaryFolder folder;
    const QString plain = folder.file(QStringLiteral("plain.jpg"));
    const QString wide = folder.file(QStringLiteral("wide.jpg"));
    MediaFixtures::writeFile(plain, thumbnailPhoto(320, 240, {}));
    MediaFixtures::writeFile(wide, thumbnailPhoto(320, 240, { 3, false, "p3" }));

    const PendingItem asIs = MediaFileProcessor::process(scanned(plain), 256);
    const PendingItem converted = MediaFileProcessor::process(scanned(wide), 256);

    ASSERT_TRUE(asIs.sampleColor && converted.sampleColor);
    // The same numbers mean more saturated colours in Display P3.
    EXPECT_GE(channelDistance(*asIs.sampleColor, *converted.sampleColor), 5);
    // Missing metadata becomes an empty object, so the name check below fails normally instead of
    // the parse throwing.
    const json properties = json::parse(converted.metadataJSON.value_or(QStringLiteral("{}")).toStdString());
    EXPECT_NE(properties.value("ProfileName", "").find("P3"), std::string::npos) << properties.dump();
}

// The bytes of a progressive JPEG with its first scan repeated: libjpeg only warns about the
// repeats and makes one more pass over the whole picture for each.
QByteArray withRepeatedFirstScan(const QByteArray& jpeg, int repeats)
{
    const qsizetype start = jpeg.indexOf(QByteArray("\xff\xda", 2));
    if (start < 0)
        return {};
    qsizetype end = start + 2;
    while (end + 1 < jpeg.size()) {
        const auto next = std::uint8_t(jpeg[end + 1]);
        // Inside scan data 0xFF 0x00 is an escaped 0xFF byte and 0xD0 to 0xD7 are restart markers;
        // neither ends the scan. Any other marker does, such as new Huffman tables or the next
        // scan.
        if (std::uint8_t(jpeg[end]) == 0xff && next != 0 && (next < 0xd0 || next > 0xd7))
            break;
        ++end;
    }
    const QByteArray scan = jpeg.mid(start, end - start);
    // The copies go directly behind the original, before a later marker can redefine the tables
    // they are coded with. With repeats at 10 the scan occurs 11 times.
    return jpeg.left(end) + scan.repeated(repeats) + jpeg.mid(end);
}

// The picture is tiny, so its dimensions give no ground for refusal. Ten repeats must still yield
// a thumbnail and 1500 must not, which places the limit on scans somewhere between.
TEST(JpegThumbnail, EndlessScansAreRefused)
{
    TemporaryFolder folder;
    const QByteArray progressive = thumbnailPhoto(64, 48, { 3, true });
    const QString few = folder.file(QStringLiteral("few.jpg"));
    const QString endless = folder.file(QStringLiteral("endless.jpg"));
    MediaFixtures::writeFile(few, withRepeatedFirstScan(progressive, 10));
    MediaFixtures::writeFile(endless, withRepeatedFirstScan(progressive, 1500));

    EXPECT_TRUE(MediaFileProcessor::process(scanned(few), 256).thumbnail);
    const PendingItem item = MediaFileProcessor::process(scanned(endless), 256);
    EXPECT_FALSE(item.thumbnail);
    EXPECT_EQ(item.pixelWidth, 64); // the header still tells
}

} // namespace
