/*
 * Drives CatalogueStore through albums, folders, membership and manual orders, and checks what
 * ends up in the tables. Edits go through the store inside run, while exec, integer and text use
 * raw SQL to plant an exact starting state or to read a column the store has written. Albums and
 * folders are numbered separately but share one order of positions within a parent, so a
 * SidebarEntryID carries a kind as well as an id. The parameterised suites at several points vary
 * one starting state or move per case and check the same rule for each.
 */
#include "StoreTestSupport.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

using namespace Trovella;
using Branwick::SortField;
using Branwick::SQLiteError;

namespace {

// Albums and folders built through the store, plus raw access to positions for the cases that
// need exact numbers.
class AlbumStore : public StoreTest {
protected:
    // createAlbum takes no parent, so the album lands at the end of the top level. Tests that want
    // it in a folder follow up with moveAlbum, which gives it a new position there.
    std::int64_t album(const QString& name)
    {
        return run([&](CatalogueStore& s) { return s.createAlbum(name).id; });
    }

    // Appends to the given parent, or to the top level without one. The order of these calls
    // therefore fixes the positions that the tests expect.
    std::int64_t folder(const QString& name, std::optional<std::int64_t> parent = std::nullopt)
    {
        return run([&](CatalogueStore& s) { return s.createFolder(name, parent).id; });
    }

    void moveAlbum(std::int64_t albumID, std::optional<std::int64_t> folderID)
    {
        run([&](CatalogueStore& s) { s.moveAlbumToFolder(albumID, folderID); });
    }

    // Albums and folders sit in separate tables whose ids can coincide, so the kind has to pick
    // the table. Both tables have id and position columns, which lets one SQL template serve
    // either kind.
    static QString table(const SidebarEntryID& entry)
    {
        return entry.kind == SidebarEntryID::Kind::folder ? QStringLiteral("album_folders") : QStringLiteral("albums");
    }

    // Writes the column directly and renumbers nothing else, so a test can create the gaps and
    // ties that appending would not give.
    void setPosition(const SidebarEntryID& entry, std::int64_t position)
    {
        exec(QStringLiteral("UPDATE %1 SET position = %2 WHERE id = %3").arg(table(entry)).arg(position).arg(entry.id));
    }

    // Reads the stored number, where children shows only the order that follows from it: positions
    // 0 and 1 would look the same there as 2 and 3.
    std::optional<std::int64_t> position(const SidebarEntryID& entry)
    {
        return integer(QStringLiteral("SELECT position FROM %1 WHERE id = %2").arg(table(entry)).arg(entry.id));
    }

    // Direct children only, folders and albums merged into one order; no parent means the top
    // level.
    std::vector<SidebarEntryID> children(std::optional<std::int64_t> parent)
    {
        return run([&](CatalogueStore& s) { return s.folderChildren(parent); });
    }

    // One past the largest position among the parent's entries, or 0 when it has none.
    std::optional<std::int64_t> nextPosition(std::optional<std::int64_t> parent)
    {
        return run([&](CatalogueStore& s) { return s.nextPositionInFolder(parent); });
    }

    // The value is stored as text, so tests compare it with strings such as "4".
    std::optional<QString> albumSequence()
    {
        return text(QStringLiteral("SELECT value FROM info WHERE key = 'album_id_seq'"));
    }

    std::vector<Album> albums()
    {
        return run([](CatalogueStore& s) { return s.loadAlbums(); });
    }

    // Callers run deleteAlbum and deleteFolder inside their own transaction.
    void deleteAlbum(std::int64_t id)
    {
        run([&](CatalogueStore& s) { s.database().transaction([&] { s.deleteAlbum(id); }); });
    }

    void deleteFolder(std::int64_t id)
    {
        run([&](CatalogueStore& s) { s.database().transaction([&] { s.deleteFolder(id); }); });
    }

    // COUNT(*) returns a row even when nothing matches, so there is a value to dereference.
    std::int64_t albumItemRows(std::int64_t albumID, ItemID itemID)
    {
        return *integer(QStringLiteral("SELECT COUNT(*) FROM album_items WHERE album_id = %1 AND item_id = %2")
                            .arg(albumID)
                            .arg(itemID));
    }
};

} // namespace

// --- Album ids ---

TEST_F(AlbumStore, IdOfDeletedHighestAlbumIsNotReused)
{
    EXPECT_EQ(album(QStringLiteral("One")), 1);
    EXPECT_EQ(album(QStringLiteral("Two")), 2);
    EXPECT_EQ(album(QStringLiteral("Three")), 3);
    // With 3 gone, the largest id left in the table is 2, and counting from the rows alone would
    // hand out 3 again. The stored sequence still remembers 3, so the next album gets 4.
    deleteAlbum(3);
    EXPECT_EQ(album(QStringLiteral("Four")), 4);
    EXPECT_EQ(albumSequence(), QStringLiteral("4"));
}

namespace {

// One starting state of the id counter and the id the next album must get. The rule is one above
// the larger of the stored sequence and the highest album id, where a missing or unreadable
// sequence counts for nothing.
struct SequenceCase {
    const char* name;
    std::optional<const char*> sequence; // stored album_id_seq, or none
    // Id of an album inserted beforehand, or none for an empty table.
    std::optional<int> existingAlbum;
    // Also the value the sequence must hold after the album is created.
    std::int64_t expected;
};

class AlbumIdSequence : public StoreTest, public testing::WithParamInterface<SequenceCase> { };

} // namespace

TEST_P(AlbumIdSequence, NextIdIsAboveBothSequenceAndExistingAlbums)
{
    const SequenceCase& c = GetParam();
    // Starts from no sequence row, both for the cases that need it missing and so that the INSERT
    // below cannot collide with one.
    exec(QStringLiteral("DELETE FROM info WHERE key = 'album_id_seq'"));
    if (c.sequence)
        exec(QStringLiteral("INSERT INTO info(key, value) VALUES('album_id_seq', '%1')")
                 .arg(QLatin1String(*c.sequence)));
    // A raw insert leaves the sequence as it is, which is how the two sources of the next id come
    // to disagree.
    if (c.existingAlbum)
        exec(QStringLiteral("INSERT INTO albums(id, name, position, created_at) VALUES(%1, 'Old', 0, 0)")
                 .arg(*c.existingAlbum));

    const Album created = run([](CatalogueStore& s) { return s.createAlbum(QStringLiteral("New")); });
    EXPECT_EQ(created.id, c.expected);
    // The new id is written back whatever was stored before, so a missing, stale or unreadable
    // sequence is repaired by the first creation.
    EXPECT_EQ(text(QStringLiteral("SELECT value FROM info WHERE key = 'album_id_seq'")), QString::number(c.expected));
}

// In staleSequence the album wins: the larger of 2 and 7 is 7, so the next id is 8. In
// sequenceAboveAlbums the sequence wins: 10 against 7 gives 11. The names become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AlbumIdSequence,
    testing::Values(SequenceCase { "missingSequence", std::nullopt, 7, 8 },
        SequenceCase { "sequenceOnly", "3", std::nullopt, 4 }, SequenceCase { "sequenceAboveAlbums", "10", 7, 11 },
        SequenceCase { "staleSequence", "2", 7, 8 }, SequenceCase { "unreadableSequence", "junk", 7, 8 },
        SequenceCase { "emptyCatalogue", std::nullopt, std::nullopt, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlbumStore, FailedCreateLeavesSequenceUnchanged)
{
    album(QStringLiteral("One"));
    album(QStringLiteral("Two"));
    // A temp trigger exists only on the connection that made it, so this works because exec and
    // run share one. ABORT undoes the failing statement alone; a sequence already raised in the
    // same transaction has to be rolled back by the store.
    exec(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.albums BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    EXPECT_THROW(album(QStringLiteral("Three")), SQLiteError);
    EXPECT_THROW(
        run([](CatalogueStore& s) { return s.createSmartAlbum(QStringLiteral("Smart"), QStringLiteral("{}")); }),
        SQLiteError);
    EXPECT_EQ(albumSequence(), QStringLiteral("2"));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM albums")), 2);

    exec(QStringLiteral("DROP TRIGGER refuse"));
    // The two refused creations used up no ids: the next one is 3, not 5.
    EXPECT_EQ(album(QStringLiteral("Three")), 3);
}

// A damaged catalogue whose sequence (or an album id) already holds the largest id: creating
// another album is refused instead of counting past 64 bits.
TEST_F(AlbumStore, ExhaustedIdsRefuseANewAlbum)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO info(key, value) VALUES('album_id_seq', '9223372036854775807')"));
    EXPECT_THROW(album(QStringLiteral("One")), SQLiteError);
    // Takes the sequence out of play, so that this time the limit comes from the id of an existing
    // row.
    exec(QStringLiteral("UPDATE info SET value = '0' WHERE key = 'album_id_seq'"));
    exec(QStringLiteral("INSERT INTO albums(id, name, position, created_at) VALUES(9223372036854775807, 'Top', 0, 0)"));
    EXPECT_THROW(album(QStringLiteral("Two")), SQLiteError);
    // Only the row inserted by hand is there; neither refused creation left an album behind.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM albums")), 1);
}

// --- Positions ---

TEST_F(AlbumStore, NewEntriesGoAfterTheLargestPositionOfTheirOwnParent)
{
    const auto top = folder(QStringLiteral("Top"));
    EXPECT_EQ(position(SidebarEntryID::folder(top)), 0); // empty parent
    const auto five = album(QStringLiteral("Five"));
    // Leaves a gap from 1 to 4, which tells "largest plus one" apart from counting entries: the
    // next album gets 6, where counting Top and Five would give 2.
    setPosition(SidebarEntryID::album(five), 5);

    const auto inner = folder(QStringLiteral("Inner"), top);
    EXPECT_EQ(position(SidebarEntryID::folder(inner)), 0); // empty folder, whatever the top level holds
    setPosition(SidebarEntryID::folder(inner), 40); // another parent's positions must not count

    const auto six = album(QStringLiteral("Six"));
    EXPECT_EQ(position(SidebarEntryID::album(six)), 6);
    // Folders and albums are numbered together, so this folder follows the album at 6.
    const auto seven = folder(QStringLiteral("Seven"));
    EXPECT_EQ(position(SidebarEntryID::folder(seven)), 7);
    EXPECT_EQ(nextPosition(std::nullopt), 8); // the last entry is a folder
    // Top holds only Inner, at 40, which gives 41. Inner is empty and gives 0, since its own
    // position says nothing about its contents.
    EXPECT_EQ(nextPosition(top), 41);
    EXPECT_EQ(nextPosition(inner), 0);
}

TEST_F(AlbumStore, MovedAlbumGoesToTheEndOfItsTarget)
{
    const auto target = folder(QStringLiteral("Target"));
    const auto sub = folder(QStringLiteral("Sub"), target);
    const auto inside = album(QStringLiteral("Inside"));
    moveAlbum(inside, target);
    // Sub is at 0 and Inside now at 3, so the next arrival has to get 4 and leave the gap alone.
    setPosition(SidebarEntryID::album(inside), 3);
    const auto moved = album(QStringLiteral("Moved"));

    moveAlbum(moved, target);
    EXPECT_EQ(position(SidebarEntryID::album(moved)), 4);
    EXPECT_EQ(children(target),
        (std::vector { SidebarEntryID::folder(sub), SidebarEntryID::album(inside), SidebarEntryID::album(moved) }));

    // Moving within its own parent also goes to the end.
    moveAlbum(inside, target);
    // Inside had 3 and Moved has 4, so Inside has to be given a number above 4 to come out last.
    EXPECT_EQ(children(target),
        (std::vector { SidebarEntryID::folder(sub), SidebarEntryID::album(moved), SidebarEntryID::album(inside) }));

    moveAlbum(moved, std::nullopt);
    // Back at the top level the album is appended again, behind Target, instead of returning to an
    // earlier place.
    EXPECT_EQ(children(std::nullopt), (std::vector { SidebarEntryID::folder(target), SidebarEntryID::album(moved) }));
}

TEST_F(AlbumStore, ChildrenOrderByPositionThenFoldersBeforeAlbumsThenId)
{
    const auto f1 = folder(QStringLiteral("F1"));
    const auto f2 = folder(QStringLiteral("F2"));
    const auto a1 = album(QStringLiteral("A1"));
    const auto a2 = album(QStringLiteral("A2"));
    const auto nested = album(QStringLiteral("Nested"));
    moveAlbum(nested, f1);
    // Three entries are made to tie at 0. They are written in an order that matches neither their
    // creation nor the expected result, so only the sort rule can explain the outcome.
    setPosition(SidebarEntryID::album(a2), 0);
    setPosition(SidebarEntryID::album(a1), 0);
    setPosition(SidebarEntryID::folder(f2), 0);
    setPosition(SidebarEntryID::folder(f1), 1);

    // F2, A1 and A2 share position 0, so the folder comes first and the albums follow by id. F1
    // comes last at 1 although it is a folder with a lower id than F2: kind and id only settle
    // ties.
    EXPECT_EQ(children(std::nullopt),
        (std::vector { SidebarEntryID::folder(f2), SidebarEntryID::album(a1), SidebarEntryID::album(a2),
            SidebarEntryID::folder(f1) }));
    EXPECT_EQ(children(f1), std::vector { SidebarEntryID::album(nested) });
}

TEST_F(AlbumStore, ReorderSkipsEntriesOfOtherParentsAndKeepsKindsApart)
{
    // Folder 1 and album 1 share a number but are different entries.
    const auto f = folder(QStringLiteral("F"));
    const auto a1 = album(QStringLiteral("A1"));
    const auto a2 = album(QStringLiteral("A2"));
    const auto elsewhere = album(QStringLiteral("Elsewhere"));
    moveAlbum(elsewhere, f);
    // The test shows nothing about telling the kinds apart unless the two ids really are equal.
    ASSERT_EQ(f, a1);

    run([&](CatalogueStore& s) {
        // Each entry's new position is its index in this list, and a skipped entry still uses up
        // its index: A2 gets 0, Elsewhere would be 1, F gets 2 and A1 gets 3.
        s.reorderSiblings(std::nullopt,
            { SidebarEntryID::album(a2), SidebarEntryID::album(elsewhere), SidebarEntryID::folder(f),
                SidebarEntryID::album(a1) });
    });
    EXPECT_EQ(children(std::nullopt),
        (std::vector { SidebarEntryID::album(a2), SidebarEntryID::folder(f), SidebarEntryID::album(a1) }));
    EXPECT_EQ(position(SidebarEntryID::folder(f)), 2);
    EXPECT_EQ(position(SidebarEntryID::album(a1)), 3);
    // Still the 0 it received as the first entry of F, not the index 1 it had in the list.
    EXPECT_EQ(position(SidebarEntryID::album(elsewhere)), 0);
    EXPECT_EQ(children(f), std::vector { SidebarEntryID::album(elsewhere) });

    // A top-level album named under the folder is not pulled into it.
    run([&](CatalogueStore& s) { s.reorderSiblings(f, { SidebarEntryID::album(a1) }); });
    // Being first in that list would have meant position 0, so the 3 shows that the row was not
    // written at all.
    EXPECT_EQ(position(SidebarEntryID::album(a1)), 3);
    EXPECT_EQ(children(f), std::vector { SidebarEntryID::album(elsewhere) });
}

// --- Folders ---

TEST_F(AlbumStore, DeletingAFolderMovesItsChildrenUpAfterTheParentsEntries)
{
    const auto f = folder(QStringLiteral("F"));
    const auto last = album(QStringLiteral("Last"));
    setPosition(SidebarEntryID::album(last), 9);
    const auto g = folder(QStringLiteral("G"), f);
    const auto a = album(QStringLiteral("A"));
    moveAlbum(a, f);
    // G is at 0 too, so the tie rule puts the folder before the album. They keep that order when
    // they move up behind Last at 9, as 10 and 11.
    setPosition(SidebarEntryID::album(a), 0);
    const auto h = album(QStringLiteral("H"));
    moveAlbum(h, g);

    deleteFolder(f);

    EXPECT_EQ(position(SidebarEntryID::folder(g)), 10);
    EXPECT_EQ(position(SidebarEntryID::album(a)), 11);
    EXPECT_EQ(children(std::nullopt),
        (std::vector { SidebarEntryID::album(last), SidebarEntryID::folder(g), SidebarEntryID::album(a) }));
    // Only the direct children of F move up; what lies deeper stays where it was.
    EXPECT_EQ(children(g), std::vector { SidebarEntryID::album(h) });
    const auto folders = run([](CatalogueStore& s) { return s.loadFolders(); });
    // Comparing the whole list also shows that the row of F is gone.
    EXPECT_EQ(folders, std::vector { (AlbumFolder { g, QStringLiteral("G"), false, std::nullopt }) });
}

TEST_F(AlbumStore, DeletingANestedFolderMovesItsChildrenIntoItsParent)
{
    const auto p = folder(QStringLiteral("P"));
    const auto f = folder(QStringLiteral("F"), p);
    const auto sibling = album(QStringLiteral("Sibling"));
    moveAlbum(sibling, p);
    const auto a = album(QStringLiteral("A"));
    moveAlbum(a, f);

    deleteFolder(f);
    EXPECT_EQ(children(p), (std::vector { SidebarEntryID::album(sibling), SidebarEntryID::album(a) }));
    // The children go up one level, not to the root, so the top level still holds P alone.
    EXPECT_EQ(children(std::nullopt), std::vector { SidebarEntryID::folder(p) });

    deleteFolder(f); // already gone: nothing happens
    EXPECT_EQ(children(p), (std::vector { SidebarEntryID::album(sibling), SidebarEntryID::album(a) }));
}

namespace {

// Tree: A > B > C, D at the top level, and an album after them.
struct FolderMoveCase {
    const char* name;
    // Letter of the folder in the tree above, looked up in ids.
    char moved;
    std::optional<char> target; // none: the top level
    // False when the target is the moved folder itself or lies anywhere below it.
    bool allowed;
};

// Builds the same tree for each case and maps letters to folder ids. Cases have to use letters
// because they are constructed before any store, and so any id, exists.
class AlbumFolderMove : public AlbumStore, public testing::WithParamInterface<FolderMoveCase> {
protected:
    // The base set-up goes first because the folder and album calls below need its store.
    void SetUp() override
    {
        AlbumStore::SetUp();
        ids['A'] = folder(QStringLiteral("A"));
        ids['B'] = folder(QStringLiteral("B"), ids['A']);
        ids['C'] = folder(QStringLiteral("C"), ids['B']);
        ids['D'] = folder(QStringLiteral("D"));
        // Z sits at 2, behind A and D, so a folder moved to the top level must count albums as
        // well and land on 3.
        album(QStringLiteral("Z"));
        // Gives C an entry of its own, so that a folder moved into it is appended at 1 and not
        // merely placed at 0.
        const auto inC = album(QStringLiteral("InC"));
        moveAlbum(inC, ids['C']);
    }

    // Writes each folder as id:parent@position, with '-' for no parent. With ids 1 to 4 the
    // starting tree reads "1:-@0 2:1@0 3:2@0 4:-@1". A changed parent or position alters the
    // string, so comparing two of them shows whether a move wrote anything.
    QString tree()
    {
        return *text(QStringLiteral("SELECT group_concat(id || ':' || IFNULL(parent_id, '-') || '@' || position, ' ')"
                                    " FROM (SELECT * FROM album_folders ORDER BY id)"));
    }

    // Filled in SetUp. The test reads it with at, which throws on a letter that is not in the tree
    // instead of adding an entry with id 0.
    std::map<char, std::int64_t> ids;
};

} // namespace

TEST_P(AlbumFolderMove, RefusesCyclesAndAppendsOtherwise)
{
    const FolderMoveCase& c = GetParam();
    const std::int64_t moved = ids.at(c.moved);
    const std::optional<std::int64_t> target = c.target ? std::optional(ids.at(*c.target)) : std::nullopt;
    const QString before = tree();
    // Has to be read before the move, since the moved folder then counts in the target itself. For
    // a move within its own parent, A goes from 0 to 3.
    const auto end = nextPosition(target);

    const bool result = run([&](CatalogueStore& s) { return s.moveFolderToParent(moved, target); });

    EXPECT_EQ(result, c.allowed);
    if (!c.allowed) {
        // A refusal is reported as false, not thrown, and must leave parents and positions
        // untouched.
        EXPECT_EQ(tree(), before);
        return;
    }
    // A NULL parent_id reads as an empty optional, so this comparison also covers moves to the top
    // level.
    EXPECT_EQ(integer(QStringLiteral("SELECT parent_id FROM album_folders WHERE id = %1").arg(moved)), target);
    EXPECT_EQ(position(SidebarEntryID::folder(moved)), end);
    EXPECT_EQ(children(target).back(), SidebarEntryID::folder(moved));
}

// A into C is refused because the way up from C leads through B to A, and the move would close
// that path into a ring. D into C is allowed, as the same way up never meets D.
INSTANTIATE_TEST_SUITE_P(Cases, AlbumFolderMove,
    testing::Values(FolderMoveCase { "intoItself", 'A', 'A', false }, FolderMoveCase { "intoChild", 'A', 'B', false },
        FolderMoveCase { "intoGrandchild", 'A', 'C', false }, FolderMoveCase { "middleIntoChild", 'B', 'C', false },
        FolderMoveCase { "leafIntoItself", 'C', 'C', false }, FolderMoveCase { "leafUpToGrandparent", 'C', 'A', true },
        FolderMoveCase { "intoSibling", 'A', 'D', true },
        FolderMoveCase { "intoDeepLeafOfOtherBranch", 'D', 'C', true },
        FolderMoveCase { "nestedToTop", 'B', std::nullopt, true },
        FolderMoveCase { "withinOwnParent", 'A', std::nullopt, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlbumStore, FolderMoveStopsOnALoopAlreadyInTheTree)
{
    const auto x = folder(QStringLiteral("X"));
    const auto y = folder(QStringLiteral("Y"), x);
    const auto other = folder(QStringLiteral("Other"));
    // X now has Y as its parent while Y still has X, a ring without a top. Following parents from
    // Y gives X, Y, X and so on, so the cycle check must stop without ever reaching the top level.
    exec(QStringLiteral("UPDATE album_folders SET parent_id = %1 WHERE id = %2").arg(y).arg(x));

    // Other is not on the ring, so moving it under Y is allowed. X is an ancestor of Y, so the
    // second move is still refused.
    EXPECT_TRUE(run([&](CatalogueStore& s) { return s.moveFolderToParent(other, y); }));
    EXPECT_FALSE(run([&](CatalogueStore& s) { return s.moveFolderToParent(x, y); }));
}

// --- Deleting and loading albums ---

TEST_F(AlbumStore, DeletingAnAlbumClearsOnlyTheManualSourcesNamingIt)
{
    const auto item = items(1).front();
    const auto source = album(QStringLiteral("Source"));
    const auto b = album(QStringLiteral("B"));
    const auto c = album(QStringLiteral("C"));
    const auto d = album(QStringLiteral("D"));
    const auto e = album(QStringLiteral("E"));
    // The literal "album:1" below names this album only while its id is 1.
    ASSERT_EQ(source, 1);
    run([&](CatalogueStore& s) {
        s.addItemsToAlbum({ item }, source);
        s.setAlbumManualSource(b, QStringLiteral("album:1"));
        s.setAlbumManualSource(c, QStringLiteral("album:1"));
        s.setAlbumManualSource(d, QStringLiteral("album:10")); // shares the prefix
        s.setAlbumManualSource(e, QStringLiteral("library"));
    });

    deleteAlbum(source);

    // Keyed by id, so the order of loading does not matter, and the deleted album would show up as
    // an extra key.
    std::map<std::int64_t, std::optional<QString>> sources;
    for (const Album& album : albums())
        sources[album.id] = album.manualSourceRaw;
    EXPECT_EQ(sources,
        (std::map<std::int64_t, std::optional<QString>> { { b, std::nullopt }, { c, std::nullopt },
            { d, QStringLiteral("album:10") }, { e, QStringLiteral("library") } }));
    // The one membership belonged to the deleted album and goes with it.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM album_items")), 0);
}

TEST_F(AlbumStore, LoadAlbumsCountsMembersAndReadsEveryColumn)
{
    const auto ids = items(3);
    const auto f = folder(QStringLiteral("F"));
    const auto full = album(QStringLiteral("Full"));
    const auto empty = album(QStringLiteral("Empty"));
    const auto smart = run(
        [](CatalogueStore& s) { return s.createSmartAlbum(QStringLiteral("Smart"), QStringLiteral("{\"all\":[]}")); });
    const auto other = album(QStringLiteral("Other"));
    run([&](CatalogueStore& s) {
        s.addItemsToAlbum({ ids[0], ids[1] }, full);
        s.addItemsToAlbum({ ids[0], ids[2] }, other); // shared members must not inflate counts
        s.moveAlbumToFolder(full, f);
        s.setAlbumCover(full, ids[1]);
        s.setAlbumManualSource(empty, QStringLiteral("library"));
    });

    // Values are given by position: the count is third, the folder fourth, the manual source sixth
    // and the cover item seventh.
    Album expectedFull { full, QStringLiteral("Full"), 2, f, std::nullopt, std::nullopt, ids[1], std::nullopt,
        std::nullopt };
    Album expectedEmpty { empty, QStringLiteral("Empty"), 0, std::nullopt, std::nullopt, QStringLiteral("library"),
        std::nullopt, std::nullopt, std::nullopt };
    // What createSmartAlbum returned must equal what is loaded later.
    Album expectedSmart = smart;
    Album expectedOther { other, QStringLiteral("Other"), 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt };
    // Ordered by position across parents: Full moved into the empty folder is at 0.
    EXPECT_EQ(albums(), (std::vector { expectedFull, expectedEmpty, expectedSmart, expectedOther }));
    // The expected smart album came from the store itself, so its query and count are checked
    // against literals as well.
    EXPECT_EQ(smart.queryJSON, QStringLiteral("{\"all\":[]}"));
    EXPECT_EQ(smart.count, 0);
}

namespace {

// Values for the three sort columns of an album and the sort they must decode to. The strings are
// pasted into the UPDATE as they are, so text needs its own quotes: 'rating' is a value, NULL is
// none.
struct SortCase {
    const char* name;
    const char* field; // SQL literals
    const char* ascending;
    const char* manual;
    std::optional<StoredSort> expected;
};

class AlbumSortDecoding : public StoreTest, public testing::WithParamInterface<SortCase> { };

} // namespace

TEST_P(AlbumSortDecoding, ReadsStoredColumns)
{
    const SortCase& c = GetParam();
    run([](CatalogueStore& s) { return s.createAlbum(QStringLiteral("A")); });
    // Raw SQL allows combinations that a StoredSort cannot express, such as an unknown field or a
    // flag of 7. No WHERE is needed with a single album.
    exec(QStringLiteral("UPDATE albums SET sort_field = %1, sort_ascending = %2, sort_manual = %3")
             .arg(QLatin1String(c.field), QLatin1String(c.ascending), QLatin1String(c.manual)));
    const auto loaded = run([](CatalogueStore& s) { return s.loadAlbums(); });
    // An unusable sort costs the album only its sort; the album itself must still load.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].sort, c.expected);
}

// Field names must match exactly, including case. The two flags are read differently: ascending is
// false only for 0, so NULL and 7 both give true, while manual is true only for 1, so NULL and 2
// both give false.
INSTANTIATE_TEST_SUITE_P(Cases, AlbumSortDecoding,
    testing::Values(SortCase { "noField", "NULL", "1", "1", std::nullopt },
        SortCase { "unknownField", "'popularity'", "1", "0", std::nullopt },
        SortCase { "wrongCase", "'Rating'", "1", "0", std::nullopt },
        SortCase { "nullAscendingOddManual", "'rating'", "NULL", "2", StoredSort { SortField::rating, true, false } },
        SortCase { "descendingManual", "'name'", "0", "1", StoredSort { SortField::name, false, true } },
        SortCase { "nullManual", "'captureDate'", "1", "NULL", StoredSort { SortField::captureDate, true, false } },
        SortCase { "nonZeroAscending", "'path'", "7", "0", StoredSort { SortField::path, true, false } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlbumStore, SortRoundTripsForEveryFieldAndClears)
{
    const auto id = album(QStringLiteral("A"));
    bool flag = false;
    for (SortField field : Branwick::allSortFields) {
        // The two flags are always opposite, so swapped columns would be noticed, and they flip
        // from field to field so that each is tried both ways.
        const StoredSort sort { field, flag, !flag };
        flag = !flag;
        run([&](CatalogueStore& s) { s.setAlbumSort(id, sort); });
        EXPECT_EQ(albums().front().sort, sort) << Branwick::rawValue(field).toStdString();
    }
    // Clearing has to empty all three columns, not just the field that decides whether there is a
    // sort.
    run([&](CatalogueStore& s) { s.setAlbumSort(id, std::nullopt); });
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM albums WHERE sort_field IS NULL AND sort_ascending IS NULL"
                                     " AND sort_manual IS NULL")),
        1);
}

// --- Membership and manual orders ---

TEST_F(AlbumStore, AddingAMemberAgainKeepsItsRow)
{
    const auto ids = items(3);
    const auto a = album(QStringLiteral("A"));
    run([&](CatalogueStore& s) { s.addItemsToAlbum({ ids[0], ids[1] }, a); });
    // Marks the row with values a fresh insert would not produce, so that replacing the row would
    // be visible even though the count stays at 1.
    exec(QStringLiteral("UPDATE album_items SET added_at = 1000, manual_position = 0 WHERE item_id = %1").arg(ids[0]));

    run([&](CatalogueStore& s) { s.addItemsToAlbum({ ids[0], ids[2] }, a); });
    EXPECT_EQ(albumItemRows(a, ids[0]), 1);
    // The date is stored as a real number and prints as "1000.0", while the position stays an
    // integer.
    EXPECT_EQ(text(QStringLiteral("SELECT added_at || '/' || manual_position FROM album_items WHERE item_id = %1")
                       .arg(ids[0])),
        QStringLiteral("1000.0/0"));
    EXPECT_EQ(run([&](CatalogueStore& s) { return s.albumItemIDs(a); }), (std::set { ids[0], ids[1], ids[2] }));

    // The second id is not a member; removing it is no error and does not stop the first from
    // being removed.
    run([&](CatalogueStore& s) { s.removeItemsFromAlbum({ ids[1], ids[2] + 100 }, a); });
    EXPECT_EQ(run([&](CatalogueStore& s) { return s.albumItemIDs(a); }), (std::set { ids[0], ids[2] }));
}

TEST_F(AlbumStore, AddingAMissingItemStillAddsTheOthers)
{
    const auto ids = items(2);
    const auto a = album(QStringLiteral("A"));
    // The missing id is listed between the real ones, so stopping there or undoing the batch would
    // lose a member.
    run([&](CatalogueStore& s) { s.addItemsToAlbum({ ids[0], ids[0] + 100, ids[1] }, a); });
    EXPECT_EQ(run([&](CatalogueStore& s) { return s.albumItemIDs(a); }), (std::set { ids[0], ids[1] }));
    // An album deleted meanwhile takes nothing, and nothing fails.
    run([&](CatalogueStore& s) { s.addItemsToAlbum({ ids[0] }, a + 50); });
    // Just the two rows from the first call.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM album_items")), 2);
}

TEST_F(AlbumStore, AlbumManualOrderSkipsNonMembersAndClears)
{
    const auto ids = items(4);
    const auto a = album(QStringLiteral("A"));
    const auto other = album(QStringLiteral("Other"));
    run([&](CatalogueStore& s) {
        s.addItemsToAlbum({ ids[0], ids[1], ids[2] }, a);
        // ids[0] belongs to both albums, so a write to the order of A that left out the album id
        // would show in this one at the end.
        s.addItemsToAlbum({ ids[0] }, other);
        s.setAlbumManualOrder(other, { ids[0] });
    });
    const auto order
        = [&](std::int64_t albumID) { return run([&](CatalogueStore& s) { return s.loadAlbumManualOrder(albumID); }); };

    // ids[3] is not a member: it is passed over and not added. ids[1] is a member but not listed,
    // so it has no place in the order.
    run([&](CatalogueStore& s) { s.setAlbumManualOrder(a, { ids[2], ids[3], ids[0] }); });
    EXPECT_EQ(order(a), (std::vector { ids[2], ids[0] }));
    EXPECT_EQ(albumItemRows(a, ids[3]), 0);
    // The skipped entry keeps its index, so ids[0] is stored at 2 and not 1; loading depends only
    // on the order.
    EXPECT_EQ(integer(QStringLiteral("SELECT manual_position FROM album_items WHERE album_id = %1 AND item_id = %2")
                          .arg(a)
                          .arg(ids[0])),
        2);

    // A new order replaces the old one as a whole: ids[2] and ids[0] lose their places instead of
    // following behind ids[1].
    run([&](CatalogueStore& s) { s.setAlbumManualOrder(a, { ids[1] }); });
    EXPECT_EQ(order(a), std::vector { ids[1] });

    run([&](CatalogueStore& s) { s.setAlbumManualOrder(a, {}); });
    EXPECT_EQ(order(a), std::vector<ItemID> {});
    EXPECT_EQ(order(other), std::vector { ids[0] });
}

TEST_F(AlbumStore, LibraryManualOrderReplacesAndClears)
{
    const auto ids = items(3);
    const auto order = [&] { return run([](CatalogueStore& s) { return s.loadManualOrder(); }); };

    run([&](CatalogueStore& s) { s.setManualOrder({ ids[2], ids[0], ids[1] }); });
    EXPECT_EQ(order(), (std::vector { ids[2], ids[0], ids[1] }));

    // An unknown id is passed over, and items missing from the new list drop out of the order.
    run([&](CatalogueStore& s) { s.setManualOrder({ ids[1], ids[2] + 100 }); });
    EXPECT_EQ(order(), std::vector { ids[1] });

    run([&](CatalogueStore& s) { s.setManualOrder({}); });
    EXPECT_EQ(order(), std::vector<ItemID> {});
    // Checks the column itself, as clearing has to leave NULL in it for every item.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM items WHERE manual_position IS NOT NULL")), 0);
}
