// Folder watching: which sources are due, which files count as new, the loop paced by a clock the
// test moves, automatic import, the per-source settings that steer it, and the change monitor that
// spares unchanged folders a scan.

#include "SessionTestSupport.h"
#include "SourceTestSupport.h"

#include "app/session/FolderChangeMonitor.h"
#include "app/session/FolderWatcher.h"
#include "app/session/ImportJobs.h"
#include "app/session/SourceSettings.h"

#include "Branwick/PathForm.h"

#include <QDir>
#include <QFile>

using namespace Trovella;

namespace {

using Branwick::Date;

// One row of the due rule. A source missing from lastCheck has not been checked before, and due
// lists the expected ids in order.
struct DueCase {
    const char* what;
    std::map<std::int64_t, double> lastCheck; // seconds before now
    std::map<std::int64_t, WatchInterval> intervals;
    std::vector<std::int64_t> due;
};

class DueSources : public testing::TestWithParam<DueCase> { };

TEST_P(DueSources, AreTheWatchedOnesWhoseIntervalHasPassed)
{
    const Date now { 1000000 };
    std::map<std::int64_t, Date> last;
    // The table gives ages, which are turned into points in time before the fixed now: an age of
    // 60 becomes 999940.
    for (const auto& [id, ago] : GetParam().lastCheck)
        last[id] = Date { now.secondsSince1970 - ago };
    EXPECT_EQ(FolderWatcher::rootsDueForWatchCheck(now, last, GetParam().intervals), GetParam().due) << GetParam().what;
}

// The bound is inclusive: with a one-minute interval an age of 60 seconds is due and 59.5 is not.
// A source without an earlier check is due at once unless its interval is never.
INSTANTIATE_TEST_SUITE_P(Cases, DueSources,
    testing::Values(DueCase { "never checked", {}, { { 2, WatchInterval::everyMinute } }, { 2 } },
        DueCase { "exactly one interval ago", { { 2, 60 } }, { { 2, WatchInterval::everyMinute } }, { 2 } },
        DueCase { "not yet", { { 2, 59.5 } }, { { 2, WatchInterval::everyMinute } }, {} },
        DueCase { "five minutes wait for theirs", { { 3, 120 } }, { { 3, WatchInterval::everyFiveMinutes } }, {} },
        DueCase { "never watched", {}, { { 4, WatchInterval::never } }, {} },
        DueCase { "ascending ids", {}, { { 9, WatchInterval::everyMinute }, { 1, WatchInterval::everyFiveMinutes } },
            { 1, 9 } }),
    [](const testing::TestParamInfo<DueCase>& info) { return "Case" + std::to_string(info.index); });

TEST(FolderWatcherRules, TheLoopPausesForTheShortestIntervalInUse)
{
    // No sources and only unwatched sources both give no interval, which means there is nothing to
    // loop for.
    EXPECT_EQ(FolderWatcher::shortestWatchInterval({}), std::nullopt);
    EXPECT_EQ(FolderWatcher::shortestWatchInterval({ { 1, WatchInterval::never } }), std::nullopt);
    // The one-minute source sets the pace for the five-minute one too, and never takes no part in
    // the minimum.
    EXPECT_EQ(FolderWatcher::shortestWatchInterval({ { 1, WatchInterval::everyFiveMinutes },
                  { 2, WatchInterval::everyMinute }, { 3, WatchInterval::never } }),
        60);
}

// Builds a scan result without touching the disk. The default size of 100 and date of 5000 are the
// very bounds the criteria below use, so they test equality.
Branwick::ScannedFile scanned(const QString& relativePath, Branwick::MediaKind kind = Branwick::MediaKind::image,
    std::optional<std::int64_t> size = 100, std::optional<double> modified = 5000)
{
    Branwick::ScannedFile file;
    file.url = QStringLiteral("/photos/") + relativePath;
    file.relativePath = relativePath;
    file.name = relativePath.section(QLatin1Char('/'), -1);
    file.kind = kind;
    file.fileSize = size;
    // Without a value the date stays unset, which stands for a file whose date could not be told.
    if (modified)
        file.modifiedAt = Date { *modified };
    return file;
}

// The expected files are listed in scan order, since the filter is compared as a sequence and not
// as a set.
struct NewFileCase {
    const char* what;
    std::optional<ImportCriteria> criteria;
    std::vector<QString> kept;
};

class NewFiles : public testing::TestWithParam<NewFileCase> { };

TEST_P(NewFiles, AreTheUnknownUntombstonedFilesTheCriteriaAdmit)
{
    // known.jpg is excluded by its path relative to the source and gone.jpg by its full path, so
    // both are missing from each expectation whatever the criteria are.
    const std::vector<Branwick::ScannedFile> files { scanned("known.jpg"), scanned("gone.jpg"), scanned("Beach.jpg"),
        scanned("sub/deep.jpg"), scanned("clip.mov", Branwick::MediaKind::video),
        scanned("unknown size.jpg", Branwick::MediaKind::image, std::nullopt, std::nullopt) };
    std::vector<QString> kept;
    for (const Branwick::ScannedFile& file : FolderWatcher::newFilesPassingCriteria(
             files, { QStringLiteral("known.jpg") }, { QStringLiteral("/photos/gone.jpg") }, GetParam().criteria))
        kept.push_back(file.relativePath);
    EXPECT_EQ(kept, GetParam().kept) << GetParam().what;
}

// Lets a table row change just the fields it is about and leave the others at their defaults.
ImportCriteria criteria(std::function<void(ImportCriteria&)> set)
{
    ImportCriteria value;
    set(value);
    return value;
}

// No criteria let everything new through, while a kind set that is present but empty admits
// nothing. A file of unknown size or date fails as soon as a bound on that value is set.
INSTANTIATE_TEST_SUITE_P(Cases, NewFiles,
    testing::Values(
        NewFileCase { "no criteria", std::nullopt, { "Beach.jpg", "sub/deep.jpg", "clip.mov", "unknown size.jpg" } },
        NewFileCase { "no subfolders", criteria([](ImportCriteria& c) { c.includeSubfolders = false; }),
            { "Beach.jpg", "clip.mov", "unknown size.jpg" } },
        NewFileCase { "a name fragment in any case",
            criteria([](ImportCriteria& c) { c.nameContains = QStringLiteral("beach"); }), { "Beach.jpg" } },
        NewFileCase { "an empty kind set admits nothing", criteria([](ImportCriteria& c) { c.kinds.emplace(); }), {} },
        NewFileCase { "a size of its own unknown never passes a minimum",
            criteria([](ImportCriteria& c) { c.minFileSize = 100; }), { "Beach.jpg", "sub/deep.jpg", "clip.mov" } },
        NewFileCase { "a date equal to the bound passes",
            criteria([](ImportCriteria& c) { c.modifiedAfter = Date { 5000 }; }),
            { "Beach.jpg", "sub/deep.jpg", "clip.mov" } }),
    [](const testing::TestParamInfo<NewFileCase>& info) { return "Case" + std::to_string(info.index); });

// Gives each test an attached session with one real source folder, not yet watched, whose only
// file is already catalogued. Time moves only when a test advances the clock.
class FolderWatcherTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionServices services = SessionTest::services();
        services.clock = &clock;
        session = std::make_unique<CatalogueSession>(services);
        session->setWindowAttached(true);
        store = session->ensureStore();
        source = folder.makeFolder(QStringLiteral("watched"));
        touch(QStringLiteral("old.jpg"));
        // Root and item are stored in one step, and get() waits for it, so the reload below finds
        // both.
        rootID = store
                     ->submit([&](CatalogueStore& s) {
                         const ImportRoot root = s.addRoot(source, std::nullopt);
                         s.upsertItems(pendingItems({ "old.jpg" }), root.id);
                         return root.id;
                     })
                     .get();
        reload(*session);
    }
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    void touch(const QString& name) { QFile(source + QLatin1Char('/') + name).open(QIODevice::WriteOnly); }
    FolderWatcher& watcher() const { return session->folderWatcher(); }
    // No entry gives nullopt, so a test can tell a missing badge from a count of zero.
    std::optional<int> count() const
    {
        const auto found = watcher().newFileCounts().find(rootID);
        return found == watcher().newFileCounts().end() ? std::nullopt : std::optional<int>(found->second);
    }
    // Lets a tick that started end.
    void settle()
    {
        // Events already queued are handled first; otherwise a tick that has not begun yet could
        // be taken for one that has ended.
        QCoreApplication::processEvents();
        ASSERT_TRUE(pumpUntil([&] { return !watcher().isTickRunning(); }));
    }

    // Declared before the session, so it is destroyed after it and the session's pointer to it
    // stays valid.
    ManualClock clock;
    std::unique_ptr<CatalogueSession> session;
    std::shared_ptr<CatalogueStore> store;
    QString source;
    std::int64_t rootID = 0;
};

TEST_F(FolderWatcherTest, WatchingTicksAtOnceThenAfterEachPause)
{
    EXPECT_FALSE(watcher().loopInterval()) << "no source watched, no loop";
    touch(QStringLiteral("new.jpg"));
    setWatchInterval(session->state(), session->folderWatcher(), WatchInterval::everyMinute, rootID);
    EXPECT_EQ(watcher().loopInterval(), 60);
    // The clock has not moved yet, so this first count comes from a tick that did not wait for a
    // pause.
    ASSERT_TRUE(pumpUntil([&] { return count() == 1; }));
    settle();
    EXPECT_EQ(clock.pendingAlarms(), std::vector<double> { 60 });

    touch(QStringLiteral("newer.jpg"));
    // 59 seconds leave the alarm at 60 waiting, and the one second added below sets it off.
    clock.advance(59);
    settle();
    EXPECT_EQ(count(), 1) << "the pause is not over";
    clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return count() == 2; }));

    setWatchInterval(session->state(), session->folderWatcher(), WatchInterval::never, rootID);
    EXPECT_FALSE(count()) << "turning watching off drops the badge";
    EXPECT_FALSE(watcher().loopInterval());
    EXPECT_TRUE(clock.pendingAlarms().empty());
}

TEST_F(FolderWatcherTest, TombstonedAndCataloguedFilesAreNotNew)
{
    touch(QStringLiteral("removed.jpg"));
    store
        ->submit([&](CatalogueStore& s) {
            // A tombstone holds the full path of the file, not its path inside the source.
            s.addRemovedFiles({ Branwick::PathForm::canonicalPath(source) + QStringLiteral("/removed.jpg") });
        })
        .get();
    bool done = false;
    // The interval goes straight into the roots and the check is called by hand, so its end can be
    // awaited through the callback.
    session->modifyRoots([&](auto& roots) { roots[rootID].watchInterval = WatchInterval::everyMinute; });
    watcher().checkWatchedRoots([&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_FALSE(count());
    // Shows that the check did run, so the missing badge means nothing new was found and not that
    // the source was passed over.
    EXPECT_TRUE(watcher().lastWatchCheck().contains(rootID));
}

TEST_F(FolderWatcherTest, TicksWaitWhileTheCatalogueIsLocked)
{
    touch(QStringLiteral("new.jpg"));
    session->toggleLock();
    // setWatchInterval is refused while the catalogue is locked, so the interval is written to the
    // roots directly.
    session->modifyRoots([&](auto& roots) { roots[rootID].watchInterval = WatchInterval::everyMinute; });
    bool done = false;
    watcher().checkWatchedRoots([&] { done = true; });
    // The callback has run before the call returned. No check time is recorded below, so the
    // source is still due later.
    EXPECT_TRUE(done);
    EXPECT_FALSE(count());
    EXPECT_FALSE(watcher().lastWatchCheck().contains(rootID));
}

TEST_F(FolderWatcherTest, AutomaticImportQueuesTheFolderOncePerFile)
{
    touch(QStringLiteral("new.jpg"));
    setWatchInterval(session->state(), session->folderWatcher(), WatchInterval::everyMinute, rootID);
    ASSERT_TRUE(pumpUntil([&] { return count() == 1; }));
    settle();
    setWatchAutoImport(session->state(), session->folderWatcher(), true, rootID);
    EXPECT_FALSE(count()) << "turning automatic import on drops the badge";
    // Each file is noted once it has been offered for import, and new.jpg is the only one here.
    ASSERT_TRUE(pumpUntil([&] { return watcher().autoImportAttempted().size() == 1; }));
    EXPECT_FALSE(count());
    // The job may have started already or may still wait in the queue, and either is accepted.
    EXPECT_TRUE(session->jobQueue().hasRunningJob() || !session->jobQueue().pending().empty());
}

TEST_F(FolderWatcherTest, ImportingNewFilesSaysYesOnlyWhenSomethingIsQueued)
{
    // Only the catalogued old.jpg lies in the folder, so a yes does not depend on a new file being
    // there.
    EXPECT_TRUE(watcher().importNewFiles(rootID, false));
    QDir(source).removeRecursively();
    EXPECT_FALSE(watcher().importNewFiles(rootID, false)) << "a folder that is not there queues nothing";
    EXPECT_FALSE(watcher().importNewFiles(rootID + 1, false));
}

TEST_F(FolderWatcherTest, SettingsAreRefusedWhileLockedAndForUnknownSources)
{
    session->toggleLock();
    setWatchInterval(session->state(), session->folderWatcher(), WatchInterval::everyMinute, rootID);
    setRootCriteria(session->state(), session->folderWatcher(),
        criteria([](ImportCriteria& c) { c.nameContains = QStringLiteral("x"); }), rootID);
    EXPECT_EQ(session->rootsByID().at(rootID).watchInterval, WatchInterval::never);
    EXPECT_FALSE(session->rootsByID().at(rootID).criteria);
    session->toggleLock();
    setWatchInterval(session->state(), session->folderWatcher(), WatchInterval::everyMinute, rootID + 5);
    EXPECT_FALSE(watcher().loopInterval());
    // Criteria that restrict nothing are stored as none.
    setRootCriteria(session->state(), session->folderWatcher(), ImportCriteria {}, rootID);
    EXPECT_FALSE(session->rootsByID().at(rootID).criteria);
    setRootCriteria(session->state(), session->folderWatcher(),
        criteria([](ImportCriteria& c) { c.includeSubfolders = false; }), rootID);
    // The write reaches the store on its own time, so the stored root is polled instead of being
    // read once.
    ASSERT_TRUE(pumpUntil([&] {
        return store->submit([](CatalogueStore& s) { return s.loadRoots(); }).get().front().criteria.has_value();
    }));
}

TEST_F(FolderWatcherTest, TheWatchStopsWithItsSession)
{
    setWatchInterval(session->state(), session->folderWatcher(), WatchInterval::everyMinute, rootID);
    settle();
    ASSERT_FALSE(clock.pendingAlarms().empty());
    session.reset();
    EXPECT_TRUE(clock.pendingAlarms().empty());
    // Ten minutes pass with the session gone. An alarm or queued call left behind would now reach
    // into a destroyed watcher.
    clock.advance(600);
    QCoreApplication::processEvents();
}

// The folder is declared first so that the monitor, destroyed before it, lets go of its watches
// while the folder still exists.
class FolderChangeMonitorTest : public testing::Test {
protected:
    TemporaryFolder folder;
    FolderChangeMonitor monitor;
};

TEST_F(FolderChangeMonitorTest, AFolderIsChangedUntilSeenAndAgainAfterAChange)
{
    if (!monitor.available())
        GTEST_SKIP() << "no inotify here";
    const QString watched = folder.makeFolder(QStringLiteral("a/b"));
    monitor.follow({ { 1, folder.path() } });
    EXPECT_TRUE(monitor.changedSince(1)) << "until the watches stand, every look is a scan";
    ASSERT_TRUE(pumpUntil([&] { return monitor.isWatching(1); }));
    // Marked only once the watches stand, since a change made before that would not have been
    // noticed.
    monitor.markSeen(1);
    EXPECT_FALSE(monitor.changedSince(1));
    QFile(watched + QStringLiteral("/new.jpg")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(pumpUntil([&] { return monitor.changedSince(1); })) << "a change two folders down counts";
    // Following an empty set drops the source and gives its watches back.
    monitor.follow({});
    EXPECT_EQ(monitor.watchCount(), 0);
}

TEST_F(FolderChangeMonitorTest, MoreFoldersThanTheBudgetFallBackToScanning)
{
    // The folder itself and its two subfolders need three watches, one more than this budget of
    // two.
    FolderChangeMonitor small(2);
    if (!small.available())
        GTEST_SKIP() << "no inotify here";
    folder.makeFolder(QStringLiteral("one"));
    folder.makeFolder(QStringLiteral("two"));
    small.follow({ { 1, folder.path() } });
    ASSERT_TRUE(pumpUntil([&] { return small.isPolling(1); }));
    EXPECT_FALSE(small.isWatching(1));
    small.markSeen(1);
    // For a source that is polled, marking it as seen has no effect: it reports a change at each
    // look, so it is scanned each time.
    EXPECT_TRUE(small.changedSince(1));
    EXPECT_EQ(small.watchCount(), 0) << "the watches of a source given up on go back";
}

} // namespace
