#pragma once

// The window's sort: the sort order, whether the manual order is on, and the catalogue's stored
// sort. Keeps the shared item rows in the sort order (re-sorting in the background from
// backgroundThreshold items on, with a request number and the items generation deciding whether a
// result still applies), offers the Sort By operations (a field, the direction, the list view's
// column order, shuffle, the catalogue sort inside an album) and stores the sort: the catalogue's
// in its info rows, an album's in the album's own columns.
//
// Thread affinity: GUI thread only. A background sort reads a snapshot of the rows on a thread of
// its own; the library is never changed while it runs (pauseForLibraryChange). Store writes go
// through the session's StoreWrites. Owner: the catalogue session; destruction stops the worker.

#include "ItemRow.h"
#include "ItemSorting.h"

#include "app/model/Album.h"

#include "Branwick/SortComparator.h"
#include "Branwick/SortField.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace Trovella {

class AlbumTree;
class DisplayList;
class SessionState;
class StoreWrites;

class Sorting : public QObject {
    Q_OBJECT

public:
    // From this many items on, a re-sort leaves the main thread.
    static constexpr std::size_t backgroundThreshold = 20000;

    // What the sort needs that its owner provides: the album shown, if any (the album navigation,
    // made after this part, knows it), and putting the item rows in a new order with its
    // announcement to everything that holds rows (the session's item changes).
    struct Sources {
        std::function<std::optional<std::int64_t>()> activeAlbumID;
        std::function<void(std::vector<Row>)> permuteItems;
    };
    Sorting(SessionState& state, DisplayList& display, AlbumTree& albums, StoreWrites& writes, Sources sources,
        QObject* parent = nullptr);
    ~Sorting() override;

    // --- Sort state ---
    const SortOrder& sortOrder() const { return m_sortOrder; }
    // Sets the order only; scheduleSort brings the rows into it.
    void setSortOrder(SortOrder order);
    bool manualSortActive() const { return m_manualSortActive; }
    void setManualSortActive(bool active);
    // The catalogue's own sort, which albums without a sort of their own use.
    const StoredSort& catalogueSort() const { return m_catalogueSort; }
    // The sort in force, as stored.
    StoredSort currentStoredSort() const;
    // Takes the sort a catalogue stored (field and direction, when it stored a known field, and the
    // manual flag when it stored one) as the current and the catalogue's sort.
    void applyLoadedSort(std::optional<Branwick::SortField> field, bool ascending, std::optional<bool> manual);
    // The next list sort order is the user's, not one set to show a stored sort.
    void clearProgrammaticSortOrder() { m_programmaticSortOrder.clear(); }
    // Stops a running background sort whose rows are of no use any more (the library is replaced).
    void abandonBackgroundSort();

    // Whether the item rows are already in the sort order.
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
    void sortOrderChanged();
    void manualSortActiveChanged();
    // The user chose a sort or a shuffle; click-to-place ends.
    void sortChosen();

private:
    void stopWorker();
    void finishBackgroundSort(
        std::uint64_t request, std::uint64_t itemsGeneration, std::shared_ptr<std::vector<Row>> sorted);
    const Album* activeAlbum() const;
    void setCatalogueSort(const StoredSort& sort);

    SessionState& m_state;
    DisplayList& m_display;
    AlbumTree& m_albums;
    StoreWrites& m_writes;
    const Sources m_sources;
    SortOrder m_sortOrder { Branwick::SortComparator { Branwick::SortField::name, true } };
    // The order last set to show a stored sort, which the list view echoes back: not the user's.
    SortOrder m_programmaticSortOrder;
    bool m_manualSortActive = false;
    StoredSort m_catalogueSort { Branwick::SortField::name, true, false };
    std::uint64_t m_sortRequest = 0;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace Trovella
