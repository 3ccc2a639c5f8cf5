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
{
    sortUnique(ids);
    if (!ids.empty())
        m_ids = std::make_shared<std::vector<ItemID>>(std::move(ids));
}

AlbumMembers::AlbumMembers(const ItemIDSet& ids)
{
    if (!ids.empty())
        m_ids = std::make_shared<std::vector<ItemID>>(ids.begin(), ids.end());
}

const std::vector<ItemID>& AlbumMembers::ids() const
{
    static const std::vector<ItemID> none;
    return m_ids ? *m_ids : none;
}

bool AlbumMembers::contains(ItemID id) const
{
    return std::binary_search(begin(), end(), id);
}

std::shared_ptr<const std::vector<ItemID>> AlbumMembers::shared() const
{
    static const auto none = std::make_shared<const std::vector<ItemID>>();
    return m_ids ? m_ids : none;
}

std::vector<ItemID>& AlbumMembers::writable()
{
    // A count of one: no other copy or reader holds the array, and only this value, edited on this
    // thread, could hand it out.
    if (!m_ids)
        m_ids = std::make_shared<std::vector<ItemID>>();
    else if (m_ids.use_count() > 1)
        m_ids = std::make_shared<std::vector<ItemID>>(*m_ids);
    return *m_ids;
}

std::size_t AlbumMembers::add(const std::vector<ItemID>& ids)
{
    if (ids.empty())
        return 0;
    std::vector<ItemID>& members = writable();
    const std::size_t before = members.size();
    if (std::is_sorted(ids.begin(), ids.end()) && (members.empty() || ids.front() > members.back())) {
        // The common case: items newer than every member, as a selection lists them.
        members.insert(members.end(), ids.begin(), ids.end());
        members.erase(std::unique(members.begin() + std::ptrdiff_t(before), members.end()), members.end());
        return members.size() - before;
    }
    std::vector<ItemID> joining(ids);
    sortUnique(joining);
    // Only the members above the lowest joining id move: an import adding batch after batch to a
    // large album merges into its end, not through all of it.
    const auto from = std::lower_bound(members.begin(), members.end(), joining.front()) - members.begin();
    members.insert(members.end(), joining.begin(), joining.end());
    std::inplace_merge(members.begin() + from, members.begin() + std::ptrdiff_t(before), members.end());
    members.erase(std::unique(members.begin() + from, members.end()), members.end());
    return members.size() - before;
}

std::size_t AlbumMembers::remove(const std::vector<ItemID>& ids)
{
    if (ids.empty() || empty())
        return 0;
    if (std::is_sorted(ids.begin(), ids.end()))
        return removeAscending(writable(), ids.begin(), ids.end());
    std::vector<ItemID> sorted(ids);
    std::sort(sorted.begin(), sorted.end());
    return removeAscending(writable(), std::as_const(sorted).begin(), std::as_const(sorted).end());
}

} // namespace Trovella
