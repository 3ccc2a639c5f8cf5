#pragma once

// Hiding and unhiding items. The flags change in memory first, so the views follow at once, then in
// the catalogue through the store's queue; a failed write is reported through the session's error
// message. Refused while the catalogue is locked; nothing is put on the undo stack.
//
// Thread affinity: GUI thread only.

#include "ItemRow.h"

namespace Trovella {

class DisplayList;
class ItemChanges;
class SessionState;
class StoreWrites;

// What hiding reads and changes: the lock, store and items of the state, the items' flags, the
// store's writes and the hidden-items view of the display list.
struct ItemHidingParts {
    const SessionState& state;
    ItemChanges& changes;
    StoreWrites& writes;
    DisplayList& display;
};

// Sets the hidden flag of the items; ids no item has are skipped. Nothing for no ids or while locked.
void setHidden(const ItemHidingParts& parts, const ItemIDSet& ids, bool hidden);
// Unhides every hidden item of the catalogue, whatever the scope, and leaves the hidden-items
// view; nothing while locked or when no item is hidden.
void unhideAll(const ItemHidingParts& parts);

} // namespace Trovella
