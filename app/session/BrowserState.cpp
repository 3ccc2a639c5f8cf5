/*
 * Keeps the window's view mode and the way back from the media view, and makes focus and anchor
 * follow the selection. Mode changes go through setViewMode, which settles the return mode before
 * it signals; focus and selection are written to the shared state, and steps are tested against
 * positions in the display list.
 */
#include "BrowserState.h"

#include "DisplayList.h"
#include "SelectionModel.h"
#include "SessionState.h"

namespace Trovella {

using Branwick::ViewMode;

BrowserState::BrowserState(SessionState& state, DisplayList& display, SelectionModel& selection, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_display(display)
    , m_selection(selection)
{
}

void BrowserState::setViewMode(ViewMode mode)
{
    if (mode == m_viewMode)
        return;
    const ViewMode previous = m_viewMode;
    m_viewMode = mode;
    // m_viewMode is already media when mediaReturnModeChanged goes out; viewModeChanged follows,
    // so its listeners find the return mode in place.
    if (mode == ViewMode::media)
        setMediaReturnMode(previous);
    Q_EMIT viewModeChanged();
}

void BrowserState::setMediaReturnMode(ViewMode mode)
{
    // The media view never returns to itself.
    if (mode == ViewMode::media || mode == m_mediaReturnMode)
        return;
    m_mediaReturnMode = mode;
    Q_EMIT mediaReturnModeChanged();
}

void BrowserState::leaveMediaView()
{
    if (m_viewMode == ViewMode::media)
        setViewMode(m_mediaReturnMode);
}

void BrowserState::openInMediaView(ItemID id)
{
    m_state.setFocusedItemID(id);
    if (!m_state.selection().contains(id)) {
        m_state.setSelection({ id });
        m_selection.setSelectionAnchorID(id);
    }
    setViewMode(ViewMode::media);
}

void BrowserState::syncListSelection(const ItemSelection& previous, const ItemSelection& current)
{
    if (current.size() == 1) {
        m_state.setFocusedItemID(current.first());
        m_selection.setSelectionAnchorID(current.first());
        return;
    }
    const std::optional<ItemID> focus = m_state.focusedItemID();
    if (focus && current.contains(*focus))
        return;
    // With previous {3, 5}, focus 5 and current {3, 7}, the focus moves to 7. The anchor stays
    // put, as it moves here only for a single selected item.
    if (const std::optional<ItemID> added = current.firstOutside(previous)) {
        m_state.setFocusedItemID(added);
        return;
    }
    m_state.setFocusedItemID(current.first());
}

bool BrowserState::canStep(std::int64_t delta) const
{
    const std::optional<ItemID> focus = m_state.focusedItemID();
    if (!focus)
        return false;
    const std::optional<std::size_t> index = m_display.indexOf(*focus);
    if (!index)
        return false;
    // Signed arithmetic lets a step back from index 0 give -1 and fail; in a list of 10, index 9
    // plus 1 gives 10 and fails too.
    const std::int64_t target = std::int64_t(*index) + delta;
    return target >= 0 && target < std::int64_t(m_display.size());
}

void BrowserState::requestSearchFocus()
{
    ++m_searchFocusRequestCount;
    Q_EMIT searchFocusRequested();
}

} // namespace Trovella
