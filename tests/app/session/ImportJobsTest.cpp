/*
 * Runs imports, rescans and thumbnail work of a session on small generated files and a real store,
 * then compares store, session items, manual order and alerts. A test queues work through
 * importJobs() or thumbnailMaintenance(), and pumpUntil() or idle() keeps events moving until it
 * is done. A Gate holds worker threads at a chosen file, so that a running job can be examined,
 * stopped or closed in a known state, and has to be opened before that job can end. The helpers
 * that set a pipeline or renderer replace the session, so they come before anything the test
 * stores in it.
 */
#include "SessionTestSupport.h"

#include "MediaFixtures.h"
#include "PermissionChecks.h"

#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemRemoval.h"
#include "app/session/JobQueue.h"
#include "app/session/JobThread.h"
#include "app/session/ManualOrdering.h"
#include "app/session/SourceAccess.h"
#include "app/session/ThumbnailMaintenance.h"
#include "app/session/UndoManager.h"

#include "Branwick/MediaFileProcessor.h"
#include "Branwick/PathForm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace Trovella;

namespace {

// A gate the test opens; the pipeline's or the renderer's threads wait at it.
class Gate {
public:
    // Counts the caller before it blocks, so a test that sees the count rise knows a thread has
    // arrived. The count is not lowered again and so includes threads that have passed.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        // The condition lets a thread through at once if the gate is already open, and sends it
        // back to sleep after a wakeup without cause.
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Opening is final: there is no way to close the gate again, so later arrivals pass without
    // stopping.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

} // namespace

// A session with a real scratch store importing small generated folders.
class ImportJobsTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        // Symbolic links in the temporary path are resolved here, so that paths built from base
        // can be compared as text with those the session reports.
        base = QFileInfo(folder.path()).canonicalFilePath();
    }

    void TearDown() override
    {
        // A test that ended early at a failed assertion may have left threads at the gate, and the
        // wait below would then run until it gives up.
        if (gate)
            gate->open();
        // Job threads left behind must end before the folder they read goes.
        EXPECT_TRUE(pumpUntil([] { return runningJobThreads() == 0; }));
        // The process callback uses processedMutex and processed, which are declared after the
        // session and would be destroyed before it. Ending the session here keeps that order from
        // mattering.
        session.reset();
    }

    QString path(const QString& relative) const { return base + QLatin1Char('/') + relative; }

    // Creates the parent folders as needed and returns the full path. Writing to an existing path
    // replaces the file, and another size is how the rescan tests make a file count as changed.
    QString writeImage(const QString& relative, int width = 64, int height = 48)
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        MediaFixtures::writeFile(
            file, MediaFixtures::image("jpg", width, height, MediaFixtures::red, MediaFixtures::blue));
        return file;
    }

    // The session's items in catalogue order.
    std::vector<MediaItem> items() const
    {
        // The items are copied, so a test can keep them across a reload and compare before with
        // after.
        std::vector<MediaItem> items;
        for (Row row : session->itemRows())
            items.push_back(session->library().item(row));
        return items;
    }

    // The session again, its thumbnails rendered by render.
    void renderWith(Branwick::ThumbnailRegenerator::Renderer render)
    {
        // Starts from the usual services and replaces only the renderer. The former session is
        // dropped with whatever it held, so this belongs before the first import.
        SessionServices given = services();
        given.thumbnailRenderer = std::move(render);
        session = makeSession(std::move(given));
    }

    ImportJobs& jobs() { return session->importJobs(); }
    ThumbnailMaintenance& thumbnails() { return session->thumbnailMaintenance(); }

    // Both conditions are needed, because the queue is already empty while its last job still
    // runs. The result is false if that does not happen in the time pumpUntil allows.
    bool idle()
    {
        return pumpUntil([&] { return !session->jobQueue().hasRunningJob() && session->jobQueue().pending().empty(); });
    }

    void importAndWait(const QStringList& paths)
    {
        // The final argument files the new items in the active album. Without an active album, as
        // in most tests that call this, they just join the library.
        jobs().enqueueImport(paths, std::nullopt, std::nullopt, std::nullopt, true);
        ASSERT_TRUE(idle());
    }

    // Files are processed one at a time, each in a batch of its own, and recorded in order; from
    // the gateFrom-th file on (counting from 0) each waits at the gate.
    void recordProcessing(int gateFrom = -1)
    {
        ImportPipeline::ImportOptions options;
        // With a single worker, the order in processed is the order in which the files were
        // handled.
        options.workerCount = 1;
        options.flushInterval = std::chrono::milliseconds(0);
        // The gate has to exist before the callback is made, since the callback takes its own copy
        // of the pointer and shares ownership of it.
        if (gateFrom >= 0)
            gate = std::make_shared<Gate>();
        options.process = [this, gateFrom, g = gate](const Branwick::ScannedFile& file, int maxPixel) {
            int index = 0;
            {
                // The lock covers only the number and the entry. Waiting at the gate with it held
                // would block whoever wants processed next.
                std::lock_guard lock(processedMutex);
                index = int(processed.size());
                processed.append(QFileInfo(file.url).fileName());
            }
            // With gateFrom 1 the file numbered 0 goes through and the one numbered 1 waits; with
            // -1 no file does.
            if (gateFrom >= 0 && index >= gateFrom)
                g->wait();
            return Branwick::MediaFileProcessor::process(file, maxPixel);
        };
        processWith(std::move(options));
    }

    // The session again, its imports' pipeline given options.
    void processWith(ImportPipeline::ImportOptions options)
    {
        SessionServices given = services();
        given.importOptions = std::move(options);
        session = makeSession(std::move(given));
    }

    // Reads the store itself and waits for the answer, so a test can tell what was written from
    // what the session shows.
    std::vector<MediaItem> storedItems()
    {
        return session->store()->submit([](CatalogueStore& s) { return s.loadItems(); }).get();
    }

    QString storedInfo(const QString& key)
    {
        // A key without a row reads as an empty string, which a comparison with an expected value
        // then reports.
        return session->store()->submit([&](CatalogueStore& s) { return s.infoValue(key); }).get().value_or(QString());
    }

    std::unique_ptr<CatalogueSession> session;
    QString base;
    // Null in tests that hold nothing back, which is why TearDown looks before opening it.
    std::shared_ptr<Gate> gate;
    std::mutex processedMutex;
    QStringList processed;
};

// --- Queue ---

TEST_F(ImportJobsTest, TwoFoldersAndThreeFilesRunAsThreeJobsInDropOrder)
{
    recordProcessing();
    writeImage(QStringLiteral("B/b1.jpg"));
    writeImage(QStringLiteral("A/a1.jpg"));
    writeImage(QStringLiteral("A/a2.jpg"));
    const QStringList files { writeImage(QStringLiteral("loose/x.jpg")), writeImage(QStringLiteral("loose/y.jpg")),
        writeImage(QStringLiteral("loose/z.jpg")) };
    // The path named gone does not exist and gets no job. The three files are spread between the
    // folders on purpose, to show that they are gathered into one job.
    QStringList dropped { path(QStringLiteral("B")), files[0], path(QStringLiteral("gone")), path(QStringLiteral("A")),
        files[1], files[2] };
    int ended = 0;
    QObject::connect(&session->jobQueue(), &JobQueue::jobEnded, [&] { ++ended; });

    jobs().enqueueImport(dropped, std::nullopt, std::nullopt, std::nullopt, false);

    // The first folder runs at once; the rest wait in order, every file in one job.
    EXPECT_TRUE(session->jobQueue().hasRunningJob());
    EXPECT_TRUE(session->isImporting());
    // B is running, so A and the collected files are what waits: two entries for five remaining
    // files.
    ASSERT_EQ(session->jobQueue().pending().size(), 2u);
    const auto* folder = std::get_if<QueuedImport::Folder>(&session->jobQueue().pending()[0].job);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->path, path(QStringLiteral("A")));
    const auto* loose = std::get_if<QueuedImport::Files>(&session->jobQueue().pending()[1].job);
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->paths, files);

    ASSERT_TRUE(idle());
    EXPECT_EQ(ended, 3);
    EXPECT_FALSE(session->isImporting());
    EXPECT_EQ(session->importProgress(), std::nullopt);
    ASSERT_EQ(processed.size(), 6);
    EXPECT_EQ(processed.first(), QStringLiteral("b1.jpg"));
    // The order inside folder A is left open. Between jobs it is fixed: b1 first, A's two files
    // next, then the loose files as they were dropped.
    EXPECT_EQ(QStringList(processed.mid(1, 2)).size(), 2);
    EXPECT_TRUE(processed.mid(1, 2).contains(QStringLiteral("a1.jpg")));
    EXPECT_EQ(processed.mid(3), (QStringList { "x.jpg", "y.jpg", "z.jpg" }));
    EXPECT_EQ(session->itemCount(), 6u);
    EXPECT_EQ(storedItems().size(), 6u);
    // The last job added the three files: they are the last import.
    ASSERT_TRUE(jobs().lastImportIDs());
    // Each job that adds items replaces the set, so it holds the 3 files of the last job and not
    // the 6 of the whole drop.
    EXPECT_EQ(jobs().lastImportIDs()->size(), 3u);
}

TEST_F(ImportJobsTest, LockedCatalogueDropsRequestsAndUnlockingStartsWaitingJobs)
{
    // Each file stops at the gate, which keeps the job for A running while the lock is switched on
    // again.
    recordProcessing(0);
    writeImage(QStringLiteral("A/a.jpg"));
    writeImage(QStringLiteral("B/b.jpg"));
    session->ensureStore();
    session->toggleLock();
    // A request made while locked is dropped and not kept for later, so the same folder has to be
    // offered again after unlocking.
    jobs().enqueueImport({ path(QStringLiteral("A")) }, std::nullopt, std::nullopt, std::nullopt, false);
    jobs().presentFilePicker(false);
    EXPECT_TRUE(session->jobQueue().pending().empty());
    EXPECT_FALSE(jobs().isFilePickerPresented());

    session->toggleLock();
    jobs().enqueueImport({ path(QStringLiteral("A")) }, std::nullopt, std::nullopt, std::nullopt, false);
    // A thread at the gate proves that the job is inside the pipeline and not merely queued.
    ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 1; }));
    session->toggleLock(); // a running job goes on; the next one waits
    jobs().enqueueImport({ path(QStringLiteral("B")) }, std::nullopt, std::nullopt, std::nullopt, false);
    // The lock refuses B although a job is running, so once A ends there is nothing left to start.
    EXPECT_TRUE(session->jobQueue().pending().empty());
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return !session->jobQueue().hasRunningJob(); }));
    // The one item is a.jpg, whose job was under way when the lock came on and still delivered its
    // result.
    EXPECT_EQ(session->itemCount(), 1u);
}

TEST_F(ImportJobsTest, PickerWithCriteriaHoldsThePathsForTheSheet)
{
    writeImage(QStringLiteral("A/keep.jpg"));
    writeImage(QStringLiteral("A/other.jpg"));
    jobs().addMediaWithCriteria();
    EXPECT_TRUE(jobs().isFilePickerPresented());
    // The picker is closed before its paths are handed over, and the wish for criteria outlasts
    // that.
    jobs().setFilePickerPresented(false);
    jobs().handlePickedURLs({ path(QStringLiteral("A")) });
    EXPECT_TRUE(jobs().isCriteriaSheetPresented());
    // Picking the folder only stores the path. The job starts with the confirmation below.
    EXPECT_FALSE(session->jobQueue().hasRunningJob());

    ImportCriteria criteria;
    // Matches keep.jpg in spite of the case and leaves other.jpg out.
    criteria.nameContains = QStringLiteral("KEEP");
    jobs().confirmImportCriteria(criteria, std::nullopt);
    EXPECT_FALSE(jobs().isCriteriaSheetPresented());
    ASSERT_TRUE(idle());
    ASSERT_EQ(session->itemCount(), 1u);
    EXPECT_EQ(items().front().name, QStringLiteral("keep.jpg"));
}

TEST_F(ImportJobsTest, StatusPhraseSpeaksOfTheProgress)
{
    recordProcessing(0);
    writeImage(QStringLiteral("A/a.jpg"));
    writeImage(QStringLiteral("A/b.jpg"));
    jobs().enqueueImport({ path(QStringLiteral("A")) }, std::nullopt, std::nullopt, std::nullopt, false);
    // No progress has been reported yet at this point, so the phrase has no numbers. Once the
    // total is known it counts, and the gate holds that count at 0 of 2.
    EXPECT_EQ(CatalogueSession::importStatusDescription(session.get()), QStringLiteral("an import in progress"));
    ASSERT_TRUE(pumpUntil([&] { return session->importProgress().has_value(); }));
    EXPECT_EQ(CatalogueSession::importStatusDescription(session.get()), QStringLiteral("0 of 2 items"));
    gate->open();
    ASSERT_TRUE(idle());
    // Without an import there is no phrase at all, rather than an empty one.
    EXPECT_EQ(CatalogueSession::importStatusDescription(session.get()), std::nullopt);
}

// --- Outcomes ---

struct SkippedCase {
    int tombstoned;
    int unspellable; // files whose names are not UTF-8
    const char* text;
};

class SkippedFiles : public ImportJobsTest, public testing::WithParamInterface<SkippedCase> { };

TEST_P(SkippedFiles, SkippedFilesAreCountedInTheAlert)
{
    std::vector<QString> removed;
    // The files exist on disk and are also listed as removed, so leaving them out is the import's
    // decision.
    for (int i = 0; i < GetParam().tombstoned; ++i)
        removed.push_back(Branwick::PathForm::canonicalPath(writeImage(QStringLiteral("A/%1.jpg").arg(i))));
    session->ensureStore()->submit([&](CatalogueStore& s) { s.addRemovedFiles(removed); }).get();
    // With no tombstoned files nothing has created the folder yet, and the plain open() below does
    // not create it.
    QDir().mkpath(path(QStringLiteral("A")));
    const QByteArray jpeg = MediaFixtures::image("jpg", 8, 8, MediaFixtures::red, MediaFixtures::blue);
    for (int i = 0; i < GetParam().unspellable; ++i) {
        // Latin-1 names: no text spells them.
        const QByteArray name
            = QFile::encodeName(path(QStringLiteral("A/"))) + "\xE9t\xE9" + QByteArray::number(i) + ".jpg";
        // The name goes to the system as raw bytes. A QString could not carry it, because the byte
        // E9 followed by t is not valid UTF-8.
        const int descriptor = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, jpeg.constData(), std::size_t(jpeg.size())), jpeg.size());
        ::close(descriptor);
    }

    importAndWait({ path(QStringLiteral("A")) });

    // The folder holds only files that are to be skipped, so nothing is catalogued and no last
    // import is set.
    EXPECT_TRUE(session->library().empty());
    EXPECT_EQ(jobs().lastImportIDs(), std::nullopt);
    // One alert covers both reasons, even in the case with one removed file and two unreadable
    // names.
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].message, QStringLiteral("Some files were not imported"));
    EXPECT_EQ(asker.asked[0].informativeText.toStdString(), GetParam().text);
    EXPECT_EQ(asker.asked[0].buttons, QStringList { QStringLiteral("OK") });

    // Offering one of them explicitly imports it again, without the alert.
    if (!removed.empty()) {
        // The path names the file itself this time, which overrides the removal. The alert count
        // stays at 1 from the folder import.
        importAndWait({ removed.front() });
        EXPECT_EQ(session->itemCount(), 1u);
        EXPECT_EQ(asker.asked.size(), 1u);
    }
}

// One and two files check singular and plural. The last case has both reasons at once: the removal
// comes first, and an empty line parts the two texts.
INSTANTIATE_TEST_SUITE_P(Wording, SkippedFiles,
    testing::Values(SkippedCase { 1, 0,
                        "1 file was skipped because it was previously removed from this catalogue. To import it "
                        "again, drag the file itself onto the window or pick it with File \u25B8 Add Media\u2026 "
                        "\u2014 importing the file directly is the explicit choice that overrides a removal." },
        SkippedCase { 2, 0,
            "2 files were skipped because they were previously removed from this catalogue. To import them again, "
            "drag the files themselves onto the window or pick them with File \u25B8 Add Media\u2026 \u2014 "
            "importing the file directly is the explicit choice that overrides a removal." },
        SkippedCase { 0, 1,
            "1 file was skipped because its name, or the name of a folder it is in, is not valid UTF-8 text. Rename "
            "it and import the folder again." },
        SkippedCase { 1, 2,
            "1 file was skipped because it was previously removed from this catalogue. To import it again, drag the "
            "file itself onto the window or pick it with File \u25B8 Add Media\u2026 \u2014 importing the file "
            "directly is the explicit choice that overrides a removal.\n\n2 files were skipped because their names, "
            "or the names of folders they are in, are not valid UTF-8 text. Rename them and import the folder "
            "again." }));

TEST_F(ImportJobsTest, StoppingKeepsWhatWasStoredAndFilesIt)
{
    // The first file passes and the second waits, so the stop comes with one file done and the
    // import incomplete.
    recordProcessing(1);
    for (int i = 0; i < 4; ++i)
        writeImage(QStringLiteral("A/%1.jpg").arg(i));
    auto store = session->ensureStore();
    const Album album = store->submit([](CatalogueStore& s) { return s.createAlbum(QStringLiteral("Trip")); }).get();
    reload(*session);
    // The active album is where the import files its items, so the test can see whether a stopped
    // import still does so.
    session->setActiveAlbumID(album.id);

    jobs().enqueueImport({ path(QStringLiteral("A")) }, std::nullopt, std::nullopt, std::nullopt, true);
    writeImage(QStringLiteral("B/b.jpg"));
    // Waits behind A, so that stopping has a queued job to clear as well as a running one to end.
    jobs().enqueueImport({ path(QStringLiteral("B")) }, std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 1; }));
    // The first file's batch is written before the stop: stopping drops only what was not stored.
    ASSERT_TRUE(pumpUntil([&] { return !storedItems().empty(); }));
    session->jobQueue().stop();
    EXPECT_TRUE(session->jobQueue().pending().empty());
    // Opened only after the stop; the worker has to leave the gate before its job can end.
    gate->open();
    ASSERT_TRUE(idle());

    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    EXPECT_FALSE(session->isImporting());
    const auto stored = storedItems();
    // Whether the file held at the gate is still stored is left open, so from here on everything
    // is compared with the number found in the store and not with 1.
    EXPECT_GE(stored.size(), 1u);
    EXPECT_LT(stored.size(), 4u);
    ASSERT_TRUE(jobs().lastImportIDs());
    EXPECT_EQ(jobs().lastImportIDs()->size(), stored.size());
    // Store and session are checked separately, since the membership is held in both.
    const auto members = store->submit([&](CatalogueStore& s) { return s.albumItemIDs(album.id); }).get();
    EXPECT_EQ(members.size(), stored.size());
    EXPECT_EQ(session->albumMembership().at(album.id).size(), stored.size());
}

TEST_F(ImportJobsTest, AReloadFailingAfterACompleteImportIsNotAnImportFailure)
{
    // The callback is needed to make the session, but the store comes from that session. The outer
    // pointer is shared by both and gets its store after the session exists.
    auto store = std::make_shared<std::shared_ptr<CatalogueStore>>();
    ImportPipeline::ImportOptions options;
    options.process = [store](const Branwick::ScannedFile& file, int maxPixel) {
        // Queued behind the upsert: the reload after the import is the first read that needs it.
        (*store)->post([](CatalogueStore& s) { s.database().execute(QStringLiteral("DROP TABLE album_folders")); });
        return Branwick::MediaFileProcessor::process(file, maxPixel);
    };
    processWith(std::move(options));
    *store = session->ensureStore();
    // A single file, because the callback drops the table once for each file it handles and a
    // second drop would fail.
    writeImage(QStringLiteral("A/a.jpg"));

    importAndWait({ path(QStringLiteral("A")) });

    ASSERT_TRUE(session->lastErrorMessage());
    EXPECT_FALSE(session->lastErrorMessage()->startsWith(QStringLiteral("Import failed")))
        << session->lastErrorMessage()->toStdString();
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("The import finished")));
    // The item is there although the reload failed, so it came with the import's own batch. Its id
    // is also kept as the last import.
    EXPECT_EQ(session->itemCount(), 1u);
    ASSERT_TRUE(jobs().lastImportIDs());
    EXPECT_EQ(jobs().lastImportIDs()->size(), 1u);
}

TEST_F(ImportJobsTest, AFolderThatCannotBeStoredFailsWithTheMessage)
{
    writeImage(QStringLiteral("A/a.jpg"));
    auto store = session->ensureStore();
    // Without this table the folder import cannot go through. The drop is awaited, so it is
    // certain to come before the job.
    store->submit([](CatalogueStore& s) { s.database().execute(QStringLiteral("DROP TABLE removed_files")); }).get();
    importAndWait({ path(QStringLiteral("A")) });
    ASSERT_TRUE(session->lastErrorMessage());
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Import failed: ")));
    EXPECT_FALSE(session->isImporting());
}

TEST_F(ImportJobsTest, ClosingDuringAnImportAbandonsItWithoutAnErrorOrADeadlock)
{
    // Holds the import at its first file, so the catalogue closes while a worker is still busy.
    recordProcessing(0);
    for (int i = 0; i < 3; ++i)
        writeImage(QStringLiteral("A/%1.jpg").arg(i));
    jobs().enqueueImport({ path(QStringLiteral("A")) }, std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 1; }));

    bool closed = false;
    session->closeCatalogue(true, [&] { closed = true; });
    // The gate is still shut when the catalogue reports itself closed, so closing does not wait
    // for the held worker.
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_FALSE(session->isImporting());
    EXPECT_FALSE(session->jobQueue().hasRunningJob());

    const QString next = makeCatalogue(QStringLiteral("Next"), { QStringLiteral("n.jpg") });
    // The next catalogue is opened before the old worker is let go. Whatever that worker still
    // delivers arrives while other items are shown.
    open(*session, next);
    gate->open();
    ASSERT_TRUE(pumpUntil([] { return runningJobThreads() == 0; }));
    // The threads have ended, but calls they queued for this thread may remain. They are handled
    // now so that the checks below would see their effect.
    QCoreApplication::processEvents();
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    ASSERT_EQ(session->itemCount(), 1u);
    EXPECT_EQ(items().front().name, QStringLiteral("n.jpg"));
    // The last import belongs to the catalogue that was closed, and the late end of its job does
    // not set it in the new one.
    EXPECT_EQ(jobs().lastImportIDs(), std::nullopt);
}

// --- Batch ingest ---

TEST_F(ImportJobsTest, AnchoredImportLandsBeforeTheAnchorInTheLibraryOrder)
{
    recordProcessing();
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg") });
    std::vector<ItemID> order;
    // The ids in their present order serve as the manual order: a, b, c.
    for (const MediaItem& item : items())
        order.push_back(item.id);
    session->manualOrdering().setLibraryManualOrder(order);
    writeImage(QStringLiteral("New/n1.jpg"));
    writeImage(QStringLiteral("New/n2.jpg"));

    // The anchor is b.jpg, so the expected order is a, the two new items, b, c. That puts a at
    // index 0 and b at index 3.
    jobs().enqueueImport({ path(QStringLiteral("New")) }, order[1], std::nullopt, std::nullopt, false);
    ASSERT_TRUE(idle());

    const std::vector<ItemID>& after = session->manualOrdering().libraryManualOrder();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0], order[0]);
    EXPECT_EQ(after[3], order[1]);
    // Compared as a set, since which of the two new files comes first is not part of the rule.
    EXPECT_EQ(std::set<ItemID>(after.begin() + 1, after.begin() + 3), *jobs().lastImportIDs());
    // The new items also joined items() at their place by name.
    QStringList names;
    for (const MediaItem& item : items())
        names.append(item.name);
    EXPECT_EQ(names, (QStringList { "a.jpg", "b.jpg", "c.jpg", "n1.jpg", "n2.jpg" }));
}

// While the import runs, each batch shows at its place in the manual order, as a rebuild would show
// it, whether the drop was on the library or on an album in view.
class AnchoredImportShows : public ImportJobsTest, public testing::WithParamInterface<bool> { };

TEST_P(AnchoredImportShows, EachBatchInFrontOfTheAnchorWhileItRuns)
{
    // Two of the three files pass, which is what it takes for the first batch to show while the
    // job is still running.
    recordProcessing(2);
    const bool intoAlbum = GetParam();
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg") });
    const std::vector<MediaItem> existing = items();
    // The order is c, a, b and so differs from the order by name, which would otherwise hide an
    // item placed by name.
    const std::vector<ItemID> order { existing[2].id, existing[0].id, existing[1].id };
    if (intoAlbum) {
        auto store = session->store();
        const Album album = store
                                ->submit([&](CatalogueStore& s) {
                                    const Album made = s.createAlbum(QStringLiteral("Trip"));
                                    // The items become members of the album before their order in
                                    // it is written.
                                    s.addItemsToAlbum(order, made.id);
                                    s.setAlbumManualOrder(made.id, order);
                                    return made;
                                })
                                .get();
        reload(*session);
        session->setActiveAlbumID(album.id);
    } else {
        // Without an album the same order goes to the library, so both variants expect the same
        // names from here on.
        session->manualOrdering().setLibraryManualOrder(order);
    }
    session->manualOrdering().useManualOrder(true);
    // Reads the names from the display list and not from the catalogue, since only the former
    // follows the manual order.
    const auto shown = [&] {
        QStringList names;
        for (Row row : session->displayList().rows())
            names.append(session->library().name(row));
        return names;
    };
    ASSERT_EQ(shown(), (QStringList { "c.jpg", "a.jpg", "b.jpg" }));
    for (const char* name : { "New/n1.jpg", "New/n2.jpg", "New/n3.jpg" })
        writeImage(QString::fromLatin1(name));
    // A batch reaches the session once the next one is stored: the first arrives while the third
    // file waits.

    jobs().enqueueImport({ path(QStringLiteral("New")) }, existing[0].id, std::nullopt, std::nullopt, intoAlbum);
    // Three items were there, so the fourth is the first batch. The anchor is a.jpg, the second in
    // view.
    ASSERT_TRUE(pumpUntil([&] { return session->displayList().size() == 4; }));
    // Which file comes first is taken from the record, because the order within a folder is not
    // assumed.
    const QString first = processed.front();
    EXPECT_EQ(shown(), (QStringList { "c.jpg", first, "a.jpg", "b.jpg" }));
    // Builds the list from scratch. The same result shows that placing a batch in the running list
    // agrees with a full rebuild.
    session->displayList().rebuild();
    EXPECT_EQ(shown(), (QStringList { "c.jpg", first, "a.jpg", "b.jpg" }));

    gate->open();
    ASSERT_TRUE(idle());
    // Each batch goes directly in front of the anchor and so behind the batches before it, which
    // keeps the files in the order they were processed.
    EXPECT_EQ(shown(), (QStringList { "c.jpg", processed[0], processed[1], processed[2], "a.jpg", "b.jpg" }));
}

INSTANTIATE_TEST_SUITE_P(Scopes, AnchoredImportShows, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "album" : "library"; });

TEST_F(ImportJobsTest, ReimportReplacesRecordsAndAddsNothingToTheLastImport)
{
    writeImage(QStringLiteral("A/a.jpg"));
    importAndWait({ path(QStringLiteral("A")) });
    const auto first = jobs().lastImportIDs();
    ASSERT_TRUE(first);
    importAndWait({ path(QStringLiteral("A")) });
    // The second run finds only known files. It leaves the earlier set standing instead of
    // emptying it.
    EXPECT_EQ(jobs().lastImportIDs(), first);
    EXPECT_EQ(session->itemCount(), 1u);
}

TEST_F(ImportJobsTest, ShowLastImportNarrowsTheDisplayToTheNewItems)
{
    writeImage(QStringLiteral("A/a1.jpg"));
    writeImage(QStringLiteral("A/a2.jpg"));
    writeImage(QStringLiteral("B/b.jpg"));
    importAndWait({ path(QStringLiteral("A")) });
    importAndWait({ path(QStringLiteral("B")) });
    jobs().setShowsLastImportOnly(true);
    // Only the file from B, because the import of B replaced the set left by A.
    ASSERT_EQ(session->displayList().size(), 1u);
    EXPECT_EQ(session->library().item(session->displayList().rows().front()).name, QStringLiteral("b.jpg"));

    // An import that adds nothing keeps the scope; one that adds items moves it to them.
    importAndWait({ path(QStringLiteral("B")) });
    EXPECT_EQ(session->displayList().size(), 1u);
    writeImage(QStringLiteral("C/c1.jpg"));
    writeImage(QStringLiteral("C/c2.jpg"));
    importAndWait({ path(QStringLiteral("C")) });
    // The scope follows the new import without being switched on again: the two files of C take
    // the place of the one from B.
    EXPECT_EQ(session->displayList().size(), 2u);
    jobs().setShowsLastImportOnly(false);
    // Without the scope the items of A, B and C show together: 2 + 1 + 2.
    EXPECT_EQ(session->displayList().size(), 5u);
}

// A batch tells the item change's handlers which rows it touched, and the per-source caches follow
// it without a recount.
struct BatchCase {
    // The numbers of known and fresh items make up the batch. The last two fields say how many
    // rows should be announced as inserted and as updated.
    const char* name;
    int known; // items of the batch that are already catalogued, re-stored with a new size
    int fresh; // new items, in a source of their own when loose
    bool loose;
    std::size_t inserted;
    std::size_t updated;
};

class IngestedBatch : public ImportJobsTest, public testing::WithParamInterface<BatchCase> { };

TEST_P(IngestedBatch, AnnouncesTheChangedRowsAndKeepsTheSourceCachesRight)
{
    addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg") });
    const std::vector<MediaItem> existing = items();
    const std::int64_t root = existing.front().rootID;
    // Asked for now so that both caches are filled before the batch arrives. The comparison at the
    // end then tests the values that were carried along.
    session->itemCountsByRoot();
    session->looseRootIDs();

    std::vector<MediaItem> batch;
    for (int i = 0; i < GetParam().known; ++i) {
        // The copy keeps its id, which is what makes it an update of an existing row and not a new
        // item.
        MediaItem item = existing[std::size_t(i)];
        item.fileSize = 4242;
        batch.push_back(item);
    }
    for (int i = 0; i < GetParam().fresh; ++i) {
        MediaItem item;
        // Starts far above the ids of the three scratch items, so none of these can be taken for a
        // known one.
        item.id = 1000 + i;
        // A loose item has a source of its own and an empty path within it; the source caches tell
        // loose sources by that.
        item.rootID = GetParam().loose ? 77 : root;
        item.name = QStringLiteral("new%1.jpg").arg(i);
        item.relativePath = GetParam().loose ? QString() : item.name;
        batch.push_back(item);
    }
    std::optional<ItemChange> announced;
    // The change can be read only while the signal is being handled, so it is copied here. After
    // the call the session has none.
    QObject::connect(session.get(), &CatalogueSession::itemsChanged, [&] {
        if (const ItemChange* change = session->currentItemChange())
            announced = *change;
    });

    // The batch is handed in directly, without a job or files on disk, so the only change comes
    // from these items.
    jobs().ingestImportBatch(batch, 1, 1);

    EXPECT_EQ(session->currentItemChange(), nullptr);
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->inserted.size(), GetParam().inserted);
    EXPECT_EQ(announced->updated.size(), GetParam().updated);
    EXPECT_TRUE(announced->removed.empty());
    // Counted afresh from the items, to have something independent to hold the caches against.
    std::map<std::int64_t, int> counted;
    std::set<std::int64_t> loose;
    for (const MediaItem& item : items()) {
        ++counted[item.rootID];
        if (item.relativePath.isEmpty())
            loose.insert(item.rootID);
    }
    EXPECT_EQ(session->itemCountsByRoot(), counted);
    EXPECT_EQ(session->looseRootIDs(), loose);
    EXPECT_EQ(session->displayList().size(), session->itemCount());
}

// The case both updates one item and inserts two loose ones that share source 77, so that source
// should count 2.
INSTANTIATE_TEST_SUITE_P(Batches, IngestedBatch,
    testing::Values(BatchCase { "new", 0, 2, false, 2, 0 }, BatchCase { "newLoose", 0, 1, true, 1, 0 },
        BatchCase { "known", 2, 0, false, 0, 2 }, BatchCase { "both", 1, 2, true, 2, 1 }),
    [](const testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// --- Nested sources ---

struct NestedCase {
    const char* folder;
    const char* sources; // ";"-separated, relative to the test folder; "/" alone is the file system root
    const char* expected;
};

class NestedSources : public ImportJobsTest, public testing::WithParamInterface<NestedCase> { };

TEST_P(NestedSources, OnlyStrictlyInnerSourcesAreNested)
{
    auto store = session->ensureStore();
    // Each case starts with its own sources in the store. They are read into the session by the
    // reload after the loop.
    for (const QString& source : QString::fromUtf8(GetParam().sources).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString sourcePath = source == QStringLiteral("/") ? source : path(source);
        QDir().mkpath(sourcePath);
        store->submit([&](CatalogueStore& s) { s.addRoot(sourcePath, std::nullopt); }).get();
    }
    reload(*session);
    const QString folderPath = QString::fromUtf8(GetParam().folder) == QStringLiteral("/")
        ? QStringLiteral("/")
        : path(QString::fromUtf8(GetParam().folder));
    QStringList found;
    // Cuts off the test folder and the slash after it, so base/A/B becomes A/B as the table has
    // it.
    for (const QString& nested : session->sourceAccess().nestedRootPaths(folderPath, std::nullopt))
        found.append(nested.startsWith(base) ? nested.mid(base.size() + 1) : nested);
    // Sorted because the order of the answer is not part of what is tested.
    found.sort();
    EXPECT_EQ(found.join(QLatin1Char(';')), QString::fromUtf8(GetParam().expected));
}

// AB begins with the same letter as A but is not inside it, and A is not nested in itself. A
// trailing slash makes no difference, and the file system root contains A/B but not itself.
INSTANTIATE_TEST_SUITE_P(Paths, NestedSources,
    testing::Values(NestedCase { "A", "A/B;AB;A", "A/B" }, NestedCase { "A", "C", "" },
        NestedCase { "A/", "A/B/C", "A/B/C" }, NestedCase { "/", "A/B;/", "A/B" }));

// What a folder import could not read is said in the alert that lists the files it left out.
TEST_F(ImportJobsTest, TheSkippedFilesAlertCountsWhatCouldNotBeRead)
{
    writeImage(QStringLiteral("S/a.jpg"));
    writeImage(QStringLiteral("S/Locked/b.jpg"));
    writeImage(QStringLiteral("S/Locked/c.jpg"));
    writeImage(QStringLiteral("S/secret.jpg"));
    const QString locked = path(QStringLiteral("S/Locked"));
    const QString secret = path(QStringLiteral("S/secret.jpg"));
    // The import's own thread, started from here, inherits the permission checks.
    PermissionChecks checks;
    // Restores the permissions when the test is left by any route, a failed assertion or a skip
    // included, so that the scratch folder can be deleted.
    struct Restore {
        QString folder, file;
        ~Restore()
        {
            PermissionChecks::makeReadable(folder, true);
            PermissionChecks::makeReadable(file, false);
        }
    } restore { locked, secret };
    // Where taking the rights away has no effect, for instance for a privileged user, the files
    // would be read and the counts below could not hold.
    if (!PermissionChecks::makeUnreadable(locked) || !PermissionChecks::makeUnreadable(secret))
        GTEST_SKIP() << "permissions bind nobody here";

    importAndWait({ path(QStringLiteral("S")) });
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items().front().name, QStringLiteral("a.jpg"));
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked.front().message, QStringLiteral("Some files were not imported"));
    // The locked folder counts once, since the two files in it cannot be seen, and secret.jpg
    // makes the second.
    EXPECT_EQ(asker.asked.front().informativeText,
        QStringLiteral("2 files or folders were skipped because they could not be read (permission denied). Allow "
                       "reading them and import the folder again."));
    // The three numbers are removed files, names that are not UTF-8 and unreadable entries. The
    // zero leaves its sentence out, and each 1 takes the singular.
    EXPECT_EQ(ImportJobs::skippedFilesText({ 0, 1, 1 }),
        QStringLiteral("1 file was skipped because its name, or the name of a folder it is in, is not valid UTF-8 "
                       "text. Rename it and import the folder again.\n\n1 file or folder was skipped because it "
                       "could not be read (permission denied). Allow reading it and import the folder again."));
}

// --- Rescan ---

TEST_F(ImportJobsTest, RescanCountsAddedUpdatedMissingAndMovedAndHealsTheMoveKeepingLabels)
{
    // One file for each result: one stays as it is, one is changed, one deleted and one moved. A
    // fifth is added before the rescan.
    writeImage(QStringLiteral("S/keep.jpg"));
    writeImage(QStringLiteral("S/change.jpg"));
    writeImage(QStringLiteral("S/gone.jpg"));
    writeImage(QStringLiteral("S/move.jpg"));
    importAndWait({ path(QStringLiteral("S")) });
    ASSERT_EQ(session->itemCount(), 4u);
    ItemID movedID = 0;
    for (const MediaItem& item : items()) {
        if (item.name == QStringLiteral("move.jpg"))
            movedID = item.id;
    }
    // The label is what would be lost if the move were treated as one file gone and another added.
    session->store()->submit([&](CatalogueStore& s) { s.setLabels({ { movedID, { 3 } } }); }).get();
    reload(*session);

    writeImage(QStringLiteral("S/change.jpg"), 80, 60);
    QFile::remove(path(QStringLiteral("S/gone.jpg")));
    // Renaming does not create folders, so the target has to exist first.
    QDir().mkpath(path(QStringLiteral("S/sub")));
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("S/move.jpg")), path(QStringLiteral("S/sub/move.jpg"))));
    // Made with the same size and colours as the deleted gone.jpg. Even so the rescan should count
    // one added and one missing, and only move.jpg as moved.
    writeImage(QStringLiteral("S/new.jpg"));

    jobs().queueRescan(std::nullopt);
    ASSERT_TRUE(idle());

    ASSERT_TRUE(jobs().lastRescanSummary());
    const RescanSummary& summary = *jobs().lastRescanSummary();
    EXPECT_EQ(summary.added, 1);
    EXPECT_EQ(summary.updated, 1);
    EXPECT_EQ(summary.missing, 1);
    EXPECT_EQ(summary.moved, 1);
    ASSERT_FALSE(asker.asked.empty());
    const Question& alert = asker.asked.back();
    EXPECT_EQ(alert.message, QStringLiteral("Rescan complete."));
    EXPECT_EQ(alert.style, AlertStyle::informational) << "a result, not a warning";
    EXPECT_EQ(alert.informativeText, QStringLiteral("Added 1 \u00B7 Updated 1 \u00B7 Missing 1 \u00B7 Moved 1"));
    EXPECT_EQ(alert.buttons, (QStringList { "OK", "Show Missing Files", "Reset Paths\u2026" }));

    // Four imported items and the new one. The deleted file keeps its record and is only marked as
    // missing.
    EXPECT_EQ(session->itemCount(), 5u);
    // Looked up by the old id, which shows that the record itself was given the new path.
    const std::optional<MediaItem> moved = session->library().item(movedID);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->relativePath, QStringLiteral("sub/move.jpg"));
    EXPECT_FALSE(moved->isMissing);
    EXPECT_EQ(moved->labels, std::set<int> { 3 });
    // The new file is the last import.
    ASSERT_TRUE(jobs().lastImportIDs());
    EXPECT_EQ(jobs().lastImportIDs()->size(), 1u);
}

TEST_F(ImportJobsTest, RescanWithNothingChangedReportsZeroes)
{
    writeImage(QStringLiteral("S/a.jpg"));
    writeImage(QStringLiteral("S/b.jpg"));
    importAndWait({ path(QStringLiteral("S")) });
    // Keeps the alert from being asked. The summary is still available from importJobs().
    session->setWindowAttached(false);
    // Holding this pointer keeps the old library alive, so a new one cannot get the same address
    // and the comparison below is reliable.
    const auto unchanged = session->sharedLibrary();
    jobs().queueRescan(std::nullopt);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(jobs().lastRescanSummary());
    // There is no Moved part, because that entry is left out at zero, unlike the other three.
    EXPECT_EQ(
        jobs().lastRescanSummary()->informativeText(), QStringLiteral("Added 0 \u00B7 Updated 0 \u00B7 Missing 0"));
    EXPECT_TRUE(asker.asked.empty()); // not attached: no alert
    EXPECT_EQ(session->sharedLibrary(), unchanged) << "nothing was written, so nothing is read again";

    // A file gone is only a flag written, and the items are read again to count it.
    QFile::remove(path(QStringLiteral("S/b.jpg")));
    jobs().queueRescan(std::nullopt);
    ASSERT_TRUE(idle());
    EXPECT_NE(session->sharedLibrary(), unchanged);
    EXPECT_EQ(jobs().lastRescanSummary()->missing, 1);
    // The missing file's item is still counted, so the number stays at 2.
    EXPECT_EQ(session->itemCount(), 2u);
}

TEST_F(ImportJobsTest, RescanComparesFilesImportedOnTheirOwn)
{
    const QStringList files { writeImage(QStringLiteral("loose/a.jpg")), writeImage(QStringLiteral("loose/b.jpg")) };
    importAndWait(files);
    ASSERT_EQ(session->itemCount(), 2u);
    session->setWindowAttached(false);

    writeImage(QStringLiteral("loose/a.jpg"), 80, 60);
    // The file was a source by itself, so its loss makes a source unreachable and is not counted
    // as a missing file.
    QFile::remove(files[1]);
    jobs().queueRescan(std::nullopt);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(jobs().lastRescanSummary());
    EXPECT_EQ(jobs().lastRescanSummary()->updated, 1);
    EXPECT_EQ(jobs().lastRescanSummary()->added, 0);
    EXPECT_EQ(jobs().lastRescanSummary()->unreachableSources, 1) << "a file imported on its own is its own source";
    EXPECT_EQ(session->itemCount(), 2u);
    for (const MediaItem& item : items()) {
        if (item.name == QStringLiteral("a.jpg"))
            EXPECT_EQ(item.pixelWidth, 80) << "the changed file is read again";
    }
}

// A source folder renamed while its catalogue is closed is followed when the catalogue opens again
// (through its bookmark), and the files the user had removed from it stay removed at the new place:
// a rescan counts them as skipped, not added.
TEST_F(ImportJobsTest, FilesRemovedFromASourceThatMovedWhileClosedStayOut)
{
    for (const char* name : { "a.jpg", "b.jpg", "c.jpg", "sub/d.jpg" })
        writeImage(QStringLiteral("Trip/") + QString::fromUtf8(name));
    const QString package = path(QStringLiteral("Trips.trovella"));
    // Opening creates the catalogue file, and letting go of the store at once leaves it free for
    // the session.
    CatalogueStore::open(package + QStringLiteral("/catalog.sqlite")).reset();
    open(*session, package);
    importAndWait({ path(QStringLiteral("Trip")) });
    ASSERT_EQ(session->itemCount(), 4u);
    ItemIDSet removing;
    for (const MediaItem& item : items()) {
        // Three of the four are removed, one of them in a subfolder, so that paths below the top
        // level are covered as well.
        if (item.name != QStringLiteral("a.jpg"))
            removing.insert(item.id);
    }
    session->itemRemoval().removeFromCatalogue(removing);
    ASSERT_TRUE(pumpUntil([&] { return session->itemRemoval().runningSteps() == 0; }));
    // The catalogue has to be closed before the folder is renamed, since the case is about a move
    // that no session was there to see.
    session.reset();

    ASSERT_TRUE(QDir().rename(path(QStringLiteral("Trip")), path(QStringLiteral("Trip 2024"))));
    session = makeSession();
    open(*session, package);
    ASSERT_EQ(session->rootsByID().size(), 1u);
    // The stored source already has its new path after opening, before any rescan.
    EXPECT_EQ(session->rootsByID().begin()->second.path, path(QStringLiteral("Trip 2024")));
    jobs().queueRescan(std::nullopt);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(jobs().lastRescanSummary());
    EXPECT_EQ(jobs().lastRescanSummary()->added, 0);
    // All three removed files are recognised at the new place; otherwise they would show up as
    // added.
    EXPECT_EQ(jobs().lastRescanSummary()->skippedRemoved, 3);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items().front().name, QStringLiteral("a.jpg"));
    const QSet<QString> tombstones
        = session->store()->submit([](CatalogueStore& s) { return s.loadRemovedPaths(); }).get();
    // The tombstones hold full paths, so following the folder means rewriting them, subfolder
    // included.
    EXPECT_EQ(tombstones,
        (QSet<QString> { path(QStringLiteral("Trip 2024/b.jpg")), path(QStringLiteral("Trip 2024/c.jpg")),
            path(QStringLiteral("Trip 2024/sub/d.jpg")) }));
}

TEST(RescanSummaryLines, OptionalLinesAndButtons)
{
    // By position: 2 added, 1 updated, 3 skipped as removed, 4 missing, 1 source unreachable, 0
    // moved, 5 refreshed, source 7 to relink and 6 with bad names. Nothing was moved, so there is
    // no line for it.
    RescanSummary summary { 2, 1, 3, 4, 1, 0, 5, { 7 }, 6 };
    EXPECT_EQ(summary.lines(),
        (QStringList { "Added 2", "Updated 1", "Missing 4", "Tags refreshed 5",
            "Skipped 3 (previously removed \u2014 import the files themselves to bring them back)",
            "Skipped 6 (name not valid UTF-8 \u2014 rename to import)", "1 source unreachable" }));
    // Missing files bring the second and third button, and a single relink candidate brings the
    // fourth.
    EXPECT_EQ(summary.buttons(),
        (QStringList { "OK", "Show Missing Files", "Reset Paths\u2026", "Reset Folder Path\u2026" }));
    summary.unreachableSources = 3;
    // With two candidates the folder button goes, as it could not tell which source is meant. With
    // no missing files the other two go as well.
    summary.relinkCandidateRootIDs = { 7, 8 };
    summary.missing = 0;
    EXPECT_EQ(summary.lines().back(), QStringLiteral("3 sources unreachable"));
    EXPECT_EQ(summary.buttons(), QStringList { "OK" });
}

// --- Thumbnails ---

struct TierOpening {
    const char* thumbTier; // nullptr: no row
    const char* thumbMaxPx;
    ThumbnailTier tier;
    int stored;
};

class TierOpeningRules : public SessionTest, public testing::WithParamInterface<TierOpening> { };

TEST_P(TierOpeningRules, TierAndStoredSizeComeFromTheInfoTable)
{
    std::map<QString, QString> info;
    if (GetParam().thumbTier)
        info.emplace(QStringLiteral("thumb_tier"), QString::fromUtf8(GetParam().thumbTier));
    if (GetParam().thumbMaxPx)
        info.emplace(QStringLiteral("thumb_max_px"), QString::fromUtf8(GetParam().thumbMaxPx));
    const QString package = makeCatalogue(QStringLiteral("Tiers"), { QStringLiteral("a.jpg") }, info);
    // A null size stands for a row that is absent, so whatever row makeCatalogue wrote is deleted.
    // The store opened for this closes at the end of the block, before the session opens the same
    // file.
    if (!GetParam().thumbMaxPx) {
        auto store = CatalogueStore::open(package + QStringLiteral("/catalog.sqlite"));
        store
            ->submit([](CatalogueStore& s) {
                s.database().execute(QStringLiteral("DELETE FROM info WHERE key = 'thumb_max_px'"));
            })
            .get();
    }
    auto session = makeSession();
    open(*session, package);
    EXPECT_EQ(session->thumbnailTier(), GetParam().tier);
    EXPECT_EQ(session->storedThumbnailPixel(), GetParam().stored);
}

// Tier and stored size are read separately, so 768 with 256 is valid. If the tier is absent or not
// a number, the stored size decides: 512 gives large. With neither row the result is standard and
// 256, and a leading plus sign is accepted.
INSTANTIATE_TEST_SUITE_P(Info, TierOpeningRules,
    testing::Values(TierOpening { "768", "256", ThumbnailTier::extraLarge, 256 },
        TierOpening { nullptr, "512", ThumbnailTier::large, 512 },
        TierOpening { "many", "512", ThumbnailTier::large, 512 },
        TierOpening { "384", "384", ThumbnailTier::standard, 384 },
        TierOpening { nullptr, nullptr, ThumbnailTier::standard, 256 },
        TierOpening { "+512", "256", ThumbnailTier::large, 256 }));

TEST_F(ImportJobsTest, TierChangeOfAnEmptyCatalogueRecordsBothSizesWithoutAsking)
{
    session->ensureStore();
    // There are no thumbnails to redo, so the new size counts as stored at once and no question is
    // needed.
    thumbnails().selectThumbnailTier(ThumbnailTier::large);
    EXPECT_EQ(session->storedThumbnailPixel(), 512);
    EXPECT_EQ(storedInfo(QStringLiteral("thumb_tier")), QStringLiteral("512"));
    EXPECT_EQ(storedInfo(QStringLiteral("thumb_max_px")), QStringLiteral("512"));
    EXPECT_TRUE(asker.asked.empty());
}

enum class Outcome { complete, partial, cancelled, missingOriginal };

// storedAfter is the size the catalogue claims for its thumbnails after the run. It moves to 512
// only if no thumbnail was left behind by a stop or a failure.
struct RegenerationCase {
    Outcome run;
    int storedAfter;
    const char* messageStart; // nullptr: no message
};

class Regeneration : public ImportJobsTest, public testing::WithParamInterface<RegenerationCase> { };

TEST_P(Regeneration, OutcomesKeepOrChangeTheStoredSize)
{
    const Outcome run = GetParam().run;
    if (run == Outcome::cancelled)
        gate = std::make_shared<Gate>();
    // The callback runs on other threads and takes copies of the outcome and the gate, so it does
    // not depend on the test's locals.
    renderWith([run, g = gate](const Branwick::ThumbnailRegenerator::Entry& entry,
                   int maxPixel) -> std::optional<Branwick::ThumbnailPayload> {
        if (run == Outcome::cancelled)
            g->wait();
        // No payload means that the thumbnail could not be made, and b.jpg is the one chosen to
        // fail.
        if (run == Outcome::partial && entry.path.endsWith(QStringLiteral("b.jpg")))
            return std::nullopt;
        // Keeps the 3:2 shape of the 600 by 400 originals: 512 wide gives 341 high after integer
        // division.
        return Branwick::ThumbnailPayload { maxPixel, maxPixel * 2 / 3, QByteArray("jpeg"), std::nullopt };
    });
    for (const char* name : { "a", "b", "c" })
        writeImage(QStringLiteral("S/%1.jpg").arg(QString::fromLatin1(name)), 600, 400);
    importAndWait({ path(QStringLiteral("S")) });
    // The import makes its thumbnails without this renderer, so they have the starting size of 256
    // in each case.
    ASSERT_EQ(session->storedThumbnailPixel(), 256);
    if (run == Outcome::missingOriginal)
        QFile::remove(path(QStringLiteral("S/c.jpg")));
    if (run == Outcome::partial) {
        // Something that cannot be read stands where the photo was.
        QFile::remove(path(QStringLiteral("S/b.jpg")));
        // A folder under the photo's name means the path still exists but cannot be read as a
        // file. Deleting alone would make it a missing original, which is a different outcome.
        ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("S/b.jpg"))));
    }
    const auto generation = thumbnails().thumbnailGeneration();
    // Picks the first button of the coming question, which starts the run.
    asker.answers = { 0 };

    thumbnails().selectThumbnailTier(ThumbnailTier::large);
    EXPECT_EQ(asker.asked.back().message, QStringLiteral("Regenerate 3 thumbnails at Large (512 px)?"));
    EXPECT_TRUE(session->isRegenerating());
    if (run == Outcome::cancelled) {
        // Waits until a renderer has begun, so that the stop meets a run in progress. The gate is
        // opened after the stop so that the run can end.
        ASSERT_TRUE(pumpUntil([&] { return gate->waiting() >= 1; }));
        thumbnails().stopRegeneration();
        gate->open();
    }
    ASSERT_TRUE(pumpUntil([&] { return !session->isRegenerating(); }));

    // The chosen tier is kept in all four outcomes. Only the stored size tells whether the
    // thumbnails have caught up with it.
    EXPECT_EQ(session->thumbnailTier(), ThumbnailTier::large);
    EXPECT_EQ(session->storedThumbnailPixel(), GetParam().storedAfter);
    EXPECT_EQ(storedInfo(QStringLiteral("thumb_max_px")), QString::number(GetParam().storedAfter));
    EXPECT_EQ(thumbnails().regenerationProgress(), std::nullopt);
    // Goes up by exactly one per run, even for a stopped or partial one.
    EXPECT_EQ(thumbnails().thumbnailGeneration(), generation + 1);
    if (GetParam().messageStart) {
        ASSERT_TRUE(session->lastErrorMessage());
        EXPECT_TRUE(session->lastErrorMessage()->startsWith(QString::fromUtf8(GetParam().messageStart)))
            << session->lastErrorMessage()->toStdString();
    } else {
        EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    }
}

// Only a failed or stopped run keeps 256. A stop is the user's own choice and gives no message,
// while skipped missing files give one although the run counts as complete.
INSTANTIATE_TEST_SUITE_P(Outcomes, Regeneration,
    testing::Values(RegenerationCase { Outcome::complete, 512, nullptr },
        RegenerationCase { Outcome::partial, 256, "1 thumbnails couldn't be regenerated" },
        RegenerationCase { Outcome::cancelled, 256, nullptr },
        // A missing original neither fails the run nor pins the old size.
        RegenerationCase { Outcome::missingOriginal, 512, "1 thumbnails of missing files keep their 256 px size" }));

// The two cases differ in one extra file that cannot be read, so any difference in size or message
// comes from that file.
struct PicturelessCase {
    const char* name;
    bool unreadableFile;
    int storedAfter;
    const char* message; // nullptr: no message
};

class RegenerationWithoutPictures : public ImportJobsTest, public testing::WithParamInterface<PicturelessCase> { };

// A song without cover art and a damaged photo are read and show nothing: they have no thumbnail
// at any size, so they neither fail the run nor keep the catalogue at its old size. Only a file
// that cannot be read does, and only it is counted in the message.
TEST_P(RegenerationWithoutPictures, FilesThatHoldNoPictureDoNotHoldBackTheStoredSize)
{
    writeImage(QStringLiteral("S/photo.jpg"), 600, 400);
    MediaFixtures::writeAudio(path(QStringLiteral("S/song.flac")), "flac", 0.5);
    // 4096 equal bytes under a photo's name: the file can be read but holds no picture.
    MediaFixtures::writeFile(path(QStringLiteral("S/damaged.jpg")), QByteArray(4096, '\x5A'));
    if (GetParam().unreadableFile)
        writeImage(QStringLiteral("S/lost.jpg"), 600, 400);
    importAndWait({ path(QStringLiteral("S")) });
    // Files without a picture are catalogued as well, so they are part of the run that follows.
    ASSERT_EQ(session->itemCount(), GetParam().unreadableFile ? 4u : 3u);
    if (GetParam().unreadableFile) {
        // Replaced after the import, so the item exists and only its original can no longer be
        // read.
        QFile::remove(path(QStringLiteral("S/lost.jpg")));
        ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("S/lost.jpg"))));
    }
    asker.answers = { 0 };
    thumbnails().selectThumbnailTier(ThumbnailTier::large);
    ASSERT_TRUE(session->isRegenerating());
    ASSERT_TRUE(pumpUntil([&] { return !session->isRegenerating(); }));

    EXPECT_EQ(session->storedThumbnailPixel(), GetParam().storedAfter);
    EXPECT_EQ(storedInfo(QStringLiteral("thumb_max_px")), QString::number(GetParam().storedAfter));
    if (GetParam().message)
        EXPECT_EQ(session->lastErrorMessage(), QString::fromUtf8(GetParam().message));
    else
        EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    // Gives 0 for an item without a thumbnail and -1 if no item has the name, so the two cannot be
    // confused when a check fails.
    const auto photoWidth = [&](const QString& name) {
        return session->store()
            ->submit([&](CatalogueStore& s) {
                for (const MediaItem& item : s.loadItems()) {
                    if (item.name == name)
                        return s.thumbnailRecord(item.id) ? s.thumbnailRecord(item.id)->width : 0;
                }
                return -1;
            })
            .get();
    };
    // The photo gets its new size in both cases, even where the catalogue as a whole stays at 256.
    EXPECT_EQ(photoWidth(QStringLiteral("photo.jpg")), 512);

    // The regenerate item has nothing left to do once the run is complete, and the next import
    // makes its thumbnails at the stored size.
    const std::size_t asked = asker.asked.size();
    thumbnails().regenerateThumbnails();
    // After a complete run no question is asked. After an incomplete one there is one more, since
    // the chosen 512 has not been reached.
    EXPECT_EQ(asker.asked.size(), asked + (GetParam().storedAfter == 512 ? 0 : 1));
    EXPECT_FALSE(session->isRegenerating() && GetParam().storedAfter == 512);
    ASSERT_TRUE(pumpUntil([&] { return !session->isRegenerating(); }));
    writeImage(QStringLiteral("T/later.jpg"), 600, 400);
    importAndWait({ path(QStringLiteral("T")) });
    // The original is 600 wide and so larger than either size; the width therefore shows which
    // size the import used.
    EXPECT_EQ(photoWidth(QStringLiteral("later.jpg")), GetParam().storedAfter);
}

INSTANTIATE_TEST_SUITE_P(Catalogues, RegenerationWithoutPictures,
    testing::Values(PicturelessCase { "PhotoSongAndDamagedPhoto", false, 512, nullptr },
        PicturelessCase { "AndAFileThatCannotBeRead", true, 256,
            "1 thumbnails couldn't be regenerated \u2014 their originals couldn't be read. The catalogue "
            "keeps its 256 px thumbnails for them; Regenerate Thumbnails at 512 px will try again." }),
    [](const testing::TestParamInfo<PicturelessCase>& info) { return std::string(info.param.name); });

TEST_F(ImportJobsTest, AnImportQueuedDuringARegenerationWaitsAndGetsTheNewSize)
{
    gate = std::make_shared<Gate>();
    // Makes real thumbnails after the wait, so the widths checked at the end come from the files.
    renderWith([g = gate](const Branwick::ThumbnailRegenerator::Entry& entry, int maxPixel) {
        g->wait();
        return Branwick::MediaFileProcessor::thumbnail(
            entry.path, entry.kind, entry.contentTypeIdentifier, maxPixel, entry.posterTime);
    });
    writeImage(QStringLiteral("S/a.jpg"), 600, 400);
    // Completes while the gate is shut, because an import does not go through this renderer.
    importAndWait({ path(QStringLiteral("S")) });
    asker.answers = { 0 };
    thumbnails().selectThumbnailTier(ThumbnailTier::large);
    ASSERT_TRUE(session->isRegenerating());

    writeImage(QStringLiteral("T/b.jpg"), 600, 400);
    jobs().enqueueImport({ path(QStringLiteral("T")) }, std::nullopt, std::nullopt, std::nullopt, false);
    // Nothing else holds the queue, so it is the regeneration that keeps the import waiting.
    EXPECT_FALSE(session->jobQueue().hasRunningJob());
    EXPECT_EQ(session->jobQueue().pending().size(), 1u);

    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return !session->isRegenerating(); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(storedInfo(QStringLiteral("thumb_max_px")), QStringLiteral("512"));
    const auto widths = session->store()
                            ->submit([](CatalogueStore& s) {
                                std::vector<int> widths;
                                for (const MediaItem& item : s.loadItems())
                                    widths.push_back(s.thumbnailRecord(item.id)->width);
                                return widths;
                            })
                            .get();
    // One thumbnail was regenerated and the other made by the import. Both have 512, so the import
    // read the stored size after the run had changed it.
    EXPECT_EQ(widths, (std::vector<int> { 512, 512 }));
}

TEST_F(ImportJobsTest, ClosingDuringARebuildRaisesNoAlertAndLeavesTheNextCatalogueAlone)
{
    gate = std::make_shared<Gate>();
    renderWith([g = gate](const Branwick::ThumbnailRegenerator::Entry&, int maxPixel) {
        g->wait();
        return std::optional(Branwick::ThumbnailPayload { maxPixel, maxPixel, QByteArray("jpeg"), std::nullopt });
    });
    writeImage(QStringLiteral("S/a.jpg"));
    importAndWait({ path(QStringLiteral("S")) });
    thumbnails().rebuildThumbnails({ items().front().id });
    ASSERT_TRUE(session->isRebuildingThumbnails());
    // A second rebuild is refused while one is running.
    EXPECT_FALSE(thumbnails().canRebuildThumbnails());
    // Makes sure that the renderer is at work before its catalogue is replaced.
    ASSERT_TRUE(pumpUntil([&] { return gate->waiting() >= 1; }));

    const QString next = makeCatalogue(QStringLiteral("Next"), { QStringLiteral("n.jpg") });
    asker.answers = { 0 }; // discard the unsaved scratch catalogue
    open(*session, next);
    // Read after the switch, so that only the late end of the old rebuild could still change it.
    const auto generation = thumbnails().thumbnailGeneration();
    gate->open();
    ASSERT_TRUE(pumpUntil([] { return runningJobThreads() == 0; }));
    // Delivers whatever the ended threads had queued, so that a late result would show in the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    EXPECT_FALSE(session->isRebuildingThumbnails());
    EXPECT_EQ(thumbnails().thumbnailGeneration(), generation);
    EXPECT_TRUE(thumbnails().canRebuildThumbnails());
}

TEST_F(ImportJobsTest, RebuildOfAGoneFileKeepsQuietAndBumpsTheGeneration)
{
    writeImage(QStringLiteral("S/a.jpg"));
    importAndWait({ path(QStringLiteral("S")) });
    QFile::remove(path(QStringLiteral("S/a.jpg")));
    const auto generation = thumbnails().thumbnailGeneration();
    // The first item's file is gone and 999 is not in the catalogue. Neither is an error, and the
    // run still raises the generation by one.
    thumbnails().rebuildThumbnails({ items().front().id, 999 });
    ASSERT_TRUE(pumpUntil([&] { return !session->isRebuildingThumbnails(); }));
    EXPECT_EQ(session->lastErrorMessage(), std::nullopt);
    EXPECT_EQ(thumbnails().thumbnailGeneration(), generation + 1);

    // With no known item among the ids, no run is started at all.
    thumbnails().rebuildThumbnails({ 999 });
    EXPECT_FALSE(session->isRebuildingThumbnails());
}

TEST_F(ImportJobsTest, PosterFramesAreWrittenAsOneStepAndRebuildOnlyTheirItems)
{
    // The renderer runs on other threads and fills these locals by reference, so writes are locked
    // and the test reads them only after a rebuild has ended.
    std::mutex renderedMutex;
    std::map<ItemID, std::optional<double>> rendered;
    std::vector<int> sizes;
    renderWith([&](const Branwick::ThumbnailRegenerator::Entry& entry, int maxPixel) {
        std::lock_guard lock(renderedMutex);
        // Records the poster time the renderer was given, which shows both which items were
        // rendered and that the new time had arrived by then.
        rendered[entry.id] = entry.posterTime;
        sizes.push_back(maxPixel);
        return std::optional(Branwick::ThumbnailPayload { maxPixel, maxPixel, QByteArray("jpeg"), std::nullopt });
    });
    for (const char* name : { "a", "b", "c" })
        writeImage(QStringLiteral("S/%1.jpg").arg(QString::fromLatin1(name)));
    importAndWait({ path(QStringLiteral("S")) });
    const std::vector<MediaItem> all = items();
    // b has a poster time already; a and c have none.
    ItemAnnotations withTime;
    withTime.posterTime = 4.0;
    // Written straight to the store, so this time is not an undoable step and the undo list is
    // empty when the test begins.
    session->store()->submit([&](CatalogueStore& s) { s.setAnnotations({ { all[1].id, withTime } }); }).get();
    reload(*session);

    // The times are the annotations', written by the annotation edits as one undoable step.
    auto posterTime = [&](ItemID id) -> std::optional<double> {
        // An item without annotations and one whose annotations have no poster time both read as
        // nullopt.
        const AnnotationsByID& annotations = session->annotationsByID();
        const auto found = annotations.find(id);
        return found == annotations.end() ? std::nullopt : found->second.posterTime;
    };
    auto rebuilt = [&] { return pumpUntil([&] { return !session->isRebuildingThumbnails(); }); };

    session->toggleLock();
    thumbnails().setPosterFrame(2.5, all[0].id);
    // Includes an item that has a time to lose, so the refusal is tested on a reset that would
    // otherwise change something.
    thumbnails().resetPosterFrame({ all[0].id, all[1].id });
    EXPECT_EQ(posterTime(all[0].id), std::nullopt);
    EXPECT_EQ(posterTime(all[1].id), 4.0);
    EXPECT_FALSE(session->undoManager().canUndo());
    EXPECT_FALSE(session->isRebuildingThumbnails());
    session->toggleLock();

    thumbnails().setPosterFrame(2.5, all[0].id);
    ASSERT_TRUE(rebuilt());
    EXPECT_EQ(posterTime(all[0].id), 2.5);
    EXPECT_EQ(session->undoManager().undoActionName(), QStringLiteral("Set Poster Frame"));
    EXPECT_EQ(rendered, (std::map<ItemID, std::optional<double>> { { all[0].id, 2.5 } }));
    // One entry means one rendering, made at the size the catalogue stores and not at the size of
    // a tier.
    EXPECT_EQ(sizes, std::vector<int> { session->storedThumbnailPixel() });

    // Only b has a time to reset; c is left alone, and a selection without times does nothing.
    rendered.clear();
    // The second item has a time and the third has none, so only the second should be written and
    // rendered again.
    thumbnails().resetPosterFrame({ all[1].id, all[2].id });
    ASSERT_TRUE(rebuilt());
    EXPECT_EQ(posterTime(all[1].id), std::nullopt);
    EXPECT_EQ(posterTime(all[2].id), std::nullopt);
    EXPECT_EQ(posterTime(all[0].id), 2.5);
    EXPECT_EQ(session->undoManager().undoActionName(), QStringLiteral("Reset Poster Frame"));
    // The second item was rendered with no time, so its reset had taken effect before the
    // thumbnail was made.
    EXPECT_EQ(rendered, (std::map<ItemID, std::optional<double>> { { all[1].id, std::nullopt } }));
    session->undoManager().undo();
    EXPECT_EQ(posterTime(all[1].id), 4.0);
    thumbnails().resetPosterFrame({ all[2].id });
    // The reset was undone above and the new one changed nothing, so the earlier Set step is again
    // the next to undo.
    EXPECT_EQ(session->undoManager().undoActionName(), QStringLiteral("Set Poster Frame"));
    EXPECT_FALSE(session->isRebuildingThumbnails());
}
