// Sources, items and thumbnails in the catalogue store.

#include "StoreTestSupport.h"

#include "Branwick/PathForm.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <string>
#include <unistd.h>
#include <vector>

using Branwick::Date;
using Branwick::MediaKind;
using Branwick::PendingItem;
using Branwick::SQLiteError;
using Branwick::ThumbnailPayload;
using Branwick::PathForm::canonicalPath;
using namespace Trovella;

namespace {

// The colour is left out by default, so a payload can carry an image alone. The fixed 160 by 120
// size is what EveryFieldSurvivesUpsertAndLoad expects back in its ThumbnailRecord.
ThumbnailPayload thumbnail(const QByteArray& jpeg, std::optional<std::int64_t> color = std::nullopt)
{
    return ThumbnailPayload { 160, 120, jpeg, color };
}

// Hands the caught error back so a test can check its code. Only SQLiteError is caught, so an
// exception of an unrelated type leaves the helper and fails the test by itself. If nothing is
// thrown, the failure is recorded and an error with code 0 is returned, which cannot equal the
// codes the callers expect.
template <class Work> SQLiteError itemsErrorOf(Work&& work)
{
    try {
        work();
    } catch (const SQLiteError& error) {
        return error;
    }
    ADD_FAILURE() << "no SQLiteError thrown";
    return SQLiteError(0, {}, {});
}

} // namespace

// --- Sources ---

class StoreSources : public StoreTest {
protected:
    // Leaving out the bookmark passes nullopt, which on a repeated add means "keep the stored one"
    // and not "clear it".
    ImportRoot addRoot(const QString& path, const std::optional<QByteArray>& bookmark = std::nullopt)
    {
        return run([&](CatalogueStore& s) { return s.addRoot(path, bookmark); });
    }

    std::vector<ImportRoot> roots()
    {
        return run([](CatalogueStore& s) { return s.loadRoots(); });
    }

    // Canonical, so that paths built from it can be compared with stored ones even where the
    // temporary folder is itself reached through a link.
    QString base() const { return canonicalPath(folder.path()); }
};

// Adding a path twice must give back the existing row with its settings, and change at most the
// bookmark.
TEST_F(StoreSources, AddingASourceAgainReturnsTheStoredOne)
{
    const QString path = folder.makeFolder(QStringLiteral("Photos"));
    const ImportRoot first = addRoot(path, QByteArray("first"));
    EXPECT_EQ(first.path, canonicalPath(path));
    // A fixed time in the past shows whether the second add keeps the stored date or writes a new
    // one; two real times could lie too close together to tell apart.
    exec(QStringLiteral("UPDATE roots SET added_at = 1000"));
    ImportCriteria videos;
    videos.kinds = std::set { MediaKind::video };
    run([&](CatalogueStore& s) {
        s.setWatchInterval(first.id, WatchInterval::everyFiveMinutes);
        s.setWatchAutoImport(first.id, true);
        s.setRootCriteria(first.id, videos);
    });

    // The expected value starts from the record the first add returned, so the id, path and
    // bookmark are compared along with the settings changed since.
    ImportRoot expected = first;
    expected.addedAt = Date { 1000 };
    expected.watchInterval = WatchInterval::everyFiveMinutes;
    expected.autoImportsNewFiles = true;
    expected.criteria = videos;
    EXPECT_TRUE(addRoot(path) == expected); // no bookmark given: the first one stays
    EXPECT_TRUE(roots() == std::vector { expected });

    // A bookmark that is given replaces the stored one, and the row is updated in place: the count
    // stays at 1.
    EXPECT_EQ(addRoot(path, QByteArray("second")).bookmark, QByteArray("second"));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM roots")), 1);
}

TEST_F(StoreSources, AFolderStoredUnderAnotherPathIsFoundByWhatItIs)
{
    // A stored path that is not the canonical one (written by another system, or a bind mount)
    // still names the folder: adding the folder finds that source.
    const QString real = folder.makeFolder(QStringLiteral("Real"));
    ASSERT_TRUE(QFile::link(real, base() + QStringLiteral("/Link")));
    // Written with plain SQL because addRoot stores the canonical path, which would turn Link into
    // Real before it reached the table.
    exec(QStringLiteral("INSERT INTO roots(path, added_at) VALUES('%1', 0)").arg(base() + QStringLiteral("/Link")));
    // A second, unrelated source makes sure the lookup picks the matching row and not just
    // whichever one exists.
    const ImportRoot other = addRoot(folder.makeFolder(QStringLiteral("Other")));
    const ImportRoot found = addRoot(real);
    EXPECT_EQ(found.path, base() + QStringLiteral("/Link"));
    EXPECT_NE(found.id, other.id);
    // The two rows are Link and Other; adding Real made no third.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM roots")), 2);

    // Once removed, the folder gets a source of its own.
    run([&](CatalogueStore& s) { s.removeRoot(found.id); });
    // With the Link row gone nothing matches any more, so the new source is stored under the
    // folder's real path.
    EXPECT_EQ(addRoot(real).path, real);
}

// Both names lead to the same file on disk, so matching by file identity alone would return a for
// b. For files the path has to decide.
TEST_F(StoreSources, HardLinkedFilesAreSourcesOfTheirOwn)
{
    const QString first = base() + QStringLiteral("/a.jpg");
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    const QString second = base() + QStringLiteral("/b.jpg");
    ASSERT_EQ(::link(first.toUtf8().constData(), second.toUtf8().constData()), 0);
    const ImportRoot a = addRoot(first);
    const ImportRoot b = addRoot(second);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(b.path, second);
    // With two rows for one file, adding the second name again must find its own row and not the
    // first.
    EXPECT_EQ(addRoot(second).id, b.id);
}

// One case of the parameterised test below. The name becomes part of the test's name, so it may
// hold only letters and digits. The writer is a plain function pointer, so the lambdas given for
// it cannot capture anything and get the base folder as an argument.
struct Spelling {
    const char* name;
    // Another way to write the folder base + "/Café"; may make links under base.
    QString (*write)(const QString& base);
};

// GoogleTest finds this overload by argument lookup when it prints a parameter; without it the
// output would show the raw bytes of the two pointers.
void PrintTo(const Spelling& spelling, std::ostream* out)
{
    *out << spelling.name;
}

class StoreSourceSpelling : public StoreSources, public testing::WithParamInterface<Spelling> { };

// Whatever way the folder is written, adding it must return the row stored first, and the stored
// path must not change to the new spelling.
TEST_P(StoreSourceSpelling, ReachesTheStoredSource)
{
    // The folder has to exist before the writer runs, since one case makes a link that points to
    // it.
    const ImportRoot stored = addRoot(folder.makeFolder(QStringLiteral("Caf\u00E9")));
    const QString spelling = GetParam().write(base());
    const ImportRoot again = addRoot(spelling);
    EXPECT_EQ(again.id, stored.id);
    EXPECT_EQ(again.path, stored.path);
    // The path lookup must agree with addRoot: given the canonical form of the spelling, it
    // returns the path as stored.
    EXPECT_EQ(run([&](CatalogueStore& s) { return s.matchingRootPath(canonicalPath(spelling)); }), stored.path);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM roots")), 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, StoreSourceSpelling,
    testing::Values(Spelling { "Decomposed", [](const QString& base) { return base + QStringLiteral("/Cafe\u0301"); } },
        Spelling { "TrailingSlash", [](const QString& base) { return base + QStringLiteral("/Caf\u00E9/"); } },
        Spelling { "DotComponent", [](const QString& base) { return base + QStringLiteral("/./Caf\u00E9"); } },
        Spelling { "LinkToFolder",
            [](const QString& base) {
                QFile::link(base + QStringLiteral("/Caf\u00E9"), base + QStringLiteral("/Link"));
                return base + QStringLiteral("/Link");
            } },
        Spelling { "LinkToParent",
            [](const QString& base) {
                // Up points back at the folder that contains it, so base/Up/Café leads through the
                // link to base/Café. Here the link is in the middle of the path and not at its
                // end.
                QFile::link(base, base + QStringLiteral("/Up"));
                return base + QStringLiteral("/Up/Caf\u00E9");
            } }),
    [](const testing::TestParamInfo<Spelling>& info) { return std::string(info.param.name); });

// A source stored before its folder moved behind a link is found through the folder's new path.
TEST_F(StoreSources, StoredPathReachedThroughALinkMatches)
{
    const QString old = folder.makeFolder(QStringLiteral("Old"));
    const ImportRoot stored = addRoot(old);
    const QString moved = base() + QStringLiteral("/Moved");
    // The rename has to come first, because the link that follows takes over the old name.
    ASSERT_TRUE(QDir().rename(old, moved));
    ASSERT_TRUE(QFile::link(moved, old));
    const ImportRoot again = addRoot(moved);
    EXPECT_EQ(again.id, stored.id);
    // The match leaves the stored path alone: it is still Old, which now leads to Moved through
    // the link.
    EXPECT_EQ(again.path, stored.path);
}

// Pointing a source at a folder that another source holds must be refused under any spelling of
// that folder, and a refusal must change nothing.
TEST_F(StoreSources, RelinkRefusesAFolderAnotherSourceHolds)
{
    const ImportRoot a = addRoot(folder.makeFolder(QStringLiteral("A")), QByteArray("a"));
    const QString b = folder.makeFolder(QStringLiteral("B"));
    addRoot(b, QByteArray("b"));
    ASSERT_TRUE(QFile::link(b, folder.file(QStringLiteral("ToB"))));
    const auto before = roots();

    // The folder is tried as it is, with a trailing slash and through a link. Each call also
    // passes the bookmark "x", so a refusal that had already written it would show up in the
    // comparison with the earlier state.
    for (const QString& taken : { b, b + QStringLiteral("/"), folder.file(QStringLiteral("ToB")) }) {
        EXPECT_FALSE(run([&](CatalogueStore& s) { return s.relinkRoot(a.id, taken, QByteArray("x")); }))
            << taken.toStdString();
    }
    EXPECT_TRUE(roots() == before);

    // Without a new bookmark the old one stays.
    const QString c = folder.makeFolder(QStringLiteral("C"));
    EXPECT_TRUE(run([&](CatalogueStore& s) { return s.relinkRoot(a.id, c, std::nullopt); }));
    const auto after = roots();
    ASSERT_EQ(after.size(), 2u);
    // Relinking keeps the row in its position: A is still first and now has the path of C, while B
    // is exactly as before.
    EXPECT_EQ(after[0].path, canonicalPath(c));
    EXPECT_EQ(after[0].bookmark, QByteArray("a"));
    EXPECT_TRUE(after[1] == before[1]);
}

TEST_F(StoreSources, CriteriaRoundTrip)
{
    const std::int64_t id = addSource();
    ImportCriteria restricted;
    restricted.nameContains = QStringLiteral("trip");
    restricted.kinds = std::set { MediaKind::image, MediaKind::audio };
    restricted.minFileSize = 1000;
    restricted.modifiedAfter = Date::fromSecondsSinceReferenceDate(86400);
    restricted.includeSubfolders = false;
    ImportCriteria noKinds;
    noKinds.kinds = std::set<MediaKind> {}; // imports nothing, which is a restriction

    // Each case gives the criteria to set, what loading must return, and whether the column is
    // NULL. Unrestricted criteria are stored as a value but load as nullopt, so callers see "no
    // restriction" in one form only, while setting nullopt stores NULL.
    const struct {
        const char* name;
        std::optional<ImportCriteria> given;
        std::optional<ImportCriteria> loaded;
        bool storedNull;
    } cases[] = {
        { "restricted", restricted, restricted, false },
        { "no kinds", noKinds, noKinds, false },
        { "unrestricted", ImportCriteria {}, std::nullopt, false },
        { "none", std::nullopt, std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run([&](CatalogueStore& s) { s.setRootCriteria(id, c.given); });
        EXPECT_TRUE(roots().at(0).criteria == c.loaded);
        EXPECT_EQ(integer(QStringLiteral("SELECT criteria IS NULL FROM roots")), c.storedNull ? 1 : 0);
    }

    // Text that does not parse loads as no criteria instead of throwing, so one damaged row does
    // not stop the sources from loading.
    exec(QStringLiteral("UPDATE roots SET criteria = '{not json'"));
    EXPECT_EQ(roots().at(0).criteria, std::nullopt);
}

// Removing a source must take its items, thumbnails, labels and ratings with it and leave those of
// the other source in place.
TEST_F(StoreSources, RemovingASourceRemovesItsItemsAndWhatHangsOnThem)
{
    const std::int64_t gone = addSource(QStringLiteral("Gone"));
    const std::int64_t kept = addSource(QStringLiteral("Kept"));
    // Both sources get an item with the same relative path, which is allowed because a path has to
    // be unique only within its source.
    PendingItem withThumb = pending(QStringLiteral("a.jpg"));
    withThumb.thumbnail = thumbnail("jpeg");
    const ItemID goneItem = upsert(gone, { withThumb }).at(0).id;
    const ItemID keptItem = upsert(kept, { withThumb }).at(0).id;
    run([&](CatalogueStore& s) {
        s.setLabels({ { goneItem, { 1 } }, { keptItem, { 2 } } });
        s.setRatings({ { goneItem, 3 } });
        s.removeRoot(gone);
    });
    // group_concat joins the values of all rows, so a row left over from the removed source would
    // give something like "1,2" instead of the single id.
    const QString kept_ = QString::number(keptItem);
    EXPECT_EQ(text(QStringLiteral("SELECT group_concat(id) FROM items")), kept_);
    EXPECT_EQ(text(QStringLiteral("SELECT group_concat(item_id) FROM thumbs")), kept_);
    EXPECT_EQ(text(QStringLiteral("SELECT group_concat(item_id) FROM item_labels")), kept_);
    // Only the removed item was rated, so no rating may remain.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM item_ratings")), 0);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM roots")), 1);
}

// --- Storing and loading items ---

using StoreItems = StoreTest;

TEST_F(StoreItems, EveryFieldSurvivesUpsertAndLoad)
{
    const std::int64_t rootID = addSource();
    PendingItem full = pending(QStringLiteral("2024/Trip/clip.mov"));
    full.kind = MediaKind::video;
    full.contentTypeIdentifier = QStringLiteral("com.apple.quicktime-movie");
    full.fileSize = 123456789;
    // The fractions used here (.25, .5, .75) are exact in binary, so the dates can be compared for
    // equality after the round trip.
    full.createdAt = Date { 1700000000.25 };
    full.modifiedAt = Date { 1700000100.5 };
    full.pixelWidth = 1920;
    full.pixelHeight = 1080;
    full.duration = 12.5;
    full.captureDate = Date { 1699999000.75 };
    full.captureOffset = -18000;
    full.metadataJSON = QStringLiteral("{\"Make\":\"X\"}");
    full.tags = { { QStringLiteral("Work"), 0 }, { QStringLiteral("Red"), 6 } };
    full.thumbnail = thumbnail("jpeg");
    full.contentHash = QStringLiteral("content");
    full.pixelHash = QStringLiteral("pixels");
    full.sampleColor = 0x123456;
    full.latitude = 48.8566;
    full.longitude = -2.3522;

    const auto stored = upsert(rootID, { full });
    ASSERT_EQ(stored.size(), 1u);
    // Built by hand from the input and not from the returned record. Fields not set here, such as
    // rotation, labels and rating, must come back with their default values.
    MediaItem expected;
    expected.id = stored[0].id;
    expected.rootID = rootID;
    expected.relativePath = full.relativePath;
    expected.name = full.name;
    expected.kind = full.kind;
    expected.contentTypeIdentifier = full.contentTypeIdentifier;
    expected.fileSize = full.fileSize;
    expected.createdAt = full.createdAt;
    expected.modifiedAt = full.modifiedAt;
    expected.pixelWidth = full.pixelWidth;
    expected.pixelHeight = full.pixelHeight;
    expected.duration = full.duration;
    expected.captureDate = full.captureDate;
    expected.captureOffset = full.captureOffset;
    expected.tags = full.tags;
    expected.contentHash = full.contentHash;
    expected.pixelHash = full.pixelHash;
    expected.sampleColor = full.sampleColor;
    expected.latitude = full.latitude;
    expected.longitude = full.longitude;
    expected.rootPath = canonicalPath(folder.file(QStringLiteral("Photos")));
    EXPECT_TRUE(stored[0] == expected);
    // The record returned by the upsert and the one read back later must be the same in every
    // compared field.
    EXPECT_TRUE(run([](CatalogueStore& s) { return s.loadItems(); }) == stored);
    // Metadata and the thumbnail have loading calls of their own, so they are checked apart from
    // the item.
    EXPECT_EQ(run([&](CatalogueStore& s) { return s.metadataJSON(expected.id); }), full.metadataJSON);
    EXPECT_TRUE(run([&](CatalogueStore& s) { return s.thumbnailRecord(expected.id); })
        == (ThumbnailRecord { 160, 120, QByteArray("jpeg") }));
}

// A second upsert of the same path updates the row. Rotation, hidden state, labels and rating
// stay, facts about the file are replaced even by empty values, and the missing mark goes away
// because the file has been seen again.
TEST_F(StoreItems, UpsertKeepsWhatTheUserSetAndClearsMissing)
{
    const std::int64_t rootID = addSource();
    PendingItem first = pending(QStringLiteral("a.jpg"));
    first.thumbnail = thumbnail("old");
    first.latitude = 1;
    first.longitude = 2;
    const ItemID id = upsert(rootID, { first }).at(0).id;
    run([&](CatalogueStore& s) {
        s.setRotations({ { id, 1 } });
        s.setHidden({ id }, true);
        s.setLabels({ { id, { 2, 5 } } });
        s.setRatings({ { id, 4 } });
        s.setMissing({ id }, true);
    });

    // The file changed and lost its location; no thumbnail this time.
    PendingItem second = pending(QStringLiteral("a.jpg"));
    second.fileSize = 2000;
    const MediaItem again = upsert(rootID, { second }).at(0);
    EXPECT_EQ(again.id, id);
    EXPECT_EQ(again.rotation, 1);
    EXPECT_TRUE(again.isHidden);
    EXPECT_EQ(again.labels, (std::set { 2, 5 }));
    EXPECT_EQ(again.rating, 4);
    EXPECT_FALSE(again.isMissing);
    EXPECT_EQ(again.fileSize, 2000);
    // The new payload has no location, so the stored one is cleared and not kept.
    EXPECT_EQ(again.latitude, std::nullopt);
    EXPECT_TRUE(run([](CatalogueStore& s) { return s.loadItems(); }) == std::vector { again });
    // A missing thumbnail is treated differently from a missing location: the stored image stays
    // until a new one arrives.
    EXPECT_EQ(run([&](CatalogueStore& s) { return s.thumbnailJPEG(id); }), QByteArray("old"));

    second.thumbnail = thumbnail("new");
    upsert(rootID, { second });
    EXPECT_EQ(run([&](CatalogueStore& s) { return s.thumbnailJPEG(id); }), QByteArray("new"));
    // The new image replaced the old row instead of adding a second one.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM thumbs")), 1);
}

TEST_F(StoreItems, PathsDifferingOnlyInCompositionAreOneItem)
{
    const std::int64_t rootID = addSource();
    const QString decomposed = QStringLiteral("Cafe\u0301/e\u0301t\u00E9.jpg");
    const QString composed = QStringLiteral("Caf\u00E9/\u00E9t\u00E9.jpg");
    // Both spellings go into one batch, so the second has to find the row the first has just
    // written. The result still has one record for each input, here two with the same id.
    const auto records = upsert(rootID, { pending(decomposed), pending(composed) });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, records[1].id);
    EXPECT_EQ(text(QStringLiteral("SELECT group_concat(rel_path || '|' || name) FROM items")),
        composed + QStringLiteral("|\u00E9t\u00E9.jpg"));
}

// An import compares what the store returns with what it loaded earlier: both must be the stored
// form, or an unchanged item with a decomposed name (or a tag the stored form normalises) would
// look changed on every rescan.
TEST_F(StoreItems, UpsertReturnsWhatLoadingReads)
{
    const std::int64_t rootID = addSource();
    PendingItem item = pending(QStringLiteral("Cafe\u0301/e\u0301t\u00E9.jpg"));
    // The Work tag has an unusual number on purpose, to give the store something to normalise; the
    // test needs only that storing and loading agree on the result.
    item.tags = { { QStringLiteral("Work"), -2 }, { QStringLiteral("Red"), 6 } };
    const auto stored = upsert(rootID, { item });
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].relativePath, QStringLiteral("Caf\u00E9/\u00E9t\u00E9.jpg"));
    EXPECT_EQ(stored[0].name, QStringLiteral("\u00E9t\u00E9.jpg"));
    EXPECT_TRUE(run([](CatalogueStore& s) { return s.loadItems(); }) == stored);
    // Storing the same input again must return an equal record, with the same id and the same
    // normalised text.
    EXPECT_TRUE(upsert(rootID, { item }) == stored);
}

TEST_F(StoreItems, AFailedBatchStoresNothing)
{
    const std::int64_t rootID = addSource();
    PendingItem kept = pending(QStringLiteral("kept.jpg"));
    kept.thumbnail = thumbnail("old");
    const ItemID keptID = upsert(rootID, { kept }).at(0).id;

    // The last item's thumbnail is over the connection's length limit, so binding it fails after
    // the first two items are written.
    PendingItem changed = pending(QStringLiteral("kept.jpg"));
    changed.fileSize = 5000;
    changed.thumbnail = thumbnail("new");
    PendingItem added = pending(QStringLiteral("added.jpg"));
    added.thumbnail = thumbnail("small");
    PendingItem tooBig = pending(QStringLiteral("big.jpg"));
    tooBig.thumbnail = thumbnail(QByteArray(4096, 'x'));
    const SQLiteError error = itemsErrorOf([&] {
        run([&](CatalogueStore& s) {
            sqlite3* handle = s.database().handle();
            // Lowered to 2048 bytes for this connection only, so the 4096-byte thumbnail is too
            // long while the small ones and the statements still fit. The call returns the
            // previous limit, which is needed to restore it.
            const int limit = sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, 2048);
            try {
                s.upsertItems({ changed, added, tooBig }, rootID);
            } catch (...) {
                // The limit has to be restored on this path too, since the queries below may use
                // the same connection. The error is then thrown again so that itemsErrorOf can
                // catch it.
                sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, limit);
                throw;
            }
            sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, limit);
        });
    });
    EXPECT_EQ(error.code(), SQLITE_TOOBIG);

    // The size is still 1000 and not the 5000 of the changed item, and added.jpg is absent, so
    // both earlier writes were rolled back.
    EXPECT_EQ(text(QStringLiteral("SELECT group_concat(rel_path || ' ' || file_size) FROM items")),
        QStringLiteral("kept.jpg 1000"));
    // An id without a thumbnail is left out of the map and does not appear with empty data, so
    // only the kept item is returned, with its old image.
    EXPECT_EQ(run([&](CatalogueStore& s) {
        return s.thumbnailJPEGs({ keptID, keptID + 1 });
    }),
        (std::map<ItemID, QByteArray> { { keptID, QByteArray("old") } }));
}

TEST_F(StoreItems, ABatchForAnUnknownSourceIsRefused)
{
    const SQLiteError error = itemsErrorOf([&] { upsert(4711, { pending(QStringLiteral("a.jpg")) }); });
    // The error carries SQLite's primary code, 19. An extended code such as the one for foreign
    // keys, 787, would not compare equal.
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM items")), 0);
}

// Writers given nothing neither write nor prepare, so they succeed even on a closed connection.
TEST_F(StoreItems, EmptyInputsDoNotTouchTheDatabase)
{
    run([](CatalogueStore& s) {
        // Closing first is what makes the test work: any attempt to prepare a statement after this
        // would fail.
        s.close();
        EXPECT_TRUE(s.upsertItems({}, 1).empty());
        s.deleteItems({});
        s.setHidden({}, true);
        s.setMissing({}, true);
        s.setRotations({});
        s.setTags({});
        s.fillSampleColors({});
        s.fillCoordinates({});
        s.updateThumbnails({});
        EXPECT_TRUE(s.thumbnailJPEGs({}).empty());
        // The empty list is spelled out because nullopt means something else here, namely the
        // totals of all items.
        EXPECT_TRUE(s.byteTotals(std::vector<ItemID> {}) == ByteTotals {});
    });
}

TEST_F(StoreItems, LoadOrdersByNameIgnoringAsciiCaseThenById)
{
    const std::int64_t rootID = addSource();
    // Stored in neither name nor path order. z/same.jpg comes before a/same.jpg, so it has the
    // lower id and must load first, although its path sorts later. Comparing without folding case
    // would also put Zebra before apple.
    upsert(rootID,
        { pending(QStringLiteral("x/cherry.jpg")), pending(QStringLiteral("Banana.jpg")),
            pending(QStringLiteral("z/same.jpg")), pending(QStringLiteral("\u00C9clair.jpg")),
            pending(QStringLiteral("apple.jpg")), pending(QStringLiteral("a/same.jpg")),
            pending(QStringLiteral("Zebra.jpg")) });
    std::vector<QString> order;
    for (const MediaItem& item : run([](CatalogueStore& s) { return s.loadItems(); }))
        order.push_back(item.relativePath);
    // Only ASCII letters fold, so É sorts after every ASCII name.
    EXPECT_EQ(order,
        (std::vector<QString> { QStringLiteral("apple.jpg"), QStringLiteral("Banana.jpg"),
            QStringLiteral("x/cherry.jpg"), QStringLiteral("z/same.jpg"), QStringLiteral("a/same.jpg"),
            QStringLiteral("Zebra.jpg"), QStringLiteral("\u00C9clair.jpg") }));
}

TEST_F(StoreItems, StoredKindsOutsideTheKnownOnesLoadAsImages)
{
    const std::int64_t rootID = addSource();
    const std::pair<int, MediaKind> kinds[] = {
        { 0, MediaKind::image },
        { 1, MediaKind::video },
        { 2, MediaKind::audio },
        { 7, MediaKind::image },
        { -1, MediaKind::image },
    };
    for (const auto& [raw, kind] : kinds) {
        // The names are 10, 11, 12, 17 and 9. Compared as text they sort in exactly this order,
        // with 9 last, so the loaded items line up with the array and the loop below can compare
        // them by index.
        const ItemID id = upsert(rootID, { pending(QString::number(raw + 10)) }).at(0).id;
        // Set with SQL because the values 7 and -1 have no named kind that an upsert could be
        // given.
        exec(QStringLiteral("UPDATE items SET kind = %1 WHERE id = %2").arg(raw).arg(id));
    }
    const auto items = run([](CatalogueStore& s) { return s.loadItems(); });
    ASSERT_EQ(items.size(), std::size(kinds));
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].kind, kinds[i].second) << "stored kind " << kinds[i].first;
}

TEST_F(StoreItems, FillingSampleColoursKeepsExistingOnesButNewThumbnailsReplaceThem)
{
    const std::int64_t rootID = addSource();
    PendingItem coloured = pending(QStringLiteral("coloured.jpg"));
    coloured.sampleColor = 0x111111;
    coloured.thumbnail = thumbnail("a");
    PendingItem plain = pending(QStringLiteral("plain.jpg"));
    plain.thumbnail = thumbnail("b");
    const auto stored = upsert(rootID, { coloured, plain });
    const ItemID colouredID = stored[0].id;
    const ItemID plainID = stored[1].id;
    // Only the item stored without a colour is listed as needing one.
    EXPECT_EQ(run([](CatalogueStore& s) { return s.itemsMissingSampleColor(); }), std::vector { plainID });

    // A fill touches only items that have no colour: plain gets the new value, while coloured
    // keeps 0x111111 although a value is given for it.
    run([&](CatalogueStore& s) { s.fillSampleColors({ { colouredID, 0x222222 }, { plainID, 0x333333 } }); });
    // The inner query sorts by id because group_concat alone promises no order. The colours come
    // out in decimal, for example 0x111111 as 1118481, which is also how arg() formats the
    // expected text.
    const QString colours
        = QStringLiteral("SELECT group_concat(sample_color) FROM (SELECT sample_color FROM items ORDER BY id)");
    EXPECT_EQ(text(colours), QStringLiteral("%1,%2").arg(0x111111).arg(0x333333));

    // A payload without a colour keeps the stored one; an item deleted meanwhile is skipped.
    run([&](CatalogueStore& s) {
        s.updateThumbnails({ { colouredID, thumbnail("c", 0x444444) }, { plainID, thumbnail("d") },
            { plainID + 100, thumbnail("e", 0x555555) } });
    });
    EXPECT_EQ(text(colours), QStringLiteral("%1,%2").arg(0x444444).arg(0x333333));
    // The images are replaced for both items, even where the colour stayed, and the unknown id
    // left no row, or "e" would appear in the text.
    EXPECT_EQ(text(QStringLiteral("SELECT group_concat(jpeg) FROM (SELECT jpeg FROM thumbs ORDER BY item_id)")),
        QStringLiteral("c,d"));
}

TEST_F(StoreItems, RelocateRefusesTakenPlacesAndUnknownIds)
{
    const std::int64_t home = addSource(QStringLiteral("Home"));
    const std::int64_t other = addSource(QStringLiteral("Other"));
    const ItemID moving = upsert(home, { pending(QStringLiteral("a.jpg")) }).at(0).id;
    // Given decomposed but stored composed, so the first refused case below, which asks for the
    // composed name, meets this row.
    upsert(home, { pending(QStringLiteral("e\u0301.jpg")) });
    upsert(other, { pending(QStringLiteral("b.jpg")) });
    const auto before = run([](CatalogueStore& s) { return s.loadItems(); });

    // A root of nullopt means the item stays in the source it is in. Each case breaks just one
    // condition, so the reason names the check that has to refuse it.
    const struct {
        const char* why;
        ItemID item;
        QString path;
        std::optional<std::int64_t> root;
    } refused[] = {
        { "taken in its own source", moving, QStringLiteral("\u00E9.jpg"), std::nullopt },
        { "taken in the target source", moving, QStringLiteral("b.jpg"), other },
        { "unknown item", moving + 100, QStringLiteral("new.jpg"), std::nullopt },
        { "unknown target source", moving, QStringLiteral("new.jpg"), 4711 },
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(run([&](CatalogueStore& s) { return s.relocateItem(r.item, r.path, r.path, r.root); })) << r.why;
    }
    // Refusals are reported by returning false, not by throwing, and none of them may leave a
    // partial change behind.
    EXPECT_TRUE(run([](CatalogueStore& s) { return s.loadItems(); }) == before);

    // Marked missing first, so the 0 at the end of the expected row shows that a successful move
    // clears the mark.
    run([&](CatalogueStore& s) { s.setMissing({ moving }, true); });
    EXPECT_TRUE(run([&](CatalogueStore& s) {
        // Path and name are both given decomposed, and both must be stored composed.
        return s.relocateItem(moving, QStringLiteral("sub/Cafe\u0301.jpg"), QStringLiteral("Cafe\u0301.jpg"), other);
    }));
    EXPECT_EQ(text(QStringLiteral("SELECT root_id || ' ' || rel_path || ' ' || name || ' ' || missing FROM items"
                                  " WHERE id = %1")
                       .arg(moving)),
        QStringLiteral("%1 sub/Caf\u00E9.jpg Caf\u00E9.jpg 0").arg(other));
    // Its own place is not taken.
    EXPECT_TRUE(run([&](CatalogueStore& s) {
        // The item now lives in the other source, and nullopt refers to that one. Moving it to the
        // path it already has must succeed, so the check for a taken place has to leave out the
        // item itself.
        return s.relocateItem(
            moving, QStringLiteral("sub/Caf\u00E9.jpg"), QStringLiteral("Caf\u00E9.jpg"), std::nullopt);
    }));
}

TEST_F(StoreItems, ByteTotalsCountJpegBytesAndMetadataCharacters)
{
    const std::int64_t rootID = addSource();
    PendingItem a = pending(QStringLiteral("a.jpg"));
    a.thumbnail = thumbnail("12345");
    a.metadataJSON = QStringLiteral("\u00E9\u00E9"); // two characters, four bytes
    PendingItem b = pending(QStringLiteral("b.jpg"));
    b.thumbnail = thumbnail("123");
    const auto stored = upsert(rootID, { a, b, pending(QStringLiteral("c.jpg")) });
    const auto totals = [&](const std::optional<std::vector<ItemID>>& ids) {
        return run([&](CatalogueStore& s) { return s.byteTotals(ids); });
    };
    // Without a list all items count: 5 + 3 = 8 bytes of JPEG, and 2 characters of metadata from
    // the first item alone.
    EXPECT_TRUE(totals(std::nullopt) == (ByteTotals { 8, 2 }));
    // Only the first item adds anything, 5 bytes and 2 characters. The third has no thumbnail or
    // metadata, and the unknown id is ignored instead of causing an error.
    EXPECT_TRUE(totals(std::vector { stored[0].id, stored[2].id, ItemID(4711) }) == (ByteTotals { 5, 2 }));
    // An item with nothing to count must give zeros, even though there are no values to add up.
    EXPECT_TRUE(totals(std::vector { stored[2].id }) == ByteTotals {});
}
