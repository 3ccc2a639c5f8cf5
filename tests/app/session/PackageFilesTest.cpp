/*
 * Runs package saves on real folders and checks what is on disk afterwards, both when a save
 * returns or throws and when its process is killed midway. The tests steer moveOrCopyPackage
 * through the hooks in packageFileSeams, which are shared by the whole process: one forces the
 * path across file systems, one refuses chosen syncs, and one reports each step reached. A
 * SaveJournal notes each save before the work and forgets it at the end, so a second journal
 * object opened on the same file plays the next launch, and its recover call finishes or undoes
 * what it finds. The later tests write journal entries by hand to set up leftovers directly.
 */
#include "TemporaryFolder.h"

#include "app/session/PackageFiles.h"
#include "app/session/SaveJournal.h"
#include "app/session/ScratchCatalogues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Trovella;

namespace {

// The ASSERT ends only this helper, not the test that called it, so a failed open shows up as a
// failure here and again in later checks. The file is closed on return, which lets setTime run
// afterwards without a late write changing the time again.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file and an empty one both give an empty array. Comparing with non-empty text
// therefore also proves that the file exists, while an empty file needs a separate existence
// check.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets a file's modification time to the given number of seconds since the epoch.
void setTime(const QString& path, time_t seconds)
{
    // The first element is the access time and the second the modification time; both are set to a
    // whole second so that comparisons between files are exact.
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Finds packages left under the temporary names, ".saving-" for the new copy and ".replaced-" for
// the package moved aside. Packages are folders, so AllEntries is needed to see them.
QStringList leftoversIn(const QString& folder)
{
    return QDir(folder).entryList(
        { QStringLiteral("*.saving-*"), QStringLiteral("*.replaced-*") }, QDir::AllEntries | QDir::Hidden);
}

// Names the sync that the test's allowSync hook refuses; none lets each one through.
enum class Failure { none, fileSync, folderSync, destinationFolderSync };

// One row of the table below. The name becomes part of the test's name, so it must be unique in
// the table and hold only letters, digits and underscores.
struct CopyCase {
    const char* name;
    // True hands the source over and expects it gone on success; false copies it and expects it to
    // stay.
    bool move;
    // Both folders lie in one temporary folder, so crossing file systems has to be forced through
    // the seam.
    bool acrossFileSystems;
    bool existingTarget;
    Failure failure;
};

// googletest prints a failing parameter through this operator; without it the message would show
// raw bytes.
std::ostream& operator<<(std::ostream& stream, const CopyCase& c)
{
    return stream << c.name;
}

// An unsaved catalogue's package in the scratch folder, and the folder it is saved to.
class SavedPackage {
protected:
    // The package has a filled file, an empty one and a file in a subfolder, so a save that skips
    // empty files or does not descend is caught. The target's folder is made but the target itself
    // is not; tests that need a package in the way write it themselves.
    SavedPackage()
    {
        scratch = folder.makeFolder(QStringLiteral("Unsaved"));
        source = scratch + QStringLiteral("/ABC.trovella");
        writeFile(source + QStringLiteral("/catalog.sqlite"), "the user's items");
        writeFile(source + QStringLiteral("/catalog.sqlite-wal"), "");
        writeFile(source + QStringLiteral("/extra/notes"), "kept too");
        destinationFolder = folder.makeFolder(QStringLiteral("Desktop"));
        target = destinationFolder + QStringLiteral("/Trip.trovella");
    }
    // The hooks capture locals of the test body by reference and outlive it, so they are cleared
    // here before another test can call them.
    ~SavedPackage() { packageFileSeams() = {}; }

    // Looks at the two files with content. The empty log is left out, as readFile could not tell
    // it from a missing one.
    bool holdsTheUsersWork(const QString& package) const
    {
        return readFile(package + QStringLiteral("/catalog.sqlite")) == "the user's items"
            && readFile(package + QStringLiteral("/extra/notes")) == "kept too";
    }

    TemporaryFolder folder;
    QString scratch;
    QString source;
    QString destinationFolder;
    QString target;
};

// SavedPackage is not a googletest fixture itself, which lets it be joined here and in
// SaveKilledTest with different parameter types.
class PackageCopyTest : public SavedPackage, public testing::TestWithParam<CopyCase> { };

// The allowSync hook serves as both probe and fault: each sync samples the source and the journal,
// then is allowed or refused as the case demands. The checks after the call tell success from
// rollback by the files' contents.
TEST_P(PackageCopyTest, SyncsTheCopyBeforeTheSourceGoesAndRollsBackOnFailure)
{
    const CopyCase& c = GetParam();
    if (c.existingTarget)
        writeFile(target + QStringLiteral("/catalog.sqlite"), "the package being replaced");
    // The journal lies outside the scratch and destination folders, so it does not disturb the
    // checks on what they hold.
    SaveJournal journal(folder.file(QStringLiteral("journal.json")));

    QStringList synced;
    bool sourceWasThroughout = true;
    bool journaledThroughout = true;
    packageFileSeams().moveAcrossFileSystems = c.acrossFileSystems;
    // Called for each path about to be synced; answering false makes that sync count as failed,
    // which the save must report by throwing.
    packageFileSeams().allowSync = [&](const QString& path) {
        synced.append(path);
        // Once false the flag stays false, so a source missing at one sync is still noticed if a
        // later one finds it back. The next flag works the same way and wants exactly one journal
        // entry at each sync.
        sourceWasThroughout = sourceWasThroughout && QFileInfo::exists(source + QStringLiteral("/catalog.sqlite"));
        journaledThroughout = journaledThroughout && journal.entries().size() == 1;
        // Paths inside the copy are matched by their ending, because the copy is written under a
        // temporary name. A path ending in "/extra/notes" does not end in "/extra", so folderSync
        // refuses the folder but not the file in it. The destination folder has a known path and
        // is compared whole.
        switch (c.failure) {
        case Failure::fileSync:
            return !path.endsWith(QStringLiteral("/extra/notes"));
        case Failure::folderSync:
            return !path.endsWith(QStringLiteral("/extra"));
        case Failure::destinationFolderSync:
            return path != destinationFolder;
        case Failure::none:
            return true;
        }
        return true;
    };

    bool threw = false;
    try {
        moveOrCopyPackage(source, target, c.move, &journal);
    } catch (const std::runtime_error&) {
        threw = true;
    }
    EXPECT_EQ(threw, c.failure != Failure::none);
    // A move on one file system renames the source away before the destination folder is synced,
    // so there the source is rightly missing during that sync.
    if (!c.move || c.acrossFileSystems) {
        EXPECT_TRUE(sourceWasThroughout) << "the source went before the copy was on disk";
    }
    EXPECT_TRUE(journaledThroughout);
    // The entry must go after a rollback as well as after success; otherwise the next launch would
    // try to recover a save that has already been settled.
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_TRUE(leftoversIn(destinationFolder).isEmpty()) << leftoversIn(destinationFolder).join(u' ').toStdString();
    // Without any sync the two flags above would stay true unproven. The destination folder must
    // have been synced unless a refusal inside the copy stopped the save earlier.
    EXPECT_TRUE(
        synced.contains(destinationFolder) || c.failure == Failure::fileSync || c.failure == Failure::folderSync);

    if (c.failure == Failure::none) {
        EXPECT_EQ(readFile(target + QStringLiteral("/catalog.sqlite")), "the user's items");
        EXPECT_EQ(readFile(target + QStringLiteral("/extra/notes")), "kept too");
        // The log is empty, so readFile would give the same answer if it were missing; isFile
        // settles that.
        EXPECT_TRUE(QFileInfo(target + QStringLiteral("/catalog.sqlite-wal")).isFile());
        EXPECT_EQ(QFileInfo::exists(source), !c.move);
        if (!c.move || c.acrossFileSystems) {
            // Every file and folder of the copy, then the folder that names it.
            for (const QString& suffix :
                { QStringLiteral("/catalog.sqlite"), QStringLiteral("/extra/notes"), QStringLiteral("/extra") }) {
                EXPECT_TRUE(std::any_of(synced.begin(), synced.end(), [&](const QString& p) {
                    return p.endsWith(suffix);
                })) << suffix.toStdString();
            }
            // The folder entry that names the package must reach the disk after the contents, or a
            // power cut could leave a name that leads to an incomplete package.
            EXPECT_EQ(synced.constLast(), destinationFolder);
        }
    } else {
        // In SyncOfTheNewNameFailsAfterARename the source has already been renamed when the sync
        // is refused, so finding it here proves that the rename was taken back.
        EXPECT_EQ(readFile(source + QStringLiteral("/catalog.sqlite")), "the user's items");
        EXPECT_EQ(readFile(source + QStringLiteral("/extra/notes")), "kept too");
        if (c.existingTarget) {
            // The package that was to be replaced must be back under its own name with its old
            // contents.
            EXPECT_EQ(readFile(target + QStringLiteral("/catalog.sqlite")), "the package being replaced");
        } else {
            EXPECT_FALSE(QFileInfo::exists(target));
        }
    }
}

// The fields are move, across file systems, existing target and failure. CopySyncFails, for
// instance, copies to a free name and has the sync of "/extra/notes" refused: the call must throw,
// the source must stay and no target may appear.
INSTANTIATE_TEST_SUITE_P(Cases, PackageCopyTest,
    testing::Values(CopyCase { "MoveAcrossFileSystems", true, true, false, Failure::none },
        CopyCase { "MoveAcrossFileSystemsOverAPackage", true, true, true, Failure::none },
        CopyCase { "MoveOnOneFileSystem", true, false, true, Failure::none },
        CopyCase { "CopyOfADocument", false, false, true, Failure::none },
        CopyCase { "FileSyncFails", true, true, false, Failure::fileSync },
        CopyCase { "FolderSyncFails", true, true, true, Failure::folderSync },
        CopyCase { "SyncOfTheNewNameFails", true, true, true, Failure::destinationFolderSync },
        CopyCase { "SyncOfTheNewNameFailsAfterARename", true, false, true, Failure::destinationFolderSync },
        CopyCase { "CopySyncFails", false, false, false, Failure::fileSync }),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// --- A save cut short: the process killed at each step, then the next launch ---

struct CrashCase {
    // An owned string, since crashCases builds it at run time; CopyCase can point at literals.
    std::string name;
    bool move; // an unsaved catalogue's package; otherwise a document is copied
    bool acrossFileSystems;
    bool existingTarget;
    SaveStep step; // where the process dies
    int occurrence = 1; // of that step
};

std::ostream& operator<<(std::ostream& stream, const CrashCase& c)
{
    return stream << c.name;
}

// Flattens the table of modes into one case for each step at which the process is to die: 10, 6, 6
// and 7 steps give 29 cases.
std::vector<CrashCase> crashCases()
{
    using S = SaveStep;
    struct Mode {
        const char* name;
        bool move;
        bool acrossFileSystems;
        bool existingTarget;
        // Pairs of a step and which occurrence of it kills the process, counted from 1.
        std::vector<std::pair<SaveStep, int>> steps;
    };
    // Only steps that the mode reaches may be listed, since a case whose step does not come up
    // fails. So displaced appears only with a package in the way, fileCopied only where files are
    // copied, and sourceRemoved only for moves across file systems.
    const Mode modes[] = {
        { "MoveAcrossFileSystemsOverAPackage", true, true, true,
            { { S::noted, 1 }, { S::fileCopied, 1 }, { S::fileCopied, 2 }, { S::whole, 1 }, { S::notedWhole, 1 },
                { S::displaced, 1 }, { S::inPlace, 1 }, { S::synced, 1 }, { S::displacedRemoved, 1 },
                { S::sourceRemoved, 1 } } },
        { "MoveAcrossFileSystems", true, true, false,
            { { S::noted, 1 }, { S::fileCopied, 1 }, { S::whole, 1 }, { S::notedWhole, 1 }, { S::inPlace, 1 },
                { S::sourceRemoved, 1 } } },
        { "MoveOnOneFileSystemOverAPackage", true, false, true,
            { { S::noted, 1 }, { S::whole, 1 }, { S::notedWhole, 1 }, { S::displaced, 1 }, { S::inPlace, 1 },
                { S::displacedRemoved, 1 } } },
        { "CopyOfADocumentOverAPackage", false, false, true,
            { { S::noted, 1 }, { S::fileCopied, 2 }, { S::whole, 1 }, { S::notedWhole, 1 }, { S::displaced, 1 },
                { S::inPlace, 1 }, { S::displacedRemoved, 1 } } },
    };
    // Indexed by the step's numeric value, so the names must follow the declaration order of
    // SaveStep; a step inserted there needs its name at the same place here.
    const char* stepNames[] = { "Noted", "FileCopied", "Whole", "NotedWhole", "Displaced", "InPlace", "Synced",
        "DisplacedRemoved", "SourceRemoved" };
    std::vector<CrashCase> cases;
    for (const Mode& mode : modes) {
        for (const auto& [step, occurrence] : mode.steps) {
            // The occurrence is part of the name to keep names unique: fileCopied 1 and 2 of one
            // mode end in KilledAtFileCopied1 and KilledAtFileCopied2.
            cases.push_back({ std::string(mode.name) + "KilledAt" + stepNames[int(step)] + std::to_string(occurrence),
                mode.move, mode.acrossFileSystems, mode.existingTarget, step, occurrence });
        }
    }
    return cases;
}

// Same package and folders as PackageCopyTest, but each case ends the save with a kill instead of
// a refused sync.
class SaveKilledTest : public SavedPackage, public testing::TestWithParam<CrashCase> { };

// Whatever the moment of the crash, the next launch loses nothing, leaves no temporary package and
// says nothing of leftovers: a save whose new package was whole is finished, any other undone, and
// an unsaved catalogue is reopened from wherever its work is.
TEST_P(SaveKilledTest, NextLaunchFinishesOrUndoesIt)
{
    const CrashCase& c = GetParam();
    if (c.existingTarget)
        writeFile(target + QStringLiteral("/catalog.sqlite"), "the package being replaced");
    const QString journalFile = folder.file(QStringLiteral("journal.json"));

    // The save runs in a child process, so its hooks and its journal object never exist in this
    // one; only what it put on disk remains. SIGKILL runs no destructors or handlers, so nothing
    // is tidied up. If the step never comes the child exits with 0, which is not the expected
    // signal, and the case fails.
    EXPECT_EXIT(
        {
            SaveJournal journal(journalFile);
            packageFileSeams().moveAcrossFileSystems = c.acrossFileSystems;
            int seen = 0;
            packageFileSeams().reached = [&](SaveStep step) {
                // Only the wanted step is counted. With fileCopied and occurrence 2, the first
                // copied file brings seen to 1 and the save goes on; the second brings it to 2 and
                // the process dies.
                if (step == c.step && ++seen == c.occurrence)
                    std::raise(SIGKILL);
            };
            moveOrCopyPackage(source, target, c.move, &journal);
            std::_Exit(0); // the step was never reached
        },
        testing::KilledBySignal(SIGKILL), "");

    // A fresh object reads the file as the next launch would.
    SaveJournal journal(journalFile);
    // Holds for each step, even sourceRemoved: the entry is written before the first step and
    // dropped only after the last, so no kill point escapes recovery.
    ASSERT_EQ(journal.entries().size(), 1u);
    // Meanwhile an unsaved catalogue's package that a save is moving is not swept, however old.
    EXPECT_EQ(journal.unfinishedMoveSources(), c.move ? QStringList { source } : QStringList {});
    if (c.move) {
        // At later steps the move has already taken the source away, so the sweep is judged by
        // whether it changed anything, not by whether the source exists.
        const bool hadSource = QFileInfo::exists(source);
        // Passing a time one year ahead makes the package far older than the week's limit without
        // touching its files. Only the list of unfinished sources then keeps it from being swept.
        ScratchCatalogues::sweepScratchCatalogues(ScratchSweepPolicy::week, scratch, journal.unfinishedMoveSources(),
            QDateTime::currentDateTimeUtc().addYears(1));
        EXPECT_EQ(QFileInfo::exists(source), hadSource);
    }

    const SaveJournal::Recovery recovery = journal.recover();
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_TRUE(recovery.kept.isEmpty()) << recovery.kept.join(u' ').toStdString();
    EXPECT_TRUE(leftoversIn(destinationFolder).isEmpty()) << leftoversIn(destinationFolder).join(u' ').toStdString();

    // A move on one file system has the whole package once its source is renamed.
    const bool finished
        = c.step >= SaveStep::notedWhole || (c.move && !c.acrossFileSystems && c.step >= SaveStep::whole);
    // The condition compares steps by their order in SaveStep. A kill at whole shows the
    // difference: a move across file systems is undone, because its journal does not yet say the
    // copy is complete, while a move on one file system is finished, because its source has
    // already been renamed away.
    if (finished) {
        EXPECT_TRUE(holdsTheUsersWork(target));
        EXPECT_EQ(QFileInfo::exists(source), !c.move);
        // Only a move has an open unsaved catalogue to account for, so a finished copy is reported
        // in neither list.
        EXPECT_EQ(recovery.saved, c.move ? QStringList { target } : QStringList {});
        EXPECT_TRUE(recovery.unsaved.isEmpty());
    } else {
        // An undone save discards the partial copy, so the source must still be complete.
        EXPECT_TRUE(holdsTheUsersWork(source));
        if (c.existingTarget) {
            EXPECT_EQ(readFile(target + QStringLiteral("/catalog.sqlite")), "the package being replaced");
        } else {
            EXPECT_FALSE(QFileInfo::exists(target));
        }
        // Tells the caller which unsaved catalogue to reopen; a copied document has none.
        EXPECT_EQ(recovery.unsaved, c.move ? QStringList { source } : QStringList {});
        EXPECT_TRUE(recovery.saved.isEmpty());
    }
    // Repeats the check for copies that were finished, which the first branch above does not
    // cover.
    if (!c.move) {
        EXPECT_TRUE(holdsTheUsersWork(source));
    }
    // Catches anything else left in the scratch folder, hidden names included, such as a
    // half-removed or renamed source.
    EXPECT_EQ(QDir(scratch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QFileInfo::exists(source) ? QStringList { QStringLiteral("ABC.trovella") } : QStringList {});
}

INSTANTIATE_TEST_SUITE_P(Steps, SaveKilledTest, testing::ValuesIn(crashCases()),
    [](const testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

// Covers the case where recovery can neither finish nor undo: the new package is whole, but its
// place is taken and so is the name for moving the occupant aside.
TEST(SaveJournal, KeepsAndNamesAWholePackageThatCannotBePutInPlace)
{
    TemporaryFolder folder;
    const QString target = folder.file(QStringLiteral("Trip.trovella"));
    // The source named here is never created, so the staging package is the only place that holds
    // the user's items and must not be deleted.
    const SaveJournal::Entry entry { target + QStringLiteral(".saving-1"), target + QStringLiteral(".replaced-1"),
        target, folder.file(QStringLiteral("Unsaved/Gone.trovella")), true, true };
    writeFile(entry.staging + QStringLiteral("/catalog.sqlite"), "the user's items");
    // Both names the save needs are taken by packages it knows nothing of.
    writeFile(target + QStringLiteral("/catalog.sqlite"), "another catalogue");
    writeFile(entry.displaced + QStringLiteral("/catalog.sqlite"), "yet another");
    SaveJournal journal(folder.file(QStringLiteral("journal.json")));
    journal.begin(entry);

    // The staging package comes back in the list of kept ones, and the two other lists stay empty.
    EXPECT_EQ(journal.recover(), (SaveJournal::Recovery { { entry.staging }, {}, {} }));
    // The entry stays unchanged, so a later launch can try again once the names are free.
    EXPECT_EQ(journal.entries(), std::vector<SaveJournal::Entry> { entry });
    EXPECT_EQ(readFile(entry.staging + QStringLiteral("/catalog.sqlite")), "the user's items");
    EXPECT_EQ(readFile(target + QStringLiteral("/catalog.sqlite")), "another catalogue");
    EXPECT_EQ(readFile(entry.displaced + QStringLiteral("/catalog.sqlite")), "yet another");
}

// A save whose destination's volume is not mounted is left for a later launch; its unsaved
// catalogue is reopened meanwhile and stays out of the sweep's reach.
TEST(SaveJournal, LeavesASaveToAnUnmountedVolumeForLater)
{
    TemporaryFolder folder;
    const QString source = folder.file(QStringLiteral("Unsaved/ABC.trovella"));
    writeFile(source + QStringLiteral("/catalog.sqlite"), "the user's items");
    // The Volume folder is never created; a missing parent folder is how the test stands in for a
    // volume that is not mounted.
    const QString target = folder.file(QStringLiteral("Volume/Trip.trovella"));
    const SaveJournal::Entry entry { target + QStringLiteral(".saving-1"), target + QStringLiteral(".replaced-1"),
        target, source, true, true };
    SaveJournal journal(folder.file(QStringLiteral("journal.json")));
    journal.begin(entry);

    // The source is handed back for reopening, while nothing is reported as kept: the staging
    // package cannot be seen, which does not prove that it is gone.
    EXPECT_EQ(journal.recover(), (SaveJournal::Recovery { {}, { source }, {} }));
    EXPECT_EQ(journal.entries(), std::vector<SaveJournal::Entry> { entry });
    EXPECT_EQ(journal.unfinishedMoveSources(), QStringList { source });
    EXPECT_EQ(readFile(source + QStringLiteral("/catalog.sqlite")), "the user's items");
}

// --- What a save cut short leaves behind, in journals that did not note the source ---

enum class Leftover {
    // Different contents and a time of 1,000,000 against the finished package's 2,000,000:
    // superseded, so it is removed.
    olderCopy,
    identicalCopy,
    // Different contents and a time of 3,000,000: this may be the latest work, so it is kept.
    newerCopy,
    // Newer by time but with the same bytes, so removing it loses nothing.
    newerCopyIdentical,
    noFinishedPackage,
    // The database file is older, but its log still has content that the finished package may
    // lack.
    unsavedLog,
    // The staging folder exists with an empty log and no database, so it holds no work.
    emptyStaging
};

struct LeftoverCase {
    const char* name;
    Leftover leftover;
    // Whether recovery should delete the staging package; if not, it must be kept and reported.
    bool removed;
};

std::ostream& operator<<(std::ostream& stream, const LeftoverCase& c)
{
    return stream << c.name;
}

class InterruptedSaveTest : public testing::TestWithParam<LeftoverCase> { };

// Builds a finished package and a leftover that differ in time, contents or log, then checks that
// recovery deletes the leftover only when nothing in it could be lost.
TEST_P(InterruptedSaveTest, RemovesOnlyWhatTheFinishedPackageHolds)
{
    const LeftoverCase& c = GetParam();
    TemporaryFolder folder;
    const QString target = folder.file(QStringLiteral("Trip.trovella"));
    const QString staging = target + QStringLiteral(".saving-1a2b3c4d");
    SaveJournal journal(folder.file(QStringLiteral("journal.json")));
    // Only the three paths are given; the source and the flags keep their defaults, so recovery
    // has to judge by the files alone.
    journal.begin({ staging, target + QStringLiteral(".replaced-1a2b3c4d"), target });

    if (c.leftover != Leftover::noFinishedPackage) {
        writeFile(target + QStringLiteral("/catalog.sqlite"), "finished");
        // The time is set after the write, since writing would replace it with the current time.
        setTime(target + QStringLiteral("/catalog.sqlite"), 2'000'000);
    }
    const bool identical = c.leftover == Leftover::identicalCopy || c.leftover == Leftover::newerCopyIdentical;
    if (c.leftover == Leftover::emptyStaging) {
        QDir().mkpath(staging);
        writeFile(staging + QStringLiteral("/catalog.sqlite-wal"), "");
    } else {
        writeFile(staging + QStringLiteral("/catalog.sqlite"), identical ? "finished" : "the user's newest items");
        const bool newer = c.leftover == Leftover::newerCopy || c.leftover == Leftover::newerCopyIdentical
            || c.leftover == Leftover::noFinishedPackage || c.leftover == Leftover::unsavedLog;
        setTime(staging + QStringLiteral("/catalog.sqlite"), newer ? 3'000'000 : 1'000'000);
        writeFile(staging + QStringLiteral("/catalog.sqlite-shm"), "index");
        writeFile(staging + QStringLiteral("/catalog.sqlite-wal"), c.leftover == Leftover::unsavedLog ? "pages" : "");
        // Puts the database back to 1,000,000, older than the finished one. Age alone would now
        // have the leftover removed, so the filled log must be what keeps it.
        if (c.leftover == Leftover::unsavedLog)
            setTime(staging + QStringLiteral("/catalog.sqlite"), 1'000'000);
    }

    const QStringList kept = journal.recover().kept;
    EXPECT_EQ(QFileInfo::exists(staging), !c.removed);
    EXPECT_EQ(kept, c.removed ? QStringList() : QStringList { staging });
    // The entry lives as long as the leftover does, so the next launch looks at it again.
    EXPECT_EQ(journal.entries().empty(), c.removed);
    if (c.leftover != Leftover::noFinishedPackage) {
        EXPECT_EQ(readFile(target + QStringLiteral("/catalog.sqlite")), "finished");
    }

    // Once the user has moved it away, the entry is forgotten.
    if (!c.removed) {
        // Stands for the user rescuing the package by hand; with nothing left at the staging path,
        // the next recovery has nothing to report and drops the entry.
        ASSERT_TRUE(QDir().rename(staging, folder.file(QStringLiteral("Recovered.trovella"))));
        EXPECT_EQ(journal.recover(), SaveJournal::Recovery {});
        EXPECT_TRUE(journal.entries().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedSaveTest,
    testing::Values(LeftoverCase { "OlderThanTheFinishedPackage", Leftover::olderCopy, true },
        LeftoverCase { "IdenticalToTheFinishedPackage", Leftover::identicalCopy, true },
        LeftoverCase { "IdenticalButNewer", Leftover::newerCopyIdentical, true },
        LeftoverCase { "NewerThanTheFinishedPackage", Leftover::newerCopy, false },
        LeftoverCase { "NoFinishedPackage", Leftover::noFinishedPackage, false },
        LeftoverCase { "AnUncheckpointedLog", Leftover::unsavedLog, false },
        LeftoverCase { "NothingWrittenYet", Leftover::emptyStaging, true }),
    [](const testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

// Checks the bookkeeping alone: the paths name nothing on disk, and begin, update and end must
// work regardless.
TEST(SaveJournal, ForgetsASaveThatEndedAndKeepsTheOthers)
{
    TemporaryFolder folder;
    // The test does not create the data folder, so writing the journal has to.
    SaveJournal journal(folder.file(QStringLiteral("data/journal.json")));
    const SaveJournal::Entry first { QStringLiteral("/a.trovella.saving-1"), QStringLiteral("/a.trovella.replaced-1"),
        QStringLiteral("/a.trovella"), QStringLiteral("/Unsaved/A.trovella"), true };
    SaveJournal::Entry second { QStringLiteral("/b.trovella.saving-2"), QStringLiteral("/b.trovella.replaced-2"),
        QStringLiteral("/b.trovella"), QStringLiteral("/B.trovella") };
    journal.begin(first);
    journal.begin(second);
    second.copied = true;
    // The copied flag has changed since begin, yet the update must find the entry and replace it
    // where it stands, keeping the order of the two.
    journal.update(second);
    EXPECT_EQ(journal.entries(), (std::vector<SaveJournal::Entry> { first, second }));
    // The second entry also has a source but is not marked as a move, so its document is not
    // listed.
    EXPECT_EQ(journal.unfinishedMoveSources(), QStringList { QStringLiteral("/Unsaved/A.trovella") });
    journal.end(first);
    // Reads through a new object to prove that the removal reached the file and not just the first
    // object's memory.
    EXPECT_EQ(SaveJournal(folder.file(QStringLiteral("data/journal.json"))).entries(),
        (std::vector<SaveJournal::Entry> { second }));
}

} // namespace
