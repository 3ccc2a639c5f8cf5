/*
 * Checks which scratch packages an age-based sweep deletes and which it keeps, working on real
 * files in temporary folders. A shared fixture builds packages whose dates are set back from one
 * fixed instant, and the sweep is handed that same instant as its present, so the outcome does not
 * hang on the clock. Two parameterised suites extend the fixture: one varies policy and age, the
 * other varies what a crash or an ordinary close left in the package. Dates have to be set after
 * all writing, contents first and the folder last, because adding an entry renews the folder's own
 * date.
 */
#include "app/session/ScratchCatalogues.h"
#include "app/model/CatalogueStore.h"
#include "app/session/ScratchSweepPolicy.h"

#include "Branwick/PendingItem.h"

#include "TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Trovella;
using namespace Trovella::ScratchCatalogues;

namespace {

// Ages are subtracted from this instant and the sweep receives it as its current time, which lets
// a case sit exactly on a cut-off. UTC keeps daylight saving out of the day arithmetic.
const QDateTime now = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
// In seconds, the unit addSecs takes: 7 * day is 604800.
constexpr qint64 day = 86400;

// Dates a link itself rather than its target, because of AT_SYMLINK_NOFOLLOW. A failed assertion
// leaves only this helper; the calling test carries on.
void setModified(const QString& path, const QDateTime& when)
{
    // Split into whole seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns. This holds
    // for dates from 1970 on, where the remainder is not negative.
    const qint64 ms = when.toMSecsSinceEpoch();
    const timespec time { time_t(ms / 1000), long(ms % 1000) * 1000000 };
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    const timespec times[2] = { time, time };
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// GoogleTest builds a new fixture for each test, so packages made in one test are not seen by the
// next.
class ScratchSweepTest : public testing::Test {
protected:
    // A package holding "catalog.sqlite"; the package and its database were last changed ageSeconds
    // before now.
    QString makePackage(const QString& name, qint64 ageSeconds)
    {
        const QString package = folder.makeFolder(name);
        QFile database(package + QStringLiteral("/catalog.sqlite"));
        // The file stays at zero bytes and so holds no items, which leaves age to decide about the
        // package.
        EXPECT_TRUE(database.open(QIODevice::WriteOnly));
        database.close();
        setModified(database.fileName(), now.addSecs(-ageSeconds));
        setModified(package, now.addSecs(-ageSeconds)); // last: writing inside touches the folder
        return package;
    }

    // Hidden entries are included so that a leftover such as ".hidden.trovella" cannot go
    // unnoticed. Sorting makes the result independent of the order in which the file system lists
    // entries.
    QStringList names() const
    {
        QStringList list = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        list.sort();
        return list;
    }

    // Its path is what the tests pass to the sweep as the folder to clean.
    TemporaryFolder folder;
};

} // namespace

TEST(ScratchSweepPolicy, ReadsThePreference)
{
    // An INI file in a temporary folder keeps the test away from the user's real settings.
    TemporaryFolder folder;
    QSettings settings(folder.file(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    // A missing key means a week, while a stored 0 means never, so the two have to be told apart.
    EXPECT_EQ(currentScratchSweepPolicy(settings), ScratchSweepPolicy::week) << "absent";

    // Only 0, 7, 30 and 90 have a policy of their own. Other numbers, such as 14 and -1, fall back
    // to a week, but text converts to 0 and therefore ends up as never.
    const std::pair<QVariant, ScratchSweepPolicy> cases[] = {
        { 7, ScratchSweepPolicy::week }, { 0, ScratchSweepPolicy::never }, { 30, ScratchSweepPolicy::month },
        { 90, ScratchSweepPolicy::quarter }, { 14, ScratchSweepPolicy::week }, { -1, ScratchSweepPolicy::week },
        { QStringLiteral("soon"), ScratchSweepPolicy::never }, // not a number reads as 0
    };
    for (const auto& [stored, expected] : cases) {
        settings.setValue(QStringLiteral("unsavedAutoDeleteDays"), stored);
        EXPECT_EQ(currentScratchSweepPolicy(settings), expected) << stored.toString().toStdString();
    }

    // The raw conversion reports an unknown number as nullopt; the fallback to a week is applied
    // by currentScratchSweepPolicy, as 14 shows in both places.
    EXPECT_EQ(scratchSweepPolicyFromRaw(30), ScratchSweepPolicy::month);
    EXPECT_EQ(scratchSweepPolicyFromRaw(0), ScratchSweepPolicy::never);
    EXPECT_EQ(scratchSweepPolicyFromRaw(14), std::nullopt);
}

struct SweepCase {
    ScratchSweepPolicy policy;
    // Applied to the package folder and to its database alike.
    qint64 ageSeconds;
    bool deleted;
};

class ScratchSweepByAge : public ScratchSweepTest, public testing::WithParamInterface<SweepCase> { };

TEST_P(ScratchSweepByAge, DeletesOnlyWhatIsStrictlyOlderThanTheLimit)
{
    const SweepCase c = GetParam();
    const QString package = makePackage(QStringLiteral("0F8E5C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B.trovella"), c.ageSeconds);
    // With no paths in use, only policy and age can make a difference here.
    const QStringList removed = sweepScratchCatalogues(c.policy, folder.path(), {}, now);
    EXPECT_EQ(!QFileInfo::exists(package), c.deleted);
    // The returned list is checked as well as the disk: it names the full path of a deleted
    // package and is empty when nothing went.
    EXPECT_EQ(removed, c.deleted ? QStringList { package } : QStringList());
}

// Each limit is tried from both sides. For a week, an age of 604800 seconds survives and 604801
// does not, since the comparison is strict. Under never, even 1000 days is not enough.
INSTANTIATE_TEST_SUITE_P(Policies, ScratchSweepByAge,
    testing::Values(SweepCase { ScratchSweepPolicy::week, 8 * day, true },
        SweepCase { ScratchSweepPolicy::week, 6 * day, false },
        SweepCase { ScratchSweepPolicy::week, 7 * day, false }, // exactly at the cut-off survives
        SweepCase { ScratchSweepPolicy::week, 7 * day + 1, true },
        SweepCase { ScratchSweepPolicy::month, 29 * day, false },
        SweepCase { ScratchSweepPolicy::month, 31 * day, true },
        SweepCase { ScratchSweepPolicy::quarter, 89 * day, false },
        SweepCase { ScratchSweepPolicy::quarter, 91 * day, true },
        SweepCase { ScratchSweepPolicy::never, 1000 * day, false }));

// A package is dated by the newest among its direct contents, not by the folder alone: here the
// folder is 30 days old, but the database inside it is one day old.
TEST_F(ScratchSweepTest, NewestDirectContentDecides)
{
    const QString touched = makePackage(QStringLiteral("Touched.trovella"), 30 * day);
    setModified(touched + QStringLiteral("/catalog.sqlite"), now.addSecs(-day));
    setModified(touched, now.addSecs(-30 * day));

    // A newer file one level further down does not count; the sub-folder's own date does.
    const QString deep = makePackage(QStringLiteral("Deep.trovella"), 30 * day);
    // Creating "sub" renews the date of "Deep.trovella", and creating "new" renews that of "sub",
    // so both are set back afterwards, the inner one first. The file "new" keeps the real time of
    // its creation.
    const QString sub = QDir(deep).filePath(QStringLiteral("sub"));
    QDir().mkpath(sub);
    QFile inner(sub + QStringLiteral("/new"));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    setModified(sub, now.addSecs(-30 * day));
    setModified(deep, now.addSecs(-30 * day));

    EXPECT_EQ(scratchCatalogueDate(touched), now.addSecs(-day));
    EXPECT_EQ(scratchCatalogueDate(deep), now.addSecs(-30 * day));
    // At one day "Touched" is within the week; at 30 days "Deep" is past it.
    sweepScratchCatalogues(ScratchSweepPolicy::week, folder.path(), {}, now);
    EXPECT_EQ(names(), QStringList { QStringLiteral("Touched.trovella") });
}

TEST_F(ScratchSweepTest, PackagesInUseSurviveHoweverOld)
{
    const QString used = makePackage(QStringLiteral("Used.trovella"), 400 * day);
    const QString spelledWithSlash = makePackage(QStringLiteral("Slash.trovella"), 400 * day);
    makePackage(QStringLiteral("Left.trovella"), 400 * day);

    // One path carries a trailing slash, so matching has to go by the folder meant and not by the
    // exact string.
    const QStringList inUse { used, spelledWithSlash + QLatin1Char('/') };
    EXPECT_EQ(orphanedScratchCatalogues(folder.path(), inUse), QStringList { folder.file("Left.trovella") });
    sweepScratchCatalogues(ScratchSweepPolicy::week, folder.path(), inUse, now);
    EXPECT_EQ(names(), (QStringList { QStringLiteral("Slash.trovella"), QStringLiteral("Used.trovella") }));
}

TEST_F(ScratchSweepTest, OnlyCatalogueExtensionsInAnyCaseAreCandidates)
{
    // "d.trovella.bak" ends in another extension and "trovella" has no dot, hence no extension;
    // neither is a candidate despite its age.
    for (const char* name : { "a.trovella", "B.TROVELLA", ".hidden.trovella", "c.txt", "d.trovella.bak", "trovella" })
        makePackage(QString::fromLatin1(name), 400 * day);
    // A plain file with the extension counts too, not just folders.
    QFile file(folder.file(QStringLiteral("notes.Trovella")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    setModified(file.fileName(), now.addSecs(-400 * day));

    QStringList orphaned = orphanedScratchCatalogues(folder.path(), {});
    // The order is by character code: the dot comes first, then upper case, then lower case.
    orphaned.sort();
    EXPECT_EQ(orphaned,
        (QStringList { folder.file(".hidden.trovella"), folder.file("B.TROVELLA"), folder.file("a.trovella"),
            folder.file("notes.Trovella") }));

    sweepScratchCatalogues(ScratchSweepPolicy::week, folder.path(), {}, now);
    EXPECT_EQ(names(),
        (QStringList { QStringLiteral("c.txt"), QStringLiteral("d.trovella.bak"), QStringLiteral("trovella") }));
}

TEST_F(ScratchSweepTest, UnreadableDateKeepsThePackage)
{
    makePackage(QStringLiteral("Unknown.trovella"), 400 * day);
    EXPECT_EQ(scratchCatalogueDate(folder.file(QStringLiteral("missing.trovella"))), std::nullopt);

    // Replaces the sweep's way of reading dates with one that finds none. At 400 days the package
    // would otherwise go, so its survival shows that an unknown date counts as a reason to keep.
    const auto unreadable = [](const QString&) { return std::optional<QDateTime>(); };
    EXPECT_TRUE(sweepScratchCatalogues(ScratchSweepPolicy::week, folder.path(), {}, now, unreadable).isEmpty());
    EXPECT_EQ(names(), QStringList { QStringLiteral("Unknown.trovella") });
}

TEST_F(ScratchSweepTest, LinksAreRemovedWithoutTouchingWhatTheyPointTo)
{
    TemporaryFolder outside;
    const QString precious = outside.makeFolder(QStringLiteral("Photos")) + QStringLiteral("/keep.jpg");
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Two ways to reach the outside folder are laid: a link that is itself a candidate, and below
    // it a link inside a candidate package. Recursive deletion that followed either would take
    // keep.jpg with it.
    ASSERT_TRUE(QFile::link(outside.file(QStringLiteral("Photos")), folder.file(QStringLiteral("Link.trovella"))));
    const QString package = makePackage(QStringLiteral("Package.trovella"), 400 * day);
    ASSERT_TRUE(QFile::link(outside.file(QStringLiteral("Photos")), package + QStringLiteral("/inner")));

    // Reports 1970 for every path. Adding the inner link has just renewed the package's date, and
    // the links are new as well, so real dates would keep them from being swept.
    const auto ancient
        = [](const QString&) { return std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(0, Qt::UTC)); };
    sweepScratchCatalogues(ScratchSweepPolicy::week, folder.path(), {}, now, ancient);
    EXPECT_TRUE(names().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(precious));
}

// --- Packages left open by a crash ---

enum class Content {
    noDatabase,
    emptyCatalogue, // made at the first write, killed before any item was stored
    // One item is stored and the store is then closed in the ordinary way.
    items,
    itemsInTheLogOnly, // killed before the log was folded into the database
    // Its contents cannot be read, so whether it holds work is unknown; left open, it is kept.
    notADatabase,
};

struct LeftOpenCase {
    const char* name;
    bool markedClosed;
    Content content;
    // The expected answer of holdsUnshownWork, and also whether the package outlives the sweep.
    bool unshownWork;
};

// GoogleTest prints parameters through this operator, so a failure shows the case name instead of
// raw bytes.
std::ostream& operator<<(std::ostream& stream, const LeftOpenCase& c)
{
    return stream << c.name;
}

class ScratchLeftOpen : public ScratchSweepTest, public testing::WithParamInterface<LeftOpenCase> {
protected:
    // A scratch package as a window leaves it, last changed 400 days ago.
    QString makeLeftPackage(const LeftOpenCase& c)
    {
        const QString package = folder.makeFolder(QStringLiteral("0F8E5C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B.trovella"));
        const QString database = package + QStringLiteral("/catalog.sqlite");
        if (c.content == Content::notADatabase) {
            QFile file(database);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // A SQLite file starts with a fixed header, which a run of 'x' lacks.
            file.write(QByteArray(4096, 'x'));
        } else if (c.content != Content::noDatabase) {
            // Opening creates the database, which is all the emptyCatalogue case needs. The store
            // is destroyed at the end of this branch, before the package is marked and dated.
            auto store = CatalogueStore::open(database);
            if (c.content == Content::items || c.content == Content::itemsInTheLogOnly) {
                // Lies beside the package in the swept folder, but without the catalogue extension
                // it is not a candidate.
                const QString source = folder.makeFolder(QStringLiteral("Photos"));
                store
                    ->submit([&](CatalogueStore& s) {
                        Branwick::PendingItem item;
                        item.name = item.relativePath = QStringLiteral("IMG_1.jpg");
                        s.upsertItems({ item }, s.addRoot(source, std::nullopt).id);
                    })
                    .get();
            }
            if (c.content == Content::itemsInTheLogOnly) {
                // As a process killed mid-import leaves it: the log is never folded in, since the
                // connection never closes.
                const QString copy = folder.file(QStringLiteral("copy"));
                // The files are copied while the store is still open, because closing the last
                // connection folds the log into the database and removes it. Only then is the
                // store closed, the original deleted and the copy moved to its path.
                QDir().mkpath(copy);
                for (const char* name : { "catalog.sqlite", "catalog.sqlite-wal", "catalog.sqlite-shm" })
                    EXPECT_TRUE(QFile::copy(package + QLatin1Char('/') + QLatin1String(name),
                        copy + QLatin1Char('/') + QLatin1String(name)));
                store.reset();
                QDir(package).removeRecursively();
                EXPECT_TRUE(QDir().rename(copy, package));
                // Confirms the setup: with an empty log this case would no longer test items that
                // exist only there.
                EXPECT_GT(QFileInfo(database + QStringLiteral("-wal")).size(), 0);
            }
        }
        // The mark is a file in the package, so it is written before the dates are set; left
        // fresh, it would make the package look recently changed.
        if (c.markedClosed)
            markClosed(package);
        for (const QString& name : QDir(package).entryList(QDir::Files | QDir::Hidden))
            setModified(package + QLatin1Char('/') + name, now.addSecs(-400 * day));
        setModified(package, now.addSecs(-400 * day));
        return package;
    }
};

// A package the user never saw again after a crash stays, however old, and is the one the launch
// opens again; anything else goes by age as before.
TEST_P(ScratchLeftOpen, OnlyUnshownWorkOutlivesTheSweep)
{
    const LeftOpenCase& c = GetParam();
    const QString package = makeLeftPackage(c);
    EXPECT_EQ(holdsUnshownWork(package), c.unshownWork);
    // The launch's list must agree with holdsUnshownWork for the same package.
    EXPECT_EQ(unshownScratchCatalogues(folder.path(), {}), c.unshownWork ? QStringList { package } : QStringList {});
    // In use by a window, it is that window's, not the launch's, to show.
    EXPECT_TRUE(unshownScratchCatalogues(folder.path(), { package }).isEmpty());

    // At 400 days the package is far past the week, so only unshown work can save it.
    sweepScratchCatalogues(ScratchSweepPolicy::week, folder.path(), {}, now);
    EXPECT_EQ(QFileInfo::exists(package), c.unshownWork);
}

// The same items are kept when left open and swept when marked closed. The mark also outweighs a
// damaged database, while a package without the mark but with no items goes by age.
INSTANTIATE_TEST_SUITE_P(Packages, ScratchLeftOpen,
    testing::Values(LeftOpenCase { "LeftOpenWithItems", false, Content::items, true },
        LeftOpenCase { "LeftOpenWithItemsInTheLogOnly", false, Content::itemsInTheLogOnly, true },
        LeftOpenCase { "LeftOpenWithADamagedDatabase", false, Content::notADatabase, true },
        LeftOpenCase { "LeftOpenBeforeAnyItem", false, Content::emptyCatalogue, false },
        LeftOpenCase { "LeftOpenWithoutADatabase", false, Content::noDatabase, false },
        LeftOpenCase { "ClosedWithItems", true, Content::items, false },
        LeftOpenCase { "ClosedWithADamagedDatabase", true, Content::notADatabase, false }),
    [](const testing::TestParamInfo<LeftOpenCase>& info) { return std::string(info.param.name); });

TEST_F(ScratchSweepTest, ClosingMarksCountAsTheLastChange)
{
    const QString package = makePackage(QStringLiteral("Closed.trovella"), 400 * day);
    markClosed(package);
    EXPECT_TRUE(isMarkedClosed(package));
    // The mark is one day old while folder and database stay at 400 days, so the mark alone brings
    // the package inside the week. The folder is dated again because writing the mark renewed it.
    setModified(package + QLatin1Char('/') + closedMarkName, now.addSecs(-day));
    setModified(package, now.addSecs(-400 * day));
    sweepScratchCatalogues(ScratchSweepPolicy::week, folder.path(), {}, now);
    EXPECT_TRUE(QFileInfo::exists(package));

    clearClosedMark(package);
    EXPECT_FALSE(isMarkedClosed(package));
}

TEST(ScratchDirectory, UnderTestsIsAFreshFolderOfThisProcess)
{
    const std::optional<QString> directory = scratchDirectory();
    ASSERT_TRUE(directory.has_value());
    // Repeated calls give the same folder, so code that asks at different moments shares one
    // place.
    EXPECT_EQ(scratchDirectory(), directory);
    const QFileInfo info(*directory);
    EXPECT_TRUE(info.isDir());
    // The folder lies directly in the temporary directory under a test prefix, which keeps test
    // runs out of the user's own unsaved catalogues.
    EXPECT_EQ(info.path(), QDir::tempPath());
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("TrovellaTests-Unsaved-")));
    EXPECT_NE(info.fileName(), QStringLiteral("TrovellaTests-Unsaved"));
}
