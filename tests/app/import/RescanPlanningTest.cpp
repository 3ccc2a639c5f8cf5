/*
 * Tests how a rescan is planned, by comparing files found in a folder with those already stored.
 * makeRescanPlan sorts them into new, changed, retagged, tombstoned and vanished; the move
 * detectors then pair vanished paths with candidate files, and applyCriteria narrows a finished
 * plan in place. Most tests build both sides in memory with scanned and known, and two walk a real
 * temporary folder. Dates count as equal up to one second apart, in the plan as in move detection.
 */
#include "QStringPrinting.h"
#include "TemporaryFolder.h"
#include "app/import/ImportPipeline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <utility>

using namespace Trovella;
using namespace Trovella::ImportPipeline;
using Branwick::Date;
using Branwick::FinderTag;
using Branwick::MediaKind;
using Branwick::ScannedFile;

namespace {

// Offsets such as 1.0 and 1.5 are exact in a double of this size, so the cases on the one-second
// boundary do not hinge on rounding.
constexpr double t0 = 1.7e9;

// Paths that exist nowhere, so resolving them changes nothing.
const QString sourcePath = QStringLiteral("/nonexistent-trovella-source");

ScannedFile scanned(const QString& relativePath, std::optional<std::int64_t> size, std::optional<double> modified,
    std::vector<FinderTag> tags = {}, MediaKind kind = MediaKind::image)
{
    ScannedFile file;
    // Tombstones are full paths, so a test that wants this file skipped must list it as
    // sourcePath, a slash and the relative path.
    file.url = sourcePath + QLatin1Char('/') + relativePath;
    file.relativePath = relativePath;
    // Last part of the path, as in "clip.mov" for "sub/clip.mov". Move detection compares this
    // name, so it must follow from the path.
    file.name = relativePath.section(QLatin1Char('/'), -1);
    file.kind = kind;
    file.fileSize = size;
    // Without a value the date stays unset, which stands for unknown rather than for time zero.
    if (modified)
        file.modifiedAt = Date { *modified };
    file.tags = std::move(tags);
    return file;
}

// The stored side of a comparison. It carries no path, because the key of the hash it is put in
// supplies that.
KnownFile known(std::optional<std::int64_t> size, std::optional<double> modified, std::vector<FinderTag> tags = {})
{
    KnownFile file;
    file.fileSize = size;
    if (modified)
        file.modifiedAt = Date { *modified };
    file.tags = std::move(tags);
    return file;
}

// Keeps the order of the files, so comparing the result with a vector checks order as well as
// content.
std::vector<QString> pathsOf(const std::vector<ScannedFile>& files)
{
    std::vector<QString> paths;
    for (const ScannedFile& file : files)
        paths.push_back(file.relativePath);
    return paths;
}

const FinderTag red { QStringLiteral("Red"), 6 };
// Differs from red in name and number. The tagColourChanged row keeps the name Red and changes
// just the number from 6 to 2, which must still count as a tag difference.
const FinderTag work { QStringLiteral("Work"), 0 };

// The three outcomes exclude each other: when content and tags both differ, the file counts as
// changed and gets no separate tag update.
enum class Outcome { unchanged, tagsOnly, changed };

struct KnownCase {
    const char* label;
    KnownFile stored;
    ScannedFile found;
    Outcome expected;
};

class KnownFileComparison : public testing::TestWithParam<KnownCase> { };

TEST_P(KnownFileComparison, DecidesWhetherToProcessAgain)
{
    const KnownCase& c = GetParam();
    // The stored entry has the same path as the found file, so the plan can report nothing added
    // and nothing vanished.
    const RescanPlan plan = makeRescanPlan({ c.found }, { { c.found.relativePath, c.stored } }, {});
    EXPECT_EQ(plan.changedCount, c.expected == Outcome::changed ? 1 : 0);
    EXPECT_EQ(plan.changedPaths.contains(c.found.relativePath), c.expected == Outcome::changed);
    EXPECT_EQ(pathsOf(plan.filesToProcess).size(), c.expected == Outcome::changed ? 1u : 0u);
    // Also guards tagsAndContentChanged, where the tags differ but the file is processed again
    // anyway and must not appear here.
    EXPECT_EQ(plan.tagUpdates.contains(c.found.relativePath), c.expected == Outcome::tagsOnly);
    if (c.expected == Outcome::tagsOnly) {
        EXPECT_EQ(plan.tagUpdates.value(c.found.relativePath), c.found.tags);
    }
    EXPECT_EQ(plan.addedCount, 0);
    EXPECT_TRUE(plan.vanishedPaths.isEmpty());
    // differs is given size and date but no tags, so it must be false for tagsOnly rows and
    // otherwise agree with the plan.
    EXPECT_EQ(c.stored.differs(c.found.fileSize, c.found.modifiedAt), c.expected == Outcome::changed);
}

// One second either way is tolerated, inclusive: t0 + 1.0 is unchanged, t0 + 1.5 is changed. An
// unknown size or date equals another unknown one but differs from a known one. Tags compare as an
// ordered list, so { red, work } against { work, red } is a tag update.
INSTANTIATE_TEST_SUITE_P(Cases, KnownFileComparison,
    testing::Values(KnownCase { "same", known(100, t0), scanned("a.jpg", 100, t0), Outcome::unchanged },
        KnownCase { "oneSecondLater", known(100, t0), scanned("a.jpg", 100, t0 + 1.0), Outcome::unchanged },
        KnownCase { "oneSecondEarlier", known(100, t0), scanned("a.jpg", 100, t0 - 1.0), Outcome::unchanged },
        KnownCase { "oneAndAHalfSeconds", known(100, t0), scanned("a.jpg", 100, t0 + 1.5), Outcome::changed },
        KnownCase { "otherSize", known(100, t0), scanned("a.jpg", 101, t0), Outcome::changed },
        KnownCase { "sizeNowKnown", known(std::nullopt, t0), scanned("a.jpg", 100, t0), Outcome::changed },
        KnownCase { "sizeNowUnknown", known(100, t0), scanned("a.jpg", std::nullopt, t0), Outcome::changed },
        KnownCase { "dateNowKnown", known(100, std::nullopt), scanned("a.jpg", 100, t0), Outcome::changed },
        KnownCase { "allUnknown", known(std::nullopt, std::nullopt), scanned("a.jpg", std::nullopt, std::nullopt),
            Outcome::unchanged },
        KnownCase {
            "sameTags", known(100, t0, { red, work }), scanned("a.jpg", 100, t0, { red, work }), Outcome::unchanged },
        KnownCase { "tagsReordered", known(100, t0, { red, work }), scanned("a.jpg", 100, t0, { work, red }),
            Outcome::tagsOnly },
        KnownCase { "tagColourChanged", known(100, t0, { red }), scanned("a.jpg", 100, t0, { FinderTag { "Red", 2 } }),
            Outcome::tagsOnly },
        KnownCase { "tagsAndContentChanged", known(100, t0, { red }), scanned("a.jpg", 200, t0), Outcome::changed }),
    [](const testing::TestParamInfo<KnownCase>& info) { return std::string(info.param.label); });

TEST(RescanPlan, SortsTheScanIntoNewChangedTombstonedAndVanished)
{
    // One file or more for each fate: changed.jpg is 60 seconds newer than stored, kept.jpg is
    // identical, sub/removed.jpg is tombstoned and not known, and the two new files stand apart to
    // show that order is kept.
    const std::vector<ScannedFile> scan { scanned("new1.jpg", 10, t0), scanned("changed.jpg", 20, t0 + 60),
        scanned("sub/removed.jpg", 30, t0), scanned("kept.jpg", 40, t0), scanned("knownRemoved.jpg", 50, t0),
        scanned("new2.jpg", 60, t0) };
    const QHash<QString, KnownFile> knownFiles { { "changed.jpg", known(20, t0) }, { "kept.jpg", known(40, t0) },
        { "knownRemoved.jpg", known(50, t0) }, { "gone.jpg", known(70, t0) }, { "sub/gone.jpg", known(80, t0) } };
    // A known file is never checked against the tombstones.
    const QSet<QString> tombstones { sourcePath + "/sub/removed.jpg", sourcePath + "/knownRemoved.jpg" };

    const RescanPlan plan = makeRescanPlan(scan, knownFiles, tombstones);
    // New and changed files stay interleaved in scan order instead of being grouped by kind.
    EXPECT_EQ(pathsOf(plan.filesToProcess), (std::vector<QString> { "new1.jpg", "changed.jpg", "new2.jpg" }));
    EXPECT_EQ(pathsOf(plan.addedFiles), (std::vector<QString> { "new1.jpg", "new2.jpg" }));
    EXPECT_EQ(plan.addedCount, 2);
    EXPECT_EQ(plan.changedCount, 1);
    EXPECT_EQ(plan.changedPaths, QSet<QString> { "changed.jpg" });
    // Counts sub/removed.jpg alone; knownRemoved.jpg is tombstoned too, but it is known and
    // unchanged, so it lands in no list or count.
    EXPECT_EQ(plan.skippedRemovedCount, 1);
    EXPECT_TRUE(plan.tagUpdates.isEmpty());
    EXPECT_EQ(plan.vanishedPaths, (QSet<QString> { "gone.jpg", "sub/gone.jpg" }));
}

TEST(RescanPlan, EmptySidesMakeEverythingVanishedOrNew)
{
    const RescanPlan noScan = makeRescanPlan({}, { { "a.jpg", known(1, t0) }, { "b/c.jpg", known(2, t0) } }, {});
    EXPECT_EQ(noScan.vanishedPaths, (QSet<QString> { "a.jpg", "b/c.jpg" }));
    EXPECT_TRUE(noScan.filesToProcess.empty());

    // With nothing known, a file is either new or tombstoned: a.jpg is added, b.jpg is skipped and
    // counted.
    const RescanPlan nothingKnown
        = makeRescanPlan({ scanned("a.jpg", 1, t0), scanned("b.jpg", 2, t0) }, {}, { sourcePath + "/b.jpg" });
    EXPECT_EQ(pathsOf(nothingKnown.addedFiles), std::vector<QString> { "a.jpg" });
    EXPECT_EQ(nothingKnown.skippedRemovedCount, 1);
    EXPECT_TRUE(nothingKnown.vanishedPaths.isEmpty());
}

TEST(RescanPlan, AWalkOfTheFolderPlansAsTheListedScan)
{
    TemporaryFolder folder;
    // A failed ASSERT in here leaves just the lambda, not the test; the count of three files below
    // catches a missing one. The QFile closes at the end of each call, so the bytes are on disk
    // before the scan reads sizes.
    auto write = [&](const QString& relativePath, int bytes) {
        QDir().mkpath(QFileInfo(folder.file(relativePath)).path());
        QFile file(folder.file(relativePath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    };
    write(QStringLiteral("same.jpg"), 10);
    write(QStringLiteral("sub/changed.jpg"), 20);
    write(QStringLiteral("new.jpg"), 30);
    const std::vector<ScannedFile> listed = Branwick::FolderScanner::scan(folder.path(), true, {});
    ASSERT_EQ(listed.size(), 3u);
    QHash<QString, KnownFile> knownFiles;
    for (const ScannedFile& file : listed) {
        // Size, date and tags are copied from the scan itself, so same.jpg compares as unchanged
        // whatever date the file system gave it.
        if (file.relativePath != QStringLiteral("new.jpg"))
            knownFiles.insert(file.relativePath, KnownFile { file.fileSize, file.modifiedAt, file.tags });
    }
    // The file on disk has 20 bytes and its date still matches, so the size alone makes it
    // changed.
    knownFiles[QStringLiteral("sub/changed.jpg")].fileSize = 1; // as stored before it changed
    knownFiles.insert(QStringLiteral("gone.jpg"), known(4, t0));

    Branwick::FolderScanner::FolderWalk walk(folder.path(), true);
    const RescanPlan walked = makeRescanPlan(walk, knownFiles, {});
    // Equality alone would pass if both plans were wrong in the same way, so the checks that
    // follow pin down the actual content.
    EXPECT_EQ(walked, makeRescanPlan(listed, knownFiles, {}));
    EXPECT_EQ(pathsOf(walked.addedFiles), std::vector<QString> { QStringLiteral("new.jpg") });
    EXPECT_EQ(walked.changedPaths, QSet<QString> { QStringLiteral("sub/changed.jpg") });
    EXPECT_EQ(walked.vanishedPaths, QSet<QString> { QStringLiteral("gone.jpg") });
}

// A name that is not UTF-8 can't be stored: a rescan counts such files for its alert, as an
// import does, instead of passing over them.
TEST(RescanPlan, AWalkCountsFilesWhoseNamesAreNotUtf8)
{
    TemporaryFolder folder;
    // The paths are built as raw bytes, since the names below would not survive a trip through
    // QString.
    const QByteArray root = QFile::encodeName(folder.path());
    // A lone E9 byte followed by a dot is a broken UTF-8 sequence, and FF never occurs in UTF-8,
    // so two of the three names are unspellable.
    for (const QByteArray& name : { QByteArray("/ok.jpg"), QByteArray("/caf\xE9.jpg"), QByteArray("/\xFF.png") }) {
        // The plain system call takes the bytes as they are. A file system that refuses such names
        // makes it fail, and the test stops at the next line.
        const int descriptor = ::open((root + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, "x", 1), 1);
        ::close(descriptor);
    }
    Branwick::FolderScanner::FolderWalk walk(folder.path(), true);
    const RescanPlan plan = makeRescanPlan(walk, {}, {});
    EXPECT_EQ(pathsOf(plan.addedFiles), std::vector<QString> { QStringLiteral("ok.jpg") });
    EXPECT_EQ(plan.unspellableCount, 2);
}

using Moves = std::set<std::pair<QString, QString>>; // old relative path, new relative path

// A set, because the order of moves is not part of the contract and the vanished files come from
// an unordered QHash.
Moves movesOf(const std::vector<MovedFile>& moved)
{
    Moves result;
    for (const MovedFile& move : moved)
        result.insert({ move.oldRelativePath, move.file.relativePath });
    return result;
}

// One detection problem: the keys of vanished are old relative paths, and expected is empty where
// no move may be reported.
struct MoveCase {
    const char* label;
    QHash<QString, KnownFile> vanished;
    std::vector<ScannedFile> candidates;
    Moves expected;
};

class MovedFileDetection : public testing::TestWithParam<MoveCase> { };

TEST_P(MovedFileDetection, MatchesOneToOneByNameSizeAndDate)
{
    EXPECT_EQ(movesOf(detectMovedFiles(GetParam().vanished, GetParam().candidates)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MovedFileDetection,
    testing::Values(MoveCase { "toAnotherFolder", { { "2023/a.jpg", known(100, t0) } },
                        { scanned("2024/a.jpg", 100, t0) }, { { "2023/a.jpg", "2024/a.jpg" } } },
        MoveCase { "dateWithinASecond", { { "a.jpg", known(100, t0) } }, { scanned("x/a.jpg", 100, t0 + 1.0) },
            { { "a.jpg", "x/a.jpg" } } },
        MoveCase { "dateTooFarApart", { { "a.jpg", known(100, t0) } }, { scanned("x/a.jpg", 100, t0 + 1.5) }, {} },
        MoveCase { "otherSize", { { "a.jpg", known(100, t0) } }, { scanned("x/a.jpg", 101, t0) }, {} },
        MoveCase { "renamedInPlace", { { "a.jpg", known(100, t0) } }, { scanned("b.jpg", 100, t0) }, {} },
        MoveCase { "twoVanishedClaimOneCandidate", { { "1/a.jpg", known(100, t0) }, { "2/a.jpg", known(100, t0) } },
            { scanned("3/a.jpg", 100, t0) }, {} },
        MoveCase { "oneVanishedTwoCandidates", { { "1/a.jpg", known(100, t0) } },
            { scanned("2/a.jpg", 100, t0), scanned("3/a.jpg", 100, t0) }, {} },
        MoveCase { "unknownSizeAndDate", { { "1/a.jpg", known(std::nullopt, std::nullopt) } },
            { scanned("2/a.jpg", std::nullopt, std::nullopt) }, { { "1/a.jpg", "2/a.jpg" } } },
        MoveCase { "spreadDatesFindTheirOwn",
            { { "1/a.jpg", known(100, t0) }, { "2/a.jpg", known(100, t0 + 10) }, { "3/a.jpg", known(100, t0 + 20) } },
            { scanned("x/a.jpg", 100, t0 + 0.5), scanned("y/a.jpg", 100, t0 + 10.5), scanned("z/a.jpg", 100, t0 + 20) },
            { { "1/a.jpg", "x/a.jpg" }, { "2/a.jpg", "y/a.jpg" }, { "3/a.jpg", "z/a.jpg" } } },
        MoveCase { "candidateCloseToTwoVanished",
            { { "1/a.jpg", known(100, t0) }, { "2/a.jpg", known(100, t0 + 1.8) } },
            { scanned("3/a.jpg", 100, t0 + 0.9) }, {} },
        MoveCase { "knownDateNeverMatchesUnknown", { { "1/a.jpg", known(100, t0) } },
            { scanned("2/a.jpg", 100, std::nullopt) }, {} },
        MoveCase { "ambiguityStaysLocal",
            { { "1/a.jpg", known(100, t0) }, { "2/a.jpg", known(100, t0) }, { "1/b.jpg", known(5, t0) } },
            { scanned("3/a.jpg", 100, t0), scanned("3/b.jpg", 5, t0) }, { { "1/b.jpg", "3/b.jpg" } } }),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.label); });

TEST(MovedFileDetection, ThousandsSharingANameAndSizeMatchByDate)
{
    // One name and size for all: each vanished file and its moved copy share a date no other has.
    QHash<QString, KnownFile> vanished;
    std::vector<ScannedFile> candidates;
    Moves expected;
    // Dates step by 10 seconds and each copy is half a second late: for i = 3 the stored date is
    // t0 + 30 and the copy's t0 + 30.5, while the next stored date is 9.5 seconds off. Comparing
    // each vanished file with each candidate would take some 25 million steps.
    for (int i = 0; i < 5000; ++i) {
        const QString old = QStringLiteral("old/%1/IMG.JPG").arg(i);
        const QString moved = QStringLiteral("new/%1/IMG.JPG").arg(i);
        vanished.insert(old, known(100, t0 + 10.0 * i));
        candidates.push_back(scanned(moved, 100, t0 + 10.0 * i + 0.5));
        expected.insert({ old, moved });
    }
    // and one candidate that two vanished files could both be
    vanished.insert("old/x/IMG.JPG", known(100, t0 - 100));
    // Same date as the entry before, and 100 seconds from the nearest pair of the loop, so the
    // ambiguity touches no other match. Nothing is added to expected for it.
    vanished.insert("old/y/IMG.JPG", known(100, t0 - 100));
    candidates.push_back(scanned("new/x/IMG.JPG", 100, t0 - 100));
    EXPECT_EQ(movesOf(detectMovedFiles(vanished, candidates)), expected);
}

TEST(MovedFileDetectionByItemName, UsesTheStoredNameOrElseTheWholeOldPath)
{
    MediaItem renamed;
    renamed.relativePath = "old/IMG_1.jpg";
    renamed.name = "Holiday.jpg"; // stored under another name than its path says
    const QHash<QString, MediaItem> items { { renamed.relativePath, renamed } };
    // The last two have no entry in items, so their whole old path serves as the name. That works
    // for "top.jpg", but "old/deep.jpg" can equal no bare file name and stays unmatched.
    const QHash<QString, KnownFile> vanished { { "old/IMG_1.jpg", known(100, t0) }, { "top.jpg", known(7, t0) },
        { "old/deep.jpg", known(9, t0) } };
    // new/IMG_1.jpg fits the old path, size and date, yet must lose to new/Holiday.jpg because the
    // stored name decides.
    const std::vector<ScannedFile> candidates { scanned("new/Holiday.jpg", 100, t0), scanned("new/IMG_1.jpg", 100, t0),
        scanned("new/top.jpg", 7, t0), scanned("new/deep.jpg", 9, t0) };

    EXPECT_EQ(movesOf(detectMovedFilesByItemName(vanished, candidates, items)),
        (Moves { { "old/IMG_1.jpg", "new/Holiday.jpg" }, { "top.jpg", "new/top.jpg" } }));
}

TEST(ApplyCriteria, NarrowsOnlyNewFilesThatAreNotExempt)
{
    const std::vector<ScannedFile> scan { scanned("changed.jpg", 2, t0), scanned("new.jpg", 1, t0),
        scanned("clip.mov", 1, t0, {}, MediaKind::video), scanned("moved.jpg", 1, t0),
        scanned("sub/clip.mov", 1, t0, {}, MediaKind::video) };
    // changed.jpg is stored with size 1 and found with size 2, which makes it a changed file
    // rather than a new one.
    RescanPlan plan = makeRescanPlan(scan, { { "changed.jpg", known(1, t0) } }, {});
    const RescanPlan before = plan;

    ImportCriteria videoOnly;
    videoOnly.kinds = std::set { MediaKind::video };
    // Removes just new.jpg. changed.jpg is an image too but is already in the catalogue, and
    // moved.jpg is exempt through the set passed here.
    applyCriteria(videoOnly, plan, { "moved.jpg" });
    EXPECT_EQ(pathsOf(plan.filesToProcess),
        (std::vector<QString> { "changed.jpg", "clip.mov", "moved.jpg", "sub/clip.mov" }));
    EXPECT_EQ(pathsOf(plan.addedFiles), (std::vector<QString> { "clip.mov", "moved.jpg", "sub/clip.mov" }));
    // The count must shrink along with the list, from 4 to 3.
    EXPECT_EQ(plan.addedCount, 3);
    EXPECT_EQ(plan.changedCount, before.changedCount);
    EXPECT_EQ(plan.changedPaths, before.changedPaths);

    ImportCriteria thisFolderOnly;
    thisFolderOnly.includeSubfolders = false;
    // Works on the plan already narrowed. With no exemptions now, moved.jpg stays because it lies
    // in the folder itself, while sub/clip.mov goes.
    applyCriteria(thisFolderOnly, plan, {});
    EXPECT_EQ(pathsOf(plan.addedFiles), (std::vector<QString> { "clip.mov", "moved.jpg" }));
    EXPECT_EQ(plan.addedCount, 2);

    const RescanPlan admitted = plan;
    // Default criteria drop nothing, and they do not bring back files removed by the earlier
    // calls.
    applyCriteria(ImportCriteria {}, plan, {});
    EXPECT_EQ(plan, admitted);
}

} // namespace
