/*
 * Applies label, rating and rotation edits to the targeted items and makes them undoable. An edit
 * binds its targets to the session's current library, gathers the live rows, and lets recordOf
 * note the old and new value of the rows that really change. write then puts the record into the
 * library in memory, posts it to the store, and registers an undo step that calls write again in
 * the other direction. Label names take a shorter path, without undo, and the rotation targets are
 * cached until the selection, focus, items or library change.
 */
#include "LabelEdits.h"

#include "ErrorDescription.h"
#include "ItemLibrary.h"
#include "RestoredIDs.h"
#include "UndoManager.h"

#include "Branwick/ThumbnailProvider.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <span>

Q_DECLARE_LOGGING_CATEGORY(sessionLog)

namespace Trovella {

namespace {

const QString gifType = QStringLiteral("com.compuserve.gif");

template <class Value> using Values = std::vector<std::pair<ItemID, Value>>;

// Per type index of the library: whether items of that type cannot be rotated.
std::vector<bool> unrotatableTypes(const ItemLibrary& library)
{
    // The string comparison runs once per type here, so testing a row later costs only a lookup by
    // type index.
    std::vector<bool> types(library.typeCount());
    for (std::size_t index = 0; index < types.size(); ++index)
        types[index] = LabelEdits::isUnrotatableType(library.typeIdentifier(std::uint32_t(index)));
    return types;
}

// A row without a type identifier, or with a type index beyond the list, counts as rotatable.
bool unrotatable(const ItemLibrary& library, const std::vector<bool>& types, Row row)
{
    if (!(library.flags()[row] & ItemFlag::hasTypeIdentifier))
        return false;
    const std::uint32_t type = library.typeIndexes()[row];
    return type < types.size() && types[type];
}

// Whether a row is a live item that can be rotated.
auto rotatableRows(const ItemLibrary& library)
{
    // The type list is copied into the result but the library is held by reference, so the caller
    // must keep the library alive while using it. The bounds test comes first because the others
    // index by row.
    return [&library, types = unrotatableTypes(library)](Row row) {
        return row < library.rowCount() && library.isLive(row) && !unrotatable(library, types, row);
    };
}

} // namespace

LabelEdits::LabelEdits(ItemEditContext context, QObject* parent)
    : QObject(parent)
    , m_context(std::move(context))
{
}

bool LabelEdits::isUnrotatableType(const QString& typeIdentifier)
{
    return typeIdentifier == gifType;
}

// --- Label definitions ---

void LabelEdits::setLabelDefinition(int label, const QString& name, int paletteIndex)
{
    if (label < 1 || label > LabelDefinition::count || m_context.isLocked())
        return;
    if (paletteIndex < 0 || paletteIndex >= int(LabelDefinition::palette().size()))
        return;
    std::vector<LabelDefinition> definitions = m_context.labelDefinitions();
    if (definitions.size() != std::size_t(LabelDefinition::count))
        return;
    definitions[std::size_t(label - 1)] = LabelDefinition { name.trimmed(), paletteIndex };
    // Encoded before the next line moves the list away. Label 1 sits in slot 0.
    const QString json = LabelDefinition::encodeList(definitions);
    m_context.setLabelDefinitions(std::move(definitions));
    // A refused write is reported: the names would otherwise be lost at the next opening unnoticed.
    if (const std::shared_ptr<CatalogueStore> store = m_context.store())
        store->post([json](CatalogueStore& s) { s.setInfo(QStringLiteral("labelDefinitions"), json); }, this,
            [this](std::future<void> result) { storeFinished(result, QStringLiteral("the label names")); });
}

// --- Targets ---

ItemSelection LabelEdits::current(const ItemSelection& targets) const
{
    // Rows mean something only within one library, so a selection made against another one is
    // rebound before its rows are used.
    std::shared_ptr<const ItemLibrary> library = m_context.library();
    return targets.library() == library ? targets : targets.reboundTo(std::move(library));
}

ItemSelection LabelEdits::current(const ItemIDSet& targets) const
{
    return ItemSelection(m_context.library(), targets);
}

std::vector<Row> LabelEdits::liveRows(const ItemSelection& targets) const
{
    const ItemLibrary& library = *m_context.library();
    // Word by word against the live bits: no flag is read per row.
    std::vector<Row> rows;
    rows.reserve(targets.size());
    targets.forEachRowAlsoIn(library.liveBits().words(), [&](Row row) {
        // recordOf indexes the columns without a bounds check, so rows past the end must be
        // dropped here.
        if (row < library.rowCount())
            rows.push_back(row);
    });
    return rows;
}

// Computes the new value of each row and keeps only the rows where it differs; the library is not
// changed. ids, rows, now and before run in parallel, one entry per kept row. Setting rating 3 on
// rows rated 3, 0 and 5 records two of them, with now 3, 3 and before 0, 5. If nothing changes the
// record is empty, and the callers then skip write, so no undo step without effect appears.
template <class Value, class Values, class Next>
std::shared_ptr<LabelEdits::Record<Value>> LabelEdits::recordOf(
    Column column, const std::vector<Row>& rows, const Values& values, Next next) const
{
    const ItemLibrary& library = *m_context.library();
    auto record = std::make_shared<Record<Value>>();
    record->column = column;
    // write gets at this through lock(), so a record waiting in the undo history does not keep a
    // replaced library alive.
    record->library = m_context.library();
    record->ids.reserve(rows.size());
    record->now.reserve(rows.size());
    record->before.reserve(rows.size());
    record->rows.reserve(rows.size());
    const auto& ids = library.ids();
    // The targets lie apart in the columns: each row's id and value are asked for some rows ahead,
    // so the loads overlap rather than wait one by one.
    constexpr std::size_t ahead = 16;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i + ahead < rows.size()) {
            __builtin_prefetch(&ids[rows[i + ahead]]);
            __builtin_prefetch(&values[rows[i + ahead]]);
        }
        const Row row = rows[i];
        const Value old = values[row];
        const Value now = Value(next(old));
        if (now == old)
            continue;
        record->ids.push_back(ids[row]);
        record->rows.push_back(row);
        record->now.push_back(now);
        record->before.push_back(old);
    }
    return record;
}

// --- Labels ---

void LabelEdits::toggleLabel(const ItemIDSet& targets, int label)
{
    if (!targets.empty())
        toggleLabel(current(targets), label);
}

void LabelEdits::toggleLabel(const ItemSelection& targets, int label)
{
    if (targets.empty() || label < 0 || label > LabelDefinition::count || m_context.isLocked())
        return;
    if (label == 0) {
        clearLabels(targets);
        return;
    }
    const ItemSelection bound = current(targets);
    const std::vector<Row> rows = liveRows(bound);
    if (rows.empty())
        return;
    const ItemLibrary& library = *m_context.library();
    const auto& masks = library.labelMasks();
    // Label 3 is bit 3, value 8. Label 0 was handled above, so bit 0 is not set here, and
    // LabelDefinition::count may not exceed 15 or the bit would fall outside the 16-bit mask.
    const std::uint16_t bit = std::uint16_t(1u << label);
    // Removes the label only if all rows carry it, otherwise adds it where it is missing. With
    // label 1 (bit value 2), masks 2 and 6 become 0 and 4, while masks 0 and 2 both end as 2; only
    // the first of those is recorded, so undo leaves the second alone.
    const bool removing = std::all_of(rows.begin(), rows.end(), [&](Row row) { return (masks[row] & bit) != 0; });
    auto record = recordOf<std::uint16_t>(Column::labels, rows, masks,
        [&](std::uint16_t old) { return removing ? std::uint16_t(old & ~bit) : std::uint16_t(old | bit); });
    if (!record->ids.empty())
        write<std::uint16_t>(
            std::move(record), false, removing ? QStringLiteral("Remove Label") : QStringLiteral("Add Label"), true);
}

void LabelEdits::clearLabels(const ItemIDSet& targets)
{
    if (!targets.empty())
        clearLabels(current(targets));
}

void LabelEdits::clearLabels(const ItemSelection& targets)
{
    if (targets.empty() || m_context.isLocked())
        return;
    const std::vector<Row> rows = liveRows(current(targets));
    const ItemLibrary& library = *m_context.library();
    auto record = recordOf<std::uint16_t>(Column::labels, rows, library.labelMasks(), [](std::uint16_t) { return 0; });
    if (!record->ids.empty())
        write<std::uint16_t>(std::move(record), false, QStringLiteral("Clear Labels"), true);
}

// --- Ratings ---

void LabelEdits::setRating(int rating, const ItemIDSet& targets)
{
    if (!targets.empty())
        setRating(rating, current(targets));
}

void LabelEdits::setRating(int rating, const ItemSelection& targets)
{
    if (targets.empty() || rating < 0 || rating > 5 || m_context.isLocked())
        return;
    const std::vector<Row> rows = liveRows(current(targets));
    if (rows.empty())
        return;
    const ItemLibrary& library = *m_context.library();
    const auto& ratings = library.ratings();
    // Giving a rating that every target already has clears it: 4 on items rated 4 and 4 sets both
    // to 0, while 4 on items rated 4 and 2 changes only the second.
    const bool allHaveIt
        = rating != 0 && std::all_of(rows.begin(), rows.end(), [&](Row row) { return ratings[row] == rating; });
    const int applied = allHaveIt ? 0 : rating;
    auto record = recordOf<int>(Column::ratings, rows, ratings, [applied](int) { return applied; });
    if (!record->ids.empty())
        write<int>(std::move(record), false,
            applied != 0 ? QStringLiteral("Set Rating") : QStringLiteral("Clear Rating"), true);
}

// --- Rotation ---

void LabelEdits::rotate(const ItemIDSet& targets, int quarterTurns)
{
    if (!targets.empty())
        rotate(current(targets), quarterTurns);
}

void LabelEdits::rotate(const ItemSelection& targets, int quarterTurns)
{
    // Whole turns such as 4 or -4 change nothing and are dropped here.
    if (targets.empty() || quarterTurns % 4 == 0 || m_context.isLocked())
        return;
    std::vector<Row> rows = liveRows(current(targets));
    const ItemLibrary& library = *m_context.library();
    const std::vector<bool> types = unrotatableTypes(library);
    std::erase_if(rows, [&](Row row) { return unrotatable(library, types, row); });
    // The mask keeps the result in 0 to 3 for turns either way: 3 + 1 gives 0, and 0 - 1 gives 3,
    // where % would give -1.
    auto record = recordOf<int>(
        Column::rotations, rows, library.rotations(), [quarterTurns](int old) { return (old + quarterTurns) & 3; });
    if (!record->ids.empty())
        write<int>(std::move(record), false,
            quarterTurns > 0 ? QStringLiteral("Rotate Clockwise") : QStringLiteral("Rotate Counterclockwise"), true);
}

// The cached targets hold only while all four values they were made from are unchanged. The
// library pointer is only compared, never followed, so it need not keep the library alive.
bool LabelEdits::rotationTargetsAreCurrent() const
{
    return m_rotationTargets && m_rotationTargets->selection == m_context.selectionGeneration()
        && m_rotationTargets->items == m_context.itemsGeneration()
        && m_rotationTargets->focused == m_context.focusedItemID()
        && m_rotationTargets->library == m_context.library().get();
}

// Returns the rotatable part of the selection, or of the focused item when nothing is selected.
// The reference points into the cache and must not be kept across a later call, which may rebuild
// it.
const ItemSelection& LabelEdits::rotationTargets()
{
    if (rotationTargetsAreCurrent())
        return m_rotationTargets->ids;
    std::shared_ptr<const ItemLibrary> library = m_context.library();
    const std::optional<ItemID> focused = m_context.focusedItemID();
    ItemSelection ids = current(m_context.selection());
    if (ids.empty() && focused)
        ids.insert(*focused);
    ids.retainRows(rotatableRows(*library));
    m_rotationTargets = RotationTargets { m_context.selectionGeneration(), m_context.itemsGeneration(), focused,
        library.get(), std::move(ids) };
    return m_rotationTargets->ids;
}

// Answers without building the target list where it can: one rotatable row is enough. A selection
// bound to another library has unusable rows, so that case goes through rotationTargets, which
// rebinds it and fills the cache.
bool LabelEdits::hasRotationTargets()
{
    if (rotationTargetsAreCurrent())
        return !m_rotationTargets->ids.empty();
    std::shared_ptr<const ItemLibrary> library = m_context.library();
    const ItemSelection& selection = m_context.selection();
    if (selection.library() != library)
        return !rotationTargets().empty();
    const auto rotatable = rotatableRows(*library);
    if (selection.empty()) {
        const std::optional<ItemID> focused = m_context.focusedItemID();
        const Row row = focused ? library->rowOf(*focused) : noRow;
        return row != noRow && rotatable(row);
    }
    return selection.findRow(rotatable).has_value();
}

// --- Writes ---

template <class Value>
void LabelEdits::write(
    std::shared_ptr<const Record<Value>> record, bool backwards, const QString& actionName, bool rowsChecked)
{
    // Applies now when going forwards and before when going backwards, and serves the first edit,
    // its undo and its redo alike. rowsChecked may be true only if the record's rows were just
    // taken from live rows of the current library, because their check is then skipped.
    const Column column = record->column;
    std::shared_ptr<const ItemLibrary> library = m_context.library();
    const RestoredIDs& restored = *m_context.restoredIDs;
    if (!restored.empty()) {
        // Items brought back by an undone removal live under new ids (and rows) now.
        auto translated = std::make_shared<Record<Value>>();
        translated->column = column;
        // Two recorded ids can resolve to the same item; the first entry wins, so an item gets one
        // value. The translated record has no rows, and the size mismatch below makes them be
        // looked up by id.
        std::set<ItemID> seen;
        for (std::size_t i = 0; i < record->ids.size(); ++i) {
            const ItemID id = restored.resolve(record->ids[i]);
            if (!seen.insert(id).second)
                continue;
            translated->ids.push_back(id);
            translated->now.push_back(record->now[i]);
            translated->before.push_back(record->before[i]);
        }
        record = std::move(translated);
    }
    // The rows the record holds serve while its library is the session's; others are looked up.
    // A row that no longer holds its item (removed meanwhile) is left out.
    std::vector<Row> checked;
    std::span<const Row> rows = record->rows;
    // A record made a moment ago from live rows of this library needs neither.
    const bool fresh = rowsChecked && restored.empty();
    if (!fresh && (record->rows.size() != record->ids.size() || record->library.lock() != library)) {
        checked.resize(record->ids.size());
        library->rowsOf(record->ids.data(), record->ids.size(), checked.data());
        rows = checked;
    } else if (!fresh) {
        const auto& ids = library->ids();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row row = rows[i];
            if (row >= library->rowCount() || ids[row] != record->ids[i]) {
                // The rows are copied only at the first mismatch, so an empty checked means that
                // all of them still fit. If the second of rows 0, 1, 2 now holds another item,
                // checked becomes 0, noRow, 2.
                if (checked.empty())
                    checked.assign(record->rows.begin(), record->rows.end());
                checked[i] = noRow;
            }
        }
        if (!checked.empty())
            rows = checked;
    }

    // In memory first: the window shows the edit before the store has it.
    const std::span<const Value> values = backwards ? std::span<const Value>(record->before) : record->now;
    // Copied without the rows left out only when there are some: a fresh list of 50,000 rows costs
    // the main thread its page faults.
    std::vector<Row> live;
    std::span<const Row> liveRows = rows;
    if (!checked.empty() && std::find(rows.begin(), rows.end(), noRow) != rows.end()) {
        live.reserve(rows.size());
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(live), [](Row row) { return row != noRow; });
        liveRows = live;
    }
    // The setters get rows, not liveRows, because values[i] belongs to rows[i]. For rows 0, noRow,
    // 2 with values 3, 4, 5, the shortened list would give row 2 the value 4. They must therefore
    // cope with noRow entries.
    m_context.editItemColumns(liveRows, [&](ItemLibrary& edited) {
        if constexpr (std::is_same_v<Value, std::uint16_t>)
            return edited.setLabelMasks(rows, values);
        else if (column == Column::ratings)
            return edited.setRatings(rows, values);
        else
            return edited.setRotations(rows, values);
    });

    // The store's rows are made on its executor, not here.
    const auto rotated = [this, record] {
        if constexpr (!std::is_same_v<Value, std::uint16_t>) {
            if (record->column == Column::rotations)
                thumbnailsRotated(std::vector<ItemID>(record->ids.begin(), record->ids.end()));
        }
    };
    if (const std::shared_ptr<CatalogueStore> store = m_context.store()) {
        const QString what = column == Column::labels ? QStringLiteral("the labels")
            : column == Column::ratings               ? QStringLiteral("the ratings")
                                                      : QStringLiteral("the rotation");
        store->post(
            [record, backwards](CatalogueStore& s) {
                // Goes by id, so items whose rows were left out in memory are sent to the store as
                // well. The shared record is not changed any more, which lets the store's executor
                // read it without a copy.
                const auto& stored = backwards ? record->before : record->now;
                std::vector<std::pair<ItemID, Value>> entries;
                entries.reserve(record->ids.size());
                for (std::size_t i = 0; i < record->ids.size(); ++i)
                    entries.emplace_back(record->ids[i], stored[i]);
                if constexpr (std::is_same_v<Value, std::uint16_t>)
                    s.setLabelMasks(entries);
                else if (record->column == Column::ratings)
                    s.setRatings(entries);
                else
                    s.setRotations(entries);
            },
            this,
            [this, what, rotated](std::future<void> result) {
                // storeFinished catches a failed write, so rotated() follows in either case. It
                // must wait for the store: a thumbnail requested before the write would still be
                // turned by the old rotation.
                storeFinished(result, what);
                rotated();
            });
    } else {
        rotated();
    }

    UndoManager& undo = *m_context.undo;
    undo.beginUndoGrouping();
    // The step does nothing once this object is gone. Run as an undo, it registers the opposite
    // step in turn, which is how redo comes about, under the same action name.
    undo.registerUndo([self = QPointer<LabelEdits>(this), record, backwards, actionName] {
        if (self)
            self->write<Value>(record, !backwards, actionName);
    });
    undo.setActionName(actionName);
    undo.endUndoGrouping();
}

void LabelEdits::storeFinished(std::future<void>& result, const QString& what)
{
    try {
        // Rethrows what the store's work threw, and can be called only once per future. A failure
        // is logged and reported, while the edit stays in memory and can still be undone.
        result.get();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qCWarning(sessionLog).noquote() << "[labels]" << QStringLiteral("Couldn't save %1:").arg(what)
                                        << describeError(error);
        m_context.writeFailed(QStringLiteral("Couldn't save %1: %2").arg(what, plainErrorDescription(error)));
    }
}

void LabelEdits::thumbnailsRotated(const std::vector<ItemID>& ids)
{
    // The reader turns thumbnails by the stored rotation: its cached images go, and the requests
    // the views make after the announcement queue behind the eviction.
    if (const std::shared_ptr<Branwick::ThumbnailProvider> thumbnails = m_context.thumbnails())
        thumbnails->submit([ids](Branwick::ThumbnailProvider& provider) {
            for (ItemID id : ids)
                provider.evict(id);
        });
    // Announced even without a provider, so that views hear of the new rotation in any case.
    m_context.thumbnailsChanged();
}

} // namespace Trovella
