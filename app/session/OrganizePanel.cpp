/*
 * Keeps the facet counts, facet filter and sidebar mode of the organize panel in step with the
 * displayed items. Mode and filter changes go to the display list, whose rebuilt signal leads back
 * to displayRebuilt and from there to the recount timer. When the timer fires, recountFacets
 * counts inline or on another thread and hands the model to setFacetModel. A shared request
 * number, raised by each count that starts, decides which background result may still be applied.
 */
#include "OrganizePanel.h"

#include "BackgroundTask.h"
#include "DisplayList.h"
#include "ItemFacets.h"
#include "ItemLibrary.h"
#include "MetadataIndex.h"
#include "PlaceLookup.h"
#include "SessionState.h"

#include <QTimer>

namespace Trovella {

using Branwick::FacetKind;
using Branwick::FacetTerm;
using Branwick::SidebarMode;

OrganizePanel::OrganizePanel(SessionState& state, DisplayList& display, MetadataIndex& metadata, PlaceLookup& places,
    TermWriter termWriter, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_display(display)
    , m_metadata(metadata)
    , m_places(places)
    , m_termWriter(std::move(termWriter))
    , m_recountTimer(new QTimer(this))
{
    // Single shot together with start() in scheduleFacetRecount gives the debounce: each new
    // request restarts the wait.
    m_recountTimer->setSingleShot(true);
    m_recountTimer->setTimerType(Qt::PreciseTimer);
    m_recountTimer->setInterval(recountDelayMilliseconds);
    connect(m_recountTimer, &QTimer::timeout, this, &OrganizePanel::recountFacets);
    connect(&m_display, &DisplayList::rebuilt, this, &OrganizePanel::displayRebuilt);
    // The devices are counted from the index.
    connect(&m_metadata, &MetadataIndex::loaded, this, [this] {
        if (m_sidebarMode == SidebarMode::organize)
            scheduleFacetRecount();
    });
}

// The counter is shared with the background task, so the task can still read it after this object
// is gone, and the raised number no longer matches its own.
OrganizePanel::~OrganizePanel()
{
    // A count still running stops at its next check.
    m_countRequest->fetch_add(1);
}

void OrganizePanel::setSidebarMode(SidebarMode mode)
{
    if (mode == m_sidebarMode)
        return;
    // Set before the signal and the rebuild, because displayRebuilt reads the mode to choose
    // between scheduling a count and emptying the model.
    m_sidebarMode = mode;
    Q_EMIT sidebarModeChanged();
    if (mode == SidebarMode::organize) {
        m_metadata.ensure();
        m_places.lookUpPlaces();
    }
    m_display.rebuild();
}

void OrganizePanel::displayRebuilt()
{
    if (m_sidebarMode == SidebarMode::organize) {
        scheduleFacetRecount();
        return;
    }
    // During an import the old model and a pending timer are left as they are.
    if (!m_state.isImporting()) {
        m_recountTimer->stop();
        setFacetModel(Branwick::FacetModel {});
    }
}

void OrganizePanel::setFacetModel(Branwick::FacetModel model)
{
    // An equal model raises no signal, so a recount that changes nothing costs the listeners
    // nothing.
    if (model == m_facetModel)
        return;
    m_facetModel = std::move(model);
    Q_EMIT facetModelChanged();
}

// --- Selection and drops ---

void OrganizePanel::toggleFacet(FacetKind kind, const QString& value, bool extending)
{
    const FacetTerm term { kind, value };
    std::set<FacetTerm> terms = m_display.filters().facetFilter;
    if (extending) {
        if (!terms.erase(term))
            terms.insert(term);
    } else {
        // The kind's terms are collected before they are erased, to tell a repeated click from a
        // new one. With keywords A and B selected, a plain click on A leaves only A, since {A, B}
        // differs from {A}; a second click finds exactly {A} and clears the keywords. Terms of
        // other kinds stay in both cases.
        std::set<FacetTerm> sameKind;
        for (const FacetTerm& held : terms) {
            if (held.kind == kind)
                sameKind.insert(held);
        }
        std::erase_if(terms, [&](const FacetTerm& held) { return held.kind == kind; });
        if (sameKind != std::set<FacetTerm> { term })
            terms.insert(term);
    }
    m_display.setFacetFilter(std::move(terms));
}

bool OrganizePanel::assignFacetTerm(const ItemIDSet& ids, FacetKind kind, const QString& value)
{
    // The kind has to be tested here because termFieldOf maps whatever it does not recognise to
    // keywords.
    if (m_state.isLocked() || ids.empty() || !Branwick::isTermKind(kind))
        return false;
    m_termWriter(termFieldOf(kind), { value }, ids);
    return true;
}

TermField OrganizePanel::termFieldOf(FacetKind kind)
{
    return kind == FacetKind::person  ? TermField::people
        : kind == FacetKind::category ? TermField::categories
                                      : TermField::keywords;
}

void OrganizePanel::selectItemsWithFacet(FacetKind kind, const QString& value)
{
    const ItemLibrary& library = m_state.library();
    // Only the facet bit of the asked kind is passed. Device values come from the map last taken
    // by refreshFacetDeviceMap.
    ItemFacets facets(
        library, m_state.annotationsByID(), m_state.termsByID(), facetSources(), Branwick::facetBit(kind));
    ItemIDSet kept;
    std::optional<ItemID> first;
    for (Row row : m_display.rows()) {
        if (!facets.hasValueMatching(kind, row, value))
            continue;
        const ItemID id = library.ids()[row];
        kept.insert(id);
        // The first match in display order has to be remembered separately, because the set does
        // not record the order in which ids were added.
        if (!first)
            first = id;
    }
    if (kept.empty())
        return;
    m_state.setSelection(std::move(kept));
    m_state.setFocusedItemID(first);
}

// --- Devices ---

void OrganizePanel::refreshFacetDeviceMap()
{
    const MetadataIndex& index = m_metadata;
    // Before the index is loaded the map stays null and no device is known; the loaded signal then
    // schedules a recount, which comes through here again.
    if (m_sidebarMode == SidebarMode::organize && index.isLoaded()) {
        m_deviceByID = index.deviceNames();
        return;
    }
    m_deviceByID.reset();
}

FacetSources OrganizePanel::facetSources() const
{
    // The device map is shared by pointer and the places are copied cell by cell, so a background
    // count does not read the session's place cells.
    FacetSources sources;
    sources.devices = m_deviceByID;
    for (const auto& [cell, place] : m_state.placeCells())
        sources.cells.emplace(cell, Branwick::PlaceGeocoder::Resolved { place.country, place.city });
    return sources;
}

// --- Counting ---

bool OrganizePanel::isRecountScheduled() const
{
    return m_recountTimer->isActive();
}

void OrganizePanel::scheduleFacetRecount()
{
    // Starting an active timer restarts it: requests at 0, 50 and 100 ms lead to one count at
    // about 220 ms.
    m_recountTimer->start();
}

FacetCountInput OrganizePanel::makeFacetCountInput(std::vector<Row> scoped) const
{
    const DisplayList& display = m_display;
    FacetCountInput input;
    input.library = m_state.sharedLibrary();
    // May be empty: the background count passes no rows and fills the universe itself once it
    // holds the read lock.
    input.universe = std::move(scoped);
    input.sources = facetSources();
    input.filters = std::make_shared<const ItemPredicate>(display.predicateFor(display.filters(), &input.sources));
    input.annotations = m_state.annotationsByID();
    input.terms = m_state.termsByID();
    return input;
}

void OrganizePanel::recountFacets()
{
    if (m_sidebarMode != SidebarMode::organize || m_state.isImporting())
        return;
    // Must precede both makeFacetCountInput calls, which take the device map from the member.
    refreshFacetDeviceMap();
    // A count still running is moot now: it stops at its next check.
    const std::uint64_t request = m_countRequest->fetch_add(1) + 1;
    // The scope is never larger than the catalogue: a small catalogue is counted here.
    if (m_state.itemCount() < backgroundCountThreshold) {
        // Cleared here because a background count overtaken by this one returns early from its
        // result handler and would leave it set.
        m_countRunning = false;
        const FacetCountInput input = makeFacetCountInput(m_display.scopedRows());
        setFacetModel(*countFacets(input));
        return;
    }
    m_countRunning = true;
    // The scope's rows are found by the count's own thread.
    auto input = std::make_shared<FacetCountInput>(makeFacetCountInput({}));
    // Noted on this thread along with the copied input, so the worker can tell whether the library
    // still matches the annotations, terms and filters it was given.
    const std::uint64_t changes = input->library->changeCount();
    runDetached<std::optional<Branwick::FacetModel>>(
        this,
        [input, scope = m_display.scopedRowsPass(), changes, current = m_countRequest,
            request]() -> std::optional<Branwick::FacetModel> {
            // Held from the change check through the scope pass to the end of the count, so the
            // rows found stay valid while they are counted.
            const auto lock = input->library->lockForReading();
            if (input->library->changeCount() != changes)
                return std::nullopt;
            input->universe = scope();
            // If this count took number 5 and a newer one raises the counter to 6, the test turns
            // true. Relaxed order is enough, as no other data is passed through the counter.
            return countFacets(*input, [&] { return current->load(std::memory_order_relaxed) != request; });
        },
        [this, request](std::future<std::optional<Branwick::FacetModel>> result) {
            // Checked again because a newer request may arrive after the count ended. The running
            // flag is left alone, since it now belongs to that newer request.
            if (m_countRequest->load() != request)
                return;
            m_countRunning = false;
            std::optional<Branwick::FacetModel> model = result.get();
            // The items changed under the count: the display change that followed schedules another.
            if (model)
                setFacetModel(std::move(*model));
        });
}

} // namespace Trovella
