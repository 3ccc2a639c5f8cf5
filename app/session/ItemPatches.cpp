/*
 * Field edits reach the library by two routes. Hiding works on rows: setFlag runs inside one
 * editItems call and reports which rows it updated. A new source path goes through patch, which
 * edits a copy of each record and merges the copies that differ. Both routes write through
 * ItemChanges and hand back the changed ids.
 */
#include "app/session/ItemPatches.h"

#include "app/session/ItemChanges.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SessionState.h"

#include <algorithm>
#include <functional>

namespace Trovella {

namespace {

// Applies edit to a copy of each known item of ids; edit answers false to leave an item alone.
// The copies that differ from their item replace it in one merge.
std::vector<ItemID> patch(const ItemLibrary& library, ItemChanges& changes, const ItemIDSet& ids,
    const std::function<bool(ItemID, MediaItem&)>& edit)
{
    std::vector<MediaItem> changed;
    std::vector<ItemID> changedIDs;
    for (ItemID id : ids) {
        std::optional<MediaItem> item = library.item(id);
        if (!item)
            continue;
        MediaItem edited = *item;
        // Of three items where one already has the new path, two are merged and two ids returned.
        if (!edit(id, edited) || edited == *item)
            continue;
        changedIDs.push_back(id);
        changed.push_back(std::move(edited));
    }
    if (!changed.empty())
        changes.mergeImportedItems(std::move(changed));
    return changedIDs;
}

} // namespace

std::vector<ItemID> patchHidden(const SessionState& state, ItemChanges& changes, const ItemIDSet& ids, bool hidden)
{
    const ItemLibrary& library = state.library();
    std::vector<Row> rows;
    rows.reserve(ids.size());
    for (ItemID id : ids) {
        // An id without a row yields noRow, which must not reach the row-indexed edit.
        if (const Row row = library.rowOf(id); row != noRow)
            rows.push_back(row);
    }
    return patchHiddenRows(changes, rows, hidden);
}

std::vector<ItemID> patchHiddenRows(ItemChanges& changes, const std::vector<Row>& rows, bool hidden)
{
    std::vector<ItemID> changed;
    changes.editItems(rows, [&](ItemLibrary& library) {
        ItemChange change = library.setFlag(rows, ItemFlag::hidden, hidden);
        changed.reserve(change.updated.size());
        for (Row row : change.updated)
            changed.push_back(library.ids()[row]);
        return change;
    });
    // Row order need not be id order: updated rows 3 and 5 holding ids 90 and 12 come back as 12,
    // 90.
    std::sort(changed.begin(), changed.end());
    return changed;
}

std::vector<ItemID> patchRootPath(
    const SessionState& state, ItemChanges& changes, std::int64_t rootID, const QString& path)
{
    const ItemLibrary& library = state.library();
    ItemIDSet ids;
    // Ids are collected first, so the merge in patch starts after this walk over the rows has
    // ended.
    for (Row row : state.itemRows()) {
        if (library.rootIDs()[row] == rootID)
            ids.insert(library.ids()[row]);
    }
    return patch(library, changes, ids, [&](ItemID, MediaItem& item) {
        item.rootPath = path;
        return true;
    });
}

} // namespace Trovella
