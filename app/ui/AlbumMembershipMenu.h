#pragma once

// The album membership items of a menu that acts on items: "Add to Album" with one entry per
// manual album, and, while an album is shown, "Remove from “Album”" (manual albums), "Set as
// Album Cover" and "Clear Album Cover" (when a cover was chosen). The item context menus place
// them after a separator while the catalogue has a manual album; the Album menu places them
// between its dividers.
// Thread affinity: GUI thread only.

#include <memory>

class QMenu;

namespace Trovella {

class CatalogueSession;
class ItemSelection;

// Adds the items to menu; their actions act on targets (read when chosen).
void addAlbumMembershipItems(QMenu& menu, CatalogueSession& session, std::shared_ptr<const ItemSelection> targets);

} // namespace Trovella
