// The background check of the items' missing flags: files that went and came back, spellings of a
// name in another Unicode form, offline sources left alone, a check replaced by a newer one, and a
// check that turns over more flags than one turn applies.

#include "SessionTestSupport.h"

#include "app/session/ImportJobs.h"
#include "app/session/MissingFlags.h"
#include "app/session/SourceAccess.h"

#include <QDir>
#include <QFile>

#include <algorithm>

using namespace Trovella;

namespace {

// Sets up three files and three matching items, so that a test can change the disk and see which
// flags follow.
class MissingFlagsTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        store = session->ensureStore();
        source = folder.makeFolder(QStringLiteral("media"));
        for (const QString& name : { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") })
            touch(source + QLatin1Char('/') + name);
        // Stored composed, written decomposed on disk.
        touch(source + QLatin1Char('/') + QStringLiteral("Cafe\u0301.jpg"));
        store
            ->submit([&](CatalogueStore& s) {
                const ImportRoot root = s.addRoot(source, std::nullopt);
                s.upsertItems(pendingItems({ "a.jpg", "b.jpg", QStringLiteral("Caf\u00E9.jpg") }), root.id);
            })
            .get();
        reload(*session);
    }
    // Creates an empty file, or empties an existing one; the temporary QFile closes it at the end
    // of the statement. The parent folder must exist already.
    static void touch(const QString& path) { QFile(path).open(QIODevice::WriteOnly); }
    // Reads the flags from the library in memory; storedMissing() reads them from the store, so
    // the two together show that a change reached both.
    std::set<QString> missingNames() const
    {
        std::set<QString> names;
        const ItemLibrary& library = session->library();
        for (Row row : session->itemRows()) {
            if (library.flags()[row] & ItemFlag::missing)
                names.insert(library.name(row));
        }
        return names;
    }
    // Runs one check to its end. The event loop must be pumped for the callback to arrive. A
    // failed ASSERT leaves only this helper, so the calling test would go on.
    void check()
    {
        bool done = false;
        ASSERT_TRUE(session->missingFlags().refresh([&] { done = true; }));
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    std::set<QString> storedMissing()
    {
        std::set<QString> names;
        for (const MediaItem& item : store->submit([](CatalogueStore& s) { return s.loadItems(); }).get()) {
            if (item.isMissing)
                names.insert(item.name);
        }
        return names;
    }

    std::unique_ptr<CatalogueSession> session;
    std::shared_ptr<CatalogueStore> store;
    QString source;
};

TEST_F(MissingFlagsTest, FlagsFollowFilesThatGoAndComeBack)
{
    check();
    EXPECT_TRUE(missingNames().empty()) << "a name spelled decomposed on disk is found";
    // Only the file goes; the item stays in the catalogue and has its flag turned by the next
    // check.
    QFile::remove(source + QStringLiteral("/b.jpg"));
    check();
    EXPECT_EQ(missingNames(), std::set<QString> { QStringLiteral("b.jpg") });
    EXPECT_EQ(storedMissing(), std::set<QString> { QStringLiteral("b.jpg") });
    touch(source + QStringLiteral("/b.jpg"));
    check();
    EXPECT_TRUE(missingNames().empty());
    EXPECT_TRUE(storedMissing().empty());
}

TEST_F(MissingFlagsTest, ItemsOfOfflineSourcesKeepTheirFlags)
{
    QFile::remove(source + QStringLiteral("/a.jpg"));
    // Marks the only root as offline. The file of a.jpg really is gone, but a check must not take
    // an unreachable source for deleted files.
    session->sourceAccess().updateOfflineRootIDs({ session->rootsByID().begin()->first }, {});
    check();
    EXPECT_TRUE(missingNames().empty());
}

TEST_F(MissingFlagsTest, ANewCheckReplacesTheOneRunning)
{
    QFile::remove(source + QStringLiteral("/a.jpg"));
    bool firstDone = false;
    ASSERT_TRUE(session->missingFlags().refresh([&] { firstDone = true; }));
    // Starts a second check before the first has been given a turn of the event loop.
    check();
    EXPECT_TRUE(firstDone) << "the replaced check ends at once, without effect";
    EXPECT_EQ(missingNames(), std::set<QString> { QStringLiteral("a.jpg") });
    session->closeCatalogue(false);
    // The store is let go only after some turns of the event loop, so the refusal is tested once
    // it is gone.
    ASSERT_TRUE(pumpUntil([&] { return !session->store(); }));
    EXPECT_FALSE(session->missingFlags().refresh()) << "no catalogue, no check";
}

// A folder of files that were all gone and come back: more flags turn over than one turn of the
// event loop applies.
class ManyReturningTest : public MissingFlagsTest {
protected:
    void SetUp() override
    {
        MissingFlagsTest::SetUp();
        QStringList names;
        // A hundred more than one turn applies makes exactly two slices: a full one and one of
        // 100.
        for (std::size_t i = 0; i < MissingFlags::flipsPerTurn + 100; ++i)
            names.append(QStringLiteral("back/%1.jpg").arg(i));
        returning = std::size_t(names.size());
        // The items are stored before their files exist, so that the check below flags them all.
        store
            ->submit(
                [&](CatalogueStore& s) { s.upsertItems(pendingItems(names), session->rootsByID().begin()->first); })
            .get();
        reload(*session);
        // Lets any check already running after the reload finish, so that it cannot mix with the
        // one started next.
        ASSERT_TRUE(pumpUntil([&] { return !session->missingFlags().isChecking(); }));
        check();
        ASSERT_EQ(missingCount(), returning);
        // Opening a file for writing does not create its folder. The files appear only after the
        // items are flagged, which leaves the turning back to the test.
        QDir().mkpath(source + QStringLiteral("/back"));
        for (const QString& name : names)
            touch(source + QLatin1Char('/') + name);
        // What each edit of the items leaves flagged.
        QObject::connect(session.get(), &CatalogueSession::itemsChanged, session.get(),
            [this] { missingAfterEachEdit.push_back(missingCount()); });
    }
    std::size_t missingCount() const
    {
        const ItemLibrary& library = session->library();
        return std::size_t(std::count_if(session->itemRows().begin(), session->itemRows().end(),
            [&](Row row) { return (library.flags()[row] & ItemFlag::missing) != 0; }));
    }
    std::size_t returning = 0;
    std::vector<std::size_t> missingAfterEachEdit;
};

TEST_F(ManyReturningTest, EverySliceLandsInMemoryAndOnDiskBeforeTheCheckEnds)
{
    check();
    // The first edit turns flipsPerTurn flags and leaves 100; the second leaves none.
    EXPECT_EQ(missingAfterEachEdit, (std::vector<std::size_t> { returning - MissingFlags::flipsPerTurn, 0 }))
        << "one slice per edit";
    EXPECT_EQ(missingCount(), 0u);
    EXPECT_TRUE(storedMissing().empty()) << "done runs once every slice is stored";
    EXPECT_FALSE(session->missingFlags().isChecking());
}

TEST_F(ManyReturningTest, ACheckStoppedBetweenSlicesTurnsNoMore)
{
    bool firstDone = false;
    // Stopped as soon as its first slice is in.
    QObject::connect(
        session.get(), &CatalogueSession::itemsChanged, session.get(), [this] { session->missingFlags().cancel(); });
    ASSERT_TRUE(session->missingFlags().refresh([&] { firstDone = true; }));
    // The callback runs for a cancelled check too, so a caller waiting on it is not left hanging.
    ASSERT_TRUE(pumpUntil([&] { return firstDone; }));
    // The condition never holds, so this just keeps the event loop turning for a while, giving a
    // late slice the chance to show itself.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(missingAfterEachEdit, (std::vector<std::size_t> { returning - MissingFlags::flipsPerTurn }))
        << "no slice lands after the stop";
    EXPECT_EQ(storedMissing().size(), returning - MissingFlags::flipsPerTurn)
        << "what landed in memory was stored, and nothing else";
    // Without this the cancelling slot would stop the next check as well. It also removes the
    // fixture's recording slot, so missingAfterEachEdit no longer grows.
    QObject::disconnect(session.get(), &CatalogueSession::itemsChanged, session.get(), nullptr);

    // A new check finishes what the stopped one left.
    check();
    EXPECT_EQ(missingCount(), 0u);
    EXPECT_TRUE(storedMissing().empty());
}

} // namespace
