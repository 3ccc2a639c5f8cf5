#include "SelectionModel.h"

#include "CatalogueSession.h"
#include "DisplayList.h"
#include "ItemLibrary.h"

#include <algorithm>

namespace Trovella {

SelectionModel::SelectionModel(CatalogueSession& session)
    : QObject(&session)
    , m_session(session)
{
    connect(&session, &CatalogueSession::displayItemsChanged, this, &SelectionModel::pruneToDisplay);
}

SelectionModel::~SelectionModel() = default;

void SelectionModel::hoverLeft(ItemID id)
{
    if (m_hovered == id)
        m_hovered.reset();
}

std::optional<std::size_t> SelectionModel::displayIndex(ItemID id) const
{
    return m_session.displayList().indexOf(id);
}

std::set<ItemID> SelectionModel::commandTargets() const
{
    if (!m_session.selection().empty())
        return m_session.selection();
    if (const auto focus = m_session.focusedItemID())
        return { *focus };
    return {};
}

void SelectionModel::selectOnly(ItemID id)
{
    m_session.setSelection({ id });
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
    m_session.setFocusedItemID(id);
    m_anchor = id;
}

void SelectionModel::toggleSelection(ItemID id)
{
    ItemIDSet selection = m_session.selection();
    if (selection.erase(id) > 0) {
        const bool wasFocused = m_session.focusedItemID() == id;
        m_session.setSelection(selection);
        if (wasFocused)
            m_session.setFocusedItemID(selection.empty() ? std::nullopt : std::optional<ItemID>(*selection.begin()));
    } else {
        selection.insert(id);
        m_session.setSelection(std::move(selection));
        m_session.setFocusedItemID(id);
    }
    m_anchor = id;
}

void SelectionModel::extendSelection(ItemID id)
{
    const std::optional<ItemID> origin = m_anchor ? m_anchor : m_session.focusedItemID();
    const auto from = origin ? displayIndex(*origin) : std::nullopt;
    const auto to = displayIndex(id);
    if (!from || !to) {
        selectOnly(id);
        m_session.setFocusedItemID(id);
        m_anchor = id;
        return;
    }
    const auto& ids = m_session.library().ids();
    const std::vector<Row>& rows = m_session.displayList().rows();
    ItemIDSet range;
    const auto [first, last] = std::minmax(*from, *to);
    for (std::size_t index = first; index <= last; ++index)
        range.insert(range.end(), ids[rows[index]]);
    m_session.setSelection(std::move(range));
    m_session.setFocusedItemID(id);
}

void SelectionModel::clearSelection()
{
    m_session.setSelection({});
    m_session.setFocusedItemID(std::nullopt);
    m_anchor.reset();
}

std::optional<std::size_t> SelectionModel::currentFocusIndex() const
{
    const auto focus = m_session.focusedItemID();
    return focus ? displayIndex(*focus) : std::nullopt;
}

std::optional<ItemID> SelectionModel::focusIndex(std::optional<std::size_t> target, bool extend)
{
    const std::vector<Row>& rows = m_session.displayList().rows();
    const std::size_t index = std::min(target.value_or(0), rows.size() - 1);
    const ItemID id = m_session.library().ids()[rows[index]];
    m_session.setFocusedItemID(id);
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
        const auto back = std::uint64_t(-(delta + 1)) + 1;
        return back >= index ? 0 : index - std::size_t(back);
    }
    const auto ahead = std::uint64_t(delta);
    return ahead >= count - 1 - index ? count - 1 : index + std::size_t(ahead);
}
} // namespace

std::optional<ItemID> SelectionModel::moveFocus(FocusDirection direction, int columns, bool extend)
{
    std::int64_t delta = 0;
    switch (direction) {
    case FocusDirection::up:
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
    const std::size_t count = m_session.displayList().size();
    if (count == 0)
        return std::nullopt;
    const auto current = currentFocusIndex();
    if (!current)
        return focusIndex(0, extend);
    return focusIndex(clampedStep(*current, delta, count), extend);
}

std::optional<ItemID> SelectionModel::focusEdge(bool toEnd, bool extend)
{
    const std::size_t count = m_session.displayList().size();
    if (count == 0)
        return std::nullopt;
    return focusIndex(toEnd ? count - 1 : 0, extend);
}

std::set<ItemID> SelectionModel::contextMenuTargets(ItemID id) const
{
    if (m_session.selection().contains(id))
        return m_session.selection();
    return { id };
}

void SelectionModel::selectForContextMenu(ItemID id)
{
    if (m_session.selection().contains(id) || !displayIndex(id))
        return;
    selectOnly(id);
    m_session.setFocusedItemID(id);
}

void SelectionModel::reset()
{
    m_anchor.reset();
    m_hovered.reset();
}

void SelectionModel::pruneToDisplay()
{
    const ItemIDSet& selection = m_session.selection();
    if (!selection.empty()) {
        ItemIDSet kept;
        for (ItemID id : selection) {
            if (displayIndex(id))
                kept.insert(kept.end(), id);
        }
        if (kept.size() != selection.size())
            m_session.setSelection(std::move(kept));
    }
    const auto focus = m_session.focusedItemID();
    if (focus && !displayIndex(*focus)) {
        const ItemIDSet& remaining = m_session.selection();
        m_session.setFocusedItemID(remaining.empty() ? std::nullopt : std::optional<ItemID>(*remaining.begin()));
    }
}

} // namespace Trovella
