#include "Sorting.h"

#include "AlbumTree.h"
#include "CatalogueSession.h"
#include "DisplayList.h"
#include "ItemLibrary.h"
#include "ManualOrdering.h"
#include "StoreWrites.h"

#include "Branwick/CancellationError.h"
#include "Branwick/ProcessSettings.h"

#include <QRandomGenerator>

#include <algorithm>

namespace Trovella {

using Branwick::SortComparator;

Sorting::Sorting(CatalogueSession& session)
    : QObject(&session)
    , m_session(session)
{
}

Sorting::~Sorting()
{
    stopWorker();
}

const Album* Sorting::activeAlbum() const
{
    const auto id = m_session.activeAlbumID();
    return id ? m_session.albumTree().album(*id) : nullptr;
}

bool Sorting::itemsAreSorted() const
{
    return rowsAreSorted(m_session.library(), m_session.itemRows(), m_session.m_sortOrder);
}

void Sorting::scheduleSort()
{
    if (m_session.itemRows().size() >= backgroundThreshold) {
        startBackgroundSort();
        return;
    }
    if (itemsAreSorted())
        return;
    m_session.permuteItems(sortRows(m_session.library(), m_session.itemRows(), m_session.m_sortOrder));
    m_session.bumpSortGeneration();
}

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
    const std::uint64_t request = ++m_session.m_sortRequest;
    const std::uint64_t itemsGeneration = m_session.itemsGeneration();
    stopWorker();
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // The library is shared, not copied: nothing changes it in place while the worker runs
    // (pauseForLibraryChange), and a reload replaces it with another object.
    m_worker = std::thread([this, cancel = m_cancel, library = m_session.sharedLibrary(), rows = m_session.itemRows(),
                               order = m_session.m_sortOrder, request, itemsGeneration]() mutable {
        Branwick::lowerThreadPriority();
        std::shared_ptr<std::vector<Row>> sorted;
        try {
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
    if (request != m_session.m_sortRequest)
        return; // a newer request owns the worker
    stopWorker();
    if (itemsGeneration != m_session.itemsGeneration()) {
        startBackgroundSort();
        return;
    }
    if (sorted) {
        m_session.permuteItems(std::move(*sorted));
        m_session.bumpSortGeneration();
    }
    Q_EMIT backgroundSortFinished();
}

bool Sorting::pauseForLibraryChange()
{
    if (!m_worker.joinable())
        return false;
    ++m_session.m_sortRequest; // a result already posted is stale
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
    m_session.manualOrdering().disarmPlacement();
    m_session.m_programmaticSortOrder.clear();
    m_session.setManualSortActive(false);
    const bool ascending = m_session.m_sortOrder.empty() ? true : m_session.m_sortOrder.front().ascending;
    m_session.setSortOrder({ SortComparator { field, ascending } });
    // Leaving the manual order must show even when the rows were already sorted.
    m_session.displayList().withRebuildsSuspended([&] {
        scheduleSort();
        m_session.displayList().rebuild();
    });
    persistSort();
}

void Sorting::toggleSortAscending()
{
    clearShuffle();
    m_session.manualOrdering().disarmPlacement();
    m_session.m_programmaticSortOrder.clear();
    const Album* album = activeAlbum();
    const bool smartAlbum = album && album->isSmart();
    if (m_session.m_manualSortActive && !smartAlbum)
        return; // a manual order has no direction
    if (m_session.m_sortOrder.empty())
        return;
    SortComparator first = m_session.m_sortOrder.front();
    first.ascending = !first.ascending;
    m_session.setSortOrder({ first });
    scheduleSort();
    persistSort();
}

void Sorting::applyListSortOrder()
{
    SortOrder& programmatic = m_session.m_programmaticSortOrder;
    if (!programmatic.empty() && programmatic == m_session.m_sortOrder) {
        programmatic.clear();
        return;
    }
    programmatic.clear();
    clearShuffle();
    m_session.manualOrdering().disarmPlacement();
    m_session.setManualSortActive(false);
    m_session.displayList().withRebuildsSuspended([&] {
        scheduleSort();
        m_session.displayList().rebuild();
    });
    persistSort();
}

void Sorting::useCatalogueSort()
{
    m_session.m_programmaticSortOrder.clear();
    if (m_session.isLocked() || !m_session.store())
        return;
    const Album* album = activeAlbum();
    if (!album || !album->sort)
        return;
    const std::int64_t albumID = album->id;
    m_session.albumTree().updateAlbum(albumID, [](Album& a) { a.sort.reset(); });
    m_session.storeWrites().write(m_session.store(), QStringLiteral("albumSort:%1").arg(albumID),
        QStringLiteral("the album's sort"),
        [albumID](CatalogueStore& store) { store.setAlbumSort(albumID, std::nullopt); });
    m_session.displayList().withRebuildsSuspended([&] {
        applyStoredSort();
        m_session.displayList().rebuild();
    });
}

void Sorting::applyStoredSort()
{
    const Album* album = activeAlbum();
    const StoredSort stored = album && album->sort ? *album->sort : m_session.m_catalogueSort;
    if (stored == m_session.currentStoredSort())
        return;
    m_session.setSortOrder({ SortComparator { stored.field, stored.ascending } });
    m_session.m_programmaticSortOrder = m_session.m_sortOrder;
    m_session.setManualSortActive(stored.manual);
    scheduleSort();
    m_session.bumpSortGeneration();
}

void Sorting::persistSort()
{
    const StoredSort sort = m_session.currentStoredSort();
    if (!m_session.activeAlbumID())
        m_session.setCatalogueSort(sort);
    if (m_session.isLocked() || !m_session.store())
        return;
    if (!m_session.activeAlbumID()) {
        m_session.storeWrites().write(m_session.store(), QStringLiteral("catalogueSort"),
            QStringLiteral("the sort order"), [sort](CatalogueStore& store) {
                // Each row is its own statement: one failing does not keep the others from being written.
                const std::pair<QString, QString> rows[] = {
                    { QStringLiteral("sortField"), Branwick::rawValue(sort.field) },
                    { QStringLiteral("sortAscending"), sort.ascending ? QStringLiteral("1") : QStringLiteral("0") },
                    { QStringLiteral("manualSortActive"), sort.manual ? QStringLiteral("1") : QStringLiteral("0") },
                };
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
    if (!album || album->sort == sort)
        return;
    const std::int64_t albumID = album->id;
    m_session.albumTree().updateAlbum(albumID, [&](Album& a) { a.sort = sort; });
    m_session.storeWrites().write(m_session.store(), QStringLiteral("albumSort:%1").arg(albumID),
        QStringLiteral("the album's sort"),
        [albumID, sort](CatalogueStore& store) { store.setAlbumSort(albumID, sort); });
}

void Sorting::shuffle()
{
    m_session.manualOrdering().disarmPlacement();
    const auto& ids = m_session.library().ids();
    const std::vector<Row>& rows = m_session.displayList().rows();
    std::vector<ItemID> order;
    order.reserve(rows.size());
    for (Row row : rows)
        order.push_back(ids[row]);
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::system());
    m_session.displayList().withRebuildsSuspended([&] {
        m_session.displayList().setShuffleOrder(std::move(order));
        m_session.bumpSortGeneration();
        m_session.displayList().rebuild();
    });
}

void Sorting::clearShuffle()
{
    if (!m_session.displayList().shuffleOrder())
        return;
    m_session.displayList().withRebuildsSuspended([&] {
        m_session.displayList().setShuffleOrder(std::nullopt);
        m_session.bumpSortGeneration();
    });
}

} // namespace Trovella
