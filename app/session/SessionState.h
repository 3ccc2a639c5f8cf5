#pragma once

// What the session's parts share of the open catalogue: its store and thumbnail reader, the lock,
// every item (the library) with every item's row in the current sort order, the selection and the
// focused item, the sources, and the generations by which late results of background work tell
// whether they still apply. Each setter announces only a real change, except the store's and the
// thumbnail reader's, which announce every assignment (a reopened catalogue may bring equal ones).
//
// The item changes themselves (merges, removals, edits, re-sorts) are made by the session, which
// tells the parts that keep counts or lists which rows changed; this object holds the result.
//
// Thread affinity: GUI thread only. Work on other threads takes sharedLibrary() or copies.
// Owner: the catalogue session; its parts hold it by reference.

#include "ItemLibrary.h"
#include "ItemRow.h"
#include "ItemSelection.h"

#include "app/model/ImportRoot.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Branwick {
class ThumbnailProvider;
}

namespace Trovella {

class CatalogueStore;
enum class ItemChangeKind;

class SessionState : public QObject {
    Q_OBJECT

public:
    explicit SessionState(QObject* parent = nullptr);
    ~SessionState() override;

    // --- Store, thumbnail reader, lock ---
    // None while the window has no catalogue.
    const std::shared_ptr<CatalogueStore>& store() const { return m_store; }
    void setStore(std::shared_ptr<CatalogueStore> store);
    const std::shared_ptr<Branwick::ThumbnailProvider>& thumbnails() const { return m_thumbnails; }
    void setThumbnails(std::shared_ptr<Branwick::ThumbnailProvider> thumbnails);
    bool isLocked() const { return m_isLocked; }
    void setLocked(bool locked);

    // --- Items ---
    // Every item of the catalogue, held once.
    const ItemLibrary& library() const { return *m_library; }
    // The same, for work that reads it on another thread under its read lock.
    std::shared_ptr<const ItemLibrary> sharedLibrary() const { return m_library; }
    // Every live item's row, in the current sort order.
    const std::vector<Row>& itemRows() const { return m_itemRows; }
    std::size_t itemCount() const { return m_itemRows.size(); }
    // Bumped by every items change, so results computed for older items are dropped.
    std::uint64_t itemsGeneration() const { return m_itemsGeneration; }
    // For the item changes, which announce what they did (itemsChanged) and count it (noteItemsChanged).
    ItemLibrary& libraryForChange() { return *m_library; }
    std::vector<Row>& itemRowsForChange() { return m_itemRows; }
    void noteItemsChanged() { ++m_itemsGeneration; }
    // Puts another library in place with its rows in sort order. The selection moves to the new
    // rows; items the new library lacks leave it (selectionChanged). Announces no items change.
    void replaceLibrary(std::shared_ptr<ItemLibrary> library, std::vector<Row> sortedRows);

    // --- Selection and focus ---
    // Reads as a set of ids; O(1) membership by id or by library row.
    const ItemSelection& selection() const { return m_selection; }
    // Ids the library does not hold are left out.
    void setSelection(const ItemIDSet& selection);
    // Requires: made for the current library (emptySelection() or a copy of selection()); another
    // library's selection is looked up id by id.
    void replaceSelection(ItemSelection selection);
    // An empty selection of the current library, to fill by row.
    ItemSelection emptySelection() const { return ItemSelection(m_library); }
    // Takes removed rows out of the selection (selectionChanged when any was selected).
    void eraseSelectedRows(std::span<const Row> rows);
    std::uint64_t selectionGeneration() const { return m_selectionGeneration; }
    std::optional<ItemID> focusedItemID() const { return m_focusedItemID; }
    void setFocusedItemID(std::optional<ItemID> id);

    // --- Sources ---
    const std::map<std::int64_t, ImportRoot>& rootsByID() const { return m_rootsByID; }
    // In memory only; callers store what must last. rootsChanged when the sources differ after.
    void modifyRoots(const std::function<void(std::map<std::int64_t, ImportRoot>&)>& change);
    void setRoots(std::map<std::int64_t, ImportRoot> roots);

    // --- Sort generation ---
    // Bumped whenever the item rows were brought into a new order, so views re-read them.
    std::uint64_t sortGeneration() const { return m_sortGeneration; }
    void bumpSortGeneration();

Q_SIGNALS:
    void storeChanged();
    void thumbnailsChanged();
    void isLockedChanged();
    void itemsChanged();
    void selectionChanged();
    void focusedItemIDChanged();
    void rootsChanged();
    void sortGenerationChanged();
    // An items change has reached the counts, the smart albums and the display list; change names
    // its rows (null for a reorder or a replacement of the whole library). For the parts that only
    // follow what those show.
    void itemsChangeAnnounced(ItemChangeKind kind, const ItemChange* change);
    // The window turns to another catalogue: parts forget what they held of the old one.
    void catalogueResetting();

private:
    void selectionDidChange();

    std::shared_ptr<CatalogueStore> m_store;
    std::shared_ptr<Branwick::ThumbnailProvider> m_thumbnails;
    bool m_isLocked = false;
    std::shared_ptr<ItemLibrary> m_library;
    std::vector<Row> m_itemRows;
    std::uint64_t m_itemsGeneration = 0;
    ItemSelection m_selection;
    std::uint64_t m_selectionGeneration = 0;
    std::optional<ItemID> m_focusedItemID;
    std::map<std::int64_t, ImportRoot> m_rootsByID;
    std::uint64_t m_sortGeneration = 0;
};

} // namespace Trovella
