#include "ImportTestSupport.h"

#include "MediaFixtures.h"
#include "PermissionChecks.h"

#include "Branwick/FolderScanner.h"
#include "Branwick/SQLiteError.h"

#include "Branwick/CancellationError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <latch>
#include <set>
#include <stop_token>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Trovella;
using namespace ImportTestSupport;
using Branwick::MediaKind;

namespace {

// A set makes the comparison independent of the order in which items were stored. It also merges
// equal paths, so it cannot reveal duplicates by itself.
std::set<QString> relativePaths(const std::vector<MediaItem>& items)
{
    std::set<QString> paths;
    for (const MediaItem& item : items)
        paths.insert(item.relativePath);
    return paths;
}

// A source holding photos at two depths, a file that is no media, a nested source and a file the
// user removed earlier.
class FolderImport : public ImportTest {
protected:
    // Of the six media files, inner.jpg is left out through the folder list in importPhotos and
    // removed.jpg through its tombstone, though both are on disk. That leaves the three items most
    // tests expect. Only IMG_0001.jpg is given a capture date.
    void SetUp() override
    {
        ImportTest::SetUp();
        photos = makeFolder(QStringLiteral("Photos"));
        const QByteArray jpeg = MediaFixtures::image("jpg", 64, 48, MediaFixtures::red, MediaFixtures::blue);
        write(QStringLiteral("Photos/IMG_0001.jpg"), jpeg);
        MediaFixtures::writeMetadata(path(QStringLiteral("Photos/IMG_0001.jpg")),
            { { "Exif.Photo.DateTimeOriginal", "2023:06:01 12:00:00", std::nullopt } });
        write(QStringLiteral("Photos/chart.png"),
            MediaFixtures::image("png", 30, 40, MediaFixtures::green, MediaFixtures::green));
        write(QStringLiteral("Photos/notes.txt"), "not a picture");
        write(QStringLiteral("Photos/2023/beach.jpg"), jpeg);
        write(QStringLiteral("Photos/Nested/inner.jpg"), jpeg);
        write(QStringLiteral("Photos/removed.jpg"), jpeg);
        run([&](CatalogueStore& s) { s.addRemovedFiles({ path(QStringLiteral("Photos/removed.jpg")) }); });
    }

    // Nested is not registered in the store; passing its path here is what keeps inner.jpg out.
    // Without criteria, the import falls back on those stored with the source, if there are any.
    ImportPipeline::ImportResult importPhotos(
        const std::optional<ImportCriteria>& criteria = std::nullopt, ImportPipeline::ImportOptions options = {})
    {
        return offMainThread([&] {
            return ImportPipeline::importFolder(
                photos, *store, criteria, { path(QStringLiteral("Photos/Nested")) }, recorder(), options);
        });
    }

    // The import's warnings logged so far, sorted.
    QStringList importWarnings()
    {
        // The log is not cleared between imports, so a test that wants the warnings of one import
        // must read them before it starts the next. Sorting makes the comparison independent of
        // the order in which the folder is walked.
        QStringList warnings;
        for (const LogCapture::Line& line : log.lines(QStringLiteral("fr.korrin.Trovella.import"))) {
            if (line.type == QtWarningMsg)
                warnings.append(line.message);
        }
        warnings.sort();
        return warnings;
    }

    QString photos;
};

TEST_F(FolderImport, StoresTheMediaFilesOfTheSourceWithThumbnails)
{
    // Records each path a bookmark is requested for, to show that it happens once and for the
    // folder, not for each file.
    std::vector<QByteArray> bookmarked;
    ImportPipeline::ImportOptions options;
    options.makeBookmark = [&](const QString& folderPath) -> std::optional<QByteArray> {
        bookmarked.push_back(folderPath.toUtf8());
        return QByteArray("bookmark");
    };
    const auto result = importPhotos(std::nullopt, options);

    const std::vector<MediaItem> items = storedItems();
    EXPECT_EQ(relativePaths(items), (std::set<QString> { "2023/beach.jpg", "IMG_0001.jpg", "chart.png" }));
    // The four are IMG_0001.jpg, chart.png, beach.jpg and removed.jpg; notes.txt is no media, and
    // the nested source is not entered.
    EXPECT_EQ(result.scannedCount, 4); // the removed file counts as scanned
    EXPECT_EQ(result.tombstonedCount, 1);
    EXPECT_EQ(result.importedCount, 3);
    EXPECT_GT(result.seconds, 0);

    const auto roots = run([](CatalogueStore& s) { return s.loadRoots(); });
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(result.rootID, roots[0].id);
    EXPECT_EQ(roots[0].path, photos);
    EXPECT_EQ(roots[0].bookmark, QByteArray("bookmark"));
    EXPECT_EQ(bookmarked, (std::vector<QByteArray> { photos.toUtf8() }));

    for (const MediaItem& item : items) {
        EXPECT_EQ(item.rootID, result.rootID);
        // The default processing runs here, so each item must come with its pixel size and a
        // stored thumbnail.
        EXPECT_TRUE(item.pixelWidth.has_value()) << item.relativePath.toStdString();
        EXPECT_TRUE(run([&](CatalogueStore& s) { return s.thumbnailRecord(item.id); }).has_value())
            << item.relativePath.toStdString();
    }
    const auto photo
        = std::find_if(items.begin(), items.end(), [](const MediaItem& i) { return i.name == "IMG_0001.jpg"; });
    ASSERT_NE(photo, items.end());
    EXPECT_EQ(photo->pixelWidth, 64);
    EXPECT_TRUE(photo->captureDate.has_value());

    ASSERT_GE(batches.size(), 2u);
    EXPECT_TRUE(batches.front().items.empty());
    EXPECT_EQ(batches.front().processed, 0);
    std::int64_t delivered = 0;
    for (const Batch& batch : batches) {
        // The total leaves out the tombstoned file and stays the same from the announcement to the
        // last batch, so progress can reach 3 of 3.
        EXPECT_EQ(batch.total, 3);
        delivered += std::int64_t(batch.items.size());
    }
    EXPECT_EQ(delivered, 3);
    EXPECT_EQ(batches.back().processed, 3);

    const QStringList lines = importLines(log);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "[import] scanned 4 media files (1 tombstoned) in " + photos);
    EXPECT_TRUE(QRegularExpression("^\\[import\\] finished: 3/3 items in \\d+\\.\\d\\ds$").match(lines[1]).hasMatch())
        << lines[1].toStdString();
}

// A link to a file of the source is an item of its own: forgetting one of the two names must not
// drop the other, and tombstones match whatever path the source was given through.
struct LinkedCase {
    const char* label;
    const char* removed; // the name whose tombstone is stored
    std::set<QString> imported;
};

// GoogleTest's parameter interface is added to the existing fixture, so each case starts from a
// fresh tree with removed.jpg already tombstoned.
class FolderImportLinks : public FolderImport, public testing::WithParamInterface<LinkedCase> { };

TEST_P(FolderImportLinks, ATombstoneDropsOnlyItsOwnName)
{
    ASSERT_EQ(symlink(path("Photos/chart.png").toUtf8().constData(), path("Photos/link.png").toUtf8().constData()), 0);
    ASSERT_EQ(symlink(photos.toUtf8().constData(), path("PhotosLink").toUtf8().constData()), 0);
    // The resolved path follows links among the folders but keeps the last name as it is.
    // Following that one too would turn link.png into chart.png and drop the wrong item.
    run([&](CatalogueStore& s) { s.addRemovedFiles({ ImportPipeline::resolvedPath(path(GetParam().removed)) }); });
    const auto result = offMainThread([&] {
        // The source is given through the link while the nested folder is named by its real path;
        // the two must still be matched, or inner.jpg would be scanned as a sixth file.
        return ImportPipeline::importFolder(
            path("PhotosLink"), *store, std::nullopt, { path(QStringLiteral("Photos/Nested")) }, recorder());
    });
    EXPECT_EQ(relativePaths(storedItems()), GetParam().imported);
    EXPECT_EQ(result.tombstonedCount, 2); // removed.jpg too
    // The four media files of the plain import and link.png make five; less the two tombstones,
    // three are announced.
    EXPECT_EQ(result.scannedCount, 5);
    EXPECT_EQ(batches.front().total, 3);
}

INSTANTIATE_TEST_SUITE_P(Names, FolderImportLinks,
    testing::Values(LinkedCase { "target", "Photos/chart.png", { "2023/beach.jpg", "IMG_0001.jpg", "link.png" } },
        LinkedCase { "link", "Photos/link.png", { "2023/beach.jpg", "IMG_0001.jpg", "chart.png" } },
        // Tombstones hold the folders resolved: a name under the linked folder is the same file.
        LinkedCase { "throughLinkedFolder", "PhotosLink/2023/beach.jpg", { "IMG_0001.jpg", "chart.png", "link.png" } }),
    [](const testing::TestParamInfo<LinkedCase>& info) { return std::string(info.param.label); });

TEST_F(FolderImport, ImportingAgainUpdatesTheSameSourceAndItems)
{
    const auto first = importPhotos();
    const auto before = storedItems();
    const auto second = importPhotos();
    EXPECT_EQ(second.rootID, first.rootID);
    const auto after = storedItems();
    // Comparing sizes first matters because the sets of ids below would hide a repeated id. Equal
    // sets then show that the items were updated in place, not removed and added anew.
    ASSERT_EQ(after.size(), before.size());
    std::set<std::int64_t> beforeIDs, afterIDs;
    for (const MediaItem& item : before)
        beforeIDs.insert(item.id);
    for (const MediaItem& item : after)
        afterIDs.insert(item.id);
    EXPECT_EQ(afterIDs, beforeIDs);
}

// One set of criteria and the relative paths it should let through. The label ends up in the
// test's name.
struct CriteriaCase {
    const char* label;
    ImportCriteria criteria;
    std::set<QString> expected;
};

// Each case imports into a fresh store, so criteria stored by one case cannot affect another.
class FolderImportCriteria : public FolderImport, public testing::WithParamInterface<CriteriaCase> { };

TEST_P(FolderImportCriteria, AdmitsOnlyWhatTheCriteriaAllowAndStoresThem)
{
    const auto result = importPhotos(GetParam().criteria);
    EXPECT_EQ(relativePaths(storedItems()), GetParam().expected);
    EXPECT_EQ(result.importedCount, std::int64_t(GetParam().expected.size()));
    const auto roots = run([](CatalogueStore& s) { return s.loadRoots(); });
    ASSERT_EQ(roots.size(), 1u);
    // Criteria that restrict nothing are stored as no criteria at all, so the source is expected
    // to have none and not an empty set of rules.
    if (GetParam().criteria.isUnrestricted())
        EXPECT_FALSE(roots[0].criteria.has_value());
    else
        EXPECT_EQ(roots[0].criteria, GetParam().criteria);
}

// Lets a case name just the field it changes and still be written as one expression inside the
// list below. The parameter is a plain function pointer, so the lambdas passed to it cannot
// capture anything.
ImportCriteria criteria(void (*edit)(ImportCriteria&))
{
    ImportCriteria result;
    edit(result);
    return result;
}

// An explicitly empty set of kinds admits nothing, while kinds left at their default admit
// everything here. The fragment "img" finds IMG_0001.jpg, so case is ignored. The size limit 1 <<
// 30 is 1,073,741,824 bytes, far above any fixture file.
INSTANTIATE_TEST_SUITE_P(Rules, FolderImportCriteria,
    testing::Values(CriteriaCase { "unrestricted", {}, { "2023/beach.jpg", "IMG_0001.jpg", "chart.png" } },
        CriteriaCase { "thisFolderOnly", criteria([](ImportCriteria& c) { c.includeSubfolders = false; }),
            { "IMG_0001.jpg", "chart.png" } },
        CriteriaCase {
            "nameFragment", criteria([](ImportCriteria& c) { c.nameContains = "img"; }), { "IMG_0001.jpg" } },
        CriteriaCase { "noKinds", criteria([](ImportCriteria& c) { c.kinds = std::set<MediaKind> {}; }), {} },
        CriteriaCase { "videoOnly", criteria([](ImportCriteria& c) { c.kinds = std::set { MediaKind::video }; }), {} },
        CriteriaCase { "hugeFiles", criteria([](ImportCriteria& c) { c.minFileSize = 1 << 30; }), {} }),
    [](const testing::TestParamInfo<CriteriaCase>& info) { return std::string(info.param.label); });

// A name that is not UTF-8 cannot be stored or found again: such files are counted and logged, not
// passed over in silence; those the criteria would not take are not counted.
TEST_F(FolderImport, CountsAndLogsFilesWhoseNamesAreNotUtf8)
{
    const QByteArray jpeg = MediaFixtures::image("jpg", 16, 16, MediaFixtures::red, MediaFixtures::red);
    // The names are built as raw bytes and handed to the system calls directly, because a QString
    // could not carry the invalid bytes there and back unchanged.
    const QByteArray root = QFile::encodeName(photos);
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(root + "/2023")));
    // A hexadecimal escape runs on as long as hexadecimal digits follow. Here it ends at the "t";
    // a letter from a to f in that place would be swallowed, and the literal would need splitting.
    ASSERT_EQ(::mkdir((root + "/F\xF6to").constData(), 0700), 0);
    for (const QByteArray& name : { QByteArray("/caf\xE9.jpg"), QByteArray("/2023/\xFF.png"),
             QByteArray("/F\xF6to/a.jpg"), QByteArray("/notes\xE9.txt") }) {
        const int descriptor = ::open((root + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, jpeg.constData(), std::size_t(jpeg.size())), jpeg.size());
        ::close(descriptor);
    }

    const auto result = importPhotos();
    // Four such files are written, but notes\xE9.txt is no media and does not count. The photo in
    // F\xF6to counts because of its folder, although its own name is plain.
    EXPECT_EQ(result.unspellableCount, 3);
    EXPECT_EQ(relativePaths(storedItems()), (std::set<QString> { "2023/beach.jpg", "IMG_0001.jpg", "chart.png" }));
    const QStringList warnings = importWarnings();
    const QString prefix = QStringLiteral("[import] skipped a file whose name is not UTF-8: ") + photos;
    // Each invalid byte is logged as an escape in capital hexadecimal digits. The list is in
    // sorted order: "2" comes before "F", and "F" before the small "c".
    EXPECT_EQ(warnings,
        (QStringList { prefix + QStringLiteral("/2023/\\xFF.png"), prefix + QStringLiteral("/F\\xF6to/a.jpg"),
            prefix + QStringLiteral("/caf\\xE9.jpg") }));

    // Just \xFF.png matches the fragment, and just caf\xE9.jpg lies directly in the folder, so
    // each of these imports counts one.
    EXPECT_EQ(importPhotos(criteria([](ImportCriteria& c) { c.nameContains = ".png"; })).unspellableCount, 1);
    EXPECT_EQ(importPhotos(criteria([](ImportCriteria& c) { c.includeSubfolders = false; })).unspellableCount, 1);
}

// A folder that cannot be opened and a media file that cannot be read are counted and logged, not
// passed over in silence nor stored as items with nothing read, which a rescan would never read
// again; what the criteria would not take is not counted.
TEST_F(FolderImport, CountsAndLogsWhatCannotBeRead)
{
    const QByteArray jpeg = MediaFixtures::image("jpg", 16, 16, MediaFixtures::red, MediaFixtures::red);
    write(QStringLiteral("Photos/Locked/a.jpg"), jpeg);
    write(QStringLiteral("Photos/Locked/b.jpg"), jpeg);
    write(QStringLiteral("Photos/secret.jpg"), jpeg);
    write(QStringLiteral("Photos/secret.txt"), "no media");
    const QString locked = path(QStringLiteral("Photos/Locked"));
    const QStringList files { path(QStringLiteral("Photos/secret.jpg")), path(QStringLiteral("Photos/secret.txt")) };
    PermissionChecks checks;
    // Gives the permissions back however the test ends, be it by a failed assertion or a skip.
    // Without this, the locked folder could keep the temporary folder from being removed.
    struct Restore {
        QString folder;
        QStringList files;
        ~Restore()
        {
            PermissionChecks::makeReadable(folder, true);
            for (const QString& file : files)
                PermissionChecks::makeReadable(file, false);
        }
    } restore { locked, files };
    // Some users, such as root, can read files whatever their permissions say. The test would then
    // prove nothing, so it is skipped.
    for (const QString& unreadable : QStringList { locked } + files) {
        if (!PermissionChecks::makeUnreadable(unreadable))
            GTEST_SKIP() << "permissions bind nobody here";
    }

    const auto result = importPhotos();
    // The locked folder counts once although it holds two photos, since its contents cannot be
    // listed. With secret.jpg that makes two; secret.txt is no media and is not counted.
    EXPECT_EQ(result.unreadableCount, 2);
    EXPECT_EQ(relativePaths(storedItems()), (std::set<QString> { "2023/beach.jpg", "IMG_0001.jpg", "chart.png" }));
    const QStringList warnings = importWarnings();
    const QString prefix = QStringLiteral("[import] skipped what could not be read: ") + photos;
    // The closing slash in the log tells a folder from a file.
    EXPECT_EQ(warnings, (QStringList { prefix + QStringLiteral("/Locked/"), prefix + QStringLiteral("/secret.jpg") }));
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches.front().total, 3) << "the total announced leaves them out too";

    // The name fragment rules out secret.jpg but cannot be tested on files inside a closed folder,
    // so the folder remains. Without subfolders it is the other way round: the folder is not
    // wanted and secret.jpg is counted.
    EXPECT_EQ(importPhotos(criteria([](ImportCriteria& c) { c.nameContains = ".png"; })).unreadableCount, 1)
        << "a folder counts whatever it holds";
    EXPECT_EQ(importPhotos(criteria([](ImportCriteria& c) { c.includeSubfolders = false; })).unreadableCount, 1);
}

// The first import stores its criteria with the source. The second passes none, which means "as
// stored" and not "no limits": otherwise it would bring in the two JPEG files as well.
TEST_F(FolderImport, StoredCriteriaApplyWhenNoneAreGiven)
{
    ImportCriteria pngOnly;
    pngOnly.nameContains = ".png";
    importPhotos(pngOnly);

    const auto result = importPhotos(std::nullopt);
    EXPECT_EQ(relativePaths(storedItems()), std::set<QString> { "chart.png" });
    // Files outside the criteria are not counted as scanned, and that includes the tombstoned
    // removed.jpg.
    EXPECT_EQ(result.scannedCount, 1);
    EXPECT_EQ(run([](CatalogueStore& s) { return s.loadRoots(); }).front().criteria, pngOnly);
}

TEST_F(ImportTest, EmptyOrUnreadableFolderStillBecomesASourceAndAnnouncesZero)
{
    // The folder Gone is never created. Both cases must end normally, with a source that keeps its
    // criteria and a single announcement of 0.
    for (const QString& folderPath : { makeFolder(QStringLiteral("Empty")), path(QStringLiteral("Gone")) }) {
        // Both rounds share one recorder, so the batches of the first must go before the second is
        // counted.
        batches.clear();
        ImportCriteria thisFolderOnly;
        thisFolderOnly.includeSubfolders = false;
        const auto result = offMainThread(
            [&] { return ImportPipeline::importFolder(folderPath, *store, thisFolderOnly, {}, recorder()); });
        EXPECT_EQ(result.importedCount, 0);
        EXPECT_EQ(result.scannedCount, 0);
        ASSERT_EQ(batches.size(), 1u) << folderPath.toStdString();
        EXPECT_EQ(batches[0].total, 0);
        EXPECT_TRUE(batches[0].items.empty());
        const auto roots = run([](CatalogueStore& s) { return s.loadRoots(); });
        // In the second round the store holds two sources, so the right one is found by the id in
        // the result.
        const auto root
            = std::find_if(roots.begin(), roots.end(), [&](const ImportRoot& r) { return r.id == result.rootID; });
        ASSERT_NE(root, roots.end());
        EXPECT_EQ(root->path, folderPath);
        EXPECT_EQ(root->criteria, thisFolderOnly);
    }
    EXPECT_TRUE(importLines(log).last().startsWith("[import] finished: 0/0 items in "));
}

// Many files, processed without reading them, to look at the batching alone.
class ManyFiles : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        source = makeFolder(QStringLiteral("Many"));
    }

    void writeFiles(int count)
    {
        // Numbers are padded to three digits, giving f000.jpg, f001.jpg and so on.
        for (int i = 0; i < count; ++i)
            write(QStringLiteral("Many/f%1.jpg").arg(i, 3, 10, QLatin1Char('0')), tinyJPEG);
    }

    ImportPipeline::ImportResult importMany(ImportPipeline::ImportOptions options)
    {
        return offMainThread(
            [&] { return ImportPipeline::importFolder(source, *store, std::nullopt, {}, recorder(), options); });
    }

    QString source;
};

TEST_F(ManyFiles, BatchesHoldAtMost64ItemsAndReportFilesProcessedSoFar)
{
    writeFiles(150);
    std::atomic<int> running { 0 };
    std::atomic<int> mostRunning { 0 };
    std::atomic<int> begun { 0 };
    std::atomic<int> finished { 0 };
    // The latch opens once three workers have arrived. With fewer than three workers, or fewer
    // than three files, those waiting would never be released, so this number must go with the
    // worker count and the condition below.
    std::latch firstRound(3);
    ImportPipeline::ImportOptions options;
    options.workerCount = 3;
    options.flushInterval = std::chrono::hours(1); // batches close by size alone
    options.process = [&](const Branwick::ScannedFile& file, int maxPixel) {
        const int now = ++running;
        int seen = mostRunning;
        // Raises the recorded peak without a lock. When another worker changes it first, the
        // exchange fails and loads the newer value into seen; the loop ends once that value is at
        // least this worker's own.
        while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) { }
        // The first three files meet here, so the three workers are known to run at once.
        if (begun++ < 3)
            firstRound.arrive_and_wait();
        --running;
        ++finished;
        // Wakes the receiver below, which may be asleep waiting for this counter to change.
        finished.notify_all();
        return scannedOnly(file, maxPixel);
    };
    // A slow receiver: it holds each batch until the workers have nothing left in hand, so their
    // results pile up meanwhile. The pipeline must wait for it, never call it twice at once, and
    // still close the next batch at 64.
    onEachBatch = [&](const Batch& batch) {
        if (batch.items.empty())
            return;
        // The wait returns when finished no longer equals done. Both counters are then read again,
        // because a worker may have begun another file in the meantime.
        for (int done = finished.load(); done != begun.load(); done = finished.load())
            finished.wait(done);
    };

    const auto result = importMany(options);
    EXPECT_EQ(result.importedCount, 150);
    // The empty announcement comes first, then 64 + 64 + 22 = 150; the last batch is closed by the
    // end of the files, not by its size.
    EXPECT_EQ(batchSizes(), (std::vector<std::int64_t> { 0, 64, 64, 22 }));
    EXPECT_EQ(batches[1].processed, 64);
    EXPECT_EQ(batches[2].processed, 128);
    EXPECT_EQ(batches[3].processed, 150);
    // The latch guarantees that three workers run at once, and the worker count forbids a fourth,
    // so the peak is exact.
    EXPECT_EQ(mostRunning.load(), 3);
    EXPECT_EQ(storedItems().size(), 150u);
}

TEST_F(ManyFiles, ItemsWaitAtMostTheFlushIntervalForABatchToFill)
{
    writeFiles(6);
    ImportPipeline::ImportOptions options;
    // Six files on two workers take three rounds, at least 45 ms in all against an interval of 30
    // ms. Fewer files or a shorter sleep could let everything fit into one batch.
    options.workerCount = 2;
    options.flushInterval = std::chrono::milliseconds(30);
    // The interval is time on the pipeline's own clock, so time has to pass between the results:
    // three rounds of at least 15 ms outlast one interval, however the threads are scheduled.
    options.process = [](const Branwick::ScannedFile& file, int maxPixel) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        return scannedOnly(file, maxPixel);
    };
    importMany(options);

    ASSERT_GE(batches.size(), 3u); // the announcement and at least two batches of fewer than 64
    std::int64_t delivered = 0;
    // Starts at 1 to pass over the announcement, which carries no items.
    for (std::size_t i = 1; i < batches.size(); ++i) {
        EXPECT_FALSE(batches[i].items.empty());
        delivered += std::int64_t(batches[i].items.size());
        // Every flush stores all that was processed, so the two counts move together.
        EXPECT_EQ(batches[i].processed, delivered);
    }
    EXPECT_EQ(delivered, 6);
}

TEST_F(ManyFiles, CancellingKeepsTheStoredBatchesAndSkipsTheFinishedLine)
{
    writeFiles(150);
    std::stop_source stop;
    ImportPipeline::ImportOptions options;
    options.stop = stop.get_token();
    options.flushInterval = std::chrono::hours(1);
    options.process = scannedOnly;
    // The stop comes from within the delivery of the first full batch, when 86 files are still
    // undelivered. Those already processed by then must be dropped, not stored as a last, smaller
    // batch.
    onEachBatch = [&](const Batch& batch) {
        if (!batch.items.empty())
            stop.request_stop();
    };

    EXPECT_THROW(importMany(options), Branwick::CancellationError);
    EXPECT_EQ(batchSizes(), (std::vector<std::int64_t> { 0, 64 }));
    EXPECT_EQ(storedItems().size(), 64u);
    for (const QString& line : importLines(log))
        EXPECT_FALSE(line.contains("finished")) << line.toStdString();
}

TEST_F(ManyFiles, AFailingUpsertEndsTheImportWithTheStoreError)
{
    writeFiles(10);
    ImportPipeline::ImportOptions options;
    options.process = scannedOnly;
    // Closing the connection after the announcement makes the first upsert fail.
    onEachBatch = [&](const Batch&) { store->post([](CatalogueStore& s) { s.close(); }); };

    EXPECT_THROW(importMany(options), Branwick::SQLiteError);
    // Just the announcement was delivered: a batch that could not be stored is not reported to the
    // receiver.
    EXPECT_EQ(batches.size(), 1u);
    for (const QString& line : importLines(log))
        EXPECT_FALSE(line.contains("finished")) << line.toStdString();
}

// Calls the processing step by itself, on a scan made beforehand. The source has to be registered
// first, because the items are stored under its id.
TEST_F(ManyFiles, ProcessFilesStoresAScanUnderTheGivenSource)
{
    writeFiles(3);
    write(QStringLiteral("Many/sub/g.jpg"), tinyJPEG);
    const auto root = run([&](CatalogueStore& s) { return s.addRoot(source, std::nullopt); });
    const auto files = Branwick::FolderScanner::scan(source, true);
    ImportPipeline::ImportOptions options;
    options.process = scannedOnly;
    std::vector<std::int64_t> processedCounts;
    const std::int64_t stored = offMainThread([&] {
        return ImportPipeline::processFiles(
            root.id, files, 256, *store, 2,
            [&](const std::vector<MediaItem>& items, std::int64_t processed) {
                // The receiver is called on the main thread although the import itself runs on
                // another one.
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                // Unlike the folder import, this step makes no announcement, so even the first
                // call carries items.
                EXPECT_FALSE(items.empty());
                processedCounts.push_back(processed);
            },
            options);
    });
    EXPECT_EQ(stored, 4);
    ASSERT_FALSE(processedCounts.empty());
    // The count passed to the receiver is a running total, so its last value equals the number of
    // files: three at the top and one in the subfolder.
    EXPECT_EQ(processedCounts.back(), 4);
    const auto items = storedItems();
    EXPECT_EQ(relativePaths(items), (std::set<QString> { "f000.jpg", "f001.jpg", "f002.jpg", "sub/g.jpg" }));
    for (const MediaItem& item : items)
        EXPECT_EQ(item.rootID, root.id);
}

} // namespace
