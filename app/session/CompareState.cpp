/*
 * Holds up to four catalogue images under comparison, and the window that shows them.
 * openCompareWindow takes the candidates from the selection, records each item and fills the
 * targets; compareEntries then hands the panes the live record, or the recorded one when the row
 * is gone. Stepping swaps one target in its slot, and item changes run syncCompareWithItems, which
 * matches lost targets to new rows by source and path. The setters store a value before they emit
 * and skip an equal one. Closing ends in compareWindowDidClose, which empties targets, records and
 * focus.
 */
#include "CompareState.h"

#include "AlbumNavigation.h"
#include "DisplayList.h"
#include "ItemLibrary.h"
#include "ManualOrdering.h"
#include "MediaViewer.h"
#include "ScanReviews.h"
#include "SessionState.h"
#include "SourceAccess.h"
#include "ThumbnailMaintenance.h"

#include "Branwick/MediaKind.h"

#include <QPointer>

#include <algorithm>

namespace Trovella {

namespace {

bool isImage(const ItemLibrary& library, Row row)
{
    return Branwick::MediaKind(library.kinds()[row]) == Branwick::MediaKind::image;
}

} // namespace

CompareState::CompareState(SessionState& state, const DisplayList& display, MediaViewer& viewer,
    const SourceAccess& access, const AlbumNavigation& navigation, const ScanReviews& reviews,
    ManualOrdering& manualOrdering)
    : m_state(state)
    , m_display(display)
    , m_viewer(viewer)
    , m_access(access)
    , m_navigation(navigation)
    , m_reviews(reviews)
    , m_manualOrdering(manualOrdering)
{
    connect(&state, &SessionState::itemsChanged, this, &CompareState::syncCompareWithItems);
    // The compared items are the old catalogue's.
    connect(&state, &SessionState::catalogueResetting, this, &CompareState::closeCompareWindow);
    connect(&viewer, &MediaViewer::thumbnailsChanged, this, &CompareState::thumbnailsChanged);
    connect(&viewer, &MediaViewer::offlineSourcesChanged, this, &CompareState::offlineSourcesChanged);
    // Zooming from the menus is off while items are compared.
    connect(this, &CompareState::compareTargetsChanged, &viewer,
        [this, &viewer] { viewer.compareTargetsDidChange(!m_targets.empty()); });
}

CompareState::~CompareState()
{
    // The close handler must not reach a part being destroyed.
    m_windowFactory = {};
    // Moving the handle out leaves m_window null before the window is deleted, so nothing that
    // runs during the deletion can find the handle and delete it a second time.
    if (auto window = std::move(m_window))
        window.reset();
}

// --- The contract ---

std::vector<Branwick::CompareEntry> CompareState::compareEntries() const
{
    const ItemLibrary& library = m_state.library();
    std::vector<Branwick::CompareEntry> entries;
    entries.reserve(m_targets.size());
    // Each entry carries its target's place in m_targets, so a target with neither a row nor a
    // record leaves a gap instead of shifting the panes after it: with three targets and no data
    // for the second, the slots are 0 and 2.
    for (std::size_t slot = 0; slot < m_targets.size(); ++slot) {
        const ItemID id = m_targets[slot];
        if (const Row row = library.rowOf(id); row != noRow) {
            entries.push_back({ int(slot), MediaViewer::viewerItem(library.item(row)) });
        } else if (const auto snapshot = m_snapshots.find(id); snapshot != m_snapshots.end()) {
            entries.push_back({ int(slot), MediaViewer::viewerItem(snapshot->second) });
        }
    }
    return entries;
}

void CompareState::focusCompareItem(std::int64_t id)
{
    if (std::find(m_targets.begin(), m_targets.end(), id) == m_targets.end())
        return;
    setFocusedID(id);
    m_state.setFocusedItemID(id);
}

// Moves abs(step) images along the display list in the step's direction, then skips images that
// other panes hold. With images A B C D on display and A and C compared, stepping A by 2 reaches
// C, which is taken, and settles on D; stepping it by 9 stops at D as well. If D were compared
// too, nothing would follow it and the pane would keep A.
void CompareState::stepCompareItem(std::int64_t id, int step)
{
    const auto target = std::find(m_targets.begin(), m_targets.end(), id);
    if (target == m_targets.end() || step == 0)
        return;
    const ItemLibrary& library = m_state.library();
    const DisplayList& display = m_display;
    const Row ownRow = library.rowOf(id);
    if (ownRow == noRow || !isImage(library, ownRow))
        return;
    // A compared item can be in the library yet filtered out of the display; it then has no place
    // to step from, and the pane stays as it is.
    const std::optional<std::size_t> own = display.indexOfRow(ownRow);
    if (!own)
        return;
    const std::vector<Row>& rows = display.rows();
    const std::ptrdiff_t direction = step > 0 ? 1 : -1;
    const auto next = [&](std::ptrdiff_t from) {
        for (std::ptrdiff_t index = from + direction; index >= 0 && index < std::ptrdiff_t(rows.size());
             index += direction) {
            if (isImage(library, rows[std::size_t(index)]))
                return index;
        }
        return std::ptrdiff_t(-1);
    };
    // Step images away, stopping at the last one where the list ends.
    std::ptrdiff_t start = std::ptrdiff_t(*own);
    for (int moved = 0; moved < std::abs(step); ++moved) {
        const std::ptrdiff_t further = next(start);
        if (further < 0)
            break;
        start = further;
    }
    if (start == std::ptrdiff_t(*own))
        return;
    // Then past the images already compared.
    std::ptrdiff_t chosen = start;
    while (std::find(m_targets.begin(), m_targets.end(), library.ids()[rows[std::size_t(chosen)]]) != m_targets.end()) {
        chosen = next(chosen);
        if (chosen < 0)
            return;
    }
    const ItemID replacement = library.ids()[rows[std::size_t(chosen)]];
    // Read before setTargets, whose signals run listeners that may move the focus. The replacement
    // is focused only afterwards, as focusCompareItem ignores an id that is not yet a target.
    const bool wasFocused = m_focusedID == id;
    std::vector<ItemID> targets = m_targets;
    // The offset is taken while target still points into m_targets; setTargets replaces that
    // vector, after which the iterator must not be used.
    targets[std::size_t(target - m_targets.begin())] = replacement;
    setTargets(std::move(targets));
    if (wasFocused)
        focusCompareItem(replacement);
}

std::uint64_t CompareState::thumbnailGeneration() const
{
    return m_viewer.thumbnailGeneration();
}

std::shared_ptr<Branwick::ThumbnailProvider> CompareState::thumbnails() const
{
    return m_viewer.thumbnails();
}

bool CompareState::isSourceOffline(std::int64_t rootID) const
{
    return m_viewer.isSourceOffline(rootID);
}

std::optional<QString> CompareState::fileURL(const Branwick::ViewerItem& item) const
{
    const auto [access, roots] = m_access.rootAccessSnapshot();
    const ItemLibrary& library = m_state.library();
    if (const Row row = library.rowOf(item.id); row != noRow)
        return SourceAccess::resolveItemURL(library, row, access, roots);
    // An item that left the catalogue: where it was.
    if (const auto snapshot = m_snapshots.find(item.id); snapshot != m_snapshots.end())
        return SourceAccess::resolveItemURL(snapshot->second, access, roots);
    return std::nullopt;
}

// --- Candidates, opening and closing ---

const std::vector<ItemID>& CompareState::compareCandidates() const
{
    // Album tiles and the reviews show no items to compare, whatever stays selected under them.
    static const std::vector<ItemID> none;
    if (m_navigation.showsTiles() || m_reviews.reviewShown())
        return none;
    const DisplayList& display = m_display;
    CandidateCache& cache = m_candidates;
    if (cache.valid && cache.selection == m_state.selectionGeneration() && cache.display == display.generation()
        && cache.items == m_state.itemsGeneration())
        return cache.candidates;
    // Marked valid with no candidates before the selection is looked at, so that too few images is
    // cached like any other answer and the display is not walked again until a generation moves.
    cache = { m_state.selectionGeneration(), display.generation(), m_state.itemsGeneration(), true, {} };
    const ItemSelection& selection = m_state.selection();
    if (selection.size() < 2)
        return cache.candidates;
    // Display order; stops at the fourth image, so a large selection costs a few rows.
    const ItemLibrary& library = m_state.library();
    std::vector<ItemID> images;
    for (const Row row : display.rows()) {
        if (!selection.containsRow(row) || !isImage(library, row))
            continue;
        images.push_back(library.ids()[row]);
        if (images.size() == maxTargets)
            break;
    }
    if (images.size() >= 2)
        cache.candidates = std::move(images);
    return cache.candidates;
}

void CompareState::openCompareWindow()
{
    // A copy, because compareCandidates returns a reference into its cache, and a call made by a
    // listener during the signals below could refill it.
    const std::vector<ItemID> candidates = compareCandidates();
    if (candidates.empty())
        return;
    ManualOrdering& manual = m_manualOrdering;
    if (manual.movePlacementArmed())
        manual.disarmPlacement();
    const ItemLibrary& library = m_state.library();
    m_snapshots.clear();
    for (const ItemID id : candidates) {
        if (const Row row = library.rowOf(id); row != noRow)
            m_snapshots.emplace(id, library.item(row));
    }
    setRemovedIDs({});
    setTargets(candidates);
    setFocusedID(candidates.front());
    if (!m_state.isWindowAttached())
        return;
    if (m_window) {
        m_window->bringToFront();
        return;
    }
    if (!m_windowFactory)
        return;
    // The handler goes to the window and may run after this object is gone; the guarded pointer
    // turns such a call into nothing.
    QPointer<CompareState> self(this);
    m_window = m_windowFactory([self] {
        if (self)
            self->compareWindowDidClose();
    });
    if (m_window)
        m_window->show();
}

void CompareState::closeCompareWindow()
{
    if (m_window) {
        m_window->close(); // its close handler clears the state
        return;
    }
    compareWindowDidClose();
}

void CompareState::compareWindowDidClose()
{
    // Runs inside the window's own close: the handle is released once that has returned.
    if (CompareWindowHandle* closing = m_window.release())
        QMetaObject::invokeMethod(
            this, [closing] { delete closing; }, Qt::QueuedConnection);
    // release() has already left m_window null, so a comparison opened before the queued delete
    // runs gets a window of its own. Empty targets also make syncCompareWithItems return at once.
    // A second run changes nothing, as the setters skip equal values and no handle is left.
    setTargets({});
    setRemovedIDs({});
    m_snapshots.clear();
    setFocusedID(std::nullopt);
}

// --- Following the items ---

Row CompareState::findAgain(const MediaItem& snapshot, const std::set<ItemID>& taken) const
{
    const ItemLibrary& library = m_state.library();
    const auto matches = [&](Row row) {
        return library.isLive(row) && library.rootIDs()[row] == snapshot.rootID && !taken.contains(library.ids()[row])
            && library.relativePath(row) == snapshot.relativePath;
    };
    // An import or an undone removal announces the rows it brought: only they can be new matches.
    if (const ItemChange* change = m_state.currentItemChange()) {
        // noRow must compare greater than every real row, as it starts the search for the smallest
        // match. With 12 and 8 inserted and 10 updated, all matching, found goes to 12, then 8,
        // and 10 is passed over. Without a match the answer is noRow, with no walk over all the
        // items.
        Row found = noRow;
        for (const std::vector<Row>* rows : { &change->inserted, &change->updated }) {
            for (const Row row : *rows) {
                if (row < found && matches(row))
                    found = row;
            }
        }
        return found;
    }
    for (const Row row : m_state.itemRows()) {
        if (matches(row))
            return row;
    }
    return noRow;
}

void CompareState::syncCompareWithItems()
{
    if (m_targets.empty())
        return;
    const ItemLibrary& library = m_state.library();
    std::vector<ItemID> targets = m_targets;
    std::vector<ItemID> gone;
    for (const ItemID id : targets) {
        if (!library.contains(id))
            gone.push_back(id);
    }
    std::set<ItemID> stillGone;
    if (!gone.empty()) {
        const std::set<ItemID> taken(targets.begin(), targets.end());
        for (const ItemID id : gone) {
            const auto snapshot = m_snapshots.find(id);
            const Row row = snapshot == m_snapshots.end() ? noRow : findAgain(snapshot->second, taken);
            if (row == noRow) {
                // The id keeps its slot in targets, so the next change of the items looks for it
                // again.
                stillGone.insert(id);
                continue;
            }
            const ItemID found = library.ids()[row];
            *std::find(targets.begin(), targets.end(), id) = found;
            // The record moves to the new id with the item's current data. The snapshot iterator
            // points at the erased entry from here on and must not be used again.
            m_snapshots.erase(id);
            m_snapshots.insert_or_assign(found, library.item(row));
            if (m_focusedID == id)
                setFocusedID(found);
        }
    }
    // A pane stepped to another image brings in an id that may have no record; it gets one here,
    // provided its row is still in the library.
    for (const ItemID id : targets) {
        if (m_snapshots.contains(id))
            continue;
        if (const Row row = library.rowOf(id); row != noRow)
            m_snapshots.emplace(id, library.item(row));
    }
    const bool targetsChanged = targets != m_targets;
    // Both fields are set directly, not through the setters, so that no listener of the two
    // signals below sees new targets beside the old removed ids.
    m_targets = std::move(targets);
    m_removedIDs = std::move(stillGone);
    if (targetsChanged)
        Q_EMIT compareTargetsChanged();
    // The live records the panes show may have changed too.
    Q_EMIT compareEntriesChanged();
}

// --- Observed state ---

void CompareState::setTargets(std::vector<ItemID> targets)
{
    if (targets == m_targets)
        return;
    m_targets = std::move(targets);
    Q_EMIT compareTargetsChanged();
    Q_EMIT compareEntriesChanged();
}

void CompareState::setRemovedIDs(std::set<ItemID> removed)
{
    if (removed == m_removedIDs)
        return;
    m_removedIDs = std::move(removed);
    Q_EMIT compareEntriesChanged();
}

// Moves the comparison's own focus only. The session's focused item is set in focusCompareItem, so
// a target found again under a new id leaves that one alone.
void CompareState::setFocusedID(std::optional<ItemID> id)
{
    if (id == m_focusedID)
        return;
    m_focusedID = id;
    Q_EMIT compareFocusedIDChanged();
}

} // namespace Trovella
