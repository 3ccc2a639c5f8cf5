/*
 * Checks the two hashes by which copies of a file are found. The content hash covers the file's
 * bytes; the pixel hash covers the picture as shown, in any format and with its orientation
 * applied. Pictures are generated, saved in several ways to a temporary folder and hashed, and the
 * results are compared with each other or with a hash computed here from the pixels. Further tests
 * cover files that must be refused by their header alone, and the batch run that hashes a list of
 * entries, writes to the store, reports progress and can be stopped.
 */
#include "MediaFixtures.h"
#include "StoreTestSupport.h"

#include "app/scan/DuplicateHasher.h"
#include "app/scan/ScanDecoding.h"

#include "Branwick/CancellationError.h"

#include <vips/vips.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <functional>
#include <map>

using namespace Trovella;
using Branwick::MediaKind;

namespace {

// The test pattern as an image of 1 to 4 bands (the fourth an alpha ramp), saved by libvips under
// suffix (".png[bitdepth=16]" and the like are passed to the saver); orientation tags the file.
struct Picture {
    // One or two bands make a grey picture from the pattern's red channel, three or four a
    // coloured one. With two and four bands the last is alpha.
    int bands = 3;
    bool sixteenBit = false;
    // 0 leaves the file without an orientation tag; other values are written as they are.
    int orientation = 0;
    bool turnedQuarter = false; // the pixels turned a quarter clockwise before saving
    bool srgbProfile = false;
};

// The steps build on each other: raw pixels, colour space, turn, 16 bits, tag, file. The suffix
// picks the format, except with srgbProfile, which writes TIFF whatever the suffix says. A failing
// libvips call marks the test as failed but does not end it.
QByteArray saved(const Picture& picture, const char* suffix, int width = 24, int height = 16)
{
    std::vector<std::uint8_t> colour = MediaFixtures::testPattern(width, height, 3);
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) {
        const std::uint8_t* rgb = &colour[std::size_t(i) * 3];
        if (picture.bands <= 2)
            pixels.push_back(rgb[0]);
        else
            pixels.insert(pixels.end(), rgb, rgb + 3);
        // Even pixels are opaque and odd ones take many values: pixel 1 gets 7, pixel 37 gets 259
        // % 256 = 3. Hashes that ignored alpha or handled only full opacity would be caught.
        if (picture.bands == 2 || picture.bands == 4)
            pixels.push_back(std::uint8_t(i % 2 == 0 ? 255 : (i * 7) % 256));
    }
    // This variant copies the pixels, so the image does not depend on the vector's memory.
    VipsImage* image = vips_image_new_from_memory_copy(
        pixels.data(), pixels.size(), width, height, picture.bands, VIPS_FORMAT_UCHAR);
    EXPECT_TRUE(image);
    VipsImage* next = nullptr;
    // Takes the result code of a libvips call that has already run, since an argument is evaluated
    // before the body. By then next holds the new image, so the old reference is dropped and the
    // new one takes its place. An operation's output keeps its own reference to its input, so this
    // release does not pull the pixels away.
    const auto replace = [&image, &next](int rc) {
        EXPECT_EQ(rc, 0);
        g_object_unref(image);
        image = next;
    };
    // Bare memory does not tell how its bands are meant, so the colour space is stated before
    // anything is converted or saved.
    replace(vips_copy(image, &next, "interpretation",
        picture.bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, nullptr));
    if (picture.turnedQuarter)
        replace(vips_rot(image, &next, VIPS_ANGLE_D90, nullptr));
    // Multiplying by 257 spreads 8 bits over the full 16: 255 becomes 65535 and 128 becomes 32896,
    // whose high byte is 128 again. The way back to 8 bits thus loses nothing, and both depths can
    // hash alike. The multiplication yields floats, hence the cast, and the interpretation must
    // follow the new depth.
    if (picture.sixteenBit) {
        replace(vips_linear1(image, &next, 257.0, 0.0, nullptr));
        replace(vips_cast_ushort(image, &next, nullptr));
        replace(vips_copy(image, &next, "interpretation",
            picture.bands <= 2 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16, nullptr));
    }
    // Metadata is set on a fresh copy, because an image may be shared with other users inside
    // libvips. The tag describes the file only; the pixels stay where they are.
    if (picture.orientation > 0) {
        replace(vips_copy(image, &next, nullptr));
        vips_image_set_int(image, VIPS_META_ORIENTATION, picture.orientation);
    }
    void* buffer = nullptr;
    size_t length = 0;
    const int rc = picture.srgbProfile ? vips_tiffsave_buffer(image, &buffer, &length, "profile", "srgb", nullptr)
                                       : vips_image_write_to_buffer(image, suffix, &buffer, &length, nullptr);
    g_object_unref(image);
    EXPECT_EQ(rc, 0);
    // QByteArray makes its own copy, after which the buffer libvips allocated has to be released
    // with g_free.
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

class DuplicateHashing : public StoreTest {
protected:
    // Puts the bytes into the test's temporary folder and returns the path, so that it can be used
    // directly as an argument for the hash functions.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.file(name);
        MediaFixtures::writeFile(path, bytes);
        return path;
    }
};

struct PixelPair {
    const char* name;
    Picture first;
    const char* firstSuffix;
    Picture second;
    const char* secondSuffix;
    // Whether the two pixel hashes must be equal. The content hashes are expected to differ in
    // either case.
    bool samePixels;
};

class PixelHashPairs : public DuplicateHashing, public testing::WithParamInterface<PixelPair> { };

} // namespace

TEST_P(PixelHashPairs, SamePictureHashesAlikeWhateverTheFileSaysAboutIt)
{
    const PixelPair& pair = GetParam();
    // The suffix also ends the file's name, so the extension agrees with the format that was
    // saved.
    const QString first = write(QStringLiteral("a") + pair.firstSuffix, saved(pair.first, pair.firstSuffix));
    const QString second = write(QStringLiteral("b") + pair.secondSuffix, saved(pair.second, pair.secondSuffix));
    const std::optional<QString> firstHash = DuplicateHasher::pixelHash(first);
    const std::optional<QString> secondHash = DuplicateHasher::pixelHash(second);
    // Both hashes must exist before they are dereferenced, and two missing ones must not pass for
    // a match.
    ASSERT_TRUE(firstHash && secondHash);
    // SHA-256 gives 32 bytes, written as 64 hex digits.
    EXPECT_EQ(firstHash->size(), 64);
    EXPECT_EQ(*firstHash == *secondHash, pair.samePixels);
    // The files themselves must differ; otherwise equal pixel hashes would prove nothing.
    EXPECT_NE(DuplicateHasher::contentHash(first), DuplicateHasher::contentHash(second));
}

// Orientation 6 asks the viewer to turn the picture a quarter clockwise, which is what
// turnedQuarter does to the pixels. The tagged 24 by 16 file therefore shows the same 16 by 24
// picture as the turned one, and not the same as the untagged original. In the last pair only the
// alpha differs, and that must be enough to tell them apart.
INSTANTIATE_TEST_SUITE_P(Fixtures, PixelHashPairs,
    testing::Values(PixelPair { "PngAndTiff", {}, ".png", {}, ".tif", true },
        PixelPair { "AlphaPngAndTiff", { .bands = 4 }, ".png", { .bands = 4 }, ".tif", true },
        PixelPair { "SixteenBitAndEightBit", { .sixteenBit = true }, ".png", {}, ".png", true },
        PixelPair {
            "GreyEightAndSixteenBit", { .bands = 1 }, ".png", { .bands = 1, .sixteenBit = true }, ".tif", true },
        PixelPair { "SrgbProfileAndNone", { .srgbProfile = true }, ".tif", {}, ".png", true },
        PixelPair { "OrientationAppliedMatchesTurnedPixels", { .orientation = 6 }, ".tif", { .turnedQuarter = true },
            ".png", true },
        PixelPair { "OrientationTagMakesAnotherPicture", { .orientation = 6 }, ".tif", {}, ".png", false },
        PixelPair { "AlphaDiffersFromOpaque", { .bands = 4 }, ".png", {}, ".png", false }),
    [](const testing::TestParamInfo<PixelPair>& info) { return std::string(info.param.name); });

TEST_F(DuplicateHashing, JpegWithOtherExifKeepsItsPixelHash)
{
    const QByteArray jpeg = MediaFixtures::jpegWithLayout(32, 24, {});
    const QString plain = write(QStringLiteral("plain.jpg"), jpeg);
    const QString tagged = write(QStringLiteral("tagged.jpg"), jpeg);
    MediaFixtures::writeMetadata(tagged, { { "Exif.Image.Artist", "Someone" } });
    EXPECT_NE(DuplicateHasher::contentHash(plain), DuplicateHasher::contentHash(tagged));
    EXPECT_EQ(DuplicateHasher::pixelHash(plain), DuplicateHasher::pixelHash(tagged));
    // Rules out that the equality above held only because both hashes were missing.
    ASSERT_TRUE(DuplicateHasher::pixelHash(plain));
}

namespace {

using MediaFixtures::PhotoCase;

// The pixel hash of what the upright photo shows once turned as the orientation says, computed
// here from its decoded pixels: the hash of any copy that shows that picture, in any format.
QString shownHash(const ScanDecoding::Rgba& upright, int orientation)
{
    // Orientations 5 to 8 include a quarter turn and so swap the sides: 4000 by 3000 is shown as
    // 3000 by 4000.
    const bool quarter = orientation >= 5;
    const int width = quarter ? upright.height : upright.width;
    const int height = quarter ? upright.width : upright.height;
    // The hashed bytes are width and height as 32-bit little-endian numbers, then four bytes for
    // each pixel, row by row. For 4000 by 3000 that is 48,000,008 bytes. The buffer may start
    // uninitialised because the two numbers and the loops fill it completely.
    QByteArray bytes(8 + qsizetype(width) * height * 4, Qt::Uninitialized);
    qToLittleEndian<std::uint32_t>(std::uint32_t(width), bytes.data());
    qToLittleEndian<std::uint32_t>(std::uint32_t(height), bytes.data() + 4);
    // Pixels are moved as whole 32-bit units, so their four bytes keep their order on any machine.
    auto* out = reinterpret_cast<std::uint32_t*>(bytes.data() + 8);
    const auto* in = reinterpret_cast<const std::uint32_t*>(upright.pixels.data()); // opaque: nothing to premultiply
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Walks the shown picture and asks for the stored place of each pixel, not the other
            // way round. The output is thus written in order and without gaps, whatever the
            // orientation.
            const auto [sx, sy] = MediaFixtures::storedPosition(orientation, x, y, upright.width, upright.height);
            *out++ = in[std::size_t(sy) * std::size_t(upright.width) + std::size_t(sx)];
        }
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class PhotoPixelHashes : public DuplicateHashing, public testing::WithParamInterface<PhotoCase> {
protected:
    // The upright photo's pixels and hash, decoded once per size.
    static const std::pair<ScanDecoding::Rgba, QString>& upright(int width, int height)
    {
        // The cache lives as long as the process and serves all the parameters, so eight
        // orientations of one size need a single upright decode. References to map entries stay
        // valid when others are added, so returning one is sound.
        static std::map<std::pair<int, int>, std::pair<ScanDecoding::Rgba, QString>> decoded;
        auto found = decoded.find({ width, height });
        if (found == decoded.end()) {
            const QString path = MediaFixtures::cameraPhoto(width, height, 1);
            std::optional<ScanDecoding::Rgba> pixels = ScanDecoding::fullSize(path);
            EXPECT_TRUE(pixels);
            // A failed decode is stored as an empty picture, whose width of 0 then stops the test
            // at its first assertion, before shownHash reads any pixels.
            found = decoded
                        .emplace(std::pair { width, height },
                            std::pair { pixels.value_or(ScanDecoding::Rgba {}),
                                DuplicateHasher::pixelHash(path).value_or(QString()) })
                        .first;
        }
        return found->second;
    }
};

} // namespace

// A photo's pixel hash covers the picture it shows, so a copy that shows the same picture with
// another tag (or none) is found; the upright photo itself shows another picture.
TEST_P(PhotoPixelHashes, CoverThePictureAsShown)
{
    const PhotoCase& c = GetParam();
    const auto& [uprightPixels, uprightHash] = upright(c.width, c.height);
    ASSERT_EQ(uprightPixels.width, c.width);
    const QString photo = MediaFixtures::cameraPhoto(c.width, c.height, c.orientation);
    const std::optional<QString> hash = DuplicateHasher::pixelHash(photo);
    ASSERT_TRUE(hash) << "a photo without a pixel hash is never found as a copy, and read again by every scan";
    // The expected hash is built from the upright pixels, so it does not rely on the hasher's own
    // handling of orientation.
    EXPECT_EQ(*hash, shownHash(uprightPixels, c.orientation));
    // Only orientation 1 leaves the picture as it is. The other seven show a turned or mirrored
    // one, which must not be taken for a copy of the upright photo.
    EXPECT_EQ(*hash == uprightHash, c.orientation == 1);
}

// The first size runs through all eight orientations, the second through the two quarter turns 6
// and 8.
INSTANTIATE_TEST_SUITE_P(CameraAndPhone, PhotoPixelHashes,
    testing::Values(PhotoCase { 4000, 3000, 1 }, PhotoCase { 4000, 3000, 2 }, PhotoCase { 4000, 3000, 3 },
        PhotoCase { 4000, 3000, 4 }, PhotoCase { 4000, 3000, 5 }, PhotoCase { 4000, 3000, 6 },
        PhotoCase { 4000, 3000, 7 }, PhotoCase { 4000, 3000, 8 }, PhotoCase { 4032, 3024, 6 },
        PhotoCase { 4032, 3024, 8 }),
    MediaFixtures::photoCaseName<testing::TestParamInfo<PhotoCase>>);

TEST_F(DuplicateHashing, PortraitPhotoWithOtherMetadataKeepsItsPixelHash)
{
    const QString photo = MediaFixtures::cameraPhoto(4000, 3000, 6);
    // The metadata is written into a copy, so the photo it is compared with keeps its bytes.
    const QString edited = write(QStringLiteral("edited.jpg"), MediaFixtures::readFile(photo));
    MediaFixtures::writeMetadata(
        edited, { { "Exif.Image.Artist", "Someone" }, { "Exif.Photo.DateTimeOriginal", "2025:01:02 03:04:05" } });
    EXPECT_NE(DuplicateHasher::contentHash(photo), DuplicateHasher::contentHash(edited));
    const std::optional<QString> hash = DuplicateHasher::pixelHash(photo);
    ASSERT_TRUE(hash);
    EXPECT_EQ(DuplicateHasher::pixelHash(edited), hash);
}

// Bitmaps and Targa files are pictures too: ImageMagick's copies of a PNG show its pixels.
TEST_F(DuplicateHashing, BitmapAndTargaCopiesOfAPngHashAlike)
{
    const QString png = write(QStringLiteral("picture.png"), saved({}, ".png"));
    const std::optional<QString> hash = DuplicateHasher::pixelHash(png);
    ASSERT_TRUE(hash);
    // Without the tool the test fails with a hint instead of being skipped, so a machine lacking
    // it cannot appear to have checked these formats.
    ASSERT_TRUE(QFileInfo(QStringLiteral("/usr/bin/convert")).isExecutable())
        << "ImageMagick's convert is not installed (scripts/deps installs imagemagick)";
    // Convert gets its options between the input and the output name, and the output's extension
    // selects the format. If a conversion fails there is no copy to hash, and the comparison with
    // the PNG's hash fails too.
    for (const auto& [name, options] :
        std::vector<std::pair<QString, QStringList>> { { QStringLiteral("copy.bmp"), {} },
            { QStringLiteral("copy.tga"), { QStringLiteral("-orient"), QStringLiteral("TopLeft") } },
            { QStringLiteral("stored from the bottom.tga"), { QStringLiteral("-flip") } } }) {
        const QString copy = folder.file(name);
        EXPECT_EQ(
            QProcess::execute(QStringLiteral("/usr/bin/convert"), QStringList { png } + options + QStringList { copy }),
            0);
        EXPECT_EQ(DuplicateHasher::pixelHash(copy), hash) << name.toStdString();
        EXPECT_NE(DuplicateHasher::contentHash(copy), DuplicateHasher::contentHash(png));
    }
}

TEST_F(DuplicateHashing, ContentHashIsSha256OfTheBytes)
{
    // The 17 extra bytes leave a last chunk that is not full, which must be hashed at its true
    // length.
    const QByteArray bytes(3 * 1024 * 1024 + 17, 'x'); // over several read chunks
    EXPECT_EQ(DuplicateHasher::contentHash(write(QStringLiteral("big.bin"), bytes)),
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    // This is the SHA-256 of no bytes at all. An empty file still has a content hash, but no
    // picture and so no pixel hash; a file that is absent has neither.
    EXPECT_EQ(DuplicateHasher::contentHash(write(QStringLiteral("empty.jpg"), {})),
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(DuplicateHasher::pixelHash(folder.file(QStringLiteral("empty.jpg"))), std::nullopt);
    EXPECT_EQ(DuplicateHasher::contentHash(folder.file(QStringLiteral("absent.jpg"))), std::nullopt);
}

TEST_F(DuplicateHashing, PixelHashCoversWidthHeightAndPremultipliedRgba)
{
    const QString path = write(QStringLiteral("red.png"),
        MediaFixtures::image("png", 3, 2, MediaFixtures::red, MediaFixtures::red, std::uint8_t(128)));
    QByteArray expected;
    // Width 3 and height 2, least significant byte first.
    expected.append("\x03\x00\x00\x00\x02\x00\x00\x00", 8);
    // Six pixels for 3 by 2. Red at alpha 128 becomes 128, 0, 0, 128 once the colour is multiplied
    // by its alpha.
    for (int i = 0; i < 6; ++i)
        expected.append("\x80\x00\x00\x80", 4); // 255 × 128 / 255
    EXPECT_EQ(DuplicateHasher::pixelHash(path),
        QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()));
}

TEST_F(DuplicateHashing, HeaderClaimingTooManyPixelsIsRefusedUndecoded)
{
    // The header claims 10,000,000,000 pixels, 40 GB as RGBA. The content hash does not decode and
    // so still works, while the pixel hash has to give up before allocating.
    const QString path = write(QStringLiteral("huge.png"), MediaFixtures::pngClaiming(100000, 100000));
    EXPECT_TRUE(DuplicateHasher::contentHash(path));
    EXPECT_EQ(DuplicateHasher::pixelHash(path), std::nullopt);
}

TEST_F(DuplicateHashing, DecodesBeyondThePixelCapAreRefusedBeforeAnyPixelIsRead)
{
    // Just past the cap, and well past it: each header is read, no decode is tried.
    for (const auto& [width, height] : std::vector<std::pair<int, int>> { { 23171, 23171 }, { 30000, 20000 } }) {
        const QString path = write(QStringLiteral("claims.png"), MediaFixtures::pngClaiming(width, height));
        // The size can be read, so the refusals below come from the number of pixels and not from
        // an unreadable file. The claims come to 536,895,241 and 600,000,000 pixels.
        const std::optional<ScanDecoding::SourceSize> size = ScanDecoding::sourceSize(path);
        ASSERT_TRUE(size) << width;
        EXPECT_EQ(size->width, width);
        EXPECT_EQ(ScanDecoding::fullSize(path), std::nullopt) << width;
        // The cap counts the pixels of the source: a result of only 256 pixels a side does not get
        // the file past it.
        EXPECT_EQ(ScanDecoding::shrunk(path, 256), std::nullopt) << width;
        EXPECT_EQ(DuplicateHasher::pixelHash(path), std::nullopt) << width;
    }
}

TEST_F(DuplicateHashing, OnlyNonRawImagesArePixelHashable)
{
    // An image is hashable unless its type is known as a raw format; no type or an unknown one
    // does not exclude it. The kind is decisive as well: audio stays out even with a JPEG type.
    EXPECT_TRUE(DuplicateHasher::isPixelHashable(MediaKind::image, std::nullopt));
    EXPECT_TRUE(DuplicateHasher::isPixelHashable(MediaKind::image, QStringLiteral("public.jpeg")));
    EXPECT_TRUE(DuplicateHasher::isPixelHashable(MediaKind::image, QStringLiteral("org.example.unknown")));
    EXPECT_FALSE(DuplicateHasher::isPixelHashable(MediaKind::image, QStringLiteral("com.canon.cr2-raw-image")));
    EXPECT_FALSE(DuplicateHasher::isPixelHashable(MediaKind::video, std::nullopt));
    EXPECT_FALSE(DuplicateHasher::isPixelHashable(MediaKind::audio, QStringLiteral("public.jpeg")));
}

TEST_F(DuplicateHashing, HashEntriesStoresBatchesAndReportsProgress)
{
    const std::vector<ItemID> ids = items(35);
    std::vector<DuplicateHasher::Entry> entries;
    // The files alternate between two pictures, 17 with green and 16 with blue, so the 33 hashes
    // have just two distinct values.
    for (int i = 0; i < 33; ++i) {
        const QString path = write(QStringLiteral("f%1.png").arg(i),
            MediaFixtures::image("png", 4, 4, MediaFixtures::red, i % 2 ? MediaFixtures::blue : MediaFixtures::green));
        entries.push_back({ ids[i], path, MediaKind::image, QStringLiteral("public.png"), 16 });
    }
    // This file does not exist, so its item gets no hash. It still counts as done.
    entries.push_back({ ids[33], folder.file(QStringLiteral("gone.png")), MediaKind::image, std::nullopt, {} });
    // A video gets a content hash only. Its file is the first PNG again, so it is the kind and not
    // the content that keeps the pixel hash away.
    entries.push_back({ ids[34], entries[0].path, MediaKind::video, std::nullopt, {} });
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const std::int64_t written = DuplicateHasher::hashEntries(
        entries, *store, [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); });
    // 33 pictures and the video were written; the missing file was not. Progress counts all 35, or
    // it would never reach its total.
    EXPECT_EQ(written, 34);
    EXPECT_EQ(progress.back(), std::make_pair(std::int64_t(35), std::int64_t(35)));
    // Reports must not go backwards, even if files finish in another order than they were listed.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // COUNT(DISTINCT) ignores NULL, so the missing file and the video do not add a third value
    // here.
    EXPECT_EQ(*integer(QStringLiteral("SELECT COUNT(DISTINCT pixel_hash) FROM items")), 2);
    EXPECT_EQ(*integer(QStringLiteral("SELECT COUNT(*) FROM items WHERE content_hash IS NULL")), 1);
    // The missing file and the video are the two without a pixel hash.
    EXPECT_EQ(*integer(QStringLiteral("SELECT COUNT(*) FROM items WHERE pixel_hash IS NULL")), 2);
}

TEST_F(DuplicateHashing, EmptyListReportsZeroOfZero)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    EXPECT_EQ(DuplicateHasher::hashEntries(
                  {}, *store, [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); }),
        0);
    // An empty list still gives one report, 0 of 0, so a caller waiting for progress hears that
    // the run is over.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 0 } }));
}

TEST_F(DuplicateHashing, StopEndsWithCancellationAndKeepsWrittenBatches)
{
    const std::vector<ItemID> ids = items(40);
    const QString path
        = write(QStringLiteral("one.png"), MediaFixtures::image("png", 4, 4, MediaFixtures::red, MediaFixtures::blue));
    std::vector<DuplicateHasher::Entry> entries;
    for (ItemID id : ids)
        entries.push_back({ id, path, MediaKind::image, std::nullopt, 16 });
    std::stop_source stop;
    EXPECT_THROW(DuplicateHasher::hashEntries(
                     entries, *store,
                     [&](std::int64_t done, std::int64_t) {
                         // The stop is requested from within the progress callback once at least
                         // 32 of the 40 are done, so it meets a run with part of its results
                         // already written.
                         if (done >= 32)
                             stop.request_stop();
                     },
                     stop.get_token()),
        Branwick::CancellationError);
    // What was written before the stop stays in the catalogue. Fewer than 40 shows that the run
    // really ended early instead of finishing and then throwing.
    EXPECT_GE(*integer(QStringLiteral("SELECT COUNT(*) FROM items WHERE content_hash IS NOT NULL")), 32);
    EXPECT_LT(*integer(QStringLiteral("SELECT COUNT(*) FROM items WHERE content_hash IS NOT NULL")), 40);
}

TEST(DuplicateHasherWeight, UnknownSizeCountsAsTwentyFourMegapixels)
{
    // The weight is four bytes a pixel: 24,000,000 pixels give 96,000,000, and 400,000,000 give
    // 1,600,000,000. For the largest 64-bit count the product would overflow, so the weight stops
    // at the maximum instead of turning negative.
    EXPECT_EQ(DuplicateHasher::weight({ 1, {}, MediaKind::image, {}, std::nullopt }), 96'000'000);
    EXPECT_EQ(DuplicateHasher::weight({ 1, {}, MediaKind::image, {}, 400'000'000 }), 1'600'000'000);
    EXPECT_EQ(DuplicateHasher::weight({ 1, {}, MediaKind::image, {}, std::numeric_limits<std::int64_t>::max() }),
        std::numeric_limits<std::int64_t>::max());
}
