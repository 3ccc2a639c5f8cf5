/*
 * Drives a catalogue session through its life against real packages on disk: reading preferences,
 * opening, refusing damaged packages, reloading, saving, editing lock and comments, and closing. A
 * typical test takes a session from the shared fixture, starts asynchronous work, and waits with
 * pumpUntil for a callback flag or a condition before checking the outcome. Database work goes to
 * a store that runs it in order, so waiting on a submitted job's future also waits for the jobs
 * queued ahead of it. The pending opening paths, the lookup of open sessions and the replaceable
 * reader hooks belong to the class, not to one session, so a test that replaces a hook has to put
 * the usual one back.
 */
#include "LogCapture.h"
#include "SessionTestSupport.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/BackgroundTask.h"
#include "app/session/MissingFlags.h"

#include "app/session/ManualOrdering.h"
#include "app/session/ScratchCatalogues.h"
#include "app/session/Sorting.h"
#include "app/session/UndoManager.h"

#include "Branwick/SQLiteDatabase.h"
#include "app/session/SourceAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <atomic>

#include <future>

using namespace Trovella;

namespace {
// Packages are directories, hence QDir::Dirs; a plain file with the same suffix is not listed.
// QDir sorts by name by default, so two listings of an unchanged directory compare equal. Callers
// compare against an earlier listing because the directory may already hold packages.
QStringList packagesIn(const QString& directory)
{
    return QDir(directory).entryList({ QStringLiteral("*.trovella") }, QDir::Dirs | QDir::NoDotAndDotDot);
}
} // namespace

// --- Creation and preferences ---

TEST_F(SessionTest, NewSessionReadsItsPreferences)
{
    // A stored list as long as the defaults is taken over, changed names included. The list that
    // is one entry short, further down, is dropped whole rather than topped up, and the defaults
    // are used.
    auto nine = LabelDefinition::defaults();
    nine[0].name = QStringLiteral("Keep");
    settings.setValue(QStringLiteral("defaultLabelDefinitions"), LabelDefinition::encodeList(nine));
    // An out-of-range number is limited, not rejected: 5 comes back as 0.8. Text that is no
    // number, such as "high" below, gives 0.3.
    settings.setValue(QStringLiteral("similarityThreshold"), 5);
    settings.setValue(QStringLiteral("defaultThumbnailTier"), 512);
    auto session = makeSession();
    EXPECT_EQ(session->labelDefinitions(), nine);
    EXPECT_EQ(session->similarityThreshold(), 0.8);
    EXPECT_EQ(session->thumbnailTier(), ThumbnailTier::large);
    // The preferred tier of 512 is known at once, but the stored pixel size stays at 256 until the
    // session has a store. The first write then brings it to 512, as the scratch catalogue test
    // shows.
    EXPECT_EQ(session->storedThumbnailPixel(), 256);
    EXPECT_EQ(session->catalogueName(), QStringLiteral("Untitled"));

    auto eight = LabelDefinition::defaults();
    eight.pop_back();
    settings.setValue(QStringLiteral("defaultLabelDefinitions"), LabelDefinition::encodeList(eight));
    settings.setValue(QStringLiteral("similarityThreshold"), QStringLiteral("high"));
    // 300 matches no tier, so the preference falls back to the standard one instead of the
    // nearest.
    settings.setValue(QStringLiteral("defaultThumbnailTier"), 300);
    auto other = makeSession();
    EXPECT_EQ(other->labelDefinitions(), LabelDefinition::defaults());
    EXPECT_EQ(other->similarityThreshold(), 0.3);
    EXPECT_EQ(other->thumbnailTier(), ThumbnailTier::standard);
}

TEST_F(SessionTest, SelectionAnnouncesOnlyRealChanges)
{
    auto session = makeSession();
    QSignalSpy spy(session.get(), &CatalogueSession::selectionChanged);
    session->setSelection({ 1, 2 });
    const auto generation = session->selectionGeneration();
    // The same two ids in another order are the same set, so neither the signal nor the generation
    // may move. Code that caches by generation depends on the number staying put when nothing
    // changed.
    session->setSelection({ 2, 1 });
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(session->selectionGeneration(), generation);
    session->setSelection({ 3 });
    // Exactly one step for one real change: the repeated selection in between must not have used
    // up a number.
    EXPECT_EQ(session->selectionGeneration(), generation + 1);
}

TEST_F(SessionTest, ResolvesItemPaths)
{
    MediaItem item;
    item.rootID = 1;
    item.relativePath = QStringLiteral("2024/a.jpg");
    MediaItem loose;
    // No relative path is set: this item's root is the file itself. Resolving it has to give
    // "/one.jpg" with no slash added at the end.
    loose.rootID = 2;
    // The access map wins over the roots. Root 1 is in both, so the item resolves below
    // "/media/card"; with an empty access map it falls back to "/photos". A root found in neither
    // gives no path at all.
    const std::map<std::int64_t, QString> access { { 1, QStringLiteral("/media/card") } };
    const std::map<std::int64_t, QString> roots { { 1, QStringLiteral("/photos") }, { 2, QStringLiteral("/one.jpg") } };
    EXPECT_EQ(SourceAccess::resolveItemURL(item, access, roots), QStringLiteral("/media/card/2024/a.jpg"));
    EXPECT_EQ(SourceAccess::resolveItemURL(item, {}, roots), QStringLiteral("/photos/2024/a.jpg"));
    EXPECT_EQ(SourceAccess::resolveItemURL(loose, {}, roots), QStringLiteral("/one.jpg"));
    EXPECT_EQ(SourceAccess::resolveItemURL(loose, {}, {}), std::nullopt);
}

// --- Scratch catalogues ---

TEST_F(SessionTest, FirstWriteCreatesOneScratchPackage)
{
    settings.setValue(QStringLiteral("defaultThumbnailTier"), 512);
    const QString scratch = *ScratchCatalogues::scratchDirectory();
    // Taken before any session writes. Creating the sessions must not add a package, so the count
    // grows by two only through the two ensureStore calls below.
    const QStringList before = packagesIn(scratch);
    auto first = makeSession();
    auto second = makeSession();
    auto store = first->ensureStore();
    // A repeated call has to return the store already made. A second package for the same window
    // would split its items over two databases.
    EXPECT_EQ(first->ensureStore(), store);
    second->ensureStore();
    EXPECT_EQ(packagesIn(scratch).size(), before.size() + 2);
    ASSERT_TRUE(first->scratchURL());
    EXPECT_TRUE(QFile::exists(*first->scratchURL() + QStringLiteral("/catalog.sqlite")));
    // The nine are the characters of ".trovella"; the 36 before them are the package's generated
    // name. Together with the next check this keeps two untitled catalogues from sharing a
    // directory.
    EXPECT_EQ(QFileInfo(*first->scratchURL()).fileName().size(), 36 + 9);
    EXPECT_NE(first->scratchURL(), second->scratchURL());
    EXPECT_EQ(first->catalogueName(), QStringLiteral("Untitled"));
    EXPECT_EQ(first->storedThumbnailPixel(), 512);
    // The tier is not certain to be in the database when ensureStore returns, so it is polled.
    // Each try queues a read on the store and blocks on its future before the event loop goes on.
    EXPECT_TRUE(pumpUntil([&] {
        return store->submit([](CatalogueStore& s) { return s.infoValue(QStringLiteral("thumb_tier")); }).get()
            == QStringLiteral("512");
    }));
    EXPECT_EQ(store->submit([](CatalogueStore& s) { return s.thumbMaxPx(); }).get(), 512);
    // A scratch package exists by now, but it holds no items. Only items make an untitled
    // catalogue worth a question before it is discarded.
    EXPECT_FALSE(first->hasUnsavedScratchItems());
}

// --- Opening ---

TEST_F(SessionTest, OpensADocumentAndReadsItsSettings)
{
    // The seeded texts show how each setting is read. "1" locks the catalogue, while "true" does
    // not switch manual sorting on. A thumb_tier of 300 gave the standard tier as a preference,
    // yet beside a thumb_max_px of 768 the session comes out as extraLarge with 768 stored pixels.
    const QString package = makeCatalogue(QStringLiteral("Family Photos"),
        { QStringLiteral("b.jpg"), QStringLiteral("A.jpg") },
        { { QStringLiteral("sortField"), QStringLiteral("rating") },
            { QStringLiteral("sortAscending"), QStringLiteral("0") },
            { QStringLiteral("manualSortActive"), QStringLiteral("true") },
            { QStringLiteral("locked"), QStringLiteral("1") }, { QStringLiteral("comments"), QStringLiteral("Summer") },
            { QStringLiteral("thumb_tier"), QStringLiteral("300") },
            { QStringLiteral("thumb_max_px"), QStringLiteral("768") } });
    auto session = makeSession();
    open(*session, package);
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    EXPECT_EQ(session->catalogueName(), QStringLiteral("Family Photos"));
    EXPECT_EQ(session->itemCount(), 2u);
    EXPECT_EQ(session->displayList().size(), 2u);
    EXPECT_EQ(session->sorting().sortOrder(), (SortOrder { { Branwick::SortField::rating, false } }));
    EXPECT_FALSE(session->sorting().manualSortActive());
    EXPECT_TRUE(session->isLocked());
    EXPECT_EQ(session->catalogueComments(), QStringLiteral("Summer"));
    EXPECT_EQ(session->thumbnailTier(), ThumbnailTier::extraLarge);
    EXPECT_EQ(session->storedThumbnailPixel(), 768);
    // The catalogue's own record of its sort is kept beside the window's current order, as field,
    // ascending and manual flag. After opening, both have to agree.
    EXPECT_EQ(session->sorting().catalogueSort(), (StoredSort { Branwick::SortField::rating, false, false }));
    EXPECT_FALSE(session->isOpening());
    // A finished opening gives its path back. A path left in the list would block later openings
    // of the same package.
    EXPECT_TRUE(CatalogueSession::pendingOpenPaths().isEmpty());
    ASSERT_FALSE(recents.entries().empty());
    EXPECT_EQ(recents.entries().front().name, QStringLiteral("Family Photos"));
    // The label list the catalogue lacked is written into it.
    EXPECT_TRUE(pumpUntil([&] { return infoOf(package, QStringLiteral("labelDefinitions")).has_value(); }));
    // The file size arrives after the opening has ended, so it is waited for rather than read
    // once.
    EXPECT_TRUE(pumpUntil([&] { return session->catalogFileBytes() > 0; }));
}

TEST_F(SessionTest, SortSettingsTable)
{
    struct Case {
        const char* ascending;
        bool expected;
    };
    // Of these texts only "0" means descending. The word "false" still gives ascending, so a
    // change to a general boolean parser would turn the order of such a catalogue round. The text
    // is also part of the package name, which gives each case its own package in the shared
    // folder.
    for (const Case& c : { Case { "0", false }, Case { "false", true }, Case { "1", true } }) {
        const QString package = makeCatalogue(QStringLiteral("Sort %1").arg(QString::fromLatin1(c.ascending)), {},
            { { QStringLiteral("sortField"), QStringLiteral("size") },
                { QStringLiteral("sortAscending"), QString::fromLatin1(c.ascending) } });
        auto session = makeSession();
        open(*session, package);
        EXPECT_EQ(session->sorting().sortOrder(), (SortOrder { { Branwick::SortField::size, c.expected } }))
            << c.ascending;
    }
    // Without a stored sort field the window keeps its own order.
    const QString plain = makeCatalogue(QStringLiteral("Plain"), {});
    auto session = makeSession();
    // Set before the opening, so that the check can tell a kept order from a default one. The kept
    // order also becomes the catalogue's recorded sort, though the package stored none.
    session->sorting().setSortOrder({ { Branwick::SortField::duration, false } });
    open(*session, plain);
    EXPECT_EQ(session->sorting().sortOrder(), (SortOrder { { Branwick::SortField::duration, false } }));
    EXPECT_EQ(session->sorting().catalogueSort(), (StoredSort { Branwick::SortField::duration, false, false }));
}

// --- Damaged catalogues ---

enum class Damage { noDatabase, emptyDatabase, truncatedDatabase, garbledHeader, negativeVersion };

struct DamageCase {
    // Doubles as the generated test's name, so it must be unique and may hold only letters, digits
    // and underscores, or GoogleTest refuses the suite.
    const char* name;
    Damage damage;
    const char* message; // what follows "Can't open catalogue: "
    const char* logged; // the technical text of the log line
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// DamageCase. Without it a failing case is printed as the raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class DamagedCatalogue : public SessionTest, public testing::WithParamInterface<DamageCase> { };

// Opening never makes a database of its own in an existing package, nor writes to one it cannot read:
// the window stays untitled, says what is wrong, and can open something else.
TEST_P(DamagedCatalogue, IsRefusedAndLeftAsItWas)
{
    const QString package = makeCatalogue(QStringLiteral("Trip"), { QStringLiteral("x.jpg") });
    const QString database = package + QStringLiteral("/catalog.sqlite");
    {
        // Everything in the database file, nothing beside it.
        auto store = CatalogueStore::open(database);
        // The checkpoint carries the write-ahead log over into catalog.sqlite, and get() waits
        // until that is done. The block then lets go of the store before the file is changed
        // underneath it.
        store->submit([](CatalogueStore& s) { s.checkpoint(); }).get();
    }
    QFile file(database);
    switch (GetParam().damage) {
    case Damage::noDatabase:
        ASSERT_TRUE(file.remove());
        break;
    case Damage::emptyDatabase:
        ASSERT_TRUE(file.resize(0));
        break;
    case Damage::truncatedDatabase:
        // 1000 bytes keep the 100-byte header by which SQLite recognises its files but lose pages
        // it refers to. That is why this case ends in error 11, a malformed image, and the
        // overwritten header in error 26, not a database.
        ASSERT_TRUE(file.resize(1000));
        break;
    case Damage::garbledHeader:
        // As a bad sector or a stray write leaves it: the file's first bytes overwritten.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(QByteArray(100, char(0xA5))), 100);
        file.close();
        break;
    case Damage::negativeVersion: {
        auto raw = Branwick::SQLiteDatabase::open(database);
        // SQLite keeps user_version as a signed 32-bit number, so -1 can be stored. The database
        // stays readable in every other way: the refusal must come from the session's version
        // check and not from SQLite.
        raw->execute(QStringLiteral("PRAGMA user_version = -1"));
        break;
    }
    }
    // Files left beside the database could feed pages back into it on opening. They would also
    // make it impossible to tell, further down, whether the refused opening had created them.
    for (const QString& beside : { QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal") })
        QFile::remove(database + beside);
    // A missing file gives nullopt and an empty one gives an empty array, so the two stay apart.
    // For the noDatabase case the later comparison of nullopt with nullopt proves that no database
    // was created.
    const auto contents = [&] {
        QFile read(database);
        return read.open(QIODevice::ReadOnly) ? std::optional(read.readAll()) : std::nullopt;
    };
    const std::optional<QByteArray> before = contents();

    auto session = makeSession();
    {
        // The capture lives only as long as this block, so it holds the lines of the refused
        // opening and not those of the later good one.
        const LogCapture log;
        open(*session, package);
        const std::vector<LogCapture::Line> lines = log.lines(QStringLiteral(".session"));
        // Compared as a prefix, because a table entry may give just the start of the logged text,
        // as the one for the negative version does.
        const QString expected = QStringLiteral("[session] open failed: ") + QString::fromUtf8(GetParam().logged);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
            [&](const LogCapture::Line& line) { return line.message.startsWith(expected); }))
            << "no log line starting " << expected.toStdString();
    }
    ASSERT_TRUE(session->lastErrorMessage());
    EXPECT_EQ(session->lastErrorMessage()->toStdString(), "Can't open catalogue: " + std::string(GetParam().message));
    EXPECT_EQ(contents(), before);
    for (const QString& beside : { QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal") })
        EXPECT_FALSE(QFile::exists(database + beside)) << beside.toStdString();
    EXPECT_EQ(session->catalogueName(), QStringLiteral("Untitled"));
    // No store may remain after a refusal. A half-opened one would take the window's next writes
    // into the damaged package.
    EXPECT_FALSE(session->store());

    const QString good = makeCatalogue(QStringLiteral("Good"), { QStringLiteral("y.jpg") });
    open(*session, good);
    EXPECT_EQ(session->itemCount(), 1u);
}

// The message is what the user reads, the logged text what a maintainer searches for. A cut-off
// file and an overwritten header share one message but differ in the log, by SQLite codes 11 and
// 26. The refusals the application decides on itself carry the code -1.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedCatalogue,
    testing::Values(
        DamageCase { "noDatabase", Damage::noDatabase,
            "\u201CTrip.trovella\u201D is not a catalogue: it holds no catalog.sqlite",
            "SQLite error -1 (open): \u201CTrip.trovella\u201D is not a catalogue: it holds no catalog.sqlite" },
        DamageCase { "emptyDatabase", Damage::emptyDatabase,
            "\u201CTrip.trovella\u201D is damaged: its catalog.sqlite is empty",
            "SQLite error -1 (open): \u201CTrip.trovella\u201D is damaged: its catalog.sqlite is empty" },
        DamageCase { "truncatedDatabase", Damage::truncatedDatabase, "the catalogue is damaged and can't be read",
            "SQLite error 11 (PRAGMA user_version): database disk image is malformed" },
        DamageCase { "garbledHeader", Damage::garbledHeader, "the catalogue is damaged and can't be read",
            "SQLite error 26 (PRAGMA user_version): file is not a database" },
        DamageCase { "negativeVersion", Damage::negativeVersion,
            "the catalogue has schema version -1, which this version of Trovella doesn't know (it reads versions 0 "
            "to 24): it was made by a newer version, or it is damaged",
            "SQLite error -1 (open): the catalogue has schema version -1" }),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, OpeningWhatAnotherWindowShowsBringsItForward)
{
    const QString package = makeCatalogue(QStringLiteral("Shared"), { QStringLiteral("x.jpg") });
    auto first = makeSession();
    FakeWindow firstWindow;
    first->setWindow(&firstWindow);
    open(*first, package);
    // Through a symbolic link, it is the same catalogue.
    const QString link = folder.file(QStringLiteral("Link.trovella"));
    ASSERT_TRUE(QFile::link(package, link));
    // Asking for the session and then trying to reserve its path raise the window once between
    // them, as the count of 1 shows. The reservation is refused because the catalogue is already
    // on show.
    EXPECT_EQ(CatalogueSession::openSession(link), first.get());
    EXPECT_FALSE(CatalogueSession::reserveCatalogueForOpening(link));
    EXPECT_EQ(firstWindow.broughtToFront, 1);

    auto second = makeSession();
    bool finished = false;
    // Nothing is pumped before the check that follows: when the package is already shown, the
    // opening ends and calls back within the call. It raises the other window a second time and
    // leaves this session without a store.
    second->openCatalogue(package, false, [&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(firstWindow.broughtToFront, 2);
    EXPECT_FALSE(second->store());

    // A closed window's session is no longer found.
    first->setWindowAttached(false);
    EXPECT_EQ(CatalogueSession::openSession(package), nullptr);
}

TEST_F(SessionTest, ReservationsAreExclusiveUntilTheOpeningEnds)
{
    const QString package = makeCatalogue(QStringLiteral("Reserved"), {});
    EXPECT_TRUE(CatalogueSession::reserveCatalogueForOpening(package));
    // A reservation is not counted: a second attempt on the same path is refused even with no
    // session involved yet. The opening that follows uses the one already taken and releases it
    // when it ends.
    EXPECT_FALSE(CatalogueSession::reserveCatalogueForOpening(package));
    auto session = makeSession();
    bool finished = false;
    session->openCatalogue(package, false, [&] { finished = true; });
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_TRUE(CatalogueSession::pendingOpenPaths().isEmpty());
}

TEST_F(SessionTest, DiscardQuestionGuardsAnUnsavedScratchCatalogue)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg") });
    ASSERT_TRUE(session->hasUnsavedScratchItems());
    const QString scratch = *session->scratchURL();
    const QString package = makeCatalogue(QStringLiteral("Other"), {});

    // The answers are button positions in the order the dialog offers them, so reordering its
    // buttons changes what this test does.
    asker.answers = { 1 }; // Cancel
    ASSERT_TRUE(CatalogueSession::reserveCatalogueForOpening(package));
    bool finished = false;
    session->openCatalogue(package, false, [&] { finished = true; });
    // A cancelled opening calls back before openCatalogue returns. It still has to give up the
    // reservation made above, or the package could not be opened again while the process runs.
    EXPECT_TRUE(finished);
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].message, QStringLiteral("The current catalogue isn't saved."));
    EXPECT_TRUE(asker.asked[0].informativeText.contains(QStringLiteral("(3 items)")));
    EXPECT_EQ(session->itemCount(), 3u);
    EXPECT_TRUE(QFile::exists(scratch));
    EXPECT_TRUE(CatalogueSession::pendingOpenPaths().isEmpty());

    asker.answers = { 0 }; // Discard and Open
    // With the question answered by discarding, the scratch package is deleted from disk as well,
    // since nothing else refers to it.
    open(*session, package);
    EXPECT_FALSE(QFile::exists(scratch));
    EXPECT_EQ(session->catalogueName(), QStringLiteral("Other"));
}

// --- Reloading ---

TEST_F(SessionTest, ReconcilesManualOrders)
{
    struct Case {
        std::vector<ItemID> order;
        AlbumMembers ids;
        std::vector<ItemID> expected;
    };
    // The first case shows the whole rule. From 5, 3, 5, 9 with members 3, 5, 7, 2 the first 5 and
    // the 3 keep their places, the second 5 goes as a duplicate and 9 as no member; the
    // unmentioned members 2 and 7 follow in ascending order. An empty order therefore gives the
    // members sorted, and no members give an empty order.
    const Case cases[] = {
        { { 5, 3, 5, 9 }, { 3, 5, 7, 2 }, { 5, 3, 2, 7 } },
        { { 4 }, { 4, 1 }, { 4, 1 } },
        { {}, { 2, 1 }, { 1, 2 } },
        { { 1, 2 }, {}, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CatalogueSession::reconcileManualOrder(c.order, c.ids), c.expected);
}

TEST_F(SessionTest, ReloadRepairsTheLibraryOrderAndDropsVanishedSelection)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg") });
    auto store = session->store();
    std::vector<ItemID> ids;
    for (Row row : session->itemRows())
        ids.push_back(session->library().ids()[row]);
    // Changes the database without telling the session, which goes on showing three items until
    // the reload. The stored order names a deleted item and leaves out ids[0], so it needs both
    // halves of the repair. Waiting on the future makes sure the reload sees the change.
    store
        ->submit([&](CatalogueStore& s) {
            s.setManualOrder({ ids[2], ids[1] });
            s.deleteItems({ ids[1] });
        })
        .get();
    session->setSelection({ ids[0], ids[1] });
    session->setFocusedItemID(ids[1]);
    reload(*session);
    EXPECT_EQ(session->itemCount(), 2u);
    // ids[1] is dropped because it is gone, and ids[0], which the order lacked, goes to the end.
    EXPECT_EQ(session->manualOrdering().libraryManualOrder(), (std::vector<ItemID> { ids[2], ids[0] }));
    EXPECT_EQ(session->selection(), ItemIDSet { ids[0] });
    EXPECT_EQ(session->focusedItemID(), std::nullopt);
    // The repaired order is written back as well as held in memory. That write follows the reload,
    // so it is polled for.
    EXPECT_TRUE(pumpUntil([&] {
        return store->submit([](CatalogueStore& s) { return s.loadManualOrder(); }).get()
            == std::vector<ItemID> { ids[2], ids[0] };
    }));
}

// --- Saving ---

TEST_F(SessionTest, SaveAsMovesTheScratchPackage)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg") });
    const QString scratch = *session->scratchURL();
    const QString destination = folder.file(QStringLiteral("Trip.trovella"));
    picker.saveAnswer = destination;
    bool saved = false;
    bool finished = false;
    // Two flags, because a result of false and a callback that never came would otherwise look
    // alike.
    session->saveAs([&](bool result) {
        saved = result;
        finished = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_TRUE(saved);
    EXPECT_EQ(picker.proposedNames, std::vector<QString> { QStringLiteral("Untitled") });
    // An untitled catalogue is moved, so its scratch package must be gone. A copy left behind
    // would look like unsaved work.
    EXPECT_FALSE(QFile::exists(scratch));
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral("/catalog.sqlite")));
    EXPECT_EQ(session->scratchURL(), std::nullopt);
    EXPECT_EQ(session->catalogueName(), QStringLiteral("Trip"));
    EXPECT_EQ(session->itemCount(), 1u);
    EXPECT_FALSE(session->hasUnsavedScratchItems());
    EXPECT_EQ(recents.entries().front().name, QStringLiteral("Trip"));

    // An unsaved catalogue has no folder of its own; a saved one's panel opens beside it.
    picker.saveAnswer.reset();
    finished = false;
    session->saveAs([&](bool) { finished = true; });
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_EQ(picker.proposedFolders, (std::vector<QString> { QString(), QFileInfo(destination).absolutePath() }));
}

TEST_F(SessionTest, SaveAsCopiesADocumentAndReplacesAnExistingPackage)
{
    const QString original = makeCatalogue(QStringLiteral("Original"), { QStringLiteral("a.jpg") });
    const QString existing
        = makeCatalogue(QStringLiteral("Existing"), { QStringLiteral("x.jpg"), QStringLiteral("y.jpg") });
    auto session = makeSession();
    open(*session, original);
    bool finished = false;
    session->saveTo(existing, [&] { finished = true; });
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    // Unlike a scratch package, a document is copied: the original stays where it was while the
    // window goes over to the copy.
    EXPECT_TRUE(QFile::exists(original + QStringLiteral("/catalog.sqlite")));
    EXPECT_EQ(session->catalogueName(), QStringLiteral("Existing"));
    EXPECT_EQ(session->itemCount(), 1u); // the copy of Original, not the old Existing
    // The replacement works through temporary names beside the destination, one for the new copy
    // and one for the package being replaced. After a successful save neither may remain.
    EXPECT_TRUE(QDir(folder.path())
                    .entryList({ QStringLiteral("*.saving-*"), QStringLiteral("*.replaced-*") }, QDir::AllEntries)
                    .isEmpty());
}

TEST_F(SessionTest, SaveToTheOpenPackageOnlyCheckpoints)
{
    const QString package = makeCatalogue(QStringLiteral("Self"), { QStringLiteral("a.jpg") });
    auto session = makeSession();
    open(*session, package);
    auto store = session->store();
    // The open's check of missing files writes its flags: they land before the checkpoint.
    ASSERT_TRUE(pumpUntil([&] { return !session->missingFlags().isChecking(); }));
    // An empty job serves as a barrier: when its future is ready, the writes queued before it are
    // done. A write landing after the checkpoint would leave the log with content again and upset
    // the size check below.
    store->submit([](CatalogueStore&) {}).get();
    bool finished = false;
    // The trailing slash makes the text differ from the path that was opened, so the paths have to
    // be resolved before they are compared. Taken for another package, the catalogue would be
    // copied over itself.
    session->saveTo(package + QStringLiteral("/"), [&] { finished = true; });
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    // The very same store object shows that nothing was closed and opened again.
    EXPECT_EQ(session->store(), store);
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    // QFileInfo reports 0 both for an emptied log and for one that is not there; either way all
    // content is in catalog.sqlite.
    EXPECT_EQ(QFileInfo(package + QStringLiteral("/catalog.sqlite-wal")).size(), 0);
}

TEST_F(SessionTest, SaveRefusesAPackageOpenElsewhere)
{
    const QString other = makeCatalogue(QStringLiteral("Busy"), {});
    auto otherSession = makeSession();
    open(*otherSession, other);
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg") });
    bool finished = false;
    session->saveTo(other, [&] { finished = true; });
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_EQ(session->lastErrorMessage(),
        QStringLiteral("\u201CBusy.trovella\u201D is open in another window \u2014 close it there first."));
    // The refusal must come before the session lets go of its own package: the scratch catalogue
    // is still attached and still counts as unsaved.
    EXPECT_TRUE(session->scratchURL());
    EXPECT_TRUE(session->hasUnsavedScratchItems());
}

// One destination inside the package being saved. The cases vary three things separately: whether
// the package is a document or untitled, how deep the destination lies, and whether its path goes
// through a link.
struct InsideCase {
    const char* what;
    bool scratch; // the untitled catalogue's package, else a document's
    const char* below; // the destination below the package
    bool throughLink; // reached through a symbolic link to the package
};

void PrintTo(const InsideCase& c, std::ostream* out)
{
    *out << c.what;
}

class SaveInsideThePackage : public SessionTest, public testing::WithParamInterface<InsideCase> { };

// A package saved into itself would be copied into its own copy, level after level: it is refused
// before anything is closed, moved or copied, and the window goes on with its catalogue.
TEST_P(SaveInsideThePackage, IsRefusedBeforeAnythingIsCopied)
{
    const InsideCase& c = GetParam();
    auto session = makeSession();
    QString package;
    if (c.scratch) {
        addScratchItems(*session, { QStringLiteral("a.jpg") });
        package = *session->scratchURL();
    } else {
        package = makeCatalogue(QStringLiteral("Trip"), { QStringLiteral("a.jpg") });
        open(*session, package);
    }
    // The folders exist beforehand, so that a destination below them has a real parent. A refusal
    // then comes from lying inside the package and not from a missing directory. It also has to
    // happen before the listing that serves for comparison.
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/sub/deep")));
    // The link lies outside the package, so the text of a destination through it does not begin
    // with the package's path. Only resolving the link shows that the place is inside.
    const QString link = folder.file(QStringLiteral("Link to the package"));
    ASSERT_TRUE(QFile::link(package, link));
    const QStringList before = QDir(package).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const auto store = session->store();

    bool finished = false;
    session->saveTo(
        (c.throughLink ? link : package) + QLatin1Char('/') + QString::fromUtf8(c.below), [&] { finished = true; });
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_EQ(session->lastErrorMessage(),
        QStringLiteral("\u201C%1\u201D can't be saved inside itself \u2014 choose a folder outside it.")
            .arg(QFileInfo(package).fileName()));
    EXPECT_EQ(session->store(), store) << "the catalogue stays open";
    EXPECT_EQ(QDir(package).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // entryList does not descend into subfolders, so the deepest destination folder is looked at
    // separately.
    EXPECT_EQ(
        QDir(package + QStringLiteral("/sub/deep")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {});
    EXPECT_EQ(session->itemCount(), 1u);
    EXPECT_EQ(session->scratchURL().has_value(), c.scratch);
}

INSTANTIATE_TEST_SUITE_P(Destinations, SaveInsideThePackage,
    testing::Values(InsideCase { "a document, just inside", false, "Copy.trovella", false },
        InsideCase { "a document, deeper", false, "sub/deep/Copy.trovella", false },
        InsideCase { "a document, through a link", false, "sub/Copy.trovella", true },
        InsideCase { "the untitled catalogue", true, "Copy.trovella", false },
        InsideCase { "the untitled catalogue, through a link", true, "Copy.trovella", true }));

TEST_F(SessionTest, SaveBesideThePackageThroughALinkIsNotInside)
{
    // A link inside the catalogue's folder does not make a place beside the package lie inside it.
    const QString package = makeCatalogue(QStringLiteral("Trip"), { QStringLiteral("a.jpg") });
    auto session = makeSession();
    open(*session, package);
    // The link points to the folder that contains it: "Here/Trip copy.trovella" resolves to "Trip
    // copy.trovella" right beside the open package. The save has to be judged by that resolved
    // place.
    ASSERT_TRUE(QFile::link(folder.path(), folder.file(QStringLiteral("Here"))));
    bool finished = false;
    session->saveTo(folder.file(QStringLiteral("Here/Trip copy.trovella")), [&] { finished = true; });
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    EXPECT_EQ(session->catalogueName(), QStringLiteral("Trip copy"));
}

TEST_F(SessionTest, FailedSaveReopensTheSource)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg") });
    const QString scratch = *session->scratchURL();
    bool finished = false;
    // The parent folder "missing" is never created, so the save fails on the file system and not
    // by an early refusal. The session has to come back with the same scratch package, its item
    // and its untitled name.
    session->saveTo(folder.file(QStringLiteral("missing/Trip.trovella")), [&] { finished = true; });
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    ASSERT_TRUE(session->lastErrorMessage());
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Save failed: ")));
    EXPECT_EQ(session->scratchURL(), scratch);
    EXPECT_TRUE(session->store());
    EXPECT_EQ(session->itemCount(), 1u);
    EXPECT_EQ(session->catalogueName(), QStringLiteral("Untitled"));
}

TEST_F(SessionTest, SaveIsRefusedDuringLongJobs)
{
    auto session = makeSession();
    // With no store there is nothing to save yet; ensureStore makes saving possible even before
    // any item is added.
    EXPECT_FALSE(session->canSave());
    session->ensureStore();
    EXPECT_TRUE(session->canSave());
    session->state().setImporting(true);
    EXPECT_FALSE(session->canSave());
    // saved starts as true, so the false checked below can only have come from the callback.
    bool answered = false, saved = true;
    session->saveAs([&](bool result) {
        answered = true;
        saved = result;
    });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(saved);
    // The refusal comes before the panel is shown, so the user is not asked for a name that would
    // then go unused.
    EXPECT_TRUE(picker.proposedNames.empty());
}

// --- Lock and comments ---

TEST_F(SessionTest, LockIsStoredInTheCatalogue)
{
    const QString package = makeCatalogue(QStringLiteral("Lockable"), {});
    auto session = makeSession();
    open(*session, package);
    session->toggleLock();
    // The flag is written asynchronously, so it is read back from the package until it appears.
    // Waiting for "1" before the second toggle makes sure that both states reach the database.
    EXPECT_TRUE(pumpUntil([&] { return infoOf(package, QStringLiteral("locked")) == QStringLiteral("1"); }));
    session->toggleLock();
    EXPECT_TRUE(pumpUntil([&] { return infoOf(package, QStringLiteral("locked")) == QStringLiteral("0"); }));
}

TEST_F(SessionTest, CommentsAreWrittenOnceAfterTypingStops)
{
    const QString package = makeCatalogue(QStringLiteral("Commented"), {});
    auto session = makeSession();
    open(*session, package);
    for (const char* text : { "a", "ab", "abc" })
        session->updateCatalogueComments(QString::fromLatin1(text));
    EXPECT_TRUE(session->commentsDirty());
    // The event loop has not run since the edits, so the delayed write cannot have started. The
    // texts "a" and "ab" exist only in the window, and once the delay is over the latest text is
    // what the package holds.
    EXPECT_EQ(infoOf(package, QStringLiteral("comments")), std::nullopt);
    EXPECT_TRUE(pumpUntil([&] { return !session->commentsDirty(); }));
    EXPECT_EQ(infoOf(package, QStringLiteral("comments")), QStringLiteral("abc"));

    // Locked edits are ignored.
    session->toggleLock();
    session->updateCatalogueComments(QStringLiteral("ignored"));
    EXPECT_EQ(session->catalogueComments(), QStringLiteral("abc"));
    EXPECT_FALSE(session->commentsDirty());
}

TEST_F(SessionTest, RefusedCommentsAreReportedAndStayUnsaved)
{
    const QString package = makeCatalogue(QStringLiteral("Refused"), {});
    auto session = makeSession();
    open(*session, package);
    session->store()
        ->submit([](CatalogueStore& s) {
            // Both triggers are needed because the row may be inserted or updated, depending on
            // whether the key exists. QString::arg fills each %1, giving for example "refuseINSERT
            // BEFORE INSERT". The WHEN clause limits the failure to the comments key, so other
            // settings can still be written, and RAISE(ABORT) supplies the text that the error
            // message must contain.
            for (const char* when : { "INSERT", "UPDATE" })
                s.database().execute(QStringLiteral("CREATE TRIGGER refuse%1 BEFORE %1 ON info WHEN NEW.key = "
                                                    "'comments' BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                                         .arg(QString::fromLatin1(when)));
        })
        .get();
    session->updateCatalogueComments(QStringLiteral("lost?"));
    ASSERT_TRUE(pumpUntil([&] { return session->lastErrorMessage().has_value(); }));
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Couldn't save the comments: ")));
    EXPECT_TRUE(session->lastErrorMessage()->contains(QStringLiteral("disk full")));
    // A failed write has to leave the text marked as unsaved, or closing the window would drop it
    // without another attempt.
    EXPECT_TRUE(session->commentsDirty()) << "not counted as saved";

    // The flush on closing tries again and reports again.
    session->setLastErrorMessage(std::nullopt);
    bool flushed = false;
    // The flush calls back even when the write fails. A close that waits for it would otherwise
    // never end.
    session->flushComments([&] { flushed = true; });
    ASSERT_TRUE(pumpUntil([&] { return flushed; }));
    EXPECT_TRUE(session->lastErrorMessage().has_value());
    EXPECT_TRUE(session->commentsDirty());
}

TEST_F(SessionTest, ClosingWritesPendingComments)
{
    const QString package = makeCatalogue(QStringLiteral("Flushed"), {});
    auto session = makeSession();
    open(*session, package);
    session->updateCatalogueComments(QStringLiteral("last words"));
    bool closed = false;
    // Closes straight after the edit, before the typing delay can have run out, so the text
    // reaches the package only if the close writes it itself. The first argument decides whether
    // an untitled catalogue's package is deleted; as the last check shows, it has no such effect
    // on a document.
    session->closeCatalogue(true, [&] { closed = true; });
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_EQ(infoOf(package, QStringLiteral("comments")), QStringLiteral("last words"));
    EXPECT_TRUE(QFile::exists(package)); // a document is never deleted by the close
}

// --- Reset ---

TEST_F(SessionTest, ResetClearsTheCatalogueButKeepsWindowSettings)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg") });
    session->sorting().setSortOrder({ { Branwick::SortField::size, true } });
    // The registration lies inside a group that is closed again before canUndo is asked. The
    // action has to be undoable first, or its absence after the close would prove nothing.
    session->undoManager().beginUndoGrouping();
    session->undoManager().registerUndo([] {});
    session->undoManager().endUndoGrouping();
    ASSERT_TRUE(session->undoManager().canUndo());
    const QString scratch = *session->scratchURL();
    bool closed = false;
    // With true, the scratch package is removed from disk together with the session's items. The
    // sort order is a setting of the window and outlives the catalogue, while the undo actions
    // refer to items that are gone and must be cleared.
    session->closeCatalogue(true, [&] { closed = true; });
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_FALSE(session->store());
    EXPECT_EQ(session->itemCount(), 0u);
    EXPECT_TRUE(session->displayList().empty());
    EXPECT_FALSE(QFile::exists(scratch));
    EXPECT_FALSE(session->undoManager().canUndo());
    EXPECT_EQ(session->sorting().sortOrder(), (SortOrder { { Branwick::SortField::size, true } }));
    EXPECT_TRUE(session->isEmptyUntitled());
}

// Each part forgets its own state when the catalogue goes: none of it may carry over to the next.
TEST_F(SessionTest, ResetLeavesNoAlbumViewFilterOrOrderOfTheOldCatalogue)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") });
    session->albumTree().createAlbum(QStringLiteral("Trip"), std::nullopt);
    // The album appears in the tree only after the event loop has run, and its id is needed for
    // what follows. The membership added below is visible at once, without pumping.
    ASSERT_TRUE(pumpUntil([&] { return !session->albumTree().albums().empty(); }));
    const std::int64_t albumID = session->albumTree().albums().front().id;
    const std::vector<ItemID> ids(session->library().ids().begin(), session->library().ids().end());
    session->albumTree().addMembers(albumID, ids);
    ASSERT_FALSE(session->albumTree().albumMembership().empty());
    session->albumNavigation().setActiveAlbumID(albumID);
    // From here each part is given a state that differs from its default, so that the checks after
    // the close can fail for each one separately. When a part gains new state tied to a catalogue,
    // it belongs in both halves of this test.
    session->displayList().setShuffleOrder(ids);
    session->displayList().setShowsLastImportOnly(true);
    session->displayList().setFacetFilter(
        { Branwick::FacetTerm { Branwick::FacetKind::keyword, QStringLiteral("x") } });
    session->manualOrdering().setLibraryManualOrder(ids);
    session->advancedSearch().setAdvancedSearchVisible(true);

    bool closed = false;
    session->closeCatalogue(true, [&] { closed = true; });
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_TRUE(session->albumTree().albums().empty());
    EXPECT_TRUE(session->albumTree().albumMembership().empty());
    EXPECT_EQ(session->albumNavigation().activeAlbumID(), std::nullopt);
    EXPECT_EQ(session->displayList().shuffleOrder(), std::nullopt);
    EXPECT_FALSE(session->displayList().showsLastImportOnly());
    EXPECT_TRUE(session->displayList().filters().facetFilter.empty());
    EXPECT_TRUE(session->manualOrdering().libraryManualOrder().empty());
    EXPECT_FALSE(session->advancedSearch().isAdvancedSearchVisible());
}

// Until its window lets go of it, an unsaved catalogue counts as left open: should the process die,
// the next launch brings it back instead of letting the sweep delete it.
TEST_F(SessionTest, AnUnsavedCatalogueIsMarkedClosedOnlyWhenItsWindowLetsGoOfIt)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") });
    const QString scratch = *session->scratchURL();
    EXPECT_TRUE(ScratchCatalogues::holdsUnshownWork(scratch));

    bool closed = false;
    // With false the package stays on disk but is marked as closed, so it no longer counts as work
    // that a launch must bring back. Reopening it below restores the mark along with the two
    // items.
    session->closeCatalogue(false, [&] { closed = true; });
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_FALSE(ScratchCatalogues::holdsUnshownWork(scratch));

    // Opened again as it was, it is open again.
    ASSERT_TRUE(CatalogueSession::reserveCatalogueForOpening(scratch));
    bool opened = false;
    session->openCatalogue(
        scratch, false, [&] { opened = true; }, false);
    ASSERT_TRUE(pumpUntil([&] { return opened; }));
    EXPECT_EQ(session->itemCount(), 2u);
    EXPECT_EQ(session->scratchURL(), scratch);
    EXPECT_TRUE(ScratchCatalogues::holdsUnshownWork(scratch));
}

// --- Registry ---

TEST_F(SessionTest, ImportDescriptionsOfAttachedSessions)
{
    EXPECT_EQ(CatalogueSession::runningImportDescriptions(), std::nullopt);
    auto first = makeSession();
    auto second = makeSession();
    auto detached = makeSession();
    first->state().setImporting(true);
    first->state().setImportProgress(ImportProgress { 5, 10 });
    second->state().setImporting(true);
    detached->state().setImporting(true);
    detached->setWindowAttached(false);
    // Attached sessions with a running import are joined by a comma. The first has progress 5 of
    // 10 and says so; the second has none and gets the general wording. The detached one is
    // importing too but is left out. With no import running, the result is nullopt and not an
    // empty text.
    EXPECT_EQ(CatalogueSession::runningImportDescriptions(), QStringLiteral("5 of 10 items, an import in progress"));
}

TEST_F(SessionTest, ScratchCatalogueWithoutAReaderLeavesNothingBehind)
{
    const QString scratch = *ScratchCatalogues::scratchDirectory();
    const QStringList before = packagesIn(scratch);
    // The hook makes every thumbnail reader fail to open. The store creation has to remove the
    // package it began and pass the exception on, leaving the session without a store.
    CatalogueSession::thumbnailReaderFactory() = [](const QString&) -> std::shared_ptr<Branwick::ThumbnailProvider> {
        throw Branwick::SQLiteError(14, QStringLiteral("unable to open database file"), QStringLiteral("open"));
    };
    auto session = makeSession();
    EXPECT_THROW(session->ensureStore(), Branwick::SQLiteError);
    // An empty function stands for the usual reader. The hook is shared by all sessions, so it has
    // to be cleared before the retry below and before other tests run.
    CatalogueSession::thumbnailReaderFactory() = nullptr;
    EXPECT_FALSE(session->store());
    EXPECT_EQ(packagesIn(scratch), before);
    // The next write tries again and works.
    EXPECT_TRUE(session->ensureStore());
    EXPECT_TRUE(session->scratchURL());
}

TEST_F(SessionTest, SelectAllSelectsTheDisplayListAndFocusesItsFirstItem)
{
    auto session = makeSession();
    // With nothing to show, selecting everything has to do nothing: no selection and no focus on
    // an item that does not exist.
    session->selectAll();
    EXPECT_TRUE(session->selection().empty());
    EXPECT_EQ(session->focusedItemID(), std::nullopt);
    addScratchItems(*session, { QStringLiteral("b.jpg"), QStringLiteral("a.jpg") });
    session->selectAll();
    EXPECT_EQ(session->selection().size(), 2u);
    // The first item is the first one displayed, not the first one added. b.jpg was added first,
    // but a.jpg leads the list and gets the focus.
    const Row first = session->displayList().rows().front();
    EXPECT_EQ(session->focusedItemID(), session->library().ids()[first]);
    EXPECT_EQ(session->library().name(first), QStringLiteral("a.jpg"));
}

// --- Items held once ---

namespace {
// What a window shows of its items: every item in item order, and the displayed ids in order.
std::pair<std::vector<MediaItem>, std::vector<ItemID>> shownState(const CatalogueSession& session)
{
    std::vector<MediaItem> items;
    for (Row row : session.itemRows())
        items.push_back(session.library().item(row));
    std::vector<ItemID> displayed;
    // A row is a position in this session's own library and means nothing in another one. Turning
    // rows into ids makes two sessions comparable.
    for (Row row : session.displayList().rows())
        displayed.push_back(session.library().ids()[row]);
    return { items, displayed };
}
} // namespace

TEST_F(SessionTest, ReloadOverAChangedCatalogueMatchesAFreshOpen)
{
    const QString package = makeCatalogue(QStringLiteral("Changing"),
        { QStringLiteral("b.jpg"), QStringLiteral("a10.jpg"), QStringLiteral("a9.jpg"), QStringLiteral("c.jpg") },
        { { QStringLiteral("sortField"), QStringLiteral("name") } });
    auto session = makeSession();
    open(*session, package);
    // The opening's check of the files on disk flags them missing (the catalogue has none).
    ASSERT_TRUE(pumpUntil([&] { return !session->missingFlags().isChecking(); }));
    auto store = session->store();
    QSignalSpy itemsSpy(session.get(), &CatalogueSession::itemsChanged);
    QSignalSpy displaySpy(session.get(), &CatalogueSession::displayItemsChanged);
    // A reload of an unchanged catalogue announces nothing.
    reload(*session);
    EXPECT_EQ(itemsSpy.count(), 0);
    EXPECT_EQ(displaySpy.count(), 0);

    store
        ->submit([&](CatalogueStore& s) {
            const auto rootID = s.loadRoots().front().id;
            // b.jpg is already in the catalogue and is updated, while A1.jpg is added. Together
            // with the deletion and the edits below, one reload meets a new, an updated, a removed
            // and a changed item at once.
            s.upsertItems(pendingItems({ QStringLiteral("A1.jpg"), QStringLiteral("b.jpg") }), rootID);
            const auto items = s.loadItems();
            for (const MediaItem& item : items) {
                if (item.name == QStringLiteral("c.jpg"))
                    s.deleteItems({ item.id });
                if (item.name == QStringLiteral("a9.jpg")) {
                    s.setLabels({ { item.id, { 4 } } });
                    s.setRatings({ { item.id, 5 } });
                    s.setHidden({ item.id }, true);
                }
            }
        })
        .get();
    reload(*session);
    // However many items differ, the reload replaces them in one step and announces it once; a
    // signal for each item would make views rebuild repeatedly.
    EXPECT_EQ(itemsSpy.count(), 1);
    EXPECT_EQ(displaySpy.count(), 1);
    // A check after the reload flags the new items missing; its flags are stored before the
    // second opening. (The reload's own check may not have begun yet under load.)
    bool checked = false;
    ASSERT_TRUE(session->missingFlags().refresh([&] { checked = true; }));
    ASSERT_TRUE(pumpUntil([&] { return checked; }));
    // Waits behind the flags that the check has queued, so that the second session reads them from
    // the database.
    store->submit([](CatalogueStore&) {}).get();

    session->setWindowAttached(false); // so the same package can open in a second window
    auto fresh = makeSession();
    open(*fresh, package);
    // Both have looked at the same disk once the fresh one's check ends.
    ASSERT_TRUE(pumpUntil([&] { return !fresh->missingFlags().isChecking(); }));
    const auto reloaded = shownState(*session);
    EXPECT_EQ(reloaded, shownState(*fresh));
    std::vector<QString> names;
    for (const MediaItem& item : reloaded.first)
        names.push_back(item.name);
    // Names sort without regard to case and with numbers by value: A1 comes before a9, and a9
    // before a10. That puts the edited a9.jpg at position 1, where the next checks look for its
    // label, rating and hidden flag.
    EXPECT_EQ(names, (std::vector<QString> { "A1.jpg", "a9.jpg", "a10.jpg", "b.jpg" }));
    EXPECT_EQ(reloaded.first[1].labels, std::set<int> { 4 });
    EXPECT_EQ(reloaded.first[1].rating, 5);
    EXPECT_TRUE(reloaded.first[1].isHidden);
}

namespace {

// Holds the next reload's read of the catalogue's items on the store's thread until released; the
// reads after it go through. Puts the usual reader back when it goes.
class HeldLibraryRead {
public:
    HeldLibraryRead()
    {
        // The hook is shared by all sessions and captures this object's address. It must not
        // outlive the object, which is why the destructor clears it and copying is forbidden.
        CatalogueSession::itemLibraryLoader() = [this](const QString& path) {
            // Loads before it waits: the held read carries the catalogue as it was at that moment,
            // so later writes make its result out of date.
            auto library = ItemLibrary::load(path);
            if (++m_reads == 1) {
                // Set only after the load has finished, so once held() is true the content of the
                // read is settled and a test may change the database.
                m_held = true;
                // Blocks while the value is still false and returns at once if release() came
                // first, so the order of the two does not matter.
                m_released.wait(false);
            }
            return library;
        };
    }
    ~HeldLibraryRead()
    {
        // Releases before anything else. A test that leaves early through a failed ASSERT would
        // otherwise leave the reading thread blocked for good.
        release();
        CatalogueSession::itemLibraryLoader() = nullptr;
    }
    HeldLibraryRead(const HeldLibraryRead&) = delete;
    HeldLibraryRead& operator=(const HeldLibraryRead&) = delete;

    bool held() const { return m_held; }
    void release()
    {
        // The value has to change before the notification. A woken waiter looks at it again and
        // goes back to sleep if it is still false.
        m_released = true;
        m_released.notify_all();
    }

private:
    std::atomic<int> m_reads { 0 };
    std::atomic<bool> m_held { false };
    std::atomic<bool> m_released { false };
};

} // namespace

TEST_F(SessionTest, AnOlderReloadFinishingLastIsNotApplied)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg") });
    auto store = session->store();
    // The first reload's read is held back until a newer reload, which sees one more item, is done.
    HeldLibraryRead firstRead;
    bool olderDone = false;
    bool newerDone = false;
    // The callbacks of both reloads have to come, including that of the one whose result is thrown
    // away.
    session->reloadFromStore([&](std::exception_ptr) { olderDone = true; });
    ASSERT_TRUE(pumpUntil([&] { return firstRead.held(); }));
    // Completes while the first read is still held. That read knows one item; the reload started
    // next sees two.
    store
        ->submit([&](CatalogueStore& s) {
            s.upsertItems(pendingItems({ QStringLiteral("b.jpg") }), s.loadRoots().front().id);
        })
        .get();
    session->reloadFromStore([&](std::exception_ptr) { newerDone = true; });
    ASSERT_TRUE(pumpUntil([&] { return newerDone; }));
    EXPECT_EQ(session->itemCount(), 2u);
    // The older result with its single item now arrives last. Applying it would take the window
    // back from two items to one, so the counts must stay at two.
    firstRead.release();
    ASSERT_TRUE(pumpUntil([&] { return olderDone; }));
    EXPECT_EQ(session->itemCount(), 2u);
    EXPECT_EQ(session->displayList().size(), 2u);
}

TEST_F(SessionTest, AReloadWhoseItemsGainedOnlyCoordinatesShowsThem)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") });
    const ItemID id = session->library().ids()[session->itemRows().front()];
    const std::uint64_t displayGeneration = session->displayList().generation();
    QSignalSpy itemsSpy(session.get(), &CatalogueSession::itemsChanged);
    // Same items at the same rows but for one field, as a coordinates fill leaves them.
    session->store()->submit([&](CatalogueStore& s) { s.fillCoordinates({ { id, 48.85, 2.35 } }); }).get();
    reload(*session);
    EXPECT_EQ(itemsSpy.count(), 1);
    const std::optional<MediaItem> item = session->library().item(id);
    ASSERT_TRUE(item);
    // Exact comparison works here because SQLite stores a REAL as the same 64-bit floating-point
    // value.
    EXPECT_EQ(item->latitude, 48.85);
    EXPECT_EQ(item->longitude, 2.35);
    EXPECT_NE(session->displayList().generation(), displayGeneration);
}

TEST_F(SessionTest, AReloadComparesWithTheItemsAsTheyStandWhenItLands)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") });
    // The reload reads the unchanged catalogue, then waits.
    HeldLibraryRead read;
    bool reloaded = false;
    session->reloadFromStore([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(pumpUntil([&] { return read.held(); }));
    // Its comparison with the window's items is made (the pool's work is done, its result not yet
    // handed back); then an item changes in the window alone, before the result lands.
    read.release();
    // Waits for the pool's threads without running the event loop, so the finished result cannot
    // be applied yet. This opens the gap in which the edit below is made.
    workPool().waitForDone();
    MediaItem edited = session->library().item(session->itemRows().front());
    edited.rating = 4;
    // The read found rating 0, equal to the window's at that time; now the window holds 4. A
    // reload trusting the earlier comparison would announce nothing, so it has to compare again as
    // it lands, signal once and restore the 0.
    session->mergeImportedItems({ edited });
    QSignalSpy itemsSpy(session.get(), &CatalogueSession::itemsChanged);
    ASSERT_TRUE(pumpUntil([&] { return reloaded; }));
    // The catalogue's items differ from the window's: holders of rows hear of the replacement.
    EXPECT_EQ(itemsSpy.count(), 1);
    EXPECT_EQ(session->library().item(edited.id)->rating, 0);
}

// --- Openings cut short, and one opening at a time ---

namespace {
// The three ways an opening can be interrupted. They differ in who ends it, the destructor or a
// close, and in whether the previous catalogue is still being closed at that moment.
enum class CutShort { destroyedWhileLoading, destroyedWhileClosingThePrevious, closedWhileLoading };

class OpeningCutShortTest : public SessionTest, public testing::WithParamInterface<CutShort> { };
} // namespace

TEST_P(OpeningCutShortTest, ReleasesTheReservationAndLeavesTheWindowEmpty)
{
    const QString package = makeCatalogue(QStringLiteral("Interrupted"), { QStringLiteral("a.jpg") });
    auto session = makeSession();
    if (GetParam() == CutShort::destroyedWhileClosingThePrevious)
        session->ensureStore(); // closing it waits for the store's executor
    ASSERT_TRUE(CatalogueSession::reserveCatalogueForOpening(package));
    bool ended = false;
    session->openCatalogue(package, false, [&] { ended = true; });
    // The window counts as taken from the moment the opening begins, although nothing is loaded
    // yet. Another route looking for an empty window must pass this one over.
    EXPECT_FALSE(session->isEmptyUntitled());

    if (GetParam() == CutShort::closedWhileLoading) {
        ASSERT_TRUE(session->isOpening());
        bool closed = false;
        session->closeCatalogue(true, [&] { closed = true; });
        // Both callbacks are waited for: the close reports its end, and the opening it cut short
        // must still report its own.
        ASSERT_TRUE(pumpUntil([&] { return closed && ended; }));
        EXPECT_FALSE(session->isOpening());
        EXPECT_TRUE(CatalogueSession::pendingOpenPaths().isEmpty());
        // Long enough for the abandoned load to have finished, had it gone on.
        pumpUntil([] { return false; }, 500);
        EXPECT_FALSE(session->store());
        EXPECT_EQ(session->catalogueURL(), std::nullopt);
        EXPECT_TRUE(session->library().empty());
        EXPECT_TRUE(session->isEmptyUntitled());
    } else {
        session.reset();
        // Checked without pumping first: the destructor itself has to give up the reservation,
        // since no later callback could do it for a session that is gone.
        EXPECT_TRUE(CatalogueSession::pendingOpenPaths().isEmpty());
        // The condition is never true, so the loop simply runs for the given time. Work still
        // under way gets the chance to report back, which must not reach the destroyed session.
        pumpUntil([] { return false; }, 300);
    }
    // Any route may open it again.
    auto next = makeSession();
    open(*next, package);
    EXPECT_EQ(next->itemCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, OpeningCutShortTest,
    testing::Values(
        CutShort::destroyedWhileLoading, CutShort::destroyedWhileClosingThePrevious, CutShort::closedWhileLoading),
    [](const testing::TestParamInfo<CutShort>& info) {
        switch (info.param) {
        case CutShort::destroyedWhileLoading:
            return std::string("DestroyedWhileLoading");
        case CutShort::destroyedWhileClosingThePrevious:
            return std::string("DestroyedWhileClosingThePrevious");
        case CutShort::closedWhileLoading:
            return std::string("ClosedWhileLoading");
        }
        // No listed value gets here; the line gives the function a result on every path. A new
        // enumerator needs its own case, because GoogleTest does not accept an empty name.
        return std::string();
    });

TEST_F(SessionTest, ASecondOpeningInTheSameWindowIsRefused)
{
    const QString first = makeCatalogue(QStringLiteral("First"), { QStringLiteral("a.jpg") });
    const QString second
        = makeCatalogue(QStringLiteral("Second"), { QStringLiteral("b.jpg"), QStringLiteral("c.jpg") });
    auto session = makeSession();
    ASSERT_TRUE(CatalogueSession::reserveCatalogueForOpening(first));
    bool firstEnded = false;
    session->openCatalogue(first, false, [&] { firstEnded = true; });
    // Still untitled and empty, but taken.
    EXPECT_FALSE(session->isEmptyUntitled());

    // Reserving works because it concerns the path and not the window. The opening is what gets
    // refused, and it has to release this reservation while leaving the first one alone.
    ASSERT_TRUE(CatalogueSession::reserveCatalogueForOpening(second));
    bool secondEnded = false;
    session->openCatalogue(second, false, [&] { secondEnded = true; });
    // True without any pumping: the refused opening calls back within the call, while the first
    // one is still under way.
    EXPECT_TRUE(secondEnded);
    // The pending list holds resolved paths, so a path has to be resolved in the same way before
    // it is looked up.
    EXPECT_FALSE(CatalogueSession::pendingOpenPaths().contains(CatalogueSession::resolvedPath(second)));
    EXPECT_TRUE(CatalogueSession::pendingOpenPaths().contains(CatalogueSession::resolvedPath(first)));

    ASSERT_TRUE(pumpUntil([&] { return firstEnded; }));
    // Runs on after the first opening has ended, so that a second one that had only been put off
    // would show up in the name and the item count.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(session->catalogueName(), QStringLiteral("First"));
    EXPECT_EQ(session->itemCount(), 1u);
    EXPECT_TRUE(CatalogueSession::pendingOpenPaths().isEmpty());
}

// --- Saving: what the user can still reach, and edits during the save ---

TEST_F(SessionTest, SaveAsWhoseReopeningFailsSaysWhereTheCatalogueIs)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") });
    const QString scratch = *session->scratchURL();
    const QString destination = folder.file(QStringLiteral("Trip.trovella"));
    // Fails only for databases below the destination. The save can therefore put the package in
    // its new place, and the trouble begins when the session tries to open it there.
    CatalogueSession::thumbnailReaderFactory() = [destination](const QString& database) {
        if (database.startsWith(destination))
            throw Branwick::SQLiteError(14, QStringLiteral("unable to open database file"), QStringLiteral("open"));
        return std::make_shared<Branwick::ThumbnailProvider>(database);
    };
    bool finished = false;
    session->saveTo(destination, [&] { finished = true; });
    // The result is kept and the hook cleared before it is asserted. A failed ASSERT leaves the
    // test at once, and the failing factory would then stay in place for the tests that follow.
    const bool ended = pumpUntil([&] { return finished; });
    CatalogueSession::thumbnailReaderFactory() = nullptr;
    ASSERT_TRUE(ended);

    // No empty catalogue where the scratch package was; the window names the real place.
    EXPECT_FALSE(QFileInfo::exists(scratch));
    ASSERT_TRUE(session->lastErrorMessage());
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Save failed: ")));
    EXPECT_TRUE(session->lastErrorMessage()->contains(destination)) << session->lastErrorMessage()->toStdString();
    ASSERT_FALSE(recents.entries().empty());
    // The session could not show the package, but the recent list must lead to it: it is the only
    // place where the catalogue now exists.
    EXPECT_EQ(recents.entries().front().path, destination);
    EXPECT_FALSE(session->hasUnsavedScratchItems());
    EXPECT_FALSE(session->isSaving());
    // Opens the moved database directly, past the session, to show that both items arrived and
    // only the reopening failed.
    auto store = CatalogueStore::open(destination + QStringLiteral("/catalog.sqlite"));
    EXPECT_EQ(store->submit([](CatalogueStore& s) { return s.loadItems().size(); }).get(), 2u);
}

TEST_F(SessionTest, LockAndCommentsRefuseEditsWhileSavingElsewhere)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg") });
    const QString destination = folder.file(QStringLiteral("Saved.trovella"));
    QSignalSpy savingSpy(session.get(), &CatalogueSession::isSavingChanged);
    bool finished = false;
    session->saveTo(destination, [&] { finished = true; });
    EXPECT_TRUE(session->isSaving());
    EXPECT_FALSE(session->canSave());
    // What the window shows during the save is what the catalogue keeps afterwards.
    session->toggleLock();
    session->updateCatalogueComments(QStringLiteral("typed while saving"));
    // Read back right after the two attempts and compared again at the end. An edit accepted on
    // screen during the save but missing from the new package would show up as a difference.
    const bool lockedDuringSave = session->isLocked();
    const QString commentsDuringSave = session->catalogueComments();
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    EXPECT_FALSE(session->isSaving());
    // One signal for the start and one for the end, so a view bound to the property is enabled
    // again after the save.
    EXPECT_EQ(savingSpy.count(), 2);
    EXPECT_EQ(session->isLocked(), lockedDuringSave);
    EXPECT_EQ(session->catalogueComments(), commentsDuringSave);

    // Once saved, both go to the new package.
    session->toggleLock();
    EXPECT_TRUE(pumpUntil([&] { return infoOf(destination, QStringLiteral("locked")) == QStringLiteral("1"); }));
}

TEST_F(SessionTest, ClosingWhileStoreWorkIsQueuedEndsEverythingAndLeavesTheWindowEmpty)
{
    auto session = makeSession();
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") });
    const QString scratch = *session->scratchURL();
    // Holds the store's executor so that what follows queues behind it; opened on every way out.
    std::promise<void> gate;
    // Serves as a scope guard: its deleter frees no memory but fulfils the promise, at the reset
    // below or when the test leaves early. Without that the store's executor would wait forever.
    // It is declared after the session, so it is destroyed first and the gate is open before the
    // session goes.
    std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> opener(
        &gate, [](std::promise<void>* held) { held->set_value(); });
    // Sharing the future lets the lambda holding it be copied, which a plain std::future would not
    // allow.
    session->store()->post([held = gate.get_future().share()](CatalogueStore&) { held.wait(); });

    bool reloaded = false;
    bool closed = false;
    session->reloadFromStore([&](std::exception_ptr) { reloaded = true; });
    session->updateCatalogueComments(QStringLiteral("written by the close"));
    session->closeCatalogue(true, [&] { closed = true; });
    // Opened only after the reload, the edit and the close have all been requested, so that the
    // three overlap for certain. Both callbacks must still arrive, and the late reload must not
    // fill the emptied window again.
    opener.reset();
    ASSERT_TRUE(pumpUntil([&] { return reloaded && closed; }));
    EXPECT_FALSE(session->store());
    EXPECT_TRUE(session->library().empty());
    EXPECT_TRUE(session->isEmptyUntitled());
    EXPECT_FALSE(QFileInfo::exists(scratch));
}
