/*
 * Checks how thumbnails stored in an SQLite catalogue are read, decoded, turned and cached, and
 * tests the rotation and the cost-bounded cache on their own as well. Most tests write rows
 * through one connection, build a provider on the same file, and wait on the futures of work
 * queued on its executor before they compare anything. The tables have to exist before a provider
 * is constructed, since it throws without them. Images already served stay cached, so a later
 * write shows up only after an evict or a reload.
 */
#include "Branwick/ThumbnailProvider.h"
#include "Branwick/CostCache.h"
#include "Branwick/ImageRotation.h"
#include "Branwick/SQLiteDatabase.h"
#include "Branwick/Statement.h"

#include "support/TemporaryFolder.h"

#include <vips/vips.h>

#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <ostream>
#include <stop_token>
#include <thread>
#include <vector>

using namespace Branwick;

namespace {

using Rgb = std::array<std::uint8_t, 3>;
// Red and blue lie 210 apart in two channels, far more than the tolerance of hasColour, so neither
// can pass for the other after lossy compression.
constexpr Rgb leftRed { 230, 20, 20 };
constexpr Rgb rightBlue { 20, 20, 230 };

// A JPEG whose left half is one colour and right half another, so turns can be told apart.
QByteArray encodeJpeg(int width, int height, Rgb left = leftRed, Rgb right = rightBlue)
{
    // A function-local static runs its initialiser once per process, so libvips is started by the
    // first call and later calls reuse the result. VIPS_INIT returns 0 on success.
    static const bool vipsReady = VIPS_INIT("ThumbnailProviderTest") == 0;
    EXPECT_TRUE(vipsReady);
    std::vector<std::uint8_t> pixels;
    // Fills tightly packed RGB rows from the top. A 40 x 20 image takes 2400 bytes, with columns 0
    // to 19 in the left colour and 20 to 39 in the right.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (std::uint8_t channel : (x < width / 2 ? left : right))
                pixels.push_back(channel);
    VipsImage* image
        = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    size_t length = 0;
    // Quality 95 without chroma subsampling keeps the colours close to the source and stops them
    // bleeding across the middle. The option list is variadic and has to end with nullptr.
    const int rc
        = vips_jpegsave_buffer(image, &buffer, &length, "Q", 95, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr);
    g_object_unref(image);
    EXPECT_EQ(rc, 0);
    // QByteArray copies the bytes, so the buffer libvips allocated can be released with g_free
    // right after.
    QByteArray jpeg(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return jpeg;
}

// A hand-made catalogue with just the tables the provider reads, written in WAL like the store's.
class Catalogue {
public:
    Catalogue()
        : m_path(m_folder.file(QStringLiteral("catalog.sqlite")))
        , m_database(SQLiteDatabase::open(m_path))
    {
        // WAL lets the provider's own connection read while this one writes, which the tests do
        // with a provider open.
        m_database->execute(QStringLiteral("PRAGMA journal_mode=WAL;"
                                           "CREATE TABLE info(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
                                           "CREATE TABLE items(id INTEGER PRIMARY KEY, rotation INTEGER NOT NULL "
                                           "DEFAULT 0);"
                                           "CREATE TABLE thumbs(item_id INTEGER PRIMARY KEY, w INTEGER NOT NULL, "
                                           "h INTEGER NOT NULL, jpeg BLOB NOT NULL);"));
    }

    const QString& path() const { return m_path; }
    SQLiteDatabase& database() { return *m_database; }

    void putItem(std::int64_t id, std::int64_t rotation = 0)
    {
        // Replacing lets a test change an item that SetUp has already stored. The second argument
        // of each bind is the parameter's number, counted from 1.
        auto statement
            = m_database->prepare(QStringLiteral("INSERT OR REPLACE INTO items(id, rotation) VALUES(?1, ?2)"));
        statement->bindInt64(id, 1);
        statement->bindInt64(rotation, 2);
        statement->step();
    }

    // Width and height may stay 0: tests that leave them out still get the true size, because it
    // comes from decoding the JPEG.
    void putThumb(std::int64_t id, const QByteArray& jpeg, int width = 0, int height = 0)
    {
        auto statement = m_database->prepare(
            QStringLiteral("INSERT OR REPLACE INTO thumbs(item_id, w, h, jpeg) VALUES(?1, ?2, ?3, ?4)"));
        statement->bindInt64(id, 1);
        statement->bindInt64(width, 2);
        statement->bindInt64(height, 3);
        statement->bindBlob(jpeg, 4);
        statement->step();
    }

    // valueLiteral is SQL ("'512'", "1024", "NULL").
    void setThumbMaxPx(const char* valueLiteral)
    {
        // The literal is pasted into the SQL as it stands, so the caller supplies any quotes. The
        // value column has TEXT affinity, so an unquoted 1024 is stored as the text "1024".
        m_database->execute(QStringLiteral("INSERT OR REPLACE INTO info(key, value) VALUES('thumb_max_px', %1)")
                                .arg(QString::fromLatin1(valueLiteral)));
    }

private:
    // The order of these members matters: the path is made from the folder and the connection from
    // the path. Destruction runs backwards, so the connection is let go before the folder is
    // removed.
    TemporaryFolder m_folder;
    QString m_path;
    std::shared_ptr<SQLiteDatabase> m_database;
};

// Counts the trips to the database that image() makes.
class CountingProvider : public ThumbnailProvider {
public:
    using ThumbnailProvider::ThumbnailProvider;

    StoredThumbnail fetch(std::int64_t id) override
    {
        // Counted before the call, so a fetch that finds nothing or throws counts too. A request
        // served from the cache does not get here.
        ++fetches;
        return ThumbnailProvider::fetch(id);
    }

    int fetches = 0; // executor only; read after a future has been waited on
};

// Blocks until the executor has answered. The default token has no stop source and so can never
// ask for cancellation.
ThumbnailProvider::Image imageOf(ThumbnailProvider& provider, std::int64_t id, std::stop_token cancel = {})
{
    return provider.requestImage(id, cancel).get();
}

std::int64_t cacheLimitOf(ThumbnailProvider& provider)
{
    // The limit is read on the executor, like the rest of the provider's state, instead of
    // directly from the test's thread.
    return provider.submit([](ThumbnailProvider& p) { return p.cacheLimit(); }).get();
}

const std::uint8_t* pixelAt(const RgbaImage& image, int x, int y)
{
    // Steps by bytesPerRow, since rows may carry padding after the last pixel. There is no range
    // check; x and y must lie inside the image.
    return image.pixels.data() + y * image.bytesPerRow + x * RgbaImage::bytesPerPixel;
}

// JPEG is lossy: near enough to the colour, and opaque.
::testing::AssertionResult hasColour(const RgbaImage& image, int x, int y, Rgb colour)
{
    const std::uint8_t* p = pixelAt(image, x, y);
    for (int c = 0; c < 3; ++c) {
        // Each channel may be off by 40 at most: a stored 230 passes from 190 upwards.
        if (std::abs(int(p[c]) - int(colour[c])) > 40)
            return ::testing::AssertionFailure()
                << "pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    }
    // Alpha is compared exactly, because JPEG has no alpha channel and the decoder has to fill in
    // 255.
    if (p[3] != 255)
        return ::testing::AssertionFailure() << "alpha " << int(p[3]) << " at (" << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
}

} // namespace

// --- Cache budget from the stored thumbnail size ---

struct StoredSizeCase {
    const char* valueLiteral; // nullptr: no row
    std::int64_t expectedLimit;
};

// GoogleTest finds this overload through the parameter's type and uses it to describe a failing
// case; without it the struct would be printed as raw bytes.
void PrintTo(const StoredSizeCase& c, std::ostream* os)
{
    *os << (c.valueLiteral ? c.valueLiteral : "no row");
}

class ThumbnailCacheLimit : public testing::TestWithParam<StoredSizeCase> { };

TEST_P(ThumbnailCacheLimit, FollowsStoredSize)
{
    Catalogue catalogue;
    // Without a literal the info table stays empty, which is a different case from a row holding
    // NULL.
    if (GetParam().valueLiteral)
        catalogue.setThumbMaxPx(GetParam().valueLiteral);
    ThumbnailProvider provider(catalogue.path());
    EXPECT_EQ(cacheLimitOf(provider), GetParam().expectedLimit);
}

// The budget is the stored size squared times 600, held between these two bounds. 409 gives
// 100368600, just under the lower bound, and 410 gives 100860000, just over it. At the top, 884
// gives 468873600 and still fits, while 885 gives 469935000 and is cut to the upper bound.
constexpr std::int64_t smallest = 100663296;
constexpr std::int64_t largest = 469762048;

// Text that is not a whole number, and numbers below 1, lead to the smallest budget. The largest
// 64-bit value must still reach the upper bound, so squaring it must not overflow; one more no
// longer parses and falls back.
INSTANTIATE_TEST_SUITE_P(StoredValues, ThumbnailCacheLimit,
    testing::Values(StoredSizeCase { nullptr, smallest }, StoredSizeCase { "NULL", smallest },
        StoredSizeCase { "''", smallest }, StoredSizeCase { "'abc'", smallest },
        StoredSizeCase { "' 512'", smallest }, // a blank is not a number: 256, not 512
        StoredSizeCase { "'512 '", smallest }, StoredSizeCase { "'-5'", smallest }, StoredSizeCase { "'0'", smallest },
        StoredSizeCase { "'128'", smallest }, StoredSizeCase { "'409'", smallest },
        StoredSizeCase { "'410'", 410 * 410 * 600 }, StoredSizeCase { "'512'", 157286400 },
        StoredSizeCase { "'+512'", 157286400 }, StoredSizeCase { "512", 157286400 },
        StoredSizeCase { "'768'", 353894400 }, StoredSizeCase { "'884'", 884 * 884 * 600 },
        StoredSizeCase { "'885'", largest }, StoredSizeCase { "1024", largest },
        StoredSizeCase { "'9223372036854775807'", largest },
        StoredSizeCase { "'9223372036854775808'", smallest }, // out of range: 256
        StoredSizeCase { "'-9223372036854775808'", smallest }));

TEST(ThumbnailProviderSettings, ReloadReadsTheNewSizeAndMissingInfoTableMeans256)
{
    Catalogue catalogue;
    catalogue.setThumbMaxPx("'768'");
    ThumbnailProvider provider(catalogue.path());
    ASSERT_EQ(cacheLimitOf(provider), 353894400);

    catalogue.setThumbMaxPx("'512'");
    EXPECT_EQ(cacheLimitOf(provider), 353894400) << "the size is read only when asked to";
    // Waiting on the future makes sure the reload is done, and would rethrow an exception from it.
    provider.submit([](ThumbnailProvider& p) { p.reloadSettings(); }).get();
    EXPECT_EQ(cacheLimitOf(provider), 157286400);

    // The provider is still open when the table goes, so the reload has to cope with a failing
    // query and fall back to 256 instead of keeping 512.
    catalogue.database().execute(QStringLiteral("DROP TABLE info"));
    provider.submit([](ThumbnailProvider& p) { p.reloadSettings(); }).get();
    EXPECT_EQ(cacheLimitOf(provider), smallest);
}

// --- Construction ---

struct OpenFailureCase {
    const char* name;
    QString (*prepare)(const TemporaryFolder& folder); // returns the path to open
    // SQLite's primary result code: 14 for a file that cannot be opened, 26 for one that is not a
    // database, 1 for a general SQL error such as a missing table.
    int expectedCode;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ThumbnailProviderOpenFailure : public testing::TestWithParam<OpenFailureCase> { };

TEST_P(ThumbnailProviderOpenFailure, ThrowsTheFirstError)
{
    TemporaryFolder folder;
    const QString path = GetParam().prepare(folder);
    try {
        ThumbnailProvider provider(path);
        // Reached only if the constructor did not throw. An exception of another type is not
        // caught here and fails the test through GoogleTest.
        ADD_FAILURE() << "opened";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), GetParam().expectedCode) << error.what();
    }
}

// In the first case file() only builds a path: the folder "gone" is never created, so SQLite
// cannot create the database in it either.
INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailProviderOpenFailure,
    testing::Values(
        OpenFailureCase { "MissingFolder",
            [](const TemporaryFolder& folder) { return folder.file(QStringLiteral("gone/catalog.sqlite")); }, 14 },
        OpenFailureCase { "NotADatabase",
            [](const TemporaryFolder& folder) {
                const QString path = folder.file(QStringLiteral("catalog.sqlite"));
                QFile file(path);
                // EXPECT_TRUE is used because ASSERT_TRUE returns without a value, which a
                // function returning a QString cannot do. The file is closed when the lambda ends,
                // before the provider opens it.
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(4096, 'x'));
                return path;
            },
            26 },
        OpenFailureCase { "NoThumbsTable",
            [](const TemporaryFolder& folder) {
                const QString path = folder.file(QStringLiteral("catalog.sqlite"));
                // A valid database, so opening succeeds and the error comes from the missing
                // thumbs table. The temporary connection is released at the end of this statement.
                SQLiteDatabase::open(path)->execute(QStringLiteral("CREATE TABLE items(id INTEGER PRIMARY KEY)"));
                return path;
            },
            1 }),
    [](const testing::TestParamInfo<OpenFailureCase>& info) { return std::string(info.param.name); });

// --- Serving images ---

class ThumbnailProviderImages : public testing::Test {
protected:
    // Two items with the same picture let a test tell an effect on one item from an effect on all.
    void SetUp() override
    {
        m_catalogue.putItem(1);
        m_catalogue.putThumb(1, m_wide, 40, 20);
        m_catalogue.putItem(2);
        m_catalogue.putThumb(2, m_wide, 40, 20);
    }

    // As a fixture member the catalogue outlives the provider, which each test creates as a local.
    Catalogue m_catalogue;
    const QByteArray m_wide = encodeJpeg(40, 20);
};

TEST_F(ThumbnailProviderImages, DecodesToOpaqueRgbaInMemoryOrder)
{
    ThumbnailProvider provider(m_catalogue.path());
    const auto image = imageOf(provider, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 20);
    // Padding is allowed, so a row is at least 160 bytes rather than exactly that.
    EXPECT_GE(image->bytesPerRow, 40 * 4);
    EXPECT_GE(std::int64_t(image->pixels.size()), image->byteCost());
    // Both points lie 15 pixels from the colour change at x = 20, outside the 8 x 8 JPEG block
    // that contains it.
    EXPECT_TRUE(hasColour(*image, 5, 10, leftRed));
    EXPECT_TRUE(hasColour(*image, 35, 10, rightBlue));
}

TEST_F(ThumbnailProviderImages, MissingThumbnailIsNotRememberedAsMissing)
{
    CountingProvider provider(m_catalogue.path());
    // An item row without a thumbnail row: both requests come back empty and both go to the
    // database, hence the two fetches.
    m_catalogue.putItem(3);
    EXPECT_FALSE(imageOf(provider, 3));
    EXPECT_FALSE(imageOf(provider, 3));
    EXPECT_EQ(provider.fetches, 2);
    EXPECT_EQ(
        provider.submit([](ThumbnailProvider& p) { return p.fetch(3); }).get(), ThumbnailProvider::StoredThumbnail {});

    // Neither evict nor reloadSettings is called, so the new thumbnail can appear only if the
    // earlier misses were not cached.
    m_catalogue.putThumb(3, m_wide);
    const auto image = imageOf(provider, 3);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 40);
}

TEST_F(ThumbnailProviderImages, CancelledRequestGetsOnlyWhatIsCached)
{
    CountingProvider provider(m_catalogue.path());
    std::stop_source source;
    // The stop is requested before the request is made, so the outcome does not depend on timing.
    source.request_stop();

    EXPECT_FALSE(imageOf(provider, 1, source.get_token()));
    EXPECT_EQ(provider.fetches, 0) << "a cancelled request must not touch the database";

    const auto image = imageOf(provider, 1);
    ASSERT_TRUE(image);
    // Cancellation stops the reading, not the lookup: with the image cached, the same stopped
    // token gets it, and the count stays at one fetch.
    EXPECT_EQ(imageOf(provider, 1, source.get_token()), image);
    EXPECT_EQ(imageOf(provider, 1), image);
    EXPECT_EQ(provider.fetches, 1);
}

TEST_F(ThumbnailProviderImages, EvictRereadsOneItemAndReloadRereadsAll)
{
    ThumbnailProvider provider(m_catalogue.path());
    ASSERT_TRUE(imageOf(provider, 1));
    ASSERT_TRUE(imageOf(provider, 2));

    // Both items change behind the provider's back: item 1 gets a quarter turn, so a fresh read is
    // 20 wide instead of 40, and item 2 gets a picture 30 wide. The width then tells whether an
    // answer is old or new.
    m_catalogue.putItem(1, 1);
    m_catalogue.putThumb(2, encodeJpeg(30, 10));
    EXPECT_EQ(imageOf(provider, 1)->width, 40) << "served from the cache";

    provider.submit([](ThumbnailProvider& p) { p.evict(1); }).get();
    EXPECT_EQ(imageOf(provider, 1)->width, 20);
    EXPECT_EQ(imageOf(provider, 2)->width, 40) << "evict forgets one item only";

    // A reload drops the cached images along with the old setting, so item 2 is read again
    // although it was never evicted.
    provider.submit([](ThumbnailProvider& p) { p.reloadSettings(); }).get();
    EXPECT_EQ(imageOf(provider, 2)->width, 30);
}

TEST_F(ThumbnailProviderImages, CloseLeavesNothingToServe)
{
    ThumbnailProvider provider(m_catalogue.path());
    ASSERT_TRUE(imageOf(provider, 1));
    provider.submit([](ThumbnailProvider& p) { p.close(); }).get();

    EXPECT_FALSE(imageOf(provider, 1)) << "the cache went with the connection";
    // Item 2 was never cached, so this request would need the database; it gives an empty image
    // instead of throwing.
    EXPECT_FALSE(imageOf(provider, 2));
    try {
        // A direct fetch does report the closed connection: get() rethrows the executor's
        // exception here, with SQLite's misuse code, 21.
        provider.submit([](ThumbnailProvider& p) { return p.fetch(1); }).get();
        ADD_FAILURE() << "fetched after close";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), 21);
        EXPECT_EQ(error.message(), QStringLiteral("statement is finalized"));
    }
    // Reloading after close must not throw, and leaves the limit at the lower bound.
    provider.submit([](ThumbnailProvider& p) { p.reloadSettings(); }).get();
    EXPECT_EQ(cacheLimitOf(provider), smallest);
}

TEST_F(ThumbnailProviderImages, RequestsFromManyThreadsAreServedOneAtATime)
{
    ThumbnailProvider provider(m_catalogue.path());
    std::vector<std::jthread> threads;
    // Each thread writes its own element, so the counters need no lock.
    std::array<int, 4> served {};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&provider, &served, t] {
            for (int i = 0; i < 25; ++i) {
                // Even-numbered threads start with item 1 and odd-numbered ones with item 2, so
                // both are in demand at once.
                if (const auto image = imageOf(provider, 1 + (i + t) % 2); image && image->width == 40)
                    ++served[t];
                // Not waited on, so evictions mix with the other threads' requests and force
                // rereads. An eviction must never cost a request its image.
                provider.submit([i](ThumbnailProvider& p) { p.evict(1 + i % 2); });
            }
        });
    }
    // Destroying a jthread joins it, so the counters are final before they are compared.
    threads.clear();
    EXPECT_EQ(served, (std::array<int, 4> { 25, 25, 25, 25 }));
}

// A view's request held the last reference to the provider (its catalogue closed meanwhile): the
// provider is destroyed on its own executor, serves what was queued behind, and does not abort.
TEST_F(ThumbnailProviderImages, LastReferenceReleasedOnItsOwnExecutor)
{
    auto provider = std::make_shared<ThumbnailProvider>(m_catalogue.path());
    std::promise<void> opened;
    auto gate = opened.get_future().share();
    // Holds the executor inside its first task, which keeps its own reference to the provider.
    // Without the gate that task could end before the reset below, and the last reference would
    // then go on the test's thread, which is not the case under test.
    auto first = provider->submit([gate, keep = provider](ThumbnailProvider&) { gate.wait(); });
    auto behind = provider->requestImage(1);
    // A weak reference shows whether the provider is gone without keeping it alive.
    const std::weak_ptr<ThumbnailProvider> weak = provider;
    provider.reset();
    opened.set_value();
    first.get();
    // The time limit turns a request that is never served into a failure instead of a test that
    // hangs.
    ASSERT_EQ(behind.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto image = behind.get();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 40);
    EXPECT_TRUE(weak.expired());
}

// --- Rotation through the provider ---

struct StoredRotationCase {
    std::int64_t rotation;
    int width;
    int height;
    // Where to sample each colour after the turn. A clockwise quarter turn moves (x, y) to (19 -
    // y, x) in the 40 x 20 source, so red at (5, 10) lands on (9, 5), and the case samples next to
    // it at (10, 5).
    int redX, redY, blueX, blueY;
};

void PrintTo(const StoredRotationCase& c, std::ostream* os)
{
    *os << "rotation " << c.rotation;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in testing::Test a second
// time, beside the one from the image fixture.
class ThumbnailProviderRotation : public ThumbnailProviderImages,
                                  public testing::WithParamInterface<StoredRotationCase> { };

TEST_P(ThumbnailProviderRotation, TurnsClockwiseByStoredQuarterTurns)
{
    const StoredRotationCase& c = GetParam();
    // Replaces the unturned row from SetUp before the provider exists, so no cached image can hide
    // the rotation. Turns count modulo 4: 5 and -3 act as 1, and -1 as 3.
    m_catalogue.putItem(1, c.rotation);
    ThumbnailProvider provider(m_catalogue.path());
    const auto image = imageOf(provider, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_TRUE(hasColour(*image, c.redX, c.redY, leftRed));
    EXPECT_TRUE(hasColour(*image, c.blueX, c.blueY, rightBlue));
}

// The stored image is 40 x 20, red on the left, blue on the right.
INSTANTIATE_TEST_SUITE_P(Rotations, ThumbnailProviderRotation,
    testing::Values(StoredRotationCase { 0, 40, 20, 5, 10, 35, 10 },
        StoredRotationCase { 1, 20, 40, 10, 5, 10, 35 }, // left edge comes to the top
        StoredRotationCase { 5, 20, 40, 10, 5, 10, 35 }, StoredRotationCase { -3, 20, 40, 10, 5, 10, 35 },
        StoredRotationCase { 2, 40, 20, 35, 10, 5, 10 }, StoredRotationCase { 3, 20, 40, 10, 35, 10, 5 },
        StoredRotationCase { -1, 20, 40, 10, 35, 10, 5 }));

// --- Bytes that are not a usable JPEG ---

struct BadBytesCase {
    // Becomes part of the test's name, so it is limited to letters and digits.
    const char* name;
    // A function instead of ready bytes, so that encodeJpeg runs inside the test and not while the
    // cases are being registered.
    QByteArray (*make)();
};

void PrintTo(const BadBytesCase& c, std::ostream* os)
{
    *os << c.name;
}

class ThumbnailProviderBadBytes : public ThumbnailProviderImages, public testing::WithParamInterface<BadBytesCase> { };

TEST_P(ThumbnailProviderBadBytes, GiveNoImageAndKeepServing)
{
    const QByteArray bytes = GetParam().make();
    EXPECT_FALSE(ThumbnailProvider::decodeImage(bytes));

    m_catalogue.putItem(9);
    m_catalogue.putThumb(9, bytes);
    CountingProvider provider(m_catalogue.path());
    EXPECT_FALSE(imageOf(provider, 9));
    EXPECT_FALSE(imageOf(provider, 9));
    // Both requests went to the database, so the failure was not stored; item 1 then shows that
    // the provider still works afterwards.
    EXPECT_EQ(provider.fetches, 2) << "a failed decode is not cached";
    EXPECT_TRUE(imageOf(provider, 1));
}

namespace {

// Rewrites the frame header's dimensions of an encoded JPEG.
QByteArray withFrameSize(QByteArray jpeg, int width, int height)
{
    // FF C0 starts the frame header of a baseline JPEG. Two length bytes and one precision byte
    // follow, so the height is at offset 5 and the width at 7, high byte first: 20000 is written
    // as 4E 20.
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    if (frame < 0)
        return {};
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xFF);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xFF);
    return jpeg;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailProviderBadBytes,
    testing::Values(BadBytesCase { "Empty", [] { return QByteArray(); } },
        BadBytesCase { "Text", [] { return QByteArray("this is not a picture"); } },
        BadBytesCase { "StartMarkerOnly", [] { return QByteArray("\xFF\xD8\xFF", 3); } },
        BadBytesCase { "Png", [] { return QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16); } },
        BadBytesCase { "HeaderOnly", [] { return encodeJpeg(40, 20).left(200); } },
        BadBytesCase { "HugeFrame", [] { return withFrameSize(encodeJpeg(16, 16), 20000, 20000); } }),
    [](const testing::TestParamInfo<BadBytesCase>& info) { return std::string(info.param.name); });

// --- ImageRotation on exact pixels ---

namespace {

// A 2 x 3 image whose pixels are labelled a...f row by row, with padding at the end of each row.
//   a b
//   c d
//   e f
RgbaImage labelledImage()
{
    RgbaImage image;
    image.width = 2;
    image.height = 3;
    image.bytesPerRow = 12;
    // Three rows of 12 bytes: 8 for the two pixels and 4 of padding. The filler differs from every
    // pixel byte, so padding copied by mistake would show.
    image.pixels.assign(36, 0xEE);
    const char* labels = "abcdef";
    for (int i = 0; i < 6; ++i) {
        // Pixel i sits in row i / 2 and column i % 2: d is number 3, so row 1, column 1, at byte
        // 16.
        std::uint8_t* p = image.pixels.data() + (i / 2) * 12 + (i % 2) * 4;
        p[0] = std::uint8_t(labels[i]);
        p[1] = std::uint8_t(i);
        p[2] = std::uint8_t(100 + i);
        p[3] = 255;
    }
    return image;
}

// A packed image from rows of labels such as "eca fdb".
RgbaImage packedImage(const std::string& rows)
{
    RgbaImage image;
    // The first space gives the width, so rows needs at least one. "eca fdb" is 3 wide, and its 7
    // characters plus 1, divided by 4, make 2 rows.
    image.width = int(rows.find(' '));
    image.height = int(rows.size() + 1) / (image.width + 1);
    image.bytesPerRow = image.width * 4;
    for (char label : rows) {
        if (label == ' ')
            continue;
        // Rebuilds the bytes labelledImage gives the same letter: e is number 4, so 101, 4, 104,
        // 255. The distinct channels would reveal a mix-up within a pixel.
        const int i = label - 'a';
        image.pixels.insert(image.pixels.end(), { std::uint8_t(label), std::uint8_t(i), std::uint8_t(100 + i), 255 });
    }
    return image;
}

} // namespace

struct PixelRotationCase {
    std::int64_t rotation;
    const char* rows; // nullptr: the source, unchanged
};

void PrintTo(const PixelRotationCase& c, std::ostream* os)
{
    *os << "rotation " << c.rotation;
}

class ImageRotationPixels : public testing::TestWithParam<PixelRotationCase> { };

TEST_P(ImageRotationPixels, MovesEveryPixel)
{
    const auto rotated = ImageRotation::rotate(labelledImage(), GetParam().rotation);
    ASSERT_TRUE(rotated);
    // One clockwise turn makes the left column, read from the bottom up, the first row: "eca",
    // then "fdb". The lowest 64-bit value is a multiple of 4, so adding 1 to it must act as a
    // single turn.
    EXPECT_EQ(*rotated, GetParam().rows ? packedImage(GetParam().rows) : labelledImage());
}

INSTANTIATE_TEST_SUITE_P(QuarterTurns, ImageRotationPixels,
    testing::Values(PixelRotationCase { 0, nullptr }, PixelRotationCase { 4, nullptr },
        PixelRotationCase { -8, nullptr }, PixelRotationCase { 1, "eca fdb" }, PixelRotationCase { 5, "eca fdb" },
        PixelRotationCase { -3, "eca fdb" }, PixelRotationCase { 2, "fe dc ba" }, PixelRotationCase { 3, "bdf ace" },
        PixelRotationCase { -1, "bdf ace" },
        PixelRotationCase { std::numeric_limits<std::int64_t>::min() + 1, "eca fdb" }));

TEST(ImageRotation, RefusesABufferShorterThanItsRows)
{
    RgbaImage image = labelledImage();
    // Leaves 35 of 36 bytes. The lost byte is only padding in the last row, yet the image is
    // refused, even for rotation 0, where no pixel would move.
    image.pixels.resize(image.pixels.size() - 1);
    EXPECT_FALSE(ImageRotation::rotate(image, 1));
    EXPECT_FALSE(ImageRotation::rotate(image, 0));
}

// --- CostCache ---

TEST(CostCache, EvictsLeastRecentlyUsedUntilWithinBudget)
{
    CostCache<int, int> cache(100);
    cache.insert(1, 10, 40);
    cache.insert(2, 20, 40);
    ASSERT_NE(cache.find(1), nullptr); // 2 is now the oldest
    // Three entries of 40 make 120, above the limit of 100, so the oldest goes and 80 remain.
    cache.insert(3, 30, 40);
    EXPECT_TRUE(cache.contains(1));
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.contains(3));
    EXPECT_EQ(cache.totalCost(), 80);

    cache.insert(1, 11, 70); // replacing counts the new cost only, and makes 1 the newest
    EXPECT_FALSE(cache.contains(3));
    ASSERT_NE(cache.find(1), nullptr);
    EXPECT_EQ(*cache.find(1), 11);
    // With key 1 now costing 70 beside the 40 of key 3, the total was 110, so key 3 had to go.
    EXPECT_EQ(cache.totalCost(), 70);

    cache.insert(4, 40, 101);
    EXPECT_FALSE(cache.contains(4)) << "an entry above the whole budget is not kept";
    EXPECT_TRUE(cache.contains(1)) << "nor does it push others out";
}

TEST(CostCache, LoweringTheLimitDropsOldestFirst)
{
    CostCache<int, int> cache(1000);
    for (int key = 1; key <= 5; ++key)
        cache.insert(key, key, 100);
    // Looking up key 1 moves it to the newest end, leaving the order 2, 3, 4, 5, 1.
    ASSERT_NE(cache.find(1), nullptr);
    // The total falls from 500 in steps of 100 until it fits: 300 is still above 250, so 2, 3 and
    // 4 go, and 5 and 1 stay.
    cache.setCostLimit(250);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_TRUE(cache.contains(1));
    EXPECT_TRUE(cache.contains(5));
    EXPECT_EQ(cache.totalCost(), 200);

    EXPECT_TRUE(cache.remove(5));
    // remove tells whether the key was there; a second call changes nothing and must not take the
    // cost off twice.
    EXPECT_FALSE(cache.remove(5));
    EXPECT_EQ(cache.totalCost(), 100);
    cache.clear();
    EXPECT_EQ(cache.totalCost(), 0);
    EXPECT_EQ(cache.find(1), nullptr);
}
