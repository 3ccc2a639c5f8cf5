#pragma once

// What the information pane says about album and folder tiles: one album (its name and item
// count), one folder (its name, the albums anywhere below it and its direct subfolders) or several
// selected tiles (how many, and how many of each kind). Counts are plain integers without grouping.
// Pure functions over the album tree; GUI thread, like the tree.

#include "AlbumNavigation.h"
#include "ItemInfoRows.h"

#include <optional>

namespace Trovella {

class AlbumTree;

namespace TileInfoRows {

// The section for the tile selection; none when nothing is selected, or when the one selected
// album or folder no longer exists.
std::optional<InfoRows> section(const AlbumTree& tree, const TileSelection& selection);

} // namespace TileInfoRows

} // namespace Trovella
