#pragma once

// Small in-place edits of item fields, made after the command that changes them has written the
// store: hiding and a source's new path. Only the items whose record really changes are replaced,
// in one change noted as an edit, so caches of other items stay and nothing happens when nothing
// changed.

#include "app/session/ItemRow.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Trovella {

class ItemChanges;
class SessionState;

// Each returns the ids whose record changed, ascending; ids no item has are skipped.
std::vector<ItemID> patchHidden(const SessionState& state, ItemChanges& changes, const ItemIDSet& ids, bool hidden);
// The same for library rows, with no record made per item.
std::vector<ItemID> patchHiddenRows(ItemChanges& changes, const std::vector<Row>& rows, bool hidden);
// Every item of the source gets path as its source path.
std::vector<ItemID> patchRootPath(
    const SessionState& state, ItemChanges& changes, std::int64_t rootID, const QString& path);

} // namespace Trovella
