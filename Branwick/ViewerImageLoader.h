#pragma once

// Decodes image files for the media viewer off the main thread and keeps recent results in one
// memory cache shared by every viewer of the process, so an image prefetched by one view is ready
// at once for the next.
//
// - Decoding: libvips with shrink-on-load to at most 8192 pixels on the longer side (or less, as
//   the asker says), upright by the file's orientation, converted to sRGB, then turned by the
//   item's quarter turns. Bitmaps, icons, Targa and Photoshop files are read by BitmapDecoding,
//   shrunk by a whole factor when they are larger.
// - The cache is bounded by the bytes of its images (512 MiB). Its key is the path, the quarter
//   turns and the file's size and modification time, so a file changed on disk is decoded again.
// - At most four decodes run at once (one per pane of a full comparison). Requests wait in a queue; one whose every
// asker has cancelled
//   is dropped before it starts, so holding an arrow key through large images decodes only what is
//   still wanted. Two asks for the same image share one decode. A decode about to start reserves
//   its bytes in the cache's budget first, so the cache plus the decodes in flight stay within it.
// - Cache look-ups (a stat and a hash probe) run on a thread of their own and never wait behind
//   a decode.
//
// Thread affinity: any thread; callbacks are delivered on their context object's thread. One shared
// instance per process (shared()), created on first use; tests make their own. Destruction drops the
// waiting requests and waits for the decodes running.

#include "CostCache.h"
#include "RgbaImage.h"
#include "SerialExecutor.h"
#include "ViewerImage.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <vector>

class QObject;

namespace Branwick {

class ViewerImageLoader {
public:
    static constexpr int maxPixelSize = 8192;
    static constexpr std::int64_t defaultCostLimit = std::int64_t(512) * 1024 * 1024;
    static constexpr int maxDecodesInFlight = 4;

    explicit ViewerImageLoader(std::int64_t costLimit = defaultCostLimit);
    ~ViewerImageLoader();
    ViewerImageLoader(const ViewerImageLoader&) = delete;
    ViewerImageLoader& operator=(const ViewerImageLoader&) = delete;

    // The process's loader.
    static ViewerImageLoader& shared();

    using Callback = std::function<void(ViewerImageRef)>;

    // Loads the file (an absolute path) turned by rotation quarter turns (taken modulo 4) and calls
    // done on context's thread with the image, or null when the file is missing or no decodable
    // image. Nothing is delivered once cancel is requested before the result is ready, nor once
    // context is gone. Cancelling does not stop a decode already running; its result is cached.
    // maxPixel bounds the longer side (a screen's size for a slideshow); values outside
    // 1 … maxPixelSize mean maxPixelSize.
    void load(const QString& path, int rotation, std::stop_token cancel, QObject* context, Callback done,
        int maxPixel = maxPixelSize);

    // The same on the calling thread, waiting for a decode in flight of the same image.
    ViewerImageRef loadNow(const QString& path, int rotation, int maxPixel = maxPixelSize);

    // The cache key of a file in its current state: path, "#", quarter turns, "#", size, "#",
    // modification time in milliseconds, then "#<" and the bound when it is not maxPixelSize;
    // empty when the file cannot be read (nothing is cached for it).
    static QString cacheKey(const QString& path, int rotation, int maxPixel = maxPixelSize);

    // Decodes without the cache. Null for anything that is not a decodable image.
    static std::shared_ptr<ViewerImage> decode(const QString& path, int rotation, int maxPixel = maxPixelSize);

    // A stored thumbnail (straight RGBA) as a viewer image standing for a file of fileWidth x
    // fileHeight pixels (its own size when they are unknown). Null for an inconsistent image.
    static std::shared_ptr<ViewerImage> fromThumbnail(
        const RgbaImage& thumbnail, std::optional<std::int64_t> fileWidth, std::optional<std::int64_t> fileHeight);

    // --- Observations (tests and benchmarks) ---
    std::int64_t costLimit() const { return m_costLimit; }
    std::int64_t cachedCost() const;
    std::size_t cachedCount() const;
    // Decodes started since construction, and the most that ever ran at once.
    int decodeCount() const { return m_decodeCount.load(); }
    int peakDecodesInFlight() const { return m_peakInFlight.load(); }
    // Requests dropped before their decode started because everybody had cancelled.
    int droppedCount() const { return m_droppedCount.load(); }
    void clearCache();

private:
    struct Waiter;
    struct Job;

    // On the look-up thread: a hit answers at once, a miss joins or queues a decode.
    void lookUp(std::shared_ptr<Waiter> waiter);
    void runDecoder();
    // Whether anyone still wants the job; true for jobs with a synchronous waiter.
    static bool isWanted(const Job& job);
    // Gives back the decode's reservation, caches the image and answers the waiters.
    void finish(const std::shared_ptr<Job>& job, ViewerImageRef image, std::int64_t reserved);
    void reserve(std::int64_t bytes);

    const std::int64_t m_costLimit;
    mutable std::mutex m_mutex;
    CostCache<QString, ViewerImageRef> m_cache;
    std::int64_t m_reserved = 0;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::unordered_map<QString, std::shared_ptr<Job>> m_jobs; // queued or running, by key
    std::condition_variable m_wake;
    bool m_stopping = false;
    int m_running = 0;
    std::atomic<int> m_decodeCount { 0 };
    std::atomic<int> m_peakInFlight { 0 };
    std::atomic<int> m_droppedCount { 0 };
    std::vector<std::thread> m_decoders;
    // Last: destroyed first, while the state above is still there for its queued look-ups.
    SerialExecutor m_lookups;
};

} // namespace Branwick
