/*
 * Keeps which album, folder or tile view is active and moves between them. The three select and
 * show methods first announce the choice, stop if that view is already shown, and otherwise run
 * switchView, which resets the view's state around the assignment and rebuilds the display at the
 * end. goBack takes the same path through backDestination. The tile selection has an anchor beside
 * it, from which Shift-clicks measure their range.
 */
#include "AlbumNavigation.h"

#include "DisplayList.h"
#include "ManualOrdering.h"
#include "Sorting.h"

#include <algorithm>

namespace Trovella {

AlbumNavigation::AlbumNavigation(
    AlbumTree& tree, DisplayList& display, Sorting& sorting, ManualOrdering& manual, QObject* parent)
    : QObject(parent)
    , m_tree(tree)
    , m_display(display)
    , m_sorting(sorting)
    , m_manual(manual)
{
}

void AlbumNavigation::resetForNewCatalogue()
{
    // The plain setters are used, so no destinationChosen is sent and no display rebuild is asked
    // for from here.
    setActiveAlbumID(std::nullopt);
    setActiveFolderID(std::nullopt);
    setShowsAllAlbums(false);
    setTileSelection({});
}

void AlbumNavigation::setActiveAlbumID(std::optional<std::int64_t> id)
{
    if (m_activeAlbumID == id)
        return;
    // The value is assigned before the signal, so a listener that reads it back gets the new one.
    // Equal values return above, which keeps two-way bindings from echoing.
    m_activeAlbumID = id;
    Q_EMIT activeAlbumIDChanged();
}

void AlbumNavigation::setActiveFolderID(std::optional<std::int64_t> id)
{
    if (m_activeFolderID == id)
        return;
    m_activeFolderID = id;
    Q_EMIT activeFolderIDChanged();
}

void AlbumNavigation::setShowsAllAlbums(bool shows)
{
    if (m_showsAllAlbums == shows)
        return;
    m_showsAllAlbums = shows;
    Q_EMIT showsAllAlbumsChanged();
}

const Album* AlbumNavigation::activeAlbum() const
{
    return m_activeAlbumID ? m_tree.album(*m_activeAlbumID) : nullptr;
}

const AlbumFolder* AlbumNavigation::activeFolder() const
{
    return m_activeFolderID ? m_tree.folder(*m_activeFolderID) : nullptr;
}

// --- Switching ---

void AlbumNavigation::switchView(const std::function<void()>& assign, bool seedManualOrder)
{
    // The order matters: shuffle and placement are ended while the old view is still active, the
    // stored sort is applied once the new one is assigned, and a manual order is seeded after
    // that. The rebuild is asked for last, so that it sees the finished state.
    m_display.withRebuildsSuspended([&] {
        m_sorting.clearShuffle();
        m_manual.disarmPlacement();
        assign();
        setTileSelection({});
        m_sorting.applyStoredSort();
        if (seedManualOrder)
            m_manual.seedManualOrderIfNeeded();
        m_display.rebuild();
    });
}

void AlbumNavigation::selectAlbum(std::optional<std::int64_t> albumID)
{
    Q_EMIT destinationChosen();
    if (m_activeAlbumID == albumID && !m_activeFolderID && !m_showsAllAlbums)
        return;
    switchView(
        [&] {
            // The other views are cleared before the new one is set. Each setter sends its own
            // signal, and in this order no listener finds two views active at once. The other two
            // switches do the same.
            setActiveFolderID(std::nullopt);
            setShowsAllAlbums(false);
            setActiveAlbumID(albumID);
        },
        true);
}

void AlbumNavigation::selectFolder(std::optional<std::int64_t> folderID)
{
    Q_EMIT destinationChosen();
    if (m_activeFolderID == folderID && !m_activeAlbumID && !m_showsAllAlbums)
        return;
    switchView(
        [&] {
            setActiveAlbumID(std::nullopt);
            setShowsAllAlbums(false);
            setActiveFolderID(folderID);
        },
        false);
}

void AlbumNavigation::showAllAlbums()
{
    Q_EMIT destinationChosen();
    if (m_showsAllAlbums && !m_activeAlbumID && !m_activeFolderID)
        return;
    switchView(
        [&] {
            setActiveAlbumID(std::nullopt);
            setActiveFolderID(std::nullopt);
            setShowsAllAlbums(true);
        },
        false);
}

BackDestination AlbumNavigation::backDestination() const
{
    // A parent id without a record leads to All Albums, as does no parent. A folder with parent 2
    // leads back to folder 2; a folder or album at the top level leads to All Albums.
    auto folderOrAll = [&](std::optional<std::int64_t> id) {
        if (id) {
            if (const AlbumFolder* f = m_tree.folder(*id))
                return BackDestination { BackDestination::Kind::folder, f->id, f->name };
        }
        return BackDestination { BackDestination::Kind::allAlbums, 0, {} };
    };
    if (const AlbumFolder* f = activeFolder())
        return folderOrAll(f->parentID);
    if (const Album* a = activeAlbum())
        return folderOrAll(a->folderID);
    return {};
}

void AlbumNavigation::goBack()
{
    const BackDestination destination = backDestination();
    switch (destination.kind) {
    case BackDestination::Kind::folder:
        selectFolder(destination.folderID);
        return;
    case BackDestination::Kind::allAlbums:
        showAllAlbums();
        return;
    case BackDestination::Kind::nothing:
        return;
    }
}

const Album* AlbumNavigation::commandAlbum() const
{
    if (!showsTiles())
        return activeAlbum();
    if (m_tileSelection.size() != 1 || m_tileSelection.begin()->kind != SidebarEntryID::Kind::album)
        return nullptr;
    return m_tree.album(m_tileSelection.begin()->id);
}

// --- Tile selection ---

void AlbumNavigation::setTileSelection(TileSelection selection)
{
    if (m_tileSelection == selection)
        return;
    m_tileSelection = std::move(selection);
    Q_EMIT tileSelectionChanged();
}

std::vector<SidebarEntryID> AlbumNavigation::tileEntryIDs() const
{
    std::vector<SidebarEntryID> ids;
    // With no active folder this reads the top level, which is what All Albums shows.
    for (const SidebarEntry& entry : m_tree.sidebarChildren(m_activeFolderID))
        ids.push_back(entry.id());
    return ids;
}

void AlbumNavigation::clickTile(const SidebarEntryID& entry, bool command, bool shift)
{
    if (command) {
        TileSelection selection = m_tileSelection;
        if (!selection.erase(entry))
            selection.insert(entry);
        // The anchor moves even when the click took the tile out of the selection, so a following
        // Shift-click still measures from here.
        m_anchor = entry;
        setTileSelection(std::move(selection));
    } else if (shift) {
        extendTileSelection(entry);
    } else {
        m_anchor = entry;
        setTileSelection({ entry });
    }
}

void AlbumNavigation::extendTileSelection(const SidebarEntryID& entry)
{
    const std::vector<SidebarEntryID> shown = tileEntryIDs();
    const auto to = std::find(shown.begin(), shown.end(), entry);
    const auto from = m_anchor ? std::find(shown.begin(), shown.end(), *m_anchor) : shown.end();
    // The anchor can be missing from the tiles, for example after a switch of view, which empties
    // the selection but keeps the anchor. The click then counts as a plain one.
    if (from == shown.end() || to == shown.end()) {
        m_anchor = entry;
        setTileSelection({ entry });
        return;
    }
    // The range replaces the selection and the anchor stays. With tiles A, B, C, D and anchor C,
    // Shift on A selects A to C, and Shift on D afterwards selects C and D. last + 1 is valid
    // because both ends were found.
    const auto [first, last] = std::minmax(from, to);
    setTileSelection(TileSelection(first, last + 1));
}

TileSelection AlbumNavigation::tileDragSelection(const SidebarEntryID& entry) const
{
    if (m_tileSelection.contains(entry))
        return m_tileSelection;
    return { entry };
}

std::set<std::int64_t> AlbumNavigation::albumIDsToDrag(std::int64_t albumID) const
{
    std::set<std::int64_t> ids;
    // Folders selected along with the album are left out, as only album ids are dragged.
    for (const SidebarEntryID& entry : tileDragSelection(SidebarEntryID::album(albumID))) {
        if (entry.kind == SidebarEntryID::Kind::album)
            ids.insert(entry.id);
    }
    return ids;
}

void AlbumNavigation::clearTileSelection()
{
    m_anchor.reset();
    setTileSelection({});
}

} // namespace Trovella
