#pragma once

// The window's selection rules: clicks with their modifiers, range extension from an anchor, focus
// moves by arrow, page and edge, right-click selection and the command targets. The selection set
// and the focused id are the shared state's (the truth every view paints from); this part adds the
// anchor and the hovered item and changes the state only through its setters.
// Every rebuild of the display list prunes the selection and the focus to what is still shown.
//
// Positions are looked up through a row → display index table built in one pass over the display
// list the first time it is needed after a change, so clicks and keys cost O(1) (a range O(range)).
//
// Thread affinity: GUI thread only. Owner: the catalogue session, which it outlives never.

#include "ItemRow.h"
#include "ItemSelection.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <vector>

namespace Trovella {

class DisplayList;
class SessionState;

enum class FocusDirection { up, down, left, right };

class SelectionModel : public QObject {
    Q_OBJECT

public:
    SelectionModel(SessionState& state, DisplayList& display, QObject* parent = nullptr);
    ~SelectionModel() override;

    std::optional<ItemID> selectionAnchorID() const { return m_anchor; }
    void setSelectionAnchorID(std::optional<ItemID> id) { m_anchor = id; }
    std::optional<ItemID> hoveredItemID() const { return m_hovered; }

    // The pointer entered the item's cell.
    void hoverEntered(ItemID id) { m_hovered = id; }
    // The pointer left the item's cell; another cell entered since keeps the hover.
    void hoverLeft(ItemID id);

    // The item's position in the display list, or none when it is not displayed.
    std::optional<std::size_t> displayIndex(ItemID id) const;

    // The items a command acts on: the selection when it is not empty, else the focused item while
    // the library holds it, else nothing. A copy of the selection's bits, as contextMenuTargets().
    ItemSelection commandTargets() const;
    // A click: toggle wins over extend; neither selects only id, focuses and anchors it.
    void clickItem(ItemID id, bool toggle, bool extend);
    void toggleSelection(ItemID id);
    // Selects the display range from the anchor (else the focus) to id and focuses id; falls back
    // to a plain click when either end is not displayed.
    void extendSelection(ItemID id);
    // Empties the selection and forgets the focus and the anchor.
    void clearSelection();

    // Focus moves: the target is clamped to the display list, never wrapped; nothing focused (or
    // the focus not displayed) starts from the first item. Return the focused id, or none when
    // the display list is empty (nothing changes then).
    std::optional<ItemID> moveFocus(FocusDirection direction, int columns, bool extend);
    std::optional<ItemID> moveFocusBy(std::int64_t delta, bool extend);
    std::optional<ItemID> focusEdge(bool toEnd, bool extend);

    // The selection when it holds id, else id alone; changes nothing. A copy of the selection's
    // bits: a menu over a million selected items builds no id set until a command runs.
    ItemSelection contextMenuTargets(ItemID id) const;
    // A right-click: an unselected displayed item becomes the selection and the focus; the anchor
    // stays.
    void selectForContextMenu(ItemID id);

    // Forgets the anchor and the hover; the session calls it when it turns to another catalogue.
    void reset();

private:
    std::optional<ItemID> focusIndex(std::optional<std::size_t> target, bool extend);
    std::optional<std::size_t> currentFocusIndex() const;
    void selectOnly(ItemID id);
    void pruneToDisplay();

    SessionState& m_state;
    DisplayList& m_display;
    std::optional<ItemID> m_anchor;
    std::optional<ItemID> m_hovered;
};

} // namespace Trovella
