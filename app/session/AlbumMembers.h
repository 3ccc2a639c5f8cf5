#pragma once

// The members of one manual album: item ids ascending, each once, in one array. An album of a
// hundred thousand items held as a tree would be as many allocations, made and freed on the
// window's thread at each large edit and copied node by node at each reload.
//
// Thread affinity: a value; copy it across threads freely.

#include "ItemRow.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

namespace Trovella {

class AlbumMembers {
public:
    using value_type = ItemID;
    using const_iterator = std::vector<ItemID>::const_iterator;

    AlbumMembers() = default;
    AlbumMembers(std::initializer_list<ItemID> ids);
    // Ids in any order; repeats are kept once.
    explicit AlbumMembers(std::vector<ItemID> ids);
    explicit AlbumMembers(const ItemIDSet& ids);

    const_iterator begin() const { return m_ids.begin(); }
    const_iterator end() const { return m_ids.end(); }
    std::size_t size() const { return m_ids.size(); }
    bool empty() const { return m_ids.empty(); }
    const std::vector<ItemID>& ids() const { return m_ids; }
    bool contains(ItemID id) const;

    // Ids join in any order, repeats and present ones ignored. Returns how many joined.
    std::size_t add(const std::vector<ItemID>& ids);
    // Returns how many of the ids (any order) were members and left.
    std::size_t remove(const std::vector<ItemID>& ids);

    bool operator==(const AlbumMembers&) const = default;

private:
    std::vector<ItemID> m_ids;
};

// The members of each manual album by album id.
using MembersByAlbum = std::map<std::int64_t, AlbumMembers>;

} // namespace Trovella
