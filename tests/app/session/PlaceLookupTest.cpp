/*
 * Drives PlaceLookup and Backfills against a real CatalogueStore in a temporary folder. Place
 * lookups get their answers from a scripted geocoder and their time from a manual clock, so
 * throttling and the delayed resume can be played without a network or real waiting. Passes finish
 * in the background and their results arrive while the event loop is pumped, so the tests start
 * the work, pump until a condition holds, and only then check memory and store. The backfill tests
 * first add items that lack colours or coordinates and then look at which ones are still lacking
 * them.
 */
#include "app/session/PlaceLookup.h"
#include "app/session/Backfills.h"

#include "SessionTestSupport.h"
#include "SourceTestSupport.h"
#include "TemporaryFolder.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/MediaFileProcessor.h"
#include "Branwick/ReverseGeocoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

using namespace Trovella;

namespace {

// Answers from a script, one answer per request, on whatever thread asks; an empty script names
// nothing. "throttle" refuses as the service does when asked too often.
class ScriptedGeocoder : public Branwick::ReverseGeocoder {
public:
    // The request is noted before the script is read, so throttled and failed requests count as
    // asked too. The lock covers the whole call because it may come from another thread than the
    // test's, and it is released when an error is thrown.
    std::vector<Place> places(double latitude, double longitude) override
    {
        std::lock_guard lock(m_mutex);
        asked.emplace_back(latitude, longitude);
        if (script.empty())
            return {};
        const QString answer = script.front();
        script.pop_front();
        if (answer == QStringLiteral("throttle"))
            throw Error(Error::Kind::throttled, QStringLiteral("too many requests"));
        if (answer == QStringLiteral("fail"))
            throw Error(Error::Kind::other, QStringLiteral("no network"));
        // The scripted word becomes the second name, which ends up as the city; the country is the
        // same for each answer.
        return { Place { QStringLiteral("Country"), answer } };
    }
    std::size_t askedCount()
    {
        std::lock_guard lock(m_mutex);
        return asked.size();
    }
    // Tests fill this without the lock, which works because they do so only while no pass is
    // running.
    std::deque<QString> script;
    std::vector<std::pair<double, double>> asked;

private:
    std::mutex m_mutex;
};

// Plays the session's part through callbacks: the fixture holds the wanted cells and the results,
// while PlaceLookup decides when to ask.
class PlaceLookupTest : public testing::Test {
protected:
    PlaceLookupTest()
    {
        store
            = CatalogueStore::open(folder.makeFolder(QStringLiteral("C.trovella")) + QStringLiteral("/catalog.sqlite"));
        PlaceLookupAccess access;
        access.store = [this] { return store; };
        // Worked out anew on each call as the cells without a result, so a second pass asks only
        // for what the first left open.
        access.wantedCells = [this] {
            std::vector<QString> wanted;
            for (const QString& cell : cells) {
                if (!resolved.contains(cell))
                    wanted.push_back(cell);
            }
            return wanted;
        };
        // An answer without names is stored as well; the cell then counts as resolved and is not
        // asked for again.
        access.recordCell
            = [this](const QString& cell, const std::optional<QString>& country, const std::optional<QString>& city) {
                  resolved[cell] = PlaceName { country, city };
              };
        access.passEnded = [this] { ++passesEnded; };
        lookup = std::make_unique<PlaceLookup>(access, geocoder, clock);
    }
    // Runs on the store through submit and blocks until the value is there.
    std::optional<QString> info(const QString& key)
    {
        return store->submit([key](CatalogueStore& s) { return s.infoValue(key); }).get();
    }
    std::map<QString, PlaceName> storedCells()
    {
        return store->submit([](CatalogueStore& s) { return s.loadPlaceCells(); }).get();
    }
    // The number is the total of passes ended since the fixture was made, not since the last call,
    // so a test's second pass waits for 2. Pumping is needed because a blocked event loop would
    // keep the results from arriving.
    bool waitForPassEnd(int ended)
    {
        return pumpUntil([&] { return passesEnded >= ended && !lookup->isRunning(); });
    }

    TemporaryFolder folder;
    std::shared_ptr<CatalogueStore> store;
    std::shared_ptr<ScriptedGeocoder> geocoder = std::make_shared<ScriptedGeocoder>();
    ManualClock clock;
    std::vector<QString> cells { QStringLiteral("1.000,1.000"), QStringLiteral("2.000,2.000"),
        QStringLiteral("3.000,3.000") };
    // Stands for the session's memory of results; the store's own copy is read with storedCells.
    std::map<QString, PlaceName> resolved;
    int passesEnded = 0;
    // Declared last so that it is destroyed first, while the members its callbacks use still
    // exist.
    std::unique_ptr<PlaceLookup> lookup;
};

// The first cell is named and the second request is refused, so the pass stops after two requests
// with 3 - 1 = 2 cells open. Because it made progress, it sets an alarm to go on by itself.
TEST_F(PlaceLookupTest, ThrottledAfterProgressResumesAMinuteLater)
{
    geocoder->script = { QStringLiteral("One"), QStringLiteral("throttle") };
    lookup->lookUpPlaces();
    EXPECT_TRUE(lookup->placeLookupRequested());
    EXPECT_EQ(lookup->unresolvedPlaceCount(), 3);
    EXPECT_TRUE(lookup->isRunning());
    lookup->lookUpPlaces(); // a pass runs: nothing more happens
    ASSERT_TRUE(waitForPassEnd(1));
    EXPECT_EQ(geocoder->askedCount(), 2u) << "the throttled refusal ends the pass";
    EXPECT_EQ(lookup->unresolvedPlaceCount(), 2);
    EXPECT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[QStringLiteral("1.000,1.000")].city, QStringLiteral("One"));
    EXPECT_EQ(info(PlaceLookup::startedKey), QStringLiteral("1"));
    // The write to the store may land after the result in memory, so the test pumps until it
    // shows.
    ASSERT_TRUE(pumpUntil([&] { return storedCells().size() == 1; }));
    ASSERT_TRUE(lookup->isResumePending());
    EXPECT_EQ(clock.pendingAlarms(), std::vector<double> { 60.0 });

    geocoder->script = { QStringLiteral("Two"), QStringLiteral("Three") };
    // Stops one second short of the 60 to show that the resume does not come early; the next
    // second sets it off.
    clock.advance(59);
    EXPECT_FALSE(lookup->isRunning());
    clock.advance(1);
    EXPECT_TRUE(lookup->isRunning()) << "the resume starts the next pass";
    EXPECT_EQ(lookup->unresolvedPlaceCount(), 2);
    ASSERT_TRUE(waitForPassEnd(2));
    EXPECT_EQ(lookup->unresolvedPlaceCount(), 0);
    EXPECT_EQ(resolved.size(), 3u);
    EXPECT_FALSE(lookup->isResumePending());
    ASSERT_TRUE(pumpUntil([&] { return storedCells().size() == 3; }));
    EXPECT_EQ(storedCells()[QStringLiteral("3.000,3.000")],
        (PlaceName { QStringLiteral("Country"), QStringLiteral("Three") }));
}

// A refusal on the very first request means no progress, so no alarm is set and the pass is not
// repeated until somebody asks.
TEST_F(PlaceLookupTest, ThrottledAtOnceWaitsForTheUserAndFailuresAreTriedAgain)
{
    geocoder->script = { QStringLiteral("throttle") };
    lookup->lookUpPlaces();
    ASSERT_TRUE(waitForPassEnd(1));
    EXPECT_FALSE(lookup->isResumePending());
    EXPECT_TRUE(clock.pendingAlarms().empty());
    EXPECT_EQ(lookup->unresolvedPlaceCount(), 3);

    // The user asks again: a failing cell is skipped, and an empty answer is recorded with neither name.
    geocoder->script = { QStringLiteral("fail") };
    // The script holds a single failure: the first cell fails and is skipped, then the empty
    // script gives the second and third an answer without names. That makes 2 resolved and 1 still
    // open.
    lookup->lookUpPlaces();
    ASSERT_TRUE(waitForPassEnd(2));
    EXPECT_EQ(resolved.size(), 2u);
    EXPECT_FALSE(resolved.contains(QStringLiteral("1.000,1.000")));
    // Present in the map with neither name, unlike the failed cell, which is absent and so stays
    // wanted.
    EXPECT_EQ(resolved[QStringLiteral("2.000,2.000")], PlaceName {});
    EXPECT_EQ(lookup->unresolvedPlaceCount(), 1);
}

TEST_F(PlaceLookupTest, ResetDropsLateResultsAndThePendingResume)
{
    geocoder->script = { QStringLiteral("One"), QStringLiteral("throttle") };
    lookup->lookUpPlaces();
    ASSERT_TRUE(waitForPassEnd(1));
    ASSERT_TRUE(lookup->isResumePending());
    lookup->reset();
    EXPECT_FALSE(lookup->isResumePending());
    EXPECT_FALSE(lookup->placeLookupRequested());
    EXPECT_EQ(lookup->unresolvedPlaceCount(), 0);
    // Goes well past the 60 seconds at which the dropped resume would have fired.
    clock.advance(120);
    EXPECT_FALSE(lookup->isRunning()) << "a cancelled resume does nothing";

    // A pass still answering when the catalogue goes: its results never land.
    resolved.clear();
    geocoder->script = { QStringLiteral("Late"), QStringLiteral("Later"), QStringLiteral("Latest") };
    lookup->lookUpPlaces();
    // Follows the start directly, with no pumping between, so answers of that pass can arrive only
    // after the reset.
    lookup->reset();
    const std::map<QString, PlaceName> before = resolved;
    QCoreApplication::processEvents();
    // The condition is never true, so this pumps for the full timeout and gives late results every
    // chance to show up.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(resolved, before);
    EXPECT_EQ(passesEnded, 1) << "the stopped pass does not end a newer one";
    EXPECT_EQ(lookup->unresolvedPlaceCount(), 0);
}

// Even with no cells the started mark is written to the store, so the catalogue remembers that
// places were asked for.
TEST_F(PlaceLookupTest, NothingToLookUpStillMarksTheCatalogue)
{
    cells.clear();
    lookup->lookUpPlaces();
    EXPECT_FALSE(lookup->isRunning());
    EXPECT_EQ(lookup->unresolvedPlaceCount(), 0);
    EXPECT_EQ(info(PlaceLookup::startedKey), QStringLiteral("1"));
    EXPECT_EQ(geocoder->askedCount(), 0u);
}

// --- Backfills ---

QByteArray solidJPEG(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    Branwick::RgbaImage image;
    image.width = image.height = 8;
    image.bytesPerRow = 8 * 4;
    for (int i = 0; i < 64; ++i)
        image.pixels.insert(image.pixels.end(), { red, green, blue, 255 });
    return Branwick::MediaFileProcessor::encodeJPEG(image)->jpegData;
}

// Opens a store with one root folder, which the added items need as their parent.
class BackfillsTest : public testing::Test {
protected:
    BackfillsTest()
    {
        store
            = CatalogueStore::open(folder.makeFolder(QStringLiteral("C.trovella")) + QStringLiteral("/catalog.sqlite"));
        root = store
                   ->submit([&](CatalogueStore& s) {
                       return s.addRoot(folder.makeFolder(QStringLiteral("m")), std::nullopt).id;
                   })
                   .get();
    }
    // Returns the ids in the order the store gives back the items; the tests rely on ids[i]
    // belonging to items[i].
    std::vector<ItemID> add(const std::vector<Branwick::PendingItem>& items)
    {
        return store
            ->submit([&](CatalogueStore& s) {
                std::vector<ItemID> ids;
                for (const MediaItem& item : s.upsertItems(items, root))
                    ids.push_back(item.id);
                return ids;
            })
            .get();
    }
    // The number makes the relative path unique, so each item is added as a new one and does not
    // update another.
    static Branwick::PendingItem item(int number)
    {
        Branwick::PendingItem pending;
        pending.name = pending.relativePath = QStringLiteral("%1.jpg").arg(number);
        return pending;
    }

    TemporaryFolder folder;
    std::shared_ptr<CatalogueStore> store;
    std::int64_t root = 0;
};

TEST_F(BackfillsTest, ColoursFromThumbnailsInBatchesSkippingUndecodable)
{
    std::vector<Branwick::PendingItem> items;
    for (int i = 0; i < 130; ++i) {
        Branwick::PendingItem pending = item(i);
        pending.thumbnail = Branwick::ThumbnailPayload { 8, 8, solidJPEG(200, 0, 0), std::nullopt };
        items.push_back(pending);
    }
    // One thumbnail that cannot be decoded sits among good ones, to show that it neither stops the
    // backfill nor gets a made-up colour.
    items[5].thumbnail->jpegData = QByteArray("not a jpeg");
    const std::vector<ItemID> ids = add(items);
    ASSERT_EQ(store->submit([](CatalogueStore& s) { return s.itemsMissingSampleColor(); }).get().size(), 130u);

    int reloads = 0;
    Backfills backfills([&] { return store; }, [&] { ++reloads; });
    backfills.startSampleColorBackfill();
    backfills.startSampleColorBackfill(); // once per loaded catalogue
    // The second start added no second run.
    EXPECT_EQ(backfills.runningCount(), 1);
    ASSERT_TRUE(pumpUntil([&] { return backfills.runningCount() == 0; }));
    const std::vector<ItemID> left = store->submit([](CatalogueStore& s) { return s.itemsMissingSampleColor(); }).get();
    // Of 130 items 129 got a colour; the remaining one is still listed as missing, so a later
    // backfill meets it again.
    EXPECT_EQ(left, std::vector<ItemID> { ids[5] }) << "the corrupt thumbnail is asked for again next time";
    EXPECT_EQ(backfills.runningCount(), 0);
    EXPECT_EQ(reloads, 0) << "colours never reload the session";
}

TEST_F(BackfillsTest, CoordinatesFromStoredMetadataThenOneReload)
{
    std::vector<Branwick::PendingItem> items;
    for (int i = 0; i < 450; ++i) {
        Branwick::PendingItem pending = item(i);
        // Latitudes run from 1 to 50 and repeat: item 52 gets 1 + 52 % 50 = 3. The references S
        // and W stand for the southern and western halves.
        pending.metadataJSON
            = QStringLiteral(R"({"{GPS}":{"Latitude":%1,"LatitudeRef":"S","Longitude":2.5,"LongitudeRef":"W"}})")
                  .arg(1 + i % 50);
        items.push_back(pending);
    }
    // Three items cannot be filled, each for its own reason: valid metadata without values, text
    // that is not valid JSON, and no metadata at all. The other 447 get coordinates.
    items[1].metadataJSON = QStringLiteral(R"({"{GPS}":{"LatitudeRef":"N"}})"); // no usable values
    items[2].metadataJSON = QStringLiteral(R"({"LatitudeRef": broken)");
    items[3].metadataJSON.reset();
    const std::vector<ItemID> ids = add(items);

    int reloads = 0;
    Backfills backfills([&] { return store; }, [&] { ++reloads; });
    backfills.startCoordinateBackfill();
    ASSERT_TRUE(pumpUntil([&] { return backfills.runningCount() == 0; }));
    // One reload for the whole run, however many items it filled.
    EXPECT_EQ(reloads, 1);
    const auto needing = store->submit([](CatalogueStore& s) { return s.itemsNeedingCoordinates(); }).get();
    // The item without metadata is not listed, as there is nothing to read coordinates from; the
    // two with unusable metadata still are.
    ASSERT_EQ(needing.size(), 2u);
    EXPECT_EQ(needing[0].first, ids[1]);
    EXPECT_EQ(needing[1].first, ids[2]);

    // Nothing left to fill: no reload.
    backfills.startCoordinateBackfill();
    // This run meets the same two unusable items and fills neither, so the count of reloads stays
    // at 1.
    ASSERT_TRUE(pumpUntil([&] { return backfills.runningCount() == 0; }));
    EXPECT_EQ(reloads, 1);
}

} // namespace
