/*
 * Orders rows of an item library in three ways: a full sort, a check of an existing order, and a
 * merge of a batch into a sorted list. Each builds a RowOrder, which prepares the text keys and
 * serves as the less-than test. The full sort makes path keys up front, because its comparisons
 * can run on several threads and must then only read; the other two compare on the calling thread
 * and make such keys on demand. Cancelling travels as an exception out of a comparison to the
 * caller.
 */
#include "ItemSorting.h"

#include "Branwick/CancellationError.h"
#include "Branwick/FinderCollator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace Trovella {

namespace {

using Branwick::SortKey;

constexpr std::size_t parallelThreshold = 1 << 15;

int threadCount(std::size_t elements)
{
    if (elements < parallelThreshold)
        return 1;
    // One part per 8192 elements, capped by the processor count and by 8: 32,768 elements give at
    // most 4 parts. hardware_concurrency() may return 0 when it can't tell, so the outer max keeps
    // at least one.
    return std::max(1, std::min<int>({ int(std::thread::hardware_concurrency()), 8, int(elements / 8192) }));
}

// Runs tasks on threads of their own and the last one here; the first exception thrown by any of
// them is rethrown once all have ended.
void runAll(std::vector<std::function<void()>> tasks)
{
    std::exception_ptr failure;
    std::mutex lock;
    auto guarded = [&](const std::function<void()>& task) {
        // An exception leaving a thread's function would end the process, so it is caught here and
        // carried to the caller.
        try {
            task();
        } catch (...) {
            std::lock_guard guard(lock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i + 1 < tasks.size(); ++i)
        threads.emplace_back([&, i] { guarded(tasks[i]); });
    if (!tasks.empty())
        guarded(tasks.back());
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Runs body(part, first, last) over parts of [0, count) on several threads.
template <class Body> void forParts(std::size_t count, int parts, Body body)
{
    std::vector<std::function<void()>> tasks;
    for (int part = 0; part < parts; ++part)
        tasks.emplace_back([&, part] {
            // Multiplying before dividing makes neighbouring parts meet exactly and the last one
            // end at count: 10 elements in 4 parts split at 0, 2, 5, 7 and 10.
            body(part, count * std::size_t(part) / std::size_t(parts),
                count * std::size_t(part + 1) / std::size_t(parts));
        });
    runAll(std::move(tasks));
}

// Sorts the parts side by side, then merges neighbours until one run is left. Copies of less are
// called from several threads at once, so they may share only state that comparisons don't write.
template <class Less> void parallelSort(std::vector<Row>& rows, Less less)
{
    const int parts = threadCount(rows.size());
    if (parts == 1) {
        std::sort(rows.begin(), rows.end(), less);
        return;
    }
    std::vector<std::size_t> bounds;
    for (int part = 0; part <= parts; ++part)
        bounds.push_back(rows.size() * std::size_t(part) / std::size_t(parts));
    forParts(rows.size(), parts, [&](int part, std::size_t, std::size_t) {
        std::sort(rows.begin() + std::ptrdiff_t(bounds[std::size_t(part)]),
            rows.begin() + std::ptrdiff_t(bounds[std::size_t(part) + 1]), less);
    });
    // Pairwise merges, each round on as many threads as it has pairs.
    for (std::size_t width = 1; width < std::size_t(parts); width *= 2) {
        std::vector<std::function<void()>> merges;
        // With 5 parts, width 1 merges 0 with 1 and 2 with 3, width 2 merges those two pairs, and
        // width 4 merges the result with part 4. A part without a partner waits for a later round,
        // and the min stops the last merge at the final bound.
        for (std::size_t part = 0; part + width < std::size_t(parts); part += 2 * width) {
            const std::size_t first = bounds[part];
            const std::size_t middle = bounds[part + width];
            const std::size_t last = bounds[std::min(part + 2 * width, std::size_t(parts))];
            merges.emplace_back([&rows, &less, first, middle, last] {
                std::inplace_merge(rows.begin() + std::ptrdiff_t(first), rows.begin() + std::ptrdiff_t(middle),
                    rows.begin() + std::ptrdiff_t(last), less);
            });
        }
        runAll(std::move(merges));
    }
}

// Compares unsigned bytes over the common length; if those are equal the shorter goes first, so
// "ab" comes before "abc".
int compareBytes(std::string_view a, std::string_view b)
{
    const int result = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (result != 0)
        return result;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

template <class T> int natural(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Path sort keys, made only when sorting by path: full paths are long and rarely compared.
// Made for all given rows at once (on several threads), or row by row when first compared.
class PathKeys {
public:
    explicit PathKeys(const ItemLibrary& library)
        : m_library(library)
    {
    }

    // Marks every row as made, so key() writes nothing afterwards and several threads can call it.
    // Rows must not repeat, or two parts could write the same string; a row not in the list keeps
    // an empty key.
    PathKeys(const ItemLibrary& library, const std::vector<Row>& rows)
        : m_library(library)
        , m_keys(library.rowCount())
        , m_made(library.rowCount(), 1)
    {
        forParts(rows.size(), threadCount(rows.size()), [&](int, std::size_t first, std::size_t last) {
            auto& collator = Branwick::FinderCollator::forThisThread();
            for (std::size_t i = first; i < last; ++i) {
                const MediaItem item = library.item(rows[i]);
                const QString path = item.relativePath.isEmpty() ? item.rootPath
                                                                 : item.rootPath + QLatin1Char('/') + item.relativePath;
                collator.appendSortKey(path, m_keys[rows[i]]);
            }
        });
    }

    std::string_view key(Row row)
    {
        // Only the first call of the lazy form resizes, so the view returned for one row stays
        // valid while the other row's key is made.
        if (m_keys.size() != m_library.rowCount()) {
            m_keys.resize(m_library.rowCount());
            m_made.resize(m_library.rowCount(), 0);
        }
        // Stored without a lock: keys not made up front may be asked for on one thread only.
        if (!m_made[row]) {
            const std::string_view root = m_library.rootPathUtf8(row);
            const QString rootPath = QString::fromUtf8(root.data(), qsizetype(root.size()));
            const QString relativePath = m_library.relativePath(row);
            const QString path = relativePath.isEmpty() ? rootPath : rootPath + QLatin1Char('/') + relativePath;
            Branwick::FinderCollator::forThisThread().appendSortKey(path, m_keys[row]);
            m_made[row] = 1;
        }
        return m_keys[row];
    }

private:
    const ItemLibrary& m_library;
    std::vector<std::string> m_keys; // by row
    std::vector<std::uint8_t> m_made;
};

// The less-than test for a SortOrder. Algorithms copy their comparator, so the text keys sit
// behind shared pointers and all copies use the same ones; the library is held by reference and
// must outlive them.
class RowOrder {
public:
    // With rows, path m_keys are made for them up front; without, each when first needed.
    RowOrder(const ItemLibrary& library, const SortOrder& order, const std::vector<Row>* rows,
        const std::atomic<bool>* cancel = nullptr)
        : m_library(library)
        , m_order(order)
        , m_cancel(cancel)
    {
        const auto uses = [&](SortKey key) {
            return std::any_of(
                order.begin(), order.end(), [key](const Branwick::SortComparator& c) { return c.key == key; });
        };
        if (uses(SortKey::path))
            m_paths = rows ? std::make_shared<PathKeys>(library, *rows) : std::make_shared<PathKeys>(library);
        if (uses(SortKey::tagNames)) {
            // One key per distinct tag list, shared by every item that carries it; UTF-8 bytes
            // compare in code point order.
            auto keys = std::make_shared<std::vector<std::string>>(library.tagListCount());
            // Starts at 1, so list 0 keeps an empty key and sorts before any list with a name in
            // it.
            for (std::size_t index = 1; index < keys->size(); ++index) {
                QString joined;
                for (const Branwick::FinderTag& tag : library.tagList(std::uint32_t(index))) {
                    if (!joined.isEmpty())
                        joined += QStringLiteral(", ");
                    joined += tag.name;
                }
                (*keys)[index] = joined.toStdString();
            }
            m_tagNames = std::move(keys);
        }
    }

    bool operator()(Row a, Row b) const
    {
        // Thrown, never answered: a comparator that changes its answers would break the sort itself.
        if (m_cancel && m_cancel->load(std::memory_order_relaxed))
            throw Branwick::CancellationError();
        for (const Branwick::SortComparator& comparator : m_order) {
            const int result = compare(comparator.key, a, b);
            if (result != 0)
                return comparator.ascending ? result < 0 : result > 0;
        }
        // Ids break ties upwards even under a descending comparator. As long as ids are distinct
        // no two rows are equal, so the unstable std::sort and the split into parts can't change
        // the result.
        return m_library.ids()[a] < m_library.ids()[b];
    }

private:
    int compare(SortKey key, Row a, Row b) const
    {
        const ItemLibrary& l = m_library;
        // References: a copied column would cost O(N) per comparison.
        const auto& flags = l.flags();
        // A missing value is compared as the substitute, which must lie below any real one: such
        // items come first ascending and last descending. For -1 this needs a signed column.
        auto optional = [&](std::uint32_t flag, const auto& column, auto missing) {
            using T = std::decay_t<decltype(column[0])>;
            const T left = (flags[a] & flag) ? column[a] : T(missing);
            const T right = (flags[b] & flag) ? column[b] : T(missing);
            return natural(left, right);
        };
        switch (key) {
        case SortKey::name: {
            const int prefix = natural(l.nameKeyPrefixes()[a], l.nameKeyPrefixes()[b]);
            return prefix != 0 ? prefix : compareBytes(l.nameSortKey(a), l.nameSortKey(b));
        }
        case SortKey::kind:
            return natural(l.kinds()[a], l.kinds()[b]);
        case SortKey::size:
            return optional(ItemFlag::hasFileSize, l.fileSizes(), -1);
        case SortKey::captureDate:
            return optional(ItemFlag::hasCaptureDate, l.captureDates(), -1e300);
        case SortKey::modifiedDate:
            return optional(ItemFlag::hasModifiedAt, l.modifiedDates(), -1e300);
        case SortKey::duration:
            return optional(ItemFlag::hasDuration, l.durations(), -1);
        case SortKey::label:
            return natural(smallestLabel(l.labelMasks()[a]), smallestLabel(l.labelMasks()[b]));
        case SortKey::rating:
            return natural(l.ratings()[a], l.ratings()[b]);
        case SortKey::path:
            return compareBytes(m_paths->key(a), m_paths->key(b));
        case SortKey::tagNames:
            return compareBytes(tagNamesKey(l.tagListIndexes()[a]), tagNamesKey(l.tagListIndexes()[b]));
        case SortKey::pixelCount:
            return natural(pixelCount(a), pixelCount(b));
        }
        return 0;
    }

    std::string_view tagNamesKey(std::uint32_t list) const
    {
        return list < m_tagNames->size() ? std::string_view((*m_tagNames)[list]) : std::string_view();
    }

    // Width × height as stored, an unknown side counting 0; saturates instead of overflowing.
    std::int64_t pixelCount(Row row) const
    {
        const std::uint32_t flags = m_library.flags()[row];
        const std::int64_t width = (flags & ItemFlag::hasPixelWidth) ? m_library.pixelWidths()[row] : 0;
        const std::int64_t height = (flags & ItemFlag::hasPixelHeight) ? m_library.pixelHeights()[row] : 0;
        std::int64_t count = 0;
        if (__builtin_mul_overflow(width, height, &count))
            return (width < 0) != (height < 0) ? std::numeric_limits<std::int64_t>::min()
                                               : std::numeric_limits<std::int64_t>::max();
        return count;
    }

    // The lowest set bit is the label number: labels 3 and 5 make the mask 40, whose lowest bit is
    // 3. countr_zero(0) would give 16 and put unlabelled items last, so they get 0 and come before
    // label 1.
    static int smallestLabel(std::uint16_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

    const ItemLibrary& m_library;
    SortOrder m_order;
    const std::atomic<bool>* m_cancel = nullptr;
    std::shared_ptr<PathKeys> m_paths;
    std::shared_ptr<const std::vector<std::string>> m_tagNames;
};

} // namespace

std::vector<Row> sortRows(
    const ItemLibrary& library, std::vector<Row> rows, const SortOrder& order, const std::atomic<bool>* cancel)
{
    const RowOrder less(library, order, &rows, cancel);
    parallelSort(rows, less);
    return rows;
}

bool rowsAreSorted(
    const ItemLibrary& library, const std::vector<Row>& rows, const SortOrder& order, const std::atomic<bool>* cancel)
{
    if (rows.size() < 2)
        return true;
    const RowOrder less(library, order, nullptr, cancel);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Only a strict step back counts, so a row repeated next to itself passes. The loop ends
        // at the first one, and path keys of later rows are then not made.
        if (less(rows[i], rows[i - 1]))
            return false;
    }
    return true;
}

void insertSortedRows(
    const ItemLibrary& library, std::vector<Row>& sorted, std::vector<Row> rows, const SortOrder& order)
{
    if (rows.empty())
        return;
    const RowOrder less(library, order, nullptr);
    // Sorted on this thread alone, because comparing by path writes the lazy keys.
    std::sort(rows.begin(), rows.end(), less);
    // Merged in place from the back: a new list of a million rows each batch would be written into
    // fresh memory, which costs more than the merge.
    const std::size_t kept = sorted.size();
    // Resized before any iterator is taken, because growing may move the storage.
    sorted.resize(kept + rows.size());
    auto end = sorted.begin() + std::ptrdiff_t(kept);
    auto out = sorted.end();
    // The gap between end and out is as wide as the rows still to place, so nothing unread is
    // overwritten. Merging 2 and 5 into 1, 4, 6: the 6 moves to the last slot and 5 goes before
    // it, then 4 moves up and 2 goes before it, giving 1, 2, 4, 5, 6. Whatever precedes the
    // smallest new row is not touched.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const auto at = std::upper_bound(sorted.begin(), end, *row, less);
        out = std::move_backward(at, end, out);
        *--out = *row;
        end = at;
    }
}

} // namespace Trovella
