/*
 * Applies changes to the shared catalogue state and announces them by signal. Most setters compare
 * first and stay silent when nothing differs, and the new value is in place before the signal goes
 * out, so handlers read the result. The selection is tied to one library, so replacing either one
 * goes through a rebinding step. The annotation and term maps are shared with background work as
 * snapshots: an edit copies a map that others hold, and a replaced map is handed off for release.
 */
#include "SessionState.h"

#include "BackgroundTask.h"
#include "ItemLibrary.h"
#include "TermsByID.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/ThumbnailProvider.h"

namespace Trovella {

namespace {
// Compares before assigning and returns whether the field changed, which callers use to decide
// whether to emit.
template <class T> bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Puts a map made in the background in field's place unless it equals what field holds; asBefore
// says whether it equals before, the map field held when the work began.
template <class T>
bool replaceSharedMap(
    std::shared_ptr<T>& field, std::shared_ptr<T> replacement, const std::shared_ptr<const T>& before, bool asBefore)
{
    // While the field still is the map the work began from, asBefore answers without a comparison.
    // That holds because before keeps a second reference, which makes ownedForEdit copy rather
    // than edit in place: the same pointer means the same contents. After an edit or replacement
    // in between, the pointers differ and the maps are compared in full.
    if (field == before ? asBefore : *field == *replacement)
        return false;
    // The map of every annotated item is freed off the main thread when this was its last holder.
    releaseInBackground(std::exchange(field, std::move(replacement)));
    return true;
}

// The map to change in place, copied first while background work holds a snapshot of it.
template <class T> T& ownedForEdit(std::shared_ptr<T>& field)
{
    // A count of one means the field is the only holder. With a snapshot out, the count is at
    // least two: the snapshot keeps the old map and the field moves on to the copy.
    if (field.use_count() != 1)
        field = std::make_shared<T>(*field);
    return *field;
}
} // namespace

// Members are initialised in declaration order, so m_library must stay declared before
// m_selection, which is built from it.
SessionState::SessionState(QObject* parent)
    : QObject(parent)
    , m_library(std::make_shared<ItemLibrary>())
    , m_selection(m_library)
    , m_annotationsByID(std::make_shared<AnnotationsByID>())
    , m_termsByID(std::make_shared<TermsByID>())
{
}

SessionState::~SessionState() = default;

void SessionState::setStore(std::shared_ptr<CatalogueStore> store)
{
    m_store = std::move(store);
    Q_EMIT storeChanged();
}

void SessionState::setThumbnails(std::shared_ptr<Branwick::ThumbnailProvider> thumbnails)
{
    m_thumbnails = std::move(thumbnails);
    Q_EMIT thumbnailsChanged();
}

void SessionState::setLocked(bool locked)
{
    if (assign(m_isLocked, locked))
        Q_EMIT isLockedChanged();
}

void SessionState::replaceLibrary(std::shared_ptr<ItemLibrary> library, std::vector<Row> sortedRows)
{
    m_library = std::move(library);
    m_itemRows = std::move(sortedRows);
    // The selection names rows of the library it was made for: it moves to the new rows, and
    // items the new library lacks leave it.
    ItemSelection rebound = m_selection.reboundTo(m_library, false);
    // Rebinding can only lose ids, so comparing sizes is enough: with 5 selected and 2 of them
    // gone, 3 differs from 5 and handlers are told. The same ids on new rows are not announced.
    const bool selectionShrank = rebound.size() != m_selection.size();
    m_selection = std::move(rebound);
    if (selectionShrank)
        selectionDidChange();
}

void SessionState::setSelection(const ItemIDSet& selection)
{
    replaceSelection(ItemSelection(m_library, selection));
}

void SessionState::replaceSelection(ItemSelection selection)
{
    if (selection.library() != m_library)
        selection = selection.reboundTo(m_library);
    // Stored even when equal, so the selection is always one of the current library.
    const bool changed = !(selection == m_selection);
    m_selection = std::move(selection);
    if (changed)
        selectionDidChange();
}

void SessionState::eraseSelectedRows(std::span<const Row> rows)
{
    if (std::optional<ItemSelection> kept = selectionWithoutRows(rows))
        adoptErasedSelection(std::move(*kept));
}

std::optional<ItemSelection> SessionState::selectionWithoutRows(std::span<const Row> rows) const
{
    if (m_selection.empty())
        return std::nullopt;
    ItemSelection kept = m_selection;
    // Erasing works on a copy, so m_selection stays as it is until the result is adopted; no value
    // means there is nothing to adopt.
    if (!kept.eraseRows(rows))
        return std::nullopt;
    return kept;
}

std::optional<ItemSelection> SessionState::selectionWithoutRows(const RowBits& rows) const
{
    if (m_selection.empty())
        return std::nullopt;
    ItemSelection kept = m_selection;
    if (!kept.eraseMarked(rows))
        return std::nullopt;
    return kept;
}

void SessionState::adoptErasedSelection(ItemSelection kept)
{
    // Announces without comparing, since selectionWithoutRows gives a value only when rows were
    // lost. A selection changed after kept was made would be overwritten here.
    m_selection = std::move(kept);
    selectionDidChange();
}

void SessionState::selectionDidChange()
{
    // Raised before the signal, so handlers already read the new generation.
    ++m_selectionGeneration;
    Q_EMIT selectionChanged();
}

void SessionState::setFocusedItemID(std::optional<ItemID> id)
{
    if (assign(m_focusedItemID, id))
        Q_EMIT focusedItemIDChanged();
}

void SessionState::modifyRoots(const std::function<void(std::map<std::int64_t, ImportRoot>&)>& change)
{
    // The change runs on a copy so that setRoots can compare old with new; made directly on
    // m_rootsByID, it would leave nothing to tell apart and no signal.
    std::map<std::int64_t, ImportRoot> roots = m_rootsByID;
    change(roots);
    setRoots(std::move(roots));
}

void SessionState::setRoots(std::map<std::int64_t, ImportRoot> roots)
{
    if (assign(m_rootsByID, roots))
        Q_EMIT rootsChanged();
}

void SessionState::setAnnotationsByID(std::shared_ptr<AnnotationsByID> annotations)
{
    // The pointer test spares comparing a map with itself. The argument must not be null, as it is
    // dereferenced next.
    if (annotations == m_annotationsByID || *annotations == *m_annotationsByID)
        return;
    releaseInBackground(std::exchange(m_annotationsByID, std::move(annotations)));
    Q_EMIT annotationsChanged();
}

void SessionState::setTermsByID(std::shared_ptr<TermsByID> terms)
{
    if (terms == m_termsByID || *terms == *m_termsByID)
        return;
    releaseInBackground(std::exchange(m_termsByID, std::move(terms)));
    Q_EMIT termsChanged();
}

void SessionState::replaceAnnotationsByID(
    std::shared_ptr<AnnotationsByID> replacement, const std::shared_ptr<const AnnotationsByID>& before, bool asBefore)
{
    if (replaceSharedMap(m_annotationsByID, std::move(replacement), before, asBefore))
        Q_EMIT annotationsChanged();
}

void SessionState::replaceTermsByID(
    std::shared_ptr<TermsByID> replacement, const std::shared_ptr<const TermsByID>& before, bool asBefore)
{
    if (replaceSharedMap(m_termsByID, std::move(replacement), before, asBefore))
        Q_EMIT termsChanged();
}

void SessionState::editAnnotations(const std::function<void(AnnotationsByID&)>& edit)
{
    // Announced even when edit leaves the map as it was. The reference is meant for the call
    // alone: a later edit may put a copy in the field.
    edit(ownedForEdit(m_annotationsByID));
    Q_EMIT annotationsChanged();
}

void SessionState::editTerms(const std::function<void(TermsByID&)>& edit)
{
    edit(ownedForEdit(m_termsByID));
    Q_EMIT termsChanged();
}

void SessionState::setLabelDefinitions(std::vector<LabelDefinition> definitions)
{
    if (assign(m_labelDefinitions, definitions))
        Q_EMIT labelDefinitionsChanged();
}

void SessionState::setImporting(bool importing)
{
    if (assign(m_isImporting, importing))
        Q_EMIT jobStateChanged();
}

void SessionState::setImportProgress(const std::optional<ImportProgress>& progress)
{
    // Repeating 3 of 10 is silent; 4 of 10, or no progress at all, is announced.
    if (assign(m_importProgress, progress))
        Q_EMIT jobStateChanged();
}

void SessionState::setExporting(bool exporting)
{
    if (assign(m_isExporting, exporting))
        Q_EMIT jobStateChanged();
}

void SessionState::setRegenerating(bool regenerating)
{
    if (assign(m_isRegenerating, regenerating))
        Q_EMIT jobStateChanged();
}

void SessionState::setRebuildingThumbnails(bool rebuilding)
{
    if (assign(m_isRebuildingThumbnails, rebuilding))
        Q_EMIT jobStateChanged();
}

void SessionState::bumpSortGeneration()
{
    ++m_sortGeneration;
    Q_EMIT sortGenerationChanged();
}

} // namespace Trovella
