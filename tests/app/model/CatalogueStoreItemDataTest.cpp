/*
 * Checks the data CatalogueStore keeps for single items, the tombstones of removed files and the
 * checkpoint of the write-ahead log. Edits and most reads go through the store inside run, while
 * raw SQL answers what the loaders cannot show, such as whether a row exists at all or how a path
 * is spelled in the table. The same rules return throughout: a write replaces what the item had
 * before, an empty value removes it, and an id without an item is skipped while the rest of the
 * batch is kept. The later tests cover whole edits: rollback when one statement fails, and the
 * clean-up that follows deleting an item.
 */
#include "StoreTestSupport.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>

using namespace Trovella;
using Branwick::Date;
using Branwick::SQLiteError;

namespace {

class ItemDataStore : public StoreTest {
protected:
    // Works for any table with an item_id column. Counting rows tells a removed row from one that
    // is merely empty, which a loader may not.
    std::int64_t rows(const QString& table, ItemID id)
    {
        return *integer(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE item_id = %2").arg(table).arg(id));
    }

    std::map<ItemID, ItemAnnotations> annotations()
    {
        return run([](CatalogueStore& s) { return s.loadAnnotations(); });
    }

    // Replaces the item's whole record; fields left unset in the value end up absent.
    void setAnnotation(ItemID id, const ItemAnnotations& value)
    {
        run([&](CatalogueStore& s) { s.setAnnotations({ { id, value } }); });
    }

    // The last two fields are the same in each record, so prints in these tests differ only by
    // item, hash and bytes.
    static FeaturePrintRecord print(ItemID id, const QString& hash, const QByteArray& data)
    {
        return FeaturePrintRecord { id, hash, data, 4, QStringLiteral("float") };
    }

    // SQLite keeps the log beside the database under its name plus "-wal". QFileInfo gives size 0
    // for a missing file as well, so an empty log and an absent one look alike here.
    qint64 walSize() { return QFileInfo(databasePath() + QStringLiteral("-wal")).size(); }
};

} // namespace

// --- Labels and ratings ---

TEST_F(ItemDataStore, LabelsReplaceTheItemsSetAndAnEmptySetRemovesIt)
{
    const auto ids = items(5);
    const ItemID five = ids[4];
    run([&](CatalogueStore& s) { s.setLabels({ { ids[0], { 2 } }, { five, { 7 } } }); });

    // Only one item is named: its 7 must give way to 1 and 3, while ids[0] keeps its 2.
    run([&](CatalogueStore& s) { s.setLabels({ { five, { 3, 1 } } }); });
    // The inner ORDER BY fixes the order of the joined text. With five at id 5 it reads "5:1 5:3".
    EXPECT_EQ(text(QStringLiteral("SELECT group_concat(item_id || ':' || label, ' ') FROM"
                                  " (SELECT * FROM item_labels WHERE item_id = %1 ORDER BY label)")
                       .arg(five)),
        QStringLiteral("%1:1 %1:3").arg(five));
    EXPECT_EQ(run([](CatalogueStore& s) { return s.loadLabels(); }),
        (std::map<ItemID, std::set<int>> { { ids[0], { 2 } }, { five, { 1, 3 } } }));

    // An empty set leaves no rows, and the loader then omits the item instead of returning it with
    // an empty set.
    run([&](CatalogueStore& s) { s.setLabels({ { five, {} } }); });
    EXPECT_EQ(rows(QStringLiteral("item_labels"), five), 0);
    EXPECT_EQ(
        run([](CatalogueStore& s) { return s.loadLabels(); }), (std::map<ItemID, std::set<int>> { { ids[0], { 2 } } }));
}

TEST_F(ItemDataStore, RatingBelowOneRemovesTheRow)
{
    const ItemID id = items(1).front();
    struct Case {
        int rating;
        std::optional<int> stored;
    };
    for (const Case& c : { Case { 0, std::nullopt }, Case { -1, std::nullopt }, Case { 4, 4 }, Case { 1, 1 } }) {
        // Each round starts from a stored 2, so a removal has a row to remove and a new rating has
        // one to overwrite.
        run([&](CatalogueStore& s) { s.setRatings({ { id, 2 } }); });
        run([&](CatalogueStore& s) { s.setRatings({ { id, c.rating } }); });
        // No rating is stored as no row, never as a row holding 0 or -1.
        EXPECT_EQ(rows(QStringLiteral("item_ratings"), id), c.stored ? 1 : 0) << c.rating;
        const auto ratings = run([](CatalogueStore& s) { return s.loadRatings(); });
        EXPECT_EQ(ratings.contains(id) ? std::optional(ratings.at(id)) : std::nullopt, c.stored) << c.rating;
    }
}

// --- Annotations and terms ---

TEST_F(ItemDataStore, AnnotationsKeepEmptyTextAndDeleteAllAbsentRecords)
{
    const auto ids = items(2);
    ItemAnnotations emptyCity;
    // The optional is set although the QString in it is null. Storing that as SQL NULL would turn
    // an empty city into an absent one, so the query below asks for '' in this column and NULL in
    // the others.
    emptyCity.city = QString();
    setAnnotation(ids[0], emptyCity);
    EXPECT_EQ(integer(QStringLiteral("SELECT city IS NOT NULL AND city = '' AND event IS NULL AND country IS NULL"
                                     " FROM item_annotations WHERE item_id = %1")
                          .arg(ids[0])),
        1);
    EXPECT_EQ(annotations().at(ids[0]), emptyCity);

    // A record with every field absent deletes the row instead of leaving one full of NULLs.
    setAnnotation(ids[0], ItemAnnotations {});
    EXPECT_EQ(rows(QStringLiteral("item_annotations"), ids[0]), 0);
    EXPECT_TRUE(annotations().empty());

    // The fractions .25 and .5 are exact in binary, so both numbers can be compared for equality,
    // and a store that cut them to whole numbers would be caught.
    const ItemAnnotations full { QStringLiteral("Wedding"), Date { 1.5e9 + 0.25 }, QStringLiteral("Ann"),
        QStringLiteral("(c) Ann"), QStringLiteral("Hall"), QStringLiteral("Bern"), QStringLiteral("CH"), 12.5 };
    setAnnotation(ids[1], full);
    EXPECT_EQ(annotations().at(ids[1]), full);
    // A new record replaces the whole row: fields it leaves out are cleared.
    ItemAnnotations eventOnly;
    eventOnly.event = QStringLiteral("Party");
    setAnnotation(ids[1], eventOnly);
    EXPECT_EQ(annotations().at(ids[1]), eventOnly);
}

TEST_F(ItemDataStore, ClearingPosterTimesKeepsTheRow)
{
    const auto ids = items(2);
    ItemAnnotations posterOnly;
    posterOnly.posterTime = 3.0;
    ItemAnnotations withEvent;
    withEvent.event = QStringLiteral("Trip");
    withEvent.posterTime = 7.0;
    run([&](CatalogueStore& s) {
        s.setAnnotations({ { ids[0], posterOnly }, { ids[1], withEvent } });
        // The last id has no item and is ignored.
        s.clearPosterTimes({ ids[0], ids[1], ids[1] + 100 });
    });

    EXPECT_EQ(rows(QStringLiteral("item_annotations"), ids[0]), 1);
    ItemAnnotations eventOnly;
    eventOnly.event = QStringLiteral("Trip");
    // ids[0] still loads, as a record with nothing set: clearing the time keeps the row, whereas
    // writing an empty record through setAnnotations would delete it.
    EXPECT_EQ(annotations(), (std::map<ItemID, ItemAnnotations> { { ids[0], {} }, { ids[1], eventOnly } }));
}

TEST_F(ItemDataStore, TermsOfOneFieldLeaveOtherFieldsAndItemsAlone)
{
    const auto ids = items(2);
    const QString keywords = QStringLiteral("keywords");
    const QString people = QStringLiteral("people");
    run([&](CatalogueStore& s) {
        s.setTerms(keywords, { { ids[0], { QStringLiteral("beach"), QStringLiteral("sun") } } });
        s.setTerms(people, { { ids[0], { QStringLiteral("Ann") } }, { ids[1], { QStringLiteral("Bob") } } });
    });
    using Terms = std::map<ItemID, std::map<QString, std::set<QString>>>;
    const auto terms = [&] { return run([](CatalogueStore& s) { return s.loadTerms(); }); };

    // Replacement is per field and item: Ann goes, but the keywords of the same item and the
    // people of ids[1] stay.
    run([&](CatalogueStore& s) {
        s.setTerms(people, { { ids[0], { QStringLiteral("Cy"), QStringLiteral("Dee") } } });
    });
    EXPECT_EQ(terms(),
        (Terms { { ids[0],
                     { { keywords, { QStringLiteral("beach"), QStringLiteral("sun") } },
                         { people, { QStringLiteral("Cy"), QStringLiteral("Dee") } } } },
            { ids[1], { { people, { QStringLiteral("Bob") } } } } }));

    // The field disappears from the item's map; it does not remain with an empty set.
    run([&](CatalogueStore& s) { s.setTerms(people, { { ids[0], {} } }); });
    EXPECT_EQ(terms(),
        (Terms { { ids[0], { { keywords, { QStringLiteral("beach"), QStringLiteral("sun") } } } },
            { ids[1], { { people, { QStringLiteral("Bob") } } } } }));
}

// --- Feature prints ---

TEST_F(ItemDataStore, PrintsOfAnOldContentHashAreStoredButNotCurrent)
{
    const auto ids = items(2);
    // loadFeaturePrints returns only prints whose hash equals the item's present content hash.
    // Sorting makes the comparison independent of the order of loading.
    const auto current = [&] {
        auto prints = run([](CatalogueStore& s) { return s.loadFeaturePrints(); });
        std::sort(prints.begin(), prints.end());
        return prints;
    };
    // Gives the hash each stored print was made from, whether or not it is still current.
    const auto printHashes = [&] { return run([](CatalogueStore& s) { return s.loadPrintContentHashes(); }); };
    run([&](CatalogueStore& s) {
        s.setContentHashes({ { ids[0], QStringLiteral("h1") }, { ids[1], QStringLiteral("h2") } });
        s.saveFeaturePrints({ print(ids[0], QStringLiteral("h1"), "A"), print(ids[1], QStringLiteral("h2"), "B") });
    });
    EXPECT_EQ(current(), (std::vector<std::pair<ItemID, QByteArray>> { { ids[0], "A" }, { ids[1], "B" } }));

    // ids[0] gets a different hash and ids[1] loses its own, two ways for a print to stop
    // matching. Both rows stay stored, as the next checks show.
    run([&](CatalogueStore& s) { s.setContentHashes({ { ids[0], QStringLiteral("h9") }, { ids[1], std::nullopt } }); });
    EXPECT_TRUE(current().empty());
    EXPECT_EQ(printHashes(),
        (std::map<ItemID, QString> { { ids[0], QStringLiteral("h1") }, { ids[1], QStringLiteral("h2") } }));
    // Asking for one item's print returns it even when it is out of date.
    EXPECT_EQ(run([&](CatalogueStore& s) { return s.featurePrint(ids[0]); }), print(ids[0], QStringLiteral("h1"), "A"));

    // The print for h9 takes the place of the one for h1 and is current at once. ids[1] has no
    // content hash, so its print stays out.
    run([&](CatalogueStore& s) { s.saveFeaturePrints({ print(ids[0], QStringLiteral("h9"), "A2") }); });
    EXPECT_EQ(current(), (std::vector<std::pair<ItemID, QByteArray>> { { ids[0], "A2" } }));
    EXPECT_EQ(printHashes().at(ids[0]), QStringLiteral("h9"));
}

TEST_F(ItemDataStore, PrintForADeletedItemIsSkipped)
{
    const auto ids = items(2);
    run([&](CatalogueStore& s) { s.deleteItems({ ids[1] }); });

    EXPECT_NO_THROW(run([&](CatalogueStore& s) {
        // The deleted item's print is listed first, so failing or stopping there would lose the
        // other one.
        s.saveFeaturePrints({ print(ids[1], QStringLiteral("h"), "gone"), print(ids[0], QStringLiteral("h"), "kept") });
    }));
    EXPECT_EQ(run([](CatalogueStore& s) { return s.loadPrintContentHashes(); }),
        (std::map<ItemID, QString> { { ids[0], QStringLiteral("h") } }));
}

// --- Tombstones ---

TEST_F(ItemDataStore, TombstonesAreStoredInNfcAndForgottenWithEitherSpelling)
{
    // Same visible path, different characters: here the accents are combining marks after plain
    // letters, below they are single precomposed characters. QString compares code units, so the
    // two are unequal until normalised.
    const QString decomposed = QStringLiteral("/home/u/Cafe\u0301/pho\u0302to.jpg");
    const QString composed = QStringLiteral("/home/u/Caf\u00e9/ph\u00f4to.jpg");
    ASSERT_NE(decomposed, composed);
    // The tombstone is always added in the decomposed form and forgotten once with each spelling.
    // Both rounds work only if forgetting normalises its argument just as adding does.
    for (const QString& spelling : { decomposed, composed }) {
        run([&](CatalogueStore& s) { s.addRemovedFiles({ decomposed }); });
        EXPECT_EQ(text(QStringLiteral("SELECT path FROM removed_files")), composed);
        EXPECT_EQ(run([](CatalogueStore& s) { return s.loadRemovedPaths(); }), QSet<QString> { composed });

        run([&](CatalogueStore& s) { s.forgetRemovedFiles({ spelling }); });
        EXPECT_TRUE(run([](CatalogueStore& s) { return s.loadRemovedPaths(); }).isEmpty()) << spelling.toStdString();
    }
}

TEST_F(ItemDataStore, TombstoningAgainRenewsTheDate)
{
    const QString path = QStringLiteral("/home/u/a.jpg");
    run([&](CatalogueStore& s) { s.addRemovedFiles({ path }); });
    // Sets the date back to a value far below the present, so anything above 1 must come from the
    // second call.
    exec(QStringLiteral("UPDATE removed_files SET removed_at = 1"));
    run([&](CatalogueStore& s) { s.addRemovedFiles({ path }); });
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM removed_files WHERE removed_at > 1")), 1);
    // The path still has a single row; it was renewed, not added again.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM removed_files")), 1);
}

// --- Checkpoint ---

TEST_F(ItemDataStore, CheckpointEmptiesTheLog)
{
    items(3);
    // The log must hold something first, or finding it empty afterwards would prove nothing.
    ASSERT_GT(walSize(), 0);
    run([](CatalogueStore& s) { s.checkpoint(); });
    // walSize is also 0 for a missing file, so this shows that the log was emptied in place and
    // not deleted.
    EXPECT_TRUE(QFileInfo::exists(databasePath() + QStringLiteral("-wal")));
    EXPECT_EQ(walSize(), 0);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM items")), 3);
}

TEST_F(ItemDataStore, CheckpointFailsWhileAnotherConnectionReads)
{
    items(3);
    // Keep the wait for the reader short; it would not finish within any timeout anyway.
    exec(QStringLiteral("PRAGMA busy_timeout = 50"));
    auto reader = Branwick::SQLiteDatabase::open(databasePath());
    reader->execute(QStringLiteral("BEGIN"));
    auto select = reader->prepare(QStringLiteral("SELECT id FROM items"));
    // BEGIN alone reads nothing in SQLite; the read transaction starts with this first step. It
    // then stays open until the COMMIT below and keeps the checkpoint from emptying the log.
    ASSERT_TRUE(select->step());

    try {
        run([](CatalogueStore& s) { s.checkpoint(); });
        ADD_FAILURE() << "checkpoint succeeded under a reader";
    } catch (const SQLiteError& error) {
        // The whole error is compared, so a change to its message or to the operation it names has
        // to be made here too.
        EXPECT_EQ(error,
            SQLiteError(SQLiteError::storeFailure,
                QStringLiteral("checkpoint blocked by another connection's read transaction"),
                QStringLiteral("checkpoint")));
    }
    // A failed checkpoint must leave the log filled.
    EXPECT_GT(walSize(), 0);

    // Once the reader is done, a retry succeeds.
    select->finalize();
    reader->execute(QStringLiteral("COMMIT"));
    EXPECT_NO_THROW(run([](CatalogueStore& s) { s.checkpoint(); }));
    EXPECT_EQ(walSize(), 0);
}

// --- Bulk writes and deletion ---

TEST_F(ItemDataStore, EmptyBatchesPrepareNothing)
{
    // A closed connection fails any statement, so getting through shows nothing was prepared.
    run([](CatalogueStore& s) {
        s.close();
        s.setLabels({});
        s.setRatings({});
        s.setAnnotations({});
        s.clearPosterTimes({});
        s.setTerms(QStringLiteral("keywords"), {});
        s.setHashes({});
        s.setContentHashes({});
        s.saveFeaturePrints({});
        s.addRemovedFiles({});
        s.forgetRemovedFiles({});
    });
}

namespace {

using BulkWrite = std::function<void(CatalogueStore&, ItemID existing, ItemID gone)>;

// One kind of bulk write, tried on an item that exists and an id that has none. The write takes
// the ids as arguments because the cases are built before any item exists.
struct GoneItemCase {
    const char* name;
    BulkWrite write;
    const char* state; // SQL over the whole table
    const char* expected; // its answer afterwards, %1 standing for the existing item
};

class ItemDataGoneItem : public ItemDataStore, public testing::WithParamInterface<GoneItemCase> { };

} // namespace

// An edit can name an item removed meanwhile: the write skips it and keeps the others.
TEST_P(ItemDataGoneItem, IsSkippedAndTheOthersAreWritten)
{
    const ItemID existing = items(1).front();
    const ItemID gone = existing + 100; // after existing in map order, so a row is written first
    ItemAnnotations before;
    before.event = QStringLiteral("Before");
    // Gives the existing item older values in every table, so that the write has something to
    // replace and untouched data can be told from new data.
    run([&](CatalogueStore& s) {
        s.setLabels({ { existing, { 7 } } });
        s.setRatings({ { existing, 2 } });
        s.setAnnotations({ { existing, before } });
        s.setTerms(QStringLiteral("keywords"), { { existing, { QStringLiteral("before") } } });
    });

    EXPECT_NO_THROW(run([&](CatalogueStore& s) { GetParam().write(s, existing, gone); }));
    // The query covers the whole table, so a row written for the missing id would appear in the
    // text too.
    EXPECT_EQ(text(QString::fromLatin1(GetParam().state)), QString::fromLatin1(GetParam().expected).arg(existing));
}

// With the existing item at id 1 the labels case must read "1:1": the earlier 7 is replaced and no
// "101:1" stands beside it.
INSTANTIATE_TEST_SUITE_P(Writes, ItemDataGoneItem,
    testing::Values(GoneItemCase { "labels",
                        [](CatalogueStore& s, ItemID existing, ItemID gone) {
                            s.setLabels({ { existing, { 1 } }, { gone, { 1 } } });
                        },
                        "SELECT group_concat(item_id || ':' || label) FROM item_labels", "%1:1" },
        GoneItemCase { "ratings",
            [](CatalogueStore& s, ItemID existing, ItemID gone) {
                s.setRatings({ { existing, 5 }, { gone, 5 } });
            },
            "SELECT group_concat(item_id || ':' || rating) FROM item_ratings", "%1:5" },
        GoneItemCase { "annotations",
            [](CatalogueStore& s, ItemID existing, ItemID gone) {
                ItemAnnotations after;
                after.event = QStringLiteral("After");
                s.setAnnotations({ { existing, after }, { gone, after } });
            },
            "SELECT group_concat(item_id || ':' || event) FROM item_annotations", "%1:After" },
        GoneItemCase { "terms",
            [](CatalogueStore& s, ItemID existing, ItemID gone) {
                s.setTerms(QStringLiteral("keywords"),
                    { { existing, { QStringLiteral("after") } }, { gone, { QStringLiteral("after") } } });
            },
            "SELECT group_concat(item_id || ':' || value) FROM item_terms", "%1:after" },
        GoneItemCase { "annotations and terms together",
            [](CatalogueStore& s, ItemID existing, ItemID gone) {
                // The new record has no event, so the earlier "Before" becomes '-'. Only people is
                // passed for the terms, so the earlier keyword stays in the expected text.
                ItemAnnotations after;
                after.city = QStringLiteral("Lyon");
                s.setAnnotationsAndTerms({ { existing, after }, { gone, after } },
                    { { QStringLiteral("people"), { { existing, { QStringLiteral("Ann") } }, { gone, {} } } } });
            },
            "SELECT (SELECT group_concat(item_id || ':' || coalesce(event, '-') || ':' || city) FROM item_annotations)"
            " || ' ' || (SELECT group_concat(item_id || ':' || field || ':' || value) FROM item_terms)",
            "%1:-:Lyon %1:keywords:before,%1:people:Ann" }),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, and one case name
        // contains spaces.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// One failing statement takes back everything the edit wrote: annotations and terms land together.
TEST_F(ItemDataStore, AnnotationsAndTermsRollBackTogether)
{
    const ItemID existing = items(1).front();
    ItemAnnotations after;
    after.event = QStringLiteral("After");
    const auto state = [&] {
        return text(QStringLiteral("SELECT (SELECT count(*) FROM item_annotations) || '/'"
                                   " || (SELECT count(*) FROM item_terms)"));
    };
    const auto before = state();
    // A field name the table refuses fails after the annotations have been written.
    run([](CatalogueStore& s) {
        // ABORT takes back only the refused insert. The annotation, and any term accepted before
        // it, must be undone by a transaction around the whole edit.
        s.database().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON item_terms WHEN NEW.field = 'bad'"
                                            " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    EXPECT_THROW(run([&](CatalogueStore& s) {
        s.setAnnotationsAndTerms({ { existing, after } },
            { { QStringLiteral("keywords"), { { existing, { QStringLiteral("k") } } } },
                { QStringLiteral("bad"), { { existing, { QStringLiteral("x") } } } } });
    }),
        SQLiteError);
    // Equal counts in both tables mean that neither the annotation nor the valid keyword stayed
    // behind.
    EXPECT_EQ(state(), before);
}

TEST_F(ItemDataStore, DeletingAnItemRemovesItsDataAndUncoversAlbums)
{
    const auto ids = items(2);
    const ItemID gone = ids[0];
    const ItemID kept = ids[1];
    ItemAnnotations note;
    note.event = QStringLiteral("E");
    // Each item gets exactly one row in each table checked below, so the loop can expect 0 for the
    // deleted item and 1 for the kept one.
    const auto album = run([&](CatalogueStore& s) {
        const auto id = s.createAlbum(QStringLiteral("A")).id;
        s.addItemsToAlbum({ gone, kept }, id);
        s.setAlbumCover(id, gone);
        s.setLabels({ { gone, { 1 } }, { kept, { 1 } } });
        s.setRatings({ { gone, 3 }, { kept, 3 } });
        s.setAnnotations({ { gone, note }, { kept, note } });
        s.setTerms(
            QStringLiteral("people"), { { gone, { QStringLiteral("Ann") } }, { kept, { QStringLiteral("Ann") } } });
        s.setContentHashes({ { gone, QStringLiteral("h") }, { kept, QStringLiteral("h") } });
        s.saveFeaturePrints({ print(gone, QStringLiteral("h"), "P"), print(kept, QStringLiteral("h"), "P") });
        return id;
    });

    run([&](CatalogueStore& s) { s.deleteItems({ gone }); });

    // Counts the rows directly, so leftovers of the deleted item show up even if a loader would
    // pass over them.
    for (const char* table :
        { "item_labels", "item_ratings", "item_annotations", "item_terms", "album_items", "feature_prints" }) {
        EXPECT_EQ(rows(QLatin1String(table), gone), 0) << table;
        EXPECT_EQ(rows(QLatin1String(table), kept), 1) << table;
    }
    const auto albums = run([](CatalogueStore& s) { return s.loadAlbums(); });
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0].id, album);
    // Losing its cover item clears the album's cover but keeps the album, whose count drops from 2
    // to 1.
    EXPECT_EQ(albums[0].coverItemID, std::nullopt);
    EXPECT_EQ(albums[0].count, 1);
}
