#pragma once

// The session's side of the sidebar's organize mode: the sidebar mode itself, the facet selection
// (clicks on facet rows), drops of items on term rows, selecting the displayed items that carry a
// facet, the device names of the items, and the facet counts the panel shows.
//
// The counts follow every display change while the sidebar is in the organize mode, debounced so
// that a burst of changes costs one count. Small scopes are counted here; large ones on the
// thread pool, where a newer count stops an older one still running (its result could only be
// dropped) instead of letting counts pile up.
//
// Thread affinity: GUI thread only; counts off the main thread work on copies and the library's
// read lock. Owner: the catalogue session. It reads the shared state's items and annotations and
// sets its selection, filters and rebuilds the display list, and loads the metadata index and the
// place names it counts.

#include "FacetCount.h"
#include "ItemRow.h"

#include "Branwick/Facet.h"
#include "Branwick/SidebarMode.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace Trovella {

class DisplayList;
class MetadataIndex;
class PlaceLookup;
class SessionState;

class OrganizePanel : public QObject {
    Q_OBJECT

public:
    // Catalogues of this many items or more are counted off the main thread, scope and all.
    static constexpr std::size_t backgroundCountThreshold = 20000;
    static constexpr int recountDelayMilliseconds = 120;

    // Adds one term to items as one undoable step: the annotation edits' own.
    using TermWriter = std::function<void(TermField field, const std::set<QString>& values, const ItemIDSet& ids)>;

    OrganizePanel(SessionState& state, DisplayList& display, MetadataIndex& metadata, PlaceLookup& places,
        TermWriter termWriter, QObject* parent = nullptr);
    ~OrganizePanel() override;

    Branwick::SidebarMode sidebarMode() const { return m_sidebarMode; }
    // Entering the organize mode loads the metadata index; any change rebuilds the display.
    void setSidebarMode(Branwick::SidebarMode mode);

    // The counts of the last applied count; empty outside the organize mode.
    const Branwick::FacetModel& facetModel() const { return m_facetModel; }

    // A click on a facet row. Extending adds or removes the term; otherwise the click replaces
    // the kind's selection with the term, or clears the kind when the term was its only value.
    void toggleFacet(Branwick::FacetKind kind, const QString& value, bool extending);
    // A drop of items on a term row: gives every item the term through the term writer. Refused
    // (false) while locked, without items, or on a kind other than keywords, people and categories.
    bool assignFacetTerm(const ItemIDSet& ids, Branwick::FacetKind kind, const QString& value);
    // The term field of a term kind: keyword to keywords, person to people, category to categories.
    static TermField termFieldOf(Branwick::FacetKind kind);
    // Selects the displayed items with a value matching the facet and focuses the first of them;
    // changes nothing when none has.
    void selectItemsWithFacet(Branwick::FacetKind kind, const QString& value);

    // Device names by item, from the metadata index; empty outside the organize mode.
    const DeviceNames& facetDeviceByID() const
    {
        static const DeviceNames none;
        return m_deviceByID ? *m_deviceByID : none;
    }
    void refreshFacetDeviceMap();
    // What facet values are made of beyond the items, as copies.
    FacetSources facetSources() const;

    // Counts again after the delay unless asked again meanwhile.
    void scheduleFacetRecount();
    // Counts now (inline or in the background); nothing outside the organize mode or during an
    // import.
    void recountFacets();
    FacetCountInput makeFacetCountInput(std::vector<Row> scoped) const;
    // A count runs in the background.
    bool isCounting() const { return m_countRunning; }
    bool isRecountScheduled() const;

Q_SIGNALS:
    void sidebarModeChanged();
    void facetModelChanged();

private:
    void displayRebuilt();
    void setFacetModel(Branwick::FacetModel model);

    SessionState& m_state;
    DisplayList& m_display;
    MetadataIndex& m_metadata;
    PlaceLookup& m_places;
    Branwick::SidebarMode m_sidebarMode = Branwick::SidebarMode::info;
    Branwick::FacetModel m_facetModel;
    std::shared_ptr<const DeviceNames> m_deviceByID; // the metadata index's, shared
    TermWriter m_termWriter;
    QTimer* m_recountTimer = nullptr;
    // Every count takes a new number; a background count whose number is no longer current stops
    // and its result is dropped.
    std::shared_ptr<std::atomic<std::uint64_t>> m_countRequest = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool m_countRunning = false;
};

} // namespace Trovella
