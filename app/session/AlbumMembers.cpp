// The members of one manual album (see AlbumMembers.h).

#include "AlbumMembers.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Trovella {

namespace {

void sortUnique(std::vector<ItemID>& ids)
{
    if (!std::is_sorted(ids.begin(), ids.end()))
        std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Keeps the members not in [first, last), which is ascending. Returns how many left.
template <class Iterator> std::size_t removeAscending(std::vector<ItemID>& members, Iterator first, Iterator last)
{
    if (first == last || members.empty())
        return 0;
    const std::size_t removed = std::size_t(std::distance(first, last));
    const std::size_t before = members.size();
    if (removed > members.size()) {
        // Far more ids than members (a large selection taken out of a small album): look each
        // member up rather than walk all the ids.
        std::erase_if(members, [&](ItemID id) { return std::binary_search(first, last, id); });
    } else {
        // One walk over both from the lowest id's place, the ids' cursor moving up as the members do.
        const auto start = std::lower_bound(members.begin(), members.end(), *first);
        members.erase(std::remove_if(start, members.end(),
                          [&](ItemID id) {
                              while (first != last && *first < id)
                                  ++first;
                              return first != last && *first == id;
                          }),
            members.end());
    }
    return before - members.size();
}

} // namespace

AlbumMembers::AlbumMembers(std::initializer_list<ItemID> ids)
    : AlbumMembers(std::vector<ItemID>(ids))
{
}

AlbumMembers::AlbumMembers(std::vector<ItemID> ids)
    : m_ids(std::move(ids))
{
    sortUnique(m_ids);
}

AlbumMembers::AlbumMembers(const ItemIDSet& ids)
    : m_ids(ids.begin(), ids.end())
{
}

bool AlbumMembers::contains(ItemID id) const
{
    return std::binary_search(m_ids.begin(), m_ids.end(), id);
}

std::size_t AlbumMembers::add(const std::vector<ItemID>& ids)
{
    if (ids.empty())
        return 0;
    const std::size_t before = m_ids.size();
    if (std::is_sorted(ids.begin(), ids.end()) && (m_ids.empty() || ids.front() > m_ids.back())) {
        // The common case: items newer than every member, as a selection lists them.
        m_ids.insert(m_ids.end(), ids.begin(), ids.end());
        m_ids.erase(std::unique(m_ids.begin() + std::ptrdiff_t(before), m_ids.end()), m_ids.end());
        return m_ids.size() - before;
    }
    std::vector<ItemID> joining(ids);
    sortUnique(joining);
    // Only the members above the lowest joining id move: an import adding batch after batch to a
    // large album merges into its end, not through all of it.
    const auto from = std::lower_bound(m_ids.begin(), m_ids.end(), joining.front()) - m_ids.begin();
    m_ids.insert(m_ids.end(), joining.begin(), joining.end());
    std::inplace_merge(m_ids.begin() + from, m_ids.begin() + std::ptrdiff_t(before), m_ids.end());
    m_ids.erase(std::unique(m_ids.begin() + from, m_ids.end()), m_ids.end());
    return m_ids.size() - before;
}

std::size_t AlbumMembers::remove(const std::vector<ItemID>& ids)
{
    if (std::is_sorted(ids.begin(), ids.end()))
        return removeAscending(m_ids, ids.begin(), ids.end());
    std::vector<ItemID> sorted(ids);
    std::sort(sorted.begin(), sorted.end());
    return removeAscending(m_ids, std::as_const(sorted).begin(), std::as_const(sorted).end());
}

} // namespace Trovella
