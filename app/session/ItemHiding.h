#pragma once

// Hiding and unhiding items. The flags change in memory first, so the views follow at once, then in
// the catalogue through the store's queue; a failed write is reported through the session's error
// message. Refused while the catalogue is locked; nothing is put on the undo stack.
//
// Thread affinity: GUI thread only.

#include "ItemRow.h"

namespace Trovella {

class CatalogueSession;

// Sets the hidden flag of the items; ids no item has are skipped. Nothing for no ids or while locked.
void setHidden(CatalogueSession& session, const ItemIDSet& ids, bool hidden);
// Unhides every hidden item of the catalogue, whatever the scope, and leaves the hidden-items
// view; nothing while locked or when no item is hidden.
void unhideAll(CatalogueSession& session);

} // namespace Trovella
