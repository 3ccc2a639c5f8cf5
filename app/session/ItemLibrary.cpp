/*
 * Holds media items as parallel columns, one element per row, with names in an arena and repeated
 * folders, types, tag lists and root paths in pools that columns refer to by index. A load runs
 * begin, then row, label and rating for the stored items, and afterwards builds the value bitmaps
 * and the hash index from id to row, in that order. Later edits take m_changeLock for writing,
 * first record the old state for open snapshots, then keep columns, bitmaps and index in step and
 * raise m_changeCount if something changed. A removed row only loses its live mark: its place is
 * not reused, and an id that returns gets a new row.
 */
#include "ItemLibrary.h"

#include "BackgroundTask.h"
#include "ParallelMapWork.h"

#include "Branwick/FinderCollator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <unordered_set>

namespace Trovella {

namespace {

// The large blocks' alignment and the unit their mappings are rounded up to.
constexpr std::size_t hugePage = std::size_t(2) << 20;

// Bit of the flags column: the relative path is stored whole in the folder pool (it does not
// end with the name).
constexpr std::uint32_t wholePathFlag = 1u << 16;

// With is_transparent here and std::equal_to<> in the map, find takes a string_view directly;
// without either, each lookup would have to build a std::string first.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view> {}(text); }
};
using TextMap = std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>;

// Packs the first eight bytes with the first one highest, so comparing two prefixes as integers
// orders them as their bytes do. Shorter keys are padded with zeros: "ab" gives
// 0x6162000000000000. Equal prefixes decide nothing; the whole keys must then be compared.
std::uint64_t keyPrefix(std::string_view key)
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < key.size() ? std::uint8_t(key[i]) : 0u);
    return prefix;
}

// Lowercase hex digits only: any other spelling is kept as read, not normalised.
constexpr std::array<std::int8_t, 256> hexDigits = [] {
    std::array<std::int8_t, 256> table {};
    table.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        table[std::size_t(c)] = std::int8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[std::size_t(c)] = std::int8_t(c - 'a' + 10);
    return table;
}();

// The cast keeps bytes above 127 from becoming negative indexes where char is signed. Gives 0 to
// 15, or -1 for anything that is not a lowercase hex digit.
int hexValue(char c)
{
    return hexDigits[static_cast<unsigned char>(c)];
}

// Borrows the bytes without copying, so the QByteArray must outlive the view. A temporary passed
// inside a call lasts just until that whole expression ends.
std::string_view utf8View(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Label n becomes bit n, so {1, 3} gives 0b1010. Labels outside 1 to 15 are dropped and bit 0
// stays clear, the layout that label() and the label bitmaps also use.
std::uint16_t labelMask(const std::set<int>& labels)
{
    std::uint16_t mask = 0;
    for (int label : labels) {
        if (label >= 1 && label <= 15)
            mask = std::uint16_t(mask | (1u << label));
    }
    return mask;
}

} // namespace

// Texts in 1 MiB pages that never move; a reference is a page number and an offset packed in 32
// bits. Each worker fills a page of its own, so workers only meet when they take a new page. The
// first pages come from the heap; a large library's further pages are cut from large blocks.
class ItemLibrary::TextArena {
public:
    // Splits a 32-bit reference into 12 bits of page number and 20 bits of offset, which is where
    // the limit of 4096 pages comes from. Changing it moves the page size and the page limit
    // together.
    static constexpr unsigned pageBits = 20;
    static constexpr std::uint32_t pageSize = 1u << pageBits;
    static constexpr std::size_t maximumPages = std::size_t(1) << (32 - pageBits);
    static constexpr std::size_t heapPages = 8;
    static constexpr std::size_t pagesPerBlock = 8;

    // One cursor per worker, and at least one, because merges always add their texts as worker 0.
    explicit TextArena(int workers)
        : m_cursors(std::size_t(std::max(1, workers)))
    {
        // Never reallocated, so workers read their page pointers while others add pages.
        m_pages.reserve(maximumPages);
    }

    // Copies the text into the worker's current page and returns where it went. Only taking a new
    // page locks, so two threads must not use the same worker number at once. Texts are not shared
    // or freed here: a row that is merged again leaves its old name behind.
    TextRef add(int worker, std::string_view text)
    {
        // The empty text takes no room; view() answers a zero length before it looks at a page, so
        // a default reference is valid even in an arena without pages.
        if (text.empty())
            return {};
        if (text.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("text too long for the item library");
        Cursor& cursor = m_cursors[std::size_t(worker)];
        // A text longer than a page gets a page made to its own size and starts at offset 0, so
        // view() needs just the page number to find it. The cursor is left alone, and the worker
        // goes on filling its current page.
        if (text.size() > pageSize) {
            const std::uint32_t page = newPage(text.size());
            std::memcpy(m_pages[page], text.data(), text.size());
            return { page << pageBits, std::uint32_t(text.size()) };
        }
        // A text never straddles two pages; the rest of a page that is too short is given up. As
        // the text has at least one byte, the offset used below is less than pageSize and cannot
        // spill into the page number. Page 3 at offset 16 gives 0x00300010.
        if (!cursor.base || cursor.used + text.size() > pageSize) {
            cursor.page = newPage(pageSize);
            cursor.base = m_pages[cursor.page];
            cursor.used = 0;
        }
        std::memcpy(cursor.base + cursor.used, text.data(), text.size());
        const TextRef ref { (cursor.page << pageBits) | cursor.used, std::uint32_t(text.size()) };
        cursor.used += std::uint32_t(text.size());
        return ref;
    }

    // From here on texts arrive a batch at a time on the owner's thread: a huge page would be
    // zeroed whole by the write that first touches it, a stall of milliseconds inside one merge.
    void preferSmallPages()
    {
        // Covers the unused pages of the newest block; the flag makes newPage advise the blocks
        // that come later. The lock keeps m_blocks and m_blockPagesUsed consistent with a page
        // being taken.
        std::lock_guard lock(m_lock);
        m_smallPages = true;
        if (!m_blocks.empty() && m_blockPagesUsed < pagesPerBlock)
            Branwick::LargeBlock::preferSmallPages(
                m_blocks.back().data() + m_blockPagesUsed * pageSize, (pagesPerBlock - m_blockPagesUsed) * pageSize);
    }

    // Takes no lock and copies nothing. The view stays valid as long as the arena does, since
    // pages neither move nor go away before it.
    std::string_view view(TextRef ref) const
    {
        if (ref.length == 0)
            return {};
        return std::string_view(m_pages[ref.offset >> pageBits] + (ref.offset & (pageSize - 1)), ref.length);
    }

private:
    // Where one worker writes next: base is the start of its page, or null before its first text,
    // and used is the count of bytes taken in it.
    struct Cursor {
        std::uint32_t page = 0;
        char* base = nullptr;
        std::uint32_t used = 0;
    };

    // Registers a page and returns its number. Oversized pages count towards heapPages and
    // maximumPages like the others, as all share one numbering.
    std::uint32_t newPage(std::size_t size)
    {
        std::lock_guard lock(m_lock);
        // Checked before adding, because one page more would need a thirteenth bit in the
        // reference and would make m_pages reallocate under workers that are reading it.
        if (m_pages.size() == maximumPages)
            throw std::length_error("the item library's texts exceed 4 GiB");
        // Only pages of the regular size can be cut from a block, since a block is divided into
        // equal parts. The first eight pages stay on the heap, so a small library does not pay for
        // an 8 MiB block.
        if (size == pageSize && m_pages.size() >= heapPages) {
            if (m_blocks.empty() || m_blockPagesUsed == pagesPerBlock) {
                m_blocks.emplace_back(pagesPerBlock * pageSize);
                m_blockPagesUsed = 0;
                if (m_smallPages)
                    Branwick::LargeBlock::preferSmallPages(m_blocks.back().data(), pagesPerBlock * pageSize);
            }
            m_pages.push_back(m_blocks.back().data() + m_blockPagesUsed++ * pageSize);
        } else {
            m_heapPages.emplace_back(new char[size]);
            m_pages.push_back(m_heapPages.back().get());
        }
        return std::uint32_t(m_pages.size() - 1);
    }

    // Guards the page and block lists and the small-page flag. The cursors are outside it, each
    // belonging to one worker. m_heapPages and m_blocks own the memory; m_pages merely points into
    // it.
    std::mutex m_lock;
    std::vector<char*> m_pages;
    std::vector<std::unique_ptr<char[]>> m_heapPages;
    std::vector<Branwick::LargeBlock> m_blocks;
    std::size_t m_blockPagesUsed = 0;
    bool m_smallPages = false;
    std::vector<Cursor> m_cursors;
};

// Distinct texts, each stored once; index 0 is the empty text. Interning is locked; reading is
// for when nobody interns.
class ItemLibrary::StringPool {
public:
    // Claims index 0 for the empty text, which lets a zero in a column mean "none" and still be
    // read through at().
    StringPool() { intern({}); }

    // The lookup and the insertion share one lock, so two workers bringing the same new text get
    // the same index. Indexes are handed out in order of arrival and never change.
    std::uint32_t intern(std::string_view text)
    {
        std::lock_guard lock(m_lock);
        if (auto found = m_indexes.find(text); found != m_indexes.end())
            return found->second;
        const auto index = std::uint32_t(m_values.size());
        m_values.emplace_back(text);
        m_indexes.emplace(std::string(text), index);
        return index;
    }

    // The view lasts until a new text is interned: m_values may then grow, and a short text held
    // inside its std::string moves with it.
    std::string_view at(std::uint32_t index) const { return m_values[index]; }
    std::size_t size() const { return m_values.size(); }

private:
    std::mutex m_lock;
    std::vector<std::string> m_values;
    TextMap m_indexes;
};

// Distinct tag lists, keyed by their stored JSON text; index 0 is the empty list.
struct ItemLibrary::TagListPool {
    TagListPool() { lists.emplace_back(); }

    // Decodes each distinct JSON text once, under the lock. Text that decodes to no tags is
    // remembered with index 0, so it is not decoded again. Two spellings of the same tags get
    // different indexes, which means that unequal indexes do not prove unequal lists.
    std::uint32_t intern(std::string_view json)
    {
        std::lock_guard hold(lock);
        if (auto found = indexes.find(json); found != indexes.end())
            return found->second;
        auto tags = Branwick::FinderTags::decodeJSON(toQString(json));
        std::uint32_t index = 0;
        if (!tags.empty()) {
            index = std::uint32_t(lists.size());
            lists.push_back(std::move(tags));
        }
        indexes.emplace(std::string(json), index);
        return index;
    }

    std::mutex lock;
    std::vector<std::vector<Branwick::FinderTag>> lists;
    TextMap indexes;
};

// What one worker has already interned, so that most rows take no lock.
struct ItemLibrary::WorkerCache {
    TextMap folders;
    TextMap types;
    TextMap tagLists;
    // Scratch buffer for a name's sort key, kept between rows so that its memory is reused.
    std::string key;

    // Asks the worker's own map first and calls intern, which locks the shared pool, only on a
    // miss. The pool still decides the number, so caches of different workers agree on the index
    // of a text.
    template <class Intern> static std::uint32_t cached(TextMap& cache, std::string_view text, Intern intern)
    {
        if (auto found = cache.find(text); found != cache.end())
            return found->second;
        const std::uint32_t index = intern();
        cache.emplace(std::string(text), index);
        return index;
    }
};

// Makes the pools, the arena and one worker cache for an empty library, so merge works without a
// load before it. The index is still empty then; lookups answer noRow and the first inserted item
// builds it.
ItemLibrary::ItemLibrary()
{
    begin({}, 1, {});
}

// Defined here, where the arena, pool and cache types are complete, as the unique pointers need to
// destroy them.
ItemLibrary::~ItemLibrary() = default;

namespace {
// Passes the rows on to the library and keeps the manual places they carry, per worker.
class ManualOrderSink final : public StoredItemSink {
public:
    explicit ManualOrderSink(StoredItemSink& library)
        : m_library(library)
    {
    }

    void begin(std::span<const std::int64_t> ids, int workers,
        const std::vector<std::pair<std::int64_t, QString>>& roots) override
    {
        // Sized before rows arrive: each worker then appends to its own list, with no lock and no
        // resizing of the outer vector.
        m_placed.assign(std::size_t(std::max(1, workers)), {});
        m_library.begin(ids, workers, roots);
    }
    void row(int worker, std::size_t position, const ItemRowView& row) override
    {
        if (row.manualPosition)
            m_placed[std::size_t(worker)].emplace_back(*row.manualPosition, row.id);
        m_library.row(worker, position, row);
    }
    void label(std::size_t position, std::int64_t label) override { m_library.label(position, label); }
    void rating(std::size_t position, std::int64_t rating) override { m_library.rating(position, rating); }

    // Call it after the read has ended. Sorts by place and, for equal places, by id, so the result
    // does not depend on which worker read which row.
    std::vector<ItemID> order() const
    {
        std::vector<std::pair<std::int64_t, ItemID>> all;
        for (const auto& placed : m_placed)
            all.insert(all.end(), placed.begin(), placed.end());
        std::sort(all.begin(), all.end());
        std::vector<ItemID> ids;
        ids.reserve(all.size());
        for (const auto& [place, id] : all)
            ids.push_back(id);
        return ids;
    }

private:
    // Held by reference, so the library must outlive the sink.
    StoredItemSink& m_library;
    std::vector<std::vector<std::pair<std::int64_t, ItemID>>> m_placed;
};
} // namespace

// Reads the database straight into a new library, through the sink only if the caller wants the
// manual order. The bitmaps and the index are built once, after all rows are in, rather than kept
// up row by row.
std::shared_ptr<ItemLibrary> ItemLibrary::load(
    const QString& databasePath, StoredItemReadOptions options, std::vector<ItemID>* manualOrder)
{
    auto library = makeFreedInBackground<ItemLibrary>();
    if (manualOrder) {
        ManualOrderSink sink(*library);
        StoredItemReader::read(databasePath, sink, options);
        *manualOrder = sink.order();
    } else {
        StoredItemReader::read(databasePath, *library, options);
    }
    // Merges store everything as worker 0, so the caches of the other loading workers can be
    // freed. The first one stays, with the indexes it already knows.
    library->m_workers.resize(1);
    library->m_arena->preferSmallPages();
    // The index is filled from the live bits.
    library->indexAllValues();
    library->rebuildIndex();
    return library;
}

// --- Filling ---

void ItemLibrary::resizeColumns(std::size_t rows)
{
    // Columns must all have the same length, as one row number indexes them all. A new column
    // belongs in this list and in the matching ones of spareInSmallPages, reserveColumns and
    // begin; left out here, it would be read past its end.
    auto size = [rows](auto&... columns) { (columns.resize(rows), ...); };
    size(m_ids, m_rootIDs, m_flags, m_kinds, m_ratings, m_labelMasks, m_rotations, m_fileSizes, m_createdAt,
        m_modifiedAt, m_captureDates, m_durations, m_pixelWidths, m_pixelHeights, m_captureOffsets, m_sampleColors,
        m_latitudes, m_longitudes, m_names, m_folders, m_types, m_tagLists, m_nameKeys, m_nameKeyPrefixes,
        m_rootPathIndexes, m_hashForms, m_contentHashes, m_pixelHashes);
}

void ItemLibrary::spareInSmallPages()
{
    const auto spareOf = [](auto& column) {
        // Smaller columns come from malloc, whose pages are not ours to advise.
        const std::size_t element = sizeof(*column.data());
        // Measures the capacity and not the size: the part being advised is the one reserved
        // beyond the rows.
        const std::size_t bytes = column.capacity() * element;
        if (bytes < Branwick::LargeBlock::threshold)
            return;
        // Up to the end of the block's mapping, which is whole huge pages: the last one is ours
        // whole, though the capacity ends inside it, and left huge it would be zeroed 2 MiB at a
        // time by the merge that first reaches it.
        const std::size_t mapped = (bytes + hugePage - 1) & ~(hugePage - 1);
        // The rows in use keep their pages; the advice runs from the first unused byte to the end
        // of the mapping. With 3 MiB of capacity and 1 MiB in use, the mapping is rounded up to 4
        // MiB and the last 3 MiB are advised.
        const std::size_t used = column.size() * element;
        if (used < mapped)
            Branwick::LargeBlock::preferSmallPages(reinterpret_cast<char*>(column.data()) + used, mapped - used);
    };
    const auto spare = [&](auto&... columns) { (spareOf(columns), ...); };
    spare(m_ids, m_rootIDs, m_flags, m_kinds, m_ratings, m_labelMasks, m_rotations, m_fileSizes, m_createdAt,
        m_modifiedAt, m_captureDates, m_durations, m_pixelWidths, m_pixelHeights, m_captureOffsets, m_sampleColors,
        m_latitudes, m_longitudes, m_names, m_folders, m_types, m_tagLists, m_nameKeys, m_nameKeyPrefixes,
        m_rootPathIndexes, m_hashForms, m_contentHashes, m_pixelHashes);
}

void ItemLibrary::reserveColumns(std::size_t rows)
{
    // Changes capacity alone, so the rows and their number stay as they are.
    auto reserve = [rows](auto&... columns) { (columns.reserve(rows), ...); };
    reserve(m_ids, m_rootIDs, m_flags, m_kinds, m_ratings, m_labelMasks, m_rotations, m_fileSizes, m_createdAt,
        m_modifiedAt, m_captureDates, m_durations, m_pixelWidths, m_pixelHeights, m_captureOffsets, m_sampleColors,
        m_latitudes, m_longitudes, m_names, m_folders, m_types, m_tagLists, m_nameKeys, m_nameKeyPrefixes,
        m_rootPathIndexes, m_hashForms, m_contentHashes, m_pixelHashes);
}

void ItemLibrary::begin(
    std::span<const std::int64_t> ids, int workers, const std::vector<std::pair<std::int64_t, QString>>& roots)
{
    // Swapping with an empty column gives the memory back at once, where clear() would keep the
    // capacity of the previous load.
    const auto clear = [](auto&... columns) { (std::decay_t<decltype(columns)>().swap(columns), ...); };
    clear(m_ids, m_rootIDs, m_flags, m_kinds, m_ratings, m_labelMasks, m_rotations, m_fileSizes, m_createdAt,
        m_modifiedAt, m_captureDates, m_durations, m_pixelWidths, m_pixelHeights, m_captureOffsets, m_sampleColors,
        m_latitudes, m_longitudes, m_names, m_folders, m_types, m_tagLists, m_nameKeys, m_nameKeyPrefixes,
        m_rootPathIndexes, m_hashForms, m_contentHashes, m_pixelHashes);
    // These texts are keyed by row number, so they must go together with the rows; a new row would
    // otherwise share a key with an old text.
    m_textHashes.clear();
    m_index.clear();
    m_indexBits = 0;
    m_indexDead = 0;
    m_values = {};
    // The published pointer refers to the object that m_foldedNames owns, so it is withdrawn
    // before that object is destroyed.
    m_foldedNamesReady = nullptr;
    m_foldedNames.reset();
    // A fresh arena and fresh pools, because the text references and indexes in the dropped
    // columns were the only ones pointing into the old ones.
    m_arena = std::make_unique<TextArena>(workers);
    // With no rows to load, texts can arrive only through merges, so small pages are preferred
    // from the start.
    if (ids.empty())
        m_arena->preferSmallPages();
    m_folderPool = std::make_unique<StringPool>();
    m_typePool = std::make_unique<StringPool>();
    m_tagListPool = std::make_unique<TagListPool>();
    m_rootPathPool = std::make_unique<StringPool>();
    m_rootPathOfRoot.clear();
    // The pool copies the path before the temporary UTF-8 bytes go away. Workers only look roots
    // up in this map while rows are stored, so it must be filled before the first row.
    for (const auto& [id, path] : roots)
        m_rootPathOfRoot[id] = m_rootPathPool->intern(utf8View(path.toUtf8()));
    m_workers.clear();
    for (int worker = 0; worker < std::max(1, workers); ++worker)
        m_workers.push_back(std::make_unique<WorkerCache>());

    // Room to double without moving: growing past the loaded size would copy every column on the
    // main thread at the first import batch. Reserved pages stay untouched until rows use them.
    reserveColumns(ids.size() + std::max<std::size_t>(ids.size(), 4096));
    // Follows the reserve, so the columns do not move again, and precedes the advice, which starts
    // where the rows end. For 100 ids there is room for 4296 rows, for a million ids room for two
    // million.
    resizeColumns(ids.size());
    spareInSmallPages();
    std::copy(ids.begin(), ids.end(), m_ids.begin());
    // Labels and ratings arrive apart from their rows, so they start cleared.
    std::fill(m_labelMasks.begin(), m_labelMasks.end(), std::uint16_t(0));
    std::fill(m_ratings.begin(), m_ratings.end(), 0);
    // Counts the ids as live ahead of their rows; storeRow sets the live flag of each one. The
    // count is therefore right once a row has come for every position.
    m_liveCount = ids.size();
}

void ItemLibrary::row(int worker, std::size_t position, const ItemRowView& view)
{
    // The position in the id list is the row number. Workers given different positions write
    // different elements and need no lock for the columns.
    storeRow(worker, Row(position), view);
}

// Called once per label of an item and adds a bit each time: labels 2 and 5 leave 0b100100. Labels
// outside 1 to 15 are ignored.
void ItemLibrary::label(std::size_t position, std::int64_t label)
{
    if (label >= 1 && label <= 15)
        m_labelMasks[position] = std::uint16_t(m_labelMasks[position] | (1u << label));
}

// Replaces what was there, so the last rating given for a position counts. The value is narrowed
// to 32 bits.
void ItemLibrary::rating(std::size_t position, std::int64_t rating)
{
    m_ratings[position] = std::int32_t(rating);
}

// Writes the columns of one row except its labels and rating, which the callers set on their own.
// It does not touch the bitmaps or the id index; a merge must call indexValues afterwards, and a
// load builds them at the end.
void ItemLibrary::storeRow(int worker, Row row, const ItemRowView& view)
{
    std::uint32_t flags = ItemFlag::live;
    // Keeps an optional value as a plain number plus a flag. An absent value is stored as zero
    // with its flag clear, so a real 0 still differs from "unknown", and no stale number is left
    // in a row that is rewritten.
    auto take = [&flags]<class T>(const std::optional<T>& value, std::uint32_t flag) -> T {
        if (!value)
            return T {};
        flags |= flag;
        return *value;
    };
    m_ids[row] = view.id;
    m_rootIDs[row] = view.rootID;
    // A raw kind that mediaKindFromRaw does not know is stored as an image, so the column holds
    // only known kinds.
    m_kinds[row]
        = std::uint8_t(Branwick::rawValue(Branwick::mediaKindFromRaw(view.kind).value_or(Branwick::MediaKind::image)));
    m_rotations[row] = std::int32_t(view.rotation);
    m_fileSizes[row] = take(view.fileSize, ItemFlag::hasFileSize);
    m_createdAt[row] = take(view.createdAt, ItemFlag::hasCreatedAt);
    m_modifiedAt[row] = take(view.modifiedAt, ItemFlag::hasModifiedAt);
    m_pixelWidths[row] = take(view.pixelWidth, ItemFlag::hasPixelWidth);
    m_pixelHeights[row] = take(view.pixelHeight, ItemFlag::hasPixelHeight);
    m_durations[row] = take(view.duration, ItemFlag::hasDuration);
    m_captureDates[row] = take(view.captureDate, ItemFlag::hasCaptureDate);
    m_captureOffsets[row] = take(view.captureOffset, ItemFlag::hasCaptureOffset);
    m_sampleColors[row] = take(view.sampleColor, ItemFlag::hasSampleColor);
    m_latitudes[row] = take(view.latitude, ItemFlag::hasLatitude);
    m_longitudes[row] = take(view.longitude, ItemFlag::hasLongitude);
    if (view.isMissing)
        flags |= ItemFlag::missing;
    if (view.isHidden)
        flags |= ItemFlag::hidden;
    // Must come before storeStrings, which adds its own bits to the stored flags in place; written
    // later, this line would erase them.
    m_flags[row] = flags;
    storeStrings(worker, row, view.relativePath, view.name, view.contentTypeIdentifier, view.tagsJSON, view.rootID);
    // Both hashes start as absent. Old bytes may remain in the hash columns of a rewritten row,
    // but they are not read while the form says 0.
    m_hashForms[row] = 0;
    storeHash(row, 0, view.contentHash);
    storeHash(row, 1, view.pixelHash);
}

// Splits the path into a shared folder and the name, so that items of one folder store its text
// once, and interns the type and tags. The row's flags must already be set. relativePath and
// relativePathUtf8 undo the split by the same flags.
void ItemLibrary::storeStrings(int worker, Row row, std::string_view relativePath, std::string_view name,
    std::optional<std::string_view> type, std::optional<std::string_view> tagsJSON, std::int64_t rootID)
{
    WorkerCache& cache = *m_workers[std::size_t(worker)];
    std::uint32_t& flags = m_flags[row];
    // These three bits are decided anew below; they are cleared so that nothing remains if the row
    // is stored again.
    flags &= ~(ItemFlag::looseFile | wholePathFlag | ItemFlag::hasTypeIdentifier);
    m_names[row] = m_arena->add(worker, name);

    std::uint32_t folder = 0;
    // An empty path marks a loose file, and a path equal to the name leaves folder 0 without a
    // flag. "trip/a.jpg" with the name "a.jpg" keeps the folder "trip"; with the name "b.jpg" the
    // path is kept whole.
    if (relativePath.empty()) {
        flags |= ItemFlag::looseFile;
    } else if (relativePath != name) {
        std::string_view folderText = relativePath;
        // The size test asks for at least one character before the slash. "/a.jpg" would leave an
        // empty folder, which reads back as the bare "a.jpg", so that path is stored whole
        // instead.
        if (relativePath.size() > name.size() + 1 && relativePath.ends_with(name)
            && relativePath[relativePath.size() - name.size() - 1] == '/') {
            folderText = relativePath.substr(0, relativePath.size() - name.size() - 1);
        } else {
            flags |= wholePathFlag;
        }
        folder = WorkerCache::cached(cache.folders, folderText, [&] { return m_folderPool->intern(folderText); });
    }
    m_folders[row] = folder;

    m_types[row] = 0;
    // The flag tells an empty type from a missing one, since both have index 0.
    if (type) {
        flags |= ItemFlag::hasTypeIdentifier;
        m_types[row] = WorkerCache::cached(cache.types, *type, [&] { return m_typePool->intern(*type); });
    }
    m_tagLists[row] = 0;
    // Missing and empty JSON both stand for the empty list, index 0, without asking the pool.
    if (tagsJSON && !tagsJSON->empty())
        m_tagLists[row]
            = WorkerCache::cached(cache.tagLists, *tagsJSON, [&] { return m_tagListPool->intern(*tagsJSON); });

    // An item whose root is not among those given to begin gets the empty root path. merge
    // replaces this index with the item's own path right after storing the row.
    const auto root = m_rootPathOfRoot.find(rootID);
    m_rootPathIndexes[row] = root == m_rootPathOfRoot.end() ? 0 : root->second;

    // clear() keeps the buffer's memory for the next name. The collator is the calling thread's
    // own, so workers make keys side by side.
    cache.key.clear();
    Branwick::FinderCollator::forThisThread().appendSortKeyUtf8(name, cache.key);
    m_nameKeys[row] = m_arena->add(worker, cache.key);
    // Sits in a packed column so that a sort can decide most unequal names by one integer, without
    // following the reference into the arena.
    m_nameKeyPrefixes[row] = keyPrefix(cache.key);
}

// Each hash has four bits of form in m_hashForms, the content hash (0) the low ones and the pixel
// hash (1) the high ones. 0 means absent, 1 means 32 packed bytes, 2 means text kept as read. A
// packed content hash beside a textual pixel hash gives 0x21.
void ItemLibrary::storeHash(Row row, int which, std::optional<std::string_view> text)
{
    const int shift = which * 4;
    m_hashForms[row] = std::uint8_t(m_hashForms[row] & ~(0xF << shift));
    if (!text)
        return;
    Hash& bytes = which == 0 ? m_contentHashes[row] : m_pixelHashes[row];
    bool canonical = text->size() == 64;
    // Ends at the first character that is not a lowercase hex digit. Bytes already written by then
    // do no harm, since form 2 makes hash() read the text instead.
    for (std::size_t i = 0; canonical && i < 32; ++i) {
        const int high = hexValue((*text)[2 * i]);
        const int low = hexValue((*text)[2 * i + 1]);
        canonical = high >= 0 && low >= 0;
        bytes[i] = std::uint8_t(high << 4 | low);
    }
    if (canonical) {
        m_hashForms[row] = std::uint8_t(m_hashForms[row] | (1 << shift));
        return;
    }
    m_hashForms[row] = std::uint8_t(m_hashForms[row] | (2 << shift));
    // Unlike the columns, this map is shared between workers, hence the lock. The key joins row
    // and kind of hash: the pixel hash of row 7 is at 15.
    std::lock_guard lock(m_textHashLock);
    m_textHashes[std::uint64_t(row) * 2 + std::uint64_t(which)] = std::string(*text);
}

// Gives back the text that was stored. The packed form can be spelled out in lowercase because
// storeHash packs no other spelling, so nothing is lost by it.
std::optional<QString> ItemLibrary::hash(Row row, int which) const
{
    const int form = (m_hashForms[row] >> (which * 4)) & 0xF;
    if (form == 0)
        return std::nullopt;
    if (form == 2) {
        const auto found = m_textHashes.find(std::uint64_t(row) * 2 + std::uint64_t(which));
        return found == m_textHashes.end() ? QString() : toQString(found->second);
    }
    static const char digits[] = "0123456789abcdef";
    const Hash& bytes = which == 0 ? m_contentHashes[row] : m_pixelHashes[row];
    char text[64];
    for (std::size_t i = 0; i < 32; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    return QString::fromLatin1(text, 64);
}

// --- Index ---

namespace {
// The multiplication spreads neighbouring ids over the table, and the top bits, which depend on
// the whole id, choose the slot. bits must be at least 1, since a shift by 64 is undefined;
// sizedIndex gives 4 or more.
std::size_t slotOf(ItemID id, unsigned bits)
{
    return std::size_t((std::uint64_t(id) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
} // namespace

// Makes the table from the live rows alone, so the entries of removed items vanish and their count
// returns to zero. m_liveCount and the live bits must be up to date, and no reader may be looking
// things up meanwhile.
void ItemLibrary::rebuildIndex(unsigned minimumBits)
{
    IDIndex index = sizedIndex(minimumBits, m_liveCount);
    fillIndex(index, 0, rowCount());
    m_index = std::move(index.slots);
    m_indexBits = index.bits;
    m_indexDead = 0;
}

// Chooses a power of two above twice the live count, and at least 16 slots: 100 items need 201 and
// get 256. Empty slots are thus always left, which is what ends a probe. minimumBits keeps a table
// from shrinking below a given size.
ItemLibrary::IDIndex ItemLibrary::sizedIndex(unsigned minimumBits, std::size_t liveCount)
{
    IDIndex index;
    unsigned bits = std::max(4u, minimumBits);
    while ((std::size_t(1) << bits) < liveCount * 2 + 1)
        ++bits;
    index.bits = bits;
    index.slots.assign(std::size_t(1) << bits, noRow);
    return index;
}

void ItemLibrary::fillIndex(IDIndex& index, Row first, Row end) const
{
    // Works as a wrap-around because the slot count is a power of two.
    const std::size_t mask = index.slots.size() - 1;
    // The live bits are a sixteenth of the flags' bytes to read; the ids are read in row order.
    const RowBits& live = m_values.live;
    for (Row row = first; row < end; ++row) {
        if (!live.test(row))
            continue;
        std::size_t slot = slotOf(m_ids[row], index.bits);
        // Linear probing: a taken slot sends the row to the next one. Ids are not compared, so the
        // live rows must have distinct ids, which merge ensures by looking each id up first.
        while (index.slots[slot] != noRow)
            slot = (slot + 1) & mask;
        index.slots[slot] = row;
    }
}

// Builds a new index beside the one in use, holding the read lock only for short stretches so that
// changes can get in between. Gives nothing if a change did get in, as the table would mix two
// states; the caller may simply try again.
std::optional<ItemLibrary::IDIndex> ItemLibrary::makeIndex() const
{
    unsigned bits = 0;
    std::size_t liveCount = 0;
    std::uint64_t changeCount = 0;
    {
        // The three values must belong to one state, so they are read under a single lock.
        const auto lock = lockForReading();
        bits = m_indexBits;
        liveCount = m_liveCount;
        changeCount = m_changeCount;
    }
    // Its memory is written outside the lock; a change meanwhile shows in the count.
    IDIndex index = sizedIndex(bits, liveCount);
    index.changeCount = changeCount;
    constexpr std::size_t slice = 65536;
    // 100,000 rows take two turns, 0 to 65,536 and on to 100,000. The lock is released at the end
    // of each turn, and the count is checked again before more rows are read.
    for (std::size_t first = 0;; first += slice) {
        const auto lock = lockForReading();
        if (m_changeCount != index.changeCount)
            return std::nullopt;
        const std::size_t end = std::min<std::size_t>(rowCount(), first + slice);
        fillIndex(index, Row(std::min<std::size_t>(first, end)), Row(end));
        if (end == rowCount())
            return index;
    }
}

// Puts a table from makeIndex to use, if the library has not changed since. The old slots are
// returned rather than dropped, so their memory is not freed while the write lock is held.
// m_changeCount stays, because no item changed.
std::optional<std::vector<Row>> ItemLibrary::adoptIndex(IDIndex index)
{
    const std::unique_lock lock(m_changeLock);
    if (index.changeCount != m_changeCount || index.slots.empty())
        return std::nullopt;
    m_indexBits = index.bits;
    m_indexDead = 0;
    return std::exchange(m_index, std::move(index.slots));
}

// Adds a row whose id has no live entry yet. The caller must have made sure that a slot is free,
// as merge does by its load limits, or the probe would not end. Taking over a dead entry keeps the
// slot occupied, so the probe runs through it stay whole.
void ItemLibrary::indexInsert(Row row)
{
    const std::size_t mask = m_index.size() - 1;
    std::size_t slot = slotOf(m_ids[row], m_indexBits);
    // A removed item's entry is taken over: its row is dead for good.
    for (; m_index[slot] != noRow; slot = (slot + 1) & mask) {
        if (!m_values.live.test(m_index[slot])) {
            --m_indexDead;
            break;
        }
    }
    m_index[slot] = row;
}

void ItemLibrary::indexErase(Row row)
{
    const std::size_t mask = m_index.size() - 1;
    std::size_t hole = slotOf(m_ids[row], m_indexBits);
    // Looks for the row itself and not for its id, since a dead entry with the same id may stand
    // earlier in the run.
    while (m_index[hole] != row) {
        if (m_index[hole] == noRow)
            return;
        hole = (hole + 1) & mask;
    }
    // Backward shift: later entries of the probe run move into the hole when their home allows.
    std::size_t next = hole;
    // Simply emptying the slot would cut the run, and lookups would stop before reaching entries
    // behind it. Ids of dead rows stay in their column, so dead entries are moved like live ones.
    for (;;) {
        next = (next + 1) & mask;
        if (m_index[next] == noRow)
            break;
        const std::size_t home = slotOf(m_ids[m_index[next]], m_indexBits);
        // An entry stays if its home lies after the hole and no later than its own slot, counted
        // around the end of the table. With the hole at 3 and the entry at 5, home 4 stays and
        // home 3 moves. With 16 slots, the hole at 14 and the entry at 1, home 15 stays.
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays)
            continue;
        m_index[hole] = m_index[next];
        hole = next;
    }
    m_index[hole] = noRow;
}

// Finds live items only. After a removal and a new merge the same id can have a dead entry and a
// live one, so a dead match does not end the search; an empty slot does.
Row ItemLibrary::rowOf(ItemID id) const
{
    if (m_index.empty())
        return noRow;
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t slot = slotOf(id, m_indexBits);; slot = (slot + 1) & mask) {
        const Row row = m_index[slot];
        if (row == noRow)
            return noRow;
        // Entries of removed items stay until the index is made again; the live bits are small
        // enough to stay in the cache.
        if (m_ids[row] == id && m_values.live.test(row))
            return row;
    }
}

// Writes one row per id, in the order of the ids, and noRow for unknown ones; the caller provides
// room for count rows. The prefetches guess at the home slot, while rowOf still does the full
// probe, so a wrong guess costs time but not correctness.
void ItemLibrary::rowsOf(const ItemID* ids, std::size_t count, Row* rows) const
{
    if (m_index.empty()) {
        std::fill(rows, rows + count, noRow);
        return;
    }
    // Each lookup is two misses at random places (slot, then id); a batch asks for all its slots,
    // then for all its ids, before reading any.
    constexpr std::size_t batch = 16;
    std::array<std::size_t, batch> slots;
    for (std::size_t first = 0; first < count; first += batch) {
        const std::size_t n = std::min(batch, count - first);
        for (std::size_t i = 0; i < n; ++i) {
            slots[i] = slotOf(ids[first + i], m_indexBits);
            __builtin_prefetch(&m_index[slots[i]]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            // noRow is no valid index into the ids, so an empty home slot asks for nothing.
            if (const Row row = m_index[slots[i]]; row != noRow)
                __builtin_prefetch(&m_ids[row]);
        }
        for (std::size_t i = 0; i < n; ++i)
            rows[first + i] = rowOf(ids[first + i]);
    }
}

std::vector<Row> ItemLibrary::liveRows() const
{
    // Gives the rows in ascending order, leaving out those of removed items.
    std::vector<Row> rows;
    rows.reserve(rowListCapacity(m_liveCount));
    for (Row row = 0; row < rowCount(); ++row) {
        if (isLive(row))
            rows.push_back(row);
    }
    return rows;
}

// --- Reading ---

std::string_view ItemLibrary::text(TextRef ref) const
{
    return m_arena->view(ref);
}

std::string_view ItemLibrary::nameUtf8(Row row) const
{
    return text(m_names[row]);
}

QString ItemLibrary::name(Row row) const
{
    return toQString(nameUtf8(row));
}

// Puts together what storeStrings took apart: empty for a loose file, the folder text itself if
// the path was kept whole, the bare name without a folder, otherwise folder, slash and name.
QString ItemLibrary::relativePath(Row row) const
{
    const std::uint32_t flags = m_flags[row];
    if (flags & ItemFlag::looseFile)
        return QString();
    const std::string_view folder = m_folderPool->at(m_folders[row]);
    if (flags & wholePathFlag)
        return toQString(folder);
    if (folder.empty())
        return name(row);
    std::string path;
    path.reserve(folder.size() + 1 + m_names[row].length);
    path.append(folder).append(1, '/').append(nameUtf8(row));
    return toQString(path);
}

// The same path in up to three pieces, so that a caller can read it without building a string:
// "trip", "/", "a.jpg". Unused pieces are empty. The views point into the pool and the arena, so
// the pool's limit on reading while texts are interned holds here too.
std::array<std::string_view, 3> ItemLibrary::relativePathUtf8(Row row) const
{
    const std::uint32_t flags = m_flags[row];
    if (flags & ItemFlag::looseFile)
        return {};
    const std::string_view folder = m_folderPool->at(m_folders[row]);
    if (flags & wholePathFlag)
        return { folder, {}, {} };
    if (folder.empty())
        return { nameUtf8(row), {}, {} };
    return { folder, "/", nameUtf8(row) };
}

std::string_view ItemLibrary::rootPathUtf8(Row row) const
{
    return m_rootPathPool->at(m_rootPathIndexes[row]);
}

// The reference holds until a new tag list is interned, which may move the lists.
const std::vector<Branwick::FinderTag>& ItemLibrary::tagList(std::uint32_t index) const
{
    return m_tagListPool->lists[index];
}

std::size_t ItemLibrary::tagListCount() const
{
    // Includes the empty list at index 0, so valid indexes run from 0 to one less than this.
    return m_tagListPool->lists.size();
}

std::size_t ItemLibrary::typeCount() const
{
    // The empty text at index 0 is counted too.
    return m_typePool->size();
}

QString ItemLibrary::typeIdentifier(std::uint32_t index) const
{
    return toQString(m_typePool->at(index));
}

std::string_view ItemLibrary::nameSortKey(Row row) const
{
    return text(m_nameKeys[row]);
}

// Builds a full copy of one row, the reverse of storeRow. It does not ask whether the row is live:
// the columns of a removed row are still readable, and keptItem depends on that to restore items
// for snapshots.
MediaItem ItemLibrary::item(Row row) const
{
    const std::uint32_t flags = m_flags[row];
    // The flag decides and not the number, since an absent value is stored as zero as well.
    auto optional = [flags](std::uint32_t flag, auto value) {
        return (flags & flag) ? std::optional<decltype(value)>(value) : std::nullopt;
    };
    auto date = [flags](std::uint32_t flag, double seconds) {
        return (flags & flag) ? std::optional<Branwick::Date>(Branwick::Date { seconds }) : std::nullopt;
    };
    MediaItem item;
    item.id = m_ids[row];
    item.rootID = m_rootIDs[row];
    item.relativePath = relativePath(row);
    item.name = name(row);
    item.kind = Branwick::mediaKindFromRaw(m_kinds[row]).value_or(Branwick::MediaKind::image);
    if (flags & ItemFlag::hasTypeIdentifier)
        item.contentTypeIdentifier = typeIdentifier(m_types[row]);
    item.fileSize = optional(ItemFlag::hasFileSize, m_fileSizes[row]);
    item.createdAt = date(ItemFlag::hasCreatedAt, m_createdAt[row]);
    item.modifiedAt = date(ItemFlag::hasModifiedAt, m_modifiedAt[row]);
    item.pixelWidth = optional(ItemFlag::hasPixelWidth, m_pixelWidths[row]);
    item.pixelHeight = optional(ItemFlag::hasPixelHeight, m_pixelHeights[row]);
    item.duration = optional(ItemFlag::hasDuration, m_durations[row]);
    item.captureDate = date(ItemFlag::hasCaptureDate, m_captureDates[row]);
    item.captureOffset = optional(ItemFlag::hasCaptureOffset, m_captureOffsets[row]);
    item.isMissing = (flags & ItemFlag::missing) != 0;
    item.rotation = m_rotations[row];
    item.tags = tagList(m_tagLists[row]);
    item.isHidden = (flags & ItemFlag::hidden) != 0;
    item.contentHash = hash(row, 0);
    item.pixelHash = hash(row, 1);
    for (int label = 1; label <= 15; ++label) {
        if (m_labelMasks[row] & (1u << label))
            item.labels.insert(label);
    }
    item.rating = m_ratings[row];
    item.sampleColor = optional(ItemFlag::hasSampleColor, m_sampleColors[row]);
    item.latitude = optional(ItemFlag::hasLatitude, m_latitudes[row]);
    item.longitude = optional(ItemFlag::hasLongitude, m_longitudes[row]);
    item.rootPath = toQString(m_rootPathPool->at(m_rootPathIndexes[row]));
    return item;
}

// Goes through rowOf, so a removed or unknown id gives nothing, in contrast to the overload that
// takes a row.
std::optional<MediaItem> ItemLibrary::item(ItemID id) const
{
    const Row row = rowOf(id);
    if (row == noRow)
        return std::nullopt;
    return item(row);
}

bool ItemLibrary::sameItem(Row row, const ItemLibrary& other, Row o) const
{
    // Absent values are stored as zero, so whole columns compare without looking at the flags.
    const bool numbers = m_ids[row] == other.m_ids[o] && m_rootIDs[row] == other.m_rootIDs[o]
        && m_flags[row] == other.m_flags[o] && m_kinds[row] == other.m_kinds[o] && m_ratings[row] == other.m_ratings[o]
        && m_labelMasks[row] == other.m_labelMasks[o] && m_rotations[row] == other.m_rotations[o]
        && m_fileSizes[row] == other.m_fileSizes[o] && m_createdAt[row] == other.m_createdAt[o]
        && m_modifiedAt[row] == other.m_modifiedAt[o] && m_captureDates[row] == other.m_captureDates[o]
        && m_durations[row] == other.m_durations[o] && m_pixelWidths[row] == other.m_pixelWidths[o]
        && m_pixelHeights[row] == other.m_pixelHeights[o] && m_captureOffsets[row] == other.m_captureOffsets[o]
        && m_sampleColors[row] == other.m_sampleColors[o] && m_latitudes[row] == other.m_latitudes[o]
        && m_longitudes[row] == other.m_longitudes[o];
    if (!numbers)
        return false;
    // Each library numbers its pooled texts in its own order of arrival, so the texts are compared
    // and not the indexes. The number columns come first because they settle most differences
    // without following a reference.
    if (nameUtf8(row) != other.nameUtf8(o)
        || m_folderPool->at(m_folders[row]) != other.m_folderPool->at(other.m_folders[o])
        || m_typePool->at(m_types[row]) != other.m_typePool->at(other.m_types[o])
        || m_rootPathPool->at(m_rootPathIndexes[row]) != other.m_rootPathPool->at(other.m_rootPathIndexes[o]))
        return false;
    if (tagList(m_tagLists[row]) != other.tagList(other.m_tagLists[o]))
        return false;
    return hash(row, 0) == other.hash(o, 0) && hash(row, 1) == other.hash(o, 1);
}

bool ItemLibrary::sameItems(const ItemLibrary& other) const
{
    if (size() != other.size())
        return false;
    // The two libraries may hold the items at different rows, so each counterpart is looked up by
    // id. Since live ids are distinct, equal sizes and a match for every live row mean that
    // neither side has an extra item.
    for (Row row = 0; row < rowCount(); ++row) {
        if (!isLive(row))
            continue;
        const Row o = other.rowOf(m_ids[row]);
        if (o == noRow || !sameItem(row, other, o))
            return false;
    }
    return true;
}

// Stricter than sameItems: the rows must agree as well. Answers nothing if this library is no
// longer at the given change count. Only this library is locked, so the other one must not change
// during the call.
std::optional<bool> ItemLibrary::sameRowsAndItemsAt(std::uint64_t changes, const ItemLibrary& other) const
{
    constexpr Row slice = 8192;
    // The lock is given up between slices of 8192 rows so that a change need not wait for the
    // whole comparison. 10,000 rows take two slices, and a third turn finds no rows left and
    // answers true.
    for (Row first = 0;; first += slice) {
        const auto lock = lockForReading();
        if (m_changeCount != changes)
            return std::nullopt;
        if (first == 0 && (rowCount() != other.rowCount() || size() != other.size()))
            return false;
        if (first >= rowCount())
            return true;
        const Row end = std::min<Row>(rowCount(), first + slice);
        // The live marks and ids of the slice are compared first, before any text is followed. Ids
        // of removed rows have to match too.
        for (Row row = first; row < end; ++row) {
            if (isLive(row) != other.isLive(row) || m_ids[row] != other.m_ids[row])
                return false;
        }
        // Same live ids at the same rows: an item's counterpart is the one at its own row.
        for (Row row = first; row < end; ++row) {
            if (isLive(row) && !sameItem(row, other, row))
                return false;
        }
    }
}

// --- Values by row ---

void ItemLibrary::indexValues(Row row)
{
    // Assigns each bit either way, because a merged row may have had other values before. The
    // bitmaps must already reach this row, which appendRow sees to.
    const std::uint32_t flags = m_flags[row];
    m_values.live.assign(row, (flags & ItemFlag::live) != 0);
    m_values.hidden.assign(row, (flags & ItemFlag::hidden) != 0);
    for (int kind = 0; kind < kindCount; ++kind)
        m_values.kinds[std::size_t(kind)].assign(row, m_kinds[row] == kind);
    const int rating = m_ratings[row];
    for (int value = 0; value <= maxIndexedRating; ++value)
        m_values.ratings[std::size_t(value)].assign(row, rating == value);
    // Ratings outside 0 to maxIndexedRating share this one bitmap, so each row is in exactly one
    // rating bitmap.
    m_values.otherRatings.assign(row, rating < 0 || rating > maxIndexedRating);
    for (int label = 1; label < 16; ++label)
        m_values.labels[std::size_t(label)].assign(row, (m_labelMasks[row] >> label & 1u) != 0);
}

// The bulk form of indexValues for a finished load. The bitmaps are made anew, so bits need only
// be set, and the bitmaps a row does not belong to are not touched.
void ItemLibrary::indexAllValues()
{
    const std::size_t rows = rowCount();
    // Room to double, as the columns have.
    const auto make = [rows](RowBits& bits) {
        bits = RowBits(rows);
        bits.reserve(2 * rows);
    };
    make(m_values.live);
    make(m_values.hidden);
    for (RowBits& bits : m_values.kinds)
        make(bits);
    for (RowBits& bits : m_values.ratings)
        make(bits);
    make(m_values.otherRatings);
    for (RowBits& bits : m_values.labels)
        make(bits);
    for (Row row = 0; row < rows; ++row) {
        const std::uint32_t flags = m_flags[row];
        if (flags & ItemFlag::live)
            m_values.live.set(row);
        if (flags & ItemFlag::hidden)
            m_values.hidden.set(row);
        if (m_kinds[row] < kindCount)
            m_values.kinds[m_kinds[row]].set(row);
        const int rating = m_ratings[row];
        if (rating >= 0 && rating <= maxIndexedRating)
            m_values.ratings[std::size_t(rating)].set(row);
        else
            m_values.otherRatings.set(row);
        // Visits just the labels that are set: each step takes the lowest bit and clears it, so
        // 0b1010 gives labels 1 and 3. Bit 0 is masked off because it is no label.
        for (unsigned mask = m_labelMasks[row] & 0xFFFEu; mask != 0; mask &= mask - 1)
            m_values.labels[std::size_t(std::countr_zero(mask))].set(row);
    }
}

// Null until makeFoldedNames has run. The acquire pairs with the release store there, so a thread
// that sees the pointer also sees the finished names.
const FoldedNames* ItemLibrary::foldedNames() const
{
    return m_foldedNamesReady.load(std::memory_order_acquire);
}

// Built on first demand, and by one thread if several ask at once. Only m_foldedNamesLock is taken
// here, so the caller must keep the rows from changing while the names are read.
const FoldedNames& ItemLibrary::makeFoldedNames() const
{
    if (const FoldedNames* names = foldedNames())
        return *names;
    const std::lock_guard lock(m_foldedNamesLock);
    // Checked again under the lock, as another thread may have built the names while this one
    // waited.
    if (!m_foldedNames) {
        m_foldedNames
            = std::make_unique<FoldedNames>(FoldedNames::build(rowCount(), [this](Row row) { return nameUtf8(row); }));
        // Published only when complete; from then on callers take the short way above without
        // locking.
        m_foldedNamesReady.store(m_foldedNames.get(), std::memory_order_release);
    }
    return *m_foldedNames;
}

// --- Snapshots ---

// How an item stood before its first change since a snapshot. Edits of labels, ratings, rotations
// and flags, and removals, change only these columns of a live row (a removed row's columns do not
// change again), so keeping them is enough; a merge, which may change any column, keeps the whole
// item.
struct ItemLibrary::KeptItem {
    // The flags tell whether the item was live, missing or hidden at the time. whole is filled
    // only once a merge is about to rewrite the row.
    Row row = noRow;
    std::uint32_t flags = 0;
    std::uint16_t labelMask = 0;
    std::int32_t rating = 0;
    std::int32_t rotation = 0;
    std::optional<MediaItem> whole;
};

struct ItemLibrary::KeptItems {
    Row rowCount = 0; // rows from here on came after the snapshot
    // Written under the library's write lock, read under its read lock.
    std::unordered_map<ItemID, KeptItem> items;
};

// Copies no items: the snapshot reads the library and consults the kept ones first. The library
// refers to the kept items weakly, so dropping the snapshot ends the keeping. No lock is taken
// here, so call it where no change can run at the same time.
std::shared_ptr<const ItemLibrary::Snapshot> ItemLibrary::snapshot(std::shared_ptr<const ItemLibrary> library)
{
    auto kept = std::make_shared<KeptItems>();
    kept->rowCount = library->rowCount();
    library->m_snapshots.push_back(kept);
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->m_library = std::move(library);
    snapshot->m_kept = std::move(kept);
    return snapshot;
}

MediaItem ItemLibrary::keptItem(const KeptItem& kept) const
{
    if (kept.whole)
        return *kept.whole;
    // Takes the row as it is now and puts the kept values back over it. This also works for a
    // removed item, since its columns remain.
    MediaItem item = this->item(kept.row);
    item.labels.clear();
    for (int label = 1; label <= 15; ++label) {
        if (kept.labelMask & (1u << label))
            item.labels.insert(label);
    }
    item.rating = kept.rating;
    item.rotation = kept.rotation;
    item.isMissing = (kept.flags & ItemFlag::missing) != 0;
    item.isHidden = (kept.flags & ItemFlag::hidden) != 0;
    return item;
}

// Must run before the row is written, under the write lock. Rows at or past a snapshot's row count
// came after it and are not recorded for it.
void ItemLibrary::keepRowForSnapshots(Row row, bool wholeItem)
{
    std::erase_if(m_snapshots, [](const std::weak_ptr<KeptItems>& held) { return held.expired(); });
    for (const std::weak_ptr<KeptItems>& held : m_snapshots) {
        // A snapshot may be dropped by another thread after the sweep above, so the pointer can
        // still turn out empty.
        const std::shared_ptr<KeptItems> kept = held.lock();
        if (!kept || row >= kept->rowCount)
            continue;
        // Only the first change since the snapshot is recorded; later ones find the entry and
        // leave it alone.
        const auto [entry, added] = kept->items.try_emplace(m_ids[row]);
        KeptItem& before = entry->second;
        if (added)
            before = { row, m_flags[row], m_labelMasks[row], m_ratings[row], m_rotations[row], std::nullopt };
        // An item edited earlier may now be merged, so its snapshot state is completed while the
        // other columns are still untouched. If the rating went from 2 to 4 before, the whole item
        // is built from the present row with the kept 2.
        if (wholeItem && !before.whole && (before.flags & ItemFlag::live))
            before.whole = keptItem(before);
    }
}

// The caller holds the library's read lock, which covers both the kept items and the columns. A
// kept entry takes precedence, since the row may have changed or been removed since.
std::optional<MediaItem> ItemLibrary::Snapshot::itemLocked(ItemID id) const
{
    if (const auto kept = m_kept->items.find(id); kept != m_kept->items.end()) {
        if (!(kept->second.flags & ItemFlag::live))
            return std::nullopt;
        return m_library->keptItem(kept->second);
    }
    // Unchanged since, or new: a row past the snapshot's came after it.
    const Row row = m_library->rowOf(id);
    if (row == noRow || row >= m_kept->rowCount)
        return std::nullopt;
    return m_library->item(row);
}

std::optional<MediaItem> ItemLibrary::Snapshot::item(ItemID id) const
{
    const auto lock = m_library->lockForReading();
    return itemLocked(id);
}

// One lock spans the whole list. Ids that the snapshot does not have are skipped, so the result
// can be shorter than the request; found, if given, gets the id of each returned item in the same
// order, appended to what it holds.
std::vector<MediaItem> ItemLibrary::Snapshot::items(std::span<const ItemID> ids, std::vector<ItemID>* found) const
{
    std::vector<MediaItem> result;
    result.reserve(ids.size());
    const auto lock = m_library->lockForReading();
    for (ItemID id : ids) {
        if (std::optional<MediaItem> item = itemLocked(id)) {
            result.push_back(std::move(*item));
            if (found)
                found->push_back(id);
        }
    }
    return result;
}

// --- Changes ---

Row ItemLibrary::appendRow()
{
    // noRow marks empty index slots and failed lookups, so it must never become the number of a
    // real row.
    if (m_ids.size() >= std::size_t(noRow))
        throw std::length_error("too many rows in the item library");
    const Row row = rowCount();
    // A changed capacity means that the columns were moved to new memory, where the advice for the
    // unused part has to be given again.
    const std::size_t capacity = m_ids.capacity();
    resizeColumns(std::size_t(row) + 1);
    if (m_ids.capacity() != capacity)
        spareInSmallPages();
    const auto grow = [row](RowBits& bits) { bits.resize(std::size_t(row) + 1); };
    grow(m_values.live);
    grow(m_values.hidden);
    for (RowBits& bits : m_values.kinds)
        grow(bits);
    for (RowBits& bits : m_values.ratings)
        grow(bits);
    grow(m_values.otherRatings);
    for (RowBits& bits : m_values.labels)
        grow(bits);
    // Labels and rating are not written by storeRow, and the flags and hash forms are changed in
    // place, so they need a defined start. The row is not live until storeRow sets its flags.
    m_labelMasks[row] = 0;
    m_ratings[row] = 0;
    m_hashForms[row] = 0;
    m_flags[row] = 0;
    return row;
}

// Inserts new items and rewrites those that differ. Records equal to the stored item are skipped,
// so a batch without news reports no change and leaves m_changeCount alone.
ItemChange ItemLibrary::merge(std::vector<MediaItem> batch)
{
    const std::unique_lock lock(m_changeLock);
    ItemChange change;
    // The last record of a repeated id wins.
    std::unordered_map<ItemID, std::size_t> last;
    last.reserve(batch.size());
    // Later positions overwrite earlier ones: for the ids 7, 8, 7 the map holds 2 for id 7, and
    // the record at 0 is passed over.
    for (std::size_t i = 0; i < batch.size(); ++i)
        last[batch[i].id] = i;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const MediaItem& incoming = batch[i];
        if (last[incoming.id] != i)
            continue;
        Row row = rowOf(incoming.id);
        const bool isNew = row == noRow;
        if (!isNew && item(row) == incoming)
            continue;
        if (isNew)
            row = appendRow();
        else
            keepForSnapshots(row, true);

        // These byte arrays are named variables because the view below borrows from them until
        // storeRow has copied the texts.
        const QByteArray relativePath = incoming.relativePath.toUtf8();
        const QByteArray name = incoming.name.toUtf8();
        const QByteArray type = incoming.contentTypeIdentifier.value_or(QString()).toUtf8();
        const auto tags = Branwick::FinderTags::encodeJSON(incoming.tags);
        const QByteArray tagsJSON = tags.value_or(QString()).toUtf8();
        const QByteArray contentHash = incoming.contentHash.value_or(QString()).toUtf8();
        const QByteArray pixelHash = incoming.pixelHash.value_or(QString()).toUtf8();
        auto seconds = [](const std::optional<Branwick::Date>& date) {
            return date ? std::optional<double>(date->secondsSince1970) : std::nullopt;
        };
        ItemRowView view;
        view.id = incoming.id;
        view.rootID = incoming.rootID;
        view.relativePath = utf8View(relativePath);
        view.name = utf8View(name);
        view.kind = Branwick::rawValue(incoming.kind);
        // Optional texts are set only if present; an empty view in their place would turn
        // "unknown" into an empty value.
        if (incoming.contentTypeIdentifier)
            view.contentTypeIdentifier = utf8View(type);
        view.fileSize = incoming.fileSize;
        view.createdAt = seconds(incoming.createdAt);
        view.modifiedAt = seconds(incoming.modifiedAt);
        view.pixelWidth = incoming.pixelWidth;
        view.pixelHeight = incoming.pixelHeight;
        view.duration = incoming.duration;
        view.captureDate = seconds(incoming.captureDate);
        view.isMissing = incoming.isMissing;
        view.rotation = incoming.rotation;
        if (tags)
            view.tagsJSON = utf8View(tagsJSON);
        view.isHidden = incoming.isHidden;
        if (incoming.contentHash)
            view.contentHash = utf8View(contentHash);
        if (incoming.pixelHash)
            view.pixelHash = utf8View(pixelHash);
        view.sampleColor = incoming.sampleColor;
        view.latitude = incoming.latitude;
        view.longitude = incoming.longitude;
        view.captureOffset = incoming.captureOffset;

        // The item's own source path, shared with every item that names the same one.
        const std::uint32_t rootPath = m_rootPathPool->intern(utf8View(incoming.rootPath.toUtf8()));
        // Worker 0 is the one cache left after a load. The next line must follow this call, which
        // sets the root path from the root's id and would overwrite it.
        storeRow(0, row, view);
        m_rootPathIndexes[row] = rootPath;
        m_labelMasks[row] = labelMask(incoming.labels);
        m_ratings[row] = incoming.rating;
        // Has to come before the index is touched, because a rebuild takes its rows from the live
        // bits and would miss this one.
        indexValues(row);
        // Names that have already been folded are kept in step; otherwise nothing is done until
        // someone asks for them.
        if (m_foldedNames)
            m_foldedNames->set(row, nameUtf8(row));
        if (isNew) {
            // Counted first, so the limits include this row. With 16 slots, the ninth live item
            // makes 18 and the table grows to 32; 5 live and 8 dead make 52 against 48, and it is
            // remade at the same size. Both rebuilds already take in the new row, so only the last
            // case inserts it.
            ++m_liveCount;
            // At most half full of live entries and three quarters with the dead ones, so probe runs
            // stay short; growing re-inserts every live row.
            if (m_liveCount * 2 > m_index.size())
                rebuildIndex();
            else if ((m_liveCount + m_indexDead) * 4 > m_index.size() * 3)
                rebuildIndex(m_indexBits);
            else
                indexInsert(row);
            change.inserted.push_back(row);
        } else {
            change.updated.push_back(row);
        }
    }
    // Rows are reported in ascending order, while updates were found in the order of the batch.
    std::sort(change.inserted.begin(), change.inserted.end());
    std::sort(change.updated.begin(), change.updated.end());
    if (!change.empty()) {
        // One step per batch, however many items it held. m_appendCount rises only if the batch
        // added items and rewrote none.
        ++m_changeCount;
        if (change.updated.empty())
            ++m_appendCount;
    }
    return change;
}

ItemChange ItemLibrary::remove(const std::vector<ItemID>& ids)
{
    // Unknown ids come back as noRow, which is beyond every row, so removeRows filters them out.
    std::vector<Row> rows(ids.size());
    rowsOf(ids.data(), ids.size(), rows.data());
    return removeRows(std::move(rows));
}

// Brings any list of rows into the form removeLiveRows relies on: live, ascending and without
// repeats. A repeated row would be subtracted from the live count twice.
ItemChange ItemLibrary::removeRows(std::vector<Row> rows)
{
    std::erase_if(rows, [this](Row row) { return row >= rowCount() || !isLive(row); });
    orderRows(rows, rowCount());
    return removeLiveRows(std::move(rows));
}

// Expects live, ascending, distinct rows. marked, if given, holds the same rows as bits. The texts
// and columns stay in place; only the flag, the live bit and the index entry are concerned.
ItemChange ItemLibrary::removeLiveRows(std::vector<Row> rows, const RowBits* marked)
{
    const std::unique_lock lock(m_changeLock);
    // Erasing one entry walks its probe run at random places of the index and the ids; past a third
    // of what stays, the entries stay behind as dead ones, which lookups pass over, and the index is
    // made again on another thread (makeIndex) or when dead entries crowd it.
    const bool leaveEntries = rows.size() * 3 > m_liveCount - rows.size();
    // On the choice above: of 1000 live items, removing 250 compares 750 with 750 and erases the
    // entries, while removing 251 compares 753 with 749 and leaves them. The slices matter only in
    // the second case, as erasing shifts entries of the shared index.
    const std::size_t slices = parallelSlices(rows.size());
    if (leaveEntries && m_snapshots.empty() && slices > 1) {
        // Nothing shared is written but the flags and the live bits: slices of the rows that end
        // at a word of the bits clear them side by side, the caches of several cores taking the
        // columns' misses. Given as bits, the live bits lose them a word at a time.
        const bool byWords = marked && marked->size() == m_values.live.size();
        // The bits can stand in for the row list only if they are as long as the live bits;
        // otherwise the slices clear the bits one by one.
        if (byWords)
            m_values.live.subtract(*marked);
        std::vector<std::size_t> bounds { 0 };
        for (std::size_t slice = 1; slice < slices; ++slice) {
            // Moves each boundary on until the rows beside it lie in different 64-bit words; two
            // threads changing one word would lose each other's bits. For rows 10, 70, 75, 130 in
            // two slices, the boundary goes from 2 to 3, since 70 and 75 share a word. A slice may
            // end up empty.
            std::size_t bound = std::max(bounds.back(), rows.size() * slice / slices);
            while (bound > bounds.back() && bound < rows.size() && rows[bound] / 64 == rows[bound - 1] / 64)
                ++bound;
            bounds.push_back(bound);
        }
        bounds.push_back(rows.size());
        runSlices(slices, [&](std::size_t slice) {
            for (std::size_t i = bounds[slice]; i < bounds[slice + 1]; ++i) {
                m_flags[rows[i]] &= ~ItemFlag::live;
                if (!byWords)
                    m_values.live.reset(rows[i]);
            }
        });
    } else {
        for (Row row : rows) {
            // Recorded while the row still counts as live, so a snapshot can tell that it had the
            // item.
            keepForSnapshots(row, false);
            if (!leaveEntries)
                indexErase(row);
            m_flags[row] &= ~ItemFlag::live;
            m_values.live.reset(row);
        }
    }
    // Both counts need the size of the list, so they come before it is moved into the change.
    m_liveCount -= rows.size();
    if (leaveEntries)
        m_indexDead += rows.size();
    ItemChange change;
    change.removed = std::move(rows);
    if (!change.empty()) {
        ++m_changeCount;
        ++m_removalCount;
    }
    return change;
}

// Sorts the rows and drops repeats, by whichever way is cheaper. Every row must be below rowCount,
// as the bitmap further down has no room for others.
void ItemLibrary::orderRows(std::vector<Row>& rows, std::size_t rowCount)
{
    // Looks for a neighbour that is not strictly greater, so a repeat counts as disorder too.
    if (std::adjacent_find(rows.begin(), rows.end(), std::greater_equal<Row>()) == rows.end())
        return; // in order already, as a selection's rows come
    // Few rows are sorted; many are marked in a bitmap, whose cost depends on rowCount instead.
    // For a million rows the change comes at 15,625.
    if (rows.size() * 64 < rowCount) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return;
    }
    std::vector<std::uint64_t> marked((rowCount + 63) / 64);
    // A repeated row sets the same bit again and so comes out once.
    for (Row row : rows)
        marked[row / 64] |= std::uint64_t(1) << (row % 64);
    rows.clear();
    for (std::size_t word = 0; word < marked.size(); ++word) {
        // Takes the lowest bit first, so the rows come out in ascending order.
        for (std::uint64_t bits = marked[word]; bits != 0; bits &= bits - 1)
            rows.push_back(Row(word * 64 + std::size_t(std::countr_zero(bits))));
    }
}

// The common path for edits of one column: values[i] goes to rows[i]. Rows that are out of range,
// removed or already at the value are passed over and not reported. For a row listed twice the
// later value stands, and the row is reported once.
template <class T, class Reindex>
ItemChange ItemLibrary::setColumn(
    Column<T>& column, std::span<const Row> rows, std::span<const T> values, const Reindex& reindex)
{
    const std::unique_lock lock(m_changeLock);
    ItemChange change;
    // If the two lists differ in length, the surplus is ignored.
    const std::size_t count = std::min(rows.size(), values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Row row = rows[i];
        if (row >= rowCount() || !isLive(row) || column[row] == values[i])
            continue;
        // Needs the old value still in its column, so it precedes the write; reindex likewise
        // receives the old value before it is replaced.
        keepForSnapshots(row, false);
        // The value bitmaps follow at once, so a filter on the value sees the edit.
        reindex(row, column[row], values[i]);
        column[row] = values[i];
        change.updated.push_back(row);
    }
    orderRows(change.updated, rowCount());
    if (!change.empty())
        ++m_changeCount;
    return change;
}

// Sets or clears one flag on the live rows that do not have it so already. Not for the live flag:
// neither the live count nor the id index follows here, which is the work of removeLiveRows and
// merge.
ItemChange ItemLibrary::setFlag(const std::vector<Row>& rows, std::uint32_t flag, bool on)
{
    const std::unique_lock lock(m_changeLock);
    ItemChange change;
    for (Row row : rows) {
        if (row >= rowCount() || !isLive(row) || ((m_flags[row] & flag) != 0) == on)
            continue;
        keepForSnapshots(row, false);
        m_flags[row] = on ? (m_flags[row] | flag) : (m_flags[row] & ~flag);
        // Of the flags set this way, only hidden has a bitmap to keep in step.
        if (flag & ItemFlag::hidden)
            m_values.hidden.assign(row, on);
        change.updated.push_back(row);
    }
    std::sort(change.updated.begin(), change.updated.end());
    change.updated.erase(std::unique(change.updated.begin(), change.updated.end()), change.updated.end());
    if (!change.empty())
        ++m_changeCount;
    return change;
}

ItemChange ItemLibrary::setLabelMasks(std::span<const Row> rows, std::span<const std::uint16_t> values)
{
    // Touches only the bitmaps of labels that differ. From 0b0110 to 0b1100 the difference is
    // 0b1010: label 1 is cleared and label 3 is set, while label 2 is left alone.
    return setColumn(m_labelMasks, rows, values, [this](Row row, std::uint16_t before, std::uint16_t after) {
        for (unsigned changed = (before ^ after) & 0xFFFEu; changed != 0; changed &= changed - 1) {
            const int label = std::countr_zero(changed);
            m_values.labels[std::size_t(label)].assign(row, (after >> label & 1u) != 0);
        }
    });
}

ItemChange ItemLibrary::setRatings(std::span<const Row> rows, std::span<const std::int32_t> values)
{
    return setColumn(m_ratings, rows, values, [this](Row row, std::int32_t before, std::int32_t after) {
        // Reset comes before set, so that if both ratings belong to the same bitmap, the row's bit
        // ends up set.
        ratingBitsOf(before).reset(row);
        ratingBitsOf(after).set(row);
    });
}

ItemChange ItemLibrary::setRotations(std::span<const Row> rows, std::span<const std::int32_t> values)
{
    // Rotations have no bitmap, so there is nothing to bring in step.
    return setColumn(m_rotations, rows, values, [](Row, std::int32_t, std::int32_t) {});
}

} // namespace Trovella
