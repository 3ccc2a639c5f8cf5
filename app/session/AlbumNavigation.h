#pragma once

// What a catalogue window shows in its main pane: the library, one album's items, one folder's
// children as tiles, or the top level as tiles ("All Albums"), exactly one at a time; the switches
// between them with the state they reset; where the Back button leads; the album that the Album
// menu acts on; and the tile grid's selection, shared with the sidebar and the menus.
//
// None of it checks the lock: navigation and tile selection work in a locked catalogue. An id
// that names no record is accepted and shows an empty album or folder.
//
// Thread affinity: GUI thread only. Owner: the catalogue session.

#include "AlbumTree.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace Trovella {

class DisplayList;
class ManualOrdering;
class Sorting;

// Where the window's Back button leads.
struct BackDestination {
    enum class Kind { nothing, allAlbums, folder };
    Kind kind = Kind::nothing;
    std::int64_t folderID = 0;
    QString folderName;
    bool operator==(const BackDestination&) const = default;
};

using TileSelection = std::set<SidebarEntryID>;

class AlbumNavigation : public QObject {
    Q_OBJECT

public:
    AlbumNavigation(
        AlbumTree& tree, DisplayList& display, Sorting& sorting, ManualOrdering& manual, QObject* parent = nullptr);

    // --- The view shown; the setters are plain assignments, for bindings and reloads ---
    std::optional<std::int64_t> activeAlbumID() const { return m_activeAlbumID; }
    void setActiveAlbumID(std::optional<std::int64_t> id);
    std::optional<std::int64_t> activeFolderID() const { return m_activeFolderID; }
    void setActiveFolderID(std::optional<std::int64_t> id);
    bool showsAllAlbums() const { return m_showsAllAlbums; }
    void setShowsAllAlbums(bool shows);
    // A folder's tiles or All Albums are shown instead of items.
    bool showsTiles() const { return m_activeFolderID || m_showsAllAlbums; }
    // The library shows: no album, no folder, not All Albums.
    bool showsLibrary() const { return !m_activeAlbumID && !showsTiles(); }
    const Album* activeAlbum() const;
    const AlbumFolder* activeFolder() const;

    // --- Switching: leaves a shuffle and click-to-place, empties the tile selection, applies the
    // stored sort, and rebuilds the display once. Nothing happens when the view is shown already,
    // apart from destinationChosen, which every choice announces first.
    void selectAlbum(std::optional<std::int64_t> albumID);
    void selectFolder(std::optional<std::int64_t> folderID);
    void showAllAlbums();
    BackDestination backDestination() const;
    // Follows backDestination(); nothing when there is none.
    void goBack();
    // The album the Album menu acts on: the shown album while items are shown, else the one
    // selected album tile.
    const Album* commandAlbum() const;

    // --- Tile selection ---
    const TileSelection& tileSelection() const { return m_tileSelection; }
    void setTileSelection(TileSelection selection);
    // A new catalogue: nothing active, the library shown, no tiles selected.
    void resetForNewCatalogue();
    // The entries the tile grid shows, in order.
    std::vector<SidebarEntryID> tileEntryIDs() const;
    // Command toggles and moves the anchor; Shift extends from the anchor; a plain click selects
    // the tile alone. Command wins over Shift.
    void clickTile(const SidebarEntryID& entry, bool command, bool shift);
    void extendTileSelection(const SidebarEntryID& entry);
    // The selection when it holds the entry, else the entry alone.
    TileSelection tileDragSelection(const SidebarEntryID& entry) const;
    std::set<std::int64_t> albumIDsToDrag(std::int64_t albumID) const;
    // A click on empty space: no selection and no anchor.
    void clearTileSelection();

Q_SIGNALS:
    // A sidebar destination was chosen (the shown one too); the reviews leave on it.
    void destinationChosen();
    void activeAlbumIDChanged();
    void activeFolderIDChanged();
    void showsAllAlbumsChanged();
    void tileSelectionChanged();

private:
    // The shared steps of the three switches around assign.
    void switchView(const std::function<void()>& assign, bool seedManualOrder);

    AlbumTree& m_tree;
    DisplayList& m_display;
    Sorting& m_sorting;
    ManualOrdering& m_manual;
    std::optional<std::int64_t> m_activeAlbumID;
    std::optional<std::int64_t> m_activeFolderID;
    bool m_showsAllAlbums = false;
    TileSelection m_tileSelection;
    std::optional<SidebarEntryID> m_anchor;
};

} // namespace Trovella
