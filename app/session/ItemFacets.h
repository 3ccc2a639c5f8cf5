#pragma once

// The facet values of the item library's rows, and the facet test of the filters.
//
// Built once per pass from copies of what the values are made of (terms, annotations, device
// names, resolved place cells, the calendar): what depends on few items (terms, annotations) or
// on a shared text (type identifiers, device names, places) is worked out once and looked up by
// row, so visiting a row's values allocates nothing.
//
// Thread affinity: one thread at a time per object; copies share the built tables and are
// independent otherwise, so each thread of a pass takes its own copy. The library must outlive
// it unchanged.

#include "DeviceNames.h"
#include "ItemLibrary.h"
#include "ItemRow.h"
#include "SearchTexts.h"
#include "TermsByID.h"

#include "app/model/AnnotationField.h"
#include "app/model/ItemAnnotations.h"

#include "Branwick/Calendar.h"
#include "Branwick/Facet.h"

#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Trovella {

// The term field whose values a facet kind takes (keywords, people, categories); none for the
// kinds whose values come from the item's own fields.
std::optional<TermField> facetTermField(Branwick::FacetKind kind);

// What facet values are made of beyond the item's own fields.
struct FacetSources {
    std::shared_ptr<const DeviceNames> devices; // shared, never copied
    Branwick::PlaceCellNames cells; // resolved place cells by key
    Branwick::Calendar calendar = Branwick::Calendar::current();
};

class ItemFacets {
public:
    // kinds: mask (Branwick::facetBit) of the kinds whose values are asked for.
    ItemFacets(const ItemLibrary& library, const AnnotationsByID& annotations, const TermsByID& terms,
        const FacetSources& sources, std::uint8_t kinds);

    // Calls visit(QStringView) once per value of the row for the kind (none or one, every term
    // for the term kinds).
    template <class Visit> void forEachValue(Branwick::FacetKind kind, Row row, Visit&& visit);

    // Whether some value of the row for the kind satisfies the term value.
    bool hasValueMatching(Branwick::FacetKind kind, Row row, QStringView termValue);

private:
    struct Tables;
    // Empty when the row has no value of the kind.
    TermValues termsOf(Branwick::FacetKind kind, Row row) const;
    std::optional<std::uint32_t> dayOf(Row row);

    std::shared_ptr<const Tables> m_tables;
    Branwick::FacetDays m_days;
};

struct ItemFacets::Tables {
    const ItemLibrary* library = nullptr;
    TermsByID terms;
    AnnotationsByID annotations;
    std::unordered_map<Row, ItemTerms> termsByRow; // views into terms
    std::unordered_map<Row, const ItemAnnotations*> annotationsByRow;
    std::vector<QString> typeNames; // by the library's type index; empty: no type
    std::shared_ptr<const DeviceNames> devices;
    std::vector<std::uint32_t> deviceByRow; // the name's index + 1; 0: none
    std::vector<QString> placeNames; // index 0 unused
    std::vector<std::uint32_t> placeByRow; // 0: none
};

template <class Visit> void ItemFacets::forEachValue(Branwick::FacetKind kind, Row row, Visit&& visit)
{
    using Branwick::FacetKind;
    const Tables& tables = *m_tables;
    switch (kind) {
    case FacetKind::keyword:
    case FacetKind::person:
    case FacetKind::category:
        for (const QString& term : termsOf(kind, row))
            visit(QStringView(term));
        return;
    case FacetKind::fileType:
        if (tables.library->flags()[row] & ItemFlag::hasTypeIdentifier) {
            const std::uint32_t type = tables.library->typeIndexes()[row];
            if (type < tables.typeNames.size() && !tables.typeNames[type].isEmpty())
                visit(QStringView(tables.typeNames[type]));
        }
        return;
    case FacetKind::device:
        if (row < tables.deviceByRow.size() && tables.deviceByRow[row] != 0)
            visit(QStringView(tables.devices->names[tables.deviceByRow[row] - 1]));
        return;
    case FacetKind::place:
        if (row < tables.placeByRow.size() && tables.placeByRow[row] != 0)
            visit(QStringView(tables.placeNames[tables.placeByRow[row]]));
        return;
    case FacetKind::date:
        if (const std::optional<std::uint32_t> day = dayOf(row)) {
            const std::uint32_t d = *day;
            std::array<char16_t, 10> text {};
            const auto digits = [&](std::size_t at, std::uint32_t value, int count) {
                for (int i = count - 1; i >= 0; --i) {
                    text[at + std::size_t(i)] = char16_t(u'0' + value % 10);
                    value /= 10;
                }
            };
            digits(0, d / 10000, 4);
            text[4] = u'-';
            digits(5, d / 100 % 100, 2);
            text[7] = u'-';
            digits(8, d % 100, 2);
            visit(QStringView(text.data(), qsizetype(text.size())));
        }
        return;
    }
}

// The facet test of the filters: for a row, the kinds of the selected terms it does not meet.
class FacetTest {
public:
    // Requires: the library outlives the test unchanged.
    FacetTest(const ItemLibrary& library, const std::set<Branwick::FacetTerm>& selected,
        const AnnotationsByID& annotations, const TermsByID& terms, const FacetSources& sources);

    bool isEmpty() const { return m_selected.empty(); }
    // Mask (Branwick::facetBit) of the failing kinds; 0 when every kind passes.
    std::uint8_t failingKinds(Row row) const;

private:
    std::vector<std::pair<Branwick::FacetKind, std::vector<QString>>> m_selected;
    mutable std::optional<ItemFacets> m_facets;
};

} // namespace Trovella
