#include "DisplayList.h"

#include "AlbumTree.h"
#include "BackgroundTask.h"
#include "CatalogueCounts.h"
#include "ItemFacets.h"
#include "ItemLibrary.h"
#include "MetadataIndex.h"
#include "SessionState.h"
#include "SmartAlbums.h"

#include "Branwick/CaseFold.h"
#include "Branwick/PathForm.h"
#include "Branwick/QueryJSON.h"

#include <QSettings>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace Trovella {

namespace {
template <class IDs> RowBits markedRows(const ItemLibrary& library, const IDs& ids)
{
    RowBits marks(library.rowCount());
    // Rows are appended as the database hands out ascending ids, so an id mostly lies as far from
    // its row as the last one found: that row is tried first, read in order, where a lookup in the
    // index misses the cache twice for each of an album's hundreds of thousands of members.
    const auto& rowIDs = library.ids();
    const RowBits& live = library.liveBits();
    const std::int64_t rowCount = std::int64_t(library.rowCount());
    std::int64_t distance = 0;
    for (ItemID id : ids) {
        const std::int64_t guess = std::int64_t(id) + distance;
        if (guess >= 0 && guess < rowCount && rowIDs[Row(guess)] == id && live.test(Row(guess))) {
            marks.set(Row(guess));
            continue;
        }
        const Row row = library.rowOf(id);
        if (row == noRow)
            continue;
        distance = std::int64_t(row) - std::int64_t(id);
        marks.set(row);
    }
    return marks;
}

// Per tag list: whether it holds a coloured tag.
std::vector<bool> colouredTagLists(const ItemLibrary& library)
{
    std::vector<bool> coloured(library.tagListCount(), false);
    for (std::size_t index = 0; index < coloured.size(); ++index) {
        const auto& tags = library.tagList(std::uint32_t(index));
        coloured[index]
            = std::any_of(tags.begin(), tags.end(), [](const Branwick::FinderTag& tag) { return tag.colorIndex > 0; });
    }
    return coloured;
}

bool anyBadge(const ItemLibrary& library, const std::vector<Row>& rows)
{
    const std::vector<bool> coloured = colouredTagLists(library);
    const bool anyColoured = std::find(coloured.begin(), coloured.end(), true) != coloured.end();
    const auto& labels = library.labelMasks();
    const auto& tagLists = library.tagListIndexes();
    if (!anyColoured) {
        // Most catalogues have no label at all, which one pass the compiler vectorises tells.
        std::uint16_t anyLabel = 0;
        for (Row row = 0; row < library.rowCount(); ++row)
            anyLabel |= labels[row];
        if (anyLabel == 0)
            return false;
    }
    const auto badged = [&](Row row) { return labels[row] != 0 || (anyColoured && coloured[tagLists[row]]); };
    if (rows.size() != library.size())
        return std::any_of(rows.begin(), rows.end(), badged);
    // Every live row (the rows are distinct): read in row order, not the sort's, which at a million
    // items misses the cache at every row.
    const auto& flags = library.flags();
    for (Row row = 0; row < library.rowCount(); ++row) {
        if (badged(row) && (flags[row] & ItemFlag::live) != 0)
            return true;
    }
    return false;
}
} // namespace

DisplayList::RebuildBatch::RebuildBatch(DisplayList& list)
    : m_list(list)
{
    ++m_list.m_rebuildSuspension;
}

DisplayList::RebuildBatch::~RebuildBatch()
{
    if (--m_list.m_rebuildSuspension == 0 && m_list.m_rebuildPending) {
        m_list.m_rebuildPending = false;
        m_list.rebuild();
    }
}

DisplayList::DisplayList(Parts parts, Sources sources, QSettings* preferences, DisplayBudgets budgets, QObject* parent)
    : QObject(parent)
    , m_state(parts.state)
    , m_albums(parts.albums)
    , m_smartAlbums(parts.smartAlbums)
    , m_metadata(parts.metadata)
    , m_counts(parts.counts)
    , m_sources(std::move(sources))
    , m_preferences(preferences)
    , m_budgets(budgets)
{
    // The folded texts hold on to the maps they were made of: let them go with the maps.
    const auto dropTexts = [this] {
        m_searchTexts.reset();
        m_searchTextsTerms.reset();
        m_searchTextsAnnotations.reset();
        m_foldSearchTextsHere = false;
    };
    connect(&m_state, &SessionState::termsChanged, this, dropTexts);
    connect(&m_state, &SessionState::annotationsChanged, this, dropTexts);
    connect(&m_state, &SessionState::catalogueResetting, this, &DisplayList::resetForNewCatalogue);
}

void DisplayList::resetForNewCatalogue()
{
    withRebuildsSuspended([this] {
        setShowsLastImportOnly(false);
        setLastImportIDs(std::nullopt);
        setFacetFilter({});
        setFolderFilter({});
        setShuffleOrder(std::nullopt);
    });
}

// --- Rows ---

void DisplayList::assign(std::vector<Row> rows, bool itemsReplaced)
{
    if (!itemsReplaced && rows == m_rows) {
        m_spareRows = std::move(rows);
        m_spareRows.clear();
        return;
    }
    m_spareRows = std::exchange(m_rows, std::move(rows));
    m_spareRows.clear();
    ++m_generation;
    Q_EMIT changed();
}

std::optional<std::size_t> DisplayList::indexOf(ItemID id) const
{
    const Row row = m_state.library().rowOf(id);
    if (row == noRow)
        return std::nullopt;
    return indexOfRow(row);
}

std::optional<std::size_t> DisplayList::indexOfRow(Row row) const
{
    const ItemLibrary& library = m_state.library();
    if (!m_positionsBuilt || m_positionGeneration != m_generation || m_positionByRow.size() != library.rowCount()) {
        // Room to grow with the library: an import adds rows between lookups, and a table made
        // afresh would fault its pages in again each time.
        if (m_positionByRow.capacity() < library.rowCount())
            m_positionByRow.reserve(library.rowCount() + library.rowCount() / 8);
        m_positionByRow.assign(library.rowCount(), 0);
        for (std::size_t position = 0; position < m_rows.size(); ++position) {
            if (m_rows[position] < m_positionByRow.size())
                m_positionByRow[m_rows[position]] = std::uint32_t(position + 1);
        }
        m_positionGeneration = m_generation;
        m_positionsBuilt = true;
    }
    const std::uint32_t position = row < m_positionByRow.size() ? m_positionByRow[row] : 0;
    return position == 0 ? std::nullopt : std::optional<std::size_t>(position - 1);
}

bool DisplayList::showsRow(Row row) const
{
    if (m_shownValid && !m_rowsRenamed)
        return row < m_shown.size() && m_shown[row] != 0;
    return indexOfRow(row).has_value();
}

// --- Filters ---

template <class T> void DisplayList::assignFilter(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT filtersChanged();
    rebuild();
}

void DisplayList::setSearchText(const QString& text)
{
    // Canonically equivalent texts are the same search.
    if (Branwick::PathForm::nfc(text) == Branwick::PathForm::nfc(m_filters.searchText))
        return;
    const std::u32string before = Branwick::CaseFold::fold(trimmedSearchText(m_filters.searchText));
    const std::u32string after = Branwick::CaseFold::fold(trimmedSearchText(text));
    m_filters.searchText = text;
    Q_EMIT filtersChanged();
    // Typing on: every item with the longer text has the shorter one.
    if (!before.empty() && after.find(before) != std::u32string::npos)
        narrow();
    else
        rebuild();
}

void DisplayList::setTagNameFilter(std::set<QString> names)
{
    assignFilter(m_filters.tagNameFilter, std::move(names));
}

void DisplayList::setIncludeUntagged(bool include)
{
    assignFilter(m_filters.includeUntagged, include);
}

void DisplayList::setKindFilter(std::set<Branwick::MediaKind> kinds)
{
    assignFilter(m_filters.kindFilter, std::move(kinds));
}

void DisplayList::setOrientationFilter(std::set<Branwick::MediaOrientation> orientations)
{
    assignFilter(m_filters.orientationFilter, std::move(orientations));
}

void DisplayList::setExactColorTagFilter(std::optional<QSet<Branwick::FinderTag>> tags)
{
    assignFilter(m_filters.exactColorTagFilter, std::move(tags));
}

void DisplayList::setLabelFilter(std::set<int> labels)
{
    assignFilter(m_filters.labelFilter, std::move(labels));
}

void DisplayList::setRequiresAnyLabel(bool required)
{
    assignFilter(m_filters.requiresAnyLabel, required);
}

void DisplayList::setRatingFilter(std::set<int> ratings)
{
    assignFilter(m_filters.ratingFilter, std::move(ratings));
}

void DisplayList::setRequiresAnyRating(bool required)
{
    assignFilter(m_filters.requiresAnyRating, required);
}

void DisplayList::setFacetFilter(std::set<Branwick::FacetTerm> terms)
{
    assignFilter(m_filters.facetFilter, std::move(terms));
}

void DisplayList::setFolderFilter(std::set<Branwick::FolderTerm> folders)
{
    assignFilter(m_filters.folderFilter, std::move(folders));
}

void DisplayList::setFolderFilterIncludesSubfolders(bool includes)
{
    if (m_filters.folderFilterIncludesSubfolders == includes)
        return;
    m_filters.folderFilterIncludesSubfolders = includes;
    if (m_preferences)
        m_preferences->setValue(QStringLiteral("sourcesIncludeSubfolders"), includes);
    Q_EMIT filtersChanged();
    if (!m_filters.folderFilter.empty())
        rebuild();
}

void DisplayList::setAdvancedQuery(std::optional<Branwick::MediaQuery> query)
{
    if (query == m_filters.advancedQuery)
        return;
    assignFilter(m_filters.advancedQuery, std::move(query));
    // Rules on metadata keys see the metadata once it is loaded (which rebuilds again).
    if (m_filters.advancedQuery)
        m_metadata.ensure();
}

void DisplayList::clearFilters()
{
    withRebuildsSuspended([this] {
        setSearchText(QString());
        setTagNameFilter({});
        setIncludeUntagged(false);
        setKindFilter({});
        setOrientationFilter({});
        setExactColorTagFilter(std::nullopt);
        setLabelFilter({});
        setRequiresAnyLabel(false);
        setRatingFilter({});
        setRequiresAnyRating(false);
        setFacetFilter({});
        setFolderFilter({});
        setAdvancedQuery(std::nullopt);
    });
}

void DisplayList::filterByColorTags(ItemID id)
{
    const ItemLibrary& library = m_state.library();
    const Row row = library.rowOf(id);
    if (row == noRow)
        return;
    QSet<Branwick::FinderTag> coloured;
    for (const Branwick::FinderTag& tag : library.tagList(library.tagListIndexes()[row])) {
        if (tag.colorIndex > 0)
            coloured.insert(tag);
    }
    if (coloured.isEmpty())
        return;
    withRebuildsSuspended([&] {
        setTagNameFilter({});
        setIncludeUntagged(false);
        setExactColorTagFilter(std::move(coloured));
    });
}

std::optional<ItemPredicate> DisplayList::makeFilterPredicate() const
{
    if (!m_filters.hasActiveFilters())
        return std::nullopt;
    return predicateFor(m_filters);
}

ItemPredicate DisplayList::predicateFor(const ItemFilters& filters, const FacetSources* facets) const
{
    // Made once: each context asks the system for its time zone, which reads the zone's file.
    Branwick::QueryContext context
        = filters.advancedQuery ? queryContext(*filters.advancedQuery) : Branwick::QueryContext {};
    static const std::set<std::int64_t> none;
    std::optional<FacetSources> sources;
    if (!facets && !filters.facetFilter.empty())
        facets = &sources.emplace(m_sources.facetSources());
    std::shared_ptr<const SearchTexts> texts;
    if (readsSearchTexts(filters))
        texts = searchTextsNow();
    // A small library's names are folded here; a large one's in the background (awaitSearchTexts).
    if ((!trimmedSearchText(filters.searchText).isEmpty() || filters.advancedQuery)
        && m_state.library().rowCount() <= m_budgets.searchTextsFoldedHere)
        m_state.library().makeFoldedNames();
    return ItemPredicate(m_state.library(), filters, m_state.annotationsByID(), m_state.termsByID(), std::move(context),
        filters.folderFilter.empty() ? none : m_counts.looseRootIDs(), facets, std::move(texts));
}

std::shared_ptr<const SearchTexts> DisplayList::searchTexts() const
{
    if (m_searchTexts && m_searchTextsTerms.lock() == m_state.sharedTermsByID()
        && m_searchTextsAnnotations.lock() == m_state.sharedAnnotationsByID())
        return m_searchTexts;
    return nullptr;
}

std::shared_ptr<const SearchTexts> DisplayList::searchTextsNow() const
{
    if (std::shared_ptr<const SearchTexts> texts = searchTexts())
        return texts;
    const std::shared_ptr<const TermsByID> terms = m_state.sharedTermsByID();
    const std::shared_ptr<const AnnotationsByID> annotations = m_state.sharedAnnotationsByID();
    m_searchTextsTerms = terms;
    m_searchTextsAnnotations = annotations;
    m_searchTexts = SearchTexts::build(*terms, *annotations);
    return m_searchTexts;
}

bool DisplayList::readsSearchTexts(const ItemFilters& filters)
{
    return !trimmedSearchText(filters.searchText).isEmpty()
        || std::any_of(filters.facetFilter.begin(), filters.facetFilter.end(),
            [](const Branwick::FacetTerm& term) { return facetTermField(term.kind).has_value(); });
}

bool DisplayList::awaitSearchTexts()
{
    if (m_foldSearchTextsHere)
        return false;
    std::shared_ptr<const TermsByID> terms = m_state.sharedTermsByID();
    std::shared_ptr<const AnnotationsByID> annotations = m_state.sharedAnnotationsByID();
    std::shared_ptr<const ItemLibrary> library = m_state.sharedLibrary();
    const bool texts = readsSearchTexts(m_filters) && !searchTexts()
        && terms->size() + annotations->size() > m_budgets.searchTextsFoldedHere;
    // Searches and rule queries (their name rules) read the folded names.
    const bool names
        = (!trimmedSearchText(m_filters.searchText).isEmpty() || m_filters.advancedQuery || activeSmartQuery())
        && !library->foldedNames() && library->rowCount() > m_budgets.searchTextsFoldedHere;
    if (!texts && !names)
        return false;
    // Whatever pass runs is superseded; the rebuild after the texts replaces it.
    m_passRequest->fetch_add(1);
    m_passRunning = true;
    m_rebuildAfterSearchTexts = true;
    if (m_searchTextsLoading)
        return true;
    m_searchTextsLoading = true;
    using Texts = std::shared_ptr<const SearchTexts>;
    runDetached<Texts>(
        this,
        [terms, annotations, library, texts, names]() -> Texts {
            if (names) {
                // Merges wait meanwhile, so the names match the rows they are made for.
                const auto lock = library->lockForReading();
                library->makeFoldedNames();
            }
            return texts ? SearchTexts::build(*terms, *annotations) : nullptr;
        },
        [this, terms, annotations](std::future<Texts> future) {
            m_searchTextsLoading = false;
            const bool current = terms == m_state.sharedTermsByID() && annotations == m_state.sharedAnnotationsByID();
            try {
                Texts texts = future.get();
                if (current && texts) {
                    m_searchTexts = std::move(texts);
                    m_searchTextsTerms = terms;
                    m_searchTextsAnnotations = annotations;
                }
            } catch (const std::bad_alloc&) {
                // Out of memory on the way: the next rebuild folds on this thread instead of trying again,
                // and searches names without the folded ones.
                m_foldSearchTextsHere = true;
            }
            if (std::exchange(m_rebuildAfterSearchTexts, false)) {
                m_passRunning = false;
                rebuild();
            }
        });
    return true;
}

// --- Scope restrictions ---

void DisplayList::setShowsHiddenOnly(bool shows)
{
    if (m_showsHiddenOnly == shows)
        return;
    m_showsHiddenOnly = shows;
    Q_EMIT scopeRestrictionsChanged();
    rebuild();
}

void DisplayList::setShowsLastImportOnly(bool shows)
{
    if (m_showsLastImportOnly == shows)
        return;
    m_showsLastImportOnly = shows;
    Q_EMIT scopeRestrictionsChanged();
    rebuild();
}

void DisplayList::setLastImportIDs(std::optional<ItemIDSet> ids)
{
    if (m_lastImportIDs == ids)
        return;
    m_lastImportIDs = std::move(ids);
    Q_EMIT scopeRestrictionsChanged();
    if (m_showsLastImportOnly)
        rebuild();
}

void DisplayList::setShuffleOrder(std::optional<std::vector<ItemID>> order)
{
    if (m_shuffleOrder == order)
        return;
    m_shuffleOrder = std::move(order);
    Q_EMIT shuffleOrderChanged();
    rebuild();
}

// --- Rebuilding ---

void DisplayList::withRebuildsSuspended(const std::function<void()>& body)
{
    RebuildBatch batch(*this);
    body();
}

// Scope, restrictions and filters as one test of a row, built once per rebuild or change.
class DisplayList::RowTest {
public:
    bool passes(Row row) const
    {
        if (m_nothing)
            return false;
        const std::uint32_t flags = m_library->flags()[row];
        const std::uint32_t tested = m_anyHidden ? ItemFlag::live : ItemFlag::live | ItemFlag::hidden;
        if ((flags & tested) != (ItemFlag::live | (m_anyHidden ? 0 : m_hidden)))
            return false;
        if (m_members && !m_members->test(row))
            return false;
        if (m_lastImport && !m_lastImport->test(row))
            return false;
        if (m_smartQuery && !m_smartQuery->matches(row))
            return false;
        return !m_filters || m_filters->matches(row);
    }
    // Keeps in rows the rows that pass; the same answer as passes() for each.
    void filter(RowBits& rows) const
    {
        if (m_nothing) {
            rows = RowBits(rows.size());
            return;
        }
        rows &= m_library->liveBits();
        if (!m_anyHidden) {
            if (m_hidden)
                rows &= m_library->hiddenBits();
            else
                rows.subtract(m_library->hiddenBits());
        }
        if (m_members)
            rows &= *m_members;
        if (m_lastImport)
            rows &= *m_lastImport;
        if (m_smartQuery)
            m_smartQuery->filter(rows);
        if (m_filters)
            m_filters->filter(rows);
    }
    // Starts reading what passes(row) will read apart from the packed columns.
    void prefetch(Row row) const
    {
        if (m_filters)
            m_filters->prefetch(row);
    }
    // What a row of a pass over this many rows costs: texts or rules matched row by row cost far
    // more than the packed columns; a scan of every folded name for the search lies between, and
    // reading the names of fewer rows one by one (a narrowed search) costs more per row than it.
    PassCost cost(std::size_t rows) const
    {
        if (m_smartQuery || (m_filters && m_filters->matchesTexts()))
            return PassCost::heavy;
        if (!m_filters || !m_filters->searchesNames())
            return PassCost::light;
        return m_filters->scansAllNames(rows) ? PassCost::names : PassCost::namesByRow;
    }

    const ItemLibrary* m_library = nullptr;
    bool m_nothing = false;
    std::uint32_t m_hidden = 0;
    // Hidden and shown rows both pass, whatever m_hidden says.
    bool m_anyHidden = false;
    std::optional<RowBits> m_members;
    std::optional<RowBits> m_lastImport;
    std::optional<ItemPredicate> m_smartQuery;
    std::optional<ItemPredicate> m_filters;
};

Branwick::QueryContext DisplayList::queryContext(const Branwick::MediaQuery& query) const
{
    // Only the albums the rules name.
    MembersByAlbum albums;
    const std::function<void(const Branwick::QueryGroup&)> collect = [&](const Branwick::QueryGroup& group) {
        for (const Branwick::QueryNode& node : group.nodes) {
            if (const Branwick::QueryGroup* inner = node.group()) {
                collect(*inner);
            } else if (const std::int64_t* album = node.rule()->value.asAlbumID();
                       album && node.rule()->field.fieldCase == Branwick::QueryField::Case::albumID) {
                if (const auto found = m_albums.albumMembership().find(*album);
                    found != m_albums.albumMembership().end())
                    albums.insert(*found);
            }
        }
    };
    collect(query.root);
    // Metadata and annotation entries are worked out only for queries that read them.
    if (!query.usesMetadata())
        return buildQueryContext(nullptr, {}, {}, albums);
    return buildQueryContext(m_metadata.index(), m_state.annotationsByID(), m_state.termsByID(), albums);
}

DisplayList::RowTest DisplayList::rowTest(bool hiddenOnly, bool withFilters, bool withScope, bool withLastImport) const
{
    const ItemLibrary& library = m_state.library();
    RowTest test;
    test.m_library = &library;
    test.m_hidden = hiddenOnly ? ItemFlag::hidden : 0;
    const std::optional<std::int64_t> albumID = withScope ? m_sources.activeAlbumID() : std::nullopt;
    if (albumID) {
        const auto& albums = m_albums.albums();
        const auto album = std::find_if(albums.begin(), albums.end(), [&](const Album& a) { return a.id == *albumID; });
        if (album != albums.end() && album->isSmart()) {
            // A stored query that cannot be read describes no items.
            const std::optional<Branwick::MediaQuery>& query = album->query;
            if (!query) {
                test.m_nothing = true;
                return test;
            }
            // The cached members when they are current, else the rule itself.
            if (const ItemSelection* members = m_smartAlbums.members(*albumID)) {
                if (members->empty()) {
                    test.m_nothing = true;
                    return test;
                }
                // The cached members as row bits, so that the filter narrows by whole words.
                RowBits marks(library.rowCount());
                for (const Row row : members->rows()) {
                    if (row < library.rowCount())
                        marks.set(row);
                }
                test.m_members = std::move(marks);
            } else {
                ItemFilters filters;
                filters.advancedQuery = *query;
                test.m_smartQuery.emplace(library, filters, AnnotationsByID {}, TermsByID {}, queryContext(*query));
            }
        } else {
            const auto& membership = m_albums.albumMembership();
            const auto members = membership.find(*albumID);
            if (members == membership.end() || members->second.empty()) {
                test.m_nothing = true;
                return test;
            }
            test.m_members = markedRows(library, members->second);
        }
    }
    if (withScope && withLastImport && m_showsLastImportOnly) {
        if (!m_lastImportIDs || m_lastImportIDs->empty()) {
            test.m_nothing = true;
            return test;
        }
        test.m_lastImport = markedRows(library, *m_lastImportIDs);
    }
    if (withFilters) {
        if (std::optional<ItemPredicate> predicate = makeFilterPredicate())
            test.m_filters.emplace(std::move(*predicate));
    }
    return test;
}

std::vector<Row> DisplayList::scopedRows() const
{
    return scopedRows(m_showsHiddenOnly);
}

std::vector<Row> DisplayList::scopedRows(bool hiddenOnly) const
{
    const RowTest test = rowTest(hiddenOnly, false);
    std::vector<Row> rows;
    if (test.m_nothing)
        return rows;
    RowBits passing = m_state.library().liveBits();
    test.filter(passing);
    const std::vector<Row>& itemRows = m_state.itemRows();
    rows.reserve(passing.count());
    for (Row row : itemRows) {
        if (passing.test(row))
            rows.push_back(row);
    }
    return rows;
}

std::function<std::vector<Row>()> DisplayList::scopedRowsPass() const
{
    auto test = std::make_shared<const RowTest>(rowTest(m_showsHiddenOnly, false));
    if (test->m_nothing)
        return [] { return std::vector<Row> {}; };
    return [test, library = m_state.sharedLibrary(), itemRows = m_state.itemRows()] {
        std::vector<Row> rows;
        rows.reserve(itemRows.size());
        for (Row row : itemRows) {
            if (test->passes(row))
                rows.push_back(row);
        }
        return rows;
    };
}

bool DisplayList::activeSmartQuery() const
{
    const std::optional<std::int64_t> albumID = m_sources.activeAlbumID();
    const auto& albums = m_albums.albums();
    return albumID
        && std::any_of(albums.begin(), albums.end(), [&](const Album& a) { return a.id == *albumID && a.isSmart(); });
}

bool DisplayList::readsMetadata() const
{
    if (m_filters.advancedQuery && m_filters.advancedQuery->usesMetadata())
        return true;
    if (activeSmartQuery())
        return true;
    return std::any_of(m_filters.facetFilter.begin(), m_filters.facetFilter.end(),
        [](const Branwick::FacetTerm& term) { return term.kind == Branwick::FacetKind::device; });
}

void DisplayList::metadataDidLoad()
{
    if (readsMetadata())
        rebuild();
}

const std::vector<ItemID>* DisplayList::activeManualOrder() const
{
    // A smart album has no manual order.
    const std::vector<ItemID>* order = m_sources.manualOrder();
    if (!order || activeSmartQuery())
        return nullptr;
    return order;
}

namespace {
using PassClock = std::chrono::steady_clock;

// The rows of input that pass, in input order: the test narrows a set of rows (bits by row, so
// the columns are read in row order and whole words at a time), then one walk over input keeps
// the rows left. None when request is no longer current.
template <class Test>
std::optional<std::vector<Row>> filterRows(const Test& test, const ItemLibrary& library, const std::vector<Row>& input,
    const std::atomic<std::uint64_t>& current, std::uint64_t request, std::vector<Row> rows = {})
{
    RowBits passing(library.rowCount());
    // The session's rows are every live row: the library's own bits say which.
    if (input.size() == library.size())
        passing |= library.liveBits();
    else {
        for (Row row : input)
            passing.set(row);
    }
    test.filter(passing);
    if (current.load(std::memory_order_relaxed) != request)
        return std::nullopt;
    rows.clear();
    rows.reserve(rowListCapacity(passing.count()));
    // Without a branch per row, through a block on the stack: which rows pass follows no pattern
    // the processor could predict, and a mispredicted branch costs more than the write.
    constexpr std::size_t block = 1024;
    std::array<Row, block> kept;
    for (std::size_t at = 0; at < input.size(); at += block) {
        const std::size_t end = std::min(input.size(), at + block);
        std::size_t count = 0;
        for (std::size_t i = at; i < end; ++i) {
            const Row row = input[i];
            kept[count] = row;
            count += passing.test(row) ? 1 : 0;
        }
        rows.insert(rows.end(), kept.begin(), kept.begin() + std::ptrdiff_t(count));
    }
    return rows;
}

// Has the pool make a list with room for a list of rows, its pages written, and hands it to spare
// while spare has less room: a list first grown on the window's thread faults every page in there.
template <class T>
void prepareDisplaySpareList(QObject* owner, std::vector<T>& spare, bool& preparing, std::size_t rows)
{
    // Below this, the pages take well under a millisecond to fault in.
    constexpr std::size_t worthPreparing = 65536;
    if (preparing || rows < worthPreparing || spare.capacity() >= rowListCapacity(rows))
        return;
    preparing = true;
    runDetached<std::vector<T>>(
        owner,
        [rows] {
            std::vector<T> made;
            made.reserve(rowListCapacity(rows));
            made.resize(made.capacity()); // its pages, written once here
            made.clear();
            return made;
        },
        [&spare, &preparing](std::future<std::vector<T>> answer) {
            preparing = false;
            try {
                std::vector<T> made = answer.get();
                if (spare.capacity() < made.capacity())
                    spare = std::move(made);
            } catch (const std::bad_alloc&) {
                // The list is made afresh where it is needed, as it would have been anyway.
            }
        });
}
} // namespace

void DisplayList::rebuild()
{
    if (m_rebuildSuspension > 0) {
        m_rebuildPending = true;
        return;
    }
    if (awaitSearchTexts())
        return;
    m_rebuildAfterSearchTexts = false;
    const auto began = PassClock::now();
    RowTest test = rowTest(m_showsHiddenOnly, true);
    if (test.m_nothing) {
        m_passRequest->fetch_add(1);
        m_passRunning = false;
        finishPass({}, false);
        return;
    }
    startPass(std::move(test), m_state.itemRows(), false, began);
}

void DisplayList::startPass(RowTest test, const std::vector<Row>& input, bool ordered, PassClock::time_point began)
{
    const std::uint64_t request = m_passRequest->fetch_add(1) + 1;
    const PassCost cost = test.cost(input.size());
    double& nanosPerRow = m_nanosPerRow[std::size_t(cost)];
    // The test was made on this thread already (a search matches every item's terms and notes
    // while it is made): that time counts against the budget too.
    const double spent = std::chrono::duration<double, std::milli>(PassClock::now() - began).count();
    const double rowWork = double(input.size()) * nanosPerRow / 1e6;
    const double predicted = spent + rowWork;
    const auto measure = [](double& rate, PassClock::time_point start, std::size_t rows) {
        if (rows >= 10000)
            rate = std::chrono::duration<double, std::nano>(PassClock::now() - start).count() / double(rows);
    };
    // A prediction from the last pass's rate can be off by twice on a busy machine, and the step
    // still has the display's change to show: inline only what is predicted in half the budget.
    // Rows that take a fraction of a millisecond are passed here whatever the test cost to make:
    // that cost is spent already, and the pool would only add a copy and a turn of the loop.
    if (predicted <= m_budgets.frameMilliseconds / 2 || rowWork < m_budgets.frameMilliseconds / 8 || input.empty()) {
        m_passRunning = false;
        const auto start = PassClock::now();
        // Filled into the last list's memory: a fresh list of a million rows faults every page in.
        std::optional<std::vector<Row>> rows
            = filterRows(test, m_state.library(), input, *m_passRequest, request, std::move(m_spareRows));
        measure(nanosPerRow, start, input.size());
        finishPass(std::move(*rows), ordered);
        prepareSpareInput(input.size());
        return;
    }

    // The library is read under its read lock; a merge that came first makes the pass moot.
    m_passRunning = true;
    struct Result {
        std::optional<std::vector<Row>> rows;
        double nanosPerRow = 0;
        std::shared_ptr<std::vector<Row>> input;
    };
    std::shared_ptr<const ItemLibrary> library = m_state.sharedLibrary();
    const std::uint64_t changes = library->changeCount();
    // The pool reads a copy (the list may change meanwhile), written into the last pass's copy: a
    // fresh list of a million rows faults every page in on this thread.
    std::shared_ptr<std::vector<Row>> copy
        = m_spareInput ? std::exchange(m_spareInput, nullptr) : std::make_shared<std::vector<Row>>();
    if (copy->capacity() < input.size())
        copy->reserve(rowListCapacity(input.size()));
    copy->assign(input.begin(), input.end());
    runDetached<Result>(
        this,
        [library, changes, input = std::move(copy), test = std::move(test), current = m_passRequest, request] {
            Result result;
            result.input = input;
            const auto lock = library->lockForReading();
            if (library->changeCount() != changes)
                return result;
            const auto start = PassClock::now();
            result.rows = filterRows(test, *library, *input, *current, request);
            result.nanosPerRow = std::chrono::duration<double, std::nano>(PassClock::now() - start).count()
                / double(std::max<std::size_t>(1, input->size()));
            return result;
        },
        [this, request, ordered, cost, library, changes](std::future<Result> future) {
            Result result = future.get();
            if (!m_spareInput)
                m_spareInput = std::move(result.input);
            if (m_passRequest->load() != request)
                return;
            m_passRunning = false;
            if (!result.rows || library.get() != &m_state.library() || library->changeCount() != changes) {
                // The items changed under the pass without a word: start over.
                rebuild();
                return;
            }
            m_nanosPerRow[std::size_t(cost)] = result.nanosPerRow;
            finishPass(std::move(*result.rows), ordered);
        });
}

void DisplayList::prepareSpareInput(std::size_t rows)
{
    // Below this, the pages take well under a millisecond to fault in.
    constexpr std::size_t worthPreparing = 65536;
    if (m_spareInput || m_spareInputPreparing || rows < worthPreparing)
        return;
    m_spareInputPreparing = true;
    using Spare = std::shared_ptr<std::vector<Row>>;
    runDetached<Spare>(
        this,
        [rows] {
            auto spare = std::make_shared<std::vector<Row>>();
            spare->reserve(rowListCapacity(rows));
            spare->resize(rows); // the pages a copy of this many rows writes
            spare->clear();
            return spare;
        },
        [this](std::future<Spare> spare) {
            m_spareInputPreparing = false;
            try {
                if (!m_spareInput)
                    m_spareInput = spare.get();
            } catch (const std::bad_alloc&) {
                // The pass makes its copy afresh, as it would have anyway.
            }
        });
}

void DisplayList::prepareSpareRows(std::size_t rows)
{
    prepareDisplaySpareList(this, m_spareRows, m_spareRowsPreparing, rows);
}

void DisplayList::prepareRemovalSpace()
{
    prepareSpareShown(m_state.library().rowCount());
}

void DisplayList::prepareSpareShown(std::size_t rows)
{
    // With room for every row the library holds before its columns move: a removal's flags become
    // the display's, and an undo after it appends the rows back one piece at a time, which would
    // otherwise grow the flags into fresh pages inside one of its frames.
    prepareDisplaySpareList(
        this, m_spareShown, m_spareShownPreparing, std::max(rows, m_state.library().rowCapacity()));
}

void DisplayList::finishPass(std::vector<Row> rows, bool ordered)
{
    const ItemLibrary& library = m_state.library();
    if (!ordered) {
        if (m_shuffleOrder)
            rows = orderedByIDs(library, std::move(rows), *m_shuffleOrder);
        else if (const std::vector<ItemID>* order = activeManualOrder())
            rows = orderedByIDs(library, std::move(rows), *order);
    }
    assign(std::move(rows), std::exchange(m_rowsRenamed, false));
    if (m_shown.capacity() < library.rowCount())
        m_shown = std::vector<std::uint8_t>();
    m_shown.reserve(rowListCapacity(library.rowCount()));
    m_shown.assign(library.rowCount(), 0);
    for (Row row : m_rows)
        m_shown[row] = 1;
    m_shownValid = true;
    updateBadges();
    pruneSelection();
    prepareSpareRows(m_state.itemRows().size());
    prepareSpareShown(library.rowCount());
    Q_EMIT rebuilt();
}

void DisplayList::narrow()
{
    if (m_rebuildSuspension > 0 || !m_shownValid || m_rowsRenamed || m_passRunning) {
        rebuild();
        return;
    }
    if (awaitSearchTexts())
        return;
    // Rows that failed the shorter text fail the longer one, and the shown rows keep their order.
    const auto began = PassClock::now();
    RowTest test = rowTest(m_showsHiddenOnly, true, false);
    startPass(std::move(test), m_rows, true, began);
}

void DisplayList::applyChange(const ItemChange& change)
{
    if (change.empty())
        return;
    const ItemLibrary& library = m_state.library();
    const std::vector<bool> coloured = colouredTagLists(library);
    const auto badged = [&](const std::vector<Row>& rows) {
        return std::any_of(rows.begin(), rows.end(), [&](Row row) { return hasBadge(row, coloured); });
    };
    // The catalogue's badge flag, kept where the change decides it.
    if (badged(change.inserted) || badged(change.updated))
        m_catalogueHasBadges = true;
    else if (m_catalogueHasBadges.value_or(false) && (!change.updated.empty() || !change.removed.empty()))
        m_catalogueHasBadges.reset();
    followChange(change);
}

void DisplayList::membershipDidGrow(std::int64_t albumID, std::vector<Row> rows)
{
    if (rows.empty())
        return;
    // A rule may test membership of any album: where one applies, the display is worked out again.
    if (activeSmartQuery() || m_filters.advancedQuery) {
        rebuild();
        return;
    }
    if (m_sources.activeAlbumID() != albumID)
        return;
    std::sort(rows.begin(), rows.end());
    ItemChange change;
    change.updated = std::move(rows);
    followChange(change);
}

void DisplayList::prepareRemoval(const RowBits& gone)
{
    m_preparedRemoval.reset();
    if (m_rebuildSuspension > 0 || !m_shownValid || m_rowsRenamed || m_passRunning)
        return;
    PreparedRemoval prepared;
    prepared.rows = std::move(m_spareRows);
    prepared.rows.clear();
    prepared.rows.reserve(m_rows.size());
    std::copy_if(
        m_rows.begin(), m_rows.end(), std::back_inserter(prepared.rows), [&gone](Row row) { return !gone.test(row); });
    if (prepared.rows.size() == m_rows.size()) {
        m_spareRows = std::move(prepared.rows);
        m_spareRows.clear();
        return;
    }
    // The shown flags too: the rows taken out lie scattered, and a redo's through the rows of a
    // library half again as large.
    if (m_spareShown.capacity() >= m_shown.size()) {
        prepared.shown = std::move(m_spareShown);
        m_spareShown = {};
        prepared.shown.assign(m_shown.begin(), m_shown.end());
    } else {
        prepared.shown = m_shown;
    }
    gone.forEach([&shown = prepared.shown](Row row) {
        if (row < shown.size())
            shown[row] = 0;
    });
    prepared.generation = m_generation;
    prepared.libraryChange = m_state.library().changeCount() + 1;
    m_preparedRemoval = std::move(prepared);
}

void DisplayList::followChange(const ItemChange& change)
{
    // Taken whatever this change leads to: a later one finds the display moved on.
    std::optional<PreparedRemoval> prepared = std::exchange(m_preparedRemoval, std::nullopt);
    const ItemLibrary& library = m_state.library();
    if (m_rebuildSuspension > 0) {
        m_rebuildPending = true;
        return;
    }
    const std::size_t changeSize = change.inserted.size() + change.updated.size() + change.removed.size();
    // Past a quarter of the catalogue one pass over everything costs no more.
    const bool large = changeSize > 4096 && changeSize * 4 > m_state.itemRows().size();
    if (!m_shownValid || m_rowsRenamed || m_passRunning) {
        rebuild();
        return;
    }
    if (change.inserted.empty() && change.updated.empty()) {
        const bool fits
            = prepared && prepared->generation == m_generation && prepared->libraryChange == library.changeCount();
        dropRemoved(change.removed, fits ? std::move(prepared) : std::nullopt);
        return;
    }
    if (m_shuffleOrder || large) {
        rebuild();
        return;
    }
    const RowTest test = rowTest(m_showsHiddenOnly, true);
    const auto passes = [&](Row row) { return test.passes(row); };
    // An empty manual order leaves the display in the sort order.
    const std::vector<ItemID>* manual = activeManualOrder();
    const std::optional<RowsPatch> patched = manual && !manual->empty()
        ? patchManualRows(library, m_rows, m_shown, change, passes, *manual)
        : patchSortedRows(library, m_rows, m_shown, change, passes, m_sources.sortOrder());
    if (!patched) {
        rebuild();
        return;
    }
    m_passRequest->fetch_add(1);
    const RowsPatch& patch = *patched;
    if (!patch.empty()) {
        ++m_generation;
        Q_EMIT changed();
    }

    const std::vector<bool> coloured = colouredTagLists(library);
    const auto badged = [&](const std::vector<Row>& rows) {
        return std::any_of(rows.begin(), rows.end(), [&](Row row) { return hasBadge(row, coloured); });
    };
    bool badges = m_displayHasBadges;
    const bool shownUpdated
        = std::any_of(change.updated.begin(), change.updated.end(), [&](Row row) { return m_shown[row] != 0; });
    if (!catalogueHasBadges())
        badges = false;
    else if (badged(patch.entering) || std::any_of(change.updated.begin(), change.updated.end(), [&](Row row) {
                 return m_shown[row] && hasBadge(row, coloured);
             }))
        badges = true;
    else if (badges && (!patch.leaving.empty() || shownUpdated))
        badges = std::any_of(m_rows.begin(), m_rows.end(), [&](Row row) { return hasBadge(row, coloured); });
    if (badges != m_displayHasBadges) {
        m_displayHasBadges = badges;
        Q_EMIT displayHasBadgesChanged();
    }
    pruneSelection(patch.leaving);
    Q_EMIT rebuilt();
}

void DisplayList::dropRemoved(const std::vector<Row>& removed, std::optional<PreparedRemoval> prepared)
{
    // Whatever the order, the rows that stay keep theirs; no test is made again, as a rebuild would
    // pass the same rows. O(removed), and one walk over the display when any of them was shown,
    // unless the rows that stay and the flags were made before the removal.
    std::size_t left = 0;
    if (prepared && prepared->shown.size() == m_shown.size() && prepared->rows.size() <= m_rows.size()) {
        left = m_rows.size() - prepared->rows.size();
        m_shown.swap(prepared->shown);
        if (prepared->shown.capacity() > m_spareShown.capacity())
            m_spareShown = std::move(prepared->shown);
    } else {
        prepared.reset();
        for (Row row : removed) {
            if (row < m_shown.size() && m_shown[row]) {
                m_shown[row] = 0;
                ++left;
            }
        }
    }
    m_passRequest->fetch_add(1);
    if (left > 0) {
        if (prepared) {
            m_spareRows = std::exchange(m_rows, std::move(prepared->rows));
            m_spareRows.clear();
        } else {
            // The library's live bits are tested first: an eighth of a byte a row stays in the
            // cache, where a byte a row read at the display's random places would not, and a row
            // that lives is not one of the removed.
            const RowBits& live = m_state.library().liveBits();
            std::erase_if(m_rows, [&](Row row) { return !live.test(row) && !m_shown[row]; });
        }
        ++m_generation;
        Q_EMIT changed();
        if (m_displayHasBadges) {
            const std::vector<bool> coloured = colouredTagLists(m_state.library());
            const bool badges = catalogueHasBadges()
                && std::any_of(m_rows.begin(), m_rows.end(), [&](Row row) { return hasBadge(row, coloured); });
            if (!badges) {
                m_displayHasBadges = false;
                Q_EMIT displayHasBadgesChanged();
            }
        }
        // Removed rows are dead: the selection and focus lose them, whoever removed them. The
        // session's removal has done so already, which a walk over the selection's bits tells.
        const ItemLibrary& library = m_state.library();
        const std::optional<ItemID> focused = m_state.focusedItemID();
        const bool holdsDead = m_state.selection()
                                   .findRow([&](Row row) { return row >= library.rowCount() || !library.isLive(row); })
                                   .has_value();
        if (holdsDead || (focused && !library.contains(*focused)))
            pruneSelection(removed);
    }
    Q_EMIT rebuilt();
}

std::size_t DisplayList::hiddenMatchCount() const
{
    // Hidden items are few: the bits narrow to them first, and only they are tested one by one.
    const RowTest test = rowTest(true, true);
    RowBits rows = m_state.library().liveBits();
    test.filter(rows);
    return rows.count();
}

DisplayList::ScopeCounts DisplayList::scopeCounts() const
{
    // One pass over the scope, hidden rows kept, then the hidden ones counted among them: the
    // status bar and the read-out ask for this on every change of the items.
    RowTest test = rowTest(false, false, true, false);
    test.m_anyHidden = true;
    RowBits rows = m_state.library().liveBits();
    test.filter(rows);
    ScopeCounts counts;
    counts.items = rows.count();
    counts.hidden = rows.countShared(m_state.library().hiddenBits());
    return counts;
}

void DisplayList::itemsDidChange(ItemChangeKind kind, const ItemChange* change)
{
    const bool rowsKnown = change
        && (kind == ItemChangeKind::edited || kind == ItemChangeKind::inserted || kind == ItemChangeKind::removed);
    if (rowsKnown) {
        applyChange(*change);
        return;
    }
    if (kind != ItemChangeKind::permuted)
        m_catalogueHasBadges.reset();
    rebuild();
}

bool DisplayList::catalogueHasBadges() const
{
    if (!m_catalogueHasBadges)
        m_catalogueHasBadges = anyBadge(m_state.library(), m_state.itemRows());
    return *m_catalogueHasBadges;
}

void DisplayList::updateBadges()
{
    const bool badges = catalogueHasBadges() && anyBadge(m_state.library(), m_rows);
    if (badges == m_displayHasBadges)
        return;
    m_displayHasBadges = badges;
    Q_EMIT displayHasBadgesChanged();
}

bool DisplayList::hasBadge(Row row, const std::vector<bool>& colouredLists) const
{
    const ItemLibrary& library = m_state.library();
    return library.labelMasks()[row] != 0 || colouredLists[library.tagListIndexes()[row]];
}

void DisplayList::pruneSelection(const std::vector<Row>& leaving)
{
    const ItemSelection& selection = m_state.selection();
    const std::optional<ItemID> focused = m_state.focusedItemID();
    if (leaving.empty() || (selection.empty() && !focused))
        return;
    ItemSelection kept = selection;
    if (kept.eraseRows(leaving))
        m_state.replaceSelection(kept);
    const auto& ids = m_state.library().ids();
    if (focused && std::any_of(leaving.begin(), leaving.end(), [&](Row row) { return ids[row] == *focused; }))
        m_state.setFocusedItemID(kept.first());
}

void DisplayList::pruneSelection()
{
    const ItemSelection& selection = m_state.selection();
    const std::optional<ItemID> focused = m_state.focusedItemID();
    if (selection.empty() && !focused)
        return;
    const ItemLibrary& library = m_state.library();
    // Rows of the library whose display flag is set; a row past the flags came after the pass.
    auto shown = [&](Row row) { return row < m_shown.size() && m_shown[row] != 0 && library.isLive(row); };
    ItemSelection kept = selection;
    if (kept.retainRows(shown))
        m_state.replaceSelection(kept);
    if (focused) {
        const Row row = library.rowOf(*focused);
        if (row == noRow || !shown(row))
            m_state.setFocusedItemID(kept.first());
    }
}

// --- Ordering ---

RowsPatch patchSortedRows(const ItemLibrary& library, std::vector<Row>& rows, std::vector<std::uint8_t>& shown,
    const ItemChange& change, const std::function<bool(Row)>& passes, const SortOrder& order)
{
    RowsPatch patch;
    if (shown.size() < library.rowCount())
        shown.resize(library.rowCount(), 0);
    for (Row row : change.removed) {
        if (shown[row]) {
            shown[row] = 0;
            patch.leaving.push_back(row);
        }
    }
    for (Row row : change.updated) {
        const bool pass = library.isLive(row) && passes(row);
        if (shown[row] && !pass) {
            shown[row] = 0;
            patch.leaving.push_back(row);
        } else if (!shown[row] && pass) {
            patch.entering.push_back(row);
        }
    }
    for (Row row : change.inserted) {
        if (!shown[row] && library.isLive(row) && passes(row))
            patch.entering.push_back(row);
    }
    if (!patch.leaving.empty())
        std::erase_if(rows, [&](Row row) { return !shown[row]; });
    if (!patch.entering.empty()) {
        insertSortedRows(library, rows, patch.entering, order);
        for (Row row : patch.entering)
            shown[row] = 1;
    }
    return patch;
}

std::optional<RowsPatch> patchManualRows(const ItemLibrary& library, std::vector<Row>& rows,
    std::vector<std::uint8_t>& shown, const ItemChange& change, const std::function<bool(Row)>& passes,
    const std::vector<ItemID>& order)
{
    if (shown.size() < library.rowCount())
        shown.resize(library.rowCount(), 0);
    RowsPatch patch;
    for (Row row : change.removed) {
        if (shown[row])
            patch.leaving.push_back(row);
    }
    for (Row row : change.updated) {
        const bool pass = library.isLive(row) && passes(row);
        if (shown[row] && !pass)
            patch.leaving.push_back(row);
        else if (!shown[row] && pass)
            patch.entering.push_back(row);
    }
    for (Row row : change.inserted) {
        if (!shown[row] && library.isLive(row) && passes(row))
            patch.entering.push_back(row);
    }
    // Where the entering rows go, worked out before anything changes: each goes in front of the
    // first displayed item that follows it in the order, or after the last one before it.
    struct Group {
        std::vector<Row> rows;
        Row before = noRow;
        Row after = noRow; // with before none: none means the front of the display
    };
    std::vector<Group> groups;
    if (!patch.entering.empty()) {
        const std::unordered_set<Row> leaving(patch.leaving.begin(), patch.leaving.end());
        const auto displayed = [&](Row row) { return row != noRow && shown[row] && !leaving.contains(row); };
        const auto& ids = library.ids();
        std::unordered_map<ItemID, Row> entering;
        for (Row row : patch.entering)
            entering.emplace(ids[row], row);
        // An import puts its items next to each other in the order: the walks stay short, and a
        // change spread further is left to a rebuild.
        const std::size_t limit = 4 * entering.size() + (std::size_t(1) << 16);
        const auto first = std::find(order.begin(), order.end(), ids[patch.entering.front()]);
        if (first == order.end())
            return std::nullopt;
        std::size_t start = std::size_t(first - order.begin());
        // The rows' order need not be the order's: another of them may stand a little earlier.
        for (std::size_t j = start - std::min(start, 2 * entering.size()); j < start; ++j) {
            if (entering.contains(order[j])) {
                start = j;
                break;
            }
        }
        std::unordered_set<ItemID> placed; // a repeated id counts at its first place
        std::vector<Row> group;
        Row lastDisplayed = noRow;
        for (std::size_t j = start; j < order.size() && (placed.size() < entering.size() || !group.empty()); ++j) {
            if (j - start > limit)
                return std::nullopt;
            const ItemID id = order[j];
            if (const auto found = entering.find(id); found != entering.end()) {
                if (placed.insert(id).second)
                    group.push_back(found->second);
                continue;
            }
            const Row row = library.rowOf(id);
            if (!displayed(row))
                continue;
            lastDisplayed = row;
            if (!group.empty())
                groups.push_back({ std::exchange(group, {}), row, noRow });
        }
        if (placed.size() < entering.size())
            return std::nullopt;
        if (!group.empty()) {
            Row after = lastDisplayed;
            for (std::size_t j = start; after == noRow && j-- > 0;) {
                if (start - j > limit)
                    return std::nullopt;
                if (const Row row = library.rowOf(order[j]); displayed(row))
                    after = row;
            }
            groups.push_back({ std::move(group), noRow, after });
        }
        if (groups.size() > 8)
            return std::nullopt;
    }
    for (Row row : patch.leaving)
        shown[row] = 0;
    if (!patch.leaving.empty())
        std::erase_if(rows, [&](Row row) { return !shown[row]; });
    for (Group& group : groups) {
        auto at = rows.begin();
        if (group.before != noRow)
            at = std::find(rows.begin(), rows.end(), group.before);
        else if (group.after != noRow)
            at = std::next(std::find(rows.begin(), rows.end(), group.after));
        rows.insert(at, group.rows.begin(), group.rows.end());
        for (Row row : group.rows)
            shown[row] = 1;
    }
    return patch;
}

std::vector<Row> orderedByIDs(const ItemLibrary& library, std::vector<Row> rows, const std::vector<std::int64_t>& order)
{
    if (order.empty())
        return rows;
    std::unordered_map<Row, std::size_t> place;
    place.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Row row = library.rowOf(order[i]);
        if (row != noRow)
            place.emplace(row, i); // keeps the first place of a repeated id
    }
    std::stable_partition(rows.begin(), rows.end(), [&](Row row) { return place.contains(row); });
    const auto placed = std::find_if(rows.begin(), rows.end(), [&](Row row) { return !place.contains(row); });
    std::sort(rows.begin(), placed, [&](Row a, Row b) { return place.at(a) < place.at(b); });
    return rows;
}

} // namespace Trovella
