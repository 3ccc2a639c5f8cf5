#include "BrowserState.h"

#include "CatalogueSession.h"
#include "SelectionModel.h"

namespace Trovella {

using Branwick::ViewMode;

BrowserState::BrowserState(CatalogueSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

void BrowserState::setViewMode(ViewMode mode)
{
    if (mode == m_viewMode)
        return;
    const ViewMode previous = m_viewMode;
    m_viewMode = mode;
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
    m_session.setFocusedItemID(id);
    if (!m_session.selection().contains(id)) {
        m_session.setSelection({ id });
        m_session.selectionModel().setSelectionAnchorID(id);
    }
    setViewMode(ViewMode::media);
}

void BrowserState::syncListSelection(const ItemSelection& previous, const ItemSelection& current)
{
    if (current.size() == 1) {
        m_session.setFocusedItemID(current.first());
        m_session.selectionModel().setSelectionAnchorID(current.first());
        return;
    }
    const std::optional<ItemID> focus = m_session.focusedItemID();
    if (focus && current.contains(*focus))
        return;
    if (const std::optional<ItemID> added = current.firstOutside(previous)) {
        m_session.setFocusedItemID(added);
        return;
    }
    m_session.setFocusedItemID(current.first());
}

bool BrowserState::canStep(std::int64_t delta) const
{
    const std::optional<ItemID> focus = m_session.focusedItemID();
    if (!focus)
        return false;
    const std::optional<std::size_t> index = m_session.displayList().indexOf(*focus);
    if (!index)
        return false;
    const std::int64_t target = std::int64_t(*index) + delta;
    return target >= 0 && target < std::int64_t(m_session.displayList().size());
}

void BrowserState::requestSearchFocus()
{
    ++m_searchFocusRequestCount;
    Q_EMIT searchFocusRequested();
}

} // namespace Trovella
