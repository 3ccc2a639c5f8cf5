#include "ItemRemoval.h"

#include "AlbumTree.h"
#include "BackgroundTask.h"
#include "DisplayList.h"
#include "ErrorDescription.h"
#include "ItemChanges.h"
#include "ItemLibrary.h"
#include "ManualOrdering.h"
#include "MetadataIndex.h"
#include "ParallelMapWork.h"
#include "RemovalStash.h"
#include "RestoredIDs.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "Sorting.h"
#include "SourceAccess.h"
#include "UndoManager.h"

#include "app/import/ImportPipeline.h"

#include "Branwick/PendingItem.h"
#include "Branwick/SQLiteDatabase.h"
#include "Branwick/Statement.h"
#include "Branwick/ThumbnailProvider.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <ranges>
#include <unordered_set>

namespace Trovella {

namespace {

// Records written back in one transaction each: few enough that their thumbnails are a small part
// of memory, many enough that a large restore makes few transactions. The first chunk is small, so
// the window shows the first items back a moment after the undo.
constexpr std::size_t restoreChunk = 2000;
constexpr std::size_t firstRestoreChunk = 200;
// Records merged into the session per event: each merge also places them in the sorted items and
// the display, and the window then refreshes the counts it shows; this many keep an event within
// a frame on a loaded machine.
constexpr std::size_t restoreMergePiece = 250;

// The rows of restored ids, ascending, and the same as bits of the library's rows.
struct LookedUpRows {
    std::vector<Row> rows;
    std::optional<RowBits> marked;
};

// Membership of item ids in O(1): a bit per id when the ids are dense (as the database hands them
// out), a hash set otherwise.
class IDMembership {
public:
    template <class IDs> explicit IDMembership(const IDs& ids)
    {
        if (ids.empty())
            return;
        // Ids mostly ascend with their rows, as the database hands them out: the first and last
        // then bound them, and one pass sets the bits. An id outside (an item restored under a new
        // one) has the bounds found in a pass of their own first.
        const ItemID first = ids.front();
        const ItemID last = ids.back();
        if (!fill(ids, std::min(first, last), std::max(first, last))) {
            const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
            fill(ids, *low, *high);
        }
    }
    bool contains(ItemID id) const
    {
        if (m_set)
            return m_set->contains(id);
        if (m_bits.empty() || id < m_low)
            return false;
        const std::uint64_t bit = std::uint64_t(id) - std::uint64_t(m_low);
        return bit / 64 < m_bits.size() && (m_bits[bit / 64] >> (bit % 64) & 1u);
    }

private:
    // The ids as bits from low to high, or in a hash set when bits would be sparse; false, with
    // nothing kept, when an id lies outside the bounds.
    template <class IDs> bool fill(const IDs& ids, ItemID low, ItemID high)
    {
        const std::uint64_t span = std::uint64_t(high) - std::uint64_t(low) + 1;
        if (span / 64 > std::uint64_t(ids.size())) {
            m_set = std::make_unique<std::unordered_set<ItemID>>(ids.begin(), ids.end());
            return true;
        }
        m_low = low;
        m_bits.assign(std::size_t(span / 64 + 1), 0);
        // The bits of ids in one word are gathered first, so ascending ids write each word once;
        // slices of half a million ids gather side by side, and a word two slices share (at their
        // ends, or any word when the ids do not ascend) takes both through an atomic or.
        const std::size_t count = std::size_t(std::ranges::distance(ids));
        const std::size_t slices = parallelSlices(count);
        std::atomic<bool> outside = false;
        runSlices(slices, [&](std::size_t slice) {
            const auto first = std::ranges::begin(ids) + std::ptrdiff_t(count * slice / slices);
            const auto last = std::ranges::begin(ids) + std::ptrdiff_t(count * (slice + 1) / slices);
            std::size_t word = 0;
            std::uint64_t mask = 0;
            const auto flush = [&] {
                if (mask != 0)
                    std::atomic_ref<std::uint64_t>(m_bits[word]).fetch_or(mask, std::memory_order_relaxed);
            };
            for (auto at = first; at != last; ++at) {
                const ItemID id = *at;
                if (id < low || id > high) {
                    outside = true;
                    return;
                }
                const std::uint64_t bit = std::uint64_t(id) - std::uint64_t(low);
                if (bit / 64 != word) {
                    flush();
                    word = std::size_t(bit / 64);
                    mask = 0;
                }
                mask |= std::uint64_t(1) << (bit % 64);
            }
            flush();
        });
        if (outside) {
            m_bits.clear();
            return false;
        }
        return true;
    }

    ItemID m_low = 0;
    std::vector<std::uint64_t> m_bits;
    std::unique_ptr<std::unordered_set<ItemID>> m_set;
};

// The map without the entries of the gone ids, which go into removed when it is given; none when no
// entry was taken out. One ordered walk: hints keep the inserts at the end.
template <class Map> std::shared_ptr<Map> withoutGone(const Map& all, const IDMembership& gone, Map* removed = nullptr)
{
    auto rest = std::make_shared<Map>();
    bool taken = false;
    for (const auto& entry : all) {
        if (gone.contains(entry.first)) {
            taken = true;
            if (removed)
                removed->emplace_hint(removed->end(), entry);
        } else {
            rest->emplace_hint(rest->end(), entry);
        }
    }
    return taken ? rest : nullptr;
}

// The same for the flat terms: a copy of the entries, then one pass that squeezes the gone out.
std::shared_ptr<TermsByID> withoutGone(const TermsByID& all, const IDMembership& gone, TermsByID* removed = nullptr)
{
    if (removed) {
        for (const auto& [id, item] : all) {
            if (gone.contains(id))
                removed->append(id, item);
        }
    }
    auto rest = std::make_shared<TermsByID>(all);
    return rest->eraseIf([&](ItemID id) { return gone.contains(id); }) ? rest : nullptr;
}

// Each item's values of a field become the restored ones, for the fields that take.
template <class Takes>
void mergeRestoredTerms(
    TermsByID& terms, const std::map<TermField, std::map<ItemID, std::set<QString>>>& restored, Takes takes)
{
    std::map<ItemID, TermSets> changes;
    for (const auto& [field, values] : restored) {
        if (!takes(field))
            continue;
        for (const auto& [id, set] : values) {
            auto change = changes.find(id);
            if (change == changes.end())
                change = changes.emplace(id, terms.of(id).toSets()).first;
            change->second[field] = set;
        }
    }
    terms.assign(changes);
}

// The records of the removed rows (dead rows keep their values) in a library of their own, and the
// tombstones of those whose file can be named.
struct Snapshot {
    std::shared_ptr<ItemLibrary> items;
    std::vector<Tombstone> tombstones;
    // The tombstones' paths as the store writes them: copied here, since half a million strings
    // copied on the main thread would hold the window.
    std::vector<QString> paths;
};

Snapshot copyRows(const ItemLibrary& library, const std::vector<Row>& rows,
    const std::map<std::int64_t, QString>& access, const std::map<std::int64_t, QString>& rootPaths)
{
    Snapshot snapshot;
    snapshot.items = std::make_shared<ItemLibrary>();
    constexpr std::size_t slice = 4096;
    for (std::size_t first = 0; first < rows.size(); first += slice) {
        std::vector<MediaItem> batch;
        batch.reserve(std::min(slice, rows.size() - first));
        {
            // Held a slice at a time, so the window's own changes wait for one slice at most.
            const auto lock = library.lockForReading();
            for (std::size_t i = first; i < std::min(rows.size(), first + slice); ++i)
                batch.push_back(library.item(rows[i]));
        }
        for (const MediaItem& item : batch) {
            if (auto path = SourceAccess::resolveItemURL(item, access, rootPaths))
                snapshot.tombstones.push_back({ item.rootID, item.relativePath, ImportPipeline::resolvedPath(*path) });
        }
        snapshot.items->merge(std::move(batch));
    }
    snapshot.paths.reserve(snapshot.tombstones.size());
    for (const Tombstone& tombstone : snapshot.tombstones)
        snapshot.paths.push_back(tombstone.path);
    return snapshot;
}

template <class Map> Map rekeyed(const Map& map, const std::map<ItemID, ItemID>& idMap)
{
    Map result;
    for (const auto& [id, value] : map) {
        if (const auto mapped = idMap.find(id); mapped != idMap.end())
            result.emplace(mapped->second, value); // the first entry for a new id stays
    }
    return result;
}

// Runs one write of a restore; false, and nothing thrown, when the catalogue refused it.
template <class Body> bool attempted(Body&& body)
{
    try {
        body();
        return true;
    } catch (const Branwick::SQLiteError&) {
        return false;
    }
}

// What a restore writes besides the record itself, for one chunk of items, each in its own
// transaction like the store's operations: rotations, hidden and missing flags, labels, ratings,
// feature prints.
// stored holds the records as the upsert returned them, in the order of restored; each value that
// was written lands in it too, so memory shows what the catalogue holds.
void writeExtras(CatalogueStore& store, const std::vector<std::pair<MediaItem, ItemID>>& restored,
    const std::map<ItemID, RemovalStash::Blobs>& blobs, std::vector<MediaItem>& stored)
{
    Branwick::SQLiteDatabase& db = store.database();
    // A value that cannot be written back is left at its default; the rest goes on.
    auto land = [&](auto&& wanted, auto&& set) {
        for (std::size_t k = 0; k < restored.size() && k < stored.size(); ++k) {
            if (wanted(restored[k].first))
                set(stored[k], restored[k].first);
        }
    };
    const auto rotated = [](const MediaItem& item) { return item.rotation != 0; };
    if (attempted([&] {
            auto rotate = db.prepare(QStringLiteral("UPDATE items SET rotation = ?1 WHERE id = ?2"));
            db.transaction([&] {
                for (const auto& [item, id] : restored) {
                    if (!rotated(item))
                        continue;
                    rotate->bindInt64(item.rotation, 1);
                    rotate->bindInt64(id, 2);
                    rotate->step();
                    rotate->reset();
                }
            });
        }))
        land(rotated, [](MediaItem& to, const MediaItem& from) { to.rotation = from.rotation; });
    // The new ids of the items the pick takes.
    auto idsWhere = [&](auto&& pick) {
        std::vector<ItemID> ids;
        for (const auto& [item, id] : restored) {
            if (pick(item))
                ids.push_back(id);
        }
        return ids;
    };
    const auto hidden = [](const MediaItem& item) { return item.isHidden; };
    if (attempted([&] { store.setHidden(idsWhere(hidden), true); }))
        land(hidden, [](MediaItem& to, const MediaItem&) { to.isHidden = true; });
    // The upsert writes an item as found on disk, which is what an import means; a restored item's
    // file is as missing as it was, until the next look at the disk says otherwise.
    const auto missing = [](const MediaItem& item) { return item.isMissing; };
    if (attempted([&] {
            if (const std::vector<ItemID> ids = idsWhere(missing); !ids.empty())
                store.setMissing(ids, true);
        }))
        land(missing, [](MediaItem& to, const MediaItem&) { to.isMissing = true; });
    // The new id and the value of every item the pick takes.
    auto collect = [&](auto&& pick, auto&& value) {
        std::vector<std::pair<ItemID, std::decay_t<decltype(value(restored.front().first))>>> values;
        for (const auto& [item, id] : restored) {
            if (pick(item))
                values.emplace_back(id, value(item));
        }
        return values;
    };
    const auto labelled = [](const MediaItem& item) { return !item.labels.empty(); };
    if (attempted([&] {
            const auto labels = collect(labelled, [](const MediaItem& item) { return item.labels; });
            if (!labels.empty())
                store.setLabels(std::map<ItemID, std::set<int>>(labels.begin(), labels.end()));
        }))
        land(labelled, [](MediaItem& to, const MediaItem& from) { to.labels = from.labels; });
    const auto rated = [](const MediaItem& item) { return item.rating > 0; };
    if (attempted([&] {
            const ItemNumbers ratings = collect(rated, [](const MediaItem& item) { return item.rating; });
            if (!ratings.empty())
                store.setRatings(ratings);
        }))
        land(rated, [](MediaItem& to, const MediaItem& from) { to.rating = from.rating; });
    attempted([&] {
        std::vector<FeaturePrintRecord> prints;
        for (const auto& [item, id] : restored) {
            const auto found = blobs.find(item.id);
            if (found == blobs.end() || !found->second.featurePrint)
                continue;
            FeaturePrintRecord print = *found->second.featurePrint;
            print.itemID = id;
            prints.push_back(std::move(print));
        }
        if (!prints.empty())
            store.saveFeaturePrints(prints);
    });
}

Branwick::PendingItem pendingOf(const MediaItem& item, const RemovalStash::Blobs* blobs)
{
    Branwick::PendingItem pending;
    pending.relativePath = item.relativePath;
    pending.name = item.name;
    pending.kind = item.kind;
    pending.contentTypeIdentifier = item.contentTypeIdentifier;
    pending.fileSize = item.fileSize;
    pending.createdAt = item.createdAt;
    pending.modifiedAt = item.modifiedAt;
    pending.pixelWidth = item.pixelWidth;
    pending.pixelHeight = item.pixelHeight;
    pending.duration = item.duration;
    pending.captureDate = item.captureDate;
    pending.captureOffset = item.captureOffset;
    pending.tags = item.tags;
    pending.contentHash = item.contentHash;
    pending.pixelHash = item.pixelHash;
    pending.sampleColor = item.sampleColor;
    pending.latitude = item.latitude;
    pending.longitude = item.longitude;
    if (blobs) {
        pending.metadataJSON = blobs->metadata;
        if (blobs->thumbnail)
            pending.thumbnail = Branwick::ThumbnailPayload { blobs->thumbnail->width, blobs->thumbnail->height,
                blobs->thumbnail->jpeg, std::nullopt };
    }
    return pending;
}

// A call posted below the priority of a window's repaint (Qt posts those at LowEventPriority):
// work posted at the normal priority from within a posted event runs before the repaint, so a
// chain of restore pieces would put two or more pieces into one frame.
class ItemRemovalBehindRepaint : public QEvent {
public:
    explicit ItemRemovalBehindRepaint(std::function<void()> call)
        : QEvent(eventType())
        , call(std::move(call))
    {
    }
    static QEvent::Type eventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    std::function<void()> call;
};

// The present rows of marked, ascending. Half a million of them are listed by slices of the words,
// each writing its part of the list at the place the counts before it leave, so the window's
// thread lists a slice where it listed them all.
std::vector<Row> removalRowsOfBits(const RowBits& marked)
{
    const std::vector<std::uint64_t>& words = marked.words();
    const std::size_t total = marked.count();
    const std::size_t slices = parallelSlices(total);
    std::vector<std::size_t> firstWord(slices + 1);
    std::vector<std::size_t> firstRow(slices + 1, 0);
    for (std::size_t slice = 0; slice <= slices; ++slice)
        firstWord[slice] = words.size() * slice / slices;
    for (std::size_t slice = 0; slice < slices; ++slice) {
        firstRow[slice + 1]
            = firstRow[slice] + countRowBits(words.data() + firstWord[slice], firstWord[slice + 1] - firstWord[slice]);
    }
    std::vector<Row> rows(total);
    runSlices(slices, [&](std::size_t slice) {
        Row* out = rows.data() + firstRow[slice];
        for (std::size_t i = firstWord[slice]; i < firstWord[slice + 1]; ++i) {
            for (std::uint64_t word = words[i]; word != 0; word &= word - 1)
                *out++ = Row(i * 64 + std::size_t(std::countr_zero(word)));
        }
    });
    return rows;
}

} // namespace

// --- The payload ---

std::size_t RemovalPayload::size() const
{
    return items ? items->size() : 0;
}

MediaItem RemovalPayload::item(std::size_t index) const
{
    return items->item(Row(index));
}

// --- Tasks on the main thread ---

template <class T> struct ItemRemoval::Pending {
    std::optional<T> value;
    std::vector<std::function<void(const T&)>> waiting;
    void then(std::function<void(const T&)> next)
    {
        if (value)
            next(*value);
        else
            waiting.push_back(std::move(next));
    }
    void fulfil(T result)
    {
        value = std::move(result);
        for (auto& next : std::exchange(waiting, {}))
            next(*value);
    }
};

struct ItemRemoval::RestoreResult {
    std::map<ItemID, ItemID> idMapping; // every item written back, identity pairs included
    PayloadRef payload;
    std::vector<ItemID> newIDs; // the values of idMapping
};

// What the removed items held in the session's annotation and term maps, and where they stood in
// the manual orders.
struct ItemRemoval::TakenMaps {
    AnnotationsByID annotations;
    TermsByID terms;
    ManualPositionSnapshot positions;
};

struct ItemRemoval::Restore {
    std::shared_ptr<CatalogueStore> store;
    PayloadRef payload;
    // Rows of the payload's items, by source, each in payload order; walked a chunk at a time.
    std::vector<std::pair<std::int64_t, std::vector<Row>>> groups;
    std::size_t group = 0;
    std::size_t offset = 0;
    // Each chunk's old id → new id pairs as the store handed them over; the map of them all is made
    // on the pool once every chunk is in (half a million nodes made on the main thread and freed
    // on the pool would come back to its heap for it to sort out in a later allocation).
    std::vector<std::vector<std::pair<ItemID, ItemID>>> chunkPairs;
    std::map<ItemID, ItemID> idMapping;
    RestoreTask task;
    // Items whose chunk could not be written back, and the first error met.
    std::size_t failed = 0;
    std::exception_ptr failure;
};

struct ItemRemoval::RestoredChunk {
    std::vector<std::pair<ItemID, ItemID>> pairs; // old id → new id
    std::vector<MediaItem> items; // as the catalogue now holds them
    std::size_t failed = 0;
    std::exception_ptr failure;
};

// What a restore writes after the records, by the new ids, and which of the writes went through.
struct ItemRemoval::RestoreWrites {
    std::map<std::int64_t, std::vector<ItemID>> membership;
    AnnotationsByID annotations;
    std::map<TermField, std::map<ItemID, std::set<QString>>> terms;
    std::vector<QString> forget;
    std::vector<ItemID> newIDs;
    std::set<std::int64_t> writtenAlbums;
    bool annotationsWritten = false;
    std::set<TermField> writtenTerms;
    // The session's maps with the restored values in, made off the main thread from the maps as
    // they stood then; taken when the session still holds those and every write went through.
    std::shared_ptr<const AnnotationsByID> annotationsBase;
    std::shared_ptr<AnnotationsByID> annotationsMerged;
    std::shared_ptr<const TermsByID> termsBase;
    std::shared_ptr<TermsByID> termsMerged;
};

ItemRemoval::RestoreWrites ItemRemoval::restoreWritesOf(
    const RemovalPayload& payload, const std::map<ItemID, ItemID>& mapping)
{
    RestoreWrites writes;
    writes.newIDs.reserve(mapping.size());
    for (const auto& [oldID, newID] : mapping)
        writes.newIDs.push_back(newID);
    for (const auto& [albumID, members] : payload.membership) {
        for (ItemID id : members) {
            if (const auto found = mapping.find(id); found != mapping.end())
                writes.membership[albumID].push_back(found->second);
        }
    }
    writes.annotations = rekeyed(payload.annotations, mapping);
    for (const auto& [oldID, fields] : payload.terms) {
        const auto found = mapping.find(oldID);
        if (found == mapping.end())
            continue;
        for (const auto& [field, values] : fields)
            writes.terms[field][found->second] = values.toSet();
    }
    // Only the tombstones of items that came back are forgotten: the others stay removed.
    std::set<std::pair<std::int64_t, QString>> restoredPlaces;
    if (payload.items) {
        for (Row row = 0; row < payload.items->rowCount(); ++row) {
            if (mapping.contains(payload.items->ids()[row]))
                restoredPlaces.emplace(payload.items->rootIDs()[row], payload.items->relativePath(row));
        }
    }
    for (const Tombstone& tombstone : payload.tombstones) {
        if (restoredPlaces.contains({ tombstone.rootID, tombstone.relativePath }))
            writes.forget.push_back(tombstone.path);
    }
    return writes;
}

ItemRemoval::ItemRemoval(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
{
}

ItemRemoval::~ItemRemoval() = default;

ItemID ItemRemoval::resolveRestoredID(ItemID id) const
{
    return m_parts.restoredIDs.resolve(id);
}

void ItemRemoval::stepEnded()
{
    --m_runningSteps;
}

// --- Removal ---

void ItemRemoval::removeFromCatalogue(const ItemIDSet& ids)
{
    if (!ids.empty())
        removeFromCatalogue(ItemSelection(m_parts.state.sharedLibrary(), ids));
}

void ItemRemoval::removeFromCatalogue(const ItemSelection& targets)
{
    const std::shared_ptr<CatalogueStore> store = m_parts.state.store();
    if (targets.empty() || m_parts.state.isLocked() || !store)
        return;
    const ItemLibrary& library = m_parts.state.library();
    std::optional<ItemSelection> rebound;
    const ItemSelection* chosen = &targets;
    if (targets.library().get() != &library) {
        rebound = targets.reboundTo(m_parts.state.sharedLibrary(), false);
        chosen = &*rebound;
    }
    // The chosen live rows, ascending as the removal wants them: the selection's bits and the
    // library's live bits taken together a word at a time, kept as bits for the removal's parts
    // and listed from them.
    RowBits marked = chosen->rowsAlsoIn(library.liveBits());
    std::vector<Row> rows = removalRowsOfBits(marked);
    if (rows.empty())
        return;
    auto task = std::make_shared<Pending<PayloadRef>>();
    removeRows(std::move(rows), std::move(marked), store, task);
    registerUndo(task);
}

void ItemRemoval::removeRows(
    std::vector<Row> rows, std::optional<RowBits> marked, std::shared_ptr<CatalogueStore> store, PayloadTask task)
{
    RemovalPayload maps;
    TakenTask taken = takeOut(rows, std::move(marked), maps);
    // Shared by the work that follows: copies of half a million rows each would hold the window.
    const auto sharedRows = std::make_shared<const std::vector<Row>>(std::move(rows));
    snapshotAndDeleteItems(sharedRows, std::move(store), std::move(maps), std::move(taken), std::move(task));
}

ItemRemoval::TakenTask ItemRemoval::takeOut(std::vector<Row>& rows, std::optional<RowBits> marked, RemovalPayload& maps)
{
    const ItemLibrary& library = m_parts.state.library();
    // Read through the rows: a list of half a million ids would be fresh memory written here.
    const auto ids = std::views::transform(rows, [&library](Row row) { return library.ids()[row]; });
    auto gone = std::make_shared<const IDMembership>(ids);
    const auto keep = [&](ItemID id) { return !gone->contains(id); };
    // The album memberships the undo gives back.
    for (const auto& [albumID, members] : m_parts.albums.albumMembership()) {
        std::vector<ItemID> removed;
        if (members.size() < ids.size()) {
            for (ItemID id : members) {
                if (gone->contains(id))
                    removed.push_back(id);
            }
        } else {
            for (ItemID id : ids) {
                if (members.contains(id))
                    removed.push_back(id);
            }
        }
        if (!removed.empty())
            maps.membership.emplace(albumID, AlbumMembers(std::move(removed)));
    }
    // The orders as they stood, for the positions the undo puts the items back at.
    auto orders = std::make_shared<const std::pair<std::vector<ItemID>, std::map<std::int64_t, std::vector<ItemID>>>>(
        m_parts.manualOrdering.libraryManualOrder(), m_parts.manualOrdering.albumManualOrders());

    // Manual orders, in memory only: the stored positions of the removed items go with their rows.
    if (!m_parts.manualOrdering.libraryManualOrder().empty()) {
        std::vector<ItemID> order;
        std::copy_if(m_parts.manualOrdering.libraryManualOrder().begin(),
            m_parts.manualOrdering.libraryManualOrder().end(), std::back_inserter(order), keep);
        m_parts.manualOrdering.setLibraryManualOrder(std::move(order));
    }
    for (const auto& [albumID, stored] : std::map(m_parts.manualOrdering.albumManualOrders())) {
        std::vector<ItemID> order;
        std::copy_if(stored.begin(), stored.end(), std::back_inserter(order), keep);
        if (order.size() < stored.size())
            m_parts.manualOrdering.setAlbumManualOrder(albumID, std::move(order));
    }
    rows = marked ? m_parts.items.removeMarkedRows(std::move(rows), std::move(*marked))
                  : m_parts.items.removeRows(std::move(rows));
    // Every album stays, an emptied one too.
    if (!maps.membership.empty())
        m_parts.albums.eraseMembers(maps.membership);

    // Copying the annotation and term maps without the removed ids is a walk over every annotated
    // item: it runs on the pool, and the window shows the removal before it ends.
    struct Split {
        std::shared_ptr<TakenMaps> taken = std::make_shared<TakenMaps>();
        std::shared_ptr<AnnotationsByID> keptAnnotations; // none when nothing was taken
        std::shared_ptr<TermsByID> keptTerms;
    };
    const std::shared_ptr<const AnnotationsByID> annotations = m_parts.state.sharedAnnotationsByID();
    const std::shared_ptr<const TermsByID> terms = m_parts.state.sharedTermsByID();
    const std::shared_ptr<CatalogueStore> store = m_parts.state.store();
    auto taken = std::make_shared<Pending<std::shared_ptr<TakenMaps>>>();
    QPointer<ItemRemoval> self(this);
    runDetached<Split>(
        this,
        [gone, orders, annotations, terms] {
            Split split;
            split.taken->positions
                = captureManualPositions([&](ItemID id) { return gone->contains(id); }, orders->first, orders->second);
            split.keptAnnotations = withoutGone(*annotations, *gone, &split.taken->annotations);
            split.keptTerms = withoutGone(*terms, *gone, &split.taken->terms);
            return split;
        },
        [self, gone, orders, annotations, terms, store, taken](std::future<Split> divided) {
            Split split;
            bool worked = true;
            try {
                split = divided.get();
            } catch (...) {
                // Taken out here, on this thread, at the cost of a pause.
                worked = false;
                split.taken->positions = captureManualPositions(
                    [&](ItemID id) { return gone->contains(id); }, orders->first, orders->second);
                withoutGone(*annotations, *gone, &split.taken->annotations);
                withoutGone(*terms, *gone, &split.taken->terms);
            }
            if (self && self->m_parts.state.store() == store) {
                SessionState& state = self->m_parts.state;
                // The split map when the session still holds the one that was split; otherwise (it
                // changed meanwhile) the current map loses the ids here.
                const auto adopt = [&](const auto& splitFrom, const auto& current, auto kept, const auto& set) {
                    if (worked && current == splitFrom) {
                        if (kept)
                            set(std::move(kept));
                    } else if (auto rest = withoutGone(*current, *gone)) {
                        set(std::move(rest));
                    }
                };
                adopt(annotations, state.sharedAnnotationsByID(), std::move(split.keptAnnotations),
                    [&](std::shared_ptr<AnnotationsByID> map) { state.setAnnotationsByID(std::move(map)); });
                adopt(terms, state.sharedTermsByID(), std::move(split.keptTerms),
                    [&](std::shared_ptr<TermsByID> map) { state.setTermsByID(std::move(map)); });
            }
            taken->fulfil(std::move(split.taken));
        });
    return taken;
}

void ItemRemoval::snapshotAndDeleteItems(std::shared_ptr<const std::vector<Row>> rows,
    std::shared_ptr<CatalogueStore> store, RemovalPayload maps, TakenTask taken, PayloadTask task)
{
    // The removed ids, written by the store's first task below and read by its later ones and,
    // once the deletion has answered, by the eviction of thumbnails.
    const auto ids = std::make_shared<std::vector<ItemID>>();
    ++m_runningSteps;
    const std::shared_ptr<const ItemLibrary> library = m_parts.state.sharedLibrary();
    const auto [access, rootPaths] = m_parts.access.rootAccessSnapshot();

    // The copy of the records, the database work and the split of the session's maps run side by
    // side; the payload is ready when all three have ended.
    struct Join {
        std::optional<Snapshot> snapshot;
        bool deleteAnswered = false;
        std::exception_ptr deleteError;
        std::shared_ptr<TakenMaps> taken;
        RemovalPayload payload;
    };
    auto join = std::make_shared<Join>();
    join->payload = std::move(maps);
    QPointer<ItemRemoval> self(this);
    auto bothDone = [self, join, store, ids, task] {
        if (!join->snapshot || !join->deleteAnswered || !join->taken)
            return;
        join->payload.items = join->snapshot->items;
        join->payload.tombstones = std::move(join->snapshot->tombstones);
        auto paths = std::make_shared<std::vector<QString>>(std::move(join->snapshot->paths));
        join->payload.annotations = std::move(join->taken->annotations);
        join->payload.terms = std::move(join->taken->terms);
        join->payload.positions = std::move(join->taken->positions);
        join->snapshot.reset();
        join->taken.reset();
        auto finish = [self, join, task] {
            task->fulfil(makeFreedInBackground<RemovalPayload>(std::move(join->payload)));
            if (self)
                self->stepEnded();
        };
        if (join->deleteError) {
            // Nothing was deleted: no eviction, no tombstone. The rows are in the catalogue still,
            // so the window shows them again rather than a catalogue that is not the stored one.
            if (self) {
                self->failRemoval(join->deleteError);
                if (self->m_parts.state.store() == store)
                    self->m_parts.items.reloadFromStore();
            }
            finish();
            return;
        }
        if (self && self->m_parts.state.store() == store) {
            if (const auto& thumbnails = self->m_parts.state.thumbnails()) {
                thumbnails->submit([ids](Branwick::ThumbnailProvider& t) {
                    for (ItemID id : *ids)
                        t.evict(id);
                });
            }
        }
        // The paths are let go of on the store's thread, where the write ends.
        auto write = [paths = std::move(paths)](CatalogueStore& s) {
            s.addRemovedFiles(*paths);
            std::vector<QString>().swap(*paths);
        };
        if (!self) {
            store->post(std::move(write));
            finish();
            return;
        }
        store->post(std::move(write), self.data(), [self, finish](std::future<void> written) {
            try {
                written.get();
            } catch (...) {
                if (self)
                    self->failRemoval(std::current_exception());
            }
            finish();
        });
    };

    runDetached<Snapshot>(
        this,
        [library, rows, access = access, rootPaths = rootPaths] {
            return copyRows(*library, *rows, access, rootPaths);
        },
        [join, bothDone](std::future<Snapshot> copied) {
            join->snapshot = copied.get();
            bothDone();
        });
    store->post([library, rows, ids](CatalogueStore&) {
        ids->reserve(rows->size());
        // Dead rows keep their ids; the read lock keeps the column in place while merges grow it.
        constexpr std::size_t slice = 65536;
        for (std::size_t first = 0; first < rows->size(); first += slice) {
            const auto lock = library->lockForReading();
            for (std::size_t i = first; i < std::min(rows->size(), first + slice); ++i)
                ids->push_back(library->ids()[(*rows)[i]]);
        }
    });
    // The stash's file is made on the store's thread too: making a file would hold the window. Its
    // answer comes before the deletion's, which the payload waits for.
    store->post(
        [ids](CatalogueStore& s) {
            std::shared_ptr<RemovalStash> stash = RemovalStash::create();
            if (stash)
                stash->fill(s, *ids);
            return stash;
        },
        this,
        [join](std::future<std::shared_ptr<RemovalStash>> stashed) {
            try {
                join->payload.stash = stashed.get();
            } catch (...) {
                // The restore then lacks the metadata, thumbnails and feature prints.
                join->payload.stash.reset();
            }
        });
    taken->then([join, bothDone](const std::shared_ptr<TakenMaps>& maps) {
        join->taken = maps ? maps : std::make_shared<TakenMaps>();
        bothDone();
    });
    store->post([ids](CatalogueStore& s) { s.deleteItems(*ids); }, this,
        [join, bothDone](std::future<void> deleted) {
            try {
                deleted.get();
            } catch (...) {
                join->deleteError = std::current_exception();
            }
            join->deleteAnswered = true;
            bothDone();
        });
}

void ItemRemoval::failRemoval(std::exception_ptr error)
{
    qCCritical(sessionLog).noquote() << "[session] remove from catalogue failed:" << describeError(error);
    const QString description = plainErrorDescription(error);
    m_parts.state.reportError(QStringLiteral("Couldn't remove from the catalogue: ") + description);
}

// --- Undo and redo registration ---

void ItemRemoval::registerUndo(PayloadTask task)
{
    UndoManager& undo = m_parts.undo;
    QPointer<ItemRemoval> self(this);
    undo.beginUndoGrouping();
    undo.registerUndo([self, task] {
        if (self)
            self->undoRemoval(task);
    });
    undo.setActionName(actionName());
    undo.endUndoGrouping();
}

void ItemRemoval::registerRedo(RestoreTask task)
{
    UndoManager& undo = m_parts.undo;
    QPointer<ItemRemoval> self(this);
    undo.beginUndoGrouping();
    undo.registerUndo([self, task] {
        if (self)
            self->redoRemoval(task);
    });
    undo.setActionName(actionName());
    undo.endUndoGrouping();
}

// --- Restore ---

void ItemRemoval::undoRemoval(PayloadTask task)
{
    const std::shared_ptr<CatalogueStore> store = m_parts.state.store();
    if (!store)
        return;
    ++m_runningSteps;
    auto restore = std::make_shared<Restore>();
    restore->store = store;
    restore->task = std::make_shared<Pending<std::shared_ptr<const RestoreResult>>>();
    QPointer<ItemRemoval> self(this);
    task->then([self, restore](const PayloadRef& payload) {
        if (!self)
            return;
        restore->payload = payload ? payload : std::make_shared<const RemovalPayload>();
        // Grouped on the pool: half a million rows pushed into fresh lists would hold the window.
        using Groups = std::vector<std::pair<std::int64_t, std::vector<Row>>>;
        const auto group = [payload = restore->payload] {
            std::map<std::int64_t, std::vector<Row>> byRoot;
            if (const auto& items = payload->items) {
                for (Row row = 0; row < items->rowCount(); ++row)
                    byRoot[items->rootIDs()[row]].push_back(row);
            }
            return Groups(std::make_move_iterator(byRoot.begin()), std::make_move_iterator(byRoot.end()));
        };
        runDetached<Groups>(self.data(), group, [self, restore, group](std::future<Groups> grouped) {
            if (!self)
                return;
            try {
                restore->groups = grouped.get();
            } catch (...) {
                restore->groups = group(); // out of memory on the pool: here, at the cost of a pause
            }
            self->restoreNextChunk(restore);
        });
    });
    registerRedo(restore->task);
}

void ItemRemoval::restoreNextChunk(const std::shared_ptr<Restore>& restore)
{
    while (
        restore->group < restore->groups.size() && restore->offset >= restore->groups[restore->group].second.size()) {
        ++restore->group;
        restore->offset = 0;
    }
    if (restore->group >= restore->groups.size()) {
        finishRestore(restore);
        return;
    }
    const auto& [rootID, rows] = restore->groups[restore->group];
    const std::size_t size = restore->group == 0 && restore->offset == 0 ? firstRestoreChunk : restoreChunk;
    const std::size_t end = std::min(rows.size(), restore->offset + size);
    std::vector<Row> chunk(rows.begin() + std::ptrdiff_t(restore->offset), rows.begin() + std::ptrdiff_t(end));
    restore->offset = end;
    QPointer<ItemRemoval> self(this);
    // The payload's library is read-only from its making on, so the store's thread may read it.
    restore->store->post(
        [items = restore->payload->items, stash = restore->payload->stash, rootID = rootID, chunk = std::move(chunk)](
            CatalogueStore& s) {
            std::vector<MediaItem> records;
            std::vector<ItemID> oldIDs;
            for (Row row : chunk) {
                records.push_back(items->item(row));
                oldIDs.push_back(records.back().id);
            }
            std::map<ItemID, RemovalStash::Blobs> blobs;
            if (stash) {
                try {
                    blobs = stash->read(s, oldIDs);
                } catch (const Branwick::SQLiteError&) {
                    // Written back without them.
                }
            }
            std::vector<Branwick::PendingItem> pending;
            pending.reserve(records.size());
            for (const MediaItem& record : records) {
                const auto found = blobs.find(record.id);
                pending.push_back(pendingOf(record, found == blobs.end() ? nullptr : &found->second));
            }
            RestoredChunk result;
            try {
                result.items = s.upsertItems(pending, rootID);
            } catch (const Branwick::SQLiteError&) {
                // This chunk stays removed.
                result.failed = records.size();
                result.failure = std::current_exception();
                return result;
            }
            result.items.resize(std::min(result.items.size(), records.size()));
            std::vector<std::pair<MediaItem, ItemID>> restored;
            for (std::size_t k = 0; k < result.items.size(); ++k) {
                result.pairs.emplace_back(records[k].id, result.items[k].id);
                restored.emplace_back(std::move(records[k]), result.items[k].id);
            }
            writeExtras(s, restored, blobs, result.items);
            return result;
        },
        this,
        [self, restore](std::future<RestoredChunk> written) {
            RestoredChunk chunk;
            try {
                chunk = written.get();
            } catch (...) {
                chunk.failure = std::current_exception();
            }
            restore->failed += chunk.failed;
            if (chunk.failure && !restore->failure)
                restore->failure = chunk.failure;
            if (!self)
                return;
            if (self->m_parts.state.store() == restore->store && !chunk.items.empty()) {
                // Recorded before the items land, so what regroups on them (the reviews) and label
                // and annotation edits made before the removal find them under their old ids.
                RestoredIDs& restored = self->m_parts.restoredIDs;
                for (const auto& [oldID, newID] : chunk.pairs)
                    restored.record(oldID, newID);
            }
            if (!chunk.pairs.empty())
                restore->chunkPairs.push_back(std::move(chunk.pairs));
            // The first piece lands in an event of its own: recording a chunk's ids now and then
            // grows the tables of restored ids, and the two together overran a frame.
            self->postBehindRepaint(
                [self, restore, items = std::make_shared<std::vector<MediaItem>>(std::move(chunk.items))] {
                    if (self)
                        self->mergeRestored(restore, items, 0);
                });
        });
}

void ItemRemoval::mergeRestored(
    const std::shared_ptr<Restore>& restore, std::shared_ptr<std::vector<MediaItem>> items, std::size_t from)
{
    // Into the window as they land, like an import's batches: O(piece log N) each, where reading
    // the whole catalogue again would hold the window for O(N). A chunk's records are merged a
    // piece per event, so the window repaints between them.
    if (m_parts.state.store() != restore->store)
        from = items->size();
    const std::size_t end = std::min(items->size(), from + restoreMergePiece);
    if (from < end) {
        m_parts.items.mergeImportedItems(
            std::vector<MediaItem>(std::make_move_iterator(items->begin() + std::ptrdiff_t(from)),
                std::make_move_iterator(items->begin() + std::ptrdiff_t(end))));
    }
    if (end >= items->size()) {
        releaseInBackground(std::move(items));
        restoreNextChunk(restore);
        return;
    }
    QPointer<ItemRemoval> self(this);
    postBehindRepaint([self, restore, items = std::move(items), end] {
        if (self)
            self->mergeRestored(restore, items, end);
    });
}

void ItemRemoval::postBehindRepaint(std::function<void()> call)
{
    QCoreApplication::postEvent(this, new ItemRemovalBehindRepaint(std::move(call)), Qt::LowEventPriority - 1);
}

bool ItemRemoval::event(QEvent* event)
{
    if (event->type() == ItemRemovalBehindRepaint::eventType()) {
        // Moved out first: the call may post the next one.
        const std::function<void()> call = std::move(static_cast<ItemRemovalBehindRepaint*>(event)->call);
        call();
        return true;
    }
    return QObject::event(event);
}

void ItemRemoval::finishRestore(const std::shared_ptr<Restore>& restore)
{
    QPointer<ItemRemoval> self(this);
    auto end = [self, restore](std::vector<ItemID> newIDs) {
        if (self && restore->failure) {
            qCCritical(sessionLog).noquote() << "[session] restoring" << restore->failed
                                             << "removed items failed:" << describeError(restore->failure);
            const QString description = plainErrorDescription(restore->failure);
            if (self->m_parts.state.store() == restore->store)
                self->m_parts.state.reportError(
                    QStringLiteral("Couldn't bring back all of the removed items: ") + description);
        }
        restore->task->fulfil(makeFreedInBackground<RestoreResult>(
            RestoreResult { std::move(restore->idMapping), restore->payload, std::move(newIDs) }));
        if (self)
            self->stepEnded();
    };

    // Worked out off the main thread, each O(removed items) or a copy of a session map: the maps
    // re-keyed by the new ids, the session's maps with them in, and the tombstones to forget. The
    // payload and the id map stay as they are from here on.
    const std::shared_ptr<const AnnotationsByID> annotations = m_parts.state.sharedAnnotationsByID();
    const std::shared_ptr<const TermsByID> terms = m_parts.state.sharedTermsByID();
    runDetached<std::shared_ptr<RestoreWrites>>(
        this,
        [restore, annotations, terms] {
            for (const auto& pairs : restore->chunkPairs) {
                for (const auto& [oldID, newID] : pairs)
                    restore->idMapping[oldID] = newID;
            }
            decltype(restore->chunkPairs)().swap(restore->chunkPairs);
            auto writes = makeFreedInBackground<RestoreWrites>(restoreWritesOf(*restore->payload, restore->idMapping));
            if (!writes->annotations.empty() && annotations) {
                writes->annotationsBase = annotations;
                writes->annotationsMerged = makeFreedInBackground<AnnotationsByID>(*annotations);
                for (const auto& [id, value] : writes->annotations)
                    (*writes->annotationsMerged)[id] = value;
            }
            if (!writes->terms.empty() && terms) {
                writes->termsBase = terms;
                writes->termsMerged = makeFreedInBackground<TermsByID>(*terms);
                mergeRestoredTerms(*writes->termsMerged, writes->terms, [](TermField) { return true; });
            }
            return writes;
        },
        [self, restore, end](std::future<std::shared_ptr<RestoreWrites>> worked) {
            std::shared_ptr<RestoreWrites> writes;
            try {
                writes = worked.get();
            } catch (...) {
                // Out of memory at worst: the items are back, what they held besides is not.
                if (!restore->failure)
                    restore->failure = std::current_exception();
                end({});
                return;
            }
            restore->store->post(
                [writes](CatalogueStore& s) {
                    // A restore is best-effort: what fails is left out, the rest goes on.
                    for (const auto& [albumID, ids] : writes->membership) {
                        if (attempted([&] { s.addItemsToAlbum(ids, albumID); }))
                            writes->writtenAlbums.insert(albumID);
                    }
                    if (!writes->annotations.empty())
                        writes->annotationsWritten = attempted([&] { s.setAnnotations(writes->annotations); });
                    for (TermField field : { TermField::keywords, TermField::people, TermField::categories }) {
                        const auto values = writes->terms.find(field);
                        if (values != writes->terms.end()
                            && attempted([&] { s.setTerms(rawValue(field), values->second); }))
                            writes->writtenTerms.insert(field);
                    }
                    attempted([&] { s.forgetRemovedFiles(writes->forget); });
                },
                self.data(),
                [self, restore, writes, end](std::future<void> stored) {
                    try {
                        stored.get();
                    } catch (...) {
                    }
                    // A catalogue opened meanwhile is another one: its session is left alone.
                    if (self && self->m_parts.state.store() == restore->store)
                        self->applyRestored(*restore, *writes);
                    end(std::move(writes->newIDs));
                });
        });
}

void ItemRemoval::applyRestored(const Restore& restore, const RestoreWrites& writes)
{
    const std::map<ItemID, ItemID>& mapping = restore.idMapping;
    restoreManualPositions(restore.payload->positions, mapping);
    const ItemLibrary& library = m_parts.state.library();
    const std::vector<Album>& albums = m_parts.albums.albums();
    for (const auto& [albumID, ids] : writes.membership) {
        const bool known
            = std::any_of(albums.begin(), albums.end(), [id = albumID](const Album& album) { return album.id == id; });
        if (!known || !writes.writtenAlbums.contains(albumID))
            continue;
        m_parts.albums.addMembers(albumID, ids);
        std::vector<Row> rows;
        for (ItemID id : ids) {
            if (const Row row = library.rowOf(id); row != noRow)
                rows.push_back(row);
        }
        m_parts.display.membershipDidGrow(albumID, std::move(rows));
    }
    if (writes.annotationsWritten) {
        if (writes.annotationsMerged && m_parts.state.sharedAnnotationsByID() == writes.annotationsBase) {
            m_parts.state.setAnnotationsByID(writes.annotationsMerged);
        } else {
            // Edited meanwhile: the values go into the map as it is now.
            auto annotations = std::make_shared<AnnotationsByID>(m_parts.state.annotationsByID());
            for (const auto& [id, value] : writes.annotations)
                (*annotations)[id] = value;
            m_parts.state.setAnnotationsByID(std::move(annotations));
        }
    }
    if (!writes.writtenTerms.empty()) {
        const bool allWritten = writes.writtenTerms.size() == writes.terms.size();
        if (allWritten && writes.termsMerged && m_parts.state.sharedTermsByID() == writes.termsBase) {
            m_parts.state.setTermsByID(writes.termsMerged);
        } else {
            auto terms = std::make_shared<TermsByID>(m_parts.state.termsByID());
            mergeRestoredTerms(
                *terms, writes.terms, [&](TermField field) { return writes.writtenTerms.contains(field); });
            m_parts.state.setTermsByID(std::move(terms));
        }
    }
    // The restored items' metadata is not in a loaded index: it is read again in the background.
    MetadataIndex& index = m_parts.metadata;
    const bool wanted = index.isLoaded() || index.isLoading();
    index.invalidate();
    if (wanted)
        index.ensure();
}

void ItemRemoval::restoreManualPositions(
    const ManualPositionSnapshot& positions, const std::map<ItemID, ItemID>& mapping)
{
    const std::shared_ptr<CatalogueStore> store = m_parts.state.store();
    if (!store)
        return;
    bool placed = false;
    if (!positions.libraryIndexes.empty() && !m_parts.manualOrdering.libraryManualOrder().empty()) {
        std::vector<ItemID> order
            = withRestoredPositions(m_parts.manualOrdering.libraryManualOrder(), positions.libraryIndexes, mapping);
        m_parts.manualOrdering.setLibraryManualOrder(order);
        store->post([order](CatalogueStore& s) { s.setManualOrder(order); });
        placed = true;
    }
    for (const auto& [albumID, indexes] : positions.albumIndexes) {
        const auto stored = m_parts.manualOrdering.albumManualOrders().find(albumID);
        if (stored == m_parts.manualOrdering.albumManualOrders().end() || stored->second.empty())
            continue;
        std::vector<ItemID> order = withRestoredPositions(stored->second, indexes, mapping);
        m_parts.manualOrdering.setAlbumManualOrder(albumID, order);
        store->post([albumID = albumID, order](CatalogueStore& s) { s.setAlbumManualOrder(albumID, order); });
        placed = true;
    }
    // The restored items joined the display before their places were known, after the ordered
    // ones: a display in manual order takes them to their places now.
    if (placed && m_parts.sorting.manualSortActive())
        m_parts.display.rebuild();
}

// --- Redo ---

void ItemRemoval::redoRemoval(RestoreTask task)
{
    const std::shared_ptr<CatalogueStore> store = m_parts.state.store();
    if (!store)
        return;
    ++m_runningSteps;
    // Made while the rows are looked up, for the removal's copy of the display's flags.
    m_parts.display.prepareRemovalSpace();
    auto redo = std::make_shared<Pending<PayloadRef>>();
    QPointer<ItemRemoval> self(this);
    task->then([self, store, redo](const std::shared_ptr<const RestoreResult>& result) {
        if (!self)
            return;
        if (!result || result->newIDs.empty() || self->m_parts.state.store() != store) {
            redo->fulfil(makeFreedInBackground<RemovalPayload>());
            self->stepEnded();
            return;
        }
        // The rows of the restored ids are looked up on the pool: half a million lookups, and a list
        // of their rows in fresh memory, would hold the window.
        const std::shared_ptr<const ItemLibrary> library = self->m_parts.state.sharedLibrary();
        runDetached<std::shared_ptr<LookedUpRows>>(
            self.data(),
            [library, result] {
                auto looked = std::make_shared<LookedUpRows>();
                std::vector<Row>& rows = looked->rows;
                rows.resize(result->newIDs.size());
                constexpr std::size_t slice = 65536;
                for (std::size_t first = 0; first < rows.size(); first += slice) {
                    const auto lock = library->lockForReading();
                    const std::size_t count = std::min(slice, rows.size() - first);
                    library->rowsOf(result->newIDs.data() + first, count, rows.data() + first);
                }
                std::erase(rows, noRow);
                const auto top = std::max_element(rows.begin(), rows.end());
                ItemLibrary::orderRows(rows, top == rows.end() ? 0 : std::size_t(*top) + 1);
                // As bits too: the restored rows lie scattered through the display's order, and
                // the removal's parts would make them on the window's thread.
                const auto lock = library->lockForReading();
                looked->marked = RowBits::ofAscending(rows, library->rowCount());
                return looked;
            },
            [self, store, redo, library, result](std::future<std::shared_ptr<LookedUpRows>> answered) {
                if (!self)
                    return;
                std::vector<Row> rows;
                std::optional<RowBits> marked;
                if (self->m_parts.state.store() == store) {
                    const ItemLibrary& current = self->m_parts.state.library();
                    try {
                        const std::shared_ptr<LookedUpRows> looked = answered.get();
                        rows = std::move(looked->rows);
                        marked = std::move(looked->marked);
                    } catch (...) {
                        rows.clear();
                    }
                    // Rows stay the items' while the library does; a row that died meanwhile is
                    // passed over by the removal. Another library (a reload) is looked up here.
                    if (library.get() != &current) {
                        rows.assign(result->newIDs.size(), noRow);
                        current.rowsOf(result->newIDs.data(), rows.size(), rows.data());
                        std::erase(rows, noRow);
                        marked.reset();
                    }
                }
                if (rows.empty()) {
                    redo->fulfil(makeFreedInBackground<RemovalPayload>());
                    self->stepEnded();
                    return;
                }
                // The removal's step is this one's: the count moves to the new chain link. The
                // tombstones are made again from the rows on the pool, as the removal made them.
                self->stepEnded();
                self->removeRows(std::move(rows), std::move(marked), store, redo);
            });
    });
    registerUndo(redo);
}

} // namespace Trovella
