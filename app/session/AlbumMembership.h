#pragma once

// Putting items into manual albums and taking them out, with the albums' manual orders extended
// or filtered and the store kept in step; and album covers: which item is an album's cover (the
// chosen one while it still qualifies, else its first image member that is not missing, in the
// items' order), whether "Set as Album Cover" applies, and setting or clearing the choice.
//
// Ids the catalogue no longer holds are ignored. Refusals are silent (locked catalogue, unknown
// or smart album, nothing left to add). Album edits are not undoable.
//
// Thread affinity: GUI thread only. Owner: the catalogue session.

#include "AlbumTree.h"
#include "ItemRow.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Trovella {

class ItemLibrary;
class ItemSelection;
class SmartAlbums;

class AlbumMembership : public QObject {
    Q_OBJECT

public:
    struct Sources {
        std::function<bool()> isLocked;
        std::function<const ItemLibrary&()> library;
        // Every item's row in the session's order.
        std::function<const std::vector<Row>&()> itemRows;
        // Grows whenever itemRows() may list other rows or another order.
        std::function<std::uint64_t()> itemsGeneration;
        std::function<const std::map<std::int64_t, std::vector<ItemID>>&()> manualOrders;
        std::function<void(std::int64_t albumID, std::vector<ItemID> order)> setManualOrder;
    };

    AlbumMembership(AlbumTree& tree, SmartAlbums& smart, Sources sources, QObject* parent = nullptr);

    // The present ids join the manual album; new members extend a non-empty manual order in
    // ascending id order. Returns whether the album took them (false when refused).
    bool addItemsToAlbum(const ItemIDSet& ids, std::int64_t albumID);
    // The same for items as the views hold them, read by row without building their id set.
    bool addItemsToAlbum(const ItemSelection& items, std::int64_t albumID);
    // The ids leave the album's set (which stays, perhaps empty) and its manual order.
    void removeItemsFromAlbum(const ItemIDSet& ids, std::int64_t albumID);
    void removeItemsFromAlbum(const ItemSelection& items, std::int64_t albumID);
    bool isMember(std::int64_t albumID, ItemID id) const;

    // --- Covers ---
    // Kept per album until the albums, their members or the items change.
    std::optional<ItemID> coverItemID(std::int64_t albumID) const;
    // Not locked, an album shown, one target that is a present image, not missing, and a member.
    bool canSetAlbumCover(const ItemIDSet& targets, const std::optional<std::int64_t>& activeAlbumID) const;
    // Sets (an item) or clears (none) the album's chosen cover; nothing while locked, for an unknown
    // album or an unchanged value.
    void setAlbumCover(std::optional<ItemID> itemID, std::int64_t albumID);

private:
    // The ids the catalogue holds, ascending.
    std::vector<ItemID> presentIDs(const ItemIDSet& ids) const;
    std::vector<ItemID> presentIDs(const ItemSelection& items) const;
    bool addPresent(std::vector<ItemID> added, std::int64_t albumID);
    void removeSorted(std::vector<ItemID> removed, std::int64_t albumID);
    bool qualifiesAsCover(ItemID id) const;
    std::optional<ItemID> findCover(std::int64_t albumID) const;

    AlbumTree& m_tree;
    SmartAlbums& m_smart;
    Sources m_sources;
    // Place of each library row in itemRows() + 1 (0: not listed), for the cover's first member.
    mutable std::vector<std::uint32_t> m_positions;
    mutable std::optional<std::uint64_t> m_positionsGeneration;
    mutable const ItemLibrary* m_positionsLibrary = nullptr;
    mutable std::map<std::int64_t, std::optional<ItemID>> m_covers;
    mutable std::optional<std::uint64_t> m_coversGeneration;
};

} // namespace Trovella
