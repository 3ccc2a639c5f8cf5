// The source commands: proposals for missing files and applying them, resetting a source's folder
// path with its tombstones, removing a source or a folder branch, and the folder actions.

#include "SessionTestSupport.h"
#include "SourceTestSupport.h"

#include "app/import/KnownFile.h"
#include "app/session/DisplayList.h"
#include "app/session/MissingFlags.h"
#include "app/session/SourceAccess.h"
#include "app/session/SourceCommands.h"

#include "Branwick/PathForm.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace Trovella;

namespace {

using Branwick::Date;

MediaItem missingItem(ItemID id, const QString& name, std::optional<std::int64_t> size, std::optional<double> modified)
{
    MediaItem item;
    item.id = id;
    item.rootID = 1;
    item.name = name;
    item.relativePath = QStringLiteral("old/") + name;
    item.fileSize = size;
    if (modified)
        item.modifiedAt = Date { *modified };
    item.isMissing = true;
    return item;
}

// Builds a scan result as if the searched folder were /search. The name is the last path component
// in composed form, so "a/close.jpg" gives "close.jpg", and a path without a slash is its own
// name. Without a date, modifiedAt stays unset.
Branwick::ScannedFile found(
    const QString& relativePath, std::optional<std::int64_t> size, std::optional<double> modified)
{
    Branwick::ScannedFile file;
    file.url = QStringLiteral("/search/") + relativePath;
    file.relativePath = relativePath;
    file.name = Branwick::PathForm::nfc(relativePath.section(QLatin1Char('/'), -1));
    file.fileSize = size;
    if (modified)
        file.modifiedAt = Date { *modified };
    return file;
}

// Keeps the order of the proposals, so comparing the result also checks how they are sorted.
std::vector<ItemID> proposedIDs(const PathProposals& proposals)
{
    std::vector<ItemID> ids;
    for (const PathProposal& proposal : proposals.proposals)
        ids.push_back(proposal.itemID);
    return ids;
}

TEST(PathProposals, OnlyOneToOneMatchesWithinASecondAreProposed)
{
    // Each missing item has its own reason to match or not. Item 1 is 0.8 s away from its file,
    // item 2 is 1.5 s away. Item 3 has two candidates, while 4 and 5 compete for one. Item 6
    // differs in case, and item 7 differs only in how its accent is encoded. Item 8 has no date to
    // compare.
    const std::vector<MediaItem> missing { missingItem(1, "close.jpg", 10, 100), missingItem(2, "late.jpg", 10, 100),
        missingItem(3, "twice.jpg", 10, 100), missingItem(4, "twin.jpg", 10, 100), missingItem(5, "twin.jpg", 10, 100),
        missingItem(6, "CASE.jpg", 10, 100), missingItem(7, QStringLiteral("Cafe\u0301.jpg"), 10, 100),
        missingItem(8, "undated.jpg", 10, std::nullopt) };
    const std::vector<Branwick::ScannedFile> scanned { found("a/close.jpg", 10, 100.8), found("late.jpg", 10, 101.5),
        found("x/twice.jpg", 10, 100), found("y/twice.jpg", 10, 100), found("twin.jpg", 10, 100),
        found("case.jpg", 10, 100), found(QStringLiteral("Caf\u00E9.jpg"), 10, 100), found("undated.jpg", 10, 100) };
    const PathProposals proposals
        = SourceCommands::buildPathProposals(missing, scanned, {}, std::nullopt, QStringLiteral("/search"), "/search");
    // Capital C sorts before small c, so the accented name of item 7 comes ahead of "close.jpg".
    EXPECT_EQ(proposedIDs(proposals), (std::vector<ItemID> { 7, 1 })) << "by name in code points: capitals first";
    // Eight missing items less the two proposed. Ambiguous ones count as unmatched too.
    EXPECT_EQ(proposals.unmatched, 6);
    EXPECT_EQ(proposals.proposals.back().newRelativePath, QStringLiteral("a/close.jpg"));
    // No source was given as destination, so the proposal carries no root ID and the searched
    // folder is offered as a new source instead.
    EXPECT_FALSE(proposals.proposals.back().rootID);
    EXPECT_EQ(proposals.newRootFolder, QStringLiteral("/search"));
    // The identity contains the item IDs in proposal order, so a different set of proposals gives
    // a different identity.
    EXPECT_EQ(proposals.identity(), QStringLiteral("/search-[7, 1]"));
}

TEST(PathProposals, TheDestinationIsTheLowestSourceHoldingTheFolder)
{
    // Sources 5 and 2 both contain /v/Photos/2020. "Lowest" means the smallest ID, not the deepest
    // folder, so 2 wins although 5 is the closer parent.
    std::map<std::int64_t, ImportRoot> roots;
    roots[5] = ImportRoot { 5, QStringLiteral("/v/Photos") };
    roots[2] = ImportRoot { 2, QStringLiteral("/v") };
    roots[9] = ImportRoot { 9, QStringLiteral("/v/Photos2") };
    EXPECT_EQ(SourceCommands::destinationRoot(roots, QStringLiteral("/v/Photos/2020")), 2);
    roots.erase(2);
    EXPECT_EQ(SourceCommands::destinationRoot(roots, QStringLiteral("/v/Photos/2020")), 5);
    // "/v/Photo" is only a text prefix of the remaining source paths and lies inside neither, so
    // there is no destination.
    EXPECT_EQ(SourceCommands::destinationRoot(roots, QStringLiteral("/v/Photo")), std::nullopt);
}

// The first field is a label printed when the case fails. The expected path equals the tombstone
// where nothing should move.
struct RerootCase {
    const char* what;
    QString tombstone;
    QString expected;
};

class Reroot : public testing::TestWithParam<RerootCase> { };

TEST_P(Reroot, MovesTombstonesUnderTheOldFolderToTheNewOne)
{
    // A source may be known by two old folders, its stored path and the one its bookmark resolves
    // to. Tombstones under either are carried over to the single new folder.
    const QSet<QString> result
        = SourceAccess::rerootRemovedPaths({ QStringLiteral("/Volumes/A/Photos"), QStringLiteral("/mnt/bookmarked") },
            QStringLiteral("/Volumes/B/Photos"), { GetParam().tombstone });
    EXPECT_EQ(result, QSet<QString> { GetParam().expected }) << GetParam().what;
}

// Only the old folder's prefix is swapped: "/mnt/bookmarked/a/b.jpg" keeps "/a/b.jpg" and gains
// the new folder in front. The prefix has to end at a path separator or at the end of the path,
// otherwise the Photos2 sibling would be moved as well.
INSTANTIATE_TEST_SUITE_P(Cases, Reroot,
    testing::Values(RerootCase { "a file below", "/Volumes/A/Photos/x.jpg", "/Volumes/B/Photos/x.jpg" },
        RerootCase { "the folder itself", "/Volumes/A/Photos", "/Volumes/B/Photos" },
        RerootCase { "a sibling whose name starts alike", "/Volumes/A/Photos2/y.jpg", "/Volumes/A/Photos2/y.jpg" },
        RerootCase { "another source", "/elsewhere/z.jpg", "/elsewhere/z.jpg" },
        RerootCase { "under the bookmarked path", "/mnt/bookmarked/a/b.jpg", "/Volumes/B/Photos/a/b.jpg" }));

TEST(RelinkPreview, CountsWhatTheFolderHoldsOfTheSource)
{
    QHash<QString, ImportPipeline::KnownFile> known;
    for (const char* path : { "a.jpg", "b.jpg", "c.jpg", "sub/d.jpg" })
        known.insert(QString::fromLatin1(path), ImportPipeline::KnownFile { 1, Date { 1 } });
    // Against the four known files, a.jpg and sub/d.jpg match, while b.jpg and c.jpg are absent.
    // Of the two unknown files only new.jpg counts as new, since removed.jpg has a tombstone. That
    // gives 2 matched, 1 new and 2 missing, in the field order of RelinkPreview.
    std::vector<Branwick::ScannedFile> scanned { found("a.jpg", 999, 5), found("sub/d.jpg", 1, 1),
        found("new.jpg", 1, 1), found("removed.jpg", 1, 1) };
    const RelinkPreview preview = SourceCommands::previewOf(scanned, known, { QStringLiteral("/search/removed.jpg") });
    EXPECT_EQ(preview, (RelinkPreview { 2, 1, 2 })) << "a file of another size or date still counts as matched";
    // The total of 10 is matched plus missing, 7 + 3. The one new file stays out of it because it
    // is not in the catalogue yet.
    const auto [message, informative] = SourceCommands::relinkQuestion({ 7, 1, 3 });
    EXPECT_EQ(message, QStringLiteral("7 of 10 catalogued files found here."));
    EXPECT_EQ(informative,
        QStringLiteral(
            "3 would be marked missing and 1 new file would appear on the next rescan. Use this folder anyway?"));
    EXPECT_TRUE(SourceCommands::relinkQuestion({ 7, 2, 3 }).second.contains(QStringLiteral("2 new files")));
}

// Gives each test a session with a scripted folder panel and helpers that put the same files on
// disk and in the store.
class SourceCommandsTest : public SessionTest {
protected:
    void SetUp() override
    {
        // The services are handed over as pointers to fixture members. The folder picker and the
        // revealer are replaced before the session is constructed from them.
        SessionServices services { &asker, &picker, &scripted, &settings, &recents };
        services.folderPicker = &folders;
        services.revealer = &revealer;
        session = std::make_unique<CatalogueSession>(services);
        session->setWindowAttached(true);
        store = session->ensureStore();
    }
    // Creates the files and catalogues them as one source, returning its ID. Names may contain
    // subfolders, such as "2020/a.jpg".
    std::int64_t addSource(const QString& path, const QStringList& names)
    {
        for (const QString& name : names) {
            QDir().mkpath(QFileInfo(path + QLatin1Char('/') + name).path());
            // Opening for writing is enough to create an empty file; the temporary QFile closes it
            // at the end of the statement.
            QFile(path + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
        }
        // The job captures path and names by reference. Waiting on get() keeps both alive until it
        // has run, and makes sure the rows exist before the reload below.
        const std::int64_t id = store
                                    ->submit([&](CatalogueStore& s) {
                                        const ImportRoot root = s.addRoot(path, ScriptedBookmarks::blob(path));
                                        // What the disk says of each file, as an import would have read it.
                                        std::vector<Branwick::PendingItem> pending = pendingItems(names);
                                        for (Branwick::PendingItem& item : pending) {
                                            const QFileInfo info(path + QLatin1Char('/') + item.relativePath);
                                            item.name = info.fileName();
                                            item.fileSize = info.size();
                                            // Milliseconds divided by 1000.0 keep the fraction of
                                            // a second. The date has to agree with the disk,
                                            // because a search for moved files compares dates
                                            // within a second.
                                            item.modifiedAt
                                                = Date { double(info.lastModified().toMSecsSinceEpoch()) / 1000.0 };
                                        }
                                        s.upsertItems(pending, root.id);
                                        return root.id;
                                    })
                                    .get();
        // The rows were written directly to the store, so the session has to read them again
        // before its library shows them.
        reload(*session);
        return id;
    }
    // Walks the session's rows and returns the first item with this relative path, or 0 if there
    // is none. Two sources can hold the same relative path, so tests should use names that are
    // unique among them.
    ItemID idOf(const QString& relativePath) const
    {
        for (Row row : session->itemRows()) {
            if (session->library().relativePath(row) == relativePath)
                return session->library().ids()[row];
        }
        return 0;
    }
    SourceCommands& commands() const { return session->sourceCommands(); }
    // Hands the command a completion callback and pumps until it has fired; a callback that fires
    // at once works too. A failed ASSERT here returns from this helper only, so the calling test
    // carries on to its own checks.
    template <class Run> void waitFor(Run run)
    {
        bool done = false;
        run([&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }

    // Members are destroyed in reverse order, so the store and session go before the fakes that
    // the session's services point to. Keep the fakes declared first.
    ScriptedBookmarks scripted;
    ScriptedFolderPicker folders;
    std::unique_ptr<CatalogueSession> session;
    std::shared_ptr<CatalogueStore> store;
};

TEST_F(SourceCommandsTest, ResetFolderPathMovesTheSourceAndItsTombstones)
{
    const QString old = folder.makeFolder(QStringLiteral("A/Photos"));
    const std::int64_t id = addSource(old, { "a.jpg", "b.jpg", "c.jpg" });
    const QString moved = folder.makeFolder(QStringLiteral("B/Photos"));
    // The new folder has a.jpg and b.jpg but lacks c.jpg. Of the other two files, gone.jpg is
    // given a tombstone under the old path below, which leaves extra.jpg as the only new one.
    for (const char* name : { "a.jpg", "b.jpg", "gone.jpg", "extra.jpg" })
        QFile(moved + QLatin1Char('/') + QLatin1String(name)).open(QIODevice::WriteOnly);
    store->submit([&](CatalogueStore& s) { s.addRemovedFiles({ old + QStringLiteral("/gone.jpg") }); }).get();

    folders.answers.push_back(moved);
    // Answer 0 goes ahead with the question; in the removal tests, 1 is Cancel.
    asker.answers = { 0 };
    waitFor([&](auto done) { commands().resetFolderPath(id, done); });
    EXPECT_EQ(commands().lastRelinkPreview(), (RelinkPreview { 2, 1, 1 })) << "the moved tombstone is not new";
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked.front().message, QStringLiteral("2 of 3 catalogued files found here."));
    EXPECT_EQ(session->rootsByID().at(id).path, Branwick::PathForm::canonicalPath(moved));
    // The set must hold exactly the moved path. A tombstone left at the old path would fail here
    // as well.
    EXPECT_EQ(store->submit([](CatalogueStore& s) { return s.loadRemovedPaths(); }).get(),
        QSet<QString> { moved + QStringLiteral("/gone.jpg") });
    // The missing flag may be set only after the command has reported completion, so it is polled
    // for.
    ASSERT_TRUE(pumpUntil([&] { return session->library().item(idOf("c.jpg"))->isMissing; }))
        << "what is not at the new place is missing";
}

// The panel opens where the folder is most likely to be now: beside where it was.
TEST_F(SourceCommandsTest, ResetFolderPathOpensBesideWhereTheFolderWas)
{
    const QString old = folder.makeFolder(QStringLiteral("A/Trips/Photos"));
    const std::int64_t id = addSource(old, { "a.jpg" });
    const QString stored = session->rootsByID().at(id).path;
    const QString trips = QFileInfo(stored).absolutePath();

    // Only the disk changes. The catalogue still has the old path, and no panel answer is queued,
    // so both resets in this test end as cancelled.
    ASSERT_TRUE(QDir(trips).rename(QStringLiteral("Photos"), QStringLiteral("Photos 2024")));
    waitFor([&](auto done) { commands().resetFolderPath(id, done); });
    ASSERT_EQ(folders.asked.size(), 1u);
    EXPECT_EQ(folders.asked.back().directory, trips) << "renamed in place";
    EXPECT_EQ(folders.asked.back().prompt, QStringLiteral("Reset Path"));
    EXPECT_EQ(folders.asked.back().message, QStringLiteral("Choose the new location of \u201CPhotos\u201D."));

    // With Trips gone as well, the panel has to climb one level further, to A.
    ASSERT_TRUE(QDir(trips).removeRecursively());
    waitFor([&](auto done) { commands().resetFolderPath(id, done); });
    ASSERT_EQ(folders.asked.size(), 2u);
    EXPECT_EQ(folders.asked.back().directory, QFileInfo(trips).absolutePath()) << "the nearest folder still there";
    EXPECT_EQ(session->rootsByID().at(id).path, stored) << "a cancelled panel changes nothing";
}

TEST_F(SourceCommandsTest, AFolderAnotherSourceHasIsRefusedAndNothingMoves)
{
    const QString mine = folder.makeFolder(QStringLiteral("mine"));
    const QString theirs = folder.makeFolder(QStringLiteral("theirs"));
    const std::int64_t id = addSource(mine, { "a.jpg" });
    addSource(theirs, { "b.jpg" });
    // Calls the relink step directly, without the panel or the question. The callback has to fire
    // on refusal too, or the wait would fail.
    waitFor([&](auto done) { commands().applyRelink(id, theirs, done); });
    EXPECT_EQ(session->lastErrorMessage(), QStringLiteral("Another source already points at that folder."));
    EXPECT_EQ(session->rootsByID().at(id).path, Branwick::PathForm::canonicalPath(mine));
    // The item's own root path is checked besides the source's, as the library reports it
    // separately.
    EXPECT_EQ(session->library().item(idOf("a.jpg"))->rootPath, Branwick::PathForm::canonicalPath(mine));
}

TEST_F(SourceCommandsTest, ProposalsForAFolderOutsideTheSourcesMakeOneSourceForIt)
{
    const QString photos = folder.makeFolder(QStringLiteral("photos"));
    addSource(photos, { "a.jpg", "b.jpg", "c.jpg" });
    const QString elsewhere = folder.makeFolder(QStringLiteral("elsewhere"));
    for (const char* name : { "a.jpg", "b.jpg", "c.jpg" }) {
        // A rename within the same temporary area keeps size and modification time, so the files
        // can still be recognised in their new folder.
        QFile::rename(
            photos + QLatin1Char('/') + QLatin1String(name), elsewhere + QLatin1Char('/') + QLatin1String(name));
    }
    bool checked = false;
    // The files have to be flagged missing first, since the search looks only for items with that
    // flag.
    ASSERT_TRUE(session->missingFlags().refresh([&] { checked = true; }));
    ASSERT_TRUE(pumpUntil([&] { return checked; }));
    ASSERT_EQ(session->counts().missingCount(), 3);

    folders.answers.push_back(elsewhere);
    waitFor([&](auto done) { commands().searchForMissingFiles(done); });
    EXPECT_EQ(folders.asked.front().message, QStringLiteral("Choose the folder to search for the 3 missing files."));
    ASSERT_TRUE(commands().pathProposals());
    ASSERT_EQ(commands().pathProposals()->proposals.size(), 3u);
    EXPECT_TRUE(commands().pathProposals()->newRootFolder);

    // A copy, because applying changes the session's list of proposals.
    const PathProposal first = commands().pathProposals()->proposals.front();
    // Starts at -1 so that a callback never called can be told from one reporting 0 files.
    int applied = -1;
    waitFor([&](auto done) {
        // Applies just one of the three proposals. The inner callback copies done, as it may be
        // called after the outer lambda has returned.
        commands().applyPathProposals({ first }, [&, done](int n) {
            applied = n;
            done();
        });
    });
    EXPECT_EQ(applied, 1);
    ASSERT_TRUE(commands().pathProposals());
    // The first apply created the source for the new folder. The two proposals left must carry its
    // ID, so that applying them reuses it instead of adding another.
    const std::optional<std::int64_t> created = commands().pathProposals()->newRootID;
    ASSERT_TRUE(created);
    for (const PathProposal& left : commands().pathProposals()->proposals)
        EXPECT_EQ(left.rootID, created) << "the rest take the new source";

    waitFor([&](auto done) {
        commands().applyPathProposals(commands().pathProposals()->proposals, [done](int) { done(); });
    });
    EXPECT_FALSE(commands().pathProposals()) << "nothing left, the sheet closes";
    EXPECT_EQ(session->counts().missingCount(), 0);
    // The original source and the one created for the new folder. A source per apply would give 3.
    EXPECT_EQ(session->rootsByID().size(), 2u);
}

TEST_F(SourceCommandsTest, RemovingABranchTombstonesItsItemsAndAWholeSourceGoesWithout)
{
    const QString photos = folder.makeFolder(QStringLiteral("Photos"));
    const std::int64_t id = addSource(photos, { "keep.jpg", "2020/a.jpg", "2020/b.jpg" });
    ASSERT_EQ(commands().itemIDsInFolder(id, QStringLiteral("2020")).size(), 2u);
    asker.answers = { 0 };
    // A folder term is a source ID and a path relative to it. Two of the three items lie under
    // 2020, and the question quotes that count.
    commands().removeFolderFromCatalogue({ id, QStringLiteral("2020") });
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked.front().message, QStringLiteral("Remove 2 items in \u201C2020\u201D?"));
    ASSERT_TRUE(pumpUntil([&] { return session->itemCount() == 1u; }));
    EXPECT_EQ(store->submit([](CatalogueStore& s) { return s.loadRemovedPaths(); }).get().size(), 2);

    // The last folder of the source is the source: it goes without tombstones and without a second question.
    asker.answers = { 0 };
    commands().removeFolderFromCatalogue({ id, QString() });
    ASSERT_TRUE(pumpUntil([&] { return session->rootsByID().empty(); }));
    EXPECT_EQ(asker.asked.back().message, QStringLiteral("Remove 1 item in \u201CPhotos\u201D?"));
    // Still the two from the 2020 branch: removing the whole source neither adds a tombstone for
    // keep.jpg nor clears the earlier ones.
    EXPECT_EQ(store->submit([](CatalogueStore& s) { return s.loadRemovedPaths(); }).get().size(), 2);
    EXPECT_EQ(scripted.openCount(), 0) << "the source's access went with it";
}

TEST_F(SourceCommandsTest, RemovingASourceAlwaysAsks)
{
    const std::int64_t id = addSource(folder.makeFolder(QStringLiteral("Photos")), { "a.jpg" });
    // The question must come even with no window attached, and answer 1 cancels it.
    session->setWindowAttached(false);
    asker.answers = { 1 };
    commands().removeSource(id);
    ASSERT_EQ(asker.asked.size(), 1u);
    // The first 31 characters reach just past the count and the noun, enough to check the singular
    // form.
    EXPECT_EQ(asker.asked.front().informativeText.left(31), QStringLiteral("Its 1 catalogued item leave the"));
    EXPECT_TRUE(session->rootsByID().contains(id)) << "Cancel keeps it";
    EXPECT_TRUE(SourceCommands::removeSourceText(2).startsWith(QStringLiteral("Its 2 catalogued items")));
}

TEST_F(SourceCommandsTest, FolderActionsFilterSelectTitleAndReveal)
{
    const QString photos = folder.makeFolder(QStringLiteral("Photos"));
    const std::int64_t id = addSource(photos, { "top.jpg", "2023/Holidays/Beach/x.jpg", "2023/y.jpg" });
    const QString single = folder.file(QStringLiteral("alone.jpg"));
    QFile(single).open(QIODevice::WriteOnly);
    store
        ->submit([&](CatalogueStore& s) {
            // A source can be a single file. Its root path is the file itself and its only item
            // has an empty relative path, which is why idOf("") finds it below.
            const ImportRoot own = s.addRoot(single, std::nullopt);
            s.upsertItems(pendingItems({ "" }), own.id);
        })
        .get();
    reload(*session);

    const Branwick::FolderTerm year { id, QStringLiteral("2023") };
    // The last argument says whether to extend the filter. The steps go from {2023} to {2023,
    // whole source}, back to {2023} by a plain click, and to empty by clicking the only remaining
    // term again.
    commands().applyFolderFilter(id, QStringLiteral("2023"), false);
    EXPECT_EQ(session->displayList().filters().folderFilter, std::set<Branwick::FolderTerm> { year });
    commands().applyFolderFilter(id, QString(), true);
    EXPECT_EQ(session->displayList().filters().folderFilter.size(), 2u);
    commands().applyFolderFilter(id, QStringLiteral("2023"), false);
    EXPECT_EQ(session->displayList().filters().folderFilter, std::set<Branwick::FolderTerm> { year })
        << "a plain click on one of several keeps it alone";
    commands().applyFolderFilter(id, QStringLiteral("2023"), false);
    EXPECT_TRUE(session->displayList().filters().folderFilter.empty()) << "a second click clears the filter";

    // With subfolders off, selecting 2023 takes y.jpg, which lies directly in it, and leaves out
    // x.jpg two levels down. itemIDsInFolder ignores this setting and returns both.
    session->displayList().setFolderFilterIncludesSubfolders(false);
    commands().selectItemsInFolder(id, QStringLiteral("2023"));
    EXPECT_EQ(session->selection().ids(), ItemIDSet { idOf("2023/y.jpg") });
    EXPECT_EQ(commands().itemIDsInFolder(id, QStringLiteral("2023")).size(), 2u) << "always with subfolders";
    EXPECT_EQ(commands().itemIDsInFolder(Branwick::FolderTerm::looseGroupRootID, QString()), ItemIDSet { idOf("") });
    EXPECT_EQ(commands().itemIDsInFolder(id, QString()).size(), 3u) << "a single-file source counts in the group only";

    // A title shows at most the last two path components. An empty path falls back to the source's
    // folder name, and an ID no source has gets a generic word instead of failing.
    EXPECT_EQ(commands().folderTermTitle(id, QStringLiteral("2023/Holidays/Beach")), QStringLiteral("Holidays/Beach"));
    EXPECT_EQ(commands().folderTermTitle(id, QStringLiteral("2023")), QStringLiteral("2023"));
    EXPECT_EQ(commands().folderTermTitle(id, QString()), QStringLiteral("Photos"));
    EXPECT_EQ(commands().folderTermTitle(-1, QString()), QStringLiteral("Individual Files"));
    EXPECT_EQ(commands().folderTermTitle(999, QString()), QStringLiteral("Source"));

    commands().revealSourceInFinder(id, QStringLiteral("2023"));
    ASSERT_EQ(revealer.calls.size(), 1u);
    EXPECT_EQ(revealer.calls.front(), QList<QUrl> { QUrl::fromLocalFile(photos + QStringLiteral("/2023")) });
}

} // namespace
