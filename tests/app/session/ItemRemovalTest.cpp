// Removal from the catalogue with its undo and redo, over a small catalogue whose items carry
// what a removal must give back: labels, a rating, a rotation, the hidden flag, a thumbnail, a
// feature print, metadata, album membership, annotations, terms and places in the manual orders.

#include "SessionTestSupport.h"

#include "app/session/AlbumNavigation.h"
#include "app/session/CatalogueCounts.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemRemoval.h"
#include "app/session/ManualOrdering.h"
#include "app/session/RemovalStash.h"
#include "app/session/UndoManager.h"

#include "Branwick/PathForm.h"
#include "Branwick/SQLiteDatabase.h"

#include <QDir>
#include <QFile>

using namespace Trovella;

namespace {

// Gives each test a session over its own five-item catalogue, filled straight through the store
// and then loaded. The tests act through the session and check two sides: what the session holds
// in memory and what the store has written.
class ItemRemovalTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        store = session->ensureStore();
        source = folder.makeFolder(QStringLiteral("media"));
        // Waiting on get lets the submitted function capture locals by reference, and guarantees
        // that the items are stored before the session reloads.
        rootID
            = store
                  ->submit([&](CatalogueStore& s) {
                      const ImportRoot root = s.addRoot(source, std::nullopt);
                      std::vector<Branwick::PendingItem> pending
                          = pendingItems({ "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg" });
                      // Sizes run from 1000 for a.jpg to 5000 for e.jpg, 15000 together, so each
                      // removal shows in the total which items went.
                      for (std::size_t i = 0; i < pending.size(); ++i)
                          pending[i].fileSize = std::int64_t(i + 1) * 1000;
                      pending[1].metadataJSON = QStringLiteral("{\"{Exif}\":{\"ISO\":400}}");
                      pending[1].thumbnail = Branwick::ThumbnailPayload { 4, 3, QByteArray("jpeg of b"), std::nullopt };
                      s.upsertItems(pending, root.id);
                      return root.id;
                  })
                  .get();
        // The items went into the store behind the session's back, so its memory has to be read
        // anew before ids can be looked up.
        reload(*session);
        // These are the ids from before any removal. A restored item gets a new one, so tests look
        // it up by name with idOf after an undo.
        for (const char* name : { "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg" })
            ids[name] = idOf(name);
    }

    // Searches the session's current rows and returns 0 when none has the name; tests use that 0
    // to say an item is absent. If names repeat, the first row found wins.
    ItemID idOf(const QString& name) const
    {
        const ItemLibrary& library = session->library();
        for (Row row : session->itemRows()) {
            if (library.name(row) == name)
                return library.ids()[row];
        }
        return 0;
    }
    // Waits until no removal step is running. A removal, undo or redo changes the window first and
    // the catalogue file later, so the stored state is read only after this.
    void waitForRemoval()
    {
        ASSERT_TRUE(pumpUntil([&] { return session->itemRemoval().runningSteps() == 0; }));
    }
    // Reads the names from the catalogue file rather than from memory, sorted so that they can be
    // compared with a written list.
    std::vector<QString> storedNames()
    {
        std::vector<QString> names;
        for (const MediaItem& item : store->submit([](CatalogueStore& s) { return s.loadItems(); }).get())
            names.push_back(item.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    // The names the catalogue file holds as missing on disk.
    std::set<std::string> storedMissing()
    {
        std::set<std::string> names;
        for (const MediaItem& item : store->submit([](CatalogueStore& s) { return s.loadItems(); }).get()) {
            if (item.isMissing)
                names.insert(item.name.toStdString());
        }
        return names;
    }
    QSet<QString> tombstones()
    {
        return store->submit([](CatalogueStore& s) { return s.loadRemovedPaths(); }).get();
    }
    // The source folder is made canonical first, as the stored paths are. Without that, a folder
    // reached through a link would give a different string.
    QString tombstoneOf(const QString& name)
    {
        return Branwick::PathForm::canonicalPath(source) + QLatin1Char('/') + name;
    }

    std::unique_ptr<CatalogueSession> session;
    std::shared_ptr<CatalogueStore> store;
    QString source;
    std::int64_t rootID = 0;
    std::map<QString, ItemID> ids;
};

// Follows b and d through remove, undo, redo and undo again. Between them they carry each kind of
// data a removal has to give back, so a kind that gets lost shows up as a failed check after the
// first undo.
TEST_F(ItemRemovalTest, RemoveUndoRedoUndoBringsEverythingBackUnderNewIDs)
{
    const ItemID b = ids["b.jpg"];
    const ItemID d = ids["d.jpg"];
    // The album also holds c, which is not removed, so the album itself is still there when b has
    // left it.
    const Album album = store
                            ->submit([&](CatalogueStore& s) {
                                const Album created = s.createAlbum(QStringLiteral("Trip"));
                                s.addItemsToAlbum({ b, ids["c.jpg"] }, created.id);
                                s.setLabels({ { b, { 1, 5 } } });
                                s.setRatings({ { b, 3 } });
                                s.setRotations({ { b, 2 } });
                                s.setHidden({ d }, true);
                                s.setMissing({ d }, true);
                                ItemAnnotations annotations;
                                annotations.event = QStringLiteral("Wedding");
                                s.setAnnotations({ { b, annotations } });
                                s.setTerms(QStringLiteral("keywords"), { { d, { QStringLiteral("sea") } } });
                                s.saveFeaturePrints(
                                    { { b, QStringLiteral("hash"), QByteArray("print"), 2, QStringLiteral("float") } });
                                return created;
                            })
                            .get();
    // All of this was written directly to the store, so the session learns of it only through the
    // reload.
    reload(*session);

    // The media size and the hidden count the status bar shows, as kept through each step.
    const auto keptCounts
        = [&] { return std::make_pair(session->counts().totalBytes(), session->counts().hiddenCount()); };
    // Five files of 1000 to 5000 bytes make 15000, and d is the one hidden item.
    ASSERT_EQ(keptCounts(), std::make_pair(std::int64_t(15000), 1));
    // The last id belongs to no item and must simply be passed over: the removal takes two items,
    // not three.
    session->itemRemoval().removeFromCatalogue({ b, d, 424242 });
    EXPECT_EQ(session->itemCount(), 3u) << "the window shows the removal at once";
    // Without b's 2000 and d's 4000 bytes, 9000 remain; the hidden count drops to 0 because d was
    // the hidden one. Both are checked before the wait, so they must follow the window and not the
    // file.
    EXPECT_EQ(keptCounts(), std::make_pair(std::int64_t(9000), 0));
    EXPECT_FALSE(session->albumMembership().at(album.id).contains(b));
    EXPECT_EQ(session->undoManager().undoActionName(), QStringLiteral("Remove from Catalogue"));
    waitForRemoval();
    // The entries for annotations and terms are checked only after the wait, because they leave
    // their maps off the main thread.
    EXPECT_FALSE(session->annotationsByID().contains(b));
    EXPECT_FALSE(session->termsByID().contains(d));
    EXPECT_EQ(storedNames(), (std::vector<QString> { "a.jpg", "c.jpg", "e.jpg" }));
    // Each removed file leaves a tombstone with its path. The undo below has to clear them again.
    EXPECT_EQ(tombstones(), (QSet<QString> { tombstoneOf("b.jpg"), tombstoneOf("d.jpg") }));

    session->undoManager().undo();
    waitForRemoval();
    EXPECT_EQ(session->itemCount(), 5u);
    EXPECT_EQ(keptCounts(), std::make_pair(std::int64_t(15000), 1));
    EXPECT_TRUE(tombstones().isEmpty());
    // The restored items are new records, so the old ids no longer lead to them. They are found by
    // name, and the old id must resolve to the same result.
    const ItemID b2 = idOf("b.jpg");
    const ItemID d2 = idOf("d.jpg");
    EXPECT_EQ(session->itemRemoval().resolveRestoredID(b), b2);
    const std::optional<MediaItem> restored = session->library().item(b2);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->labels, (std::set<int> { 1, 5 }));
    EXPECT_EQ(restored->rating, 3);
    EXPECT_EQ(restored->rotation, 2);
    EXPECT_TRUE(session->library().item(d2)->isHidden);
    // Its file is as missing as before: neither the window nor the catalogue file say otherwise.
    EXPECT_TRUE(session->library().item(d2)->isMissing);
    EXPECT_FALSE(restored->isMissing);
    EXPECT_EQ(storedMissing(), std::set<std::string> { "d.jpg" });
    EXPECT_TRUE(session->albumMembership().at(album.id).contains(b2));
    EXPECT_EQ(session->annotationsByID().at(b2).event, QStringLiteral("Wedding"));
    EXPECT_TRUE(session->termsByID().at(d2).at(TermField::keywords).contains(QStringLiteral("sea")));
    // Thumbnail, metadata and feature print are read from the store under the new id, so this
    // proves they were written back and not merely kept in memory.
    const auto [thumbnail, metadata, print]
        = store
              ->submit([&](CatalogueStore& s) {
                  return std::make_tuple(s.thumbnailRecord(b2), s.metadataJSON(b2), s.featurePrint(b2));
              })
              .get();
    EXPECT_EQ(thumbnail, (ThumbnailRecord { 4, 3, QByteArray("jpeg of b") }));
    EXPECT_EQ(metadata, QStringLiteral("{\"{Exif}\":{\"ISO\":400}}"));
    ASSERT_TRUE(print);
    EXPECT_EQ(print->data, QByteArray("print"));
    EXPECT_EQ(session->undoManager().redoActionName(), QStringLiteral("Remove from Catalogue"));

    // The redo has to remove the items under their restored ids, since the ids of the first
    // removal are gone from the catalogue.
    session->undoManager().redo();
    waitForRemoval();
    EXPECT_EQ(session->itemCount(), 3u);
    EXPECT_EQ(keptCounts(), std::make_pair(std::int64_t(9000), 0));
    EXPECT_EQ(tombstones().size(), 2);
    EXPECT_FALSE(session->albumMembership().at(album.id).contains(b2));

    session->undoManager().undo();
    waitForRemoval();
    // A second restore gives b a third id. What was attached to it must have moved along twice.
    const ItemID b3 = idOf("b.jpg");
    EXPECT_EQ(session->itemCount(), 5u);
    EXPECT_EQ(keptCounts(), std::make_pair(std::int64_t(15000), 1));
    EXPECT_EQ(session->itemRemoval().resolveRestoredID(b), b3) << "the chain reaches the newest id from the first";
    EXPECT_TRUE(session->albumMembership().at(album.id).contains(b3));
    EXPECT_EQ(session->annotationsByID().at(b3).event, QStringLiteral("Wedding"));
    EXPECT_EQ(session->library().item(b3)->rating, 3);
    EXPECT_TRUE(session->library().item(idOf("d.jpg"))->isMissing);
    EXPECT_EQ(storedMissing(), std::set<std::string> { "d.jpg" });
}

// A refused removal must leave both the items and the undo stack as they were, as an undo step
// that does nothing would confuse the user.
TEST_F(ItemRemovalTest, RefusedRemovalsChangeNothingAndLeaveNoUndo)
{
    struct Refusal {
        const char* what;
        // A function rather than a set, so that the ids are made when the case runs.
        std::function<ItemIDSet()> ids;
        bool locked;
    };
    const std::vector<Refusal> refusals {
        { "no ids", [] { return ItemIDSet {}; }, false },
        { "ids of no item",
            [] {
                return ItemIDSet { 999001, 999002 };
            },
            false },
        { "a locked catalogue", [&] { return ItemIDSet { ids["a.jpg"] }; }, true },
    };
    for (const Refusal& refusal : refusals) {
        // The lock is toggled only when it differs from what the case wants, so the cases can
        // stand in any order.
        if (refusal.locked != session->isLocked())
            session->toggleLock();
        session->itemRemoval().removeFromCatalogue(refusal.ids());
        EXPECT_EQ(session->itemCount(), 5u) << refusal.what;
        EXPECT_FALSE(session->undoManager().canUndo()) << refusal.what;
    }
}

// The undo is asked for with no wait after the removal, while its steps may still be running. The
// outcome must be the same as after a finished removal: all five items stored and shown, and no
// tombstone left.
TEST_F(ItemRemovalTest, UndoChosenBeforeTheRemovalEndedWaitsForIt)
{
    session->itemRemoval().removeFromCatalogue({ ids["a.jpg"], ids["e.jpg"] });
    session->undoManager().undo();
    waitForRemoval();
    EXPECT_EQ(storedNames().size(), 5u);
    EXPECT_EQ(session->itemCount(), 5u);
    EXPECT_TRUE(tombstones().isEmpty());
}

// Guards against a removal or undo that publishes an annotation map built from an older copy,
// which would lose an edit made in between.
TEST_F(ItemRemovalTest, AnnotationsEditedWhileTheRemovalRunsAreKept)
{
    const ItemID b = ids["b.jpg"];
    ItemAnnotations wedding;
    wedding.event = QStringLiteral("Wedding");
    store->submit([&](CatalogueStore& s) { s.setAnnotations({ { b, wedding } }); }).get();
    reload(*session);

    // The removed items' entries leave the maps off the main thread; an edit lands before that ends.
    session->itemRemoval().removeFromCatalogue({ b });
    ItemAnnotations party;
    party.event = QStringLiteral("Party");
    // The edit copies the map as it stands and replaces the whole of it. This copy may still
    // contain b's entry, so the removal has to take b out of the newer map as well.
    auto edited = std::make_shared<AnnotationsByID>(session->annotationsByID());
    (*edited)[ids["a.jpg"]] = party;
    session->state().setAnnotationsByID(std::move(edited));
    waitForRemoval();
    EXPECT_FALSE(session->annotationsByID().contains(b));
    ASSERT_TRUE(session->annotationsByID().contains(ids["a.jpg"]));

    session->undoManager().undo();
    waitForRemoval();
    // The undo adds b's annotation to the current map under its new id, and the edit made
    // meanwhile stays beside it.
    EXPECT_EQ(session->annotationsByID().at(idOf("b.jpg")).event, QStringLiteral("Wedding"));
    EXPECT_EQ(session->annotationsByID().at(ids["a.jpg"]).event, QStringLiteral("Party"));
    session->undoManager().redo();
    waitForRemoval();
    // After the redo only the edited entry is left: b's is gone again and nothing older has come
    // back.
    EXPECT_EQ(session->annotationsByID().size(), 1u);
    EXPECT_EQ(session->annotationsByID().at(ids["a.jpg"]).event, QStringLiteral("Party"));
}

// The order is e, d, c, b, a. Removing d and a takes one item from the middle and one from the
// end, so the undo must handle a place between two neighbours and a place with nothing after it.
TEST_F(ItemRemovalTest, RemovedItemsGoBackToTheirManualPositions)
{
    const std::vector<ItemID> order { ids["e.jpg"], ids["d.jpg"], ids["c.jpg"], ids["b.jpg"], ids["a.jpg"] };
    store->submit([&](CatalogueStore& s) { s.setManualOrder(order); }).get();
    reload(*session);
    ASSERT_EQ(session->manualOrdering().libraryManualOrder(), order);

    session->itemRemoval().removeFromCatalogue({ ids["d.jpg"], ids["a.jpg"] });
    // Checked before the wait: the order in memory closes up at once, without waiting for the
    // catalogue file.
    EXPECT_EQ(session->manualOrdering().libraryManualOrder(),
        (std::vector<ItemID> { ids["e.jpg"], ids["c.jpg"], ids["b.jpg"] }));
    waitForRemoval();
    session->undoManager().undo();
    waitForRemoval();
    // The restored items take their old places under new ids, so they are looked up by name; the
    // three that stayed keep their ids.
    EXPECT_EQ(session->manualOrdering().libraryManualOrder(),
        (std::vector<ItemID> { ids["e.jpg"], idOf("d.jpg"), ids["c.jpg"], ids["b.jpg"], idOf("a.jpg") }));
}

// The window drops the items before the file has agreed. When the file then refuses, they must
// reappear and the user must be told.
TEST_F(ItemRemovalTest, AFailedDeletionBringsTheItemsBackAndIsReported)
{
    store
        ->submit([](CatalogueStore& s) {
            // The trigger makes SQLite abort each deletion from items, which gives the removal an
            // error from the database itself.
            s.database().execute(QStringLiteral(
                "CREATE TRIGGER refuse BEFORE DELETE ON items BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        })
        .get();
    session->itemRemoval().removeFromCatalogue({ ids["b.jpg"], ids["c.jpg"] });
    EXPECT_EQ(session->itemCount(), 3u);
    waitForRemoval();
    // Bringing the items back may take longer than the removal step, so the count is waited for
    // separately.
    ASSERT_TRUE(pumpUntil([&] { return session->itemCount() == 5u; })) << "memory follows the catalogue again";
    ASSERT_TRUE(session->lastErrorMessage());
    // Only the start of the message is fixed; what follows depends on the database's error.
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Couldn't remove from the catalogue: ")));
    // A tombstone left by a failed removal would mark a file whose item is still in the catalogue.
    EXPECT_TRUE(tombstones().isEmpty());
}

// A tombstone has to name the file itself, so that it still applies when the file is reached by
// another path. Three items are removed here and just two tombstones result: the path that leads
// out of its source gets none.
TEST_F(ItemRemovalTest, TombstonesFollowTheFileNotTheWayToIt)
{
    // A folder reached through a link, a single-file source, and a path that would lead outside.
    const QString real = folder.makeFolder(QStringLiteral("media/real"));
    ASSERT_TRUE(QFile::link(real, source + QStringLiteral("/linked")));
    const QString single = folder.file(QStringLiteral("single.jpg"));
    // Opening for writing creates an empty file, so that the source added below is a file and not
    // a missing path.
    QFile(single).open(QIODevice::WriteOnly);
    store
        ->submit([&](CatalogueStore& s) {
            s.upsertItems(pendingItems({ "linked/x.jpg", "../outside.jpg" }), rootID);
            const ImportRoot own = s.addRoot(single, std::nullopt);
            // In a single-file source the item's relative path is empty and the source path alone
            // names the file.
            s.upsertItems(pendingItems({ "" }), own.id);
        })
        .get();
    reload(*session);
    // The two paths are found by name, while the single file is found by its empty relative path
    // in the loop below.
    ItemIDSet removing { idOf("linked/x.jpg"), idOf("../outside.jpg") };
    for (Row row : session->itemRows()) {
        if (session->library().relativePath(row).isEmpty())
            removing.insert(session->library().ids()[row]);
    }
    // A lookup that failed would put 0 into the set, or miss the single file; the count catches
    // two failed lookups or a missing one.
    ASSERT_EQ(removing.size(), 3u);
    session->itemRemoval().removeFromCatalogue(removing);
    waitForRemoval();
    // The item under linked is recorded below the real folder, not below the link through which it
    // was added.
    EXPECT_EQ(tombstones(),
        (QSet<QString> { Branwick::PathForm::canonicalPath(real) + QStringLiteral("/x.jpg"),
            Branwick::PathForm::canonicalPath(single) }));
}

// When only part of a removal can be undone, the tombstones must follow each item: the restored
// one loses its tombstone, the other keeps it.
TEST_F(ItemRemovalTest, UndoForgetsOnlyTheTombstonesOfItemsItRestored)
{
    const QString other = folder.makeFolder(QStringLiteral("other"));
    // A second source is needed because the undo fails here for one whole source while the first
    // stays in place.
    const std::int64_t otherRoot = store
                                       ->submit([&](CatalogueStore& s) {
                                           const ImportRoot root = s.addRoot(other, std::nullopt);
                                           s.upsertItems(pendingItems({ "z.jpg" }), root.id);
                                           return root.id;
                                       })
                                       .get();
    reload(*session);
    session->itemRemoval().removeFromCatalogue({ ids["a.jpg"], idOf("z.jpg") });
    waitForRemoval();
    // The other source goes meanwhile: its item cannot come back.
    store->submit([&](CatalogueStore& s) { s.removeRoot(otherRoot); }).get();
    session->undoManager().undo();
    waitForRemoval();
    // idOf gives 0 for a name with no item, so the first line says a.jpg is back and the second
    // that z.jpg is not.
    EXPECT_NE(idOf("a.jpg"), 0);
    EXPECT_EQ(idOf("z.jpg"), 0);
    EXPECT_EQ(tombstones(), QSet<QString> { Branwick::PathForm::canonicalPath(other) + QStringLiteral("/z.jpg") });
    ASSERT_TRUE(session->lastErrorMessage()) << "the item that stays removed is reported";
    EXPECT_TRUE(
        session->lastErrorMessage()->startsWith(QStringLiteral("Couldn't bring back all of the removed items: ")));
}

// Proves that the undo puts its items into the library in memory row by row, and that the result
// equals what a full reload would give.
TEST_F(ItemRemovalTest, UndoTakesTheItemsBackInWithoutReadingTheWholeCatalogueAgain)
{
    const ItemID b = ids["b.jpg"];
    const Album album = store
                            ->submit([&](CatalogueStore& s) {
                                const Album created = s.createAlbum(QStringLiteral("Trip"));
                                s.addItemsToAlbum({ b }, created.id);
                                s.setLabels({ { b, { 2 } } });
                                return created;
                            })
                            .get();
    // Placing b second, between two items that stay, makes a wrong place in the restored order
    // visible.
    const std::vector<ItemID> order { ids["e.jpg"], b, ids["a.jpg"], ids["d.jpg"], ids["c.jpg"] };
    store->submit([&](CatalogueStore& s) { s.setManualOrder(order); }).get();
    reload(*session);
    session->itemRemoval().removeFromCatalogue({ b });
    waitForRemoval();

    // Each change the undo makes names its rows: none replaces the whole library, as a reload does.
    int changes = 0;
    int wholeReplacements = 0;
    QObject::connect(session.get(), &CatalogueSession::itemsChanged, [&] {
        ++changes;
        // A change that names its rows is available while the signal is handled; without one, the
        // change replaced the whole library.
        if (!session->currentItemChange())
            ++wholeReplacements;
    });
    session->undoManager().undo();
    waitForRemoval();
    // Without this check the next one would also hold if the undo had sent no signal. Both come
    // before the reload below, which would itself count as a whole replacement.
    EXPECT_GT(changes, 0);
    EXPECT_EQ(wholeReplacements, 0);
    const ItemID restored = idOf("b.jpg");
    ASSERT_NE(restored, 0);
    EXPECT_EQ(session->itemRemoval().resolveRestoredID(b), restored);
    EXPECT_EQ(session->library().item(restored)->labels, std::set<int> { 2 });
    EXPECT_TRUE(session->albumMembership().at(album.id).contains(restored));
    EXPECT_EQ(session->manualOrdering().libraryManualOrder(),
        (std::vector<ItemID> { ids["e.jpg"], restored, ids["a.jpg"], ids["d.jpg"], ids["c.jpg"] }));
    // What memory shows is what the catalogue holds.
    reload(*session);
    EXPECT_EQ(session->library().item(restored)->labels, std::set<int> { 2 });
    EXPECT_TRUE(session->albumMembership().at(album.id).contains(restored));
    EXPECT_EQ(session->manualOrdering().libraryManualOrder()[1], restored);
}

// A large undo must not merge everything in one event, and must stop putting items in once its
// catalogue has been closed.
TEST_F(ItemRemovalTest, ALargeUndoLandsInPiecesAndLeavesAnotherCatalogueAlone)
{
    // More items than the first chunk and than one piece merged per event.
    QStringList names;
    // The numbers are padded to four digits, giving n0000.jpg to n1199.jpg.
    for (int i = 0; i < 1200; ++i)
        names << QStringLiteral("n%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    store->submit([&](CatalogueStore& s) { s.upsertItems(pendingItems(names), rootID); }).get();
    reload(*session);
    const std::size_t total = session->itemCount();
    // These 1200 items join the five of the fixture.
    ASSERT_EQ(total, 1205u);
    ItemIDSet all;
    for (Row row : session->itemRows())
        all.insert(session->library().ids()[row]);
    session->itemRemoval().removeFromCatalogue(all);
    waitForRemoval();
    ASSERT_EQ(session->itemCount(), 0u);

    std::vector<std::size_t> landed;
    const auto connection = QObject::connect(session.get(), &CatalogueSession::itemsChanged, [&] {
        // Only changes that insert rows are recorded, so other signals during the undo do not
        // count as pieces.
        if (const ItemChange* change = session->currentItemChange(); change && !change->inserted.empty())
            landed.push_back(change->inserted.size());
    });
    session->undoManager().undo();
    waitForRemoval();
    QObject::disconnect(connection);
    // Full pieces of 500 would need only three for 1205 items: 500, 500 and 205. More than three
    // shows that at least one smaller piece comes before the end.
    EXPECT_GT(landed.size(), 3u);
    EXPECT_LE(*std::max_element(landed.begin(), landed.end()), 500u);
    ASSERT_EQ(session->itemCount(), total);
    // The old ids must still lead to live items, whichever piece each item came back in.
    for (ItemID id : all)
        ASSERT_TRUE(session->library().contains(session->itemRemoval().resolveRestoredID(id))) << id;

    // Redo, undo, and the catalogue closed when the first piece has landed: the rest stays out.
    session->undoManager().redo();
    waitForRemoval();
    ASSERT_EQ(session->itemCount(), 0u);
    bool closed = false;
    QObject::connect(session.get(), &CatalogueSession::itemsChanged, [&] {
        // The first signal after which the library is not empty marks the first piece. The flag
        // keeps later signals from queuing a second close.
        if (!closed && session->itemCount() > 0) {
            closed = true;
            // Queued ahead of the next piece, as a user's close would come between two events.
            QMetaObject::invokeMethod(
                session.get(), [&] { session->closeCatalogue(false); }, Qt::QueuedConnection);
        }
    });
    session->undoManager().undo();
    waitForRemoval();
    EXPECT_TRUE(closed);
    // Pieces that were still to come must not enter the session after the close, so nothing is
    // left in it.
    EXPECT_EQ(session->itemCount(), 0u);
}

// A removal of tens of thousands of rows, which the session works out side by side from one mask of
// the rows, with an album or a search in view and a selection that only partly overlaps it.
enum class RemovalScope { album, search };

// Runs each large removal twice, with an album and with a search in view. Its helpers compare by
// name, because ids and rows change when items are removed and restored.
class LargeRemovalTest : public ItemRemovalTest, public testing::WithParamInterface<RemovalScope> {
protected:
    std::vector<QString> shownNames() const
    {
        std::vector<QString> names;
        for (Row row : session->displayList().rows())
            names.push_back(session->library().name(row));
        return names;
    }
    // A set, because the order of the selection does not matter here, unlike that of the shown
    // rows.
    std::set<QString> selectedNames() const
    {
        std::set<QString> names;
        session->selection().forEachRow([&](Row row) { names.insert(session->library().name(row)); });
        return names;
    }
    // The kept counts as they stand, then as a recount of the library gives them.
    std::pair<std::vector<int>, std::vector<int>> keptAndRecounted()
    {
        // Flattens the counts into one list, so a single comparison covers them all; a source or
        // label missing on one side shows as a difference too.
        const auto read = [&] {
            CatalogueCounts& counts = session->counts();
            // The total fits an int for the data used here: 36000 files of at most 12000 bytes
            // stay below 432 million.
            std::vector<int> figures { counts.hiddenCount(), int(counts.totalBytes()) };
            for (const LabelCount& label : counts.labelCounts())
                figures.push_back(label.count);
            for (const auto& [root, count] : counts.itemCountsByRoot())
                figures.push_back(count);
            return figures;
        };
        const std::vector<int> kept = read();
        // Reporting a full replacement makes the counts start over from the library. From then on
        // the session holds the recounted figures, so each later comparison tests only the steps
        // since this one.
        session->counts().itemsDidChange(ItemChangeKind::replaced, false);
        return { kept, read() };
    }
    // n00000.jpg, n00001.jpg …: names that sort as they are numbered.
    static QStringList numberedNames(int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("n%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        return names;
    }
    void waitForDisplay()
    {
        ASSERT_TRUE(pumpUntil([&] { return !session->displayList().isRebuilding(); }));
    }
    // The display's flag of each library row says whether the row is in its list: the changes
    // that follow a removal patch the display by them.
    void expectShownFlagsMatchRows() const
    {
        const DisplayList& display = session->displayList();
        // Builds the expected flags from the displayed rows alone, with one entry for each library
        // row, so a flag left set on a row no longer listed is noticed.
        std::vector<bool> listed(session->library().rowCount(), false);
        for (Row row : display.rows())
            listed[row] = true;
        // Counting first gives one failure with a number instead of one for each of tens of
        // thousands of rows.
        std::size_t wrong = 0;
        for (Row row = 0; row < listed.size(); ++row)
            wrong += display.showsRow(row) != listed[row];
        EXPECT_EQ(wrong, 0u);
    }
};

// Compares the state patched by a removal with one worked out afresh, for the shown rows, the
// selection and the counts, after the removal and again after undo and redo.
TEST_P(LargeRemovalTest, DisplaySelectionAndCountsMatchARebuildThroughUndoAndRedo)
{
    constexpr int count = 36000;
    const QStringList names = numberedNames(count);
    std::vector<ItemID> added;
    std::vector<QString> addedNames;
    std::int64_t albumID = 0;
    store
        ->submit([&](CatalogueStore& s) {
            std::vector<Branwick::PendingItem> pending = pendingItems(names);
            for (std::size_t i = 0; i < pending.size(); ++i)
                pending[i].fileSize = std::int64_t(i % 13) * 1000;
            // The test takes added[i] to be the item numbered i, so the items must come back in
            // the order they were handed in.
            for (const MediaItem& item : s.upsertItems(pending, rootID)) {
                added.push_back(item.id);
                addedNames.push_back(item.name);
            }
            std::map<ItemID, std::set<int>> labels;
            std::vector<ItemID> hidden;
            std::vector<ItemID> members;
            for (std::size_t i = 0; i < added.size(); ++i) {
                // Labels, hidden flags and album membership use different strides, so they overlap
                // in many combinations. Item 7 gets label 8, item 77 gets label 6 and is hidden,
                // and item 1 is left out of the album.
                if (i % 7 == 0)
                    labels[added[i]] = { int(i % 9) + 1 };
                if (i % 11 == 0)
                    hidden.push_back(added[i]);
                if (i % 3 != 1)
                    members.push_back(added[i]);
            }
            s.setLabels(labels);
            s.setHidden(hidden, true);
            albumID = s.createAlbum(QStringLiteral("Many")).id;
            s.addItemsToAlbum(members, albumID);
        })
        .get();
    reload(*session);
    ASSERT_EQ(added.size(), std::size_t(count));
    // The items the scope shows, hidden ones left out.
    const auto inScope = [&](int i) {
        // The search for n1 finds the numbers 10000 to 19999, as the names have five digits.
        // Without the 909 hidden ones among them, 9091 are shown; the album shows 21818.
        const bool scoped = GetParam() == RemovalScope::album ? i % 3 != 1 : i >= 10000 && i < 20000;
        return scoped && i % 11 != 0;
    };
    std::size_t scoped = 0;
    for (int i = 0; i < count; ++i)
        scoped += inScope(i);
    if (GetParam() == RemovalScope::album)
        session->albumNavigation().selectAlbum(albumID);
    else
        session->displayList().setSearchText(QStringLiteral("n1"));
    // The exact size proves that the scope has taken effect and matches the rule above; the second
    // wait then covers a rebuild still under way.
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().size() == scoped; }));
    waitForDisplay();
    const std::vector<QString> before = shownNames();

    // Two of every three items go; every fifth shown item is selected, so some selected ones stay.
    ItemIDSet removed;
    std::set<QString> removedNames;
    for (std::size_t i = 0; i < added.size(); ++i) {
        // Of the 36000 items, the 24000 whose number is not a multiple of 3 go. The fixture's own
        // five stay.
        if (i % 3 != 0) {
            removed.insert(added[i]);
            removedNames.insert(addedNames[i]);
        }
    }
    ItemSelection chosen = session->emptySelection();
    const std::vector<Row>& shown = session->displayList().rows();
    for (std::size_t i = 0; i < shown.size(); i += 5)
        chosen.insertRow(shown[i]);
    std::set<QString> selectedBefore;
    // The names are taken before the selection is moved into the session, since chosen is not to
    // be read afterwards.
    chosen.forEachRow([&](Row row) { selectedBefore.insert(session->library().name(row)); });
    session->replaceSelection(std::move(chosen));

    std::vector<QString> after;
    std::copy_if(before.begin(), before.end(), std::back_inserter(after),
        [&](const QString& name) { return !removedNames.contains(name); });
    std::set<QString> selectedAfter;
    std::copy_if(selectedBefore.begin(), selectedBefore.end(), std::inserter(selectedAfter, selectedAfter.end()),
        [&](const QString& name) { return !removedNames.contains(name); });
    // These two checks keep the test meaningful: the removal must take some of the selected items
    // and leave others.
    ASSERT_FALSE(selectedAfter.empty());
    ASSERT_LT(selectedAfter.size(), selectedBefore.size());

    session->itemRemoval().removeFromCatalogue(removed);
    // That is 36005 less 24000, so 12005 items, checked before the removal has reached the file.
    EXPECT_EQ(session->itemCount(), std::size_t(count + 5) - removed.size());
    EXPECT_EQ(shownNames(), after) << "the rows that stay keep their places";
    expectShownFlagsMatchRows();
    EXPECT_EQ(selectedNames(), selectedAfter);
    EXPECT_EQ(session->itemRows().size(), session->itemCount());
    const auto [kept, recounted] = keptAndRecounted();
    EXPECT_EQ(kept, recounted);
    // The rows were patched so far. Rebuilding from the library must give the same list, or the
    // patching has left something behind.
    session->displayList().rebuild();
    waitForDisplay();
    EXPECT_EQ(shownNames(), after) << "a rebuild shows the same rows";
    waitForRemoval();

    session->undoManager().undo();
    waitForRemoval();
    waitForDisplay();
    EXPECT_EQ(shownNames(), before);
    // The selection held on to the items that stayed, while restored ones are new rows that nobody
    // has selected.
    EXPECT_EQ(selectedNames(), selectedAfter) << "the restored items come back unselected";
    const auto [keptBack, recountedBack] = keptAndRecounted();
    EXPECT_EQ(keptBack, recountedBack);

    session->undoManager().redo();
    waitForRemoval();
    waitForDisplay();
    EXPECT_EQ(shownNames(), after);
    expectShownFlagsMatchRows();
    EXPECT_EQ(selectedNames(), selectedAfter);
    // The previous recount set the figures right, so this compares what the redo alone did to
    // them.
    const auto [keptAgain, recountedAgain] = keptAndRecounted();
    EXPECT_EQ(keptAgain, recountedAgain);
}

// Large removals one after another: each takes the display's flags the one before left behind.
TEST_P(LargeRemovalTest, LargeRemovalsInARowKeepTheDisplayAndItsFlagsInStep)
{
    // Each pass removes 22000 of these. The album starts with 52800 shown items and goes to 35200
    // and then 17600; the search goes from 66000 to 44000 and then 22000.
    constexpr int count = 66000;
    const QStringList names = numberedNames(count);
    std::vector<ItemID> added;
    std::vector<QString> addedNames;
    std::int64_t albumID = 0;
    store
        ->submit([&](CatalogueStore& s) {
            for (const MediaItem& item : s.upsertItems(pendingItems(names), rootID)) {
                added.push_back(item.id);
                addedNames.push_back(item.name);
            }
            albumID = s.createAlbum(QStringLiteral("Many")).id;
            std::vector<ItemID> members;
            for (std::size_t i = 0; i < added.size(); ++i) {
                if (i % 5 != 4)
                    members.push_back(added[i]);
            }
            s.addItemsToAlbum(members, albumID);
        })
        .get();
    reload(*session);
    ASSERT_EQ(added.size(), std::size_t(count));
    if (GetParam() == RemovalScope::album)
        session->albumNavigation().selectAlbum(albumID);
    else
        session->displayList().setSearchText(QStringLiteral("n"));
    // An empty display can also mean that the scope has not landed yet, so rows are required as
    // well as an end to the rebuilding.
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().size() > 0 && !session->displayList().isRebuilding(); }));
    waitForDisplay();
    std::vector<QString> shown = shownNames();

    // A third of the items each time, the second third lying between the rows the first took.
    for (const std::size_t third : { 1u, 2u }) {
        SCOPED_TRACE(third);
        ItemIDSet removed;
        std::set<QString> removedNames;
        for (std::size_t i = 0; i < added.size(); ++i) {
            // The first pass takes numbers 1, 4, 7 and so on, the second 2, 5, 8, so the second
            // works on rows with gaps beside them and numbers 0, 3, 6 remain.
            if (i % 3 == third) {
                removed.insert(added[i]);
                removedNames.insert(addedNames[i]);
            }
        }
        // The expected list is narrowed along with the display, so the second pass is measured
        // against the result of the first.
        std::erase_if(shown, [&](const QString& name) { return removedNames.contains(name); });
        session->itemRemoval().removeFromCatalogue(removed);
        // Rows and flags are checked before any wait, because the next removal builds on the flags
        // exactly as this one leaves them.
        EXPECT_EQ(shownNames(), shown);
        expectShownFlagsMatchRows();
        waitForRemoval();
        waitForDisplay();
    }
    session->displayList().rebuild();
    waitForDisplay();
    EXPECT_EQ(shownNames(), shown) << "a rebuild shows the same rows";
}

INSTANTIATE_TEST_SUITE_P(Scopes, LargeRemovalTest, testing::Values(RemovalScope::album, RemovalScope::search),
    [](const testing::TestParamInfo<RemovalScope>& info) {
        return std::string(info.param == RemovalScope::album ? "AlbumInView" : "SearchInView");
    });

// Rows handed over with their bits, as a redo looks them up off the window's thread: a row that
// died meanwhile is passed over in both, and bits made for another count of rows are not trusted.
TEST_F(ItemRemovalTest, MarkedRowsPassOverRowsThatDiedMeanwhile)
{
    for (const bool sized : { true, false }) {
        SCOPED_TRACE(sized ? "bits of every row" : "bits of fewer rows");
        // The removals below act on the session's rows and not on the stored items, so a reload
        // brings all five back under the same ids for the second round.
        reload(*session);
        const ItemLibrary& library = session->library();
        const auto rowOf = [&](const char* name) { return library.rowOf(idOf(QString::fromLatin1(name))); };
        const Row a = rowOf("a.jpg");
        const Row c = rowOf("c.jpg");
        const Row d = rowOf("d.jpg");
        std::vector<Row> rows { a, c, d };
        std::sort(rows.begin(), rows.end());
        // The short form has just enough bits for the highest marked row. If the five items lay in
        // rows 0 to 4 in name order, d would be row 3 and the bits would number four instead of
        // five.
        RowBits marked(sized ? library.rowCount() : std::size_t(std::max({ a, c, d })) + 1);
        for (Row row : rows)
            marked.set(row);
        ItemSelection chosen = session->emptySelection();
        chosen.insertRow(c);
        // One selected item is to be removed and one is to stay, so the check on the selection
        // below covers both.
        chosen.insertRow(rowOf("b.jpg"));
        session->replaceSelection(std::move(chosen));
        // Removing c on its own makes the prepared rows and bits out of date, as happens when a
        // row goes between the lookup and the removal.
        EXPECT_EQ(session->removeRows({ c }), std::vector<Row> { c });
        std::vector<Row> expected { a, d };
        std::sort(expected.begin(), expected.end());
        // Only a and d are reported, as c was already gone. Counting c twice would leave the
        // session with one item instead of the two expected, b and e.
        EXPECT_EQ(session->removeMarkedRows(rows, marked), expected);
        EXPECT_EQ(session->itemCount(), 2u);
        EXPECT_EQ(session->itemRows().size(), 2u);
        EXPECT_EQ(session->displayList().size(), 2u);
        EXPECT_EQ(session->selection().ids(), (ItemIDSet { ids["b.jpg"] }));
        EXPECT_TRUE(session->removeMarkedRows(rows, marked).empty()) << "all of them are dead now";
    }
}

// The stash keeps in a file of its own what the store would lose with the rows, and that file must
// not outlive the stash.
TEST_F(ItemRemovalTest, TheStashHoldsWhatTheRowsCarriedAndGoesWithItsLastHolder)
{
    const ItemID b = ids["b.jpg"];
    std::shared_ptr<RemovalStash> stash = RemovalStash::create();
    ASSERT_TRUE(stash);
    const QString path = stash->path();
    const auto blobs = store
                           ->submit([&](CatalogueStore& s) {
                               stash->fill(s, { b, ids["a.jpg"] });
                               // The function captures the stash by reference, so it adds no
                               // holder that could keep the file alive. Id 777 was never put in
                               // and must be left out of the result.
                               return stash->read(s, { b, ids["a.jpg"], 777 });
                           })
                           .get();
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs.at(b).thumbnail, (ThumbnailRecord { 4, 3, QByteArray("jpeg of b") }));
    // An item without a thumbnail or metadata still gets an entry, with both absent, so absent
    // data is told apart from an id the stash does not know.
    EXPECT_FALSE(blobs.at(ids["a.jpg"]).thumbnail) << "no thumbnail row, no thumbnail";
    EXPECT_FALSE(blobs.at(ids["a.jpg"]).metadata);
    // The test holds the only pointer, so letting go of it must delete the file.
    stash.reset();
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
