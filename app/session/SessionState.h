#pragma once

// What the session's parts share of the open catalogue: its store and thumbnail reader, the lock,
// every item (the library) with every item's row in the current sort order, the selection and the
// focused item, the sources, the annotation and term maps, the label definitions, the place names,
// the long jobs under way, and the generations by which late results of background work tell
// whether they still apply. Each setter announces only a real change, except the store's and the
// thumbnail reader's, which announce every assignment (a reopened catalogue may bring equal ones).
//
// The item changes themselves (merges, removals, edits, re-sorts) are made through ItemChanges,
// which tells the parts that keep counts or lists which rows changed; this object holds the result.
//
// Thread affinity: GUI thread only. Work on other threads takes sharedLibrary() or copies.
// Owner: the catalogue session; its parts hold it by reference.

#include "ItemLibrary.h"
#include "ItemRow.h"
#include "ItemSelection.h"

#include "SearchTexts.h"

#include "app/model/CatalogueStore.h"
#include "app/model/ImportRoot.h"
#include "app/model/LabelDefinition.h"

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
class TermsByID;
enum class ItemChangeKind;

struct ImportProgress {
    int processed = 0;
    int total = 0;
    bool operator==(const ImportProgress&) const = default;
};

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
    // A window shows the catalogue: only then do parts ask the user or open windows of their own.
    bool isWindowAttached() const { return m_isWindowAttached; }
    void setWindowAttached(bool attached) { m_isWindowAttached = attached; }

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
    // The selection without the rows, or none when it held none of them: made on any thread while
    // the selection stays, then handed to adoptErasedSelection on this one.
    std::optional<ItemSelection> selectionWithoutRows(std::span<const Row> rows) const;
    std::optional<ItemSelection> selectionWithoutRows(const RowBits& rows) const;
    void adoptErasedSelection(ItemSelection kept);
    std::uint64_t selectionGeneration() const { return m_selectionGeneration; }
    std::optional<ItemID> focusedItemID() const { return m_focusedItemID; }
    void setFocusedItemID(std::optional<ItemID> id);

    // --- Sources ---
    const std::map<std::int64_t, ImportRoot>& rootsByID() const { return m_rootsByID; }
    // In memory only; callers store what must last. rootsChanged when the sources differ after.
    void modifyRoots(const std::function<void(std::map<std::int64_t, ImportRoot>&)>& change);
    void setRoots(std::map<std::int64_t, ImportRoot> roots);

    // --- Annotations, terms, label definitions, place names ---
    const AnnotationsByID& annotationsByID() const { return *m_annotationsByID; }
    const TermsByID& termsByID() const { return *m_termsByID; }
    // The same maps as snapshots that background work may keep: while a snapshot is held, a change
    // replaces the map whole; otherwise edits change it in place.
    std::shared_ptr<const AnnotationsByID> sharedAnnotationsByID() const { return m_annotationsByID; }
    std::shared_ptr<const TermsByID> sharedTermsByID() const { return m_termsByID; }
    // In memory only; annotationsChanged and termsChanged when the maps differ.
    void setAnnotationsByID(std::shared_ptr<AnnotationsByID> annotations);
    void setTermsByID(std::shared_ptr<TermsByID> terms);
    // The same for maps made in the background from before, the map held when the work began:
    // asBefore says whether the replacement equals it, so an unchanged map is not compared again.
    void replaceAnnotationsByID(std::shared_ptr<AnnotationsByID> replacement,
        const std::shared_ptr<const AnnotationsByID>& before, bool asBefore);
    void replaceTermsByID(
        std::shared_ptr<TermsByID> replacement, const std::shared_ptr<const TermsByID>& before, bool asBefore);
    // Runs edit on the map in place (or on a copy while background work holds a snapshot of it),
    // then announces that it changed.
    void editAnnotations(const std::function<void(AnnotationsByID&)>& edit);
    void editTerms(const std::function<void(TermsByID&)>& edit);
    const std::vector<LabelDefinition>& labelDefinitions() const { return m_labelDefinitions; }
    void setLabelDefinitions(std::vector<LabelDefinition> definitions);
    // The names looked up for the items' place cells.
    const std::map<QString, PlaceName>& placeCells() const { return m_placeCells; }
    void setPlaceCells(std::map<QString, PlaceName> cells) { m_placeCells = std::move(cells); }
    void setPlaceCell(const QString& cell, PlaceName name) { m_placeCells[cell] = std::move(name); }

    // --- Long jobs (set by the import, export and thumbnail jobs; jobStateChanged) ---
    bool isImporting() const { return m_isImporting; }
    void setImporting(bool importing);
    const std::optional<ImportProgress>& importProgress() const { return m_importProgress; }
    void setImportProgress(const std::optional<ImportProgress>& progress);
    bool isExporting() const { return m_isExporting; }
    void setExporting(bool exporting);
    bool isRegenerating() const { return m_isRegenerating; }
    void setRegenerating(bool regenerating);
    bool isRebuildingThumbnails() const { return m_isRebuildingThumbnails; }
    void setRebuildingThumbnails(bool rebuilding);

    // --- Failures ---
    // A part's failure for the window to show, or none to clear the last one (errorReported).
    void reportError(const std::optional<QString>& message) { Q_EMIT errorReported(message); }

    // --- The items change being announced ---
    // The library rows it inserted, updated or removed, while its handlers run (itemsChanged, the
    // counts, the display list); null for a replacement of the whole library or a reorder, and
    // outside an announcement. Lets them update in O(change).
    const ItemChange* currentItemChange() const { return m_currentItemChange; }
    // For the item changes, around their announcement.
    void setCurrentItemChange(const ItemChange* change) { m_currentItemChange = change; }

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
    void annotationsChanged();
    void termsChanged();
    void labelDefinitionsChanged();
    void jobStateChanged(); // isImporting, isExporting, isRegenerating, isRebuildingThumbnails, importProgress
    void errorReported(const std::optional<QString>& message);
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
    bool m_isWindowAttached = false;
    std::shared_ptr<ItemLibrary> m_library;
    std::vector<Row> m_itemRows;
    std::uint64_t m_itemsGeneration = 0;
    ItemSelection m_selection;
    std::uint64_t m_selectionGeneration = 0;
    std::optional<ItemID> m_focusedItemID;
    std::map<std::int64_t, ImportRoot> m_rootsByID;
    std::uint64_t m_sortGeneration = 0;
    std::shared_ptr<AnnotationsByID> m_annotationsByID;
    std::shared_ptr<TermsByID> m_termsByID;
    std::vector<LabelDefinition> m_labelDefinitions;
    std::map<QString, PlaceName> m_placeCells;
    bool m_isImporting = false;
    std::optional<ImportProgress> m_importProgress;
    bool m_isExporting = false;
    bool m_isRegenerating = false;
    bool m_isRebuildingThumbnails = false;
    const ItemChange* m_currentItemChange = nullptr;
};

} // namespace Trovella
