/*
 * Fills missing sample colours and coordinates from data the catalogue store already holds. Each
 * start method fetches the current store on the caller's thread and hands a loop to the pool; the
 * loop queues one store job at a time and waits for it before going on. A Tally then comes back to
 * this object's thread, where the running count drops. The colour run shares a cancel flag with
 * this object, while the coordinate run has none and goes on until it finishes or fails.
 */
#include "Backfills.h"

#include "BackgroundTask.h"
#include "CatalogueSession.h"
#include "ErrorDescription.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/MediaFileProcessor.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace Trovella {

namespace {

// For colours, total is the number of ids found at the start; for coordinates it grows with each
// row read, including rows that yield no position.
struct Tally {
    std::int64_t filled = 0;
    std::int64_t total = 0;
};

Tally fillSampleColors(const std::shared_ptr<CatalogueStore>& store, const std::atomic<bool>& cancelled)
{
    Tally tally;
    const std::vector<ItemID> ids = store->submit([](CatalogueStore& s) { return s.itemsMissingSampleColor(); }).get();
    if (ids.empty())
        return tally;
    tally.total = std::int64_t(ids.size());
    qCInfo(sessionLog, "[color] backfilling %ld sample colors", long(tally.total));
    std::vector<std::pair<ItemID, std::int64_t>> pending;
    auto write = [&] {
        // The job gets its own copy of the batch, and get() waits for it, so filled grows only
        // once the job has finished; an error leaves through get() instead.
        store->submit([colors = pending](CatalogueStore& s) { s.fillSampleColors(colors); }).get();
        tally.filled += std::int64_t(pending.size());
        pending.clear();
    };
    for (std::size_t start = 0; start < ids.size(); start += Backfills::colorChunk) {
        if (cancelled)
            return tally;
        const std::vector<ItemID> chunk(ids.begin() + std::ptrdiff_t(start),
            ids.begin() + std::ptrdiff_t(std::min(ids.size(), start + Backfills::colorChunk)));
        // Capturing chunk by reference works because get() holds this scope open until the job has
        // run.
        const std::map<ItemID, QByteArray> jpegs
            = store->submit([&chunk](CatalogueStore& s) { return s.thumbnailJPEGs(chunk); }).get();
        for (ItemID id : chunk) {
            const auto jpeg = jpegs.find(id);
            if (jpeg == jpegs.end())
                continue;
            if (const std::optional<std::int64_t> colour
                = Branwick::MediaFileProcessor::sampleColorFromJPEG(jpeg->second))
                pending.emplace_back(id, *colour);
        }
        // Thumbnails that are absent or give no colour leave pending short, so it carries over: 63
        // colours plus a full chunk of 64 makes 127 in one write.
        if (pending.size() >= Backfills::colorChunk)
            write();
    }
    if (cancelled)
        return tally;
    if (!pending.empty())
        write();
    qCInfo(sessionLog, "[color] backfill done: %ld/%ld colors", long(tally.filled), long(tally.total));
    return tally;
}

Tally fillCoordinates(const std::shared_ptr<CatalogueStore>& store)
{
    Tally tally;
    const ItemID last = store->submit([](CatalogueStore& s) { return s.largestItemID(); }).get();
    std::vector<CoordinateFill> pending;
    auto write = [&] {
        store->submit([fills = pending](CatalogueStore& s) { s.fillCoordinates(fills); }).get();
        tally.filled += std::int64_t(pending.size());
        pending.clear();
    };
    bool announced = false;
    // With last at 45000 the ranges asked for are 0 to 20000, 20000 to 40000 and 40000 to 45000;
    // with last at 0 nothing is read.
    for (ItemID after = 0; after < last; after += Backfills::coordinateRange) {
        const ItemID through = std::min(last, after + Backfills::coordinateRange);
        const auto rows
            = store->submit([after, through](CatalogueStore& s) { return s.itemsNeedingCoordinates(after, through); })
                  .get();
        if (!rows.empty() && !announced) {
            // The total is only known at the end; the first line says that a fill has begun.
            qCInfo(sessionLog, "[place] backfilling coordinates");
            announced = true;
        }
        for (const auto& [id, text] : rows) {
            ++tally.total;
            // With exceptions off, malformed text gives a discarded value, which is not an object,
            // so one bad row is skipped rather than ending the run.
            const nlohmann::json properties = nlohmann::json::parse(text.toStdString(), nullptr, false);
            if (!properties.is_object())
                continue;
            const Branwick::MediaFileProcessor::Coordinates where
                = Branwick::MediaFileProcessor::coordinates(properties);
            if (where.latitude && where.longitude)
                pending.push_back({ id, *where.latitude, *where.longitude });
            if (pending.size() >= Backfills::coordinateBatch)
                write();
        }
    }
    if (!pending.empty())
        write();
    if (announced)
        qCInfo(sessionLog, "[place] coordinate backfill done: %ld/%ld", long(tally.filled), long(tally.total));
    return tally;
}

} // namespace

Backfills::Backfills(
    std::function<std::shared_ptr<CatalogueStore>()> store, std::function<void()> reload, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_reload(std::move(reload))
{
}

Backfills::~Backfills()
{
    cancelSampleColorBackfill();
}

void Backfills::startSampleColorBackfill()
{
    const std::shared_ptr<CatalogueStore> store = m_store();
    // m_colorRun stays set after a run ends, so a later start does nothing until
    // cancelSampleColorBackfill clears it.
    if (m_colorRun || !store)
        return;
    auto run = std::make_shared<Run>();
    m_colorRun = run;
    ++m_running;
    // The work's own reference to run keeps the flag alive after m_colorRun is reset.
    runDetached<Tally>(
        this,
        [store, run]() -> Tally {
            try {
                return fillSampleColors(store, run->cancelled);
            } catch (...) {
                qCWarning(sessionLog).noquote()
                    << "[color] backfill failed:" << describeError(std::current_exception());
                return {};
            }
        },
        [this](std::future<Tally> done) {
            --m_running;
            done.get();
        });
}

void Backfills::startCoordinateBackfill()
{
    const std::shared_ptr<CatalogueStore> store = m_store();
    if (!store)
        return;
    ++m_running;
    // The callback holds store too, which keeps its address from being reused, so the pointer
    // comparison cannot mistake a newly opened catalogue for this one.
    runDetached<Tally>(
        this,
        [store]() -> Tally {
            try {
                return fillCoordinates(store);
            } catch (...) {
                qCWarning(sessionLog).noquote()
                    << "[place] coordinate backfill failed:" << describeError(std::current_exception());
                return {};
            }
        },
        [this, store](std::future<Tally> done) {
            --m_running;
            const Tally tally = done.get();
            // Only the catalogue the run filled is read again.
            if (tally.filled > 0 && m_store() == store)
                m_reload();
        });
}

void Backfills::cancelSampleColorBackfill()
{
    if (m_colorRun)
        m_colorRun->cancelled = true;
    m_colorRun.reset();
}

} // namespace Trovella
