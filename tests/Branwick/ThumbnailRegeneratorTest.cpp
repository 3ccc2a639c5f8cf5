// Regenerating thumbnails: batching, progress, failures, concurrency, cancellation and the sink's
// errors with a fake renderer; then real files through the media file processor.

#include "Branwick/ThumbnailRegenerator.h"
#include "Branwick/CancellationError.h"
#include "Branwick/ThumbnailUpdating.h"

#include "LogCapture.h"
#include "MediaFixtures.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace Branwick;
using ThumbnailRegenerator::Entry;
using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;

namespace {

// A type of its own lets EXPECT_THROW tell this failure from another std::runtime_error, and shows
// that the sink's exception reaches the caller unchanged.
struct SinkFailure : std::runtime_error {
    SinkFailure()
        : std::runtime_error("disk full")
    {
    }
};

// Keeps a copy of each batch in the order written. Nothing here is locked, so the tests read the
// batches after the run has returned.
class RecordingSink : public ThumbnailUpdating {
public:
    void storeThumbnails(const Batch& thumbnails) override
    {
        // The hook comes before the failure check, so it also runs for a write that then throws.
        // An empty std::function has to be skipped, because calling it would throw
        // std::bad_function_call.
        if (beforeWrite)
            beforeWrite();
        if (failing)
            throw SinkFailure();
        batches.push_back(thumbnails);
    }

    std::vector<std::size_t> batchSizes() const
    {
        std::vector<std::size_t> sizes;
        for (const Batch& batch : batches)
            sizes.push_back(batch.size());
        return sizes;
    }
    // A multiset, so that an id stored twice shows up as a difference; a plain set would hide the
    // duplicate.
    std::multiset<std::int64_t> storedIDs() const
    {
        std::multiset<std::int64_t> ids;
        for (const Batch& batch : batches) {
            for (const auto& pair : batch)
                ids.insert(pair.first);
        }
        return ids;
    }

    bool failing = false;
    std::function<void()> beforeWrite;
    std::vector<Batch> batches;
};

// Ids run from 1 to count, and a count of 0 gives an empty list. The paths name no real files,
// which is fine as long as a fake renderer that never opens them is used.
std::vector<Entry> entries(int count)
{
    std::vector<Entry> list;
    for (int i = 1; i <= count; ++i)
        list.push_back({ i, QStringLiteral("/photos/%1.jpg").arg(i), MediaKind::image, std::nullopt, std::nullopt });
    return list;
}

// A thumbnail whose width tells which entry it came from; ids in failing do not render.
ThumbnailRegenerator::Renderer fakeRenderer(std::set<std::int64_t> failing = {})
{
    // The set is captured by copy because the renderer outlives this function's argument. Several
    // workers may call it at once; it just reads the set, so it needs no lock.
    return [failing](const Entry& entry, int maxPixel) -> std::optional<ThumbnailPayload> {
        if (failing.count(entry.id))
            return std::nullopt;
        return ThumbnailPayload { static_cast<int>(entry.id), maxPixel, QByteArray("jpeg"), 0x102030 };
    };
}

// One run over entries(entries): the ids that fail, the sizes of the writes in order, the progress
// reports in order, and the number of thumbnails updated.
struct RunCase {
    const char* name;
    int entries;
    std::set<std::int64_t> failing;
    std::vector<std::size_t> batchSizes;
    Progress progress;
    std::int64_t result;
};

class RegenerationRun : public testing::TestWithParam<RunCase> { };

TEST_P(RegenerationRun, BatchesReportsAndCounts)
{
    const RunCase& param = GetParam();
    LogCapture log;
    RecordingSink sink;
    Progress progress;
    // The options are the context object for progress, the stop token and the renderer. A default
    // stop token has no stop state, so this run cannot be cancelled.
    const std::int64_t result = ThumbnailRegenerator::regenerate(entries(param.entries), 64, sink,
        [&](std::int64_t processed, std::int64_t total) { progress.emplace_back(processed, total); },
        { nullptr, {}, fakeRenderer(param.failing) })
                                    .updated;

    EXPECT_EQ(result, param.result);
    EXPECT_EQ(sink.batchSizes(), param.batchSizes);
    EXPECT_EQ(progress, param.progress);

    // Expected ids are built from the case, not from the batches, so a lost, repeated or wrongly
    // stored entry shows up whatever order the workers finished in.
    std::multiset<std::int64_t> expectedIDs;
    for (int id = 1; id <= param.entries; ++id) {
        if (!param.failing.count(id))
            expectedIDs.insert(id);
    }
    EXPECT_EQ(sink.storedIDs(), expectedIDs) << "every rendered entry is stored once, under its own id";
    for (const auto& batch : sink.batches) {
        for (const auto& [id, payload] : batch)
            EXPECT_EQ(payload.width, id) << "a payload is stored with the id of the entry it came from";
    }

    const auto lines = log.lines(QStringLiteral(".regen"));
    // An assertion that ends the test, because the lines below index both entries. Even the empty
    // run logs a start and a finish.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].type, QtInfoMsg);
    EXPECT_EQ(lines[0].message, QStringLiteral("[regen] %1 thumbnails at 64px").arg(param.entries));
    EXPECT_EQ(lines[1].message,
        QStringLiteral("[regen] finished: %1/%2 thumbnails updated").arg(param.result).arg(param.entries));
    EXPECT_EQ(lines[0].category, QStringLiteral("fr.korrin.Branwick.regen")) << "no application identity in tests";
}

// For 40 this gives 4, 8 and so on up to 40: ten ids, which leaves 30 that render.
std::set<std::int64_t> everyFourth(int count)
{
    std::set<std::int64_t> ids;
    for (int id = 4; id <= count; id += 4)
        ids.insert(id);
    return ids;
}

// Writes go out at 32 rendered thumbnails and reports at every 16 processed entries, with one more
// write for what is left and one more report at the end. Failed entries count as processed but do
// not fill a batch: with ten failures out of 40 the reports still come at 16 and 32, yet the 30
// thumbnails never reach 32 and go out in one write at the end.
INSTANTIATE_TEST_SUITE_P(Cases, RegenerationRun,
    testing::Values(RunCase { "Empty", 0, {}, {}, { { 0, 0 } }, 0 },
        RunCase { "AllRender", 40, {}, { 32, 8 }, { { 16, 40 }, { 32, 40 }, { 40, 40 } }, 40 },
        RunCase { "TenFail", 40, everyFourth(40), { 30 }, { { 16, 40 }, { 32, 40 }, { 40, 40 } }, 30 },
        // The last batch fills exactly: it reports after its write, and the end reports again.
        RunCase {
            "ExactBatches", 64, {}, { 32, 32 }, { { 16, 64 }, { 32, 64 }, { 48, 64 }, { 64, 64 }, { 64, 64 } }, 64 },
        RunCase { "NothingRenders", 3, { 1, 2, 3 }, {}, { { 3, 3 } }, 0 }),
    [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

TEST(ThumbnailRegenerator, WorkerCountLeavesTwoCoresButUsesAtLeastTwo)
{
    // The count is the number of cores less two, but at least two: 4 cores give 2, 5 give 3, and 1
    // core still gives 2.
    const std::pair<int, int> cases[] = { { 1, 2 }, { 2, 2 }, { 4, 2 }, { 5, 3 }, { 8, 6 }, { 16, 14 } };
    for (const auto& [cores, workers] : cases)
        EXPECT_EQ(ThumbnailRegenerator::workerCount(cores), workers) << cores << " cores";
    EXPECT_GE(ThumbnailRegenerator::activeCoreCount(), 1);
}

TEST(ThumbnailRegenerator, RendersOnAllWorkersButNeverMore)
{
    // The expected width comes from the machine the test runs on, so the test holds for any number
    // of cores. Three times as many entries as workers leave enough work to exceed the width if
    // nothing limited it.
    const int width = ThumbnailRegenerator::workerCount(ThumbnailRegenerator::activeCoreCount());
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int started = 0;
    int mostRunning = 0;
    std::set<std::thread::id> threads;
    const auto render = [&](const Entry& entry, int maxPixel) -> std::optional<ThumbnailPayload> {
        // Guards the counters and the set of threads. The wait below releases the lock while it
        // sleeps; otherwise the other workers could not enter and the group would never fill.
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        // The peak is taken on entry, with this rendering counted, so one worker too many would be
        // seen even if it left at once.
        mostRunning = std::max(mostRunning, ++running);
        changed.notify_all();
        // Hold the first renderings until the group has been full, so that a group too small shows
        // up; give up after a while rather than hang on one too small. The last of the group leaves
        // at once, so the others wait for the group to have been full, not to be full still.
        if (++started <= width)
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return mostRunning >= width; });
        --running;
        return ThumbnailPayload { static_cast<int>(entry.id), maxPixel, QByteArray("jpeg"), std::nullopt };
    };

    RecordingSink sink;
    const auto result
        = ThumbnailRegenerator::regenerate(entries(width * 3), 64, sink, {}, { nullptr, {}, render }).updated;
    EXPECT_EQ(result, width * 3);
    EXPECT_EQ(mostRunning, width);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "renderings run on the workers";
}

TEST(ThumbnailRegenerator, CancelDropsThePendingBatchAndKeepsWrittenOnes)
{
    LogCapture log;
    RecordingSink sink;
    std::stop_source stop;
    // Atomic because the renderer runs on several workers at once.
    std::atomic<int> renderings = 0;
    const auto render = [&](const Entry& entry, int maxPixel) {
        ++renderings;
        return fakeRenderer()(entry, maxPixel);
    };
    Progress progress;
    // The stop is requested from inside the third report, after the batch of 32 has been written
    // and while later thumbnails still wait for a write.
    const auto cancelAt48 = [&](std::int64_t processed, std::int64_t total) {
        progress.emplace_back(processed, total);
        if (processed == 48)
            stop.request_stop();
    };

    EXPECT_THROW(
        ThumbnailRegenerator::regenerate(entries(60), 64, sink, cancelAt48, { nullptr, stop.get_token(), render }),
        CancellationError);
    EXPECT_EQ(sink.batchSizes(), std::vector<std::size_t> { 32 }) << "the 17 pending pairs are dropped";
    EXPECT_EQ(progress, (Progress { { 16, 60 }, { 32, 60 }, { 48, 60 } })) << "no final report";
    const auto lines = log.lines(QStringLiteral(".regen"));
    ASSERT_EQ(lines.size(), 1u) << "no finishing line";
    EXPECT_EQ(lines[0].message, QStringLiteral("[regen] 60 thumbnails at 64px"));
    // How far the workers had run ahead when the stop came depends on timing, so there is an upper
    // bound here and no exact number.
    EXPECT_LE(renderings.load(), 60);
}

// With 40 entries the report at 16 comes before any write. The 32nd thumbnail fills the first
// batch, its write throws, and the report for 32 is never made: a batch is written before the
// progress that covers it is announced.
TEST(ThumbnailRegenerator, SinkErrorEndsTheRun)
{
    LogCapture log;
    RecordingSink sink;
    sink.failing = true;
    Progress progress;
    EXPECT_THROW(ThumbnailRegenerator::regenerate(entries(40), 64, sink,
                     [&](std::int64_t processed, std::int64_t total) { progress.emplace_back(processed, total); },
                     { nullptr, {}, fakeRenderer() }),
        SinkFailure);
    EXPECT_TRUE(sink.batches.empty());
    EXPECT_EQ(progress, (Progress { { 16, 40 } })) << "nothing is reported after the failed write";
    EXPECT_EQ(log.lines(QStringLiteral(".regen")).size(), 1u);
}

// An exception from the renderer does not end the run, unlike one from the sink. Entry 2 is left
// out, and 1 and 3 are still stored.
TEST(ThumbnailRegenerator, ThrowingRendererCountsAsFailed)
{
    RecordingSink sink;
    const auto render = [](const Entry& entry, int maxPixel) -> std::optional<ThumbnailPayload> {
        if (entry.id == 2)
            throw std::runtime_error("decoder crashed");
        return fakeRenderer()(entry, maxPixel);
    };
    EXPECT_EQ(ThumbnailRegenerator::regenerate(entries(3), 64, sink, {}, { nullptr, {}, render }).updated, 2);
    EXPECT_EQ(sink.storedIDs(), (std::multiset<std::int64_t> { 1, 3 }));
}

TEST(ThumbnailRegenerator, ProgressRunsOnTheContextThreadAndIsWaitedFor)
{
    // Lives on the test's own thread, so reports meant for this object have to be handled by that
    // thread's event loop.
    QObject mainThreadObject;
    RecordingSink sink;
    Progress progress;
    std::vector<QThread*> threads;
    std::atomic<bool> inHandler = false;
    std::atomic<bool> overlapped = false;
    std::atomic<int> renderingsBegun = 0;
    std::atomic<int> renderingsEnded = 0;
    // The first counter rises before the work and the second after it, so equal counters mean that
    // no rendering is under way.
    const auto render = [&](const Entry& entry, int maxPixel) {
        ++renderingsBegun;
        auto payload = fakeRenderer()(entry, maxPixel);
        ++renderingsEnded;
        renderingsEnded.notify_all();
        return payload;
    };
    // The handler holds each report until the renderings under way have ended: a run that went on
    // meanwhile would have their results in hand and its next write due.
    const auto handler = [&](std::int64_t processed, std::int64_t total) {
        inHandler = true;
        threads.push_back(QThread::currentThread());
        progress.emplace_back(processed, total);
        // The wait returns once the counter differs from the value just read, so a rendering that
        // ends between the read and the wait is not missed. Both counters are read again each time
        // round, because more renderings may have begun meanwhile.
        for (int ended = renderingsEnded.load(); ended != renderingsBegun.load(); ended = renderingsEnded.load())
            renderingsEnded.wait(ended);
        inHandler = false;
    };
    // A write that comes while the handler is still held means that the run did not wait for it.
    sink.beforeWrite = [&] {
        if (inHandler)
            overlapped = true;
    };

    // The launch policy matters: a deferred task would never become ready in the loop below, which
    // would then spin for ever.
    auto run = std::async(std::launch::async, [&] {
        return ThumbnailRegenerator::regenerate(entries(40), 64, sink, handler, { &mainThreadObject, {}, render });
    });
    // This thread must keep handling events while the run goes on. Blocking in get() here would
    // leave the reports undelivered, with the run waiting for them.
    while (run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();

    EXPECT_EQ(run.get().updated, 40);
    EXPECT_EQ(progress, (Progress { { 16, 40 }, { 32, 40 }, { 40, 40 } }));
    for (QThread* thread : threads)
        EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_FALSE(overlapped) << "the run goes on only after the handler returned";
}

TEST(ThumbnailRegenerator, RendersRealFilesAndTellsFilesWithoutAPictureFromUnreadableOnes)
{
    TemporaryFolder folder;
    const QString landscape = folder.file(QStringLiteral("landscape.jpg"));
    const QString portrait = folder.file(QStringLiteral("portrait.png"));
    const QString garbage = folder.file(QStringLiteral("garbage.jpg"));
    const QString song = folder.file(QStringLiteral("song.flac"));
    MediaFixtures::writeFile(landscape, MediaFixtures::image("jpg", 80, 40, MediaFixtures::red, MediaFixtures::red));
    MediaFixtures::writeFile(portrait, MediaFixtures::image("png", 30, 60, MediaFixtures::blue, MediaFixtures::blue));
    MediaFixtures::writeFile(garbage, QByteArray("not an image at all"));
    MediaFixtures::writeAudio(song, "flac", 0.5);

    // Entries 11 and 13 give pictures, 14 and 15 can be read but have none, and 12 and 16 cannot
    // be read. The outcome of two and two therefore leaves 14 and 15 out of both numbers.
    const std::vector<Entry> list {
        { 11, landscape, MediaKind::image, QStringLiteral("public.jpeg"), std::nullopt },
        { 12, folder.file(QStringLiteral("gone.jpg")), MediaKind::image, std::nullopt, std::nullopt },
        { 13, portrait, MediaKind::image, QStringLiteral("public.png"), std::nullopt },
        { 14, garbage, MediaKind::image, QStringLiteral("public.jpeg"), std::nullopt },
        { 15, song, MediaKind::audio, QStringLiteral("org.xiph.flac"), std::nullopt },
        { 16, folder.makeFolder(QStringLiteral("folder.jpg")), MediaKind::image, std::nullopt, std::nullopt },
    };
    RecordingSink sink;
    Progress progress;
    // No options are passed, so the default renderer opens the files.
    const auto result = ThumbnailRegenerator::regenerate(
        list, 32, sink, [&](std::int64_t processed, std::int64_t total) { progress.emplace_back(processed, total); });

    // The song without cover art and the damaged image were read and show nothing; what is gone
    // and the folder could not be read.
    EXPECT_EQ(result, (ThumbnailRegenerator::Outcome { 2, 2 }));
    EXPECT_EQ(progress, (Progress { { 6, 6 } }));
    ASSERT_EQ(sink.batches.size(), 1u);
    // Looking the payloads up by id keeps the checks independent of their order in the batch.
    std::map<std::int64_t, ThumbnailPayload> stored(sink.batches[0].begin(), sink.batches[0].end());
    // Ends the test on a wrong count, since operator[] below would quietly insert an empty payload
    // for a missing id.
    ASSERT_EQ(stored.size(), 2u);
    // The longer side becomes 32 and the other follows: 80 x 40 gives 32 x 16, and 30 x 60 gives
    // 16 x 32.
    EXPECT_EQ(std::pair(stored[11].width, stored[11].height), std::pair(32, 16));
    EXPECT_EQ(std::pair(stored[13].width, stored[13].height), std::pair(16, 32));
    EXPECT_TRUE(stored[11].jpegData.startsWith("\xFF\xD8")) << "a JPEG";
    ASSERT_TRUE(stored[11].sampleColor && stored[13].sampleColor);
    // The colour is packed as 0xRRGGBB, so red sits in bits 16 to 23 and blue in the lowest eight.
    // The threshold leaves room for small changes from scaling and compression.
    EXPECT_GT((*stored[11].sampleColor >> 16) & 0xFF, 200) << "red stays red";
    EXPECT_GT(*stored[13].sampleColor & 0xFF, 200) << "blue stays blue";
}

} // namespace
