#pragma once

// The sorting half of the session: keeps the session's item rows in its sort order (re-sorting in
// the background from backgroundThreshold items on, with a request number and the items
// generation deciding whether a result still applies), offers the Sort By operations (a field,
// the direction, the list view's column order, shuffle, the catalogue sort inside an album) and
// stores the sort: the catalogue's in its info rows, an album's in the album's own columns. The
// sort state itself (sortOrder, catalogueSort, manualSortActive, sortGeneration) stays on the
// session, which every view reads.
//
// Thread affinity: GUI thread only. A background sort reads a snapshot of the rows on a thread of
// its own; the library is never changed while it runs (pauseForLibraryChange). Store writes go
// through the session's StoreWrites. Owner: the catalogue session; destruction stops the worker.

#include "ItemRow.h"
#include "ItemSorting.h"

#include "app/model/Album.h"

#include "Branwick/SortField.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace Trovella {

class CatalogueSession;

class Sorting : public QObject {
    Q_OBJECT

public:
    // From this many items on, a re-sort leaves the main thread.
    static constexpr std::size_t backgroundThreshold = 20000;

    explicit Sorting(CatalogueSession& session);
    ~Sorting() override;

    // Whether the session's item rows are already in its sort order.
    bool itemsAreSorted() const;
    // Brings the item rows into the sort order: now, or in the background for a large catalogue.
    void scheduleSort();
    void startBackgroundSort();
    // A background sort runs.
    bool isSorting() const { return m_worker.joinable(); }

    // --- Sort By ---
    void setSortField(Branwick::SortField field);
    void toggleSortAscending();
    // The list view has written a new sortOrder into the session.
    void applyListSortOrder();
    // Drops the active album's own sort.
    void useCatalogueSort();
    // Makes the sort of the current scope (the active album's, else the catalogue's) the active one.
    void applyStoredSort();
    // Stores currentStoredSort for the current scope; nothing is written while locked or without a store.
    void persistSort();
    void shuffle();
    void clearShuffle();

    // Stops a running background sort before the library is changed in place; returns whether one
    // ran, in which case the caller restarts it (resumeAfterLibraryChange) once the change is made.
    bool pauseForLibraryChange();
    void resumeAfterLibraryChange(bool wasSorting);

Q_SIGNALS:
    // A background sort ended with its result applied or found the rows already in order.
    void backgroundSortFinished();

private:
    void stopWorker();
    void finishBackgroundSort(
        std::uint64_t request, std::uint64_t itemsGeneration, std::shared_ptr<std::vector<Row>> sorted);
    const Album* activeAlbum() const;

    CatalogueSession& m_session;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace Trovella
