#pragma once

// The term values (keywords, people, categories) of every item that has any, held flat: one
// 16-byte entry per item in id order, each value a 4-byte reference to a table of the distinct
// texts. A catalogue carries few distinct terms over many items, so a map node per item, field and
// value cost several times the data it held.
//
// An entry keeps up to two references inline; an item with more keeps them in a side array. The
// values of an item are ordered by field, then as std::set<QString> orders them, so reading one
// back gives what a std::map<TermField, std::set<QString>> would.
//
// Thread affinity: one thread at a time; a const one may be read from any number of threads.
// Owner: a value, held by its owners through shared pointers (the session's is copied on write).
// Views (Item, Values, iterators) read the container in place: any change to it ends them.

#include "app/model/AnnotationField.h"

#include "ItemRow.h"

#include <QHash>
#include <QList>
#include <QString>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace Trovella {

// One item's terms as a value: edits build these, and a view gives one back.
using TermSets = std::map<TermField, std::set<QString>>;

class TermsByID {
    struct Entry {
        ItemID id = 0;
        std::uint32_t refs[2] {}; // inline references, or the side array's run (marked, offset)
    };

public:
    // One field's values of one item, in std::set<QString> order.
    class Values {
    public:
        class iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = QString;
            using difference_type = std::ptrdiff_t;
            using pointer = const QString*;
            using reference = const QString&;

            iterator() = default;
            reference operator*() const { return m_texts[*m_at & indexMask]; }
            pointer operator->() const { return &**this; }
            reference operator[](difference_type n) const { return *(*this + n); }
            iterator& operator++()
            {
                ++m_at;
                return *this;
            }
            iterator operator++(int)
            {
                iterator before = *this;
                ++m_at;
                return before;
            }
            iterator& operator--()
            {
                --m_at;
                return *this;
            }
            iterator operator--(int)
            {
                iterator before = *this;
                --m_at;
                return before;
            }
            iterator& operator+=(difference_type n)
            {
                m_at += n;
                return *this;
            }
            iterator& operator-=(difference_type n)
            {
                m_at -= n;
                return *this;
            }
            friend iterator operator+(iterator it, difference_type n) { return it += n; }
            friend iterator operator+(difference_type n, iterator it) { return it += n; }
            friend iterator operator-(iterator it, difference_type n) { return it -= n; }
            friend difference_type operator-(const iterator& a, const iterator& b) { return a.m_at - b.m_at; }
            friend bool operator==(const iterator& a, const iterator& b) { return a.m_at == b.m_at; }
            friend auto operator<=>(const iterator& a, const iterator& b) { return a.m_at <=> b.m_at; }

        private:
            friend class Values;
            iterator(const std::uint32_t* at, const QString* texts)
                : m_at(at)
                , m_texts(texts)
            {
            }
            const std::uint32_t* m_at = nullptr;
            const QString* m_texts = nullptr;
        };
        using const_iterator = iterator;

        Values() = default;
        iterator begin() const { return { m_refs.data(), m_texts }; }
        iterator end() const { return { m_refs.data() + m_refs.size(), m_texts }; }
        std::size_t size() const { return m_refs.size(); }
        bool empty() const { return m_refs.empty(); }
        bool contains(const QString& value) const;
        std::set<QString> toSet() const { return { begin(), end() }; }

    private:
        friend class TermsByID;
        Values(std::span<const std::uint32_t> refs, const QString* texts)
            : m_refs(refs)
            , m_texts(texts)
        {
        }
        std::span<const std::uint32_t> m_refs;
        const QString* m_texts = nullptr;
    };

    // One item's terms: its fields that have values, in field order, each with its values.
    class Item {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::pair<TermField, Values>;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = value_type;

            iterator() = default;
            value_type operator*() const { return { fieldOf(*m_at), Values({ m_at, runEnd() }, m_texts) }; }
            iterator& operator++()
            {
                m_at = runEnd();
                return *this;
            }
            iterator operator++(int)
            {
                iterator before = *this;
                ++*this;
                return before;
            }
            friend bool operator==(const iterator& a, const iterator& b) { return a.m_at == b.m_at; }

        private:
            friend class Item;
            iterator(const std::uint32_t* at, const std::uint32_t* end, const QString* texts)
                : m_at(at)
                , m_end(end)
                , m_texts(texts)
            {
            }
            const std::uint32_t* runEnd() const;
            const std::uint32_t* m_at = nullptr;
            const std::uint32_t* m_end = nullptr;
            const QString* m_texts = nullptr;
        };
        using const_iterator = iterator;

        Item() = default;
        iterator begin() const { return { m_refs.data(), m_refs.data() + m_refs.size(), m_texts }; }
        iterator end() const { return { m_refs.data() + m_refs.size(), m_refs.data() + m_refs.size(), m_texts }; }
        bool empty() const { return m_refs.empty(); }
        // The field's values; empty when the item has none in it.
        Values values(TermField field) const;
        bool contains(TermField field) const { return !values(field).empty(); }
        // Throws std::out_of_range when the item has no value in the field.
        Values at(TermField field) const;
        TermSets toSets() const;

    private:
        friend class TermsByID;
        Item(std::span<const std::uint32_t> refs, const QString* texts)
            : m_refs(refs)
            , m_texts(texts)
        {
        }
        std::span<const std::uint32_t> m_refs;
        const QString* m_texts = nullptr;
    };

    // Over the items in ascending id order; dereferences to (id, Item) by value, so it has no
    // operator->: a range-for over it->second would read a destroyed temporary.
    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = std::pair<ItemID, Item>;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        using pointer = void;

        const_iterator() = default;
        value_type operator*() const { return { m_entry->id, m_owner->itemAt(*m_entry) }; }
        ItemID id() const { return m_entry->id; }
        Item item() const { return m_owner->itemAt(*m_entry); }
        const_iterator& operator++()
        {
            ++m_entry;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_entry;
            return before;
        }
        const_iterator& operator--()
        {
            --m_entry;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --m_entry;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_entry == b.m_entry; }

    private:
        friend class TermsByID;
        const_iterator(const TermsByID* owner, const Entry* entry)
            : m_owner(owner)
            , m_entry(entry)
        {
        }
        const TermsByID* m_owner = nullptr;
        const Entry* m_entry = nullptr;
    };
    using iterator = const_iterator;

    TermsByID() = default;
    // Throws std::bad_alloc, and std::length_error past 2^30 distinct texts or values on one item.
    TermsByID(std::initializer_list<std::pair<const ItemID, TermSets>> items);
    explicit TermsByID(const std::map<ItemID, TermSets>& items) { assign(items); }

    // Items that have values.
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const_iterator begin() const { return { this, m_entries.data() }; }
    const_iterator end() const { return { this, m_entries.data() + m_entries.size() }; }
    const_iterator find(ItemID id) const;
    // The first item at or after id.
    const_iterator lower_bound(ItemID id) const;
    bool contains(ItemID id) const { return find(id) != end(); }
    // The item's terms; empty when it has none.
    Item of(ItemID id) const;
    // Throws std::out_of_range when the item has no values.
    Item at(ItemID id) const;

    // Replaces the item's values with sets (no entry when they are all empty).
    // Throws std::bad_alloc and std::length_error (see the constructor); unchanged then.
    void assign(ItemID id, const TermSets& sets);
    // Replaces the values of each item in changes, in one pass over the entries.
    // Throws as assign(id, sets); after a throw, some changes may have been made.
    void assign(const std::map<ItemID, TermSets>& changes);
    // Returns whether the item had values.
    bool erase(ItemID id);
    // Erases the items for which remove(id) holds, in one pass; returns how many.
    template <class Remove> std::size_t eraseIf(Remove remove);
    void clear();
    // Adds one value, building in ascending id order; a value already there is kept once.
    // Requires: no item after id has values. Throws as assign(id, sets).
    void append(ItemID id, TermField field, const QString& value);
    // Adds an item's values, from this container or another, under id (see append above).
    void append(ItemID id, const Item& item);

    // Compares the values, not how they are stored.
    friend bool operator==(const TermsByID& a, const TermsByID& b);

    // Bytes held, besides the texts themselves.
    std::size_t byteSize() const;

private:
    static constexpr std::uint32_t indexMask = 0x3FFFFFFFu;
    static constexpr std::uint32_t runMark = 0xC0000000u; // refs[0] of an entry whose values are in m_runs
    static constexpr std::uint32_t noRef = 0xFFFFFFFFu; // refs[1] of an entry with one value
    static constexpr std::uint32_t erasedMark = 0xFFFFFFFFu; // refs[0] of an entry on its way out

    static TermField fieldOf(std::uint32_t ref) { return TermField(ref >> 30); }
    static bool inRuns(const Entry& entry) { return (entry.refs[0] & runMark) == runMark; }

    std::span<const std::uint32_t> refsOf(const Entry& entry) const;
    Item itemAt(const Entry& entry) const { return { refsOf(entry), m_texts.constData() }; }
    std::uint32_t intern(const QString& text);
    std::vector<std::uint32_t> encode(const TermSets& sets);
    // Stores refs in the entry, which holds nothing yet or the values it replaces.
    void store(Entry& entry, std::span<const std::uint32_t> refs, bool replacing);
    void release(const Entry& entry);
    void compactRuns();
    void squeezeErased();
    std::vector<Entry>::iterator lowerBound(std::vector<Entry>::iterator from, ItemID id);

    std::vector<Entry> m_entries; // ascending id
    std::vector<std::uint32_t> m_runs; // the values of entries with more than two, run after run
    std::size_t m_deadRuns = 0; // references in m_runs that no entry reads
    QList<QString> m_texts; // distinct texts, by reference index; shared between copies
    QHash<QString, std::uint32_t> m_textIndex;
};

template <class Remove> std::size_t TermsByID::eraseIf(Remove remove)
{
    std::size_t erased = 0;
    for (Entry& entry : m_entries) {
        if (remove(entry.id)) {
            release(entry);
            entry.refs[0] = erasedMark;
            ++erased;
        }
    }
    if (erased)
        squeezeErased();
    return erased;
}

using ItemTerms = TermsByID::Item;
using TermValues = TermsByID::Values;

} // namespace Trovella
