/*
 * Builds the title and the label and value rows that describe the selected tiles, reading the
 * album tree on each call and keeping nothing between calls. The size of the selection decides the
 * form: none gives no section, two or more give counts by kind without looking anything up in the
 * tree, and exactly one is looked up by its ID.
 */
#include "TileInfoRows.h"

#include "AlbumTree.h"

#include <algorithm>

namespace Trovella::TileInfoRows {

namespace {
QString number(std::int64_t count)
{
    return QString::number(count);
}
} // namespace

std::optional<InfoRows> section(const AlbumTree& tree, const TileSelection& selection)
{
    if (selection.empty())
        return std::nullopt;
    if (selection.size() >= 2) {
        const auto albums = std::count_if(selection.begin(), selection.end(),
            [](const SidebarEntryID& entry) { return entry.kind == SidebarEntryID::Kind::album; });
        // Whatever is not an album counts as a folder: 5 selected tiles with 3 albums leave 2
        // folders.
        const auto folders = std::int64_t(selection.size()) - albums;
        InfoRows rows { QStringLiteral("Selection"), { { QStringLiteral("Selected"), number(selection.size()) } } };
        if (albums >= 1)
            rows.rows.push_back({ QStringLiteral("Albums"), number(albums) });
        if (folders >= 1)
            rows.rows.push_back({ QStringLiteral("Folders"), number(folders) });
        return rows;
    }
    const SidebarEntryID entry = *selection.begin();
    if (entry.kind == SidebarEntryID::Kind::album) {
        const Album* album = tree.album(entry.id);
        if (!album)
            return std::nullopt;
        return InfoRows { QStringLiteral("Album"),
            { { QStringLiteral("Name"), album->name }, { QStringLiteral("Items"), number(album->count) } } };
    }
    const AlbumFolder* folder = tree.folder(entry.id);
    if (!folder)
        return std::nullopt;
    const std::map<std::int64_t, int> recursive = tree.recursiveAlbumCounts();
    const auto albums = recursive.find(folder->id);
    const std::vector<SidebarEntry> children = tree.sidebarChildren(folder->id);
    // Child albums are skipped here, as the Albums row covers them.
    const auto subfolders = std::count_if(children.begin(), children.end(),
        [](const SidebarEntry& child) { return std::holds_alternative<AlbumFolder>(child.payload); });
    InfoRows rows { QStringLiteral("Folder"),
        { { QStringLiteral("Name"), folder->name },
            { QStringLiteral("Albums"), number(albums == recursive.end() ? 0 : albums->second) } } };
    if (subfolders >= 1)
        rows.rows.push_back({ QStringLiteral("Folders"), number(subfolders) });
    return rows;
}

} // namespace Trovella::TileInfoRows
