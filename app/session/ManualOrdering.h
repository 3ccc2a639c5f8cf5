#pragma once

// The manual orders of the session: the library's and each album's (or the one an album borrows
// from the library or another album), the moves that rearrange them (Move to Top, to Bottom, to
// a clicked location, Move Again, the grid's drag reorder), switching the manual order on and off
// and choosing an album's source. Holds the orders themselves. Every change is applied in memory
// first and then written through the session's StoreWrites, one whole order per write.
//
// Refusals are silent: moves while locked, without a store, in a smart album, with the manual order
// off or a shuffle in force, with the target among the moved items, or of nothing displayed.
//
// Thread affinity: GUI thread only. Owner: the catalogue session. The crosshair pointer of
// click-to-place is the views' business: they follow movePlacementArmedChanged, which fires once
// per arming and once per disarming.

#include "ItemRow.h"

#include "app/model/ManualOrderSource.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Trovella {

class AlbumTree;
class DisplayList;
class SessionState;
class Sorting;
class StoreWrites;
struct Album;

// The last menu or click move, which Move Again repeats.
struct ArrangeMove {
    enum class Kind { toLocation, toTop, toBottom };
    Kind kind = Kind::toTop;
    std::optional<ItemID> before; // toLocation only: the item the moved ones went in front of; none: the end

    static ArrangeMove toLocation(std::optional<ItemID> before) { return { Kind::toLocation, before }; }
    static ArrangeMove toTop() { return { Kind::toTop, std::nullopt }; }
    static ArrangeMove toBottom() { return { Kind::toBottom, std::nullopt }; }
    bool operator==(const ArrangeMove&) const = default;
};

class ManualOrdering : public QObject {
    Q_OBJECT

public:
    // activeAlbumID names the album shown, if any (the album navigation, made after this part, knows it).
    ManualOrdering(SessionState& state, DisplayList& display, AlbumTree& albums, Sorting& sorting, StoreWrites& writes,
        std::function<std::optional<std::int64_t>()> activeAlbumID, QObject* parent = nullptr);
    ~ManualOrdering() override;

    // --- The orders ---
    // The library's own order; empty until the manual order is first used.
    const std::vector<ItemID>& libraryManualOrder() const { return m_libraryManualOrder; }
    // The albums' own orders, by album.
    const std::map<std::int64_t, std::vector<ItemID>>& albumManualOrders() const { return m_albumManualOrders; }
    // In memory only; callers store what must last.
    void setLibraryManualOrder(std::vector<ItemID> order);
    void setAlbumManualOrder(std::int64_t albumID, std::vector<ItemID> order);
    // Every order at once, as a reload read them.
    void assignOrders(std::vector<ItemID> library, std::map<std::int64_t, std::vector<ItemID>> albums);

    // The order that applies to the library (none) or an album, following borrowed sources; a
    // missing or smart album and a loop of sources give the library's order.
    const std::vector<ItemID>& manualOrder(std::optional<std::int64_t> albumID) const;
    bool canArrangeManually() const;
    // Starts the current scope's order from the sort when it has none.
    void seedManualOrderIfNeeded();
    // The sort menu's "Manual".
    void useManualOrder(bool on);
    // order without the moved ids, which go in front of target (the end when target is none or not
    // in the order), in the order given.
    static std::vector<ItemID> reorderedManualOrder(
        const std::vector<ItemID>& moved, std::optional<ItemID> target, const std::vector<ItemID>& order);
    // The move primitive: the displayed items among ids go in front of target (none: the end).
    void moveItems(const std::set<ItemID>& ids, std::optional<ItemID> target);
    // Items an import brings join the library's manual order (none) or an album's own one, in
    // place and in the order given: in front of before when the order holds it, else at the end.
    // An empty order stays empty. In memory only; O(order) moves, no copy. Requires: no id of ids
    // is in the order yet.
    void insertImported(
        std::optional<std::int64_t> albumID, const std::vector<ItemID>& ids, std::optional<ItemID> before);
    void moveSelectionToTop(const std::set<ItemID>& ids);
    void moveSelectionToBottom(const std::set<ItemID>& ids);
    void repeatLastMove();
    const std::optional<ArrangeMove>& lastArrangeMove() const { return m_lastArrangeMove; }

    // --- Click-to-place ---
    bool movePlacementArmed() const { return m_armed; }
    // "Move to Location": arms when a move is possible, the selection is not empty and no review is shown.
    void armPlacement();
    // The click: moves the selection in front of target (none: the end) and disarms.
    void placeSelection(std::optional<ItemID> target);
    void disarmPlacement();

    // --- Sources ---
    bool wouldCreateCycle(std::int64_t albumID, const ManualOrderSource& source) const;
    // "Use Manual Order From": none is "This Album".
    void useManualOrderFrom(std::optional<ManualOrderSource> source, std::int64_t albumID);

    // A deleted album's own order is forgotten.
    void forgetAlbumOrder(std::int64_t albumID);

Q_SIGNALS:
    void movePlacementArmedChanged(bool armed);
    void lastArrangeMoveChanged();

private:
    // A new catalogue: forgets the orders and the last move, and disarms.
    void resetForNewCatalogue();
    const Album* findAlbum(std::int64_t id) const;
    bool activeAlbumIsSmart() const;
    // The album's members in item order, put in the order of manualOrder(album); others follow.
    std::vector<ItemID> membersInResolvedOrder(std::int64_t albumID, const std::vector<ItemID>& order) const;
    void writeLibraryOrder();
    void writeAlbumOrder(std::int64_t albumID);
    void writeAlbumSource(std::int64_t albumID, const std::optional<QString>& text);
    void setLastArrangeMove(const ArrangeMove& move);
    void setArmed(bool armed);

    SessionState& m_state;
    DisplayList& m_display;
    AlbumTree& m_albums;
    Sorting& m_sorting;
    StoreWrites& m_writes;
    const std::function<std::optional<std::int64_t>()> m_activeAlbumID;
    std::vector<ItemID> m_libraryManualOrder;
    std::map<std::int64_t, std::vector<ItemID>> m_albumManualOrders;
    std::optional<ArrangeMove> m_lastArrangeMove;
    bool m_armed = false;
};

} // namespace Trovella
