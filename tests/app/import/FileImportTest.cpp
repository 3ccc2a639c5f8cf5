/*
 * Checks the import of single files the user picks, and the lookup that decides which source a
 * path belongs to. The fixture writes real files into a temporary folder, registers two nested
 * sources and runs the import off the main thread; tests then read the store back and compare it
 * with the batches recorded on the way. Sources are listed by ascending id, so the two from the
 * set-up come first and one made during an import follows them. The later tests call the lookup
 * directly with hand-made sources and no store.
 */
#include "ImportTestSupport.h"

#include "MediaFixtures.h"

#include "Branwick/CancellationError.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>
#include <stop_token>

#include <unistd.h>

using namespace Trovella;
using namespace ImportTestSupport;

namespace {

// Two sources, one inside the other, and files inside and outside them.
class FileImport : public ImportTest {
protected:
    // Photos is registered before Photos/Nested, which fixes their places as roots[0] and roots[1]
    // in the checks below. Elsewhere is left unregistered on purpose, and notes.txt stands for a
    // file that exists but is no media. The three photos share the same bytes, so tests tell them
    // apart by name and path alone.
    void SetUp() override
    {
        ImportTest::SetUp();
        jpeg = MediaFixtures::image("jpg", 40, 30, MediaFixtures::red, MediaFixtures::green);
        write(QStringLiteral("Photos/a.jpg"), jpeg);
        write(QStringLiteral("Photos/Nested/deep/b.jpg"), jpeg);
        write(QStringLiteral("Elsewhere/c.jpg"), jpeg);
        write(QStringLiteral("Photos/notes.txt"), "text");
        photosID = addSource(QStringLiteral("Photos"));
        nestedID = addSource(QStringLiteral("Photos/Nested"));
    }

    // Registers the folder straight in the store, without an import and without a bookmark.
    std::int64_t addSource(const QString& relative)
    {
        const QString folderPath = path(relative);
        return run([&](CatalogueStore& s) { return s.addRoot(folderPath, std::nullopt).id; });
    }

    // Keeps the order and any repeats of the names given, and does not check that the files exist,
    // so a test can offer a missing file or the same one twice. An exception thrown by the import
    // reaches the caller, which the cancellation tests rely on.
    ImportPipeline::ImportResult importFiles(const QStringList& relatives,
        const std::optional<ImportCriteria>& criteria = std::nullopt, ImportPipeline::ImportOptions options = {})
    {
        QStringList paths;
        for (const QString& relative : relatives)
            paths.append(path(relative));
        return offMainThread([&] { return ImportPipeline::importFiles(paths, *store, criteria, recorder(), options); });
    }

    // Returns the first item of that name, or null when there is none. The pointer leads into the
    // given vector, so that vector must outlive it and stay unchanged.
    const MediaItem* itemNamed(const std::vector<MediaItem>& items, const QString& name)
    {
        const auto found = std::find_if(items.begin(), items.end(), [&](const MediaItem& i) { return i.name == name; });
        return found == items.end() ? nullptr : &*found;
    }

    QByteArray jpeg;
    std::int64_t photosID = 0;
    std::int64_t nestedID = 0;
};

// Of the five files offered, notes.txt is no media and none.jpg does not exist, which leaves
// three. Both sources contain b.jpg, and the deeper one takes it, so its relative path is
// "deep/b.jpg" and not "Nested/deep/b.jpg".
TEST_F(FileImport, FilesGoUnderTheDeepestSourceOrASourceOfTheirOwn)
{
    ImportPipeline::ImportOptions options;
    // The bookmark is the path it was asked for, so the stored value shows which file it was made
    // from.
    options.makeBookmark = [](const QString& filePath) -> std::optional<QByteArray> { return filePath.toUtf8(); };
    const auto result = importFiles(
        { "Photos/a.jpg", "Photos/Nested/deep/b.jpg", "Elsewhere/c.jpg", "Photos/notes.txt", "Photos/none.jpg" },
        std::nullopt, options);
    // The elapsed time cannot be foretold, so it is copied from the result and the comparison
    // tests the other fields.
    EXPECT_EQ(result, (ImportPipeline::ImportResult { 0, 3, 3, result.seconds, 0 }));

    const auto items = storedItems();
    ASSERT_EQ(items.size(), 3u);
    const MediaItem* a = itemNamed(items, "a.jpg");
    const MediaItem* b = itemNamed(items, "b.jpg");
    const MediaItem* c = itemNamed(items, "c.jpg");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->rootID, photosID);
    EXPECT_EQ(a->relativePath, "a.jpg");
    EXPECT_EQ(b->rootID, nestedID);
    EXPECT_EQ(b->relativePath, "deep/b.jpg");
    // The source of a loose file is the file itself, which leaves nothing for the relative part.
    EXPECT_EQ(c->relativePath, "");
    EXPECT_EQ(a->pixelWidth, 40);

    const auto roots = run([](CatalogueStore& s) { return s.loadRoots(); });
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[2].id, c->rootID);
    EXPECT_EQ(roots[2].path, path("Elsewhere/c.jpg"));
    EXPECT_EQ(roots[2].bookmark, path("Elsewhere/c.jpg").toUtf8());
    EXPECT_FALSE(roots[0].bookmark.has_value()); // only new sources get one

    // Offered again, the file finds its own source and its item again.
    batches.clear();
    importFiles({ "Elsewhere/c.jpg" });
    const auto again = storedItems();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(itemNamed(again, "c.jpg")->id, c->id);
    EXPECT_EQ(itemNamed(again, "c.jpg")->rootID, c->rootID);
    EXPECT_EQ(run([](CatalogueStore& s) { return s.loadRoots(); }).size(), 3u);

    // The log holds the lines of both imports by now; the first two belong to the import of five
    // files.
    const QStringList lines = importLines(log);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "[import] importing 3 individual files (of 5 offered)");
    EXPECT_TRUE(
        QRegularExpression("^\\[import\\] file import finished: 3/3 in \\d+\\.\\d\\ds$").match(lines[1]).hasMatch())
        << lines[1].toStdString();
}

TEST_F(FileImport, BatchesAnnounceTheTotalThenCarryEveryStoredItem)
{
    importFiles({ "Photos/a.jpg", "Elsewhere/c.jpg" });
    ASSERT_GE(batches.size(), 2u);
    EXPECT_TRUE(batches.front().items.empty());
    EXPECT_EQ(batches.front().processed, 0);
    EXPECT_EQ(batches.front().total, 2);
    // Only the sum is fixed: two items may arrive in one batch or in two, depending on when the
    // pipeline flushes.
    std::size_t delivered = 0;
    for (const Batch& batch : batches)
        delivered += batch.items.size();
    EXPECT_EQ(delivered, 2u);
    EXPECT_EQ(batches.back().processed, 2);
}

TEST_F(FileImport, OfferingARemovedFileBringsItBackUnlessTheCriteriaRejectIt)
{
    const QString removed = path("Photos/a.jpg");
    const QString rejected = path("Elsewhere/c.jpg");
    run([&](CatalogueStore& s) { s.addRemovedFiles({ removed, rejected }); });
    ImportCriteria namedA;
    // Matching ignores case: "A." is found in "a.jpg" but not in "c.jpg".
    namedA.nameContains = "A.";
    namedA.includeSubfolders = false; // never rejects offered files: they have no folder part

    const auto result = importFiles({ "Photos/a.jpg", "Elsewhere/c.jpg" }, namedA);
    // The rejected file is not even counted as scanned, and its removal stays on record, while
    // accepting a.jpg clears the removal of that file.
    EXPECT_EQ(result.scannedCount, 1);
    EXPECT_EQ(storedItems().size(), 1u);
    EXPECT_EQ(run([](CatalogueStore& s) { return s.loadRemovedPaths(); }), QSet<QString> { rejected });
}

TEST_F(FileImport, NothingToImportStillAnnouncesZero)
{
    const auto result = importFiles({ "Photos/notes.txt" });
    EXPECT_EQ(result.scannedCount, 0);
    // The single batch is the announcement, with a total of 0; a file that is no media still
    // counts among those offered.
    EXPECT_EQ(batchSizes(), std::vector<std::int64_t> { 0 });
    EXPECT_EQ(batches[0].total, 0);
    EXPECT_EQ(importLines(log).value(0), "[import] importing 0 individual files (of 1 offered)");
}

TEST_F(FileImport, CancellingStoresNotEvenTheFileInHand)
{
    std::stop_source stop;
    ImportPipeline::ImportOptions options;
    options.stop = stop.get_token();
    // The announcement is the first batch, so the stop is requested before any item has been
    // delivered.
    onEachBatch = [&](const Batch&) { stop.request_stop(); };
    EXPECT_THROW(
        importFiles({ "Photos/a.jpg", "Elsewhere/c.jpg" }, std::nullopt, options), Branwick::CancellationError);
    EXPECT_TRUE(storedItems().empty());
    EXPECT_EQ(batches.size(), 1u);
}

TEST_F(FileImport, CancellingKeepsTheStoredBatchesAndTheirSourcesOnly)
{
    // Files inside a source and loose ones, stored in batches: a cancelled import leaves exactly the
    // items it reported, and a source of its own only for a file whose item was stored.
    QStringList names;
    // Even numbers are loose and odd ones lie in Photos, 75 of each. 150 files would fill two
    // batches of 64, so stopping after the first leaves work that must not be stored.
    for (int i = 0; i < 150; ++i) {
        const QString name = i % 2 ? QStringLiteral("Photos/%1.jpg").arg(i) : QStringLiteral("Loose/%1.jpg").arg(i);
        write(name, ImportTestSupport::tinyJPEG);
        names.append(name);
    }
    std::stop_source stop;
    ImportPipeline::ImportOptions options;
    options.stop = stop.get_token();
    // With an hour between timed flushes, a batch closes when it is full.
    options.flushInterval = std::chrono::hours(1);
    options.process = scannedOnly;
    onEachBatch = [&](const Batch& batch) {
        // The empty announcement must not stop the import, or no batch would be stored at all.
        if (!batch.items.empty())
            stop.request_stop();
    };

    EXPECT_THROW(importFiles(names, std::nullopt, options), Branwick::CancellationError);
    EXPECT_EQ(batchSizes(), (std::vector<std::int64_t> { 0, 64 }));
    const auto items = storedItems();
    ASSERT_EQ(items.size(), 64u);
    std::set<ItemID> delivered;
    for (const Batch& batch : batches)
        for (const MediaItem& item : batch.items)
            delivered.insert(item.id);
    std::set<ItemID> stored;
    std::size_t loose = 0;
    for (const MediaItem& item : items) {
        stored.insert(item.id);
        if (item.rootID != photosID && item.rootID != nestedID)
            ++loose;
    }
    EXPECT_EQ(delivered, stored);
    // Which files fill the first batch is not fixed, so the loose ones are counted and not
    // foretold. The bounds make sure the batch holds both kinds; otherwise the source count below
    // would prove little.
    EXPECT_GT(loose, 0u);
    EXPECT_LT(loose, 64u);
    // The two sources of the set-up plus one for each loose file stored: a source left behind by
    // an unstored file would make the number larger.
    EXPECT_EQ(run([](CatalogueStore& s) { return s.loadRoots(); }).size(), 2 + loose);
}

// Every name the user offers ends up as an item of that name, or is left out as a name of a file
// already offered.
TEST_F(FileImport, HardLinksAreFilesOfTheirOwn)
{
    // Both names lead to the same file on disk, so telling files apart by their identity there
    // would lose one of them. The separate copy e.jpg has equal bytes, which must not merge it
    // either.
    ASSERT_EQ(link(path("Elsewhere/c.jpg").toUtf8().constData(), path("Elsewhere/d.jpg").toUtf8().constData()), 0);
    write(QStringLiteral("Elsewhere/e.jpg"), jpeg);
    const auto result = importFiles({ "Elsewhere/c.jpg", "Elsewhere/d.jpg", "Elsewhere/e.jpg" });
    EXPECT_EQ(result.importedCount, 3);

    const auto items = storedItems();
    ASSERT_EQ(items.size(), 3u);
    const auto roots = run([](CatalogueStore& s) { return s.loadRoots(); });
    for (const char* name : { "c.jpg", "d.jpg", "e.jpg" }) {
        const MediaItem* item = itemNamed(items, name);
        ASSERT_TRUE(item) << name;
        const auto root
            = std::find_if(roots.begin(), roots.end(), [&](const ImportRoot& r) { return r.id == item->rootID; });
        ASSERT_NE(root, roots.end());
        EXPECT_EQ(root->path, path(QStringLiteral("Elsewhere/") + name));
    }
}

TEST_F(FileImport, LinksAndRepeatedNamesAreOneFileEach)
{
    // Inside a source a link is a name of its own; outside every source it stands for its target,
    // and offering both (or one name twice) imports that file once.
    ASSERT_EQ(symlink(path("Photos/a.jpg").toUtf8().constData(), path("Photos/link.jpg").toUtf8().constData()), 0);
    ASSERT_EQ(
        symlink(path("Elsewhere/c.jpg").toUtf8().constData(), path("Elsewhere/link.jpg").toUtf8().constData()), 0);
    const auto result
        = importFiles({ "Photos/link.jpg", "Photos/a.jpg", "Photos/a.jpg", "Elsewhere/link.jpg", "Elsewhere/c.jpg" });
    EXPECT_EQ(result.scannedCount, 3);
    EXPECT_EQ(result.importedCount, 3);

    const auto items = storedItems();
    ASSERT_EQ(items.size(), 3u);
    const MediaItem* viaLink = itemNamed(items, "link.jpg");
    ASSERT_TRUE(viaLink);
    EXPECT_EQ(viaLink->rootID, photosID);
    EXPECT_EQ(viaLink->relativePath, "link.jpg");
    ASSERT_TRUE(itemNamed(items, "a.jpg"));
    const MediaItem* c = itemNamed(items, "c.jpg");
    ASSERT_TRUE(c);
    const auto roots = run([](CatalogueStore& s) { return s.loadRoots(); });
    ASSERT_EQ(roots.size(), 3u);
    // The new source holds the path of the target, although the link was offered first.
    EXPECT_EQ(roots[2].path, path("Elsewhere/c.jpg"));
    EXPECT_EQ(c->rootID, roots[2].id);
}

TEST_F(FileImport, ManyLooseFilesEachGetTheirOwnSource)
{
    // Each file outside every source becomes a source: finding them again must not compare every
    // source with every file (it used to take minutes at a few thousand files).
    QStringList names;
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("Loose/%1.jpg").arg(i);
        write(name, ImportTestSupport::tinyJPEG);
        names.append(name);
    }
    ImportPipeline::ImportOptions options;
    options.process = scannedOnly;
    EXPECT_EQ(importFiles(names, std::nullopt, options).importedCount, 300);
    // Files already known count as imported again, yet the store gains neither items nor sources:
    // 300 loose ones and the two of the set-up make 302.
    EXPECT_EQ(importFiles(names, std::nullopt, options).importedCount, 300);
    EXPECT_EQ(storedItems().size(), 300u);
    EXPECT_EQ(run([](CatalogueStore& s) { return s.loadRoots(); }).size(), 302u);
}

// Builds a source in memory with just the two fields these lookups are given here; nothing is
// stored.
ImportRoot source(std::int64_t id, const QString& folderPath)
{
    ImportRoot root;
    root.id = id;
    root.path = folderPath;
    return root;
}

// Sources as the store lists them, in ascending id order.
struct RootCase {
    // Becomes the end of the test's name, where GoogleTest accepts letters, digits and
    // underscores.
    const char* label;
    const char* file; // relative to the temporary folder; "/" alone means the root of the file system
    // No value means that no source contains the file; the relative path is then not compared.
    std::optional<std::int64_t> expectedRoot;
    const char* expectedRelative;
};

class RootAndRelativePath : public testing::TestWithParam<RootCase> {
protected:
    QString path(const QString& relative) const
    {
        // Only the temporary folder is resolved, since canonicalFilePath gives an empty string for
        // a path that does not exist, and the tested files are never created. Resolving it keeps a
        // link in the system's temporary path from disturbing the comparisons.
        return QFileInfo(folder.path()).canonicalFilePath() + "/" + relative;
    }
    TemporaryFolder folder;
};

// For A/B/c/x.jpg, sources 1, 2 and 3 all contain the file; 2 and 3 are equally deep, so 2 is
// picked and "c/x.jpg" remains.
TEST_P(RootAndRelativePath, PicksTheDeepestContainingSource)
{
    QDir().mkpath(path("A/B"));
    QDir().mkpath(path("Real"));
    ASSERT_EQ(symlink(path("Real").toUtf8().constData(), path("Link").toUtf8().constData()), 0);
    const std::vector<ImportRoot> roots {
        source(1, path("A")), source(2, path("A/B/")), source(3, path("A/B")), // same folder as 2: the earlier wins
        source(4, path("A/file.jpg")), // a single-file source contains nothing
        source(5, path("Link")), // compared with its link resolved
    };
    const auto found = ImportPipeline::rootAndRelativePath(path(GetParam().file), roots);
    ASSERT_EQ(found.has_value(), GetParam().expectedRoot.has_value());
    if (found) {
        EXPECT_EQ(found->first.id, *GetParam().expectedRoot);
        EXPECT_EQ(found->second, QString(GetParam().expectedRelative));
    }
}

// "AB/x.jpg" begins with the letters of source 1 but does not lie in folder A, so a plain prefix
// comparison would wrongly match it. A/file.jpg equals the path of source 4 and still goes to the
// folder that holds it.
INSTANTIATE_TEST_SUITE_P(Cases, RootAndRelativePath,
    testing::Values(RootCase { "direct", "A/x.jpg", 1, "x.jpg" }, RootCase { "deepest", "A/B/c/x.jpg", 2, "c/x.jpg" },
        RootCase { "fileSourceItself", "A/file.jpg", 1, "file.jpg" },
        RootCase { "throughLink", "Real/x.jpg", 5, "x.jpg" },
        RootCase { "prefixIsNotAFolder", "AB/x.jpg", std::nullopt, "" },
        RootCase { "outside", "Other/x.jpg", std::nullopt, "" }),
    [](const testing::TestParamInfo<RootCase>& info) { return std::string(info.param.label); });

// The path "/" already ends in a separator. Adding another before comparing would look for "//"
// and match nothing, and the relative path must come out without a leading slash.
TEST(RootAndRelativePathAtRoot, TheRootFolderContainsEveryFile)
{
    const std::vector<ImportRoot> roots { source(7, "/") };
    const auto found = ImportPipeline::rootAndRelativePath("/nowhere-trovella/x.jpg", roots);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->first.id, 7);
    EXPECT_EQ(found->second, "nowhere-trovella/x.jpg");
}

} // namespace
