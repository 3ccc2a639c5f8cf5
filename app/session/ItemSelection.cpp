/*
 * Keeps a set of item ids as two stores: bits numbered by library row, packed 64 to a word, and an
 * ordered set of ids that had no row when inserted. Calls by id ask the library for the row and
 * then work on the bits, while bulk calls combine whole words. Three pieces of state must move
 * together: the words, the count of set bits, and the cached id set, which a change drops. Copies
 * share their words, so writers take them through writableWords(), which copies shared ones first,
 * and readers go through words(), which also serves a set that has none yet. Iteration walks the
 * bits, then the ids kept aside.
 */
#include "ItemSelection.h"

#include "ItemLibrary.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>

namespace Trovella {

namespace {
// Calls visit(word, mask) for each run of rows that fall in one 64-row word, mask holding their
// bits: ascending rows give each word once.
template <class Visit> void forEachWordOfRows(std::span<const Row> rows, Visit visit)
{
    // For rows 3, 5 and 70 this calls visit(0, 0x28) and then visit(1, 0x40), since 70 is bit 6 of
    // word 1.
    std::size_t word = 0;
    std::uint64_t mask = 0;
    for (Row row : rows) {
        if (row / 64 != word) {
            // The mask is still zero when the first row lies past word 0; there is nothing to hand
            // over then.
            if (mask != 0)
                visit(word, mask);
            word = row / 64;
            mask = 0;
        }
        mask |= std::uint64_t(1) << (row % 64);
    }
    // The last run has no following row to flush it. An empty list leaves the mask zero and visits
    // nothing.
    if (mask != 0)
        visit(word, mask);
}
} // namespace

// What words() returns while m_words is null, so readers need no null test: they see zero words.
const std::vector<std::uint64_t> ItemSelection::noWords;

ItemSelection::ItemSelection() = default;

ItemSelection::ItemSelection(std::shared_ptr<const ItemLibrary> library)
    : m_library(std::move(library))
{
}

ItemSelection::ItemSelection(std::shared_ptr<const ItemLibrary> library, const ItemIDSet& ids)
    : m_library(std::move(library))
{
    for (ItemID id : ids)
        insert(id);
}

ItemSelection::~ItemSelection() = default;
ItemSelection::ItemSelection(const ItemSelection&) = default;
ItemSelection& ItemSelection::operator=(const ItemSelection&) = default;
// The count is zeroed along with the words leaving, or other would claim rows it no longer has.
// Moving a std::set does not promise to leave it empty, hence the explicit clear.
ItemSelection::ItemSelection(ItemSelection&& other) noexcept
    : m_library(std::move(other.m_library))
    , m_words(std::move(other.m_words))
    , m_count(std::exchange(other.m_count, 0))
    , m_strays(std::move(other.m_strays))
    , m_ids(std::move(other.m_ids))
{
    other.m_strays.clear();
}

ItemSelection& ItemSelection::operator=(ItemSelection&& other) noexcept
{
    // Without this test, assigning a set to itself would clear its own ids kept aside.
    if (this != &other) {
        m_library = std::move(other.m_library);
        m_words = std::move(other.m_words);
        m_count = std::exchange(other.m_count, 0);
        m_strays = std::move(other.m_strays);
        m_ids = std::move(other.m_ids);
        other.m_strays.clear();
    }
    return *this;
}

bool ItemSelection::contains(ItemID id) const
{
    // Asked before the library, because an id kept aside stays there even if the library gains a
    // row for it later.
    if (!m_strays.empty() && m_strays.contains(id))
        return true;
    if (m_count == 0 || !m_library)
        return false;
    const Row row = m_library->rowOf(id);
    return row != noRow && containsRow(row);
}

std::vector<std::uint64_t>& ItemSelection::writableWords()
{
    // Words are made on the first write. A reference taken from words() earlier may show the old,
    // shared vector after this call, so a writer must use the one returned here.
    if (!m_words) {
        m_words = std::make_shared<std::vector<std::uint64_t>>();
    } else if (m_words.use_count() > 1) {
        m_words = std::make_shared<std::vector<std::uint64_t>>(*m_words);
    } else {
        // The last other owner may have let go on another thread: its reads come first.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *m_words;
}

void ItemSelection::grow(Row row)
{
    const std::size_t word = row / 64;
    if (word >= words().size()) {
        // Sized for the whole library at once, so marking many rows allocates once.
        const std::size_t rows = m_library ? std::max<std::size_t>(m_library->rowCount(), std::size_t(row) + 1) : 0;
        // Rounds the rows up to whole words: for a library of 1000 rows, marking row 5 makes 16
        // words at once. Without a library the size is just enough for the row.
        writableWords().resize(std::max(word + 1, (rows + 63) / 64), 0);
    }
}

bool ItemSelection::insertRow(Row row)
{
    grow(row);
    const std::uint64_t bit = std::uint64_t(1) << (row % 64);
    // Tested before writableWords(), so marking a row already held does not copy shared words or
    // drop the cached ids.
    if (words()[row / 64] & bit)
        return false;
    writableWords()[row / 64] |= bit;
    ++m_count;
    changed();
    return true;
}

bool ItemSelection::eraseRow(Row row)
{
    // Also the bounds check for the write below: a row past the words reads as not held.
    if (!containsRow(row))
        return false;
    writableWords()[row / 64] &= ~(std::uint64_t(1) << (row % 64));
    --m_count;
    changed();
    return true;
}

bool ItemSelection::eraseRows(std::span<const Row> rows)
{
    if (m_count == 0)
        return false;
    // The rows of one word are gathered into a mask, and the bits held counted a word at a time: a
    // removal of half a million rows tests no bit on its own. A row given twice in separate runs
    // would be counted twice, which only rows out of order can do.
    const std::vector<std::uint64_t>& present = words();
    std::size_t held = 0;
    forEachWordOfRows(rows, [&](std::size_t word, std::uint64_t mask) {
        if (word < present.size())
            held += std::size_t(std::popcount(present[word] & mask));
    });
    // Repeated rows can only raise the count, so zero is reliable before the order has been
    // checked.
    if (held == 0)
        return false;
    // Finds a neighbour that is equal or smaller. With rows 1, 70, 1 all held, the count above is
    // 3 for two rows, and subtracting it would spoil m_count.
    if (std::adjacent_find(rows.begin(), rows.end(), std::greater_equal<Row>()) != rows.end()) {
        // A row may come twice, which the count cannot tell: one at a time.
        bool taken = false;
        // eraseRow() stands first in the condition so that it runs for each row, even once one has
        // been taken.
        for (Row row : rows)
            taken = eraseRow(row) || taken;
        return taken;
    }
    if (held == m_count && m_words.use_count() > 1) {
        // None stays (a removal of the selected items): shared words are let go of, not copied.
        m_words.reset();
    } else if (held == m_count) {
        // The words have no other owner here, so they are zeroed in place and their memory stays
        // for the next marking.
        std::vector<std::uint64_t>& all = writableWords();
        std::fill(all.begin(), all.end(), 0);
    } else {
        std::vector<std::uint64_t>& all = writableWords();
        forEachWordOfRows(rows, [&all](std::size_t word, std::uint64_t mask) {
            if (word < all.size())
                all[word] &= ~mask;
        });
    }
    m_count -= held;
    changed();
    return true;
}

bool ItemSelection::eraseMarked(const RowBits& rows)
{
    if (m_count == 0)
        return false;
    const std::vector<std::uint64_t>& present = words();
    const std::vector<std::uint64_t>& marked = rows.words();
    // A word that one side lacks counts as zeros there, so nothing past the shorter one can be
    // held by both.
    const std::size_t shared = std::min(present.size(), marked.size());
    const std::size_t held = countSharedRowBits(present.data(), marked.data(), shared);
    if (held == 0)
        return false;
    if (held == m_count && m_words.use_count() > 1) {
        m_words.reset();
    } else {
        std::vector<std::uint64_t>& all = writableWords();
        for (std::size_t word = 0; word < shared; ++word)
            all[word] &= ~marked[word];
    }
    m_count -= held;
    changed();
    return true;
}

RowBits ItemSelection::rowsAlsoIn(const RowBits& rows) const
{
    const std::vector<std::uint64_t>& selected = words();
    const std::vector<std::uint64_t>& other = rows.words();
    // Takes the length of rows, not of the selection; words the selection lacks stay zero. Ids
    // kept aside have no row and do not appear.
    std::vector<std::uint64_t> shared(other.size(), 0);
    for (std::size_t word = 0; word < std::min(selected.size(), other.size()); ++word)
        shared[word] = selected[word] & other[word];
    return RowBits::ofWords(std::move(shared), rows.size());
}

bool ItemSelection::insert(ItemID id)
{
    const Row row = m_library ? m_library->rowOf(id) : noRow;
    // An id already kept aside is not marked as a row too: size() would count it twice and
    // iteration would yield it twice.
    if (row != noRow)
        return !m_strays.contains(id) && insertRow(row);
    if (!m_strays.insert(id).second)
        return false;
    changed();
    return true;
}

bool ItemSelection::erase(ItemID id)
{
    if (m_strays.erase(id) > 0) {
        changed();
        return true;
    }
    if (m_count == 0 || !m_library)
        return false;
    const Row row = m_library->rowOf(id);
    return row != noRow && eraseRow(row);
}

void ItemSelection::insertRows(std::span<const Row> rows)
{
    // max_element below would return the end of an empty list, which must not be dereferenced.
    if (rows.empty())
        return;
    // Rows lie below the library's row count, which grow covers.
    grow(m_library && m_library->rowCount() > 0 ? Row(m_library->rowCount() - 1)
                                                : *std::max_element(rows.begin(), rows.end()));
    std::vector<std::uint64_t>& all = writableWords();
    std::size_t added = 0;
    for (Row row : rows) {
        // The bit is set before the next row is looked at, so a row listed twice is counted once.
        std::uint64_t& word = all[row / 64];
        const std::uint64_t bit = std::uint64_t(1) << (row % 64);
        added += (word & bit) == 0;
        word |= bit;
    }
    if (added > 0) {
        m_count += added;
        changed();
    }
}

void ItemSelection::insertLiveRows()
{
    if (!m_library || m_library->rowCount() == 0)
        return;
    const std::size_t rowCount = m_library->rowCount();
    grow(Row(rowCount - 1));
    std::vector<std::uint64_t>& all = writableWords();
    // The library keeps its live rows as bits too: 64 rows a word, rows past them absent.
    const std::vector<std::uint64_t>& live = m_library->liveBits().words();
    std::size_t count = 0;
    for (std::size_t word = 0; word * 64 < rowCount; ++word) {
        // A union: selected rows that are no longer live keep their bits.
        const std::uint64_t bits = all[word] | (word < live.size() ? live[word] : 0);
        all[word] = bits;
        count += std::size_t(std::popcount(bits));
    }
    // The union can only add bits, so an equal count means the same set, and the cached ids stay
    // valid.
    if (count != m_count) {
        m_count = count;
        changed();
    }
}

bool ItemSelection::holdsEveryLiveRow() const
{
    // Without a library the answer is false, but a library with no live row gives true.
    if (!m_library)
        return false;
    const std::vector<std::uint64_t>& live = m_library->liveBits().words();
    const std::vector<std::uint64_t>& held = words();
    for (std::size_t word = 0; word < live.size(); ++word) {
        if ((live[word] & ~(word < held.size() ? held[word] : 0)) != 0)
            return false;
    }
    return true;
}

void ItemSelection::clear()
{
    if (empty())
        return;
    if (m_words && m_words.use_count() > 1)
        m_words.reset();
    else if (m_words)
        std::fill(m_words->begin(), m_words->end(), 0);
    m_count = 0;
    m_strays.clear();
    changed();
}

std::size_t ItemSelection::nextRow(std::size_t from) const
{
    const std::vector<std::uint64_t>& all = words();
    const std::size_t end = all.size() * 64;
    // An empty set answers at once instead of scanning words that clear() left zeroed.
    if (m_count == 0 || from >= end)
        return end;
    std::size_t word = from / 64;
    // Masks off the rows before from. With rows 3 and 70 selected and from 4, word 0 becomes zero,
    // and word 1 gives 64 + 6 = 70.
    std::uint64_t bits = all[word] & (~std::uint64_t(0) << (from % 64));
    while (bits == 0) {
        if (++word == all.size())
            return end;
        bits = all[word];
    }
    return word * 64 + std::size_t(std::countr_zero(bits));
}

std::optional<ItemID> ItemSelection::first() const
{
    const auto it = begin();
    return it == end() ? std::nullopt : std::optional<ItemID>(*it);
}

std::optional<ItemID> ItemSelection::firstOutside(const ItemSelection& other) const
{
    if (m_library && m_library == other.m_library) {
        const std::vector<std::uint64_t>& mine = words();
        const std::vector<std::uint64_t>& theirs = other.words();
        for (std::size_t word = 0; word < mine.size(); ++word) {
            const std::uint64_t outside = mine[word] & ~(word < theirs.size() ? theirs[word] : 0);
            if (outside != 0)
                return m_library->ids()[word * 64 + std::size_t(std::countr_zero(outside))];
        }
        // These come last, as in iteration. They are looked up by id because other may hold one as
        // a row.
        for (ItemID id : m_strays) {
            if (!other.contains(id))
                return id;
        }
        return std::nullopt;
    }
    // Row numbers of different libraries do not correspond, so only ids can be compared.
    for (ItemID id : *this) {
        if (!other.contains(id))
            return id;
    }
    return std::nullopt;
}

std::vector<Row> ItemSelection::rows() const
{
    std::vector<Row> rows;
    // Exact, as m_count leaves out the ids kept aside; those have no row and are not in the list.
    rows.reserve(m_count);
    for (std::size_t row = nextRow(0); row < words().size() * 64; row = nextRow(row + 1))
        rows.push_back(Row(row));
    return rows;
}

ItemSelection ItemSelection::reboundTo(std::shared_ptr<const ItemLibrary> library, bool keepUnknown) const
{
    ItemSelection rebound(std::move(library));
    if (!rebound.m_library)
        return rebound;
    // The parameter was moved from above, so the tests read the library from rebound. For the same
    // library the words are shared, not walked.
    if (rebound.m_library == m_library) {
        rebound.m_words = m_words;
        rebound.m_count = m_count;
        // The cached id set includes the ids kept aside, so it may be handed on only together with
        // them.
        if (keepUnknown) {
            rebound.m_strays = m_strays;
            rebound.m_ids = m_ids;
        }
        return rebound;
    }
    if (!keepUnknown && rebound.m_library->empty())
        return rebound;
    for (ItemID id : *this) {
        if (keepUnknown) {
            // insert() looks each id up afresh, so one kept aside until now becomes a row if the
            // new library holds it.
            rebound.insert(id);
        } else if (const Row row = rebound.m_library->rowOf(id); row != noRow) {
            rebound.insertRow(row);
        }
    }
    return rebound;
}

const ItemIDSet& ItemSelection::ids() const
{
    // The reference returned is good until the next change, which lets go of the cached set.
    if (!m_ids) {
        auto ids = std::make_shared<ItemIDSet>();
        // A set with no rows may have no library, so the id column is read only past this test.
        if (m_count > 0) {
            // Rows mostly follow id order: hinting at the end makes those insertions constant.
            const auto& column = m_library->ids();
            for (std::size_t row = nextRow(0); row < words().size() * 64; row = nextRow(row + 1))
                ids->insert(ids->end(), column[row]);
        }
        ids->insert(m_strays.begin(), m_strays.end());
        m_ids = std::move(ids);
    }
    return *m_ids;
}

bool ItemSelection::operator==(const ItemSelection& other) const
{
    if (size() != other.size())
        return false;
    if (empty())
        return true;
    // An id kept aside may have joined the library since: only the ids tell then.
    if (m_library != other.m_library || !m_strays.empty() || !other.m_strays.empty())
        return ids() == other.ids();
    const std::vector<std::uint64_t>& mine = words();
    const std::vector<std::uint64_t>& theirs = other.words();
    const std::size_t common = std::min(mine.size(), theirs.size());
    if (!std::equal(mine.begin(), mine.begin() + std::ptrdiff_t(common), theirs.begin()))
        return false;
    // Equal counts and equal common words leave nothing selected past them on either side.
    return true;
}

bool operator==(const ItemSelection& selection, const ItemIDSet& ids)
{
    if (selection.size() != ids.size())
        return false;
    // Equal sizes with each id found leave no room for a further one in the selection.
    return std::all_of(ids.begin(), ids.end(), [&](ItemID id) { return selection.contains(id); });
}

ItemID ItemSelection::const_iterator::operator*() const
{
    // A row index below the bit count means the iterator is still among the rows; from there on
    // m_stray tells the position.
    if (m_row < m_selection->words().size() * 64)
        return m_selection->m_library->ids()[m_row];
    return *m_stray;
}

ItemSelection::const_iterator& ItemSelection::const_iterator::operator++()
{
    // After the last row, nextRow() gives the bit count, the same value end() holds. m_stray has
    // stood at the first id kept aside since begin(), so the next step moves on from there.
    if (m_row < m_selection->words().size() * 64)
        m_row = m_selection->nextRow(m_row + 1);
    else
        ++m_stray;
    return *this;
}

} // namespace Trovella
