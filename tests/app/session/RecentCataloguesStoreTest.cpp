/*
 * Checks a saved list of recent catalogues from the outside, with the platform bookmark service
 * replaced by a scripted fake and the settings kept in an ini file of the test's own folder. A
 * test seeds the settings or the fake, builds a store over both, adds, resolves or clears entries,
 * and then compares the entries in memory, the raw bytes under the settings key and the number of
 * change signals. Seeding has to come before the store or call that reads it. A second store over
 * the same settings shows what survives a reload. The closing test uses the process-wide shared
 * store instead of the fixture.
 */
#include "app/session/RecentCataloguesStore.h"

#include "app/session/BookmarkService.h"

#include "TemporaryFolder.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

using namespace Trovella;
using Entry = RecentCataloguesStore::Entry;

namespace {

// Bookmarks are "bm<generation>:<path>" and resolve to their path unless a test scripts otherwise.
class ScriptedRecentBookmarks : public BookmarkService {
public:
    // The generation goes into the bytes so that one path can yield two different bookmarks:
    // "/data/A" gives "bm0:/data/A" at generation 0 and "bm1:/data/A" at generation 1. That is how
    // a test sees that a bookmark was made anew.
    std::optional<QByteArray> createBookmark(const QString& path) override
    {
        if (uncreatable.contains(path))
            return std::nullopt;
        return QByteArray("bm") + QByteArray::number(generation) + ':' + path.toUtf8();
    }

    std::optional<Resolved> resolve(const QByteArray& bookmark) override
    {
        // Asks contains() first because a scripted value may itself be nullopt. A key that is
        // present with nullopt means the bookmark fails to resolve, while an absent key falls
        // through to the default below.
        if (resolutions.contains(bookmark))
            return resolutions.value(bookmark);
        if (!bookmark.startsWith("bm"))
            return std::nullopt;
        // Cuts at the first colon only, so a path with colons of its own survives: in
        // "bm0:/data/A" the colon is at 3 and the path starts at 4. The false marks the bookmark
        // as not stale.
        return Resolved { QString::fromUtf8(bookmark.mid(bookmark.indexOf(':') + 1)), false };
    }

    bool startAccess(const QString& path) override
    {
        if (inaccessible.contains(path))
            return false;
        // A missing key starts at zero, so the number is starts minus stops for that path. A
        // refused start returns earlier and leaves it untouched.
        ++started[path];
        return true;
    }

    void stopAccess(const QString& path) override { --started[path]; }

    int generation = 0;
    QSet<QString> uncreatable;
    QSet<QString> inaccessible;
    QHash<QByteArray, std::optional<Resolved>> resolutions;
    QHash<QString, int> started;
};

class RecentCataloguesStoreTest : public testing::Test {
protected:
    // The signal is connected after construction, so anything announced while the stored list
    // loads is not counted. The connection ends with the store, its sender.
    std::unique_ptr<RecentCataloguesStore> makeStore()
    {
        auto store = std::make_unique<RecentCataloguesStore>(&settings, &bookmarks);
        QObject::connect(store.get(), &RecentCataloguesStore::entriesChanged, [this] { ++changes; });
        return store;
    }

    void putStored(const QByteArray& bytes) { settings.setValue(QStringLiteral("recentCatalogues"), bytes); }
    // Returned as a QVariant so that a key never written, which is invalid, can be told from a
    // written empty list, which is "[]".
    QVariant stored() const { return settings.value(QStringLiteral("recentCatalogues")); }

    static QStringList paths(const RecentCataloguesStore& store)
    {
        QStringList result;
        for (const Entry& entry : store.entries())
            result.append(entry.path);
        return result;
    }

    static QString catalogue(int n) { return QStringLiteral("/data/Cat%1.trovella").arg(n); }

    // Declared before the settings, whose initializer asks the folder for a file path. Members are
    // destroyed in reverse, so the settings finish with their file before the folder object goes.
    TemporaryFolder folder;
    QSettings settings { folder.file(QStringLiteral("prefs.ini")), QSettings::IniFormat };
    ScriptedRecentBookmarks bookmarks;
    int changes = 0;
};

} // namespace

TEST_F(RecentCataloguesStoreTest, KeepsTheTenNewestNewestFirst)
{
    auto store = makeStore();
    // Eleven additions, one more than the list holds, so catalogue 0 falls off the end and 10 down
    // to 1 remain.
    for (int n = 0; n <= 10; ++n)
        store->add(catalogue(n));
    QStringList expected;
    for (int n = 10; n >= 1; --n)
        expected.append(catalogue(n));
    EXPECT_EQ(paths(*store), expected);
    EXPECT_EQ(store->entries().front().name, QStringLiteral("Cat10"));

    // Adding a path already in the list moves it to the front instead of pushing the oldest entry
    // out. The signals so far are eleven additions plus this move, hence 12.
    store->add(catalogue(8));
    expected.removeOne(catalogue(8));
    expected.prepend(catalogue(8));
    EXPECT_EQ(paths(*store), expected);
    EXPECT_EQ(changes, 12);

    store->add(catalogue(8)); // already in front with the same bookmark
    EXPECT_EQ(changes, 12);

    // Built directly, not through makeStore, because only the loaded entries matter here and no
    // signals need counting.
    auto reloaded = std::make_unique<RecentCataloguesStore>(&settings, &bookmarks);
    EXPECT_EQ(reloaded->entries(), store->entries());
}

TEST_F(RecentCataloguesStoreTest, SamePathKeyReplacesTheOlderEntry)
{
    // The same visible name in two encodings: one code point for the accented letter, or a plain e
    // followed by a combining accent. They must count as one path, while a difference in letter
    // case must not.
    const QString composed = QStringLiteral("/data/Caf\u00E9.trovella");
    const QString decomposed = QStringLiteral("/data/Cafe\u0301.trovella");
    const struct {
        QString older;
        QString newer;
        int count;
    } cases[] = {
        { QStringLiteral("/data/A.trovella"), QStringLiteral("/data/A.trovella/"), 1 },
        { QStringLiteral("/data/A.trovella/"), QStringLiteral("/data/A.trovella"), 1 },
        { composed, decomposed, 1 },
        { QStringLiteral("/data/A.trovella"), QStringLiteral("/data/a.trovella"), 2 },
    };
    for (const auto& c : cases) {
        auto store = makeStore();
        // Each round's store loads what the previous round saved in the shared settings, so the
        // list is emptied to make the expected count depend on this pair alone.
        store->clear();
        store->add(c.older);
        store->add(c.newer);
        ASSERT_EQ(int(store->entries().size()), c.count) << c.newer.toStdString();
        EXPECT_EQ(store->entries().front().path, c.newer) << "the new spelling is kept as given";
    }
}

TEST_F(RecentCataloguesStoreTest, StoresCompactJsonWithKeysInOrder)
{
    auto store = makeStore();
    // The path keeps its trailing slash, while the name drops the slash and only the last
    // extension: "My.Trip.trovella/" becomes "My.Trip". The comparison is on raw bytes, so key
    // order and spacing count as well.
    store->add(QStringLiteral("/data/My.Trip.trovella/"));
    const QByteArray bookmark = "bm0:/data/My.Trip.trovella/";
    EXPECT_EQ(stored().toByteArray(),
        QByteArray(R"([{"name":"My.Trip","path":"/data/My.Trip.trovella/","bookmark":")") + bookmark.toBase64()
            + QByteArray(R"("}])"));

    // Clearing writes an empty array and does not remove the key.
    store->clear();
    EXPECT_EQ(stored().toByteArray(), QByteArray("[]"));
}

TEST_F(RecentCataloguesStoreTest, LoadingDropsTestLeftoversAndRepeatsThenWritesBack)
{
    // Of the five entries, the first, third and fifth lie in test folders under a temporary path
    // and are dropped. The second and fourth differ only by a trailing slash, so the earlier one
    // stays, with its own spelling.
    const QByteArray b64 = QByteArray("bm0:x").toBase64();
    putStored(QByteArray("[")
        + R"({"path":"/tmp/TrovellaTests-Unsaved-ab12/X.trovella","name":"X","bookmark":")" + b64 + R"("},)"
        + R"({"bookmark":")" + b64 + R"(", "name":"B", "path":"/home/me/B.trovella"},)"
        + R"({"name":"C","path":"/tmp/BranwickTests/C.trovella","bookmark":")" + b64 + R"("},)"
        + R"({"name":"B","path":"/home/me/B.trovella/","bookmark":")" + b64 + R"("},)"
        + R"({"name":"D","path":")" + (QDir::tempPath() + QStringLiteral("/TrovellaTests-1/D.trovella")).toUtf8()
        + R"(","bookmark":")" + b64 + R"("}])");

    auto store = makeStore();
    ASSERT_EQ(paths(*store), QStringList { QStringLiteral("/home/me/B.trovella") });
    EXPECT_EQ(store->entries().front().bookmark, QByteArray("bm0:x"));
    EXPECT_EQ(stored().toByteArray(), RecentCataloguesStore::encode(store->entries()));
}

TEST_F(RecentCataloguesStoreTest, CleanListIsNotWrittenBack)
{
    // The spaces and the key order differ from what the store writes itself, so a rewrite on
    // loading would change the bytes even though the entries are the same. The bookmark "YQ==" is
    // base64 for "a".
    const QByteArray clean = R"([ {"path": "/home/me/B.trovella", "bookmark": "YQ==", "name": "B"} ])";
    putStored(clean);
    auto store = makeStore();
    ASSERT_EQ(paths(*store), QStringList { QStringLiteral("/home/me/B.trovella") });
    EXPECT_EQ(store->entries().front().bookmark, QByteArray("a"));
    EXPECT_EQ(stored().toByteArray(), clean);
}

TEST_F(RecentCataloguesStoreTest, UndecodableValueLoadsEmptyAndStaysUntilTheNextChange)
{
    // Decoding is all or nothing: a missing key, bad base64 or a number for a path rejects the
    // whole list, and so does one stray element after an entry.
    const QByteArray cases[] = {
        "not json",
        R"({"name":"A","path":"/a","bookmark":""})",
        R"([{"name":"A","path":"/a"}])",
        R"([{"name":"A","path":"/a","bookmark":"@@@"}])",
        R"([{"name":"A","path":7,"bookmark":""}])",
        R"([{"name":"A","path":"/a","bookmark":""}, 3])",
        "",
    };
    for (const QByteArray& bytes : cases) {
        putStored(bytes);
        auto store = makeStore();
        EXPECT_TRUE(store->entries().empty()) << bytes.toStdString();
        EXPECT_EQ(stored().toByteArray(), bytes);
        store->add(QStringLiteral("/data/A.trovella"));
        EXPECT_EQ(paths(*store), QStringList { QStringLiteral("/data/A.trovella") });
        EXPECT_EQ(stored().toByteArray(), RecentCataloguesStore::encode(store->entries()));
    }
}

TEST_F(RecentCataloguesStoreTest, NoBookmarkRecordsNothing)
{
    auto store = makeStore();
    bookmarks.uncreatable.insert(QStringLiteral("/data/A.trovella"));
    store->add(QStringLiteral("/data/A.trovella"));
    EXPECT_TRUE(store->entries().empty());
    EXPECT_EQ(changes, 0);
    // An invalid value proves that the key was never written, not even with an empty list.
    EXPECT_FALSE(stored().isValid());
}

TEST_F(RecentCataloguesStoreTest, ResolveStartsAccess)
{
    auto store = makeStore();
    store->add(catalogue(1));
    store->add(catalogue(2));
    const int before = changes;

    // The back of the list is the older catalogue, so a store that moved resolved entries forward
    // would show it in the order checked below.
    EXPECT_EQ(store->resolve(store->entries().back()), catalogue(1));
    EXPECT_EQ(bookmarks.started.value(catalogue(1)), 1);
    EXPECT_EQ(paths(*store), (QStringList { catalogue(2), catalogue(1) })) << "a fresh bookmark moves nothing";
    EXPECT_EQ(changes, before);
}

TEST_F(RecentCataloguesStoreTest, ResolveFailuresGiveNoneAndStartNothing)
{
    auto store = makeStore();
    store->add(catalogue(1));
    const Entry entry = store->entries().front();

    // The first of two separate failures: the bookmark does not resolve. Clearing the script
    // afterwards lets it resolve again, so the second attempt gets as far as the refused access.
    bookmarks.resolutions.insert(entry.bookmark, std::nullopt); // the volume is not mounted
    EXPECT_EQ(store->resolve(entry), std::nullopt);
    bookmarks.resolutions.clear();
    bookmarks.inaccessible.insert(catalogue(1));
    EXPECT_EQ(store->resolve(entry), std::nullopt);
    EXPECT_EQ(bookmarks.started.value(catalogue(1)), 0);
}

TEST_F(RecentCataloguesStoreTest, StaleBookmarkIsRenewedAndMovesToTheFront)
{
    auto store = makeStore();
    store->add(catalogue(1));
    store->add(catalogue(2));
    // Copied, not referenced, because resolving a stale entry changes the list it came from.
    const Entry first = store->entries().back();

    // Without a new generation the renewed bookmark would have the same bytes as the old one, and
    // the check for "bm1:" could not tell them apart.
    bookmarks.generation = 1;
    bookmarks.resolutions.insert(first.bookmark, BookmarkService::Resolved { first.path, true });
    EXPECT_EQ(store->resolve(first), catalogue(1));
    EXPECT_EQ(paths(*store), (QStringList { catalogue(1), catalogue(2) }));
    EXPECT_EQ(store->entries().front().bookmark, QByteArray("bm1:") + catalogue(1).toUtf8());

    // Found under a new name: the entry follows instead of leaving its old path behind.
    const Entry renewed = store->entries().front();
    // The stale bookmark now leads to catalogue 9. Its entry replaces the one for catalogue 1, so
    // the list keeps two entries, and access is started on the path that was found.
    bookmarks.resolutions.insert(renewed.bookmark, BookmarkService::Resolved { catalogue(9), true });
    EXPECT_EQ(store->resolve(renewed), catalogue(9));
    EXPECT_EQ(paths(*store), (QStringList { catalogue(9), catalogue(2) }));
    EXPECT_EQ(bookmarks.started.value(catalogue(9)), 1);
}

TEST_F(RecentCataloguesStoreTest, ClearAnnouncesOnlyARealChange)
{
    auto store = makeStore();
    store->add(catalogue(1));
    // One signal for the addition and one for this clear make 2. Clearing the empty list again
    // adds none.
    store->clear();
    EXPECT_TRUE(store->entries().empty());
    EXPECT_EQ(changes, 2);
    store->clear();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(stored().toByteArray(), QByteArray("[]"));
}

TEST(RecentCataloguesSharedStore, RecordsNothingUnderTests)
{
    TemporaryFolder folder;
    // A folder that really exists, so that a missing path cannot be the reason why nothing is
    // recorded.
    const QString existing = folder.makeFolder(QStringLiteral("Real.trovella"));
    RecentCataloguesStore& shared = RecentCataloguesStore::shared();
    // A copy taken beforehand, so the test holds whatever the shared store already contains.
    const std::vector<Entry> before = shared.entries();
    shared.add(existing);
    EXPECT_EQ(shared.entries(), before);
}
