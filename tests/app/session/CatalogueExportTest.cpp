// The export file byte for byte against texts written by hand, the item record rules, and the run:
// its scope, its file replaced only on success, a stop and a failure that leave the old file.

#include "SessionTestSupport.h"

#include "app/session/CatalogueExport.h"
#include "app/session/CatalogueExportWriter.h"
#include "app/session/ItemHiding.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemRemoval.h"
#include "app/session/LabelEdits.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cmath>
#include <future>
#include <limits>

using namespace Trovella;

namespace {

// Checks the JSON export from its bytes up to a whole run: the writer's framing, the record made
// from an item, the date, pixel and metadata rules, and the export of a session's library. Small
// builders supply a fixed header, context and items, so the expected text can be spelled out.
// Writer tests turn items into records, write them and call finish before reading the destination.
// Run tests first wait for a plan, then start the export and pump events until it ends, since both
// complete later. A file that cannot be opened reads as empty bytes.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A failed ASSERT returns from this helper only, so the calling test goes on. The file is closed
// when the helper returns, so the text is there for whoever reads the path next.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

ExportHeader header(std::int64_t count, bool thumbnails)
{
    ExportHeader h;
    h.applicationVersion = QStringLiteral("1.2");
    // The fraction has to be dropped, not rounded: headerText expects 12:34:56Z, not 12:34:57Z.
    h.exportedAt = Branwick::Date { 1714566896.75 }; // 2024-05-01T12:34:56.75Z
    h.catalogue = QStringLiteral("Trips");
    h.scope = QStringLiteral("Exporting the whole library");
    h.itemCount = count;
    h.includesThumbnails = thumbnails;
    return h;
}

// The part of the header that is the same in the byte tests, matching the values set in header().
// It stops before includesThumbnails because that key and itemCount differ from test to test.
const char* const headerText = "{\n"
                               "  \"export\": {\n"
                               "  \"application\": \"Trovella\",\n"
                               "  \"applicationVersion\": \"1.2\",\n"
                               "  \"catalogue\": \"Trips\",\n"
                               "  \"exportedAt\": \"2024-05-01T12:34:56Z\",\n";

ExportContext context()
{
    ExportContext c;
    // Label numbers count from 1, so the photo's label 2 becomes "B". Its label 5 is past the four
    // names and is written as "Label 5".
    c.labelNames = { "A", "B", "C", "D" };
    c.sourcePaths = { { 1, QStringLiteral("/photos") } };
    // Two albums share the name "trip" and a third differs only in case, so the photo's list shows
    // that equal names are not merged and that capitals sort first.
    c.albumNames = { { 10, QStringLiteral("trip") }, { 11, QStringLiteral("Trip") }, { 12, QStringLiteral("trip") },
        { 13, QStringLiteral("other") } };
    // Album 14 contains item 7 but has no name above, so it adds nothing to the photo's record.
    c.albumMembership = { { 10, { 7 } }, { 11, { 7 } }, { 12, { 7 } }, { 13, { 8 } }, { 14, { 7 } } };
    return c;
}

MediaItem photo()
{
    MediaItem item;
    item.id = 7;
    item.rootID = 1;
    item.name = QStringLiteral("Plage \u00E9t\u00E9.jpg");
    item.relativePath = QStringLiteral("2024/Plage \u00E9t\u00E9.jpg");
    item.pixelWidth = 4000;
    item.pixelHeight = 3000;
    // One quarter turn swaps the sides: the stored 4000 by 3000 is exported as width 3000 and
    // height 4000.
    item.rotation = 1;
    item.labels = { 2, 5 };
    return item;
}

// Counterpart to photo() with most values absent or unusable. Its unknown source leaves out both
// path and sourcePath, while relativePath is still written.
MediaItem lostAudio()
{
    MediaItem item;
    item.id = 8;
    item.rootID = 99; // a source the catalogue no longer has
    item.name = QStringLiteral("a.m4a");
    item.relativePath = QStringLiteral("a.m4a");
    item.kind = Branwick::MediaKind::audio;
    item.isHidden = true;
    item.isMissing = true;
    // JSON has no form for NaN, so the duration has to be missing from the record.
    item.duration = std::numeric_limits<double>::quiet_NaN();
    return item;
}

} // namespace

// Without items the array is written as [] on the line of its key, whereas records stand between
// brackets on separate lines.
TEST(CatalogueExportWriter, FramesTheHeaderAndNoItems)
{
    TemporaryFolder folder;
    const QString path = folder.file(QStringLiteral("out.json"));
    CatalogueExportWriter writer(path, header(0, false));
    writer.finish();
    EXPECT_EQ(readAll(path).toStdString(),
        std::string(headerText)
            + "  \"includesThumbnails\": false,\n"
              "  \"itemCount\": 0,\n"
              "  \"schemaVersion\": 1,\n"
              "  \"scope\": \"Exporting the whole library\"\n"
              "},\n"
              "  \"items\": []\n"
              "}\n");
    EXPECT_EQ(writer.itemsWritten(), 0);
}

TEST(CatalogueExportWriter, WritesRecordsWithSortedKeysAbsentValuesLeftOutAndBase64Thumbnails)
{
    TemporaryFolder folder;
    const QString path = folder.file(QStringLiteral("out.json"));
    CatalogueExportWriter writer(path, header(2, true));
    // The keys come unsorted at both levels to show that nested objects are sorted too.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it survives only if the number
    // never passes through one.
    const QString metadata = QStringLiteral(R"({"b":1,"a":{"z":9007199254740993,"y":[1,2]}})");
    // The three thumbnail bytes FF D8 FF split into the 6-bit values 63, 61, 35 and 63, which
    // gives the "/9j/" expected below without padding.
    writer.write(makeExportedItem(
        photo(), nullptr, {}, context(), metadata, ThumbnailRecord { 4, 3, QByteArray("\xff\xd8\xff", 3) }));
    writer.write(makeExportedItem(lostAudio(), nullptr, {}, context(), std::nullopt, std::nullopt));
    writer.finish();
    EXPECT_EQ(writer.itemsWritten(), 2);
    EXPECT_EQ(QString::fromUtf8(readAll(path)).toStdString(),
        std::string(headerText)
            + "  \"includesThumbnails\": true,\n"
              "  \"itemCount\": 2,\n"
              "  \"schemaVersion\": 1,\n"
              "  \"scope\": \"Exporting the whole library\"\n"
              "},\n"
              "  \"items\": [\n"
              "{\n"
              "  \"albums\": [\n"
              "    \"Trip\",\n"
              "    \"trip\",\n"
              "    \"trip\"\n"
              "  ],\n"
              "  \"id\": 7,\n"
              "  \"isHidden\": false,\n"
              "  \"isMissing\": false,\n"
              "  \"kind\": \"image\",\n"
              "  \"labels\": [\n"
              "    \"B\",\n"
              "    \"Label 5\"\n"
              "  ],\n"
              "  \"metadata\": {\n"
              "    \"a\": {\n"
              "      \"y\": [\n"
              "        1,\n"
              "        2\n"
              "      ],\n"
              "      \"z\": 9007199254740993\n"
              "    },\n"
              "    \"b\": 1\n"
              "  },\n"
              "  \"name\": \"Plage \xC3\xA9t\xC3\xA9.jpg\",\n"
              "  \"path\": \"/photos/2024/Plage \xC3\xA9t\xC3\xA9.jpg\",\n"
              "  \"pixels\": {\n"
              "    \"height\": 4000,\n"
              "    \"width\": 3000\n"
              "  },\n"
              "  \"relativePath\": \"2024/Plage \xC3\xA9t\xC3\xA9.jpg\",\n"
              "  \"rotation\": 1,\n"
              "  \"sourcePath\": \"/photos\",\n"
              "  \"thumbnail\": {\n"
              "    \"base64\": \"/9j/\",\n"
              "    \"height\": 3,\n"
              "    \"width\": 4\n"
              "  }\n"
              "},\n"
              "{\n"
              "  \"albums\": [\n"
              "    \"other\"\n"
              "  ],\n"
              "  \"id\": 8,\n"
              "  \"isHidden\": true,\n"
              "  \"isMissing\": true,\n"
              "  \"kind\": \"audio\",\n"
              "  \"name\": \"a.m4a\",\n"
              "  \"pixels\": {},\n"
              "  \"relativePath\": \"a.m4a\",\n"
              "  \"rotation\": 0\n"
              "}\n"
              "  ]\n"
              "}\n");
}

TEST(CatalogueExportWriter, ReplacesTheDestinationOnlyWhenFinished)
{
    TemporaryFolder folder;
    const QString path = folder.file(QStringLiteral("out.json"));
    writeText(path, "old");
    {
        CatalogueExportWriter writer(path, header(1, false));
        writer.write(makeExportedItem(photo(), nullptr, {}, context(), std::nullopt, std::nullopt));
        EXPECT_EQ(readAll(path), "old") << "nothing reaches the destination while writing";
        // The one announced item has been written, so only the missing finish and this abort keep
        // the output from the destination.
        writer.abort();
        writer.abort(); // a second abort is harmless
    }
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList { "out.json" }) << "no file left beside it";

    // The same path is used again after the abort, and this time finish puts the new text in place
    // of the old.
    CatalogueExportWriter writer(path, header(0, false));
    writer.finish();
    EXPECT_TRUE(readAll(path).startsWith("{\n  \"export\": {"));
    // The folder does not exist, so the failure already comes from the constructor, before a
    // record could be written.
    EXPECT_THROW(CatalogueExportWriter(folder.file(QStringLiteral("no/such/folder/out.json")), header(0, false)),
        ExportFileError);
}

TEST(CatalogueExportWriter, ANameThatIsNotUnicodeDoesNotFailItsRecord)
{
    TemporaryFolder folder;
    const QString path = folder.file(QStringLiteral("out.json"));
    CatalogueExportWriter writer(path, header(1, false));
    MediaItem item = photo();
    item.name = QStringLiteral("bad") + QChar(0xD800) + QStringLiteral(".jpg"); // a lone surrogate
    item.latitude = std::numeric_limits<double>::infinity();
    item.longitude = 2;
    writer.write(makeExportedItem(item, nullptr, {}, context(), std::nullopt, std::nullopt));
    writer.finish();
    // The parser throws on malformed UTF-8, so getting past this line shows that the lone
    // surrogate was written as valid text.
    const nlohmann::json parsed = nlohmann::json::parse(readAll(path).toStdString());
    const nlohmann::json& record = parsed["items"][0];
    EXPECT_EQ(record["id"], 7);
    // The longitude of 2 is fine, but half a position is of no use, so one bad value drops the
    // pair.
    EXPECT_FALSE(record.contains("coordinates")) << "a coordinate that is not a number is left out";
}

// --- The streamed record ---

// Items whose records exercise every member, absent and present, and every way a text, a number
// or a date is written.
struct StreamedCase {
    const char* name;
    ExportedItem item;
    friend void PrintTo(const StreamedCase& c, std::ostream* os) { *os << c.name; }
};

// Sets the record's members with values at the edge of what each can hold. Only agreement between
// the two encoders is tested with it, so a new member of ExportedItem should be set here too, or a
// difference in how it is written goes unnoticed.
ExportedItem everyMember()
{
    ExportedItem item;
    item.id = 9223372036854775807;
    item.name = QStringLiteral("quote \" backslash \\ slash / tab \t line \n") + QChar(0x01) + QChar(0x1F) + QChar(0x7F)
        + QStringLiteral("\b\f\r");
    // The emoji lies outside the 16-bit range: a surrogate pair in the QString, but a single
    // four-byte sequence in UTF-8.
    item.path = QStringLiteral("/photos/\u00C9t\u00E9/\U0001F600.jpg");
    item.relativePath = QStringLiteral("\u00C9t\u00E9/\U0001F600.jpg");
    item.sourcePath = QStringLiteral("/photos");
    item.kind = QStringLiteral("video");
    item.uti = QStringLiteral("public.mpeg-4");
    item.bytes = -1;
    item.created = Branwick::Date { Branwick::Date::earliestSeconds };
    item.modified = Branwick::Date { Branwick::Date::latestSeconds };
    item.captureDate = Branwick::Date { -0.5 };
    item.pixels = { 1920, 1080 };
    item.duration = 0.1;
    item.isMissing = true;
    item.isHidden = true;
    item.rotation = -3;
    item.contentHash = QStringLiteral("ab01");
    // Present but empty, which is not the same as never set. The empty location, tag list and
    // label further down probe the same difference.
    item.pixelHash = QStringLiteral("");
    item.labels = std::vector<QString> { "Red", "" };
    item.rating = 5;
    item.tags = std::vector<QString> {};
    item.keywords = std::vector<QString> { "a\"b" };
    item.people = std::vector<QString> { "\u00C9mile", "Zo\u00EB" };
    item.categories = std::vector<QString> { "x" };
    item.event = QStringLiteral("Wedding");
    item.eventDate = Branwick::Date { 951782400 };
    item.creator = QStringLiteral("\u65E5\u672C");
    item.copyright = QStringLiteral("\u00A9 2024");
    item.location = QStringLiteral("");
    item.city = QStringLiteral("Montr\u00E9al");
    item.country = QStringLiteral("Canada");
    item.coordinates = ExportedItem::Coordinates { -33.8688, 151.20930000000001 };
    item.albums = std::vector<QString> { "Every 97" };
    // Holds what reading and writing again could change: number spellings such as 2.80 and 1E-3,
    // the largest unsigned and smallest signed 64-bit integers, an exponent far beyond a double,
    // escaped characters, and the key "b" given twice with different values.
    item.metadata = RawJSON::validating(QStringLiteral(
        R"({"{Exif}":{"FNumber":2.80,"ExposureTime":1E-3,"ISO":[100,200],"Big":18446744073709551615,)"
        R"("Small":-9223372036854775808,"Huge":1e400000000000000000000,"Escaped":"\u00e9\/\u0001\ud83d\ude00",)"
        R"("Empty":{},"None":[],"Null":null,"Flag":false},"b":"x","b":"last","A":1.0})"));
    // The length is passed because the data ends in a zero byte, which would otherwise be taken
    // for the string's end. Five bytes are not a multiple of three, so the base64 text needs
    // padding.
    item.thumbnail = ExportedItem::Thumbnail { 256, 192, QByteArray("\xff\xd8\xff\xe0\x00", 5) };
    return item;
}

// Members that are set but hold something that cannot be written: an infinite duration, a NaN
// date, a date one second past the last allowed one, and a position with one NaN. The pixels have
// a height only.
ExportedItem leftOut()
{
    ExportedItem item;
    item.kind = QStringLiteral("audio");
    item.duration = std::numeric_limits<double>::infinity();
    item.created = Branwick::Date { std::numeric_limits<double>::quiet_NaN() };
    item.modified = Branwick::Date { Branwick::Date::latestSeconds + 1 };
    item.coordinates = ExportedItem::Coordinates { std::numeric_limits<double>::quiet_NaN(), 2 };
    item.pixels = { std::nullopt, 7 };
    return item;
}

// Covers broken text and unusual numbers: an unpaired high surrogate in the middle, an unpaired
// low one at the end, 1e21, the smallest positive double and negative zero, whose sign is easily
// lost.
ExportedItem oddNumbers()
{
    ExportedItem item;
    item.name = QStringLiteral("bad") + QChar(0xD800) + QStringLiteral(".jpg");
    item.relativePath = QStringLiteral("tail") + QChar(0xDC00);
    item.duration = 1e21;
    item.coordinates = ExportedItem::Coordinates { 5e-324, -0.0 };
    item.pixels = { 0, std::nullopt };
    item.metadata = RawJSON::validating(QStringLiteral("{}"));
    return item;
}

class StreamedRecord : public testing::TestWithParam<StreamedCase> { };

TEST_P(StreamedRecord, HasTheBytesOfItsJSONValueDumped)
{
    const ExportedItem& item = GetParam().item;
    // Encodes the record once straight from the item and once through the JSON value from
    // exportJSON. A change to a member's name, order or format has to be made on both ways, or the
    // bytes differ here.
    EXPECT_EQ(CatalogueExportWriter::encodeItem(item), CatalogueExportWriter::encodeRecord(exportJSON(item)));
}

// The last argument turns the case names into test names, where only letters, digits and
// underscores are allowed, so these names must have no spaces and must be unique.
INSTANTIATE_TEST_SUITE_P(Items, StreamedRecord,
    testing::Values(StreamedCase { "nothing", ExportedItem {} }, StreamedCase { "everyMember", everyMember() },
        StreamedCase { "leftOut", leftOut() }, StreamedCase { "oddNumbers", oddNumbers() },
        StreamedCase { "madeFromAnItem",
            makeExportedItem(photo(), nullptr, {}, context(), QStringLiteral(R"({"b":1,"a":{"z":1.5}})"),
                ThumbnailRecord { 4, 3, QByteArray("\xff\xd8\xff", 3) }) }),
    [](const testing::TestParamInfo<StreamedCase>& info) { return std::string(info.param.name); });

TEST(CatalogueExportWriter, WritesRecordsWrittenInBatchesAsOneByOne)
{
    TemporaryFolder folder;
    const std::vector<ExportedItem> items { everyMember(), leftOut(), oddNumbers() };
    const QString single = folder.file(QStringLiteral("single.json"));
    CatalogueExportWriter oneByOne(single, header(3, true));
    for (const ExportedItem& item : items)
        oneByOne.write(item);
    oneByOne.finish();

    const QString batched = folder.file(QStringLiteral("batched.json"));
    CatalogueExportWriter inBatches(batched, header(3, true));
    std::string first, rest;
    // The first batch holds one record and the second is built by two appends, so both the joint
    // inside a batch and the joint between batches are compared with the single writes.
    CatalogueExportWriter::appendItem(first, items[0]);
    CatalogueExportWriter::appendItem(rest, items[1]);
    CatalogueExportWriter::appendItem(rest, items[2]);
    inBatches.writeEncodedRecords(first, 1);
    // An empty batch between two full ones must leave no trace, such as a second separator.
    inBatches.writeEncodedRecords({}, 0);
    inBatches.writeEncodedRecords(rest, 2);
    inBatches.finish();
    // The counts are given by the caller with each batch: 1 + 0 + 2 = 3.
    EXPECT_EQ(inBatches.itemsWritten(), 3);
    EXPECT_EQ(readAll(batched), readAll(single));
    EXPECT_TRUE(nlohmann::json::accept(readAll(batched).toStdString()));
}

class ExportDate : public testing::TestWithParam<std::pair<double, const char*>> { };

TEST_P(ExportDate, IsTheUTCSecondItFallsIn)
{
    EXPECT_EQ(exportDateText(Branwick::Date { GetParam().first }), QString::fromLatin1(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(Dates, ExportDate,
    testing::Values(std::pair { Branwick::Date::earliestSeconds, "0001-01-01T00:00:00Z" },
        std::pair { Branwick::Date::latestSeconds, "9999-12-31T23:59:59Z" }, std::pair { -0.5, "1969-12-31T23:59:59Z" },
        std::pair { 951782400.0, "2000-02-29T00:00:00Z" }, std::pair { 1709251199.0, "2024-02-29T23:59:59Z" },
        std::pair { -2203977600.0, "1900-02-28T00:00:00Z" }, std::pair { 4107542400.0, "2100-03-01T00:00:00Z" },
        std::pair { -12219292800.0, "1582-10-15T00:00:00Z" }));

TEST(ExportDate, AgreesWithTheCalendarAcrossTheWholeRange)
{
    // A step of whole days and an hour and a second lands on days all through the months and the
    // leap cycles, at changing times of day.
    for (double seconds = Branwick::Date::earliestSeconds; seconds <= Branwick::Date::latestSeconds;
         seconds += 86400.0 * 97.0 + 3601.0) {
        // A plain cast cuts toward zero, which would move a negative fraction into the following
        // second; floor gives the second it falls in.
        const QString expected = QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds)), Qt::UTC)
                                     .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        // Stops at the first mismatch, since a wrong rule could otherwise fail for thousands of
        // the dates, and prints the seconds to reproduce it.
        ASSERT_EQ(exportDateText(Branwick::Date { seconds }), expected) << qint64(seconds);
    }
}

// --- The item record ---

TEST(ExportedItemRecord, SortsTermsAndAlbumsByCodePointButKeepsTagOrder)
{
    MediaItem item = photo();
    // Already out of alphabetical order, so sorting the tags by mistake would put "Alpha" first
    // and be noticed.
    item.tags
        = { Branwick::FinderTag { QStringLiteral("zeta"), 0 }, Branwick::FinderTag { QStringLiteral("Alpha"), 0 } };
    item.rating = 1;
    const TermsByID terms { { 1,
        { { TermField::keywords, { "b", "Z", "a", "\u00C9t\u00E9" } }, { TermField::people, {} } } } };
    ItemAnnotations annotations;
    // City is set to an empty text while country stays unset; the record has to keep the two
    // apart.
    annotations.city = QStringLiteral("");
    const ExportedItem record
        = makeExportedItem(item, &annotations, terms.of(1), context(), std::nullopt, std::nullopt);
    EXPECT_EQ(record.tags, (std::vector<QString> { "zeta", "Alpha" }));
    EXPECT_EQ(record.keywords, (std::vector<QString> { "Z", "a", "b", "\u00C9t\u00E9" }));
    EXPECT_EQ(record.people, std::nullopt) << "an empty set is left out";
    EXPECT_EQ(record.albums, (std::vector<QString> { "Trip", "trip", "trip" }));
    EXPECT_EQ(record.rating, 1);
    // An optional equals a plain value only if it holds one, and Qt counts null and empty strings
    // as equal, so this fails if the city is absent.
    EXPECT_EQ(record.city, QString()) << "an empty annotation is present";
    EXPECT_EQ(record.country, std::nullopt);
}

struct PixelCase {
    int rotation;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
};
class ExportedPixels : public testing::TestWithParam<PixelCase> { };

TEST_P(ExportedPixels, ShowSidesAsRotated)
{
    MediaItem item = photo();
    item.rotation = GetParam().rotation;
    // With the height gone, the single 4000 shows which side it ends up on.
    item.pixelHeight.reset();
    const ExportedItem record = makeExportedItem(item, nullptr, {}, context(), std::nullopt, std::nullopt);
    EXPECT_EQ(record.pixels.width, GetParam().width);
    EXPECT_EQ(record.pixels.height, GetParam().height);
}

// Odd quarter turns swap the sides and even ones do not, also below zero. In C++ -1 % 2 is -1, so
// a check for a remainder of exactly 1 would miss the -1 case.
INSTANTIATE_TEST_SUITE_P(Rotations, ExportedPixels,
    testing::Values(PixelCase { 0, 4000, std::nullopt }, PixelCase { 1, std::nullopt, 4000 },
        PixelCase { 2, 4000, std::nullopt }, PixelCase { 3, std::nullopt, 4000 }, PixelCase { -1, std::nullopt, 4000 },
        PixelCase { -2, 4000, std::nullopt }));

class StoredMetadata : public testing::TestWithParam<std::pair<const char*, bool>> { };

TEST_P(StoredMetadata, IsKeptOnlyAsAnObject)
{
    EXPECT_EQ(RawJSON::validating(QString::fromUtf8(GetParam().first)).has_value(), GetParam().second)
        << GetParam().first;
}

// "[1]", "3" and "null" are valid JSON but not objects, while the empty text and the cut-off
// object do not parse at all. Blanks around an object are accepted.
INSTANTIATE_TEST_SUITE_P(Texts, StoredMetadata,
    testing::Values(std::pair { "", false }, std::pair { "[1]", false }, std::pair { "3", false },
        std::pair { "{\"a\":", false }, std::pair { "null", false }, std::pair { "{}", true },
        std::pair { " {\"a\": [1]} ", true }));

// --- The run ---

class CatalogueExportRun : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        QStringList names;
        // The numbers are padded to four digits so that sorting by name gives the same order as
        // sorting by number.
        for (int i = 0; i < 600; ++i)
            names << QStringLiteral("item %1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        addScratchItems(*session, names);
        // Rows are indexes into the library; their IDs are kept in item order, which is the order
        // a plan is expected to have.
        for (Row row : session->itemRows())
            ids.push_back(session->library().ids()[row]);
    }
    CatalogueExport& exporter() { return session->catalogueExport(); }

    // The plan arrives through the event loop. The wait ends as soon as one is present, so a test
    // that prepares twice drops the old plan first. ASSERT cannot be used in a function that
    // returns a value, so a timeout is recorded and an empty plan returned.
    ExportPlan prepare()
    {
        exporter().prepareExport();
        EXPECT_TRUE(pumpUntil([&] { return exporter().exportPlan().has_value(); }));
        return exporter().exportPlan().value_or(ExportPlan {});
    }

    // Also returns at once when nothing is running, so it proves an end only after startExport has
    // returned true.
    void waitForEnd()
    {
        ASSERT_TRUE(pumpUntil([&] { return !session->isExporting(); }));
    }

    std::unique_ptr<CatalogueSession> session;
    std::vector<ItemID> ids;
};

TEST_F(CatalogueExportRun, PlansTheSelectionOfTwoOrMoreInItemOrderElseTheWholeLibrary)
{
    ExportPlan plan = prepare();
    EXPECT_EQ(plan.itemIDs, ids);
    EXPECT_EQ(plan.scope, QStringLiteral("Exporting the whole library"));
    // The identity joins the item count and the scope with a hyphen.
    EXPECT_EQ(plan.identity(), QStringLiteral("600-Exporting the whole library"));

    exporter().setExportPlan(std::nullopt);
    session->setSelection({ ids[5] });
    EXPECT_EQ(prepare().itemIDs.size(), 600u) << "one selected item does not narrow";

    exporter().setExportPlan(std::nullopt);
    // Given as 9 then 3, yet the plan lists 3 first, since it follows the item order and not the
    // order of selecting.
    session->setSelection({ ids[9], ids[3] });
    plan = prepare();
    EXPECT_EQ(plan.itemIDs, (std::vector<ItemID> { ids[3], ids[9] }));
    EXPECT_EQ(plan.scope, QStringLiteral("Exporting in the selection (2 items)"));
}

TEST_F(CatalogueExportRun, WritesEveryItemAndReportsProgress)
{
    const ExportPlan plan = prepare();
    const QString path = folder.file(QStringLiteral("out.json"));
    // "old" is not JSON, so the parse below succeeds only if the file was replaced.
    writeText(path, "old");
    ASSERT_TRUE(exporter().startExport(path, plan, true));
    EXPECT_TRUE(session->isExporting());
    // No event has been handled since the start, so the total has to be known at once and nothing
    // counted yet.
    EXPECT_EQ(exporter().exportProgress(), (ImportProgress { 0, 600 }));
    EXPECT_FALSE(exporter().startExport(path, plan, true)) << "one run at a time";
    waitForEnd();
    EXPECT_EQ(exporter().exportProgress(), std::nullopt);
    EXPECT_EQ(exporter().exportPlan(), std::nullopt);
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    const nlohmann::json parsed = nlohmann::json::parse(readAll(path).toStdString());
    EXPECT_EQ(parsed["export"]["itemCount"], 600);
    ASSERT_EQ(parsed["items"].size(), 600u);
    EXPECT_EQ(parsed["items"][599]["id"], ids[599]);
    EXPECT_EQ(parsed["items"][0]["name"], "item 0000.jpg");
}

// The file holds the catalogue as it stood when the export started. The store's queue is held so
// that the run waits for its first reads; a rating, hiding and a removal made meanwhile reach
// neither the records it made before them nor those it makes after (thumbnails make batches of a
// few hundred, so the items of the third batch are read after the edits).
TEST_F(CatalogueExportRun, EditsMadeWhileItRunsDoNotReachTheFile)
{
    const ExportPlan plan = prepare();
    const QString path = folder.file(QStringLiteral("out.json"));
    // If an ASSERT below returns early, destroying the promise also makes the future ready, so the
    // store's queue does not stay blocked.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Has to be posted before the export starts, so that the run's reads line up behind it.
    session->store()->post([opened](CatalogueStore&) { opened.wait(); });
    ASSERT_TRUE(exporter().startExport(path, plan, true));

    // Item 10 falls in the first batch, items 590 and 595 in the last, so both sides of the edits
    // are covered.
    const ItemID early = ids[10];
    const ItemID late = ids[590];
    const ItemID removed = ids[595];
    session->labelEdits().setRating(4, ItemIDSet { early, late });
    setHidden({ session->state(), *session, session->storeWrites(), session->displayList() }, { early, late }, true);
    session->itemRemoval().removeFromCatalogue({ removed });
    ASSERT_EQ(session->library().item(late)->rating, 4) << "the window shows the edits at once";
    // Opened only after the edits are made, and before the wait, which could not succeed while the
    // queue is held.
    gate.set_value();
    waitForEnd();
    // The removal runs in steps of its own that may outlast the export; waiting for them lets the
    // check below catch their errors too.
    ASSERT_TRUE(pumpUntil([&] { return session->itemRemoval().runningSteps() == 0; }));

    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    const nlohmann::json parsed = nlohmann::json::parse(readAll(path).toStdString());
    ASSERT_EQ(parsed["items"].size(), 600u);
    std::map<ItemID, nlohmann::json> records;
    for (const nlohmann::json& record : parsed["items"])
        records[record["id"].get<ItemID>()] = record;
    for (const ItemID id : { early, late, removed }) {
        // Checked first because operator[] on a map adds an empty entry for an unknown ID, and
        // such an entry would pass the rating check.
        ASSERT_TRUE(records.contains(id)) << id;
        EXPECT_FALSE(records[id].contains("rating")) << id;
        EXPECT_EQ(records[id]["isHidden"], false) << id;
    }
}

TEST_F(CatalogueExportRun, AStopKeepsTheOldFileAndShowsNothing)
{
    const ExportPlan plan = prepare();
    const QString path = folder.file(QStringLiteral("out.json"));
    writeText(path, "old");
    ASSERT_TRUE(exporter().startExport(path, plan, false));
    // Called before any event is pumped, so the run has had no chance to report its end.
    exporter().stop();
    waitForEnd();
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    // The pattern also matches names that merely begin with the destination's, so a partial file
    // left under such a name would show up.
    EXPECT_EQ(QDir(folder.path()).entryList({ "out.json*" }, QDir::Files), QStringList { "out.json" });
}

TEST_F(CatalogueExportRun, AFileThatCannotBeWrittenIsReportedAndANewRunStartsClean)
{
    const ExportPlan plan = prepare();
    // The folder is missing, but the start still succeeds: the failure comes from the run and is
    // shown when it ends.
    ASSERT_TRUE(exporter().startExport(folder.file(QStringLiteral("gone/out.json")), plan, false));
    waitForEnd();
    ASSERT_TRUE(session->lastErrorMessage().has_value());
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Couldn't export: ")));
    EXPECT_TRUE(session->lastErrorMessage()->endsWith(QStringLiteral(". Nothing was written \u2014 try again.")));

    const QString path = folder.file(QStringLiteral("out.json"));
    ASSERT_TRUE(exporter().startExport(path, plan, false));
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt) << "a new run clears the old message";
    waitForEnd();
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(CatalogueExportRun, CancellingTheSavePanelDropsThePlan)
{
    std::vector<QString> asked;
    // Takes the place of the save panel; the empty optional it returns means that the user
    // cancelled.
    exporter().setFileChooser([&](const QString& name, const QString& message) {
        asked = { name, message };
        return std::optional<QString>();
    });
    const ExportPlan plan = prepare();
    exporter().chooseExportFile(plan, false);
    // Checked without pumping events, so the chooser is called before chooseExportFile returns. It
    // receives the suggested file name and the plan's scope as its message.
    EXPECT_EQ(asked, (std::vector<QString> { "Untitled.json", "Exporting the whole library" }));
    EXPECT_EQ(exporter().exportPlan(), std::nullopt);
    EXPECT_FALSE(session->isExporting());
}

TEST_F(CatalogueExportRun, AnEmptyViewHasNothingToExport)
{
    // None of the added items is hidden, so showing hidden items only leaves the list empty.
    session->displayList().setShowsHiddenOnly(true);
    exporter().prepareExport();
    // The message is there as soon as prepareExport returns, unlike a plan, which has to be waited
    // for.
    EXPECT_EQ(session->lastErrorMessage(), QStringLiteral("There is nothing to export."));
    EXPECT_EQ(exporter().exportPlan(), std::nullopt);
}
