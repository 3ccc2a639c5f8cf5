#pragma once

// The content of a "Move to Folder" menu: one entry per folder, a folder with subfolders as a
// submenu holding the folder itself (its name in curly quotes), a separator and its subfolders.
// Disabled destinations show but cannot be chosen; submenus are never disabled.
// Thread affinity: GUI thread only.

#include <cstdint>
#include <functional>
#include <vector>

class QMenu;

namespace Trovella {

struct FolderDestination;

// Adds the destinations to menu; choosing one calls move with the folder's id.
void fillFolderDestinationMenu(
    QMenu& menu, const std::vector<FolderDestination>& destinations, const std::function<void(std::int64_t)>& move);

} // namespace Trovella
