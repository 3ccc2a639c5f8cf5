#pragma once

// Fills in what older or incomplete item rows lack but the catalogue already holds: the sample
// colour of items with a stored thumbnail (decoded from it) and the coordinates of items whose
// stored metadata carries GPS data. Both run after each catalogue load on the thread pool, read
// and write through the store's queue in small batches (64 thumbnails, colours written 64 to 127
// at a time; metadata texts read by id range, coordinates written 200 at a time), so neither the
// window nor the store's queue waits long, and memory stays at one batch whatever the catalogue's
// size. The colour run stops with the catalogue; a coordinate run that filled anything reloads the
// session so the items, caches and place look-up see the new coordinates. The media files are
// never read.
//
// Thread affinity: GUI thread only; the runs work on pool threads and the store's queue.
// Owner: the catalogue session.

#include "ItemRow.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Trovella {

class CatalogueStore;

class Backfills : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t colorChunk = 64;
    static constexpr std::size_t coordinateBatch = 200;
    // Ids per range read when looking for metadata with coordinates.
    static constexpr ItemID coordinateRange = 20000;

    // reload asks the session to read the catalogue again.
    Backfills(std::function<std::shared_ptr<CatalogueStore>()> store, std::function<void()> reload,
        QObject* parent = nullptr);
    ~Backfills() override;

    // At most one colour run per loaded catalogue; nothing without a store.
    void startSampleColorBackfill();
    // A new run at each load; nothing without a store.
    void startCoordinateBackfill();
    // The catalogue closes: the colour run stops before its next chunk, its unwritten colours
    // dropped, and the next load may start another.
    void cancelSampleColorBackfill();

    // Runs still working, for tests and the benchmark.
    int runningCount() const { return m_running; }

private:
    struct Run {
        std::atomic<bool> cancelled = false;
    };

    std::function<std::shared_ptr<CatalogueStore>()> m_store;
    std::function<void()> m_reload;
    std::shared_ptr<Run> m_colorRun;
    int m_running = 0;
};

} // namespace Trovella
