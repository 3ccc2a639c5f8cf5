// The loader over a provider whose reads are recorded: which items are read, in which order, while
// the wanted list changes under queued requests.

#include "SessionTestSupport.h"

#include "app/session/ThumbnailLoader.h"

#include <QSignalSpy>

#include <future>
#include <mutex>

using namespace Trovella;

namespace {

// Serves a 40 × 20 image for every item and records the items it really read (a cancelled request
// is not read, as in the real provider).
class RecordingProvider : public Branwick::ThumbnailProvider {
public:
    using ThumbnailProvider::ThumbnailProvider;

    Image image(std::int64_t id, std::stop_token cancel) override
    {
        if (cancel.stop_requested())
            return nullptr;
        {
            std::lock_guard lock(mutex);
            reads.push_back(id);
        }
        if (id == noThumbnail)
            return nullptr;
        Branwick::RgbaImage image;
        image.width = 40;
        image.height = 20;
        image.bytesPerRow = 160;
        image.pixels.assign(160 * 20, 0xFF);
        return std::make_shared<const Branwick::RgbaImage>(std::move(image));
    }

    std::vector<std::int64_t> readIDs()
    {
        std::lock_guard lock(mutex);
        return reads;
    }

    static constexpr std::int64_t noThumbnail = 99;
    std::mutex mutex;
    std::vector<std::int64_t> reads;
};

class ThumbnailLoaderTest : public SessionTest {
protected:
    void SetUp() override
    {
        const QString package = makeCatalogue(QStringLiteral("Thumbs"), {});
        provider = std::make_shared<RecordingProvider>(package + QStringLiteral("/catalog.sqlite"));
    }

    // Holds the provider's executor until release(), so requests pile up behind it.
    void hold()
    {
        provider->submit([gate = gate.get_future().share()](auto&) { gate.wait(); });
    }
    void release() { gate.set_value(); }

    std::shared_ptr<RecordingProvider> provider;
    std::promise<void> gate;
};

TEST_F(ThumbnailLoaderTest, ReadsTheNewestWishesFirstAndNeverTheAbandonedOnes)
{
    ThumbnailLoader loader;
    loader.setPictureSize(64);
    loader.setProvider(provider);
    hold();
    loader.setWanted({ 1, 2, 3, 4, 5, 6 });
    loader.setWanted({ 7, 8, 9, 1 });
    release();
    ASSERT_TRUE(pumpUntil([&] { return loader.pendingCount() == 0; }));

    // 1 was already queued and is still wanted; 2 and 3 were cancelled; 4 to 6 never left the loader.
    EXPECT_EQ(provider->readIDs(), std::vector<std::int64_t>({ 1, 7, 8, 9 }));
    for (ItemID id : { 7, 8, 9, 1 }) {
        EXPECT_TRUE(loader.hasAnswer(id)) << id;
        EXPECT_EQ(loader.image(id).size(), QSize(64, 32)) << "fitted with its aspect ratio kept";
    }
    EXPECT_FALSE(loader.hasAnswer(2));
}

TEST_F(ThumbnailLoaderTest, RemembersAMissingThumbnailAndDropsImagesNoLongerWanted)
{
    ThumbnailLoader loader;
    loader.setProvider(provider);
    QSignalSpy arrivals(&loader, &ThumbnailLoader::imageArrived);
    loader.setWanted({ RecordingProvider::noThumbnail, 5 });
    ASSERT_TRUE(pumpUntil([&] { return loader.pendingCount() == 0; }));
    EXPECT_EQ(arrivals.count(), 2);
    EXPECT_TRUE(loader.hasAnswer(RecordingProvider::noThumbnail));
    EXPECT_TRUE(loader.image(RecordingProvider::noThumbnail).isNull());

    // Wanting the same items again reads nothing; an item scrolled away is forgotten.
    loader.setWanted({ 5, RecordingProvider::noThumbnail });
    EXPECT_EQ(loader.pendingCount(), 0u);
    loader.setWanted({ 5 });
    EXPECT_FALSE(loader.hasAnswer(RecordingProvider::noThumbnail));
    EXPECT_EQ(provider->readIDs().size(), 2u);
}

TEST_F(ThumbnailLoaderTest, AnswersForAnOlderSizeOrProviderAreDropped)
{
    ThumbnailLoader loader;
    loader.setPictureSize(64);
    loader.setProvider(provider);
    hold();
    loader.setWanted({ 1 });
    loader.setPictureSize(32); // the queued read is for the old size
    release();
    ASSERT_TRUE(pumpUntil([&] { return loader.pendingCount() == 0; }));
    EXPECT_EQ(loader.image(1).size(), QSize(32, 16));

    loader.setProvider(nullptr);
    EXPECT_FALSE(loader.hasAnswer(1));
    EXPECT_EQ(loader.pendingCount(), 0u) << "nothing is read without a provider";
}

TEST_F(ThumbnailLoaderTest, ALoaderDestroyedWithReadsQueuedIsSafe)
{
    {
        ThumbnailLoader loader;
        loader.setProvider(provider);
        hold();
        loader.setWanted({ 1, 2, 3 });
    }
    release();
    provider->submit([](auto&) {}).get();
    QCoreApplication::processEvents();
    EXPECT_TRUE(provider->readIDs().empty()) << "its requests were cancelled";
}

TEST(ThumbnailFitting, RefusesInconsistentImages)
{
    Branwick::RgbaImage image;
    image.width = 10;
    image.height = 10;
    image.bytesPerRow = 40;
    image.pixels.resize(39); // fewer bytes than the rows promise
    EXPECT_TRUE(ThumbnailLoader::fitted(image, 64).isNull());
    image.pixels.resize(400);
    EXPECT_EQ(ThumbnailLoader::fitted(image, 64).size(), QSize(64, 64));
    EXPECT_TRUE(ThumbnailLoader::fitted(image, 0).isNull());
}

// An opaque picture is marked opaque, so that it is copied when painted and hides its shadow; one
// translucent pixel anywhere keeps the alpha channel, and the pixels come through either way.
TEST(ThumbnailFitting, MarksOnlyOpaquePicturesOpaque)
{
    struct Case {
        const char* name;
        int translucentIndex; // -1: none
    };
    for (const Case& c : { Case { "opaque", -1 }, Case { "first pixel", 0 }, Case { "last pixel", 99 } }) {
        Branwick::RgbaImage image;
        image.width = 10;
        image.height = 10;
        image.bytesPerRow = 40;
        image.pixels.assign(400, 255);
        for (int i = 0; i < 100; ++i)
            image.pixels[std::size_t(i) * 4] = std::uint8_t(i); // red varies, green and blue full
        if (c.translucentIndex >= 0)
            image.pixels[std::size_t(c.translucentIndex) * 4 + 3] = 0;
        const QImage fitted = ThumbnailLoader::fitted(image, 10);
        ASSERT_EQ(fitted.size(), QSize(10, 10)) << c.name;
        EXPECT_EQ(fitted.hasAlphaChannel(), c.translucentIndex >= 0) << c.name;
        EXPECT_EQ(fitted.pixel(5, 5), qRgb(55, 255, 255)) << c.name;
    }
}

} // namespace
