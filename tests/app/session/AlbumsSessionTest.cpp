// Albums in a session with a store: creating, renaming, moving, membership and manual order,
// smart membership, covers, deletion and its questions, navigation, and failed writes.

#include "SessionTestSupport.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AlbumCommands.h"
#include "app/session/AlbumMembership.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/DisplayList.h"
#include "app/session/LabelEdits.h"
#include "app/session/ManualOrdering.h"
#include "app/session/SmartAlbums.h"
#include "app/session/StoreWrites.h"

#include "Branwick/QueryJSON.h"
#include "Branwick/SQLiteDatabase.h"

#include <QFile>
#include <QSignalSpy>

using namespace Trovella;
using Branwick::MediaKind;
using Branwick::MediaQuery;
using Branwick::QueryField;
using Branwick::QueryGroup;
using Branwick::QueryOperator;
using Branwick::QueryRule;
using Branwick::QueryValue;
using ID = SidebarEntryID;

namespace {

// Builds a query with a single rule. Group and rule get new ids on each call, so a test that
// compares queries keeps the object it built instead of building it a second time.
MediaQuery ruleQuery(QueryField::Case field, QueryOperator op, QueryValue value)
{
    return MediaQuery(
        1, QueryGroup(QUuid::createUuid(), true, { QueryRule(QUuid::createUuid(), field, op, std::move(value)) }));
}

// The items are named i1.jpg, i2.jpg and so on, so the text picks the matches: "i" finds them all,
// and "1" finds just item 1 in a catalogue of nine.
MediaQuery albumNameContains(const QString& text)
{
    return ruleQuery(QueryField::Case::name, QueryOperator::contains, QueryValue::string(text));
}

class AlbumsSessionTest : public SessionTest {
protected:
    // Items 1…9 are named i1.jpg … i9.jpg; kinds are images unless given.
    void openCatalogue(int count = 9, std::map<int, MediaKind> kinds = {})
    {
        // The package is written through a store of its own before the session opens it. The tests
        // then count on the items having the ids 1 to count, in the order they were queued here.
        session = makeSession();
        const QString package = folder.file(QStringLiteral("Albums.trovella"));
        auto writer = CatalogueStore::open(package + QStringLiteral("/catalog.sqlite"));
        const QString source = folder.makeFolder(QStringLiteral("media"));
        std::vector<Branwick::PendingItem> items;
        for (int i = 1; i <= count; ++i) {
            Branwick::PendingItem item;
            item.name = item.relativePath = QStringLiteral("i%1.jpg").arg(i);
            if (kinds.contains(i))
                item.kind = kinds[i];
            items.push_back(item);
            // On disk, so that the open's check of missing files leaves them as they are.
            QFile file(source + QLatin1Char('/') + item.relativePath);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // get() waits for the job, so the locals it captures by reference outlive it. The writer
        // is then released before the session opens the same database file.
        writer->submit([&](CatalogueStore& s) { s.upsertItems(items, s.addRoot(source, std::nullopt).id); }).get();
        writer.reset();
        open(*session, package);
    }

    AlbumTree& tree() { return session->albumTree(); }
    AlbumNavigation& navigation() { return session->albumNavigation(); }
    AlbumCommands& commands() { return session->albumCommands(); }
    AlbumMembership& membership() { return session->albumMembershipEdits(); }
    std::shared_ptr<CatalogueStore> store() { return session->store(); }

    // Waits for the store to answer everything asked so far.
    void settle()
    {
        // The empty job returns once the work queued before it is done, and processEvents delivers
        // answers already posted to this thread. Those answers can start further writes or a smart
        // album pass, so both are waited for as well, the pass last. A failed ASSERT leaves this
        // function but not the test that called it.
        store()->submit([](CatalogueStore&) {}).get();
        QCoreApplication::processEvents();
        ASSERT_TRUE(pumpUntil([&] { return session->storeWrites().pendingCount() == 0; }));
        ASSERT_TRUE(pumpUntil([&] { return !session->smartAlbums().isUpdating(); }));
    }

    std::int64_t createAlbum(const QString& name, FolderID parent = std::nullopt)
    {
        // Creation ends when the store answers, so the count is taken first and growth is the sign
        // that the album is there. The new record is the last one, which holds as long as no other
        // creation is under way.
        const std::size_t before = tree().albums().size();
        tree().createAlbum(name, parent);
        EXPECT_TRUE(pumpUntil([&] { return tree().albums().size() > before; }));
        settle();
        return tree().albums().back().id;
    }

    std::int64_t createFolder(const QString& name, FolderID parent = std::nullopt)
    {
        const std::size_t before = tree().folders().size();
        tree().createFolder(name, parent);
        EXPECT_TRUE(pumpUntil([&] { return tree().folders().size() > before; }));
        settle();
        return tree().folders().back().id;
    }

    std::int64_t storeSmartAlbum(const QString& name, const MediaQuery& query)
    {
        // The album is written straight to the store, past the session, so a reload is needed
        // before the tree knows it. Settling afterwards lets its members be worked out, and tests
        // can read the count right away.
        const QString text = QString::fromUtf8(*Branwick::QueryJSON::write(query));
        const std::int64_t id
            = store()->submit([&](CatalogueStore& s) { return s.createSmartAlbum(name, text).id; }).get();
        reload(*session);
        settle();
        return id;
    }

    // The id must name an album the tree holds, because the pointer is dereferenced without a
    // check.
    const Album& album(std::int64_t id) { return *tree().album(id); }
    std::vector<ID> storedChildren(FolderID parent)
    {
        // Reads the order from the store itself, so a test can tell a move that was saved from one
        // that changed just the window.
        return store()->submit([&](CatalogueStore& s) { return s.folderChildren(parent); }).get();
    }

    std::unique_ptr<CatalogueSession> session;
};

} // namespace

// --- Creating and renaming ---

TEST_F(AlbumsSessionTest, ANewAlbumInAWindowWithoutAStoreMakesTheScratchCatalogueFirst)
{
    // openCatalogue is left out on purpose here: the session starts with no store, and creating
    // the album has to bring one about. The name is typed with spaces around it and stored without
    // them.
    session = makeSession();
    ASSERT_EQ(session->store(), nullptr);
    asker.names.push_back(QStringLiteral("  Trips  "));
    commands().newAlbum();
    ASSERT_EQ(asker.prompts.size(), 1u);
    EXPECT_EQ(asker.prompts[0],
        (NameRequest { QStringLiteral("New Album"), QStringLiteral("Drag images onto the album to add them."),
            QStringLiteral("New Album"), QStringLiteral("Create") }));
    ASSERT_TRUE(pumpUntil([&] { return !tree().albums().empty(); }));
    ASSERT_NE(session->store(), nullptr);
    EXPECT_EQ(tree().albums().back().name, QStringLiteral("Trips"));
    EXPECT_EQ(tree().topLevelOrder().back(), ID::album(tree().albums().back().id));
    EXPECT_TRUE(tree().albumMembership().contains(tree().albums().back().id));
}

TEST_F(AlbumsSessionTest, ANewAlbumGoesIntoTheShownFolderUnlessItIsGoneByThen)
{
    openCatalogue();
    const std::int64_t trips = createFolder(QStringLiteral("Trips"));
    // The folder on show becomes the parent. Two names are queued because the second newAlbum call
    // below asks again.
    navigation().selectFolder(trips);
    asker.names = { QStringLiteral("Rome"), QStringLiteral("Paris") };
    commands().newAlbum();
    EXPECT_EQ(asker.prompts.back().informativeText,
        QStringLiteral("Added inside \u201CTrips\u201D. Drag images onto the album to add them."));
    ASSERT_TRUE(pumpUntil([&] { return tree().albums().size() == 1; }));
    settle();
    EXPECT_EQ(tree().albums()[0].folderID, trips);
    EXPECT_EQ(storedChildren(trips), std::vector<ID> { ID::album(tree().albums()[0].id) });

    // The folder is deleted before the store answers: the album stays at the top level.
    commands().newAlbum();
    // There is no settle between the two commands, so the folder is gone before the album's
    // creation is answered. deleteFolder asks nothing, unlike confirmDeleteFolder, and so needs no
    // queued answer.
    commands().deleteFolder(trips);
    ASSERT_TRUE(pumpUntil([&] { return tree().albums().size() == 2; }));
    settle();
    EXPECT_EQ(tree().albums()[1].folderID, std::nullopt);
}

struct NewFolderCase {
    int shownDepth; // 0: no folder shown
    int parentDepth; // of the new folder's parent; 0: the top level
    const char* text;
};

class NewFolderParent : public AlbumsSessionTest, public testing::WithParamInterface<NewFolderCase> { };

TEST_P(NewFolderParent, IsTheShownFolderUnlessItIsAtTheDeepestLevel)
{
    openCatalogue(1);
    std::vector<std::int64_t> chain;
    // Each folder goes into the one made before it, so chain[0] has depth 1 and chain[2] depth 3,
    // the deepest allowed. The depths in the cases count from 1, hence the - 1 when they index the
    // chain.
    for (int depth = 1; depth <= 3; ++depth)
        chain.push_back(
            createFolder(QStringLiteral("L%1").arg(depth), depth > 1 ? FolderID(chain.back()) : std::nullopt));
    if (GetParam().shownDepth > 0)
        navigation().selectFolder(chain[GetParam().shownDepth - 1]);
    asker.names.push_back(QStringLiteral("New"));
    commands().newFolder();
    EXPECT_EQ(asker.prompts.back().informativeText, QString::fromUtf8(GetParam().text));
    ASSERT_TRUE(pumpUntil([&] { return tree().folders().size() == 4; }));
    const FolderID expected = GetParam().parentDepth ? FolderID(chain[GetParam().parentDepth - 1]) : std::nullopt;
    EXPECT_EQ(tree().folders().back().parentID, expected);
}

// With L3 on show a new child would sit on level 4, so the new folder goes beside L3, into L2, and
// the prompt names L2 as well.
INSTANTIATE_TEST_SUITE_P(Cases, NewFolderParent,
    testing::Values(NewFolderCase { 0, 0, "Drag albums or folders onto the folder to group them." },
        NewFolderCase { 1, 1, "Added inside \u201CL1\u201D. Drag albums or folders onto it to group them." },
        NewFolderCase { 2, 2, "Added inside \u201CL2\u201D. Drag albums or folders onto it to group them." },
        NewFolderCase { 3, 2, "Added inside \u201CL2\u201D. Drag albums or folders onto it to group them." }));

struct RenameCase {
    const char* typed;
    const char* stored;
};

class AlbumRename : public AlbumsSessionTest, public testing::WithParamInterface<RenameCase> { };

TEST_P(AlbumRename, StoresTheTrimmedNameAndIgnoresEmptyOrUnchangedOnes)
{
    openCatalogue(1);
    const std::int64_t id = createAlbum(QStringLiteral("Old"));
    // The reload makes the check below read the name from the store and not from the record the
    // edit changed in memory.
    tree().setAlbumName(id, QString::fromUtf8(GetParam().typed));
    settle();
    reload(*session);
    EXPECT_EQ(album(id).name, QString::fromUtf8(GetParam().stored));
}

// Trimming takes spaces and tabs, and also wide ones such as U+2003 and U+00A0, but leaves a line
// break: "Two\n" stays as typed. Three spaces trim to nothing, so the old name remains.
INSTANTIATE_TEST_SUITE_P(Cases, AlbumRename,
    testing::Values(RenameCase { "  New\t", "New" }, RenameCase { "   ", "Old" }, RenameCase { "Old", "Old" },
        RenameCase { "Two\n", "Two\n" }, RenameCase { "\u2003Wide\u00A0", "Wide" }));

TEST_F(AlbumsSessionTest, ThePromptsRefuseWhileLockedAndTwoAlbumsMayShareAName)
{
    openCatalogue(1);
    // Albums are told apart by id, so a second one with the same name is accepted. The lock comes
    // after both, since it has to stop the commands before they ask for a name.
    const std::int64_t first = createAlbum(QStringLiteral("Same"));
    const std::int64_t second = createAlbum(QStringLiteral("Same"));
    EXPECT_NE(first, second);
    session->toggleLock();
    commands().newAlbum();
    commands().renameAlbum(first);
    EXPECT_TRUE(asker.prompts.empty());
}

// --- Moves in the store ---

TEST_F(AlbumsSessionTest, MovesAndReordersReachTheStore)
{
    openCatalogue(1);
    const std::int64_t a = createAlbum(QStringLiteral("A"));
    const std::int64_t b = createAlbum(QStringLiteral("B"));
    const std::int64_t f = createFolder(QStringLiteral("F"));
    const std::int64_t c = createAlbum(QStringLiteral("C"));
    // The top level starts as A, B, F, C. A goes into F, then C goes in front of it, which leaves
    // B, F at the top and C, A inside. Offset 1 is therefore F when the reorder runs.
    tree().moveAlbum(a, f);
    tree().moveAlbum(c, f, 0);
    tree().reorderTopLevel({ 1 }, 0); // F before B
    settle();
    EXPECT_EQ(storedChildren(std::nullopt), (std::vector<ID> { ID::folder(f), ID::album(b) }));
    EXPECT_EQ(storedChildren(f), (std::vector<ID> { ID::album(c), ID::album(a) }));
    tree().toggleFolderCollapsed(f);
    settle();
    reload(*session);
    EXPECT_EQ(tree().topLevelOrder(), (std::vector<ID> { ID::folder(f), ID::album(b) }));
    EXPECT_EQ(tree().childOrder(f), (std::vector<ID> { ID::album(c), ID::album(a) }));
    EXPECT_TRUE(tree().folder(f)->collapsed);
}

TEST_F(AlbumsSessionTest, CollapsingInALockedCatalogueIsGoneAfterAReload)
{
    openCatalogue(1);
    const std::int64_t f = createFolder(QStringLiteral("F"));
    // The window still folds the entry while locked, but nothing is written, so the reload brings
    // back the stored state, which is open.
    session->toggleLock();
    tree().toggleFolderCollapsed(f);
    EXPECT_TRUE(tree().folder(f)->collapsed);
    settle();
    reload(*session);
    EXPECT_FALSE(tree().folder(f)->collapsed);
}

// --- Membership and manual order ---

TEST_F(AlbumsSessionTest, NewMembersExtendAManualOrderInAscendingIDs)
{
    openCatalogue();
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    membership().addItemsToAlbum({ 5, 2 }, id);
    // The order is set in the session and then in the store, so both sides start from 5, 2 before
    // more items join.
    session->manualOrdering().setAlbumManualOrder(id, { 5, 2 });
    store()->submit([&](CatalogueStore& s) { s.setAlbumManualOrder(id, { 5, 2 }); }).get();
    // Item 2 is a member already and keeps its place. The new ones, 4, 7 and 9, are appended in
    // ascending order, whatever order they are given in, which makes 5, 2, 4, 7, 9 and a count of
    // five.
    membership().addItemsToAlbum({ 9, 4, 7, 2 }, id);
    EXPECT_EQ(session->manualOrdering().albumManualOrders().at(id), (std::vector<ItemID> { 5, 2, 4, 7, 9 }));
    EXPECT_EQ(album(id).count, 5);
    settle();
    EXPECT_EQ(store()->submit([&](CatalogueStore& s) { return s.loadAlbumManualOrder(id); }).get(),
        (std::vector<ItemID> { 5, 2, 4, 7, 9 }));
}

TEST_F(AlbumsSessionTest, AnAlbumWithoutAManualOrderGetsNone)
{
    openCatalogue();
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    membership().addItemsToAlbum({ 3, 1 }, id);
    EXPECT_FALSE(session->manualOrdering().albumManualOrders().contains(id));
    // Ids the catalogue does not hold are ignored; when none is left nothing happens.
    QSignalSpy changes(session.get(), &CatalogueSession::albumMembershipChanged);
    membership().addItemsToAlbum({ 400, 401 }, id);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(AlbumsSessionTest, AnItemGoneFromTheStoreDoesNotKeepTheOthersOut)
{
    openCatalogue();
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    // The session still holds item 3; the store has lost it.
    store()->submit([](CatalogueStore& s) { s.deleteItems({ 3 }); }).get();
    // The session cannot know that item 3 is gone and sends it along. The store has to pass over
    // the missing item and still add 2 and 4 without reporting an error.
    membership().addItemsToAlbum({ 2, 3, 4 }, id);
    settle();
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    EXPECT_EQ(
        store()->submit([&](CatalogueStore& s) { return s.albumItemIDs(id); }).get(), (std::set<ItemID> { 2, 4 }));
}

TEST_F(AlbumsSessionTest, RemovingEveryMemberLeavesAnEmptyAlbum)
{
    openCatalogue();
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    const std::int64_t smart = storeSmartAlbum(QStringLiteral("S"), albumNameContains(QStringLiteral("i")));
    membership().addItemsToAlbum({ 1, 2 }, id);
    session->manualOrdering().setAlbumManualOrder(id, { 2, 1 });
    // Item 8 was not a member and is ignored. The album keeps its entries in the membership and in
    // the manual orders, both empty, so lookups with at() still succeed.
    membership().removeItemsFromAlbum({ 1, 2, 8 }, id);
    EXPECT_EQ(tree().albumMembership().at(id), AlbumMembers {});
    EXPECT_EQ(album(id).count, 0);
    EXPECT_EQ(session->manualOrdering().albumManualOrders().at(id), std::vector<ItemID> {});
    // A smart album takes neither.
    membership().addItemsToAlbum({ 1 }, smart);
    membership().removeItemsFromAlbum({ 1 }, smart);
    // The tree's membership map is for albums filled by hand; what a smart album matches is asked
    // of smartAlbums().
    EXPECT_FALSE(tree().albumMembership().contains(smart));
    settle();
    EXPECT_TRUE(store()->submit([&](CatalogueStore& s) { return s.albumItemIDs(id); }).get().empty());
}

TEST_F(AlbumsSessionTest, ShowingAManualAlbumListsItsMembers)
{
    openCatalogue();
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    membership().addItemsToAlbum({ 2, 6 }, id);
    navigation().selectAlbum(id);
    // The list is rebuilt after the call returns, so its size is waited for. The third item then
    // has to appear without the album being selected again.
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().size() == 2; }));
    membership().addItemsToAlbum({ 7 }, id);
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().size() == 3; }));
}

TEST_F(AlbumsSessionTest, AnAlbumShowsItsMembersWhereIdsAndRowsDrift)
{
    openCatalogue();
    // Gaps in the ids: past each one, an id lies further from its row.
    store()->submit([](CatalogueStore& s) { s.deleteItems({ 3, 5 }); }).get();
    // Seven ids remain: 1, 2, 4, 6, 7, 8, 9. Counted from row 0 in that order, id 2 has row 1, id
    // 4 row 2 and id 9 row 6, so a mix-up of ids and rows would show the wrong items.
    reload(*session);
    settle();
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    membership().addItemsToAlbum({ 2, 4, 7, 9 }, id);
    settle();
    navigation().selectAlbum(id);
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().size() == 4; }));
    std::set<ItemID> shown;
    for (const Row row : session->displayList().rows())
        shown.insert(session->library().ids()[row]);
    EXPECT_EQ(shown, (std::set<ItemID> { 2, 4, 7, 9 }));
}

// --- Smart membership ---

TEST_F(AlbumsSessionTest, SmartAlbumsCountTheirMatchesAndFollowEdits)
{
    openCatalogue();
    const std::int64_t ones = storeSmartAlbum(QStringLiteral("Ones"), albumNameContains(QStringLiteral("1")));
    EXPECT_EQ(album(ones).count, 1);
    ASSERT_NE(session->smartAlbums().members(ones), nullptr);

    // An edit re-tests the edited item only.
    MediaItem renamed = *session->library().item(ItemID(5));
    // The edit is made on a copy of the item and merged back. With "i51.jpg" item 5 now contains a
    // 1 and joins item 1, so the count goes from 1 to 2.
    renamed.name = QStringLiteral("i51.jpg");
    session->mergeImportedItems({ renamed });
    settle();
    EXPECT_EQ(album(ones).count, 2);
    // One member stops matching while an edit of another leaves it as it was.
    MediaItem unmatched = *session->library().item(ItemID(1));
    // Item 1 loses its match and item 5 changes its rating alone, which the rule does not look at.
    // The count drops to 1 and item 5 has to stay.
    unmatched.name = QStringLiteral("i0.jpg");
    MediaItem rated = *session->library().item(ItemID(5));
    rated.rating = 4;
    session->mergeImportedItems({ unmatched, rated });
    settle();
    EXPECT_EQ(album(ones).count, 1);
    EXPECT_TRUE(session->smartAlbums().members(ones)->contains(5));
    // In one edit a member leaves as another item comes in: the count stays, the members change.
    MediaItem leaving = *session->library().item(ItemID(5));
    // Item 5 leaves and item 2 enters as "i21.jpg", so comparing counts would miss the change. The
    // members are checked one by one, and then against a full evaluation of the rule.
    leaving.name = QStringLiteral("i5.jpg");
    MediaItem entering = *session->library().item(ItemID(2));
    entering.name = QStringLiteral("i21.jpg");
    session->mergeImportedItems({ leaving, entering });
    settle();
    EXPECT_EQ(album(ones).count, 1);
    EXPECT_FALSE(session->smartAlbums().members(ones)->contains(5));
    EXPECT_TRUE(session->smartAlbums().members(ones)->contains(2));
    EXPECT_EQ(*session->smartAlbums().members(ones), session->smartAlbums().evaluate(album(ones)));

    // A rule that cannot be read matches nothing.
    store()->submit([&](CatalogueStore& s) { s.setAlbumQuery(ones, QStringLiteral("{not json")); }).get();
    reload(*session);
    settle();
    EXPECT_EQ(album(ones).count, 0);
}

// An edit of more items than the window re-tests itself: the pass runs on the pool and the sets it
// makes there replace the window's.
TEST_F(AlbumsSessionTest, SmartAlbumsFollowARatingEditTooLargeToReTestInline)
{
    // Half the limit plus 1000 items, tested against the two smart albums below, comes to about
    // inlineLimit + 2000 tests.
    const int count = int(SmartAlbums::inlineLimit / 2) + 1000;
    openCatalogue(count);
    settle();
    const std::int64_t good = storeSmartAlbum(QStringLiteral("Good"),
        ruleQuery(QueryField::Case::rating, QueryOperator::greaterOrEqual, QueryValue::number(3)));
    const std::int64_t best = storeSmartAlbum(QStringLiteral("Best"),
        ruleQuery(QueryField::Case::rating, QueryOperator::greaterOrEqual, QueryValue::number(4)));
    ASSERT_EQ(album(good).count, 0);
    // The size is checked because the expected counts rest on the selection holding the whole
    // catalogue.
    ItemSelection all = session->emptySelection();
    all.insertLiveRows();
    ASSERT_EQ(all.size(), std::size_t(count));
    // The expected counts after a step. Rating 3 meets the "good" rule (3 or more) but not "best"
    // (4 or more); giving 3 again clears it, so both fall to 0; rating 4 then meets both.
    struct Step {
        int rating;
        int good;
        int best;
    };
    // Setting every item's rating, the same rating again (which clears it), then a higher one.
    for (const Step step : { Step { 3, count, 0 }, Step { 3, 0, 0 }, Step { 4, count, count } }) {
        session->labelEdits().setRating(step.rating, all);
        settle();
        EXPECT_EQ(album(good).count, step.good) << step.rating;
        EXPECT_EQ(album(best).count, step.best) << step.rating;
        for (const std::int64_t id : { good, best }) {
            ASSERT_NE(session->smartAlbums().members(id), nullptr);
            // The sets kept up by the edits have to equal a fresh evaluation, not just have the
            // right size.
            EXPECT_EQ(*session->smartAlbums().members(id), session->smartAlbums().evaluate(album(id)));
        }
    }
}

TEST_F(AlbumsSessionTest, AnAlbumRuleFollowsTheMembershipItTests)
{
    openCatalogue();
    const std::int64_t manual = createAlbum(QStringLiteral("A"));
    // This rule tests membership of another album, so its result changes when that album's members
    // do, although no item is edited. The second smart album tests names and has to keep its nine
    // matches.
    const std::int64_t inA = storeSmartAlbum(
        QStringLiteral("In A"), ruleQuery(QueryField::Case::albumID, QueryOperator::is, QueryValue::albumID(manual)));
    const std::int64_t named = storeSmartAlbum(QStringLiteral("Named"), albumNameContains(QStringLiteral("i")));
    EXPECT_EQ(album(inA).count, 0);
    const ItemSelection* before = session->smartAlbums().members(named);
    ASSERT_NE(before, nullptr);
    membership().addItemsToAlbum({ 3, 4 }, manual);
    settle();
    EXPECT_EQ(album(inA).count, 2);
    EXPECT_EQ(album(named).count, 9);
    // Deleting the album the rule names re-evaluates the smart album at once.
    commands().deleteAlbum(manual);
    settle();
    EXPECT_EQ(album(inA).count, 0);
}

TEST_F(AlbumsSessionTest, ShowingASmartAlbumListsItsMatches)
{
    openCatalogue();
    const std::int64_t id = storeSmartAlbum(QStringLiteral("Twos"), albumNameContains(QStringLiteral("2")));
    navigation().selectAlbum(id);
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().size() == 1; }));
}

// --- Covers ---

TEST_F(AlbumsSessionTest, TheChosenCoverHoldsWhileItQualifies)
{
    // Items 1 and 2 are a video and an audio file, so although they come first among the members,
    // the default cover passes over them to item 4.
    openCatalogue(5, { { 1, MediaKind::video }, { 2, MediaKind::audio } });
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    membership().addItemsToAlbum({ 1, 2, 4, 5 }, id);
    // The first member in the items' order that is an image.
    EXPECT_EQ(membership().coverItemID(id), 4);
    membership().setAlbumCover(5, id);
    EXPECT_EQ(membership().coverItemID(id), 5);
    // The chosen cover is kept in the album's record even while item 5 is not a member. Until it
    // returns, the first image is shown in its place.
    membership().removeItemsFromAlbum({ 5 }, id);
    EXPECT_EQ(membership().coverItemID(id), 4);
    membership().addItemsToAlbum({ 5 }, id);
    EXPECT_EQ(membership().coverItemID(id), 5); // never cleared
    membership().removeItemsFromAlbum({ 4, 5 }, id);
    EXPECT_EQ(membership().coverItemID(id), std::nullopt); // a video and an audio file
    settle();
    reload(*session);
    // The record still names item 5 after it has left the album, which shows that removing members
    // does not write to the stored cover.
    EXPECT_EQ(album(id).coverItemID, 5);
}

struct CoverEnableCase {
    const char* name;
    ItemIDSet targets;
    bool showAlbum;
    bool locked;
    bool enabled;
};

class CanSetCover : public AlbumsSessionTest, public testing::WithParamInterface<CoverEnableCase> { };

TEST_P(CanSetCover, NeedsOneImageMemberOfTheShownAlbum)
{
    openCatalogue(5, { { 1, MediaKind::video } });
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    membership().addItemsToAlbum({ 1, 2, 3 }, id);
    // Without this step activeAlbumID() is empty, and the "no album shown" case is refused
    // although item 2 is an image and a member.
    if (GetParam().showAlbum)
        navigation().selectAlbum(id);
    if (GetParam().locked)
        session->toggleLock();
    EXPECT_EQ(membership().canSetAlbumCover(GetParam().targets, navigation().activeAlbumID()), GetParam().enabled)
        << GetParam().name;
}

// The first case meets the conditions and the others break one each: a single target, an image,
// membership, an album on show, and an unlocked catalogue.
INSTANTIATE_TEST_SUITE_P(Cases, CanSetCover,
    testing::Values(CoverEnableCase { "one image member", { 2 }, true, false, true },
        CoverEnableCase { "two targets", { 2, 3 }, true, false, false },
        CoverEnableCase { "a video", { 1 }, true, false, false },
        CoverEnableCase { "not a member", { 4 }, true, false, false },
        CoverEnableCase { "no album shown", { 2 }, false, false, false },
        CoverEnableCase { "locked", { 2 }, true, true, false }),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(AlbumsSessionTest, AnUnchangedCoverWritesNothing)
{
    openCatalogue(2);
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    // Made after the album exists, so its creation is not counted. The pending writes are read
    // without settling first, while a write queued by the call could still be seen.
    QSignalSpy albums(session.get(), &CatalogueSession::albumsChanged);
    membership().setAlbumCover(std::nullopt, id);
    EXPECT_EQ(albums.count(), 0);
    EXPECT_EQ(session->storeWrites().pendingCount(), 0);
}

// --- Deleting ---

struct AlbumQuestionCase {
    bool smart;
    // Used for an album filled by hand. A smart album's number comes from its rule, which matches
    // the 12 items, so that case gives 0 here.
    int members;
    // Empty when the album has no items and is deleted without a question.
    std::optional<Question> question;
};

class DeleteAlbumQuestion : public AlbumsSessionTest, public testing::WithParamInterface<AlbumQuestionCase> { };

TEST_P(DeleteAlbumQuestion, NamesTheAlbumAndWhatStays)
{
    openCatalogue(12);
    std::int64_t id = 0;
    if (GetParam().smart) {
        id = storeSmartAlbum(QStringLiteral("Q\"s"), albumNameContains(QStringLiteral("i")));
    } else {
        id = createAlbum(QStringLiteral("Q\"s"));
        ItemIDSet ids;
        for (int i = 1; i <= GetParam().members; ++i)
            ids.insert(i);
        membership().addItemsToAlbum(ids, id);
    }
    EXPECT_EQ(commands().deleteAlbumQuestion(id), GetParam().question);
}

// The order matters to the tests below, which answer with a button's index: 0 deletes and 1
// cancels.
const QStringList deleteButtons { QStringLiteral("Delete"), QStringLiteral("Cancel") };

INSTANTIATE_TEST_SUITE_P(Cases, DeleteAlbumQuestion,
    testing::Values(AlbumQuestionCase { false, 0, std::nullopt },
        AlbumQuestionCase { false, 1,
            Question { QStringLiteral("Delete album \u201CQ\"s\u201D?"),
                QStringLiteral("The 1 items it contains stay in the catalogue."), deleteButtons } },
        AlbumQuestionCase { true, 0,
            Question { QStringLiteral("Delete Smart Album \u201CQ\"s\u201D?"),
                QStringLiteral("The 12 items it currently matches stay in the catalogue."), deleteButtons } }));

TEST_F(AlbumsSessionTest, DeletingTheShownAlbumShowsTheLibraryAndKeepsTheItems)
{
    openCatalogue(3);
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    const std::int64_t borrower = createAlbum(QStringLiteral("B"));
    // updateAlbum changes the record in the window, and the job after it writes the same source to
    // the store. With both set, the test can check that the deletion clears the borrowed order in
    // memory and, after the reload, in the store.
    tree().updateAlbum(borrower, [&](Album& a) { a.manualSourceRaw = QStringLiteral("album:%1").arg(id); });
    store()
        ->submit([&](CatalogueStore& s) { s.setAlbumManualSource(borrower, QStringLiteral("album:%1").arg(id)); })
        .get();
    membership().addItemsToAlbum({ 1, 2 }, id);
    navigation().selectAlbum(id);
    asker.answers.push_back(1); // Cancel
    commands().confirmDeleteAlbum(id);
    EXPECT_NE(tree().album(id), nullptr);
    // The cancelled attempt left the album in place, so the same question is asked again and this
    // time answered with Delete.
    asker.answers.push_back(0);
    commands().confirmDeleteAlbum(id);
    EXPECT_EQ(tree().album(id), nullptr);
    EXPECT_EQ(navigation().activeAlbumID(), std::nullopt);
    EXPECT_EQ(album(borrower).manualSourceRaw, std::nullopt);
    settle();
    reload(*session);
    EXPECT_EQ(tree().album(id), nullptr);
    EXPECT_EQ(album(borrower).manualSourceRaw, std::nullopt);
    EXPECT_EQ(session->itemCount(), 3u);
}

TEST_F(AlbumsSessionTest, DeletingTheEditedSmartAlbumKeepsItsRulesAsANewSearch)
{
    openCatalogue(3);
    const MediaQuery rules = albumNameContains(QStringLiteral("1"));
    const std::int64_t id = storeSmartAlbum(QStringLiteral("S"), rules);
    commands().editCommandAlbumQuery(); // the library is shown: no command album
    EXPECT_FALSE(session->advancedSearch().isAdvancedSearchVisible());
    // Showing the album makes it the one the command acts on, and its rules open for editing.
    navigation().selectAlbum(id);
    commands().editCommandAlbumQuery();
    EXPECT_EQ(session->advancedSearch().editingSmartAlbumID(), id);
    // The deletion ends the edit of the album but leaves the search open with the same rules, no
    // longer tied to any album.
    commands().deleteAlbum(id);
    EXPECT_EQ(session->advancedSearch().editingSmartAlbumID(), std::nullopt);
    EXPECT_TRUE(session->advancedSearch().isAdvancedSearchVisible());
    EXPECT_EQ(session->advancedSearch().advancedQuery(), rules);
}

TEST_F(AlbumsSessionTest, FolderQuestionsCountWhatMovesAndWhereTo)
{
    openCatalogue(1);
    // The tree is Trips > Inner > Sub1 > A, then Top > Child with C0 to C2, then the empty folder.
    const std::int64_t trips = createFolder(QStringLiteral("Trips"));
    const std::int64_t inner = createFolder(QStringLiteral("Inner"), trips);
    const std::int64_t sub1 = createFolder(QStringLiteral("Sub1"), inner);
    createAlbum(QStringLiteral("A"), sub1);
    const std::int64_t top = createFolder(QStringLiteral("Top"));
    const std::int64_t child = createFolder(QStringLiteral("Child"), top);
    for (int i = 0; i < 3; ++i)
        createAlbum(QStringLiteral("C%1").arg(i), child);
    const std::int64_t empty = createFolder(QStringLiteral("Empty"));
    EXPECT_EQ(commands().deleteFolderQuestion(empty), std::nullopt);
    // The numbers take in the whole subtree: Top holds Child directly and the three albums through
    // it. What really moves up is Child, which keeps its albums, as the checks after the deletion
    // show.
    EXPECT_EQ(commands().deleteFolderQuestion(top)->informativeText,
        QStringLiteral("The 1 folder and 3 albums it contains move back to the top level \u2014 nothing is lost."));
    EXPECT_EQ(commands().deleteFolderQuestion(inner)->message, QStringLiteral("Delete folder \u201CInner\u201D?"));
    EXPECT_EQ(commands().deleteFolderQuestion(inner)->informativeText,
        QStringLiteral("The 1 folder and 1 album it contains move into \u201CTrips\u201D \u2014 nothing is lost."));

    navigation().selectFolder(top);
    asker.answers.push_back(0);
    commands().confirmDeleteFolder(top);
    EXPECT_TRUE(navigation().showsAllAlbums());
    // Child is appended at the end of the top level, after Trips and Empty, and does not take
    // Top's place between them. The same is checked again from the store after the reload.
    EXPECT_EQ(tree().topLevelOrder().back(), ID::folder(child));
    EXPECT_EQ(tree().childOrder(child).size(), 3u);
    settle();
    reload(*session);
    EXPECT_EQ(tree().topLevelOrder().back(), ID::folder(child));
    EXPECT_EQ(tree().childOrder(child).size(), 3u);
}

// --- Navigation ---

TEST_F(AlbumsSessionTest, BackLeadsToTheParentFolderOrAllAlbums)
{
    openCatalogue(1);
    const std::int64_t outer = createFolder(QStringLiteral("Outer"));
    const std::int64_t innerFolder = createFolder(QStringLiteral("Inner"), outer);
    const std::int64_t inFolder = createAlbum(QStringLiteral("In"), innerFolder);
    const std::int64_t loose = createAlbum(QStringLiteral("Loose"));
    // The library is on show at first, and there is nowhere to go back to from it. A top-level
    // folder leads back to all albums.
    EXPECT_EQ(navigation().backDestination().kind, BackDestination::Kind::nothing);
    navigation().selectFolder(outer);
    EXPECT_EQ(navigation().backDestination().kind, BackDestination::Kind::allAlbums);
    navigation().selectAlbum(inFolder);
    // The whole value is compared, so the destination must carry the parent folder's id and name
    // and not just its kind.
    EXPECT_EQ(navigation().backDestination(),
        (BackDestination { BackDestination::Kind::folder, innerFolder, QStringLiteral("Inner") }));
    navigation().goBack();
    EXPECT_EQ(navigation().activeFolderID(), innerFolder);
    EXPECT_EQ(navigation().activeAlbumID(), std::nullopt);
    navigation().selectAlbum(loose);
    EXPECT_EQ(navigation().backDestination().kind, BackDestination::Kind::allAlbums);
    navigation().showAllAlbums();
    EXPECT_EQ(navigation().backDestination().kind, BackDestination::Kind::nothing);
    // Selecting no album is the way to the library; it does not stay on the page of all albums.
    navigation().selectAlbum(std::nullopt);
    EXPECT_TRUE(navigation().showsLibrary());
}

TEST_F(AlbumsSessionTest, TileClicksSelectExtendAndToggle)
{
    openCatalogue(1);
    const std::int64_t f = createFolder(QStringLiteral("F"));
    const std::int64_t a = createAlbum(QStringLiteral("A"));
    const std::int64_t b = createAlbum(QStringLiteral("B"));
    navigation().showAllAlbums();
    // Shift without an anchor selects the tile alone.
    navigation().clearTileSelection();
    // The flags are Command, then Shift. The tiles stand in the order F, A, B, so this click makes
    // B the anchor and the next Shift click, on F, takes in A between them.
    navigation().clickTile(ID::album(b), false, true);
    EXPECT_EQ(navigation().tileSelection(), TileSelection { ID::album(b) });
    navigation().clickTile(ID::folder(f), false, true);
    EXPECT_EQ(navigation().tileSelection(), (TileSelection { ID::folder(f), ID::album(a), ID::album(b) }));
    EXPECT_EQ(navigation().commandAlbum(), nullptr);
    navigation().clickTile(ID::folder(f), true, true); // Command wins
    // Command toggles single tiles: the click above took F out, and this one takes out B. A is
    // left alone in the selection and becomes the album the commands act on.
    navigation().clickTile(ID::album(b), true, false);
    EXPECT_EQ(navigation().tileSelection(), TileSelection { ID::album(a) });
    EXPECT_EQ(navigation().commandAlbum()->id, a);
    // B is outside the selection, so dragging it takes B alone and leaves the selected A behind.
    EXPECT_EQ(navigation().albumIDsToDrag(b), std::set<std::int64_t> { b });
    navigation().clickTile(ID::album(a), true, false);
    EXPECT_TRUE(navigation().tileSelection().empty());
    // Every switch empties the selection.
    navigation().clickTile(ID::album(a), false, false);
    navigation().selectFolder(f);
    EXPECT_TRUE(navigation().tileSelection().empty());
}

TEST_F(AlbumsSessionTest, TheCommandAlbumMovesThroughTheMenuCommands)
{
    openCatalogue(1);
    const std::int64_t a = createAlbum(QStringLiteral("A"));
    // The album on show is the one the menu commands act on, so no tile has to be selected first.
    navigation().selectAlbum(a);
    const std::int64_t f = createFolder(QStringLiteral("F"));
    commands().moveCommandAlbum(f);
    EXPECT_EQ(album(a).folderID, f);
    // F is the one folder there is. It is listed but disabled, because the album is already in it.
    // Taking the album out appends it to the top level, after F.
    ASSERT_EQ(commands().commandAlbumMoveDestinations().size(), 1u);
    EXPECT_FALSE(commands().commandAlbumMoveDestinations()[0].isEnabled);
    commands().removeCommandAlbumFromFolder();
    EXPECT_EQ(tree().topLevelOrder().back(), ID::album(a));
}

// --- Failed writes ---

TEST_F(AlbumsSessionTest, AFailedWriteIsReportedAndTheWindowShowsWhatIsStored)
{
    openCatalogue(1);
    const std::int64_t id = createAlbum(QStringLiteral("Kept"));
    store()
        ->submit([](CatalogueStore& s) {
            // The trigger makes SQLite abort updates of the name column and no others, so the
            // failure comes from the database while the album can still be read back.
            s.database().execute(QStringLiteral(
                "CREATE TRIGGER refuse BEFORE UPDATE OF name ON albums BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        })
        .get();
    tree().setAlbumName(id, QStringLiteral("Lost"));
    ASSERT_TRUE(pumpUntil([&] { return session->lastErrorMessage().has_value(); }));
    // The text after the colon comes from the failed write, so just the beginning is compared.
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Couldn't save the album's name: ")));
    // The window takes the new name at once and has to give it up when the write fails. The stored
    // name comes back a little later, which is why it is waited for.
    ASSERT_TRUE(pumpUntil([&] { return album(id).name == QStringLiteral("Kept"); }));
}
