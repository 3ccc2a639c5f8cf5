/*
 * Checks the label and value rows that describe an item, and the loading of the metadata behind
 * them. The row tests fill plain structs, pass them to ItemInfoRows and compare the texts, so they
 * need no catalogue. The loading test writes two items to a real store and a file to disk, then
 * asks ItemInfoLoading for results that arrive through callbacks. Each callback fills an optional,
 * which waitFor watches while events run, so that slot has to be emptied before the next request.
 */
#include "app/session/ItemInfoLoading.h"
#include "app/session/ItemInfoRows.h"

#include "TemporaryFolder.h"

#include "app/model/CatalogueStore.h"

#include <QFile>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

using namespace Trovella;

namespace {

// The row texts are written in English.
class ItemInfoRowsTest : public testing::Test {
protected:
    // The default locale is shared by the whole process, so the destructor sets it back to the
    // system's for the tests that run later.
    ItemInfoRowsTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~ItemInfoRowsTest() override { QLocale::setDefault(QLocale::system()); }

    // Gives the first row with this label. A missing row comes back as nullopt, which keeps it
    // apart from a row whose value is empty.
    static std::optional<QString> value(const std::vector<InfoRow>& rows, const char* label)
    {
        for (const InfoRow& row : rows) {
            if (row.label == QString::fromLatin1(label))
                return row.value;
        }
        return std::nullopt;
    }
};

TEST_F(ItemInfoRowsTest, TurnedImageShowsDisplayedDimensionsAndStoredSides)
{
    MediaItem item;
    item.name = QStringLiteral("IMG_1.JPG");
    item.pixelWidth = 4000;
    item.pixelHeight = 3000;
    // One quarter turn swaps the sides for Dimensions only: 4000 by 3000 reads 3000 × 4000, while
    // Width and Height keep the stored 4000 and 3000.
    item.rotation = 1;
    item.contentTypeIdentifier = QStringLiteral("com.example.unknown");
    const std::vector<InfoRow> rows = ItemInfoRows::fileRows(item, QStringLiteral("/photos/IMG_1.JPG"));
    EXPECT_EQ(value(rows, "Dimensions"), QStringLiteral("3000 \u00D7 4000"));
    EXPECT_EQ(value(rows, "Width"), QStringLiteral("4000 px"));
    EXPECT_EQ(value(rows, "Height"), QStringLiteral("3000 px"));
    EXPECT_EQ(value(rows, "Kind"), QStringLiteral("Image")); // an unknown type falls back to the kind
    EXPECT_EQ(value(rows, "Path"), QStringLiteral("/photos/IMG_1.JPG"));
    // No file size was set, so there must be no Size row at all, rather than one with a zero or an
    // empty text.
    EXPECT_EQ(value(rows, "Size"), std::nullopt);
    EXPECT_EQ(rows.front().label, QStringLiteral("Name"));

    // With one side unknown the other is dropped too: Width has no row although pixelWidth still
    // holds 4000.
    item.pixelHeight.reset();
    item.rotation = -1; // three quarter turns
    const std::vector<InfoRow> halfKnown = ItemInfoRows::fileRows(item, std::nullopt);
    EXPECT_EQ(value(halfKnown, "Dimensions"), std::nullopt);
    EXPECT_EQ(value(halfKnown, "Width"), std::nullopt);
    EXPECT_EQ(value(halfKnown, "Path"), std::nullopt);
}

TEST_F(ItemInfoRowsTest, CameraRowsNeedTheirValues)
{
    Branwick::MetadataDetails details;
    details.cameraModel = QStringLiteral("X100");
    details.fNumber = 2.0;
    // False is a known value, unlike an unset one, so it still earns a row.
    details.flashFired = false;
    details.depth = 8;
    const std::vector<InfoRow> expected { { QStringLiteral("Camera"), QStringLiteral("X100") },
        { QStringLiteral("Aperture"), QStringLiteral("\u0192/2") },
        { QStringLiteral("Flash"), QStringLiteral("Did not fire") },
        { QStringLiteral("Depth"), QStringLiteral("8 bit") } };
    // Comparing the whole list also fixes the order of the rows and proves that the unset fields
    // add none.
    EXPECT_EQ(ItemInfoRows::cameraRows(details), expected);
}

TEST_F(ItemInfoRowsTest, CameraNamesTheMakeOnce)
{
    struct Case {
        const char* make;
        const char* model;
        const char* camera;
    };
    // The make is left out only when the model already begins with all of it. "Canon EOS R5"
    // starts with "Canon", but "NIKON Z 6_2" does not start with "NIKON CORPORATION", so both are
    // joined there. Space and line breaks around the make are trimmed, and an empty model leaves
    // the make alone.
    for (const Case& c : { Case { "Canon", "Canon EOS R5", "Canon EOS R5" },
             Case { "NIKON CORPORATION", "NIKON Z 6_2", "NIKON CORPORATION NIKON Z 6_2" },
             Case { "FUJIFILM", "X-T4", "FUJIFILM X-T4" }, Case { "  Apple\n", "", "Apple" } }) {
        Branwick::MetadataDetails details;
        details.cameraMake = QString::fromUtf8(c.make);
        details.cameraModel = QString::fromUtf8(c.model);
        EXPECT_EQ(value(ItemInfoRows::cameraRows(details), "Camera"), QString::fromUtf8(c.camera)) << c.make;
    }
}

TEST_F(ItemInfoRowsTest, TrackSectionsAreNumberedWhenSeveral)
{
    Branwick::AVDetails one;
    // The numbers are turned into units: 25.0 becomes "25 fps" and 2,500,000 becomes "2.5 Mbps".
    // The language code "en" is shown by its name.
    one.tracks.push_back({ 1, QStringLiteral("Video"), QStringLiteral("avc1"), QStringLiteral("1920 \u00D7 1080"),
        25.0f, 2'500'000.0f, QStringLiteral("en") });
    const std::vector<InfoRows> single = ItemInfoRows::trackSections(one);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].title, QStringLiteral("Video Track"));
    const std::vector<InfoRow> rows { { QStringLiteral("Codec"), QStringLiteral("avc1") },
        { QStringLiteral("Size"), QStringLiteral("1920 \u00D7 1080") },
        { QStringLiteral("Frame rate"), QStringLiteral("25 fps") },
        { QStringLiteral("Data rate"), QStringLiteral("2.5 Mbps") },
        { QStringLiteral("Language"), QStringLiteral("English") } };
    EXPECT_EQ(single[0].rows, rows);

    // The video track is kept and an audio track added, so the titles now need numbers. The
    // chapters make a third section after the two tracks.
    Branwick::AVDetails two = one;
    two.tracks.push_back(
        { 2, QStringLiteral("Audio"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("zz") });
    // Chapter times are in seconds: 65 reads 1:05, and the negative start is shown as 0:00.
    two.chapters
        = { { 0, QStringLiteral("Start"), 0 }, { 1, QStringLiteral("Odd"), -1 }, { 2, QStringLiteral("End"), 65 } };
    const std::vector<InfoRows> sections = ItemInfoRows::trackSections(two);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, QStringLiteral("Video Track 1"));
    EXPECT_EQ(sections[1].title, QStringLiteral("Audio Track 2"));
    EXPECT_TRUE(sections[1].rows.empty()); // an unknown language code shows no line
    const std::vector<InfoRow> chapters { { QStringLiteral("0:00"), QStringLiteral("Start") },
        { QStringLiteral("0:00"), QStringLiteral("Odd") }, { QStringLiteral("1:05"), QStringLiteral("End") } };
    EXPECT_EQ(sections[2], (InfoRows { QStringLiteral("Chapters"), chapters }));
}

// Runs the event loop until the slot is filled, for at most ten seconds. On a timeout the test is
// marked as failed and an empty value is returned, so the caller goes on without reading an empty
// optional.
template <class Value> Value waitFor(std::optional<Value>& slot)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return slot.has_value(); }, 10000));
    return slot.value_or(Value {});
}

TEST(ItemInfoLoading, ReadsStoredMetadataAndFileFacts)
{
    TemporaryFolder folder;
    const QString media = folder.makeFolder(QStringLiteral("media"));
    const QString photo = folder.file(QStringLiteral("media/a.jpg"));
    // Only the file's presence matters here, so it stays empty. The temporary QFile closes it at
    // the end of the statement.
    QFile(photo).open(QIODevice::WriteOnly);
    std::shared_ptr<CatalogueStore> store
        = CatalogueStore::open(folder.makeFolder(QStringLiteral("C.trovella")) + QStringLiteral("/catalog.sqlite"));
    const auto [withText, withoutText]
        = store
              ->submit([&](CatalogueStore& s) {
                  const auto root = s.addRoot(media, std::nullopt);
                  Branwick::PendingItem a;
                  a.name = QStringLiteral("a.jpg");
                  a.relativePath = a.name;
                  // TIFF is written before GPS, while the groups read back below are expected with
                  // GPS first.
                  a.metadataJSON
                      = QStringLiteral(R"({"{TIFF}":{"Make":"Maker"},"{GPS}":{"Latitude":1,"Longitude":2}})");
                  Branwick::PendingItem b = a;
                  b.name = b.relativePath = QStringLiteral("b.jpg");
                  b.metadataJSON.reset();
                  const auto stored = s.upsertItems({ a, b }, root.id);
                  // The results are taken in the order of the batch, so the first id has metadata
                  // and the second has none.
                  return std::pair { stored.at(0).id, stored.at(1).id };
              })
              .get();
    QObject context;

    // The outer optional tells whether the callback has run, the inner one whether there was
    // metadata. A single optional could not tell "nothing stored" from "no answer yet".
    std::optional<std::optional<Branwick::MetadataDetails>> details;
    ItemInfoLoading::metadataDetails(store, withText, &context, [&](auto read) { details = read; });
    const std::optional<Branwick::MetadataDetails> read = waitFor(details);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cameraMake, QStringLiteral("Maker"));
    EXPECT_TRUE(read->hasLocation());

    // Without this the wait would end at once on the previous answer.
    details.reset();
    ItemInfoLoading::metadataDetails(store, withoutText, &context, [&](auto read) { details = read; });
    EXPECT_EQ(waitFor(details), std::nullopt);
    details.reset();
    // Even without a store the callback has to run, with an empty result.
    ItemInfoLoading::metadataDetails(nullptr, withText, &context, [&](auto read) { details = read; });
    EXPECT_EQ(waitFor(details), std::nullopt);

    std::optional<std::vector<Branwick::AdvancedMetadataGroup>> groups;
    ItemInfoLoading::advancedMetadata(store, withText, photo, &context, [&](auto read) { groups = read; });
    const auto all = waitFor(groups);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].title, QStringLiteral("File System"));
    EXPECT_EQ(all[1].title, QStringLiteral("GPS"));
    EXPECT_EQ(all[2].title, QStringLiteral("TIFF"));

    // A missing item has no file-system group; its stored metadata still shows.
    groups.reset();
    ItemInfoLoading::advancedMetadata(store, withText, std::nullopt, &context, [&](auto read) { groups = read; });
    EXPECT_EQ(waitFor(groups).size(), 2u);
    groups.reset();
    // With neither a path nor stored metadata the list is empty, but it is still delivered.
    ItemInfoLoading::advancedMetadata(store, withoutText, std::nullopt, &context, [&](auto read) { groups = read; });
    EXPECT_TRUE(waitFor(groups).empty());
}

} // namespace
