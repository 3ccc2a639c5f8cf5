/*
 * Carries out the album commands by joining the album tree, which holds albums and folders, the
 * navigation, which knows what is shown and selected, and the advanced search. Creating and
 * renaming go through promptForName and change the tree only when it returns a name. Deleting runs
 * in three steps: a const method builds the question, a confirm method asks it, and a delete
 * method moves navigation and tile selection off the entry before the tree drops it. Commands on
 * the command album look it up afresh on each call and pass on its id.
 */
#include "AlbumCommands.h"

#include "AdvancedSearch.h"

#include <algorithm>

namespace Trovella {

namespace {

// Puts a name between curly quotation marks, so that it stands apart from the sentence in prompts
// and questions.
QString quoted(const QString& name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

} // namespace

// Keeps references to the tree, navigation and search, so all three must outlive this object. In
// sources, asker and forgetAlbum may be left empty, but isLocked must be set: it is called without
// a test, and an empty std::function throws.
AlbumCommands::AlbumCommands(
    AlbumTree& tree, AlbumNavigation& navigation, AdvancedSearch& search, Sources sources, QObject* parent)
    : QObject(parent)
    , m_tree(tree)
    , m_navigation(navigation)
    , m_search(search)
    , m_sources(std::move(sources))
{
}

// Gives a name or none. A missing asker, a dismissed prompt and a name that is empty after
// trimmedName all end as none, so callers need a single test.
std::optional<QString> AlbumCommands::promptForName(
    const QString& message, const QString& informativeText, const QString& initialValue, const QString& confirm)
{
    if (!m_sources.asker)
        return std::nullopt;
    const std::optional<QString> answer
        = m_sources.asker->askForName(NameRequest { message, informativeText, initialValue, confirm });
    if (!answer)
        return std::nullopt;
    const QString name = trimmedName(*answer);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// --- Creating and renaming ---

void AlbumCommands::newAlbum()
{
    if (isLocked())
        return;
    // This pointer serves only the prompt's wording. The album's place is read again after the
    // answer, since the folder shown may differ by then.
    const AlbumFolder* folder = m_navigation.activeFolder();
    const QString text = folder
        ? QStringLiteral("Added inside %1. Drag images onto the album to add them.").arg(quoted(folder->name))
        : QStringLiteral("Drag images onto the album to add them.");
    const std::optional<QString> name
        = promptForName(QStringLiteral("New Album"), text, QStringLiteral("New Album"), QStringLiteral("Create"));
    if (!name)
        return;
    // The folder shown once the prompt has closed.
    m_tree.createAlbum(*name, m_navigation.activeFolderID());
}

// None means the top level. When the folder shown is already at maximumFolderDepth, the new folder
// becomes its sibling instead of its child, which keeps the tree within that depth.
FolderID AlbumCommands::newFolderParent() const
{
    const std::optional<std::int64_t> active = m_navigation.activeFolderID();
    if (!active)
        return std::nullopt;
    if (m_tree.folderDepth(*active) < AlbumTree::maximumFolderDepth)
        return active;
    const AlbumFolder* folder = m_tree.folder(*active);
    return folder ? folder->parentID : std::nullopt;
}

void AlbumCommands::newFolder()
{
    if (isLocked())
        return;
    // Fixed before the prompt, unlike in newAlbum, so the folder is created under the parent that
    // the text names.
    const FolderID parent = newFolderParent();
    const AlbumFolder* folder = parent ? m_tree.folder(*parent) : nullptr;
    const QString text = folder
        ? QStringLiteral("Added inside %1. Drag albums or folders onto it to group them.").arg(quoted(folder->name))
        : QStringLiteral("Drag albums or folders onto the folder to group them.");
    const std::optional<QString> name
        = promptForName(QStringLiteral("New Folder"), text, QStringLiteral("New Folder"), QStringLiteral("Create"));
    if (name)
        m_tree.createFolder(*name, parent);
}

// Asks for no name here, because a smart album gets its name when the search is saved.
void AlbumCommands::newSmartAlbum()
{
    m_search.newSmartAlbum();
}

void AlbumCommands::renameAlbum(std::int64_t albumID)
{
    const Album* album = m_tree.album(albumID);
    if (isLocked() || !album)
        return;
    const std::optional<QString> name
        = promptForName(QStringLiteral("Rename Album"), QString(), album->name, QStringLiteral("Rename"));
    // Passes the id rather than the album pointer, which was looked up before the prompt and is
    // not used after it.
    if (name)
        m_tree.setAlbumName(albumID, *name);
}

void AlbumCommands::renameFolder(std::int64_t folderID)
{
    const AlbumFolder* folder = m_tree.folder(folderID);
    if (isLocked() || !folder)
        return;
    const std::optional<QString> name
        = promptForName(QStringLiteral("Rename Folder"), QString(), folder->name, QStringLiteral("Rename"));
    if (name)
        m_tree.setFolderName(folderID, *name);
}

// --- Deleting ---

std::optional<Question> AlbumCommands::deleteAlbumQuestion(std::int64_t albumID) const
{
    const Album* album = m_tree.album(albumID);
    // An unknown album gives no question either, so a caller must check that the album exists
    // before it takes none as leave to delete.
    if (!album || album->count == 0)
        return std::nullopt;
    const QStringList buttons { QStringLiteral("Delete"), QStringLiteral("Cancel") };
    if (album->isSmart()) {
        return Question { QStringLiteral("Delete Smart Album %1?").arg(quoted(album->name)),
            QStringLiteral("The %1 items it currently matches stay in the catalogue.").arg(album->count), buttons };
    }
    return Question { QStringLiteral("Delete album %1?").arg(quoted(album->name)),
        QStringLiteral("The %1 items it contains stay in the catalogue.").arg(album->count), buttons };
}

std::optional<Question> AlbumCommands::deleteFolderQuestion(std::int64_t folderID) const
{
    const AlbumFolder* folder = m_tree.folder(folderID);
    if (!folder)
        return std::nullopt;
    // Counts the whole subtree, not just direct children. A folder without an entry in the map
    // counts as holding no albums.
    const auto counts = m_tree.recursiveAlbumCounts();
    const auto found = counts.find(folderID);
    const int albums = found == counts.end() ? 0 : found->second;
    const int folders = int(m_tree.descendantFolders(folderID).size());
    if (albums == 0 && folders == 0)
        return std::nullopt;
    // Names just the kinds that are present. With 2 folders and 1 album the parts join to "2
    // folders and 1 album"; with no folders the text is "1 album".
    QStringList parts;
    if (folders > 0)
        parts.append(QStringLiteral("%1 folder%2").arg(folders).arg(folders == 1 ? "" : "s"));
    if (albums > 0)
        parts.append(QStringLiteral("%1 album%2").arg(albums).arg(albums == 1 ? "" : "s"));
    // Names the place the contents go to: the parent folder, or the top level when there is none.
    const AlbumFolder* parent = folder->parentID ? m_tree.folder(*folder->parentID) : nullptr;
    const QString destination = parent ? QStringLiteral("move into %1").arg(quoted(parent->name))
                                       : QStringLiteral("move back to the top level");
    return Question { QStringLiteral("Delete folder %1?").arg(quoted(folder->name)),
        QStringLiteral("The %1 it contains %2 \u2014 nothing is lost.")
            .arg(parts.join(QStringLiteral(" and ")), destination),
        { QStringLiteral("Delete"), QStringLiteral("Cancel") } };
}

void AlbumCommands::confirmDeleteAlbum(std::int64_t albumID)
{
    if (isLocked() || !m_tree.album(albumID))
        return;
    if (const std::optional<Question> question = deleteAlbumQuestion(albumID)) {
        // The answer is a button index, and 0 is "Delete", the first in the question's list;
        // reordering the buttons would change what this test accepts. Without an asker, an album
        // that needs a question is kept.
        if (!m_sources.asker || m_sources.asker->ask(*question) != 0)
            return;
    }
    deleteAlbum(albumID);
}

void AlbumCommands::confirmDeleteFolder(std::int64_t folderID)
{
    if (isLocked() || !m_tree.folder(folderID))
        return;
    // An empty folder yields no question and is deleted at once.
    if (const std::optional<Question> question = deleteFolderQuestion(folderID)) {
        if (!m_sources.asker || m_sources.asker->ask(*question) != 0)
            return;
    }
    deleteFolder(folderID);
}

void AlbumCommands::deleteAlbum(std::int64_t albumID)
{
    // Tested again although confirmDeleteAlbum has done so, because this method can be called
    // directly and the lock may change while a question is open.
    if (isLocked())
        return;
    // Goes back to the library first, so the navigation is not left on an album that the tree no
    // longer has.
    if (m_navigation.activeAlbumID() == albumID)
        m_navigation.selectAlbum(std::nullopt);
    // Edits a copy and assigns it only if the album was in it, so an unrelated selection is not
    // set again. The entry id is built as an album's, which tells it from a folder with the same
    // number.
    TileSelection selection = m_navigation.tileSelection();
    if (selection.erase(SidebarEntryID::album(albumID)))
        m_navigation.setTileSelection(std::move(selection));
    // The search bar forgets an edited album that is gone and keeps its rules as a new search.
    m_tree.removeAlbum(albumID);
    if (m_sources.forgetAlbum)
        m_sources.forgetAlbum(albumID);
}

void AlbumCommands::deleteFolder(std::int64_t folderID)
{
    const AlbumFolder* folder = m_tree.folder(folderID);
    if (isLocked() || !folder)
        return;
    // Must come before removeFolder, since the parent is read from the folder itself. The view
    // moves up one level, or to all albums from a top-level folder.
    if (m_navigation.activeFolderID() == folderID) {
        if (folder->parentID)
            m_navigation.selectFolder(folder->parentID);
        else
            m_navigation.showAllAlbums();
    }
    TileSelection selection = m_navigation.tileSelection();
    if (selection.erase(SidebarEntryID::folder(folderID)))
        m_navigation.setTileSelection(std::move(selection));
    m_tree.removeFolder(folderID);
}

// --- The command album ---

std::vector<FolderDestination> AlbumCommands::commandAlbumMoveDestinations() const
{
    // Without a command album the list is empty.
    const Album* album = m_navigation.commandAlbum();
    return album ? m_tree.albumMoveDestinations(album->id) : std::vector<FolderDestination> {};
}

void AlbumCommands::moveCommandAlbum(std::int64_t folderID)
{
    if (const Album* album = m_navigation.commandAlbum())
        m_tree.moveAlbum(album->id, folderID);
}

void AlbumCommands::removeCommandAlbumFromFolder()
{
    // No folder as the target puts the album at the top level, however deep it was.
    if (const Album* album = m_navigation.commandAlbum())
        m_tree.moveAlbum(album->id, std::nullopt);
}

void AlbumCommands::editCommandAlbumQuery()
{
    if (const Album* album = m_navigation.commandAlbum())
        m_search.editSmartAlbumQuery(album->id);
}

} // namespace Trovella
