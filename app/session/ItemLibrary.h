#pragma once

// Every item of one catalogue, held once: an id → row index and packed columns, one contiguous
// array per field, so that full passes (display rebuilds, filters, sorts, facet counts) read only
// the fields they test. Texts are UTF-8 in a paged arena (names, non-canonical hashes) or in shared
// pools (folders, type identifiers, source paths, tag lists); names carry a Finder-order sort key
// computed once per item. A MediaItem is made only at the edges: item(row) for one item, merge()
// for a batch.
//
// Rows are stable for the library's lifetime: a new item is appended, an updated one keeps its
// row, a removed one leaves a dead row (tombstone) whose id is no longer found. Display lists
// and caches can therefore hold row numbers across merges; a reload builds a new, compact library
// and with it new row numbers, so holders of rows rebuild when the library is replaced.
//
// Thread affinity: one thread at a time. Loading fills it from several threads at once through
// its StoredItemSink side (distinct rows per worker); after that its owner (the session, on the
// main thread) reads and merges. Const reads from several threads are safe while nobody merges.
// Owner: the session (shared with background work that reads a snapshot of it).

#include "FoldedNames.h"
#include "ItemRow.h"
#include "RowBits.h"

#include "Branwick/LargeBlock.h"
#include "app/model/MediaItem.h"
#include "app/model/StoredItemReader.h"

#include "Branwick/FinderTag.h"

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Trovella {

// What a merge or a removal did, by row; each list ascending and each row in one list at most.
struct ItemChange {
    std::vector<Row> inserted;
    std::vector<Row> updated;
    std::vector<Row> removed;
    bool empty() const { return inserted.empty() && updated.empty() && removed.empty(); }
    bool operator==(const ItemChange&) const = default;
};

// Bits of ItemLibrary::flags().
namespace ItemFlag {
inline constexpr std::uint32_t live = 1u << 0;
inline constexpr std::uint32_t missing = 1u << 1;
inline constexpr std::uint32_t hidden = 1u << 2;
inline constexpr std::uint32_t hasFileSize = 1u << 3;
inline constexpr std::uint32_t hasCreatedAt = 1u << 4;
inline constexpr std::uint32_t hasModifiedAt = 1u << 5;
inline constexpr std::uint32_t hasPixelWidth = 1u << 6;
inline constexpr std::uint32_t hasPixelHeight = 1u << 7;
inline constexpr std::uint32_t hasDuration = 1u << 8;
inline constexpr std::uint32_t hasCaptureDate = 1u << 9;
inline constexpr std::uint32_t hasCaptureOffset = 1u << 10;
inline constexpr std::uint32_t hasSampleColor = 1u << 11;
inline constexpr std::uint32_t hasLatitude = 1u << 12;
inline constexpr std::uint32_t hasLongitude = 1u << 13;
inline constexpr std::uint32_t hasTypeIdentifier = 1u << 14;
// The relative path is empty (the source is the file itself).
inline constexpr std::uint32_t looseFile = 1u << 15;
} // namespace ItemFlag

// Large columns take blocks of their own that huge pages can back.
template <class T> using Column = std::vector<T, Branwick::UninitializedAllocator<T>>;

class ItemLibrary final : public StoredItemSink {
public:
    ItemLibrary();
    ~ItemLibrary() override;
    ItemLibrary(const ItemLibrary&) = delete;
    ItemLibrary& operator=(const ItemLibrary&) = delete;

    // Reads every item of the catalogue's database with the parallel reader. manualOrder, when
    // given, receives the ids of the items placed in the manual order, in that order (equal places
    // by id), from the same rows. Whoever lets go of it last on the main thread (a reload's
    // replaced library may outlive the session's hold in a view's selection) frees it on the thread
    // pool, where unmapping a million items' columns cannot hold the window. Throws SQLiteError.
    static std::shared_ptr<ItemLibrary> load(
        const QString& databasePath, StoredItemReadOptions options = {}, std::vector<ItemID>* manualOrder = nullptr);

    // Number of live items.
    std::size_t size() const { return m_liveCount; }
    bool empty() const { return m_liveCount == 0; }
    // Rows including dead ones; valid rows are 0 ..< rowCount().
    Row rowCount() const { return Row(m_ids.size()); }
    // Rows the columns hold without moving: what lists kept by row can be sized to up front.
    std::size_t rowCapacity() const { return m_ids.capacity(); }
    bool isLive(Row row) const { return (m_flags[row] & ItemFlag::live) != 0; }
    bool contains(ItemID id) const { return rowOf(id) != noRow; }
    // The live row of id, or noRow.
    Row rowOf(ItemID id) const;
    // rows[i] = rowOf(ids[i]) for count ids, with the lookups of a batch overlapped in memory.
    void rowsOf(const ItemID* ids, std::size_t count, Row* rows) const;
    // Every live row, ascending.
    std::vector<Row> liveRows() const;

    // --- Packed columns, indexed by row (dead rows keep their last values) ---
    const Column<ItemID>& ids() const { return m_ids; }
    const Column<std::int64_t>& rootIDs() const { return m_rootIDs; }
    const Column<std::uint32_t>& flags() const { return m_flags; }
    const Column<std::uint8_t>& kinds() const { return m_kinds; } // raw MediaKind values
    const Column<std::int32_t>& ratings() const { return m_ratings; }
    const Column<std::uint16_t>& labelMasks() const { return m_labelMasks; } // bit n: label n (1 … 15)
    const Column<std::int32_t>& rotations() const { return m_rotations; }
    const Column<std::int64_t>& fileSizes() const { return m_fileSizes; }
    const Column<double>& createdDates() const { return m_createdAt; }
    const Column<double>& modifiedDates() const { return m_modifiedAt; }
    const Column<double>& captureDates() const { return m_captureDates; }
    const Column<double>& durations() const { return m_durations; }
    const Column<std::int64_t>& pixelWidths() const { return m_pixelWidths; }
    const Column<std::int64_t>& pixelHeights() const { return m_pixelHeights; }
    const Column<std::int64_t>& captureOffsets() const { return m_captureOffsets; }
    const Column<double>& latitudes() const { return m_latitudes; }
    const Column<double>& longitudes() const { return m_longitudes; }
    const Column<std::uint32_t>& tagListIndexes() const { return m_tagLists; } // 0: no tags
    const Column<std::uint32_t>& typeIndexes() const { return m_types; } // into typeIdentifier(index)

    // --- Rows by the value of a packed column (dead rows keep their last values), kept with them ---
    const RowBits& liveBits() const { return m_values.live; }
    const RowBits& hiddenBits() const { return m_values.hidden; }
    // Rows of a raw MediaKind value.
    const RowBits& kindBits(std::uint8_t kind) const { return m_values.kinds.at(kind); }
    static constexpr int kindCount = 3;
    // Rows of a rating 0 … maxIndexedRating; otherRatingBits() holds the rows of any other rating.
    static constexpr int maxIndexedRating = 5;
    const RowBits& ratingBits(int rating) const { return m_values.ratings.at(std::size_t(rating)); }
    const RowBits& otherRatingBits() const { return m_values.otherRatings; }
    // Rows that carry the label (1 … 15).
    const RowBits& labelBits(int label) const { return m_values.labels.at(std::size_t(label)); }

    // --- Texts ---
    // The names folded for searching, once made by makeFoldedNames() and kept with the names from
    // then on; null before.
    const FoldedNames* foldedNames() const;
    // Makes them when missing (a pass over every name) and returns them. Safe alongside other const
    // reads; a merge waits for it.
    const FoldedNames& makeFoldedNames() const;
    std::string_view nameUtf8(Row row) const;
    QString name(Row row) const;
    QString relativePath(Row row) const;
    // The relative path as UTF-8 pieces read one after the other (folder, "/", name); all empty
    // for a loose file.
    std::array<std::string_view, 3> relativePathUtf8(Row row) const;
    // The source's stored path as UTF-8; empty when unknown.
    std::string_view rootPathUtf8(Row row) const;
    const std::vector<Branwick::FinderTag>& tagList(std::uint32_t index) const;
    std::size_t tagListCount() const;
    QString typeIdentifier(std::uint32_t index) const;
    // Type indexes are 0 ..< typeCount().
    std::size_t typeCount() const;
    // The name's sort key: bytewise order is Finder order (FinderCollator).
    std::string_view nameSortKey(Row row) const;
    // Its first eight bytes, big-endian, for fast comparisons.
    const Column<std::uint64_t>& nameKeyPrefixes() const { return m_nameKeyPrefixes; }

    // The whole item at row (live or dead).
    MediaItem item(Row row) const;
    std::optional<MediaItem> item(ItemID id) const;
    // Whether the item at row equals the other library's at otherRow, field by field.
    bool sameItem(Row row, const ItemLibrary& other, Row otherRow) const;
    // Same live items (by id and every field), whatever the rows.
    bool sameItems(const ItemLibrary& other) const;
    // Whether other holds the same live ids at the same rows, each item equal field by field, as
    // this library stands at the change count given: read a slice of rows at a time under the read
    // lock, so a merge meanwhile waits for one slice at most. None when this library's change count
    // is not that (it changed before or during the comparison). Any thread; other is only read.
    std::optional<bool> sameRowsAndItemsAt(std::uint64_t changes, const ItemLibrary& other) const;

    // The id index made afresh, without the entries a large removal left behind: made on another
    // thread by makeIndex, which takes the read lock a slice of rows at a time (a merge waits for
    // one slice at most) and gives up, returning none, when the library changes meanwhile; then
    // handed to adoptIndex on the owner thread, which takes it only when the library has not
    // changed since and returns the index it replaced, for freeing elsewhere (none when it refused).
    struct IDIndex {
        std::vector<Row> slots;
        unsigned bits = 0;
        std::uint64_t changeCount = 0;
    };
    // Entries of removed items that the index still holds.
    std::size_t deadIndexEntries() const { return m_indexDead; }
    // Requires: the caller holds no read lock.
    std::optional<IDIndex> makeIndex() const;
    std::optional<std::vector<Row>> adoptIndex(IDIndex index);

    // The library as it stands now, for work on another thread that must not see the edits made
    // meanwhile (an export). Taking one copies nothing: while it is held, every change first keeps
    // the items it is about to change as they were, each once, so a snapshot costs in proportion
    // to what is edited while it lives. Take it on the owner thread; read it on any thread.
    class Snapshot;
    static std::shared_ptr<const Snapshot> snapshot(std::shared_ptr<const ItemLibrary> library);

    // Held by work that reads the library on another thread; merge() and remove() wait for it.
    std::shared_lock<std::shared_mutex> lockForReading() const { return std::shared_lock(m_changeLock); }
    // Grows with every merge or removal that changed something; read under the read lock.
    std::uint64_t changeCount() const { return m_changeCount; }
    // The changes counted above that only took rows out: with no other change between two counts,
    // no row came live or changed its values.
    std::uint64_t removalCount() const { return m_removalCount; }
    // The changes counted above that only added new rows, at the end: with none but these and
    // removals between two counts, the rows there before kept their values.
    std::uint64_t appendCount() const { return m_appendCount; }

    // --- Changes (owner thread) ---
    // Inserts or updates every item of the batch (a repeated id: its last record wins). Items equal
    // to what the library holds change nothing. O(batch) apart from appending.
    ItemChange merge(std::vector<MediaItem> batch);
    // Removes the items with these ids; unknown ids are ignored.
    ItemChange remove(const std::vector<ItemID>& ids);
    // The same by rows, in any order; dead rows and rows past the end are ignored.
    ItemChange removeRows(std::vector<Row> rows);
    // The same for rows already live, ascending and without repeats, as removeRows leaves them: a
    // caller that made them so saves the passes over half a million rows that would check again.
    // marked, when given, holds the same rows as bits of the library's rows.
    ItemChange removeLiveRows(std::vector<Row> rows, const RowBits* marked = nullptr);
    // Puts rows in ascending order without repeats: through a bitmap of the rows when they are many,
    // so a removal of half a million needs no comparison sort.
    static void orderRows(std::vector<Row>& rows, std::size_t rowCount);
    // Set one packed column of live rows in place, with no record made: values[i] goes to rows[i].
    // The rows whose value really changed, as updates. Dead rows and rows past the end (noRow) are
    // skipped. O(rows), with a sort of the changed rows when they are few.
    ItemChange setLabelMasks(std::span<const Row> rows, std::span<const std::uint16_t> values);
    ItemChange setRatings(std::span<const Row> rows, std::span<const std::int32_t> values);
    ItemChange setRotations(std::span<const Row> rows, std::span<const std::int32_t> values);
    // Sets or clears one of the flags below live on the rows; the rows whose flag changed are updated.
    ItemChange setFlag(const std::vector<Row>& rows, std::uint32_t flag, bool on);

    // --- StoredItemSink (used by load) ---
    void begin(std::span<const std::int64_t> ids, int workers,
        const std::vector<std::pair<std::int64_t, QString>>& roots) override;
    void row(int worker, std::size_t position, const ItemRowView& row) override;
    void label(std::size_t position, std::int64_t label) override;
    void rating(std::size_t position, std::int64_t rating) override;

private:
    struct TextRef {
        std::uint32_t offset = 0; // page << pageBits | offset in page
        std::uint32_t length = 0;
    };
    class TextArena;
    class StringPool;
    struct TagListPool;
    struct WorkerCache;
    using Hash = std::array<std::uint8_t, 32>;

    void resizeColumns(std::size_t rows);
    void reserveColumns(std::size_t rows);
    // The room past the rows takes small pages: merges fill it a batch at a time on the main thread.
    void spareInSmallPages();
    void storeRow(int worker, Row row, const ItemRowView& view);
    // reindex(row, before, after) keeps the value bitmaps of the column current.
    template <class T, class Reindex>
    ItemChange setColumn(
        Column<T>& column, std::span<const Row> rows, std::span<const T> values, const Reindex& reindex);
    RowBits& ratingBitsOf(int rating)
    {
        return rating >= 0 && rating <= maxIndexedRating ? m_values.ratings[std::size_t(rating)]
                                                         : m_values.otherRatings;
    }
    void storeStrings(int worker, Row row, std::string_view relativePath, std::string_view name,
        std::optional<std::string_view> type, std::optional<std::string_view> tagsJSON, std::int64_t rootID);
    void storeHash(Row row, int which, std::optional<std::string_view> text);
    // Keeps the item at row as it is for the snapshots that do not have it yet, the whole item when
    // any column may change next, else its editable columns. Requires: the write lock.
    // Inline: removals and edits call it per row, and mostly no snapshot is held.
    void keepForSnapshots(Row row, bool wholeItem)
    {
        if (!m_snapshots.empty())
            keepRowForSnapshots(row, wholeItem);
    }
    void keepRowForSnapshots(Row row, bool wholeItem);
    std::optional<QString> hash(Row row, int which) const;
    std::string_view text(TextRef ref) const;
    // Brings the value bits of row in line with its columns.
    void indexValues(Row row);
    void indexAllValues();
    void indexInsert(Row row);
    void indexErase(Row row);
    // Sized for the live rows and at least 2^minimumBits slots.
    void rebuildIndex(unsigned minimumBits = 0);
    // An empty index for this many live rows (see rebuildIndex).
    static IDIndex sizedIndex(unsigned minimumBits, std::size_t liveCount);
    void fillIndex(IDIndex& index, Row first, Row end) const;
    Row appendRow();

    Column<ItemID> m_ids;
    Column<std::int64_t> m_rootIDs;
    Column<std::uint32_t> m_flags;
    Column<std::uint8_t> m_kinds;
    Column<std::int32_t> m_ratings;
    Column<std::uint16_t> m_labelMasks;
    Column<std::int32_t> m_rotations;
    Column<std::int64_t> m_fileSizes;
    Column<double> m_createdAt;
    Column<double> m_modifiedAt;
    Column<double> m_captureDates;
    Column<double> m_durations;
    Column<std::int64_t> m_pixelWidths;
    Column<std::int64_t> m_pixelHeights;
    Column<std::int64_t> m_captureOffsets;
    Column<std::int64_t> m_sampleColors;
    Column<double> m_latitudes;
    Column<double> m_longitudes;
    Column<TextRef> m_names;
    Column<std::uint32_t> m_folders; // pool index of the relative path's folder, or of the whole path
    Column<std::uint32_t> m_types;
    Column<std::uint32_t> m_tagLists;
    Column<TextRef> m_nameKeys;
    Column<std::uint64_t> m_nameKeyPrefixes;
    Column<std::uint32_t> m_rootPathIndexes;
    Column<std::uint8_t> m_hashForms; // per hash: 0 none, 1 binary, 2 text; content low nibble, pixel high
    Column<Hash> m_contentHashes;
    Column<Hash> m_pixelHashes;
    // Hashes that are not 64 lowercase hex digits, kept as read; key: row * 2 + which.
    std::unordered_map<std::uint64_t, std::string> m_textHashes;
    std::mutex m_textHashLock;
    mutable std::shared_mutex m_changeLock;
    std::uint64_t m_changeCount = 0;
    std::uint64_t m_removalCount = 0;
    std::uint64_t m_appendCount = 0;

    std::unique_ptr<TextArena> m_arena;
    std::unique_ptr<StringPool> m_folderPool; // index 0: ""
    std::unique_ptr<StringPool> m_typePool;
    std::unique_ptr<TagListPool> m_tagListPool; // index 0: no tags
    std::unique_ptr<StringPool> m_rootPathPool;
    std::unordered_map<std::int64_t, std::uint32_t> m_rootPathOfRoot; // from the sources read at load
    std::vector<std::unique_ptr<WorkerCache>> m_workers;

    struct ValueBits {
        RowBits live;
        RowBits hidden;
        std::array<RowBits, kindCount> kinds;
        std::array<RowBits, maxIndexedRating + 1> ratings;
        RowBits otherRatings;
        std::array<RowBits, 16> labels; // index 0 unused
    };
    ValueBits m_values;
    mutable std::mutex m_foldedNamesLock;
    mutable std::unique_ptr<FoldedNames> m_foldedNames;
    mutable std::atomic<const FoldedNames*> m_foldedNamesReady = nullptr;

    // The items kept for each snapshot alive; expired ones go at the next change. Owner thread.
    struct KeptItem;
    struct KeptItems;
    mutable std::vector<std::weak_ptr<KeptItems>> m_snapshots;
    MediaItem keptItem(const KeptItem& kept) const;

    // Open addressing over rows: a slot holds a row or noRow; the key is m_ids[row].
    std::vector<Row> m_index;
    unsigned m_indexBits = 0;
    std::size_t m_indexDead = 0; // entries of dead rows, passed over by lookups
    std::size_t m_liveCount = 0;
};

class ItemLibrary::Snapshot {
public:
    // The item as it stood when the snapshot was taken; none when it was not in the library then.
    // Reads the library under its read lock, so a merge waits for one item at most.
    std::optional<MediaItem> item(ItemID id) const;
    // The items of ids as they stood, in order, those that were not in the library left out; the
    // read lock is taken once.
    std::vector<MediaItem> items(std::span<const ItemID> ids, std::vector<ItemID>* found = nullptr) const;

private:
    friend class ItemLibrary;
    std::optional<MediaItem> itemLocked(ItemID id) const;
    std::shared_ptr<const ItemLibrary> m_library;
    std::shared_ptr<const KeptItems> m_kept;
};

// Reads rows on another thread a slice at a time: read(row) runs under the library's read lock for
// each live row of the slice, then afterSlice() without it (where slow work such as looking at
// files belongs), so a merge waits for one slice at most. Stops when afterSlice() returns false.
template <class Read, class AfterSlice>
void readRowsInSlices(const ItemLibrary& library, std::span<const Row> rows, Read read, AfterSlice afterSlice)
{
    constexpr std::size_t slice = 4096;
    for (std::size_t first = 0; first < rows.size(); first += slice) {
        {
            const auto lock = library.lockForReading();
            const std::size_t end = std::min(rows.size(), first + slice);
            for (std::size_t i = first; i < end; ++i) {
                if (rows[i] < library.rowCount() && library.isLive(rows[i]))
                    read(rows[i]);
            }
        }
        if (!afterSlice())
            return;
    }
}

} // namespace Trovella
