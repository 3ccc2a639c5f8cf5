#pragma once

// The album commands as the Album menu, the albums section, the sidebar and the tiles reach them:
// New Album…, New Folder… and the rename prompts, deleting albums and folders after asking, and
// the commands on the album the Album menu acts on (Move to Folder, Remove from Folder, Edit
// Query…), each with the test that enables its menu item.
//
// Questions and name prompts go through the Asker; nothing changes before they are answered.
// Every command refuses while the catalogue is locked.
//
// Thread affinity: GUI thread only. Owner: the catalogue session.

#include "AlbumNavigation.h"
#include "AlbumTree.h"
#include "Asker.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Trovella {

class AdvancedSearch;

class AlbumCommands : public QObject {
    Q_OBJECT

public:
    struct Sources {
        std::function<bool()> isLocked;
        Asker* asker = nullptr;
        // Forgets what the session remembers of a deleted album (its manual order, scroll offset).
        std::function<void(std::int64_t albumID)> forgetAlbum;
    };

    AlbumCommands(AlbumTree& tree, AlbumNavigation& navigation, AdvancedSearch& search, Sources sources,
        QObject* parent = nullptr);

    // --- Creating and renaming ---
    // Asks for a name, then creates a manual album in the folder shown (if any).
    void newAlbum();
    // Asks for a name, then creates a folder under newFolderParent().
    void newFolder();
    // The folder shown, unless it sits at the deepest level: then its parent.
    FolderID newFolderParent() const;
    // Shows the library and the advanced search bar for a new rule.
    void newSmartAlbum();
    void renameAlbum(std::int64_t albumID);
    void renameFolder(std::int64_t folderID);

    // --- Deleting ---
    // The question asked before deleting; none when the album holds nothing (or is unknown).
    std::optional<Question> deleteAlbumQuestion(std::int64_t albumID) const;
    std::optional<Question> deleteFolderQuestion(std::int64_t folderID) const;
    // Asks when something would be affected, then deletes; nothing on any answer but "Delete".
    void confirmDeleteAlbum(std::int64_t albumID);
    void confirmDeleteFolder(std::int64_t folderID);
    // Deletes without asking: the album's items stay in the catalogue; a folder's contents move up.
    void deleteAlbum(std::int64_t albumID);
    void deleteFolder(std::int64_t folderID);

    // --- The album the Album menu acts on (AlbumNavigation::commandAlbum) ---
    std::vector<FolderDestination> commandAlbumMoveDestinations() const;
    void moveCommandAlbum(std::int64_t folderID);
    void removeCommandAlbumFromFolder();
    void editCommandAlbumQuery();

private:
    bool isLocked() const { return m_sources.isLocked(); }
    std::optional<QString> promptForName(
        const QString& message, const QString& informativeText, const QString& initialValue, const QString& confirm);

    AlbumTree& m_tree;
    AlbumNavigation& m_navigation;
    AdvancedSearch& m_search;
    Sources m_sources;
};

} // namespace Trovella
