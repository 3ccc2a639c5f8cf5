// Opening access to the sources on every reload (moved folders, stale bookmarks, offline volumes,
// lost grants), the path of an item's file, and re-authorising lost sources with one folder pick.

#include "SessionTestSupport.h"
#include "SourceTestSupport.h"

#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/MissingFlags.h"
#include "app/session/SourceAccess.h"

#include "Branwick/PathForm.h"

#include <QDir>
#include <QFile>

using namespace Trovella;

namespace {

// Tests how a session opens its sources, using scripted bookmarks, a scripted folder picker and a
// mount table that a test can change between reloads. Sources are written straight to the store,
// so the session learns of them only at the next reload, which sorts them into open, lost and
// offline ones. Tests then read those sets, the paths in memory and the rows in the store; changes
// the session writes back arrive later and are polled for. A test that needs mounts calls start
// again before adding sources, because that replaces the session and its catalogue.
class SourceAccessTest : public SessionTest {
protected:
    void SetUp() override { start({}); }
    // A session on a new unsaved catalogue; mounts, when given, is its mount table.
    void start(std::function<Branwick::SourceReachability::Mounts()> mounts)
    {
        // Lets go of the earlier catalogue first: this fixture's share of the store, then the
        // session that uses it.
        store.reset();
        session.reset();
        // The session gets the scripted bookmarks in place of the base fixture's real service,
        // which the recents store keeps using.
        SessionServices services { &asker, &picker, &scripted, &settings, &recents };
        services.folderPicker = &folders;
        services.mountTable = std::move(mounts);
        session = std::make_unique<CatalogueSession>(services);
        session->setWindowAttached(true);
        // Creates the unsaved catalogue's store now, so that addSource has somewhere to write.
        store = session->ensureStore();
    }
    // A source at path with one item and the bookmark given (none: no bookmark stored).
    std::int64_t addSource(const QString& path, std::optional<QByteArray> bookmark)
    {
        return store
            ->submit([&](CatalogueStore& s) {
                const ImportRoot root = s.addRoot(path, bookmark);
                s.upsertItems(pendingItems({ QStringLiteral("x.jpg") }), root.id);
                return root.id;
            })
            .get();
    }
    // The session's copy in memory, which can differ from the store's row until a write has
    // landed. Look it up again after a reload instead of keeping the reference.
    const ImportRoot& root(std::int64_t id) const { return session->rootsByID().at(id); }
    SourceAccess& access() const { return session->sourceAccess(); }

    ScriptedBookmarks scripted;
    ScriptedFolderPicker folders;
    Branwick::SourceReachability::Mounts mountTable;
    std::unique_ptr<CatalogueSession> session;
    // Shared with the session, so the test can still query the store's rows directly.
    std::shared_ptr<CatalogueStore> store;
};

TEST_F(SourceAccessTest, EveryReloadSortsTheSourcesByWhatTheirBookmarksSay)
{
    const QString reachable = folder.makeFolder(QStringLiteral("reachable"));
    const QString lost = folder.makeFolder(QStringLiteral("lost"));
    const QString stale = folder.makeFolder(QStringLiteral("stale"));
    const QString offline = QStringLiteral("/media/trovella-unmounted-volume/Photos");
    const std::int64_t open = addSource(reachable, ScriptedBookmarks::blob(reachable));
    // Without a bookmark there is no grant to lose: this source appears neither among the open
    // ones nor among the lost ones.
    const std::int64_t without = addSource(folder.makeFolder(QStringLiteral("plain")), std::nullopt);
    const std::int64_t lostID = addSource(lost, QByteArray("garbage"));
    // The same unreadable bookmark as the lost source. Only the path differs: that folder exists,
    // while this one lies on a volume that is not mounted.
    const std::int64_t offlineID = addSource(offline, QByteArray("garbage"));
    const std::int64_t staleID = addSource(stale, QByteArray("old"));
    // The second value marks the bookmark as stale, although it still resolves to the right
    // folder.
    scripted.answers[QByteArray("old")] = BookmarkService::Resolved { stale, true };
    reload(*session);

    EXPECT_EQ(
        access().activeRootAccess(), (std::map<std::int64_t, QString> { { open, reachable }, { staleID, stale } }));
    EXPECT_EQ(access().grantLostRootIDs(), std::set<std::int64_t> { lostID });
    EXPECT_EQ(session->sourceAccess().offlineRootIDs(), std::set<std::int64_t> { offlineID });
    EXPECT_FALSE(access().grantLostRootIDs().contains(without));
    EXPECT_EQ(root(staleID).bookmark, ScriptedBookmarks::blob(stale)) << "a stale bookmark is made anew";
    // The renewed bookmark is written to the store asynchronously, so the row is read until it
    // changes. The stale source was added last and is therefore at the back.
    EXPECT_TRUE(pumpUntil([&] {
        return store->submit([&](CatalogueStore& s) { return s.loadRoots(); }).get().back().bookmark
            == ScriptedBookmarks::blob(stale);
    }));
    // A reload opens nothing twice: every open access is held once.
    reload(*session);
    // Two are held, for the reachable and the stale source; opening them again without stopping
    // would make it 4.
    EXPECT_EQ(scripted.openCount(), 2);
    session->closeCatalogue(false);
    // Closing ends asynchronously; the session drops its store when it is done.
    ASSERT_TRUE(pumpUntil([&] { return !session->store(); }));
    EXPECT_EQ(scripted.openCount(), 0);
    EXPECT_TRUE(session->sourceAccess().offlineRootIDs().empty());
}

TEST_F(SourceAccessTest, ASourceOnAnUnmountedVolumeIsOfflineNotMissing)
{
    // A folder tree plays the mount root; the mount table says which volumes are mounted now.
    const QString mediaRoot = folder.makeFolder(QStringLiteral("media"));
    const QString volume = folder.makeFolder(QStringLiteral("media/Disk")); // a source that is a volume's own folder
    const QString inside = volume + QStringLiteral("/Photos"); // a source inside a volume
    QDir().mkpath(inside);
    for (const QString& at : { volume, inside })
        QFile(at + QStringLiteral("/x.jpg")).open(QIODevice::WriteOnly);
    // Folders below a root count as volumes, and points lists those mounted at the moment.
    mountTable.roots = { mediaRoot };
    mountTable.points = { QStringLiteral("/"), volume };
    // The function returns the member's current value on each call, so later changes to mountTable
    // reach this session without another start.
    start([this] { return mountTable; });
    scripted.answers[QByteArray("volume")] = BookmarkService::Resolved { volume, false };
    const std::int64_t whole = addSource(volume, QByteArray("volume"));
    const std::int64_t part = addSource(inside, ScriptedBookmarks::blob(inside));
    reload(*session);
    // Both must be open first, or the unmounting below would not test sources that are already
    // open.
    ASSERT_EQ(access().activeRootAccess().size(), 2u);

    // Unmounted: the volume's folder is left behind empty, and its bookmark finds another object
    // there (another device), which it reports as a stale bookmark of the same path.
    QDir(volume).removeRecursively();
    QDir().mkpath(volume);
    mountTable.points = { QStringLiteral("/") };
    scripted.answers[QByteArray("volume")] = BookmarkService::Resolved { volume, true };
    // Access from the previous reload is still held here, so this covers sources that go offline
    // while open.
    reload(*session);
    EXPECT_EQ(session->sourceAccess().offlineRootIDs(), (std::set<std::int64_t> { whole, part }))
        << "open sources whose volume went away";

    // Resolved afresh from the bookmarks, as at the next opening: neither is opened, nor is the
    // volume's bookmark made anew from the folder left behind.
    access().releaseRootAccess();
    // Cleared so that the check below sees only bookmarks made from here on.
    scripted.created.clear();
    reload(*session);
    EXPECT_TRUE(access().activeRootAccess().empty());
    EXPECT_TRUE(access().grantLostRootIDs().empty());
    EXPECT_EQ(session->sourceAccess().offlineRootIDs(), (std::set<std::int64_t> { whole, part }));
    EXPECT_TRUE(scripted.created.empty());
    // A bookmark renewed now would describe the empty folder and lose the link to the real volume.
    EXPECT_EQ(root(whole).bookmark, QByteArray("volume"));
    bool checked = false;
    session->missingFlags().refresh([&] { checked = true; });
    ASSERT_TRUE(pumpUntil([&] { return checked; }));
    // The files really are gone from disk at this point, so a check that ignored the offline state
    // would flag them.
    for (Row row : session->itemRows())
        EXPECT_FALSE(session->library().flags()[row] & ItemFlag::missing)
            << "items of an offline volume are not missing";

    // Mounted again: both are reachable at the next reload.
    for (const QString& at : { volume, inside }) {
        QDir().mkpath(at);
        QFile(at + QStringLiteral("/x.jpg")).open(QIODevice::WriteOnly);
    }
    // The table and the bookmark's answer must both change back; the folders alone do not make the
    // volume mounted.
    mountTable.points = { QStringLiteral("/"), volume };
    scripted.answers[QByteArray("volume")] = BookmarkService::Resolved { volume, false };
    reload(*session);
    EXPECT_TRUE(session->sourceAccess().offlineRootIDs().empty());
    EXPECT_EQ(access().activeRootAccess().size(), 2u);
}

TEST_F(SourceAccessTest, AMovedSourceIsFollowedInMemoryAndInTheCatalogue)
{
    const QString moved = folder.makeFolder(QStringLiteral("new place"));
    // Only a path: this folder is never created, so the source can be found through its bookmark
    // alone.
    const QString old = folder.file(QStringLiteral("old place"));
    const std::int64_t id = addSource(old, QByteArray("moved"));
    // Not stale, so the move has to be noticed from the differing path.
    scripted.answers[QByteArray("moved")] = BookmarkService::Resolved { moved, false };
    reload(*session);
    EXPECT_EQ(root(id).path, moved);
    // Items carry their source's path themselves, so the library has to be updated along with the
    // root.
    EXPECT_EQ(session->library().item(session->library().ids()[session->itemRows().front()])->rootPath, moved);
    EXPECT_EQ(access().fileURL(id, QStringLiteral("x.jpg")), moved + QStringLiteral("/x.jpg"));
    // The store is updated asynchronously and holds the path in canonical form, hence the polling
    // and the conversion.
    EXPECT_TRUE(pumpUntil([&] {
        return store->submit([&](CatalogueStore& s) { return s.loadRoots(); }).get().front().path
            == Branwick::PathForm::canonicalPath(moved);
    }));
}

TEST_F(SourceAccessTest, AMoveTheCatalogueRefusesLeavesTheOldPathInMemoryToo)
{
    // The bookmark leads to the folder of another source: the catalogue refuses the move.
    const QString taken = folder.makeFolder(QStringLiteral("taken"));
    const QString old = folder.file(QStringLiteral("gone"));
    // It needs no bookmark to stand in the way: its row already occupies the path.
    addSource(taken, std::nullopt);
    const std::int64_t id = addSource(old, QByteArray("into taken"));
    scripted.answers[QByteArray("into taken")] = BookmarkService::Resolved { taken, false };
    reload(*session);
    // The store answers asynchronously, so the path in memory is given time to settle on the old
    // one.
    EXPECT_TRUE(pumpUntil([&] { return root(id).path == Branwick::PathForm::canonicalPath(old); }));
}

TEST_F(SourceAccessTest, AFilePathNeverLeadsOutsideItsSource)
{
    const QString source = folder.makeFolder(QStringLiteral("source"));
    const std::int64_t id = addSource(source, std::nullopt);
    reload(*session);
    // The file does not exist: the path is built from the source and the relative path without
    // needing it on disk.
    EXPECT_EQ(access().fileURL(id, QStringLiteral("a/b.jpg")), source + QStringLiteral("/a/b.jpg"));
    EXPECT_EQ(access().fileURL(id, QString()), source) << "a single-file source is its own file";
    // A step up, a path that goes down one folder and up two and so ends above the source, and an
    // absolute path.
    for (const QString& escaping :
        { QStringLiteral("../b.jpg"), QStringLiteral("a/../../b.jpg"), QStringLiteral("/etc/passwd") })
        EXPECT_FALSE(access().fileURL(id, escaping)) << escaping.toStdString();
    // An id that belongs to no source gives no path.
    EXPECT_FALSE(access().fileURL(id + 100, QStringLiteral("b.jpg")));
}

// Paths of lost sources and the folder to propose, or none when no useful folder covers them.
struct AncestorCase {
    std::vector<QString> paths;
    std::optional<QString> expected;
};

class CommonAncestor : public testing::TestWithParam<AncestorCase> { };

TEST_P(CommonAncestor, ProposesTheFolderThatCoversEveryLostSource)
{
    EXPECT_EQ(SourceAccess::commonAncestorPath(GetParam().paths), GetParam().expected);
}

// The proposal lies strictly above every path. For /Volumes/Share/Photos and its subfolder 2020 it
// is /Volumes/Share, not Photos itself. Paths that meet only at the root, like /Photos alone, give
// none, and so does an empty list. A trailing slash is ignored: /a/b/ counts as /a/b, which gives
// /a.
INSTANTIATE_TEST_SUITE_P(Paths, CommonAncestor,
    testing::Values(AncestorCase { { "/Volumes/Share/Photos" }, QStringLiteral("/Volumes/Share") },
        AncestorCase {
            { "/Volumes/Share/Photos/2019", "/Volumes/Share/Photos/2020" }, QStringLiteral("/Volumes/Share/Photos") },
        AncestorCase { { "/Volumes/Share/Photos", "/Volumes/Share/Photos/2020" }, QStringLiteral("/Volumes/Share") },
        AncestorCase { { "/Volumes/Disk/Photos", "/Users/Shared/Pictures" }, std::nullopt },
        AncestorCase { { "/Photos" }, std::nullopt }, AncestorCase { {}, std::nullopt },
        AncestorCase { { "/a/b/", "/a/b/c" }, QStringLiteral("/a") }));

TEST_F(SourceAccessTest, ReauthorisingRestoresTheLostSourcesInsideTheChosenFolder)
{
    const QString one = folder.makeFolder(QStringLiteral("Share/Photos"));
    const QString two = folder.makeFolder(QStringLiteral("Share/Photos/2020"));
    const QString near = folder.makeFolder(QStringLiteral("Share/Photo"));
    const QString elsewhere = folder.makeFolder(QStringLiteral("Elsewhere"));
    // All four folders exist but their bookmarks do not resolve, so the reload counts each as
    // lost.
    const std::int64_t a = addSource(one, QByteArray("lost a"));
    const std::int64_t b = addSource(two, QByteArray("lost b"));
    addSource(near, QByteArray("lost c"));
    addSource(elsewhere, QByteArray("lost d"));
    reload(*session);
    ASSERT_EQ(access().grantLostRootIDs().size(), 4u);

    // The folder panel opens on the common folder; its name is a prefix of a sibling's.
    folders.answers.push_back(one);
    // The answer is queued beforehand because the panel is asked during this call, which also
    // restores the sources before it returns.
    access().reauthorizeSources();
    ASSERT_EQ(folders.asked.size(), 1u);
    // Share and Elsewhere meet only in the temporary folder itself, so the panel starts there.
    EXPECT_EQ(folders.asked.front().directory, Branwick::PathForm::canonicalPath(folder.path()));
    EXPECT_EQ(folders.asked.front().prompt, QStringLiteral("Re-authorize"));
    // The chosen folder covers itself and its subfolder 2020; Share/Photo and Elsewhere lie
    // outside it and stay lost.
    EXPECT_EQ(access().grantLostRootIDs().size(), 2u);
    EXPECT_TRUE(access().activeRootAccess().contains(a));
    EXPECT_TRUE(access().activeRootAccess().contains(b));
    // The one access left belongs to source a, whose path is the chosen folder; 2 would mean the
    // pick's access was still held.
    EXPECT_EQ(scripted.open[Branwick::PathForm::canonicalPath(one)], 1) << "the folder's own access was stopped";
}

TEST_F(SourceAccessTest, TheLostGrantAlertCountsTheSourcesAndLeadsToTheFolderPanel)
{
    EXPECT_EQ(SourceAccess::lostGrantMessage(1), QStringLiteral("Access to 1 source was lost."));
    EXPECT_EQ(SourceAccess::lostGrantMessage(3), QStringLiteral("Access to 3 sources was lost."));
    addSource(folder.makeFolder(QStringLiteral("Share/Photos")), QByteArray("garbage"));
    reload(*session);
    // The index of the button to press, here the first one, which re-authorises.
    asker.answers = { 0 };
    access().presentLostGrantAlert();
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(
        asker.asked.front().buttons, (QStringList { QStringLiteral("Re-authorize\u2026"), QStringLiteral("Later") }));
    // The press led to the folder panel; "Later" would have left this list empty.
    EXPECT_EQ(folders.asked.size(), 1u);
}

} // namespace
