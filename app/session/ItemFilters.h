#pragma once

// The window's filters as one value, and the item predicate built from them over the item
// library's rows.
//
// A predicate reads the filters once, when it is built: texts are folded, the rule query is
// compiled and bound, and everything that depends only on a tag list or on an item's annotations
// and terms is worked out once per list or per annotated item. Asking it about a row then reads
// packed columns and tables and allocates nothing. Narrowing a set of rows (filter) answers for
// all of them at once: the kind, label and rating stages and the term facets as word-wise
// operations on the library's value bits and the terms' items, the search through the folded
// names, and only what is left row by row, in row order.
//
// Thread affinity: ItemFilters is a plain value. An ItemPredicate is used by one thread at a
// time (it keeps text buffers for the rule query); copies are independent, one per thread. The
// library it reads must outlive it and must not change meanwhile. Owner: whoever builds it (the
// display list, once per rebuild).

#include "ItemLibrary.h"
#include "ItemRow.h"
#include "RowBits.h"
#include "SearchTexts.h"

#include "app/model/AnnotationField.h"
#include "app/model/ItemAnnotations.h"

#include "Branwick/CompiledQuery.h"
#include "Branwick/Facet.h"
#include "Branwick/FinderTag.h"
#include "Branwick/FolderTerm.h"
#include "Branwick/MediaKind.h"
#include "Branwick/MediaOrientation.h"
#include "Branwick/MediaQuery.h"

#include <QSet>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Trovella {

struct ItemFilters {
    QString searchText;
    std::set<QString> tagNameFilter;
    bool includeUntagged = false;
    std::set<Branwick::MediaKind> kindFilter;
    std::set<Branwick::MediaOrientation> orientationFilter;
    std::optional<QSet<Branwick::FinderTag>> exactColorTagFilter;
    std::set<int> labelFilter;
    bool requiresAnyLabel = false;
    std::set<int> ratingFilter;
    bool requiresAnyRating = false;
    std::set<Branwick::FacetTerm> facetFilter;
    std::set<Branwick::FolderTerm> folderFilter;
    // Not a filter of its own (Clear Filters keeps it): whether folder terms take in subfolders.
    bool folderFilterIncludesSubfolders = true;
    std::optional<Branwick::MediaQuery> advancedQuery;

    // Whether any filter narrows the items; a search text of white space only and a blank rule
    // query do not.
    bool hasActiveFilters() const;

    bool operator==(const ItemFilters&) const = default;
};

// The text with the space separators and tabs at either end removed; line breaks stay.
QString trimmedSearchText(const QString& text);

// The item view of the rule query engine over one row of the library. Texts are decoded from the
// library's UTF-8 into buffers the view keeps, so moving it to the next row allocates nothing once
// the buffers have grown; a text stays valid until the view moves or the same accessor runs again.
class LibraryItemView {
public:
    explicit LibraryItemView(const ItemLibrary& library, Row row = 0)
        : m_library(&library)
        , m_row(row)
    {
    }
    // A copy reads the same row with buffers and a decoder of its own, so copies can run on
    // other threads.
    LibraryItemView(const LibraryItemView& other)
        : m_library(other.m_library)
        , m_row(other.m_row)
    {
    }
    LibraryItemView& operator=(const LibraryItemView&) = delete;
    void moveTo(Row row)
    {
        m_row = row;
        m_nameRow = m_pathRow = m_rootRow = noRow;
    }
    Row row() const { return m_row; }

    std::int64_t id() const { return m_library->ids()[m_row]; }
    QStringView name() const;
    // The name folded as UTF-8, from the library's folded names when it has made them.
    std::optional<std::string_view> foldedNameUtf8() const
    {
        const FoldedNames* names = m_library->foldedNames();
        return names ? names->regularEntry(m_row) : std::nullopt;
    }
    std::int64_t rootID() const { return m_library->rootIDs()[m_row]; }
    QStringView relativePath() const;
    QStringView rootPath() const;
    Branwick::MediaKind kind() const
    {
        return Branwick::mediaKindFromRaw(m_library->kinds()[m_row]).value_or(Branwick::MediaKind::image);
    }
    std::optional<std::int64_t> fileSize() const
    {
        return optional(ItemFlag::hasFileSize, m_library->fileSizes()[m_row]);
    }
    std::optional<Branwick::Date> createdAt() const { return date(ItemFlag::hasCreatedAt, m_library->createdDates()); }
    std::optional<Branwick::Date> modifiedAt() const
    {
        return date(ItemFlag::hasModifiedAt, m_library->modifiedDates());
    }
    std::optional<std::int64_t> pixelWidth() const
    {
        return optional(ItemFlag::hasPixelWidth, m_library->pixelWidths()[m_row]);
    }
    std::optional<std::int64_t> pixelHeight() const
    {
        return optional(ItemFlag::hasPixelHeight, m_library->pixelHeights()[m_row]);
    }
    std::optional<double> duration() const { return optional(ItemFlag::hasDuration, m_library->durations()[m_row]); }
    std::optional<Branwick::Date> captureDate() const
    {
        return date(ItemFlag::hasCaptureDate, m_library->captureDates());
    }
    std::optional<std::int64_t> captureOffset() const;
    bool isMissing() const { return (m_library->flags()[m_row] & ItemFlag::missing) != 0; }
    int rotation() const { return m_library->rotations()[m_row]; }
    qsizetype tagCount() const { return qsizetype(tags().size()); }
    QStringView tagName(qsizetype index) const { return tags()[std::size_t(index)].name; }
    bool hasLabel(std::int64_t number) const
    {
        return number >= 1 && number <= 15 && (m_library->labelMasks()[m_row] & (1u << number)) != 0;
    }
    bool hasLabels() const { return m_library->labelMasks()[m_row] != 0; }
    int rating() const { return m_library->ratings()[m_row]; }

private:
    const std::vector<Branwick::FinderTag>& tags() const
    {
        return m_library->tagList(m_library->tagListIndexes()[m_row]);
    }
    template <class T> std::optional<T> optional(std::uint32_t flag, T value) const
    {
        return (m_library->flags()[m_row] & flag) ? std::optional<T>(value) : std::nullopt;
    }
    std::optional<Branwick::Date> date(std::uint32_t flag, const Column<double>& column) const
    {
        return (m_library->flags()[m_row] & flag) ? std::optional<Branwick::Date>(Branwick::Date { column[m_row] })
                                                  : std::nullopt;
    }

    struct Buffer {
        QString text;
        qsizetype length = 0;
    };
    QStringView decode(Buffer& buffer, std::initializer_list<std::string_view> pieces) const;

    const ItemLibrary* m_library;
    Row m_row;
    mutable QStringDecoder m_decoder { QStringDecoder::Utf8, QStringDecoder::Flag::Stateless };
    mutable Buffer m_name, m_path, m_root;
    mutable Row m_nameRow = noRow, m_pathRow = noRow, m_rootRow = noRow;
};
static_assert(Branwick::MediaItemProtocol<LibraryItemView>);

// The stages of the predicate in the order it runs them; the first that fails decides.
enum class FilterStage { query, kind, orientation, exactColorTags, tags, searchText, label, rating, folder, facet };

class FacetTest;
struct FacetSources;

// Each part of the predicate on its own, as the facet count reads them.
struct FilterVerdict {
    bool base = true; // query, kind, orientation, colour tags, tags and search text
    bool label = true;
    bool rating = true;
    bool folder = true;
    std::uint8_t failingFacets = 0; // mask of Branwick::facetBit
};

class ItemPredicate {
public:
    // Requires: the library outlives the predicate unchanged (annotations, terms and facet
    // sources are read here only). The context is used only when the filters hold a rule query;
    // looseRootIDs (sources that are single files) only with folder terms; facets only with
    // facet terms. texts, when given, are the folded terms and annotations (SearchTexts::build of
    // the same maps); without them a search folds the maps here, and term facets look at the maps
    // item by item. The library's folded names are used when it has made them.
    ItemPredicate(const ItemLibrary& library, const ItemFilters& filters, const AnnotationsByID& annotations,
        const TermsByID& terms, Branwick::QueryContext context = {}, const std::set<std::int64_t>& looseRootIDs = {},
        const FacetSources* facets = nullptr, std::shared_ptr<const SearchTexts> texts = nullptr);
    ItemPredicate(const ItemPredicate&);
    ItemPredicate(ItemPredicate&&) noexcept;
    ~ItemPredicate();

    bool matches(Row row) const { return !failingStage(row); }
    // Keeps in rows the rows that match. Requires: rows.size() >= the library's rowCount().
    void filter(RowBits& rows) const;
    // Starts loading the row's name when the search will read it.
    void prefetch(Row row) const
    {
        if (!m_search.empty() && !m_names)
            __builtin_prefetch(m_library.nameUtf8(row).data());
    }
    // The search reads the library's folded names.
    bool searchesNames() const { return !m_search.empty() && m_names; }
    // Whether the search over this many candidate rows scans every folded name at once; else it
    // reads each candidate's name, which costs several times as much per row.
    bool scansAllNames(std::size_t candidates) const { return candidates * 3 > m_library.rowCount(); }
    // Whether it searches texts without the folded names or evaluates a rule query, folders or
    // facets of the item's own fields (the costly stages).
    bool matchesTexts() const
    {
        return m_query.has_value() || (!m_search.empty() && !m_names) || m_orientationMask != 0 || !m_folders.empty()
            || m_facets;
    }
    // The first stage the row fails, or none when it passes.
    std::optional<FilterStage> failingStage(Row row) const;
    // Every part for the row.
    FilterVerdict verdict(Row row) const;

private:
    std::optional<FilterStage> baseStage(Row row) const;
    bool queryPasses(Row row) const;
    bool orientationPasses(Row row) const;
    std::optional<FilterStage> tagStage(std::uint8_t tagBits) const;
    bool searchPasses(Row row, std::uint8_t tagBits) const;
    bool labelPasses(Row row) const;
    bool ratingPasses(int rating) const;
    bool folderPasses(Row row) const;
    std::uint8_t failingFacets(Row row) const;
    std::uint8_t tagBitsOf(Row row) const
    {
        return m_tagLists.empty() ? 0 : m_tagLists[m_library.tagListIndexes()[row]];
    }
    // The search as a set of rows: names, tag names, terms and annotations.
    void filterBySearch(RowBits& rows) const;
    void filterByQuery(RowBits& rows) const;
    // One part of the query (a rule) over a whole column; false when it has no such form (ask
    // row by row).
    bool filterByRule(std::uint32_t part, RowBits& rows) const;

    // Per tag list: what the tag stages and the search make of it.
    enum TagListBits : std::uint8_t { passesTags = 1, passesExact = 2, searchHit = 4 };

    const ItemLibrary& m_library;
    std::optional<Branwick::BoundQuery> m_query;
    mutable LibraryItemView m_view;
    std::uint8_t m_kindMask = 0; // bit n: raw kind n; 0 no kind filter
    std::uint8_t m_orientationMask = 0; // bit n: orientation n; 0 no filter
    bool m_exactActive = false;
    bool m_tagsActive = false;
    std::vector<std::uint8_t> m_tagLists;
    std::u32string m_search; // folded; empty: no search
    std::string m_searchUtf8; // the same as CaseFold::foldedUtf8
    const FoldedNames* m_names = nullptr; // the library's, when made
    bool m_anyTagListHit = false; // some tag list holds the search text
    RowBits m_searchRows; // rows whose terms or annotations hold the search text
    std::uint16_t m_labelMask = 0;
    bool m_labelsActive = false;
    bool m_requiresAnyLabel = false;
    std::set<int> m_ratings;
    bool m_requiresAnyRating = false;
    std::vector<Branwick::FolderTerm> m_folders;
    bool m_foldersIncludeSubfolders = true;
    std::set<std::int64_t> m_looseRootIDs;
    // Facets of the term kinds, as the rows that have one of the selected values, when the terms'
    // items are known; FacetTest takes the other kinds (all kinds without them).
    std::vector<std::pair<std::uint8_t, RowBits>> m_termFacets; // facet bit, rows
    std::unique_ptr<FacetTest> m_facets;
};

} // namespace Trovella
