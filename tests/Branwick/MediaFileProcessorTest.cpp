// Processing image files end to end, damaged and hostile files of every kind, and concurrent use.

#include "Branwick/MediaFileProcessor.h"
#include "Branwick/ThumbnailProvider.h"
#include "Branwick/Vips.h"

#include "MediaFixtures.h"
#include "support/TemporaryFolder.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <lcms2.h>

#include <sys/resource.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace Branwick;
using namespace MediaFixtures;
using nlohmann::json;

namespace {

// Builds what a scanner would hand over, without running one. The size is read from disk at this
// moment, so a test has to write the file and its metadata first; for a missing file it is 0. The
// fixed dates and the tag give later comparisons something definite to find.
ScannedFile scanned(const QString& path, MediaKind kind, bool isRAW = false)
{
    ScannedFile file;
    file.url = path;
    file.name = path.section(QLatin1Char('/'), -1);
    file.relativePath = file.name;
    file.kind = kind;
    // The same general type is given for every file, RAW or not, so isRAW is the only thing here
    // that tells process() about a RAW picture.
    file.contentTypeIdentifier = QStringLiteral("public.data");
    file.isRAW = isRAW;
    file.fileSize = QFile(path).size();
    file.createdAt = Date { 1000 };
    file.modifiedAt = Date { 2000 };
    file.tags = { FinderTag { QStringLiteral("Red"), 6 } };
    return file;
}

// The fields a pending item takes from its scanned file, and nothing else.
PendingItem scannedFieldsOnly(const ScannedFile& file)
{
    // Whatever is not set here keeps the default of PendingItem. Comparing a whole item with this
    // one therefore also shows that processing added nothing.
    PendingItem item;
    item.relativePath = file.relativePath;
    item.name = file.name;
    item.kind = file.kind;
    item.contentTypeIdentifier = file.contentTypeIdentifier;
    item.fileSize = file.fileSize;
    item.createdAt = file.createdAt;
    item.modifiedAt = file.modifiedAt;
    item.tags = file.tags;
    return item;
}

RgbaImage decoded(const ThumbnailPayload& thumbnail)
{
    // A failed decode is recorded with EXPECT because ASSERT macros return without a value and so
    // do not compile in a function that returns one.
    std::optional<RgbaImage> image = ThumbnailProvider::decodeImage(thumbnail.jpegData);
    EXPECT_TRUE(image.has_value());
    return image.value_or(RgbaImage {});
}

// Drops the alpha byte. The coordinates are not checked, so callers must stay inside the picture.
Rgb pixel(const RgbaImage& image, int x, int y)
{
    // Rows start bytesPerRow apart, which may be more than width * 4 when rows are padded.
    const std::uint8_t* p = image.pixels.data() + std::size_t(y) * image.bytesPerRow + std::size_t(x) * 4;
    return { p[0], p[1], p[2] };
}

// Each channel may differ by the tolerance on its own. The wide default leaves room for JPEG loss
// and for colours bleeding into each other near an edge; tests of flat colours pass a smaller one.
bool near(Rgb actual, Rgb expected, int tolerance = 40)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(actual[i]) - int(expected[i])) > tolerance)
            return false;
    return true;
}

std::string describe(Rgb colour)
{
    // Channels are bytes, which a stream would print as characters; to_string prints them as
    // numbers.
    return std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," + std::to_string(colour[2]);
}

// A missing text is recorded as a failure and then parsed as JSON null, since an empty string
// would make the parser throw. Malformed text does throw, which fails the test as well.
json parsed(const std::optional<QString>& text)
{
    EXPECT_TRUE(text.has_value());
    return json::parse(text.value_or(QStringLiteral("null")).toStdString());
}

// The framework builds a new fixture for each test, so each one, and each parameter of the suites
// derived from this class, has a folder object of its own.
class MediaFileProcessorImage : public testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_folder.file(name);
        writeFile(path, bytes);
        return path;
    }

    TemporaryFolder m_folder;
};

enum class Side { left, right, top, bottom };

struct OrientationCase {
    std::optional<int> orientation;
    int width; // of the picture as shown
    int height;
    Side redSide; // the left half of the stored picture ends up here
    std::optional<int> stored = std::nullopt; // the orientation recorded, when not the file's own
};

class MediaFileProcessorOrientation : public MediaFileProcessorImage,
                                      public testing::WithParamInterface<OrientationCase> { };

TEST_P(MediaFileProcessorOrientation, SwapsSizeAndTurnsThumbnail)
{
    // The stored picture is red on its left half and blue on its right, so where the red ends up
    // shows how the thumbnail was turned.
    const OrientationCase& param = GetParam();
    const QString path = write(QStringLiteral("turned.jpg"), image("jpg", 64, 48, red, blue));
    // Without a value no tag is written at all, which is a different case from a tag that says 1.
    if (param.orientation)
        writeMetadata(path, { { "Exif.Image.Orientation", std::to_string(*param.orientation) } });

    const PendingItem item = MediaFileProcessor::process(scanned(path, MediaKind::image), 32);

    EXPECT_EQ(item.pixelWidth, param.width);
    EXPECT_EQ(item.pixelHeight, param.height);
    ASSERT_TRUE(item.thumbnail);
    EXPECT_EQ(item.thumbnail->width * 2, param.width); // 64 x 48 fits 32 x 32 at half size
    EXPECT_EQ(item.thumbnail->height * 2, param.height);
    const RgbaImage thumb = decoded(*item.thumbnail);
    const int w = thumb.width;
    const int h = thumb.height;
    // Samples just inside the named edge, halfway along it: in a 32 x 24 thumbnail, right is (29,
    // 12). Keeping off the outermost pixels and far from the border between the colours makes the
    // result dependable.
    const auto at = [&](Side side) {
        switch (side) {
        case Side::left:
            return pixel(thumb, 2, h / 2);
        case Side::right:
            return pixel(thumb, w - 3, h / 2);
        case Side::top:
            return pixel(thumb, w / 2, 2);
        case Side::bottom:
            return pixel(thumb, w / 2, h - 3);
        }
        // Only a value outside the enum gets here; the function still needs something to return.
        return Rgb {};
    };
    // The far side is checked too, otherwise a thumbnail that was red all over would pass.
    const Side opposite = param.redSide == Side::left ? Side::right
        : param.redSide == Side::right                ? Side::left
        : param.redSide == Side::top                  ? Side::bottom
                                                      : Side::top;
    EXPECT_TRUE(near(at(param.redSide), red)) << describe(at(param.redSide));
    EXPECT_TRUE(near(at(opposite), blue)) << describe(at(opposite));
    const json metadata = parsed(item.metadataJSON);
    // The metadata keeps the orientation although the pixel size is already given as shown. The
    // default of 0 stands for a missing key and can't pass by accident: the case that writes 0
    // expects 1.
    if (param.orientation)
        EXPECT_EQ(metadata.value("Orientation", 0), param.stored.value_or(*param.orientation));
    else
        EXPECT_FALSE(metadata.contains("Orientation"));
}

// Orientation 6 is shown after a quarter turn clockwise: the stored left edge becomes the top, so
// red is at the top and 64 x 48 becomes 48 x 64. With 8 the turn goes the other way and red lands
// at the bottom. Values from 5 to 8 swap the sides, the lower ones do not.
INSTANTIATE_TEST_SUITE_P(Orientations, MediaFileProcessorOrientation,
    testing::Values(OrientationCase { std::nullopt, 64, 48, Side::left }, OrientationCase { 1, 64, 48, Side::left },
        OrientationCase { 2, 64, 48, Side::right }, OrientationCase { 3, 64, 48, Side::right },
        OrientationCase { 5, 48, 64, Side::top }, OrientationCase { 6, 48, 64, Side::top },
        OrientationCase { 7, 48, 64, Side::bottom }, OrientationCase { 8, 48, 64, Side::bottom },
        // Values no camera writes turn nothing.
        OrientationCase { 0, 64, 48, Side::left, 1 }, OrientationCase { 9, 64, 48, Side::left, 1 }));

TEST_F(MediaFileProcessorImage, ReadsPhotoMetadata)
{
    const QString path = write(QStringLiteral("photo.jpg"), image("jpg", 400, 300, red, blue));
    // Tag values are given as text: fractions for rationals, separate numbers for bytes. The tag
    // 0x9011 is addressed by number and brings its type along; it comes back below as
    // OffsetTimeOriginal. The keyword entry appears twice on purpose, to make a repeated field.
    writeMetadata(path,
        {
            { "Exif.Image.Make", "Acme" },
            { "Exif.Image.Model", "Snapper 5" },
            { "Exif.Image.Software", "Tool 2.1/Linux" },
            { "Exif.Image.XResolution", "300/1" },
            { "Exif.Image.YResolution", "300/1" },
            { "Exif.Image.ResolutionUnit", "2" },
            { "Exif.Photo.DateTimeOriginal", "2024:05:01 12:30:00" },
            { "Exif.Photo.0x9011", "+02:00", exifAscii },
            { "Exif.Photo.FNumber", "28/10" },
            { "Exif.Photo.ExposureTime", "1/125" },
            { "Exif.Photo.ISOSpeedRatings", "400" },
            { "Exif.Photo.FocalLength", "50/1" },
            { "Exif.Photo.Flash", "25" },
            { "Exif.Photo.LensModel", "Wide 24-70" },
            { "Exif.Photo.ExifVersion", "48 50 51 50" },
            { "Exif.Photo.MakerNote", "1 2 3 4" },
            { "Exif.GPSInfo.GPSLatitudeRef", "S" },
            { "Exif.GPSInfo.GPSLatitude", "48/1 51/1 0/1" },
            { "Exif.GPSInfo.GPSLongitudeRef", "W" },
            { "Exif.GPSInfo.GPSLongitude", "2/1 21/1 0/1" },
            { "Exif.GPSInfo.GPSAltitude", "35/1" },
            { "Iptc.Application2.Keywords", "harbour" },
            { "Iptc.Application2.Keywords", "boats" },
            { "Iptc.Application2.City", "Brest" },
        });

    // Taken only after the metadata is written, because that changes the size of the file.
    const ScannedFile file = scanned(path, MediaKind::image);
    const PendingItem item = MediaFileProcessor::process(file, 256);

    EXPECT_EQ(item.relativePath, file.relativePath);
    EXPECT_EQ(item.tags, file.tags);
    EXPECT_EQ(item.fileSize, file.fileSize);
    EXPECT_EQ(item.pixelWidth, 400);
    EXPECT_EQ(item.pixelHeight, 300);
    EXPECT_EQ(item.duration, std::nullopt);
    // The photo was taken at 12:30 with an offset of +02:00, which is 10:30 UTC. The offset itself
    // is kept apart in seconds, 2 * 3600 = 7200.
    const double expectedDate
        = double(QDateTime(QDate(2024, 5, 1), QTime(10, 30), QTimeZone::utc()).toSecsSinceEpoch());
    EXPECT_EQ(item.captureDate, Date { expectedDate });
    EXPECT_EQ(item.captureOffset, 7200);
    ASSERT_TRUE(item.latitude && item.longitude);
    // 48 degrees and 51 minutes are 48 + 51/60 = 48.85, negative for south; 2 degrees and 21
    // minutes are 2.35, negative for west.
    EXPECT_NEAR(*item.latitude, -48.85, 1e-9);
    EXPECT_NEAR(*item.longitude, -2.35, 1e-9);
    // Processing leaves the hash unset, even for a file it could read completely.
    EXPECT_EQ(item.contentHash, std::nullopt);

    ASSERT_TRUE(item.metadataJSON);
    // The stored text escapes the slash as \/, which a parser turns back into a plain one, so this
    // can only be checked on the raw text. The maker note is left out of it.
    EXPECT_TRUE(item.metadataJSON->contains(QStringLiteral("Tool 2.1\\/Linux")));
    EXPECT_FALSE(item.metadataJSON->contains(QStringLiteral("MakerNote")));
    const json metadata = parsed(item.metadataJSON);
    EXPECT_EQ(metadata["PixelWidth"], 400);
    EXPECT_EQ(metadata["PixelHeight"], 300);
    EXPECT_EQ(metadata["ColorModel"], "RGB");
    EXPECT_EQ(metadata["Depth"], 8);
    // Resolution unit 2 means inches, so 300/1 is recorded as 300 dots per inch without
    // conversion.
    EXPECT_EQ(metadata["DPIWidth"], 300.0);
    EXPECT_EQ(metadata["{TIFF}"]["Make"], "Acme");
    EXPECT_EQ(metadata["{TIFF}"]["Model"], "Snapper 5");
    const json& exif = metadata["{Exif}"];
    // Rationals become plain numbers: 28/10 is 2.8 and, on the next line, 1/125 is 0.008.
    EXPECT_EQ(exif["FNumber"], 2.8);
    EXPECT_EQ(exif["ExposureTime"], 0.008);
    // The sensitivity is a list even when there is just one value; readers of the stored text must
    // expect an array.
    EXPECT_EQ(exif["ISOSpeedRatings"], json::array({ 400 }));
    EXPECT_EQ(exif["FocalLength"], 50.0);
    EXPECT_EQ(exif["Flash"], 25);
    EXPECT_EQ(exif["LensModel"], "Wide 24-70");
    // The bytes 48 50 51 50 are the characters 0232. They are recorded as a list of digits with
    // the leading zero gone.
    EXPECT_EQ(exif["ExifVersion"], json::array({ 2, 3, 2 }));
    EXPECT_EQ(exif["DateTimeOriginal"], "2024:05:01 12:30:00");
    EXPECT_EQ(exif["OffsetTimeOriginal"], "+02:00");
    const json& gps = metadata["{GPS}"];
    // The metadata holds the latitude without a sign, next to its reference letter. Only the
    // item's own latitude is signed, so code that reads the metadata has to apply the letter
    // itself.
    EXPECT_NEAR(gps["Latitude"].get<double>(), 48.85, 1e-9);
    EXPECT_EQ(gps["LatitudeRef"], "S");
    EXPECT_EQ(gps["LongitudeRef"], "W");
    EXPECT_EQ(gps["Altitude"], 35.0);
    // Repeated keywords are gathered into one array in file order, while a single city stays a
    // string.
    EXPECT_EQ(metadata["{IPTC}"]["Keywords"], json::array({ "harbour", "boats" }));
    EXPECT_EQ(metadata["{IPTC}"]["City"], "Brest");
    // The backfill reads coordinates back from the stored text.
    EXPECT_EQ(
        MediaFileProcessor::coordinates(metadata), (MediaFileProcessor::Coordinates { item.latitude, item.longitude }));

    ASSERT_TRUE(item.thumbnail);
    // The longer side is brought to 256 and the other follows: 300 * 256 / 400 = 192.
    EXPECT_EQ(item.thumbnail->width, 256);
    EXPECT_EQ(item.thumbnail->height, 192);
    // FF D8 is the marker that begins every JPEG.
    EXPECT_TRUE(item.thumbnail->jpegData.startsWith("\xff\xd8"));
    EXPECT_EQ(item.sampleColor, item.thumbnail->sampleColor);
    // The sample colour packs red, green and blue into one number, with red in bits 16 to 23 and
    // blue in the lowest eight. It is an average over the picture, so two equal halves of full red
    // and full blue give about 127.5 in each.
    ASSERT_TRUE(item.sampleColor);
    // Half red, half blue.
    EXPECT_NEAR(double(*item.sampleColor >> 16), 127.5, 3);
    EXPECT_NEAR(double(*item.sampleColor & 0xff), 127.5, 3);
}

struct GpsCase {
    const char* latitudeRef;
    const char* longitudeRef;
    double latitude;
    double longitude;
};

class MediaFileProcessorGps : public MediaFileProcessorImage, public testing::WithParamInterface<GpsCase> { };

// The degrees in the file are the same and positive in each case; only the letters change. 48/1
// 30/1 36/1 is 48 + 30/60 + 36/3600 = 48.51, and 123/1 15/1 is 123.25. The four combinations show
// that each axis follows its own letter.
TEST_P(MediaFileProcessorGps, SignsByReference)
{
    const QString path = write(QStringLiteral("gps.jpg"), image("jpg", 16, 16, red, red));
    writeMetadata(path,
        { { "Exif.GPSInfo.GPSLatitudeRef", GetParam().latitudeRef }, { "Exif.GPSInfo.GPSLatitude", "48/1 30/1 36/1" },
            { "Exif.GPSInfo.GPSLongitudeRef", GetParam().longitudeRef },
            { "Exif.GPSInfo.GPSLongitude", "123/1 15/1 0/1" } });
    const PendingItem item = MediaFileProcessor::process(scanned(path, MediaKind::image), 64);
    ASSERT_TRUE(item.latitude && item.longitude);
    EXPECT_NEAR(*item.latitude, GetParam().latitude, 1e-9);
    EXPECT_NEAR(*item.longitude, GetParam().longitude, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(References, MediaFileProcessorGps,
    testing::Values(GpsCase { "N", "E", 48.51, 123.25 }, GpsCase { "S", "W", -48.51, -123.25 },
        GpsCase { "N", "W", 48.51, -123.25 }, GpsCase { "S", "E", -48.51, 123.25 }));

TEST_F(MediaFileProcessorImage, DateWithoutOffsetIsLocal)
{
    const QString path = write(QStringLiteral("local.jpg"), image("jpg", 16, 16, red, red));
    writeMetadata(path, { { "Exif.Photo.DateTimeOriginal", "2023:12:24 18:00:00" } });
    const PendingItem item = MediaFileProcessor::process(scanned(path, MediaKind::image), 64);
    // A date with no offset is read in the time zone of the machine running the test. The expected
    // offset is the one in force on that December day, not today's, which matters where clocks
    // change in summer.
    const QDateTime local(QDate(2023, 12, 24), QTime(18, 0), Qt::LocalTime);
    EXPECT_EQ(item.captureDate, Date { double(local.toSecsSinceEpoch()) });
    EXPECT_EQ(item.captureOffset, local.offsetFromUtc());
    // No position in the file means no value, not 0, which would be a real place on the equator.
    EXPECT_EQ(item.latitude, std::nullopt);
}

struct ColourCase {
    const char* name;
    const char* format;
    Rgb colour;
    // No value means a picture without an alpha channel, which is not the same as an opaque one;
    // HasAlpha is checked against this.
    std::optional<std::uint8_t> alpha;
    std::int64_t sampleColor; // of the pixels encoded, so exact even though JPEG is lossy
    const char* colorModel;
};

class MediaFileProcessorColour : public MediaFileProcessorImage, public testing::WithParamInterface<ColourCase> { };

TEST_P(MediaFileProcessorColour, SamplesThumbnail)
{
    const ColourCase& param = GetParam();
    const QString path = write(QStringLiteral("colour.") + QLatin1String(param.format),
        image(param.format, 40, 30, param.colour, param.colour, param.alpha));
    const PendingItem item = MediaFileProcessor::process(scanned(path, MediaKind::image), 256);
    ASSERT_TRUE(item.thumbnail);
    EXPECT_EQ(item.thumbnail->width, 40); // never enlarged
    EXPECT_EQ(item.thumbnail->height, 30);
    EXPECT_EQ(item.sampleColor, param.sampleColor);
    EXPECT_EQ(item.thumbnail->sampleColor, param.sampleColor);
    const json metadata = parsed(item.metadataJSON);
    EXPECT_EQ(metadata["ColorModel"], param.colorModel);
    EXPECT_EQ(metadata["HasAlpha"], param.alpha.has_value());
}

// Blue at alpha 128 over black is 255 * 128 / 255 = 128, hence 0x000080. Black and fully
// transparent pictures expect 0, a real colour that must not be confused with having no sample
// colour.
INSTANTIATE_TEST_SUITE_P(Formats, MediaFileProcessorColour,
    testing::Values(ColourCase { "redPng", "png", red, std::nullopt, 0xff0000, "RGB" },
        ColourCase { "blackPng", "png", { 0, 0, 0 }, std::nullopt, 0, "RGB" },
        ColourCase { "redTiff", "tif", red, std::nullopt, 0xff0000, "RGB" },
        // Transparency is flattened onto black: the premultiplied colour.
        ColourCase { "halfTransparentBluePng", "png", blue, std::uint8_t(128), 0x000080, "RGB" },
        ColourCase { "transparentPng", "png", red, std::uint8_t(0), 0, "RGB" }),
    [](const auto& info) { return std::string(info.param.name); });

// A TIFF of 32-bit floats (rendered and HDR pictures, scientific cameras) holds linear light; its
// thumbnail is in sRGB like every other.
struct FloatTiffCase {
    const char* name;
    int bands;
    float linear; // every channel, alpha (when there is one) opaque
    std::uint8_t expected; // every channel of the thumbnail
    // The thumbnails are made for a limit of 256, so the default of 16 is encoded at its own size
    // and 600 takes the path that shrinks.
    int side = 16; // of the square picture; larger than 256 is shrunk
    bool linearProfile = false; // embeds the profile of linear sRGB, as painting programs write
};

// sRGB's primaries and white with a straight tone curve: the values are light as it is.
QByteArray linearSRGBProfile()
{
    cmsCIExyY white;
    // 6504 K is the daylight white that sRGB uses; the primaries below are sRGB's as well.
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries { { 0.64, 0.33, 1 }, { 0.30, 0.60, 1 }, { 0.15, 0.06, 1 } };
    cmsToneCurve* straight = cmsBuildGamma(nullptr, 1.0);
    // One curve serves all three channels, so it is freed just once, after the profile has been
    // built from it.
    cmsToneCurve* curves[3] = { straight, straight, straight };
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(straight);
    cmsUInt32Number size = 0;
    QByteArray bytes;
    // The first call has no buffer and only reports the size needed; the second one fills the
    // bytes. On failure the array stays empty, which the caller checks for.
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(qsizetype(size));
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

// The test framework finds this function by the type of its argument and uses it to show the
// parameter. Without it, the raw bytes of the struct would be printed, pointer included.
void PrintTo(const FloatTiffCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class MediaFileProcessorFloatTiff : public MediaFileProcessorImage,
                                    public testing::WithParamInterface<FloatTiffCase> { };

TEST_P(MediaFileProcessorFloatTiff, ConvertsLinearLightToSRGB)
{
    const FloatTiffCase& param = GetParam();
    // This test calls libvips itself to make its file, so the library must be running before the
    // first call.
    ASSERT_TRUE(ensureVipsStarted());
    const int side = param.side;
    std::vector<float> samples;
    for (int i = 0; i < side * side; ++i) {
        // Band 3 exists only in pictures with four bands, where it is the alpha channel.
        for (int band = 0; band < param.bands; ++band)
            samples.push_back(band == 3 ? 1.0f : param.linear);
    }
    // The function copies the samples, so the picture does not depend on the vector staying alive.
    VipsImage* picture = vips_image_new_from_memory_copy(
        samples.data(), samples.size() * sizeof(float), side, side, param.bands, VIPS_FORMAT_FLOAT);
    ASSERT_TRUE(picture);
    if (param.linearProfile) {
        const QByteArray profile = linearSRGBProfile();
        ASSERT_FALSE(profile.isEmpty());
        vips_image_set_blob_copy(picture, VIPS_META_ICC_NAME, profile.constData(), std::size_t(profile.size()));
    }
    void* buffer = nullptr;
    std::size_t length = 0;
    // The list of options of a libvips call has to end with a null pointer, even when it is empty.
    const int rc = vips_tiffsave_buffer(picture, &buffer, &length, nullptr);
    // Released before the result is checked, because a failed assertion leaves the test at once
    // and would leak the picture.
    g_object_unref(picture);
    ASSERT_EQ(rc, 0);
    const QString path
        = write(QStringLiteral("linear.tif"), QByteArray(static_cast<const char*>(buffer), qsizetype(length)));
    // The bytes are already on disk here. The buffer came from libvips, so it goes back through
    // g_free.
    g_free(buffer);

    const PendingItem item = MediaFileProcessor::process(scanned(path, MediaKind::image), 256);
    ASSERT_TRUE(item.thumbnail);
    // The picture is one flat colour, so this point stands for all of it, at 16 x 16 as well as
    // after shrinking to 256 x 256.
    const Rgb colour = pixel(decoded(*item.thumbnail), 8, 8);
    const Rgb expected { param.expected, param.expected, param.expected };
    EXPECT_TRUE(near(colour, expected, 4)) << describe(colour);
    // Multiplying by 0x010101 repeats the value in all three channels: 128 becomes 0x808080.
    EXPECT_EQ(item.sampleColor, std::int64_t(param.expected) * 0x010101);
    // The depth describes the source file, whose samples have 32 bits, not the thumbnail.
    EXPECT_EQ(parsed(item.metadataJSON)["Depth"], 32);
}

// The cases with a linear profile expect the same 128 as those without one, because the profile
// describes the same light. Applying the sRGB curve a second time on top of the profile would make
// them too bright. One, three and four bands are each tried at both sizes, since shrinking must
// not change a flat colour.
INSTANTIATE_TEST_SUITE_P(Values, MediaFileProcessorFloatTiff,
    testing::Values(FloatTiffCase { "black", 3, 0.0f, 0 }, FloatTiffCase { "white", 3, 1.0f, 255 },
        // sRGB puts linear 0.216 half way up its scale.
        FloatTiffCase { "midGrey", 3, 0.2159f, 128 }, FloatTiffCase { "darkGrey", 3, 0.0319f, 50 },
        FloatTiffCase { "midGreyWithAlpha", 4, 0.2159f, 128 }, FloatTiffCase { "greyPlane", 1, 0.2159f, 128 },
        // Brighter than the display's white is as white as it gets.
        FloatTiffCase { "overWhite", 3, 4.0f, 255 }, FloatTiffCase { "shrunk", 3, 0.2159f, 128, 600 },
        FloatTiffCase { "shrunkWithAlpha", 4, 0.2159f, 128, 600 }, FloatTiffCase { "shrunkGrey", 1, 0.2159f, 128, 600 },
        FloatTiffCase { "linearProfile", 3, 0.2159f, 128, 16, true },
        FloatTiffCase { "shrunkWithLinearProfile", 4, 0.2159f, 128, 600, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaFileProcessorImage, CmykBecomesRgb)
{
    const QString path = write(QStringLiteral("print.jpg"), cmykJpeg(24, 24, { 0, 255, 255, 0 }));
    const PendingItem item = MediaFileProcessor::process(scanned(path, MediaKind::image), 256);
    // The colour model is that of the file, although the thumbnail made from it is RGB.
    EXPECT_EQ(parsed(item.metadataJSON)["ColorModel"], "CMYK");
    ASSERT_TRUE(item.thumbnail);
    const Rgb colour = pixel(decoded(*item.thumbnail), 12, 12);
    EXPECT_TRUE(near(colour, { 236, 33, 40 }, 30)) << describe(colour); // magenta and yellow ink print red
}

TEST_F(MediaFileProcessorImage, SampleColorOfAStoredThumbnail)
{
    // Here the colour comes from decoding a lossy JPEG, so it is compared with a small tolerance,
    // unlike the exact values expected when a thumbnail is first encoded.
    const std::optional<std::int64_t> colour = MediaFileProcessor::sampleColorFromJPEG(image("jpg", 32, 32, red, red));
    ASSERT_TRUE(colour);
    // The casts keep the lowest eight bits after each shift, which unpacks red, green and blue.
    EXPECT_TRUE(near({ std::uint8_t(*colour >> 16), std::uint8_t(*colour >> 8), std::uint8_t(*colour) }, red, 6));
    EXPECT_EQ(MediaFileProcessor::sampleColorFromJPEG({}), std::nullopt);
    EXPECT_EQ(MediaFileProcessor::sampleColorFromJPEG(QByteArray("not a jpeg at all")), std::nullopt);
    // A valid picture in another format is turned down too: only JPEG data is accepted.
    EXPECT_EQ(MediaFileProcessor::sampleColorFromJPEG(image("png", 8, 8, red, red)), std::nullopt);
}

TEST_F(MediaFileProcessorImage, EncodesBitmaps)
{
    // Three pixels need 12 bytes, but rows are 16 apart, so each ends in 4 bytes of padding. Code
    // that took width * 4 as the distance would read the second row from the wrong place.
    RgbaImage bitmap { 3, 2, 16, std::vector<std::uint8_t>(32, 0) };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = bitmap.pixels.data() + y * 16 + x * 4;
            p[1] = 255; // green, opaque on the left two columns, transparent on the right one
            p[3] = x < 2 ? 255 : 0;
        }
    const std::optional<ThumbnailPayload> payload = MediaFileProcessor::encodeJPEG(bitmap);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->width, 3);
    EXPECT_EQ(payload->height, 2);
    // The transparent column counts as black despite its green byte, and the padding does not
    // count at all: 255 * 2 / 3 = 170, which is 0xaa.
    EXPECT_EQ(payload->sampleColor, 0x00aa00); // 2/3 of full green
    EXPECT_EQ(MediaFileProcessor::sampleColor(bitmap), 0x00aa00);

    // Claims 10 rows of 40 bytes, 400 in all, but holds only 16. Such a bitmap has to be refused
    // before any pixel is read, or reading would run past the end.
    const RgbaImage inconsistent { 10, 10, 40, std::vector<std::uint8_t>(16) };
    EXPECT_EQ(MediaFileProcessor::encodeJPEG(inconsistent), std::nullopt);
    EXPECT_EQ(MediaFileProcessor::sampleColor(inconsistent), std::nullopt);
    EXPECT_EQ(MediaFileProcessor::sampleColor(RgbaImage {}), std::nullopt);
}

TEST_F(MediaFileProcessorImage, NoThumbnailForNoSize)
{
    const QString path = write(QStringLiteral("small.png"), image("png", 8, 8, red, red));
    // A limit of 0 asks for no thumbnail. The size is still read, but the sample colour goes
    // missing along with the thumbnail.
    const PendingItem item = MediaFileProcessor::process(scanned(path, MediaKind::image), 0);
    EXPECT_EQ(item.pixelWidth, 8);
    EXPECT_EQ(item.thumbnail, std::nullopt);
    EXPECT_EQ(item.sampleColor, std::nullopt);
}

struct PreviewCase {
    const char* name;
    bool isRAW;
    int previewWidth; // of an embedded preview in green; the main picture is red
    std::optional<int> orientation;
    Rgb expected;
    int width; // of the thumbnail
    int height;
};

class MediaFileProcessorPreview : public MediaFileProcessorImage, public testing::WithParamInterface<PreviewCase> { };

TEST_P(MediaFileProcessorPreview, UsesRawPreviewsLargeEnough)
{
    const PreviewCase& param = GetParam();
    // The main picture is red and the embedded preview green, so the colour of the thumbnail tells
    // which of them it was made from. The file is an ordinary JPEG in each case; only the
    // arguments below call it RAW.
    const QString path = write(QStringLiteral("camera.jpg"), image("jpg", 400, 300, red, red));
    std::vector<Tag> tags;
    if (param.orientation)
        tags.push_back({ "Exif.Image.Orientation", std::to_string(*param.orientation) });
    writeMetadata(path, tags, image("jpg", param.previewWidth, param.previewWidth * 3 / 4, green, green));

    // The two entry points learn about RAW in different ways, here from the type identifier and in
    // process() from the flag of the scanned file. They must still agree on the thumbnail, down to
    // its bytes.
    const std::optional<ThumbnailPayload> thumbnail = MediaFileProcessor::thumbnail(path, MediaKind::image,
        param.isRAW ? QStringLiteral("com.adobe.raw-image") : QStringLiteral("public.jpeg"), 256, std::nullopt);
    const PendingItem item = MediaFileProcessor::process(scanned(path, MediaKind::image, param.isRAW), 256);

    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(item.thumbnail, thumbnail);
    EXPECT_EQ(thumbnail->width, param.width);
    EXPECT_EQ(thumbnail->height, param.height);
    const RgbaImage pixels = decoded(*thumbnail);
    EXPECT_TRUE(near(pixel(pixels, pixels.width / 2, pixels.height / 2), param.expected))
        << describe(pixel(pixels, pixels.width / 2, pixels.height / 2));
}

// For a limit of 256, a preview 200 wide is large enough and is used at its own size, 200 x 150,
// without enlarging. One 160 wide is passed over for the main picture, which gives 256 x 192. The
// orientation of the main picture applies to the preview as well, turning 200 x 150 into 150 x
// 200.
INSTANTIATE_TEST_SUITE_P(Sizes, MediaFileProcessorPreview,
    testing::Values(PreviewCase { "rawLargePreview", true, 200, std::nullopt, green, 200, 150 },
        PreviewCase { "rawPreviewTurned", true, 200, 6, green, 150, 200 },
        PreviewCase { "rawSmallPreview", true, 160, std::nullopt, red, 256, 192 },
        PreviewCase { "notRawIgnoresPreview", false, 200, std::nullopt, red, 256, 192 }),
    [](const auto& info) { return std::string(info.param.name); });

// Files that cannot be read, or only partly. None of them may crash, hang or take gigabytes.
struct DamagedCase {
    const char* name;
    const char* fileName;
    MediaKind kind;
    // A function rather than the bytes, so the damaged data is made when its test runs and not
    // while the suite is being registered.
    QByteArray (*bytes)();
    std::optional<std::int64_t> pixelWidth = std::nullopt; // what the header still tells
};

class MediaFileProcessorDamaged : public MediaFileProcessorImage, public testing::WithParamInterface<DamagedCase> { };

// This is the highest memory use of the whole process so far, and it never goes down. A difference
// between two calls shows only growth beyond every earlier peak. Linux reports it in kilobytes.
long peakResidentKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_P(MediaFileProcessorDamaged, KeepsScannedFields)
{
    const DamagedCase& param = GetParam();
    const QString path = write(QString::fromUtf8(param.fileName), param.bytes());
    const ScannedFile file = scanned(path, param.kind);
    const long peakBefore = peakResidentKilobytes();
    // A steady clock is not moved by changes to the system time, so the measured span is real.
    const auto start = std::chrono::steady_clock::now();

    const PendingItem item = MediaFileProcessor::process(file, 256);
    // The thumbnail is asked for directly as well, so both ways into the decoders face the damaged
    // file within the same time and memory limits.
    const std::optional<ThumbnailPayload> again
        = MediaFileProcessor::thumbnail(path, param.kind, QStringLiteral("public.jpeg"), 256, 0.5);

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // In kilobytes, so 512 MB. A picture of 60000 x 60000 with three bytes per pixel would take
    // 10.8 GB, far more than this allows.
    EXPECT_LT(peakResidentKilobytes() - peakBefore, 512 * 1024);
    EXPECT_EQ(item.thumbnail, std::nullopt);
    EXPECT_EQ(item.sampleColor, std::nullopt);
    EXPECT_EQ(again, std::nullopt);
    EXPECT_EQ(item.pixelWidth, param.pixelWidth);
    // What a readable header told may stay (a truncated movie can still tell its duration).
    PendingItem expected = scannedFieldsOnly(file);
    // These four fields are taken from the result itself, so they always match. Everything else,
    // such as the capture date and coordinates, must equal the scanned fields or be empty.
    expected.duration = item.duration;
    expected.pixelWidth = item.pixelWidth;
    expected.pixelHeight = item.pixelHeight;
    expected.metadataJSON = item.metadataJSON;
    EXPECT_EQ(item, expected);
}

// The header is in the half that remains, so the width of 200 can still be read. The rest of the
// pixels are gone, and no thumbnail is expected from a partial picture.
QByteArray truncatedJpeg()
{
    const QByteArray whole = image("jpg", 200, 150, red, blue);
    return whole.left(whole.size() / 2);
}

QByteArray truncatedVideo()
{
    TemporaryFolder folder;
    const QString path = folder.file(QStringLiteral("whole.mp4"));
    writeVideo(path, "mp4", 64, 32, 1.0, 0.5);
    // The file is read into memory before the local folder goes out of scope.
    const QByteArray whole = readFile(path);
    return whole.left(whole.size() / 2);
}

// A simple generator with a fixed start gives the same noise on every run, so a failure can be
// repeated. Unsigned arithmetic wraps around by definition, and the top byte is used because the
// low bits of such a generator repeat after few steps.
QByteArray garbage()
{
    QByteArray bytes;
    std::uint32_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1664525 + 1013904223;
        bytes.append(char(state >> 24));
    }
    return bytes;
}

// The two huge headers claim 3.6 billion pixels in a tiny file: the width may be reported, but
// nothing may be allocated for the pixels. The PNG chunk claims 0x20000000 bytes, as much as the
// test's whole memory allowance. The last case is a sound picture that is refused because it is
// offered as a video.
INSTANTIATE_TEST_SUITE_P(Files, MediaFileProcessorDamaged,
    testing::Values(DamagedCase { "emptyJpeg", "empty.jpg", MediaKind::image, [] { return QByteArray(); } },
        DamagedCase { "truncatedJpeg", "truncated.jpg", MediaKind::image, truncatedJpeg, 200 },
        DamagedCase {
            "hugeJpegHeader", "huge.jpg", MediaKind::image, [] { return jpegClaiming(60000, 60000); }, 60000 },
        DamagedCase { "hugePngHeader", "huge.png", MediaKind::image, [] { return pngClaiming(60000, 60000); }, 60000 },
        DamagedCase { "pngChunkClaimingHalfAGigabyte", "claims.png", MediaKind::image,
            [] { return pngWithChunkClaiming(0x20000000); } },
        DamagedCase { "garbageImage", "noise.jpg", MediaKind::image, garbage },
        DamagedCase { "truncatedAvif", "truncated.avif", MediaKind::image,
            [] {
                // Unlike the shortened JPEG, this one is not expected to give even its width.
                const QByteArray whole = image("avif", 64, 64, red, blue);
                return whole.left(whole.size() * 2 / 3);
            } },
        DamagedCase { "emptyVideo", "empty.mp4", MediaKind::video, [] { return QByteArray(); } },
        DamagedCase { "truncatedVideo", "truncated.mp4", MediaKind::video, truncatedVideo },
        DamagedCase { "garbageVideo", "noise.mov", MediaKind::video, garbage },
        DamagedCase { "emptyAudio", "empty.flac", MediaKind::audio, [] { return QByteArray(); } },
        DamagedCase { "garbageAudio", "noise.mp3", MediaKind::audio, garbage },
        DamagedCase { "imageAsVideo", "picture.mp4", MediaKind::video, [] { return image("png", 8, 8, red, red); } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaFileProcessorImage, NameThatIsNotUtf8)
{
    // What a scanner reports for a name with a stray Latin-1 byte: read through the same encoding.
    const QByteArray name = m_folder.path().toUtf8() + "/caf\xe9.jpg";
    const QString path = QFile::decodeName(name);
    {
        // The inner block closes the file, so all bytes are written out before it is processed.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image("jpg", 16, 16, red, red));
    }
    const PendingItem item = MediaFileProcessor::process(scanned(path, MediaKind::image), 64);
    EXPECT_EQ(item.name, path.section(QLatin1Char('/'), -1));
    // Qt encodes names the way it decodes them, so the file is found.
    EXPECT_EQ(item.pixelWidth, 16);
    EXPECT_TRUE(item.thumbnail);
}

// Neither a missing file nor a folder named like a movie is an error for the caller: process()
// returns normally with the scanned fields and no metadata text.
TEST_F(MediaFileProcessorImage, MissingFileGivesScannedFields)
{
    const ScannedFile file = scanned(m_folder.file(QStringLiteral("gone.jpg")), MediaKind::image);
    EXPECT_EQ(MediaFileProcessor::process(file, 256), scannedFieldsOnly(file));
    const ScannedFile folder = scanned(m_folder.makeFolder(QStringLiteral("folder.mp4")), MediaKind::video);
    EXPECT_EQ(MediaFileProcessor::process(folder, 256), scannedFieldsOnly(folder));
}

TEST_F(MediaFileProcessorImage, WorkersProcessConcurrently)
{
    std::vector<ScannedFile> files;
    for (int i = 0; i < 4; ++i) {
        // Each photo has its own width, from 120 to 123, so results mixed up between threads would
        // be noticed.
        const QString path = write(QStringLiteral("photo%1.jpg").arg(i), image("jpg", 120 + i, 90, red, blue));
        writeMetadata(path,
            { { "Exif.Image.Orientation", "6" }, { "Exif.Photo.DateTimeOriginal", "2024:05:01 12:30:00" },
                { "Exif.GPSInfo.GPSLatitudeRef", "N" }, { "Exif.GPSInfo.GPSLatitude", "10/1 0/1 0/1" },
                { "Exif.GPSInfo.GPSLongitudeRef", "E" }, { "Exif.GPSInfo.GPSLongitude", "20/1 0/1 0/1" } });
        files.push_back(scanned(path, MediaKind::image));
    }
    const QString png = write(QStringLiteral("picture.png"), image("png", 50, 40, green, blue, 200));
    files.push_back(scanned(png, MediaKind::image));
    const QString movie = m_folder.file(QStringLiteral("clip.mp4"));
    writeVideo(movie, "mp4", 64, 32, 1.0, 0.5, -90);
    files.push_back(scanned(movie, MediaKind::video));
    const QString sound = m_folder.file(QStringLiteral("song.flac"));
    writeAudio(sound, "flac", 1.0, image("jpg", 30, 30, green, green));
    files.push_back(scanned(sound, MediaKind::audio));
    // A damaged file is in the list so that failing and succeeding work run side by side.
    files.push_back(scanned(write(QStringLiteral("bad.jpg"), truncatedJpeg()), MediaKind::image));

    // Processing everything once on this thread gives the results that the workers must reproduce
    // exactly.
    std::vector<PendingItem> expected;
    for (const ScannedFile& file : files)
        expected.push_back(MediaFileProcessor::process(file, 64));

    constexpr int workers = 8;
    std::vector<std::future<std::vector<PendingItem>>> results;
    for (int worker = 0; worker < workers; ++worker) {
        // The async policy makes each worker run on a thread of its own instead of waiting for
        // get(). The files are shared by reference but only read, and they outlive the futures,
        // whose destructors wait for the threads. The worker number is copied because the loop
        // goes on changing it.
        results.push_back(std::async(std::launch::async, [&files, worker] {
            std::vector<PendingItem> items(files.size());
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = 0; i < files.size(); ++i) {
                    // Each worker starts at a different file: worker 3 takes 3, 4, and so on up to
                    // 7, then 0, 1 and 2. With eight files and eight workers, different kinds of
                    // file are being processed at the same moment.
                    const std::size_t k = (i + std::size_t(worker)) % files.size();
                    // Every worker fills its own list, so no lock is needed. Later rounds
                    // overwrite earlier ones, and the last round is what gets compared.
                    items[k] = MediaFileProcessor::process(files[k], 64);
                }
            return items;
        }));
    }
    for (auto& result : results)
        EXPECT_EQ(result.get(), expected);
    // Equal results would also come from every attempt failing alike, so this makes sure the first
    // photo, the PNG, the movie and the song did give thumbnails. The truncated file, at index 7,
    // is left out.
    EXPECT_TRUE(expected[0].thumbnail && expected[4].thumbnail && expected[5].thumbnail && expected[6].thumbnail);
}

} // namespace
