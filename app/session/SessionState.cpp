#include "SessionState.h"

#include "ItemLibrary.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/ThumbnailProvider.h"

namespace Trovella {

namespace {
template <class T> bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

SessionState::SessionState(QObject* parent)
    : QObject(parent)
    , m_library(std::make_shared<ItemLibrary>())
    , m_selection(m_library)
{
}

SessionState::~SessionState() = default;

void SessionState::setStore(std::shared_ptr<CatalogueStore> store)
{
    m_store = std::move(store);
    Q_EMIT storeChanged();
}

void SessionState::setThumbnails(std::shared_ptr<Branwick::ThumbnailProvider> thumbnails)
{
    m_thumbnails = std::move(thumbnails);
    Q_EMIT thumbnailsChanged();
}

void SessionState::setLocked(bool locked)
{
    if (assign(m_isLocked, locked))
        Q_EMIT isLockedChanged();
}

void SessionState::replaceLibrary(std::shared_ptr<ItemLibrary> library, std::vector<Row> sortedRows)
{
    m_library = std::move(library);
    m_itemRows = std::move(sortedRows);
    // The selection names rows of the library it was made for: it moves to the new rows, and
    // items the new library lacks leave it.
    ItemSelection rebound = m_selection.reboundTo(m_library, false);
    const bool selectionShrank = rebound.size() != m_selection.size();
    m_selection = std::move(rebound);
    if (selectionShrank)
        selectionDidChange();
}

void SessionState::setSelection(const ItemIDSet& selection)
{
    replaceSelection(ItemSelection(m_library, selection));
}

void SessionState::replaceSelection(ItemSelection selection)
{
    if (selection.library() != m_library)
        selection = selection.reboundTo(m_library);
    // Stored even when equal, so the selection is always one of the current library.
    const bool changed = !(selection == m_selection);
    m_selection = std::move(selection);
    if (changed)
        selectionDidChange();
}

void SessionState::eraseSelectedRows(std::span<const Row> rows)
{
    if (m_selection.empty())
        return;
    ItemSelection kept = m_selection;
    if (kept.eraseRows(rows)) {
        m_selection = std::move(kept);
        selectionDidChange();
    }
}

void SessionState::selectionDidChange()
{
    ++m_selectionGeneration;
    Q_EMIT selectionChanged();
}

void SessionState::setFocusedItemID(std::optional<ItemID> id)
{
    if (assign(m_focusedItemID, id))
        Q_EMIT focusedItemIDChanged();
}

void SessionState::modifyRoots(const std::function<void(std::map<std::int64_t, ImportRoot>&)>& change)
{
    std::map<std::int64_t, ImportRoot> roots = m_rootsByID;
    change(roots);
    setRoots(std::move(roots));
}

void SessionState::setRoots(std::map<std::int64_t, ImportRoot> roots)
{
    if (assign(m_rootsByID, roots))
        Q_EMIT rootsChanged();
}

void SessionState::bumpSortGeneration()
{
    ++m_sortGeneration;
    Q_EMIT sortGenerationChanged();
}

} // namespace Trovella
