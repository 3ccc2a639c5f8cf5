/*
 * Applies clicks, key moves and right-clicks to the selection and focus held in SessionState, and
 * keeps the range anchor and hovered item itself. Clicks enter through clickItem; arrow moves
 * become a signed step that is clamped to the display list and then focused. Both paths end in
 * either a single selection, which sets the anchor, or a range, which leaves a displayed anchor
 * where it is. When the display list reports a change, the selection and focus are pruned to match
 * it.
 */
#include "SelectionModel.h"

#include "DisplayList.h"
#include "ItemLibrary.h"
#include "SessionState.h"

#include <algorithm>

namespace Trovella {

SelectionModel::SelectionModel(SessionState& state, DisplayList& display, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_display(display)
{
    connect(&m_display, &DisplayList::changed, this, &SelectionModel::pruneToDisplay);
}

SelectionModel::~SelectionModel() = default;

void SelectionModel::hoverLeft(ItemID id)
{
    if (m_hovered == id)
        m_hovered.reset();
}

std::optional<std::size_t> SelectionModel::displayIndex(ItemID id) const
{
    return m_display.indexOf(id);
}

ItemSelection SelectionModel::commandTargets() const
{
    if (!m_state.selection().empty())
        return m_state.selection();
    ItemSelection focused = m_state.emptySelection();
    if (const auto focus = m_state.focusedItemID()) {
        if (const Row row = m_state.library().rowOf(*focus); row != noRow)
            focused.insertRow(row);
    }
    return focused;
}

void SelectionModel::selectOnly(ItemID id)
{
    ItemSelection only = m_state.emptySelection();
    only.insert(id);
    m_state.replaceSelection(std::move(only));
}

void SelectionModel::clickItem(ItemID id, bool toggle, bool extend)
{
    if (toggle) {
        toggleSelection(id);
        return;
    }
    if (extend) {
        extendSelection(id);
        return;
    }
    selectOnly(id);
    m_state.setFocusedItemID(id);
    m_anchor = id;
}

void SelectionModel::toggleSelection(ItemID id)
{
    ItemSelection selection = m_state.selection();
    if (selection.erase(id)) {
        const bool wasFocused = m_state.focusedItemID() == id;
        // Copied, not moved, because first() is still read from it below. The other branch is done
        // with its copy and can move it.
        m_state.replaceSelection(selection);
        // Deselecting the focused item hands the focus to the first item still selected;
        // deselecting another leaves the focus alone.
        if (wasFocused)
            m_state.setFocusedItemID(selection.first());
    } else {
        selection.insert(id);
        m_state.replaceSelection(std::move(selection));
        m_state.setFocusedItemID(id);
    }
    // Set even when the item was just deselected, so the next range starts from the last item
    // toggled.
    m_anchor = id;
}

void SelectionModel::extendSelection(ItemID id)
{
    // The focus stands in only when there is no anchor. An anchor that is set but not displayed
    // leads to the plain selection below.
    const std::optional<ItemID> origin = m_anchor ? m_anchor : m_state.focusedItemID();
    const auto from = origin ? displayIndex(*origin) : std::nullopt;
    const auto to = displayIndex(id);
    if (!from || !to) {
        selectOnly(id);
        m_state.setFocusedItemID(id);
        m_anchor = id;
        return;
    }
    const std::vector<Row>& rows = m_display.rows();
    // The click may lie before the origin: from 7 to 3 gives first 3 and last 7, and the span of 5
    // rows includes both ends.
    const auto [first, last] = std::minmax(*from, *to);
    ItemSelection range = m_state.emptySelection();
    range.insertRows(std::span(rows).subspan(first, last - first + 1));
    // The range replaces the selection and the anchor stays, so ranges pivot on it: with the
    // anchor at 5, extending to 8 and then to 2 leaves 2 to 5 selected.
    m_state.replaceSelection(std::move(range));
    m_state.setFocusedItemID(id);
}

void SelectionModel::clearSelection()
{
    m_state.setSelection({});
    m_state.setFocusedItemID(std::nullopt);
    m_anchor.reset();
}

std::optional<std::size_t> SelectionModel::currentFocusIndex() const
{
    const auto focus = m_state.focusedItemID();
    return focus ? displayIndex(*focus) : std::nullopt;
}

std::optional<ItemID> SelectionModel::focusIndex(std::optional<std::size_t> target, bool extend)
{
    const std::vector<Row>& rows = m_display.rows();
    // Requires a display list that is not empty, as size() - 1 would wrap around at 0; moveFocusBy
    // and focusEdge return before calling when it is.
    const std::size_t index = std::min(target.value_or(0), rows.size() - 1);
    const ItemID id = m_state.library().ids()[rows[index]];
    m_state.setFocusedItemID(id);
    if (extend) {
        extendSelection(id);
    } else {
        selectOnly(id);
        m_anchor = id;
    }
    return id;
}

namespace {
// index + delta clamped to 0 ..< count, without overflow for any delta.
std::size_t clampedStep(std::size_t index, std::int64_t delta, std::size_t count)
{
    if (delta < 0) {
        // Adding 1 before negating keeps the smallest int64 value in range, and the 1 is given
        // back in unsigned arithmetic. For -3 this is 2 + 1 = 3, so index 5 goes to 2 and index 2
        // to 0.
        const auto back = std::uint64_t(-(delta + 1)) + 1;
        return back >= index ? 0 : index - std::size_t(back);
    }
    const auto ahead = std::uint64_t(delta);
    // Compares with the room left instead of adding first, which could overflow. Index 8 of 10 has
    // room for 1, so a step of 4 stops at 9. Requires index < count.
    return ahead >= count - 1 - index ? count - 1 : index + std::size_t(ahead);
}
} // namespace

std::optional<ItemID> SelectionModel::moveFocus(FocusDirection direction, int columns, bool extend)
{
    std::int64_t delta = 0;
    switch (direction) {
    case FocusDirection::up:
        // A row up is one display position per column. At least 1 is used, so a column count of 0
        // or less still moves the focus.
        delta = -std::int64_t(std::max(columns, 1));
        break;
    case FocusDirection::down:
        delta = std::max(columns, 1);
        break;
    case FocusDirection::left:
        delta = -1;
        break;
    case FocusDirection::right:
        delta = 1;
        break;
    }
    return moveFocusBy(delta, extend);
}

std::optional<ItemID> SelectionModel::moveFocusBy(std::int64_t delta, bool extend)
{
    const std::size_t count = m_display.size();
    if (count == 0)
        return std::nullopt;
    const auto current = currentFocusIndex();
    // Without a displayed focus there is nothing to step from, so the first item is taken whatever
    // the size or sign of delta.
    if (!current)
        return focusIndex(0, extend);
    return focusIndex(clampedStep(*current, delta, count), extend);
}

std::optional<ItemID> SelectionModel::focusEdge(bool toEnd, bool extend)
{
    const std::size_t count = m_display.size();
    if (count == 0)
        return std::nullopt;
    return focusIndex(toEnd ? count - 1 : 0, extend);
}

ItemSelection SelectionModel::contextMenuTargets(ItemID id) const
{
    if (m_state.selection().contains(id))
        return m_state.selection();
    ItemSelection alone = m_state.emptySelection();
    alone.insert(id);
    return alone;
}

void SelectionModel::selectForContextMenu(ItemID id)
{
    // A right-click inside the selection keeps all of it, so the menu can act on the whole set.
    if (m_state.selection().contains(id) || !displayIndex(id))
        return;
    selectOnly(id);
    m_state.setFocusedItemID(id);
}

void SelectionModel::reset()
{
    m_anchor.reset();
    m_hovered.reset();
}

// Handles the selection before the focus, because a focus that is no longer displayed falls back
// to the first item of the pruned selection. The anchor is not touched; extendSelection copes with
// one that is not displayed.
void SelectionModel::pruneToDisplay()
{
    const DisplayList& display = m_display;
    if (!m_state.selection().empty()) {
        ItemSelection kept = m_state.selection();
        if (kept.retainRows([&](Row row) { return display.showsRow(row); }))
            m_state.replaceSelection(std::move(kept));
    }
    const auto focus = m_state.focusedItemID();
    if (focus && !displayIndex(*focus))
        m_state.setFocusedItemID(m_state.selection().first());
}

} // namespace Trovella
