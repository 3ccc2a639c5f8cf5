/*
 * Keeps the hand-made orders of items in memory, one for the whole library and one per album, and
 * hands changed orders to the store through the write queue. An album either has its own order or
 * names a source, the library or another album, which is followed until an order is found. A move
 * checks that arranging is possible, seeds a missing order from the current items, works out the
 * new sequence, puts it in memory, writes it and rebuilds the display. The writers copy what
 * memory holds, so an order has to be set before it is written. Placement by pointing is a
 * two-step state, armed and then placed, that a new sort choice or a catalogue reset cancels.
 */
#include "ManualOrdering.h"

#include "AlbumTree.h"
#include "DisplayList.h"
#include "ItemLibrary.h"
#include "SessionState.h"
#include "Sorting.h"
#include "StoreWrites.h"

#include "app/model/Album.h"
#include "app/model/CatalogueStore.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace Trovella {

ManualOrdering::ManualOrdering(SessionState& state, DisplayList& display, AlbumTree& albums, Sorting& sorting,
    StoreWrites& writes, std::function<std::optional<std::int64_t>()> activeAlbumID, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_display(display)
    , m_albums(albums)
    , m_sorting(sorting)
    , m_writes(writes)
    , m_activeAlbumID(std::move(activeAlbumID))
{
    // A placement makes sense only while the manual sort is shown, so choosing a sort drops an
    // armed one.
    connect(&m_sorting, &Sorting::sortChosen, this, &ManualOrdering::disarmPlacement);
    connect(&m_state, &SessionState::catalogueResetting, this, &ManualOrdering::resetForNewCatalogue);
}

void ManualOrdering::setLibraryManualOrder(std::vector<ItemID> order)
{
    m_libraryManualOrder = std::move(order);
}

// Replaces the order in memory and nothing else; the caller follows with writeAlbumOrder and a
// display rebuild where they are wanted.
void ManualOrdering::setAlbumManualOrder(std::int64_t albumID, std::vector<ItemID> order)
{
    m_albumManualOrders[albumID] = std::move(order);
}

void ManualOrdering::assignOrders(std::vector<ItemID> library, std::map<std::int64_t, std::vector<ItemID>> albums)
{
    m_libraryManualOrder = std::move(library);
    m_albumManualOrders = std::move(albums);
}

ManualOrdering::~ManualOrdering() = default;

// The pointer leads into the album tree's own list, so read what is needed from it before calling
// updateAlbum. It is null when no album has the id.
const Album* ManualOrdering::findAlbum(std::int64_t id) const
{
    const auto& albums = m_albums.albums();
    const auto album = std::find_if(albums.begin(), albums.end(), [&](const Album& a) { return a.id == id; });
    return album == albums.end() ? nullptr : &*album;
}

bool ManualOrdering::activeAlbumIsSmart() const
{
    const auto id = m_activeAlbumID();
    const Album* album = id ? findAlbum(*id) : nullptr;
    return album && album->isSmart();
}

// Follows the chain of sources from the album to the order that applies. With album 3 borrowing
// from 2 and 2 having no source, the result for 3 is the order of 2. A missing or smart album
// anywhere on the way gives the library's order, while an album without a source and without a
// stored order gives an empty list. The result is a reference to the kept order, so copy it before
// changing the orders.
const std::vector<ItemID>& ManualOrdering::manualOrder(std::optional<std::int64_t> albumID) const
{
    static const std::vector<ItemID> none;
    const std::vector<ItemID>& library = m_libraryManualOrder;
    if (!albumID)
        return library;
    std::unordered_set<std::int64_t> visited { *albumID };
    std::int64_t current = *albumID;
    for (;;) {
        const Album* album = findAlbum(current);
        if (!album || album->isSmart())
            return library;
        const auto source = ManualOrderSource::fromStoredValue(album->manualSourceRaw);
        // Text that does not parse as a source counts as no source, so the album's own order
        // applies.
        if (!source) {
            const auto& orders = m_albumManualOrders;
            const auto own = orders.find(current);
            return own == orders.end() ? none : own->second;
        }
        if (source->kind == ManualOrderSource::Kind::library)
            return library;
        // A loop of sources (a damaged catalogue) falls back to the library's order.
        if (!visited.insert(source->albumID).second)
            return library;
        current = source->albumID;
    }
}

bool ManualOrdering::canArrangeManually() const
{
    return m_sorting.manualSortActive() && !activeAlbumIsSmart() && !m_state.isLocked() && !m_display.shuffleOrder();
}

// Lists the album's members with those named in the order first, in that order, and the rest after
// them in item order. Ids in the order that are not members are ignored. With members A B C D in
// item order and the order D B, the partition gives B D A C and the sort of the first two gives D
// B A C.
std::vector<ItemID> ManualOrdering::membersInResolvedOrder(std::int64_t albumID, const std::vector<ItemID>& order) const
{
    const auto& membership = m_albums.albumMembership();
    const auto members = membership.find(albumID);
    if (members == membership.end())
        return {};
    const ItemLibrary& library = m_state.library();
    std::vector<ItemID> inItemOrder;
    inItemOrder.reserve(members->second.size());
    for (Row row : m_state.itemRows()) {
        if (members->second.contains(library.ids()[row]))
            inItemOrder.push_back(library.ids()[row]);
    }
    if (order.empty())
        return inItemOrder;
    std::unordered_map<ItemID, std::size_t> place;
    place.reserve(order.size());
    // emplace keeps the first place of an id that occurs twice.
    for (std::size_t i = 0; i < order.size(); ++i)
        place.emplace(order[i], i);
    // The partition has to be stable, since the members without a place are not sorted afterwards
    // and keep their item order only through it.
    std::stable_partition(inItemOrder.begin(), inItemOrder.end(), [&](ItemID id) { return place.contains(id); });
    const auto placed
        = std::find_if(inItemOrder.begin(), inItemOrder.end(), [&](ItemID id) { return !place.contains(id); });
    std::sort(inItemOrder.begin(), placed, [&](ItemID a, ItemID b) { return place.at(a) < place.at(b); });
    return inItemOrder;
}

void ManualOrdering::writeLibraryOrder()
{
    // The lambda carries its own copy of the order, so later edits in memory do not change a write
    // that is already queued.
    m_writes.write(m_state.store(), QStringLiteral("libraryOrder"), QStringLiteral("the manual order"),
        [order = m_libraryManualOrder](CatalogueStore& store) { store.setManualOrder(order); });
}

void ManualOrdering::writeAlbumOrder(std::int64_t albumID)
{
    const auto& orders = m_albumManualOrders;
    const auto order = orders.find(albumID);
    if (order == orders.end())
        return;
    // The key holds the album's id, as in albumOrder:7, which keeps the writes of different albums
    // apart.
    m_writes.write(m_state.store(), QStringLiteral("albumOrder:%1").arg(albumID),
        QStringLiteral("the album's manual order"),
        [albumID, ids = order->second](CatalogueStore& store) { store.setAlbumManualOrder(albumID, ids); });
}

void ManualOrdering::writeAlbumSource(std::int64_t albumID, const std::optional<QString>& text)
{
    m_writes.write(m_state.store(), QStringLiteral("albumSource:%1").arg(albumID),
        QStringLiteral("the album's manual order source"),
        [albumID, text](CatalogueStore& store) { store.setAlbumManualSource(albumID, text); });
}

// Gives the active view a starting order when it has none, taken from the current item order, and
// stores it. An empty order counts as none, and an empty view stays unseeded, so it can be seeded
// once it has items. An album with a source is left alone because its order comes from elsewhere.
void ManualOrdering::seedManualOrderIfNeeded()
{
    if (!m_sorting.manualSortActive() || activeAlbumIsSmart() || m_state.isLocked() || !m_state.store())
        return;
    const ItemLibrary& library = m_state.library();
    const auto albumID = m_activeAlbumID();
    if (!albumID) {
        if (!m_libraryManualOrder.empty())
            return;
        std::vector<ItemID> ids;
        ids.reserve(m_state.itemRows().size());
        for (Row row : m_state.itemRows())
            ids.push_back(library.ids()[row]);
        if (ids.empty())
            return;
        setLibraryManualOrder(std::move(ids));
        writeLibraryOrder();
        return;
    }
    const Album* album = findAlbum(*albumID);
    if (!album || album->isSmart() || ManualOrderSource::fromStoredValue(album->manualSourceRaw))
        return;
    const auto& orders = m_albumManualOrders;
    if (const auto own = orders.find(*albumID); own != orders.end() && !own->second.empty())
        return;
    std::vector<ItemID> members = membersInResolvedOrder(*albumID, {});
    if (members.empty())
        return;
    setAlbumManualOrder(*albumID, std::move(members));
    writeAlbumOrder(*albumID);
}

// Shuffle, armed placement and programmatic order are cleared before the comparison, so they go
// even when the manual sort is already in the wanted state.
void ManualOrdering::useManualOrder(bool on)
{
    m_sorting.clearShuffle();
    disarmPlacement();
    m_sorting.clearProgrammaticSortOrder();
    if (on == m_sorting.manualSortActive())
        return;
    // The flag is set before seeding because seedManualOrderIfNeeded returns at once while the
    // manual sort is inactive.
    m_sorting.setManualSortActive(on);
    if (on)
        seedManualOrderIfNeeded();
    m_state.bumpSortGeneration();
    m_display.rebuild();
    m_sorting.persistSort();
}

// Takes the moved ids out and puts them back as one block before the target, in the sequence
// given. Order 1 2 3 4 5 with 2 and 4 moved before 5 becomes 1 3 2 4 5. Without a target, or with
// one that is not in the order, the block goes to the end. Moved ids that the order lacked are
// added.
std::vector<ItemID> ManualOrdering::reorderedManualOrder(
    const std::vector<ItemID>& moved, std::optional<ItemID> target, const std::vector<ItemID>& order)
{
    const std::unordered_set<ItemID> movedSet(moved.begin(), moved.end());
    std::vector<ItemID> result;
    result.reserve(order.size() + moved.size());
    for (ItemID id : order) {
        if (!movedSet.contains(id))
            result.push_back(id);
    }
    auto at = result.end();
    if (target)
        at = std::find(result.begin(), result.end(), *target);
    result.insert(at, moved.begin(), moved.end());
    return result;
}

// Puts new ids before the given item, or at the end when it is absent from the order. This changes
// memory only and writes nothing to the store. It looks at the album's own order, not at one it
// borrows.
void ManualOrdering::insertImported(
    std::optional<std::int64_t> albumID, const std::vector<ItemID>& ids, std::optional<ItemID> before)
{
    if (ids.empty())
        return;
    std::vector<ItemID>* order = &m_libraryManualOrder;
    if (albumID) {
        const auto own = m_albumManualOrders.find(*albumID);
        order = own == m_albumManualOrders.end() ? nullptr : &own->second;
    }
    // An empty order is not filled here: with just the new ids in it, it would no longer count as
    // missing, and seeding would skip the other items.
    if (!order || order->empty())
        return;
    auto at = order->end();
    if (before)
        at = std::find(order->begin(), order->end(), *before);
    order->insert(at, ids.begin(), ids.end());
}

void ManualOrdering::moveItems(const std::set<ItemID>& ids, std::optional<ItemID> target)
{
    if (!canArrangeManually() || !m_state.store() || ids.empty())
        return;
    // The target is taken out together with the moved items, so it could no longer mark a place.
    if (target && ids.contains(*target))
        return;
    const ItemLibrary& library = m_state.library();
    std::vector<ItemID> moved;
    // Walking the display rows gives the block its displayed sequence, not the id sequence of the
    // set, and leaves out items that are not shown.
    for (Row row : m_display.rows()) {
        if (ids.contains(library.ids()[row]))
            moved.push_back(library.ids()[row]);
    }
    if (moved.empty())
        return;
    seedManualOrderIfNeeded();

    if (const auto albumID = m_activeAlbumID()) {
        const Album* album = findAlbum(*albumID);
        if (!album || album->isSmart())
            return;
        // An album can still hold an own order from before it borrowed one. That order is passed
        // over here, so the move starts from the order the source gives.
        const bool borrowed = ManualOrderSource::fromStoredValue(album->manualSourceRaw).has_value();
        const auto& orders = m_albumManualOrders;
        const auto own = orders.find(*albumID);
        std::vector<ItemID> base;
        if (!borrowed && own != orders.end() && !own->second.empty())
            base = own->second;
        else
            base = membersInResolvedOrder(*albumID, manualOrder(*albumID));
        std::vector<ItemID> reordered = reorderedManualOrder(moved, target, base);
        // The comparison comes before the source is cleared, so a move that changes nothing leaves
        // a borrowing album borrowing.
        if (reordered == base)
            return;
        // This tests the stored text rather than the parsed source, so text that does not parse is
        // cleared as well.
        if (album->manualSourceRaw) {
            // The album takes the borrowed order as its own from now on.
            m_albums.updateAlbum(*albumID, [](Album& a) { a.manualSourceRaw.reset(); });
            writeAlbumSource(*albumID, std::nullopt);
        }
        setAlbumManualOrder(*albumID, std::move(reordered));
        writeAlbumOrder(*albumID);
        m_display.rebuild();
        return;
    }
    const std::vector<ItemID>& order = m_libraryManualOrder;
    if (order.empty())
        return;
    std::vector<ItemID> reordered = reorderedManualOrder(moved, target, order);
    if (reordered == order)
        return;
    setLibraryManualOrder(std::move(reordered));
    writeLibraryOrder();
    m_display.rebuild();
}

void ManualOrdering::setLastArrangeMove(const ArrangeMove& move)
{
    if (m_lastArrangeMove == move)
        return;
    m_lastArrangeMove = move;
    Q_EMIT lastArrangeMoveChanged();
}

// The target is the first displayed item outside the selection. With A B C D shown and A and C
// selected, that is B, and the result is A C B D. When the whole display is selected there is
// nothing to move past.
void ManualOrdering::moveSelectionToTop(const std::set<ItemID>& ids)
{
    if (!canArrangeManually() || ids.empty())
        return;
    const ItemLibrary& library = m_state.library();
    const auto& rows = m_display.rows();
    const auto first
        = std::find_if(rows.begin(), rows.end(), [&](Row row) { return !ids.contains(library.ids()[row]); });
    if (first == rows.end())
        return;
    moveItems(ids, library.ids()[*first]);
    setLastArrangeMove(ArrangeMove::toTop());
}

void ManualOrdering::moveSelectionToBottom(const std::set<ItemID>& ids)
{
    if (!canArrangeManually() || ids.empty())
        return;
    moveItems(ids, std::nullopt);
    setLastArrangeMove(ArrangeMove::toBottom());
}

void ManualOrdering::repeatLastMove()
{
    if (!m_lastArrangeMove)
        return;
    // A copy: the move may write the selection it was read from.
    const std::set<ItemID> ids = m_state.selection().ids();
    switch (m_lastArrangeMove->kind) {
    case ArrangeMove::Kind::toTop:
        moveSelectionToTop(ids);
        break;
    case ArrangeMove::Kind::toBottom:
        moveSelectionToBottom(ids);
        break;
    case ArrangeMove::Kind::toLocation: {
        if (!canArrangeManually() || ids.empty())
            return;
        std::optional<ItemID> target = m_lastArrangeMove->before;
        // A remembered target that is now selected or gone from the library cannot mark the place,
        // so the items go to the end. The remembered move itself keeps its target for later
        // repeats.
        if (target && (ids.contains(*target) || !m_state.library().contains(*target)))
            target.reset();
        moveItems(ids, target);
        break;
    }
    }
}

void ManualOrdering::setArmed(bool armed)
{
    if (m_armed == armed)
        return;
    m_armed = armed;
    Q_EMIT movePlacementArmedChanged(armed);
}

void ManualOrdering::armPlacement()
{
    if (!canArrangeManually() || m_state.selection().empty() || m_armed)
        return;
    setArmed(true);
}

void ManualOrdering::placeSelection(std::optional<ItemID> target)
{
    if (!m_armed)
        return;
    // Disarming comes first, so one arming serves one attempt, even when the checks below then
    // refuse it.
    setArmed(false);
    if (!canArrangeManually() || m_state.selection().empty())
        return;
    const std::set<ItemID> ids = m_state.selection().ids();
    moveItems(ids, target);
    setLastArrangeMove(ArrangeMove::toLocation(target));
}

void ManualOrdering::disarmPlacement()
{
    setArmed(false);
}

// Follows the sources from the proposed one and reports whether they lead back to the album. If 3
// borrows from 2 and 2 from 1, then letting 1 borrow from 3 is a cycle, and so is an album naming
// itself. A loop that does not include the album ends the walk through the met set and gives
// false.
bool ManualOrdering::wouldCreateCycle(std::int64_t albumID, const ManualOrderSource& source) const
{
    if (source.kind == ManualOrderSource::Kind::library)
        return false;
    std::unordered_set<std::int64_t> met;
    std::int64_t current = source.albumID;
    while (current != albumID) {
        if (!met.insert(current).second)
            return false;
        const Album* album = findAlbum(current);
        if (!album)
            return false;
        const auto next = ManualOrderSource::fromStoredValue(album->manualSourceRaw);
        if (!next || next->kind == ManualOrderSource::Kind::library)
            return false;
        current = next->albumID;
    }
    return true;
}

// Makes the album borrow from a source, or, with no source, use its own order. Smart albums,
// unknown albums and sources that would form a cycle are refused, but shuffle and an armed
// placement are cleared even then.
void ManualOrdering::useManualOrderFrom(std::optional<ManualOrderSource> source, std::int64_t albumID)
{
    m_sorting.clearShuffle();
    disarmPlacement();
    const Album* album = findAlbum(albumID);
    if (m_state.isLocked() || !album || album->isSmart())
        return;
    std::optional<QString> text;
    std::vector<ItemID> copy;
    if (!source) {
        // The order in effect is copied while the source is still set; once it is cleared, the
        // lookup would end at the album itself.
        copy = manualOrder(albumID);
    } else {
        if (source->kind == ManualOrderSource::Kind::album) {
            const Album* other = findAlbum(source->albumID);
            if (!other || other->isSmart())
                return;
        }
        if (wouldCreateCycle(albumID, *source))
            return;
        text = source->storedValue();
    }
    if (text != album->manualSourceRaw) {
        m_albums.updateAlbum(albumID, [&](Album& a) { a.manualSourceRaw = text; });
        writeAlbumSource(albumID, text);
    }
    if (!source) {
        const auto& orders = m_albumManualOrders;
        const auto own = orders.find(albumID);
        // An own order kept from before the borrowing comes back into use as it was. The copied
        // order serves only an album that has none.
        if (own == orders.end() || own->second.empty()) {
            std::vector<ItemID> order = membersInResolvedOrder(albumID, copy);
            if (!order.empty()) {
                setAlbumManualOrder(albumID, std::move(order));
                writeAlbumOrder(albumID);
            }
        }
    }
    m_state.bumpSortGeneration();
    m_display.rebuild();
}

// Drops the order from memory only; nothing is written to the store here.
void ManualOrdering::forgetAlbumOrder(std::int64_t albumID)
{
    m_albumManualOrders.erase(albumID);
}

void ManualOrdering::resetForNewCatalogue()
{
    disarmPlacement();
    // The remembered move may name an item of the catalogue being left, so it goes too. The signal
    // is sent only if there was a move to forget.
    if (m_lastArrangeMove) {
        m_lastArrangeMove.reset();
        Q_EMIT lastArrangeMoveChanged();
    }
    assignOrders({}, {});
}

} // namespace Trovella
