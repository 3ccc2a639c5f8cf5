/*
 * A change of sort sets the order and the manual flag first, then calls scheduleSort, which
 * permutes the item rows at once or hands a copy of them to a worker thread. The worker posts its
 * result to the GUI thread, where finishBackgroundSort installs it, drops it or starts over.
 * applyStoredSort notes the order it sets, so that applyListSortOrder can tell the list view's
 * echo from a choice to be stored. A shuffle sits apart, as item ids in the display list, and
 * leaves the sort order alone.
 */
#include "Sorting.h"

#include "AlbumTree.h"
#include "DisplayList.h"
#include "ItemLibrary.h"
#include "SessionState.h"
#include "StoreWrites.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/CancellationError.h"
#include "Branwick/ProcessSettings.h"

#include <QRandomGenerator>

#include <algorithm>

namespace Trovella {

using Branwick::SortComparator;

Sorting::Sorting(
    SessionState& state, DisplayList& display, AlbumTree& albums, StoreWrites& writes, Sources sources, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_display(display)
    , m_albums(albums)
    , m_writes(writes)
    , m_sources(std::move(sources))
{
}

Sorting::~Sorting()
{
    stopWorker();
}

const Album* Sorting::activeAlbum() const
{
    const auto id = m_sources.activeAlbumID();
    return id ? m_albums.album(*id) : nullptr;
}

void Sorting::setSortOrder(SortOrder order)
{
    if (m_sortOrder == order)
        return;
    m_sortOrder = std::move(order);
    Q_EMIT sortOrderChanged();
}

void Sorting::setManualSortActive(bool active)
{
    if (m_manualSortActive == active)
        return;
    m_manualSortActive = active;
    Q_EMIT manualSortActiveChanged();
}

void Sorting::setCatalogueSort(const StoredSort& sort)
{
    m_catalogueSort = sort;
}

StoredSort Sorting::currentStoredSort() const
{
    // Only the first key is kept. With an empty order the field and direction stay at StoredSort's
    // defaults.
    StoredSort sort;
    if (!m_sortOrder.empty()) {
        // A list-only key (tags, dimensions) stores the name sort with its direction.
        sort.field = m_sortOrder.front().field().value_or(Branwick::SortField::name);
        sort.ascending = m_sortOrder.front().ascending;
    }
    sort.manual = m_manualSortActive;
    return sort;
}

void Sorting::applyLoadedSort(std::optional<Branwick::SortField> field, bool ascending, std::optional<bool> manual)
{
    if (field) {
        setSortOrder({ SortComparator { *field, ascending } });
        m_programmaticSortOrder = m_sortOrder;
    }
    if (manual)
        setManualSortActive(*manual);
    setCatalogueSort(currentStoredSort());
}

void Sorting::abandonBackgroundSort()
{
    pauseForLibraryChange();
    ++m_sortRequest;
}

bool Sorting::itemsAreSorted() const
{
    return rowsAreSorted(m_state.library(), m_state.itemRows(), m_sortOrder);
}

void Sorting::scheduleSort()
{
    // 19,999 rows are sorted here, 20,000 go to the worker.
    if (m_state.itemRows().size() >= backgroundThreshold) {
        startBackgroundSort();
        return;
    }
    if (itemsAreSorted())
        return;
    m_sources.permuteItems(sortRows(m_state.library(), m_state.itemRows(), m_sortOrder));
    m_state.bumpSortGeneration();
}

// Blocks the caller until the thread has ended. A worker that has finished but was never joined
// needs the join too, since destroying or assigning to a joinable std::thread ends the program.
void Sorting::stopWorker()
{
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
    m_cancel.reset();
}

void Sorting::startBackgroundSort()
{
    // The new number makes a result the previous worker has already posted fail the comparison in
    // finishBackgroundSort.
    const std::uint64_t request = ++m_sortRequest;
    const std::uint64_t itemsGeneration = m_state.itemsGeneration();
    stopWorker();
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // The library is shared, not copied: nothing changes it in place while the worker runs
    // (pauseForLibraryChange), and a reload replaces it with another object.
    m_worker = std::thread([this, cancel = m_cancel, library = m_state.sharedLibrary(), rows = m_state.itemRows(),
                               order = m_sortOrder, request, itemsGeneration]() mutable {
        Branwick::lowerThreadPriority();
        std::shared_ptr<std::vector<Row>> sorted;
        try {
            // sorted stays null for rows already in order: the result is still posted, so that the
            // thread gets joined, but nothing is permuted.
            if (!rowsAreSorted(*library, rows, order, cancel.get()))
                sorted = std::make_shared<std::vector<Row>>(sortRows(*library, std::move(rows), order, cancel.get()));
        } catch (const Branwick::CancellationError&) {
            return;
        }
        // Delivered only while this part lives; its destructor joins this thread first.
        QMetaObject::invokeMethod(
            this, [this, request, itemsGeneration, sorted] { finishBackgroundSort(request, itemsGeneration, sorted); },
            Qt::QueuedConnection);
    });
}

void Sorting::finishBackgroundSort(
    std::uint64_t request, std::uint64_t itemsGeneration, std::shared_ptr<std::vector<Row>> sorted)
{
    if (request != m_sortRequest)
        return; // a newer request owns the worker
    stopWorker();
    // The items changed while the worker sorted its copy, so putting those rows in place would
    // undo the change. The sort starts again from the current rows.
    if (itemsGeneration != m_state.itemsGeneration()) {
        startBackgroundSort();
        return;
    }
    if (sorted) {
        m_sources.permuteItems(std::move(*sorted));
        m_state.bumpSortGeneration();
    }
}

bool Sorting::pauseForLibraryChange()
{
    // The worker stays joinable until finishBackgroundSort has run, so true can also mean a
    // finished sort whose result is still queued. That result is dropped, and the caller's restart
    // replaces it.
    if (!m_worker.joinable())
        return false;
    ++m_sortRequest; // a result already posted is stale
    stopWorker();
    return true;
}

void Sorting::resumeAfterLibraryChange(bool wasSorting)
{
    if (wasSorting)
        startBackgroundSort();
}

// --- Sort By ---

void Sorting::setSortField(Branwick::SortField field)
{
    clearShuffle();
    Q_EMIT sortChosen();
    m_programmaticSortOrder.clear();
    setManualSortActive(false);
    // The direction carries over to the new field: descending stays descending, and an empty order
    // starts ascending.
    const bool ascending = m_sortOrder.empty() ? true : m_sortOrder.front().ascending;
    setSortOrder({ SortComparator { field, ascending } });
    // Leaving the manual order must show even when the rows were already sorted.
    m_display.withRebuildsSuspended([&] {
        scheduleSort();
        m_display.rebuild();
    });
    persistSort();
}

void Sorting::toggleSortAscending()
{
    clearShuffle();
    Q_EMIT sortChosen();
    m_programmaticSortOrder.clear();
    const Album* album = activeAlbum();
    // In a smart album the manual flag does not block the toggle. The shuffle has ended and
    // sortChosen has gone out by now, even if one of the returns below is taken.
    const bool smartAlbum = album && album->isSmart();
    if (m_manualSortActive && !smartAlbum)
        return; // a manual order has no direction
    if (m_sortOrder.empty())
        return;
    // Further keys are dropped: the new order holds the reversed first key alone.
    SortComparator first = m_sortOrder.front();
    first.ascending = !first.ascending;
    setSortOrder({ first });
    scheduleSort();
    persistSort();
}

void Sorting::applyListSortOrder()
{
    SortOrder& programmatic = m_programmaticSortOrder;
    // The note is good for one echo: the same order arriving again counts as the user's. Without
    // this test, showing a stored sort would end a shuffle, switch the manual order off and write
    // the sort back.
    if (!programmatic.empty() && programmatic == m_sortOrder) {
        programmatic.clear();
        return;
    }
    programmatic.clear();
    clearShuffle();
    Q_EMIT sortChosen();
    setManualSortActive(false);
    m_display.withRebuildsSuspended([&] {
        scheduleSort();
        m_display.rebuild();
    });
    persistSort();
}

void Sorting::useCatalogueSort()
{
    m_programmaticSortOrder.clear();
    if (m_state.isLocked() || !m_state.store())
        return;
    const Album* album = activeAlbum();
    if (!album || !album->sort)
        return;
    const std::int64_t albumID = album->id;
    // The album in memory must lose its sort before applyStoredSort runs, as the missing sort is
    // what makes that method fall back to the catalogue's.
    m_albums.updateAlbum(albumID, [](Album& a) { a.sort.reset(); });
    m_writes.write(m_state.store(), QStringLiteral("albumSort:%1").arg(albumID), QStringLiteral("the album's sort"),
        [albumID](CatalogueStore& store) { store.setAlbumSort(albumID, std::nullopt); });
    m_display.withRebuildsSuspended([&] {
        applyStoredSort();
        m_display.rebuild();
    });
}

void Sorting::applyStoredSort()
{
    const Album* album = activeAlbum();
    const StoredSort stored = album && album->sort ? *album->sort : m_catalogueSort;
    if (stored == currentStoredSort())
        return;
    setSortOrder({ SortComparator { stored.field, stored.ascending } });
    m_programmaticSortOrder = m_sortOrder;
    setManualSortActive(stored.manual);
    scheduleSort();
    // scheduleSort moves the generation only when it permutes rows itself. Rows already in order,
    // a sort left to the worker or a change of the manual flag alone would otherwise go unnoticed.
    m_state.bumpSortGeneration();
}

void Sorting::persistSort()
{
    // The catalogue's sort is updated in memory before the lock is checked, so albums without
    // their own sort follow it even when nothing can be written.
    const StoredSort sort = currentStoredSort();
    if (!m_sources.activeAlbumID())
        setCatalogueSort(sort);
    if (m_state.isLocked() || !m_state.store())
        return;
    if (!m_sources.activeAlbumID()) {
        m_writes.write(m_state.store(), QStringLiteral("catalogueSort"), QStringLiteral("the sort order"),
            [sort](CatalogueStore& store) {
                // Each row is its own statement: one failing does not keep the others from being written.
                const std::pair<QString, QString> rows[] = {
                    { QStringLiteral("sortField"), Branwick::rawValue(sort.field) },
                    { QStringLiteral("sortAscending"), sort.ascending ? QStringLiteral("1") : QStringLiteral("0") },
                    { QStringLiteral("manualSortActive"), sort.manual ? QStringLiteral("1") : QStringLiteral("0") },
                };
                // The first failure is kept and thrown after the loop, so the write as a whole
                // still fails.
                std::exception_ptr failure;
                for (const auto& [key, value] : rows) {
                    try {
                        store.setInfo(key, value);
                    } catch (...) {
                        if (!failure)
                            failure = std::current_exception();
                    }
                }
                if (failure)
                    std::rethrow_exception(failure);
            });
        return;
    }
    const Album* album = activeAlbum();
    // An album without a sort differs from any value, so it gets its own here even when that
    // equals the catalogue's.
    if (!album || album->sort == sort)
        return;
    const std::int64_t albumID = album->id;
    m_albums.updateAlbum(albumID, [&](Album& a) { a.sort = sort; });
    m_writes.write(m_state.store(), QStringLiteral("albumSort:%1").arg(albumID), QStringLiteral("the album's sort"),
        [albumID, sort](CatalogueStore& store) { store.setAlbumSort(albumID, sort); });
}

void Sorting::shuffle()
{
    Q_EMIT sortChosen();
    const auto& ids = m_state.library().ids();
    // Only the rows on display are shuffled. They become item ids because a row is just an index
    // into one library.
    const std::vector<Row>& rows = m_display.rows();
    std::vector<ItemID> order;
    order.reserve(rows.size());
    for (Row row : rows)
        order.push_back(ids[row]);
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::system());
    m_display.withRebuildsSuspended([&] {
        m_display.setShuffleOrder(std::move(order));
        m_state.bumpSortGeneration();
        m_display.rebuild();
    });
}

void Sorting::clearShuffle()
{
    if (!m_display.shuffleOrder())
        return;
    m_display.withRebuildsSuspended([&] {
        m_display.setShuffleOrder(std::nullopt);
        m_state.bumpSortGeneration();
    });
}

} // namespace Trovella
