#pragma once

// Reads the record the menu rules work on from a catalogue session. The light reading is O(1) in
// the number of items and runs whenever the session changes, so shortcuts find their items
// enabled or dimmed; the fields marked "read with the counts" (cached counts that an import batch
// drops) are read only as a menu opens, for items that have no shortcut.
// Thread affinity: GUI thread only.

#include "MenuRules.h"

namespace Trovella {

class CatalogueSession;

enum class MenuStateDepth { light, withCounts };

// Without a session: the default record, which dims every catalogue item.
MenuSessionState readMenuState(CatalogueSession* session, MenuStateDepth depth);

} // namespace Trovella
