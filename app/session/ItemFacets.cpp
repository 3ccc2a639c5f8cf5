/*
 * Turns library rows into facet values and tests them against the selected terms. The ItemFacets
 * constructor builds only the tables that the requested kinds need, keyed by row or by shared
 * index, then keeps them as const so copies can share them. forEachValue reads those tables, with
 * termsOf and dayOf supplying terms and dates. FacetTest groups the selected terms by kind, asks
 * ItemFacets for exactly those kinds and reports the ones a row fails. A kind left out of the mask
 * has no table and would yield no proper values.
 */
#include "ItemFacets.h"

namespace Trovella {

using Branwick::facetBit;
using Branwick::FacetKind;

std::optional<TermField> facetTermField(FacetKind kind)
{
    switch (kind) {
    case FacetKind::keyword:
        return TermField::keywords;
    case FacetKind::person:
        return TermField::people;
    case FacetKind::category:
        return TermField::categories;
    default:
        return std::nullopt;
    }
}

namespace {

// Interns texts into a list (index 0 unused) and gives each row its text's index.
struct Interner {
    // The list belongs to the caller, who must already have put one placeholder in it. With that
    // entry at index 0, the first new text gets 1, the next 2, and a repeat of the first gets 1
    // again, so 0 stays free to mean "none".
    std::vector<QString>& names;
    QHash<QString, std::uint32_t> indexes;
    std::uint32_t indexOf(const QString& name)
    {
        const auto found = indexes.constFind(name);
        if (found != indexes.constEnd())
            return *found;
        const auto index = std::uint32_t(names.size());
        names.push_back(name);
        indexes.insert(name, index);
        return index;
    }
};
} // namespace

ItemFacets::ItemFacets(const ItemLibrary& library, const AnnotationsByID& annotations, const TermsByID& terms,
    const FacetSources& sources, std::uint8_t kinds)
    : m_days(sources.calendar)
{
    auto tables = std::make_shared<Tables>();
    tables->library = &library;
    const bool wantsTerms
        = kinds & (facetBit(FacetKind::keyword) | facetBit(FacetKind::person) | facetBit(FacetKind::category));
    const bool wantsAnnotations = kinds & (facetBit(FacetKind::date) | facetBit(FacetKind::place));
    if (wantsTerms) {
        // The loop below runs over this member, not the parameter, because termsByRow holds views
        // into what it visits. Views into the caller's map would dangle once that map changed or
        // went away.
        tables->terms = terms;
        for (const auto& [id, fields] : tables->terms) {
            const Row row = library.rowOf(id);
            if (row != noRow)
                tables->termsByRow.emplace(row, fields);
        }
    }
    if (wantsAnnotations) {
        tables->annotations = annotations;
        // The row map stores addresses of these entries, so they have to come from the table's own
        // map, which is not changed after this point. Items without a row in the library are
        // skipped.
        for (const auto& [id, annotation] : tables->annotations) {
            const Row row = library.rowOf(id);
            if (row != noRow)
                tables->annotationsByRow.emplace(row, &annotation);
        }
    }
    if (kinds & facetBit(FacetKind::fileType)) {
        tables->typeNames.resize(library.typeCount());
        for (std::size_t index = 0; index < tables->typeNames.size(); ++index)
            tables->typeNames[index] = library.typeIdentifier(std::uint32_t(index));
    }
    if ((kinds & facetBit(FacetKind::device)) && sources.devices && !sources.devices->empty()) {
        tables->devices = sources.devices;
        tables->deviceByRow.assign(library.rowCount(), 0);
        const DeviceNames& devices = *sources.devices;
        for (std::size_t at = 0; at < devices.ids.size(); ++at) {
            const Row row = library.rowOf(devices.ids[at]);
            // The shift by one keeps 0 for rows without a device: name index 0 is stored as 1, and
            // forEachValue subtracts the one again.
            if (row != noRow)
                tables->deviceByRow[row] = devices.nameIndexes[at] + 1;
        }
    }
    if (kinds & facetBit(FacetKind::place)) {
        tables->placeNames.emplace_back();
        Interner interner { tables->placeNames, {} };
        const auto set = [&](Row row, const QString& place) {
            // Allocated with the first place found, so a library without places keeps an empty
            // vector. Readers therefore check the row against its size before indexing.
            if (tables->placeByRow.empty())
                tables->placeByRow.assign(library.rowCount(), 0);
            tables->placeByRow[row] = interner.indexOf(place);
        };
        // Places of resolved cells, worked out once per pass.
        if (!sources.cells.empty()) {
            const auto& flags = library.flags();
            // All three bits are required: a row that is not live, or has only one coordinate,
            // gets no cell place.
            constexpr std::uint32_t located = ItemFlag::live | ItemFlag::hasLatitude | ItemFlag::hasLongitude;
            for (Row row = 0; row < library.rowCount(); ++row) {
                if ((flags[row] & located) != located)
                    continue;
                if (const auto place
                    = Branwick::cellPlaceValue(library.latitudes()[row], library.longitudes()[row], sources.cells))
                    set(row, *place);
            }
        }
        // An annotated country comes before the cell.
        for (const auto& [row, annotation] : tables->annotationsByRow) {
            // Reads the place the cell pass stored for the row, before set may overwrite it. The
            // text is copied out because interning a new place can grow placeNames and move its
            // strings.
            const std::optional<QString> cell = row < tables->placeByRow.size() && tables->placeByRow[row] != 0
                ? std::optional<QString>(tables->placeNames[tables->placeByRow[row]])
                : std::nullopt;
            if (const auto place = Branwick::placeValue(annotation->country, annotation->city, cell))
                set(row, *place);
        }
    }
    m_tables = std::move(tables);
}

TermValues ItemFacets::termsOf(FacetKind kind, Row row) const
{
    const auto found = m_tables->termsByRow.find(row);
    if (found == m_tables->termsByRow.end())
        return {};
    // forEachValue calls this for the three term kinds only, so the fallback to keywords merely
    // gives the optional a value.
    return found->second.values(facetTermField(kind).value_or(TermField::keywords));
}

std::optional<std::uint32_t> ItemFacets::dayOf(Row row)
{
    const ItemLibrary& library = *m_tables->library;
    const std::uint32_t flags = library.flags()[row];
    std::optional<Branwick::Date> event;
    // The map is filled only when dates or places are asked for and some annotated item has a row;
    // otherwise the hash lookup is skipped for each row.
    if (!m_tables->annotationsByRow.empty()) {
        const auto found = m_tables->annotationsByRow.find(row);
        if (found != m_tables->annotationsByRow.end())
            event = found->second->eventDate;
    }
    const auto date = [&](std::uint32_t flag, const Column<double>& column) {
        return (flags & flag) ? std::optional<Branwick::Date>(Branwick::Date { column[row] }) : std::nullopt;
    };
    return m_days.day(date(ItemFlag::hasCaptureDate, library.captureDates()),
        (flags & ItemFlag::hasCaptureOffset) ? std::optional<std::int64_t>(library.captureOffsets()[row])
                                             : std::nullopt,
        date(ItemFlag::hasCreatedAt, library.createdDates()), event);
}

bool ItemFacets::hasValueMatching(FacetKind kind, Row row, QStringView termValue)
{
    bool found = false;
    forEachValue(kind, row, [&](QStringView value) {
        // The visit cannot be stopped early, so the flag spares the remaining values the
        // comparison.
        if (!found && Branwick::FacetTerm::matches(termValue, value, kind))
            found = true;
    });
    return found;
}

// --- FacetTest ---

FacetTest::FacetTest(const ItemLibrary& library, const std::set<Branwick::FacetTerm>& selected,
    const AnnotationsByID& annotations, const TermsByID& terms, const FacetSources& sources)
{
    std::uint8_t kinds = 0;
    for (const auto& [kind, termsOfKind] : Branwick::facetTermsByKind(selected)) {
        std::vector<QString> values;
        for (const Branwick::FacetTerm& term : termsOfKind)
            values.push_back(term.value);
        m_selected.emplace_back(kind, std::move(values));
        kinds = std::uint8_t(kinds | facetBit(kind));
    }
    // Left unset when nothing is selected. failingKinds dereferences it only inside its loop over
    // m_selected, which is empty in that case.
    if (kinds != 0)
        m_facets.emplace(library, annotations, terms, sources, kinds);
}

std::uint8_t FacetTest::failingKinds(Row row) const
{
    std::uint8_t failing = 0;
    for (const auto& selected : m_selected) {
        const auto kind = selected.first; // not a structured binding: clang 14 cannot capture those
        const auto& values = selected.second;
        // Terms of one kind are alternatives, while different kinds must all be met. With keywords
        // A and B and place C selected, a row with B and C returns 0, and a row with A but no
        // place returns the place bit, since a kind without values cannot pass.
        bool passes = false;
        m_facets->forEachValue(kind, row, [&](QStringView itemValue) {
            passes = passes || std::any_of(values.begin(), values.end(), [&](const QString& value) {
                return Branwick::FacetTerm::matches(value, itemValue, kind);
            });
        });
        if (!passes)
            failing = std::uint8_t(failing | facetBit(kind));
    }
    return failing;
}

} // namespace Trovella
