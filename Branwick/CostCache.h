#pragma once

// A memory cache bounded by the total cost of its entries rather than their number: once the total
// exceeds the limit, the least recently used entries go until it fits again. An entry that alone
// costs more than the limit is not kept, and does not push the others out. Values should be cheap to copy (handles such
// as shared_ptr). Thread affinity: one thread at a time; the owner (the thumbnail provider) serialises access.

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

namespace Branwick {

template <class Key, class Value> class CostCache {
public:
    explicit CostCache(std::int64_t costLimit = 0)
        : m_costLimit(costLimit)
    {
    }

    CostCache(const CostCache&) = delete;
    CostCache& operator=(const CostCache&) = delete;

    std::int64_t costLimit() const { return m_costLimit; }
    // Evicts least recently used entries until the total fits the new limit.
    void setCostLimit(std::int64_t limit)
    {
        m_costLimit = limit;
        trim();
    }

    // Stores value under key as the most recently used entry, replacing any earlier one.
    // Requires: cost >= 0.
    void insert(const Key& key, Value value, std::int64_t cost)
    {
        remove(key);
        if (cost > m_costLimit)
            return;
        m_entries.push_front(Entry { key, std::move(value), cost });
        m_index.emplace(key, m_entries.begin());
        m_totalCost += cost;
        trim();
    }

    // The cached value, which becomes the most recently used; null when absent. The pointer is
    // valid until the cache next changes.
    const Value* find(const Key& key)
    {
        const auto found = m_index.find(key);
        if (found == m_index.end())
            return nullptr;
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return &found->second->value;
    }

    // Unlike find, leaves the order of use alone.
    bool contains(const Key& key) const { return m_index.count(key) != 0; }

    // True when there was an entry.
    bool remove(const Key& key)
    {
        const auto found = m_index.find(key);
        if (found == m_index.end())
            return false;
        m_totalCost -= found->second->cost;
        m_entries.erase(found->second);
        m_index.erase(found);
        return true;
    }

    void clear()
    {
        m_index.clear();
        m_entries.clear();
        m_totalCost = 0;
    }

    std::int64_t totalCost() const { return m_totalCost; }
    std::size_t count() const { return m_entries.size(); }

private:
    struct Entry {
        Key key;
        Value value;
        std::int64_t cost;
    };

    void trim()
    {
        while (m_totalCost > m_costLimit && !m_entries.empty()) {
            const Entry& oldest = m_entries.back();
            m_totalCost -= oldest.cost;
            m_index.erase(oldest.key);
            m_entries.pop_back();
        }
    }

    std::int64_t m_costLimit;
    std::int64_t m_totalCost = 0;
    // Most recently used first.
    std::list<Entry> m_entries;
    std::unordered_map<Key, typename std::list<Entry>::iterator> m_index;
};

} // namespace Branwick
