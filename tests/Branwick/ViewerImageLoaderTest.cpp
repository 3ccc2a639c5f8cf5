/*
 * Decodes generated pictures and checks the pixels, sizes and scale that come out, then how a
 * loader caches, shares and cancels the work. The fixture writes the files into a temporary folder
 * of its own. The static decode is tested directly, without a cache; loadNow and load go through a
 * loader object, whose counters for decodes, cached images and bytes show whether work was saved.
 * Results of load arrive through the event loop of a context object, so the test that uses it has
 * to keep handling events.
 */
#include "MediaFixtures.h"
#include "TemporaryFolder.h"

#include "Branwick/ViewerImageLoader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <thread>

using Branwick::ViewerImage;
using Branwick::ViewerImageLoader;
using Branwick::ViewerImageRef;
using namespace MediaFixtures;

namespace {

// B, G, R, A at a pixel of the full image.
std::array<std::uint8_t, 4> bgra(const ViewerImage& image, int x, int y)
{
    // The row offset uses bytesPerRow rather than four times the width, so it stays right for
    // padded rows. Nothing checks the bounds: x and y must lie inside the full-size level.
    const ViewerImage::Level& level = image.full();
    const std::uint8_t* p = level.pixels.data() + std::size_t(y) * std::size_t(level.bytesPerRow) + std::size_t(x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

// Red is at index 2 in this byte order. The wide thresholds allow for the losses of JPEG.
bool isRed(const std::array<std::uint8_t, 4>& pixel)
{
    return pixel[2] > 200 && pixel[0] < 60 && pixel[1] < 60;
}

class ViewerImageLoaderTest : public testing::Test {
protected:
    // Writing the same name again replaces the file, which the test of changed files relies on.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.file(name);
        writeFile(path, bytes);
        return path;
    }
    TemporaryFolder folder;
};

enum class LoaderSide { left, right, top, bottom };

struct TurnCase {
    int orientation; // the file's tag; 1 writes none
    int rotation; // the item's quarter turns
    int width; // as shown
    int height;
    LoaderSide redSide; // where the stored picture's left half ends up
};

class ViewerImageTurns : public ViewerImageLoaderTest, public testing::WithParamInterface<TurnCase> { };

TEST_P(ViewerImageTurns, FileOrientationFirstThenTheItemsRotation)
{
    const TurnCase& c = GetParam();
    const QString path = write(QStringLiteral("turned.jpg"), image("jpg", 64, 48, red, blue));
    if (c.orientation != 1)
        writeMetadata(path, { { "Exif.Image.Orientation", std::to_string(c.orientation) } });

    const auto decoded = ViewerImageLoader::decode(path, c.rotation);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), c.width);
    EXPECT_EQ(decoded->height(), c.height);
    EXPECT_EQ(decoded->fileWidth, c.width);
    EXPECT_EQ(decoded->fileHeight, c.height);
    const int w = c.width;
    const int h = c.height;
    // Samples the middle of the edge where red should be, a little way in: column 2 on the left,
    // or w - 3, its mirror image, on the right. Both are far from the line where the two colours
    // meet and JPEG blends them.
    const std::array<std::uint8_t, 4> at = c.redSide == LoaderSide::left ? bgra(*decoded, 2, h / 2)
        : c.redSide == LoaderSide::right                                 ? bgra(*decoded, w - 3, h / 2)
        : c.redSide == LoaderSide::top                                   ? bgra(*decoded, w / 2, 2)
                                                                         : bgra(*decoded, w / 2, h - 3);
    EXPECT_TRUE(isRed(at)) << int(at[0]) << " " << int(at[1]) << " " << int(at[2]);
    EXPECT_EQ(at[3], 255);
}

// A positive turn is clockwise, so red on the left moves to the top, and -1 takes it to the
// bottom; four turns change nothing. Orientation 6 is itself a clockwise quarter turn, so with one
// more turn the picture is upside down, red is on the right, and the size is 64 x 48 again.
INSTANTIATE_TEST_SUITE_P(Cases, ViewerImageTurns,
    testing::Values(TurnCase { 1, 0, 64, 48, LoaderSide::left }, TurnCase { 1, 1, 48, 64, LoaderSide::top },
        TurnCase { 1, -1, 48, 64, LoaderSide::bottom }, TurnCase { 1, 4, 64, 48, LoaderSide::left },
        TurnCase { 1, 2, 64, 48, LoaderSide::right }, TurnCase { 6, 0, 48, 64, LoaderSide::top },
        TurnCase { 6, 1, 64, 48, LoaderSide::right }, TurnCase { 3, 0, 64, 48, LoaderSide::right }));

using MediaFixtures::PhotoCase;

class ViewerPhotoOrientations : public testing::TestWithParam<PhotoCase> {
protected:
    // The upright photo as the viewer shows it, decoded once per size.
    static ViewerImageRef upright(int width, int height)
    {
        // Shared by the cases of this suite, since decoding a camera-sized photo is slow: 4000 x
        // 3000 pixels take 48,000,000 bytes. A decode that failed leaves an empty entry, so the
        // next case tries again.
        static std::map<std::pair<int, int>, ViewerImageRef> decoded;
        ViewerImageRef& image = decoded[{ width, height }];
        if (!image)
            image = ViewerImageLoader::decode(cameraPhoto(width, height, 1), 0);
        return image;
    }
};

// Camera-sized photos whose tag turns or mirrors them are read out of order by the turn; every one
// is shown at full size, upright, pixel for pixel the upright photo's picture.
TEST_P(ViewerPhotoOrientations, ShowsTheWholePhotoUpright)
{
    const PhotoCase& c = GetParam();
    const ViewerImageRef stored = upright(c.width, c.height);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->width(), c.width);
    const auto shown = ViewerImageLoader::decode(cameraPhoto(c.width, c.height, c.orientation), 0);
    ASSERT_TRUE(shown) << "the viewer would fall back to the thumbnail";
    // Orientations 5 to 8 swap the axes, so a 4000 x 3000 file is shown as 3000 x 4000; 1 to 4
    // keep the size.
    const bool quarter = c.orientation >= 5;
    const int width = quarter ? c.height : c.width;
    const int height = quarter ? c.width : c.height;
    ASSERT_EQ(shown->width(), width);
    ASSERT_EQ(shown->height(), height);
    EXPECT_EQ(shown->fileWidth, width);
    EXPECT_EQ(shown->fileHeight, height);
    EXPECT_DOUBLE_EQ(shown->scaleToFile(), 1.0);
    // Every pixel of a sparse grid and of the last row and column: the turn moves pixels, it
    // changes none.
    int differing = 0;
    // Goes from a shown pixel back to where the upright photo has it. Differences are counted, not
    // reported one by one, so a wrong turn gives one failure instead of hundreds of thousands.
    const auto compare = [&](int x, int y) {
        const auto [sx, sy] = storedPosition(c.orientation, x, y, c.width, c.height);
        if (bgra(*shown, x, y) != bgra(*stored, sx, sy))
            ++differing;
    };
    // For 4000 x 3000 this compares 800 columns in 429 rows.
    for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; x += 5)
            compare(x, y);
    // The grid can miss the far edges: with 3000 rows its last one is 2996, not 2999. A turn that
    // is off by one would show there first.
    for (int x = 0; x < width; ++x)
        compare(x, height - 1);
    for (int y = 0; y < height; ++y)
        compare(width - 1, y);
    EXPECT_EQ(differing, 0);
}

// The first size runs through all eight orientations, including the mirrored ones 2, 4, 5 and 7;
// the second keeps to those that are plain turns.
INSTANTIATE_TEST_SUITE_P(CameraAndPhone, ViewerPhotoOrientations,
    testing::Values(PhotoCase { 4000, 3000, 1 }, PhotoCase { 4000, 3000, 2 }, PhotoCase { 4000, 3000, 3 },
        PhotoCase { 4000, 3000, 4 }, PhotoCase { 4000, 3000, 5 }, PhotoCase { 4000, 3000, 6 },
        PhotoCase { 4000, 3000, 7 }, PhotoCase { 4000, 3000, 8 }, PhotoCase { 4032, 3024, 1 },
        PhotoCase { 4032, 3024, 3 }, PhotoCase { 4032, 3024, 6 }, PhotoCase { 4032, 3024, 8 }),
    MediaFixtures::photoCaseName<testing::TestParamInfo<PhotoCase>>);

// The bound applies to the longer side, so 300 x 150 becomes 100 x 50 and the scale is 100 / 300.
// With a quarter turn the file's size is swapped as well, so both sizes always describe the same
// upright picture.
TEST_F(ViewerImageLoaderTest, ACappedImageKeepsTheFilesSizeForItsScale)
{
    const QString path = write(QStringLiteral("wide.png"), image("png", 300, 150, red, blue));
    const auto capped = ViewerImageLoader::decode(path, 0, 100);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->width(), 100);
    EXPECT_EQ(capped->height(), 50);
    EXPECT_EQ(capped->fileWidth, 300);
    EXPECT_EQ(capped->fileHeight, 150);
    EXPECT_DOUBLE_EQ(capped->scaleToFile(), 1.0 / 3);
    const auto turned = ViewerImageLoader::decode(path, 1, 100);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 50);
    EXPECT_EQ(turned->height(), 100);
    EXPECT_EQ(turned->fileWidth, 150);
    EXPECT_EQ(turned->fileHeight, 300);
}

// The widths are 1100, 550 and 275; another halving would give 137, well below 256. The cost
// counts four bytes a pixel over the three levels: 330,000 + 82,500 + 20,625 pixels make 1,732,500
// bytes.
TEST_F(ViewerImageLoaderTest, HalvedCopiesGoDownToAboutTwoHundredFiftySixPixels)
{
    const QString path = write(QStringLiteral("big.png"), image("png", 1100, 300, red, blue));
    const auto decoded = ViewerImageLoader::decode(path, 0);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->levels.size(), 3u);
    EXPECT_EQ(decoded->levels[1].width, 550);
    EXPECT_EQ(decoded->levels[2].width, 275);
    EXPECT_EQ(decoded->levels[2].height, 75);
    EXPECT_EQ(decoded->byteCost(), (1100 * 300 + 550 * 150 + 275 * 75) * 4);
}

TEST_F(ViewerImageLoaderTest, TransparencyIsPremultiplied)
{
    const QString path = write(QStringLiteral("alpha.png"), image("png", 8, 8, red, red, 128));
    const auto decoded = ViewerImageLoader::decode(path, 0);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->hasAlpha);
    const auto pixel = bgra(*decoded, 3, 3);
    // PNG loses nothing, so exact values can be expected. Red is stored multiplied by the alpha,
    // which makes it 128 at half opacity and not 255.
    EXPECT_EQ(pixel[3], 128);
    EXPECT_EQ(pixel[2], 128);
    EXPECT_EQ(pixel[0], 0);
}

// Text under an image's name, a missing file and a folder each give null. The count of zero shows
// that failures take no place in the cache.
TEST_F(ViewerImageLoaderTest, WhatIsNoImageGivesNoneAndCachesNothing)
{
    ViewerImageLoader loader;
    const QString text = write(QStringLiteral("notes.jpg"), "not a picture at all, only words");
    EXPECT_EQ(loader.loadNow(text, 0), nullptr);
    EXPECT_EQ(loader.loadNow(folder.file(QStringLiteral("gone.jpg")), 0), nullptr);
    EXPECT_EQ(loader.loadNow(folder.makeFolder(QStringLiteral("a folder.jpg")), 0), nullptr);
    EXPECT_EQ(loader.cachedCount(), 0u);
}

TEST_F(ViewerImageLoaderTest, KeysHoldTheTurnsAndTheFilesStateSoAChangedFileIsDecodedAgain)
{
    ViewerImageLoader loader;
    // The name itself contains the # that separates the parts of a cache key.
    const QString path = write(QStringLiteral("#1 photo.png"), image("png", 40, 20, red, blue));
    const ViewerImageRef first = loader.loadNow(path, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(loader.loadNow(path, 4), first); // four turns are none
    EXPECT_EQ(loader.decodeCount(), 1);
    EXPECT_NE(loader.loadNow(path, -1), first);
    EXPECT_EQ(loader.decodeCount(), 2);
    // Turns are brought into the range 0 to 3 before they enter the key, so -1 becomes 3. What
    // follows the second # depends on the file and is not checked here.
    EXPECT_TRUE(ViewerImageLoader::cacheKey(path, -1).startsWith(path + QStringLiteral("#3#")));

    write(QStringLiteral("#1 photo.png"), image("png", 60, 20, red, blue)); // another size on disk
    const ViewerImageRef changed = loader.loadNow(path, 0);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->width(), 60);
    EXPECT_EQ(loader.decodeCount(), 3);
}

// The size bound is part of what identifies a cached image. Four requests make two decodes: one
// for the bound of 100 and one for full size, which a bound of 0 shares.
TEST_F(ViewerImageLoaderTest, AScreenSizedDecodeIsAnImageOfItsOwn)
{
    ViewerImageLoader loader;
    const QString path = write(QStringLiteral("wide.png"), image("png", 400, 200, red, blue));
    const ViewerImageRef small = loader.loadNow(path, 0, 100);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 100);
    EXPECT_EQ(small->fileWidth, 400);
    const ViewerImageRef full = loader.loadNow(path, 0);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width(), 400) << "a viewer never gets the smaller decode";
    EXPECT_EQ(loader.loadNow(path, 0, 100), small);
    EXPECT_EQ(loader.loadNow(path, 0, 0), full) << "no bound is the largest";
    EXPECT_EQ(loader.decodeCount(), 2);
}

// Whichever thread comes second either joins the decode under way or finds its result in the
// cache; both ways give one decode and the same image. The results are read after both joins, so
// they need no lock.
TEST_F(ViewerImageLoaderTest, OneDecodeServesEveryoneAskingAtOnce)
{
    const QString path = write(QStringLiteral("shared.png"), image("png", 900, 900, red, blue));
    ViewerImageLoader loader;
    ViewerImageRef a;
    ViewerImageRef b;
    std::thread first([&] { a = loader.loadNow(path, 0); });
    std::thread second([&] { b = loader.loadNow(path, 0); });
    first.join();
    second.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(loader.decodeCount(), 1);
}

TEST_F(ViewerImageLoaderTest, CancelledRequestsAreDroppedBeforeTheyStartAndTwoDecodesRunAtMost)
{
    std::vector<QString> paths;
    for (int index = 0; index < 8; ++index)
        paths.push_back(write(QStringLiteral("step%1.png").arg(index), image("png", 1200, 900, red, blue)));
    ViewerImageLoader loader;
    QObject context;
    std::vector<std::stop_source> stops(paths.size());
    int delivered = 0;
    ViewerImageRef last;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        // The index is captured by value because the callback runs later, when the loop has moved
        // on; the counters are captured by reference and must outlive the requests.
        loader.load(paths[index], 0, stops[index].get_token(), &context, [&, index](ViewerImageRef image) {
            ++delivered;
            if (index + 1 == paths.size())
                last = std::move(image);
        });
        if (index + 1 < paths.size())
            stops[index].request_stop(); // the next step supersedes it
    }
    // The deadline turns a result that never arrives into a failure instead of a hang.
    QDeadlineTimer deadline(20000);
    while (!last && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(last);
    // A request that was cancelled does not call back, even if its decode had already begun.
    EXPECT_EQ(delivered, 1);
    EXPECT_LE(loader.peakDecodesInFlight(), ViewerImageLoader::maxDecodesInFlight);
    // Some requests may start decoding before their stop arrives, so the exact number varies; it
    // must just stay below the eight that were asked for.
    EXPECT_LT(loader.decodeCount(), int(paths.size()));
}

TEST_F(ViewerImageLoaderTest, TheCacheStaysWithinItsBudget)
{
    // Each 200 x 200 image weighs 160,000 bytes with its copies: room for two.
    ViewerImageLoader loader(400000);
    // Five images would need 800,000 bytes. Two take 320,000 and a third would make 480,000, so
    // older ones have to go as new ones arrive.
    for (int index = 0; index < 5; ++index)
        ASSERT_TRUE(loader.loadNow(write(QStringLiteral("b%1.png").arg(index), image("png", 200, 200, red, blue)), 0));
    EXPECT_LE(loader.cachedCost(), 400000);
    EXPECT_EQ(loader.cachedCount(), 2u);
}

} // namespace
