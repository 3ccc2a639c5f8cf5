#pragma once

// The changes of the catalogue's items that parts ask for: merging stored records, taking items
// out, editing the library's columns in place, and reading everything again from the store. Each
// change reaches the counts, the smart albums and the display list before it returns; the result
// is in SessionState.
//
// Thread affinity: GUI thread only. Owner: implemented by the catalogue session, which makes the
// parts that take it.

#include "ItemRow.h"
#include "RowBits.h"

#include "app/model/MediaItem.h"

#include <exception>
#include <functional>
#include <span>
#include <vector>

namespace Trovella {

class ItemLibrary;
struct ItemChange;

// Called when an asynchronous operation ends; the error is null on success.
using Completion = std::function<void(std::exception_ptr error)>;

// What merging stored items did: the ids new to the session in batch order, and the ids whose
// records were replaced.
struct ItemMerge {
    std::vector<ItemID> inserted;
    ItemIDSet replaced;
};

class ItemChanges {
public:
    // A known id replaces its record in place (dropped when it is no longer in the library), a new
    // one joins the item rows at its place in the current sort. One items change; O(batch log N)
    // apart from moving the rows after the inserted ones.
    virtual ItemMerge mergeImportedItems(std::vector<MediaItem> batch) = 0;
    // Takes the items out (unknown ids are ignored): one items change, noted as a removal. Their
    // rows stay in the library as dead rows, with their values, until a reload.
    virtual void removeItems(const std::vector<ItemID>& ids) = 0;
    // The same by library rows, in any order (dead rows are ignored). Returns the rows taken out,
    // ascending: the list given, reused.
    virtual std::vector<Row> removeRows(std::vector<Row> rows) = 0;
    // The same for rows ascending without repeats, with marked holding exactly them as bits of the
    // library's rows (dead rows are ignored): a large removal works from the bits, which the caller
    // made word by word or off the main thread, where it would otherwise make them here.
    virtual std::vector<Row> removeMarkedRows(std::vector<Row> rows, RowBits marked) = 0;
    // Applies an edit made to the library's fields in place, which returns the rows it updated: one
    // items change, noted as an edit, when any did. rows holds every row the edit may change, so
    // the kept counts trade their old values for the new ones.
    virtual void editItems(std::span<const Row> rows, const std::function<ItemChange(ItemLibrary&)>& edit) = 0;
    // Reads the catalogue again from its store; done when it is applied or failed.
    virtual void reloadFromStore(Completion done = {}) = 0;

protected:
    ~ItemChanges() = default;
};

} // namespace Trovella
