/*
 * Renders entries on a private thread pool while the calling thread collects the results and
 * stores them in batches. Each worker pushes its finished rendering into a shared queue; the
 * calling thread takes one, counts it, starts the next entry and writes the batch once it is full.
 * Since a new task starts only after a result is taken, queued and running renderings together
 * never exceed the pool's width, which bounds the memory held when the sink is slow.
 */
#include "ThumbnailRegenerator.h"

#include "CancellationError.h"
#include "MediaFileProcessor.h"
#include "PackageLog.h"
#include "ThumbnailUpdating.h"

#include <QFile>
#include <QThreadPool>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace Branwick::ThumbnailRegenerator {

namespace {

const QLoggingCategory& regenLog()
{
    return PackageLog::category("regen");
}

struct Result {
    std::int64_t id = 0;
    std::optional<ThumbnailPayload> payload;
    bool withoutPicture = false;
};

// Whether the file's bytes can be read: a regular file that opens and gives its first block.
bool readsAsFile(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status;
    // Nothing that could block (a FIFO, a device) is opened.
    if (encoded.isEmpty() || ::stat(encoded.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    char block[65536];
    // An empty file reads 0 bytes and still counts as readable; only a read error gives -1.
    return file.read(block, sizeof block) >= 0;
}

// Finished renderings in completion order, handed from the workers to the coordinating thread.
class Results {
public:
    void push(Result result)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_results.push_back(std::move(result));
        }
        m_ready.notify_one();
    }
    // Blocks until a result arrives, so call it only while a rendering is outstanding; otherwise
    // it waits forever.
    Result next()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_results.empty(); });
        Result result = std::move(m_results.front());
        m_results.pop_front();
        return result;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Result> m_results;
};

void report(const ProgressHandler& progress, std::int64_t processed, std::int64_t total)
{
    if (progress)
        progress(processed, total);
}

std::optional<ThumbnailPayload> renderWithProcessor(const Entry& entry, int maxPixel)
{
    return MediaFileProcessor::thumbnail(
        entry.path, entry.kind, entry.contentTypeIdentifier, maxPixel, entry.posterTime);
}

} // namespace

int workerCount(int activeCores)
{
    // 8 cores give 6 workers; 4 cores or fewer give 2.
    return std::max(2, activeCores - 2);
}

int activeCoreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask can hold fewer processors than are online. The call fails when the
    // kernel's mask is larger than cpu_set_t, and the online count is used then.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
}

Outcome regenerate(const std::vector<Entry>& entries, int maxPixel, ThumbnailUpdating& sink,
    const ProgressHandler& progress, const Options& options)
{
    const auto total = static_cast<std::int64_t>(entries.size());
    qCInfo(regenLog()).noquote() << QStringLiteral("[regen] %1 thumbnails at %2px").arg(total).arg(maxPixel);

    // Tasks hold this by reference, so it has to outlive the pool declared below.
    const Renderer render = options.render ? options.render : Renderer(renderWithProcessor);
    std::int64_t processed = 0;
    Outcome outcome;
    std::int64_t& updated = outcome.updated;
    ThumbnailUpdating::Batch pending;
    pending.reserve(batchSize);

    Results results;
    {
        // Declared after results: on every way out, the pool first waits for the renderings still
        // running, which push into results and read entries.
        QThreadPool pool;
        const int width = workerCount(activeCoreCount());
        pool.setMaxThreadCount(width);

        std::size_t next = 0;
        int running = 0;
        // Runs on the calling thread alone, so next and running need no lock. The entry pointer
        // stays valid because the vector is not changed during the run.
        auto start = [&] {
            const Entry* entry = &entries[next++];
            ++running;
            pool.start([entry, maxPixel, &render, &results] {
                std::optional<ThumbnailPayload> payload;
                try {
                    payload = render(*entry, maxPixel);
                } catch (...) {
                    // A renderer that throws has failed to render; the run goes on.
                }
                const bool withoutPicture = !payload && readsAsFile(entry->path);
                // Failed renderings push a result too; without it running would not reach zero and
                // next() would block.
                results.push({ entry->id, std::move(payload), withoutPicture });
            });
        };
        while (next < entries.size() && running < width)
            start();

        while (running > 0) {
            Result result = results.next();
            ++processed;
            if (result.payload)
                pending.emplace_back(result.id, std::move(*result.payload));
            else if (result.withoutPicture)
                ++outcome.withoutPicture;

            // The freed slot is refilled before the batch is stored, so the workers stay busy
            // while the sink writes. On cancellation the pool's destructor therefore also waits
            // for the entry just started.
            --running;
            if (next < entries.size())
                start();

            if (options.cancel.stop_requested())
                throw CancellationError();

            // With 100 entries that all succeed, three batches of 32 are stored here and the last
            // 4 after the loop. When a batch fills on a multiple of 16, the else keeps progress
            // from being reported twice.
            if (pending.size() >= batchSize) {
                updated += static_cast<std::int64_t>(pending.size());
                sink.storeThumbnails(pending);
                pending.clear();
                report(progress, processed, total);
            } else if (processed % progressInterval == 0) {
                report(progress, processed, total);
            }
        }
    }

    if (!pending.empty()) {
        updated += static_cast<std::int64_t>(pending.size());
        sink.storeThumbnails(pending);
    }
    // Also runs for an empty list, as 0 of 0, and may repeat the count last reported in the loop.
    report(progress, processed, total);

    qCInfo(regenLog()).noquote()
        << QStringLiteral("[regen] finished: %1/%2 thumbnails updated").arg(updated).arg(total);
    return outcome;
}

} // namespace Branwick::ThumbnailRegenerator
