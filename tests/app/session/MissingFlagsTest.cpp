// The background check of the items' missing flags: files that went and came back, spellings of a
// name in another Unicode form, offline sources left alone, and a check replaced by a newer one.

#include "SessionTestSupport.h"

#include "app/session/ImportJobs.h"
#include "app/session/MissingFlags.h"

#include <QFile>

using namespace Trovella;

namespace {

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
    static void touch(const QString& path) { QFile(path).open(QIODevice::WriteOnly); }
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
    session->importJobs().updateOfflineRootIDs({ session->rootsByID().begin()->first }, {});
    check();
    EXPECT_TRUE(missingNames().empty());
}

TEST_F(MissingFlagsTest, ANewCheckReplacesTheOneRunning)
{
    QFile::remove(source + QStringLiteral("/a.jpg"));
    bool firstDone = false;
    ASSERT_TRUE(session->missingFlags().refresh([&] { firstDone = true; }));
    check();
    EXPECT_TRUE(firstDone) << "the replaced check ends at once, without effect";
    EXPECT_EQ(missingNames(), std::set<QString> { QStringLiteral("a.jpg") });
    session->closeCatalogue(false);
    ASSERT_TRUE(pumpUntil([&] { return !session->store(); }));
    EXPECT_FALSE(session->missingFlags().refresh()) << "no catalogue, no check";
}

} // namespace
