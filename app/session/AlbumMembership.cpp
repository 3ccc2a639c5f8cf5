/*
 * Edits change the album tree first, then the session's manual order, and last hand the same
 * change to the store. Both ways of adding reduce their input to ascending ids the library holds
 * and meet in addPresent; removals meet in removeSorted, whose binary search relies on ascending
 * ids. Cover queries go through a per-album cache, emptied by signals of the tree and the smart
 * albums and by a changed items generation. A miss goes to findCover, which keeps a second cache
 * of row places.
 */
#include "AlbumMembership.h"

#include "ItemLibrary.h"
#include "ItemSelection.h"
#include "SmartAlbums.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/MediaKind.h"

#include <algorithm>

namespace Trovella {

AlbumMembership::AlbumMembership(AlbumTree& tree, SmartAlbums& smart, Sources sources, QObject* parent)
    : QObject(parent)
    , m_tree(tree)
    , m_smart(smart)
    , m_sources(std::move(sources))
{
    auto forgetCovers = [this] { m_covers.clear(); };
    connect(&tree, &AlbumTree::albumsChanged, this, forgetCovers);
    connect(&tree, &AlbumTree::albumMembershipChanged, this, forgetCovers);
    connect(&smart, &SmartAlbums::membersChanged, this, forgetCovers);
}

std::vector<ItemID> AlbumMembership::presentIDs(const ItemIDSet& ids) const
{
    const ItemLibrary& library = m_sources.library();
    std::vector<ItemID> all(ids.begin(), ids.end());
    // rowsOf fills rows in parallel with all, so rows[i] belongs to all[i], and an id the library
    // lacks comes back as noRow. Ids 3, 8, 9 with rows 0, noRow, 5 leave 3 and 9.
    std::vector<Row> rows(all.size());
    library.rowsOf(all.data(), all.size(), rows.data());
    std::vector<ItemID> present;
    present.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (rows[i] != noRow)
            present.push_back(all[i]);
    }
    return present;
}

std::vector<ItemID> AlbumMembership::presentIDs(const ItemSelection& items) const
{
    const ItemLibrary& library = m_sources.library();
    // Row numbers have a meaning within their own library alone, so a selection made over another
    // one is carried across by its ids.
    if (items.library().get() != &library)
        return presentIDs(items.ids());
    // Rows of this library: their ids without a lookup each, and no set to build.
    std::vector<ItemID> present;
    present.reserve(items.size());
    items.forEachRow([&](Row row) {
        if (library.isLive(row))
            present.push_back(library.ids()[row]);
    });
    // The rows need not come in id order, but the callers need ascending ids: addPresent for the
    // sequence of appended members, removeSorted for its binary search.
    if (!std::is_sorted(present.begin(), present.end()))
        std::sort(present.begin(), present.end());
    return present;
}

bool AlbumMembership::addItemsToAlbum(const ItemIDSet& ids, std::int64_t albumID)
{
    return addPresent(presentIDs(ids), albumID);
}

bool AlbumMembership::addItemsToAlbum(const ItemSelection& items, std::int64_t albumID)
{
    return addPresent(presentIDs(items), albumID);
}

void AlbumMembership::removeItemsFromAlbum(const ItemSelection& items, std::int64_t albumID)
{
    removeSorted(presentIDs(items), albumID);
}

bool AlbumMembership::addPresent(std::vector<ItemID> added, std::int64_t albumID)
{
    if (m_sources.isLocked())
        return false;
    const Album* album = m_tree.album(albumID);
    if (!album || album->isSmart() || added.empty())
        return false;
    // Only an album with a manual order needs to know which members are new.
    std::optional<std::vector<ItemID>> extended;
    // This has to run before addMembers below: afterwards each added id would be a member and none
    // would count as new. With order 5, 2, members 2 and 5, and added 2, 7, 9, the extended order
    // is 5, 2, 7, 9.
    const auto& orders = m_sources.manualOrders();
    if (const auto order = orders.find(albumID); order != orders.end() && !order->second.empty()) {
        const auto& membership = m_tree.albumMembership();
        const auto current = membership.find(albumID);
        extended = order->second;
        const std::size_t before = extended->size();
        for (ItemID id : added) { // ascending: they came from a set
            if (current == membership.end() || !current->second.contains(id))
                extended->push_back(id);
        }
        if (extended->size() == before)
            extended.reset();
    }
    m_tree.addMembers(albumID, added);
    if (extended)
        m_sources.setManualOrder(albumID, *extended);
    // The ids are moved into the work last, after addMembers has read them.
    m_tree.write(QStringLiteral("the album's items"), [albumID, added = std::move(added), extended](CatalogueStore& s) {
        s.addItemsToAlbum(added, albumID);
        if (extended)
            s.setAlbumManualOrder(albumID, *extended);
    });
    return true;
}

void AlbumMembership::removeItemsFromAlbum(const ItemIDSet& ids, std::int64_t albumID)
{
    // A copy first: the caller's set may be the selection's, which the change below prunes.
    removeSorted(std::vector<ItemID>(ids.begin(), ids.end()), albumID);
}

void AlbumMembership::removeSorted(std::vector<ItemID> removed, std::int64_t albumID)
{
    // An id without a membership entry stops here; appendAlbum gives a new manual album an entry
    // and a smart album none.
    if (m_sources.isLocked() || removed.empty() || !m_tree.albumMembership().contains(albumID))
        return;
    m_tree.removeMembers(albumID, removed);
    const auto& orders = m_sources.manualOrders();
    if (const auto order = orders.find(albumID); order != orders.end()) {
        // The ids that stay keep their sequence: 9, 4, 7 without 4 becomes 9, 7. When none stay,
        // an empty order is set, which addPresent treats as no manual order.
        std::vector<ItemID> kept;
        kept.reserve(order->second.size());
        for (ItemID id : order->second) {
            if (!std::binary_search(removed.begin(), removed.end(), id))
                kept.push_back(id);
        }
        m_sources.setManualOrder(albumID, std::move(kept));
    }
    m_tree.write(QStringLiteral("the album's items"),
        [albumID, removed = std::move(removed)](CatalogueStore& s) { s.removeItemsFromAlbum(removed, albumID); });
}

bool AlbumMembership::isMember(std::int64_t albumID, ItemID id) const
{
    const Album* album = m_tree.album(albumID);
    if (album && album->isSmart()) {
        if (const ItemSelection* members = m_smart.members(albumID))
            return members->contains(id);
        return m_smart.evaluate(*album).contains(id);
    }
    const auto& membership = m_tree.albumMembership();
    const auto found = membership.find(albumID);
    return found != membership.end() && found->second.contains(id);
}

// --- Covers ---

bool AlbumMembership::qualifiesAsCover(ItemID id) const
{
    const ItemLibrary& library = m_sources.library();
    const Row row = library.rowOf(id);
    if (row == noRow)
        return false;
    return library.kinds()[row] == Branwick::rawValue(Branwick::MediaKind::image)
        && (library.flags()[row] & ItemFlag::missing) == 0;
}

std::optional<ItemID> AlbumMembership::coverItemID(std::int64_t albumID) const
{
    const std::uint64_t generation = m_sources.itemsGeneration();
    // Covers worked out for an earlier state of the items are dropped before the look-up. A cached
    // none counts as an answer too, so an album without a cover is not searched at each call.
    if (m_coversGeneration != generation) {
        m_covers.clear();
        m_coversGeneration = generation;
    }
    if (const auto cached = m_covers.find(albumID); cached != m_covers.end())
        return cached->second;
    // A smart album whose members are being worked out shows no cover until they are known, rather
    // than walking every item here.
    const Album* album = m_tree.album(albumID);
    // This none is returned without being cached, so a later call asks again once the members are
    // known.
    if (album && album->isSmart() && !m_smart.members(albumID) && m_smart.isUpdating())
        return std::nullopt;
    const std::optional<ItemID> cover = findCover(albumID);
    m_covers.emplace(albumID, cover);
    return cover;
}

std::optional<ItemID> AlbumMembership::findCover(std::int64_t albumID) const
{
    const Album* album = m_tree.album(albumID);
    const ItemLibrary& library = m_sources.library();
    // The members as rows, from the smart set or the manual one.
    std::vector<Row> rows;
    std::optional<ItemSelection> evaluated;
    if (album && album->isSmart()) {
        const ItemSelection* members = m_smart.members(albumID);
        if (!members)
            members = &evaluated.emplace(m_smart.evaluate(*album));
        // A choice that no longer qualifies stays recorded while the search below takes over, so
        // the chosen cover comes back if the item qualifies again.
        if (album->coverItemID && members->contains(*album->coverItemID) && qualifiesAsCover(*album->coverItemID))
            return album->coverItemID;
        rows = members->rows();
    } else {
        const auto& membership = m_tree.albumMembership();
        const auto found = membership.find(albumID);
        if (found == membership.end())
            return std::nullopt;
        if (album && album->coverItemID && found->second.contains(*album->coverItemID)
            && qualifiesAsCover(*album->coverItemID))
            return album->coverItemID;
        rows.reserve(found->second.size());
        for (ItemID id : found->second) {
            if (const Row row = library.rowOf(id); row != noRow)
                rows.push_back(row);
        }
    }
    // The first in the items' order: each row's place, counted once per order of the items.
    const std::uint64_t generation = m_sources.itemsGeneration();
    // Places count from 1 so that 0 can mark a row the session does not list. Five rows listed as
    // 4, 1, 3 give the places 0, 2, 0, 3, 1 for rows 0 to 4, so an album holding rows 1 and 3 gets
    // row 1. The library's address is compared too, since the places are indexed by its rows.
    if (m_positionsGeneration != generation || m_positionsLibrary != &library) {
        m_positions.assign(library.rowCount(), 0);
        std::uint32_t place = 0;
        for (Row row : m_sources.itemRows())
            m_positions[row] = ++place;
        m_positionsGeneration = generation;
        m_positionsLibrary = &library;
    }
    const auto& kinds = library.kinds();
    const auto& flags = library.flags();
    const std::uint8_t image = std::uint8_t(Branwick::rawValue(Branwick::MediaKind::image));
    std::optional<Row> best;
    for (Row row : rows) {
        // The size test comes first because it guards the index into the places. The mask then
        // tests two flags at once: live must be set and missing must be clear.
        if (row >= m_positions.size() || m_positions[row] == 0 || kinds[row] != image
            || (flags[row] & (ItemFlag::missing | ItemFlag::live)) != ItemFlag::live)
            continue;
        if (!best || m_positions[row] < m_positions[*best])
            best = row;
    }
    if (!best)
        return std::nullopt;
    return library.ids()[*best];
}

bool AlbumMembership::canSetAlbumCover(const ItemIDSet& targets, const std::optional<std::int64_t>& activeAlbumID) const
{
    if (m_sources.isLocked() || !activeAlbumID || !m_tree.album(*activeAlbumID) || targets.size() != 1)
        return false;
    const ItemID id = *targets.begin();
    // isMember comes last because it may have to evaluate a smart album's rule.
    return qualifiesAsCover(id) && isMember(*activeAlbumID, id);
}

void AlbumMembership::setAlbumCover(std::optional<ItemID> itemID, std::int64_t albumID)
{
    const Album* album = m_tree.album(albumID);
    // Whether the item is a member or an image is not checked here; findCover passes over a choice
    // that does not qualify.
    if (m_sources.isLocked() || !album || album->coverItemID == itemID)
        return;
    // updateAlbum sends albumsChanged, which empties the cover cache through the constructor's
    // connections, so the next query sees the new choice.
    m_tree.updateAlbum(albumID, [&](Album& a) { a.coverItemID = itemID; });
    m_tree.write(
        QStringLiteral("the album cover"), [albumID, itemID](CatalogueStore& s) { s.setAlbumCover(albumID, itemID); },
        QStringLiteral("albumCover:%1").arg(albumID));
}

} // namespace Trovella
