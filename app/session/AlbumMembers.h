#pragma once

// The members of one manual album: item ids ascending, each once, in one array. An album of a
// hundred thousand items held as a tree would be as many allocations, made and freed on the
// window's thread at each large edit and copied node by node at each reload.
//
// The array is shared between copies and with the rule evaluations that read it on other threads
// (shared()); an edit of a shared array changes a copy of it, so a reader keeps what it was given.
//
// Thread affinity: a value; copy it across threads freely, edit each copy on one thread.

#include "ItemRow.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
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

    const_iterator begin() const { return ids().begin(); }
    const_iterator end() const { return ids().end(); }
    std::size_t size() const { return ids().size(); }
    bool empty() const { return ids().empty(); }
    const std::vector<ItemID>& ids() const;
    bool contains(ItemID id) const;
    // The array itself, which this value's later edits leave as it is.
    std::shared_ptr<const std::vector<ItemID>> shared() const;

    // Ids join in any order, repeats and present ones ignored. Returns how many joined.
    std::size_t add(const std::vector<ItemID>& ids);
    // Returns how many of the ids (any order) were members and left.
    std::size_t remove(const std::vector<ItemID>& ids);

    bool operator==(const AlbumMembers& other) const { return ids() == other.ids(); }

private:
    // The array to edit: this value's own, copied first when it is shared.
    std::vector<ItemID>& writable();

    std::shared_ptr<std::vector<ItemID>> m_ids; // none: no members
};

// The members of each manual album by album id.
using MembersByAlbum = std::map<std::int64_t, AlbumMembers>;

} // namespace Trovella
