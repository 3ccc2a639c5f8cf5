#pragma once

// A set of items of one item library, held as one bit per library row with the count kept: marking
// every displayed row or a range of them is a pass over those rows with no allocation per item,
// membership by row is one bit test and by id one index probe more, and comparing two selections
// walks words, not ids. It reads as a set of ids: iteration yields them in row order, and ids()
// builds the ordered id set once per value for the few callers that need a std::set.
//
// A value bound to the library it was made for, which it holds shared (a copy stays safe across a
// reload; the session rebinds its own when it replaces the library). Rows the library appends
// later read as not selected; a row the library has since removed stays in the set until the
// display list's pruning takes it out, as an id would. Ids the library does not hold (none are
// displayed, so pruning takes them out too) are kept aside as plain ids.
//
// Thread affinity: one thread at a time (ids() fills a cache inside a const call); copies share
// their bits and may go to other threads, a change copies them first.

#include "ItemRow.h"
#include "RowBits.h"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Trovella {

class ItemLibrary;

class ItemSelection {
public:
    // Empty and bound to no library: every id inserted is kept aside.
    ItemSelection();
    // Empty, for the library.
    explicit ItemSelection(std::shared_ptr<const ItemLibrary> library);
    ItemSelection(std::shared_ptr<const ItemLibrary> library, const ItemIDSet& ids);
    ~ItemSelection();
    ItemSelection(const ItemSelection&);
    ItemSelection& operator=(const ItemSelection&);
    ItemSelection(ItemSelection&&) noexcept;
    ItemSelection& operator=(ItemSelection&&) noexcept;

    const std::shared_ptr<const ItemLibrary>& library() const { return m_library; }
    std::size_t size() const { return m_count + m_strays.size(); }
    bool empty() const { return size() == 0; }

    bool containsRow(Row row) const
    {
        const std::size_t word = row / 64;
        const std::vector<std::uint64_t>& bits = words();
        return word < bits.size() && (bits[word] >> (row % 64) & 1u) != 0;
    }
    bool contains(ItemID id) const;

    // Each returns whether the set changed. Requires: row < the library's rowCount().
    bool insertRow(Row row);
    bool eraseRow(Row row);
    // Takes out every row of the list. Ascending rows take one pass to count those held, and the
    // words are copied only when some stay; rows in any other order are taken out one at a time.
    bool eraseRows(std::span<const Row> rows);
    // The same for rows given as bits of the library's rows: a word at a time.
    bool eraseMarked(const RowBits& rows);
    // The selected rows also in rows, as bits of rows' size: a word at a time.
    RowBits rowsAlsoIn(const RowBits& rows) const;
    bool insert(ItemID id);
    bool erase(ItemID id);
    // Inserts every row of the list; a pass over it. Requires: each row < the library's rowCount().
    void insertRows(std::span<const Row> rows);
    // Inserts every live row of the library: a pass over its words of live rows.
    void insertLiveRows();
    // Every live row of the library is in the set: a pass over the words, not the rows.
    bool holdsEveryLiveRow() const;
    void clear();
    // Keeps only the rows for which keep(row) holds and drops the ids the library does not hold;
    // returns whether anything was taken out.
    template <class Keep> bool retainRows(Keep keep);

    // The first id in iteration order, or none.
    std::optional<ItemID> first() const;
    // The first id in iteration order that other does not hold, or none; word by word when both
    // are of one library.
    std::optional<ItemID> firstOutside(const ItemSelection& other) const;
    // Every selected row, ascending.
    std::vector<Row> rows() const;
    // Calls visit(row) for each, ascending, without making the list.
    template <class Visit> void forEachRow(Visit visit) const;
    // The same for the selected rows that also, word by word, have their bit set in words (a
    // RowBits' words, such as the library's live rows).
    template <class Visit> void forEachRowAlsoIn(std::span<const std::uint64_t> words, Visit visit) const;
    // The first row, ascending, for which test(row) holds, or none; stops there.
    template <class Test> std::optional<Row> findRow(Test test) const;
    // The ids the library does not hold.
    const ItemIDSet& strays() const { return m_strays; }
    // The same set bound to another library: each id is looked up there. Unless keepUnknown, the ids
    // that library does not hold are left out (a closing catalogue's million selected items are
    // not kept aside one by one only to be dropped).
    ItemSelection reboundTo(std::shared_ptr<const ItemLibrary> library, bool keepUnknown = true) const;

    // The selected ids as an ordered set, built on the first call after a change.
    const ItemIDSet& ids() const;

    // Same ids (whatever the libraries).
    bool operator==(const ItemSelection& other) const;
    friend bool operator==(const ItemSelection& selection, const ItemIDSet& ids);

    // The ids in row order, then those the library does not hold.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ItemID;
        using difference_type = std::ptrdiff_t;
        using pointer = const ItemID*;
        using reference = ItemID;

        const_iterator() = default;
        ItemID operator*() const;
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_row == other.m_row && m_stray == other.m_stray; }

    private:
        friend class ItemSelection;
        const_iterator(const ItemSelection* selection, std::size_t row, ItemIDSet::const_iterator stray)
            : m_selection(selection)
            , m_row(row)
            , m_stray(stray)
        {
        }
        const ItemSelection* m_selection = nullptr;
        std::size_t m_row = 0; // past the rows: the bit count of the words
        ItemIDSet::const_iterator m_stray; // used once past the rows
    };
    using iterator = const_iterator;
    using value_type = ItemID;
    using size_type = std::size_t;

    const_iterator begin() const { return { this, nextRow(0), m_strays.begin() }; }
    const_iterator end() const { return { this, words().size() * 64, m_strays.end() }; }

private:
    // The first selected row at or after from; the bit count of the words when there is none.
    std::size_t nextRow(std::size_t from) const;
    void grow(Row row);
    void changed() { m_ids.reset(); }
    const std::vector<std::uint64_t>& words() const { return m_words ? *m_words : noWords; }
    // The words to change, copied first while another copy of the set shares them.
    std::vector<std::uint64_t>& writableWords();

    static const std::vector<std::uint64_t> noWords;
    std::shared_ptr<const ItemLibrary> m_library;
    // Shared by copies until one of them changes: a select-all of a large library is handed to
    // several readers (and threads) in one turn.
    std::shared_ptr<std::vector<std::uint64_t>> m_words;
    std::size_t m_count = 0; // of the bits
    ItemIDSet m_strays; // ids the library does not hold
    // The id set of ids(), shared by copies until one of them changes.
    mutable std::shared_ptr<const ItemIDSet> m_ids;
};

template <class Visit> void ItemSelection::forEachRow(Visit visit) const
{
    findRow([&](Row row) {
        visit(row);
        return false;
    });
}

template <class Visit> void ItemSelection::forEachRowAlsoIn(std::span<const std::uint64_t> words, Visit visit) const
{
    const std::vector<std::uint64_t>& all = this->words();
    const std::size_t count = std::min(all.size(), words.size());
    for (std::size_t word = 0; word < count; ++word) {
        for (std::uint64_t bits = all[word] & words[word]; bits != 0; bits &= bits - 1)
            visit(Row(word * 64 + std::size_t(std::countr_zero(bits))));
    }
}

template <class Test> std::optional<Row> ItemSelection::findRow(Test test) const
{
    const std::vector<std::uint64_t>& all = words();
    for (std::size_t word = 0; word < all.size(); ++word) {
        for (std::uint64_t bits = all[word]; bits != 0; bits &= bits - 1) {
            const Row row = Row(word * 64 + std::size_t(std::countr_zero(bits)));
            if (test(row))
                return row;
        }
    }
    return std::nullopt;
}

template <class Keep> bool ItemSelection::retainRows(Keep keep)
{
    bool taken = false;
    const std::size_t count = words().size();
    for (std::size_t word = 0; word < count; ++word) {
        for (std::uint64_t bits = words()[word]; bits != 0; bits &= bits - 1) {
            const std::uint64_t bit = bits & (~bits + 1);
            const Row row = Row(word * 64 + std::size_t(std::countr_zero(bit)));
            if (!keep(row)) {
                writableWords()[word] &= ~bit;
                --m_count;
                taken = true;
            }
        }
    }
    if (!m_strays.empty()) {
        m_strays.clear();
        taken = true;
    }
    if (taken)
        changed();
    return taken;
}

} // namespace Trovella
