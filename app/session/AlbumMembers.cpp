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
        // Far more ids than members (items leaving the catalogue, checked against every album):
        // look each member up rather than walk all the ids for each album.
        if constexpr (std::random_access_iterator<Iterator>) {
            std::erase_if(members, [&](ItemID id) { return std::binary_search(first, last, id); });
        } else {
            const std::vector<ItemID> sorted(first, last);
            std::erase_if(members, [&](ItemID id) { return std::binary_search(sorted.begin(), sorted.end(), id); });
        }
    } else {
        // One walk over both, the ids' cursor moving up as the members do.
        std::erase_if(members, [&](ItemID id) {
            while (first != last && *first < id)
                ++first;
            return first != last && *first == id;
        });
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
    std::vector<ItemID> merged;
    merged.reserve(m_ids.size() + joining.size());
    std::set_union(m_ids.begin(), m_ids.end(), joining.begin(), joining.end(), std::back_inserter(merged));
    m_ids = std::move(merged);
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

std::size_t AlbumMembers::remove(const ItemIDSet& ids)
{
    return removeAscending(m_ids, ids.begin(), ids.end());
}

} // namespace Trovella
