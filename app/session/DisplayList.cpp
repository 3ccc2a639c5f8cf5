#include "DisplayList.h"

#include "BackgroundTask.h"
#include "CatalogueSession.h"
#include "ItemLibrary.h"
#include "ManualOrdering.h"
#include "MetadataIndex.h"
#include "OrganizePanel.h"

#include "Branwick/CaseFold.h"
#include "Branwick/PathForm.h"
#include "Branwick/QueryJSON.h"

#include <QSettings>

#include <algorithm>
#include <array>
#include <barrier>
#include <chrono>
#include <thread>
#include <unordered_map>

namespace Trovella {

namespace {
std::vector<bool> markedRows(const ItemLibrary& library, const ItemIDSet& ids)
{
    std::vector<bool> marks(library.rowCount(), false);
    for (ItemID id : ids) {
        const Row row = library.rowOf(id);
        if (row != noRow)
            marks[row] = true;
    }
    return marks;
}

Branwick::QueryContext queryContext(const CatalogueSession& session, const Branwick::MediaQuery& query)
{
    static const std::map<std::int64_t, ItemIDSet> noAlbums;
    const auto& albums = query.usesAlbumMembership() ? session.albumMembership() : noAlbums;
    // Metadata and annotation entries are worked out only for queries that read them.
    if (!query.usesMetadata())
        return buildQueryContext(nullptr, {}, {}, albums);
    return buildQueryContext(session.metadataIndex().index(), session.annotationsByID(), session.termsByID(), albums);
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
    const auto& labels = library.labelMasks();
    const auto& tagLists = library.tagListIndexes();
    return std::any_of(rows.begin(), rows.end(), [&](Row row) { return labels[row] != 0 || coloured[tagLists[row]]; });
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

DisplayList::DisplayList(CatalogueSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    // The folded texts hold on to the maps they were made of: let them go with the maps.
    const auto dropTexts = [this] {
        m_searchTexts.reset();
        m_searchTextsTerms.reset();
        m_searchTextsAnnotations.reset();
        m_foldSearchTextsHere = false;
    };
    connect(&session, &CatalogueSession::termsChanged, this, dropTexts);
    connect(&session, &CatalogueSession::annotationsChanged, this, dropTexts);
}

// --- Rows ---

void DisplayList::assign(std::vector<Row> rows, bool itemsReplaced)
{
    if (!itemsReplaced && rows == m_rows)
        return;
    m_rows = std::move(rows);
    ++m_generation;
    Q_EMIT changed();
}

std::optional<std::size_t> DisplayList::indexOf(ItemID id) const
{
    const Row row = m_session.library().rowOf(id);
    if (row == noRow)
        return std::nullopt;
    return indexOfRow(row);
}

std::optional<std::size_t> DisplayList::indexOfRow(Row row) const
{
    const ItemLibrary& library = m_session.library();
    if (!m_positionsBuilt || m_positionGeneration != m_generation || m_positionByRow.size() != library.rowCount()) {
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
    if (QSettings* preferences = m_session.preferences())
        preferences->setValue(QStringLiteral("sourcesIncludeSubfolders"), includes);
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
        m_session.metadataIndex().ensure();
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
    const ItemLibrary& library = m_session.library();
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
    Branwick::QueryContext context;
    if (filters.advancedQuery)
        context = queryContext(m_session, *filters.advancedQuery);
    static const std::set<std::int64_t> none;
    std::optional<FacetSources> sources;
    if (!facets && !filters.facetFilter.empty())
        facets = &sources.emplace(m_session.organizePanel().facetSources());
    std::shared_ptr<const SearchTexts> texts;
    if (!trimmedSearchText(filters.searchText).isEmpty())
        texts = searchTextsNow();
    return ItemPredicate(m_session.library(), filters, m_session.annotationsByID(), m_session.termsByID(),
        std::move(context), filters.folderFilter.empty() ? none : m_session.looseRootIDs(), facets, std::move(texts));
}

std::shared_ptr<const SearchTexts> DisplayList::searchTexts() const
{
    if (m_searchTexts && m_searchTextsTerms == m_session.sharedTermsByID()
        && m_searchTextsAnnotations == m_session.sharedAnnotationsByID())
        return m_searchTexts;
    return nullptr;
}

std::shared_ptr<const SearchTexts> DisplayList::searchTextsNow() const
{
    if (std::shared_ptr<const SearchTexts> texts = searchTexts())
        return texts;
    m_searchTextsTerms = m_session.sharedTermsByID();
    m_searchTextsAnnotations = m_session.sharedAnnotationsByID();
    m_searchTexts = SearchTexts::build(*m_searchTextsTerms, *m_searchTextsAnnotations);
    return m_searchTexts;
}

bool DisplayList::awaitSearchTexts()
{
    if (trimmedSearchText(m_filters.searchText).isEmpty() || searchTexts() || m_foldSearchTextsHere)
        return false;
    std::shared_ptr<const TermsByID> terms = m_session.sharedTermsByID();
    std::shared_ptr<const AnnotationsByID> annotations = m_session.sharedAnnotationsByID();
    if (terms->size() + annotations->size() <= m_foldHereLimit)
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
        this, [terms, annotations] { return SearchTexts::build(*terms, *annotations); },
        [this, terms, annotations](std::future<Texts> future) {
            m_searchTextsLoading = false;
            const bool current
                = terms == m_session.sharedTermsByID() && annotations == m_session.sharedAnnotationsByID();
            try {
                Texts texts = future.get();
                if (current) {
                    m_searchTexts = std::move(texts);
                    m_searchTextsTerms = terms;
                    m_searchTextsAnnotations = annotations;
                }
            } catch (const std::bad_alloc&) {
                // Out of memory on the way: the next rebuild folds on this thread instead of trying again.
                m_foldSearchTextsHere = current;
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
        if ((flags & (ItemFlag::live | ItemFlag::hidden)) != (ItemFlag::live | m_hidden))
            return false;
        if (!m_members.empty() && !(row < m_members.size() && m_members[row]))
            return false;
        if (!m_lastImport.empty() && !(row < m_lastImport.size() && m_lastImport[row]))
            return false;
        if (m_smartQuery && !m_smartQuery->matches(row))
            return false;
        return !m_filters || m_filters->matches(row);
    }
    // Starts reading what passes(row) will read apart from the packed columns.
    void prefetch(Row row) const
    {
        if (m_filters)
            m_filters->prefetch(row);
    }
    // Matches texts or rules, which costs far more per row than the packed columns.
    bool isHeavy() const { return m_smartQuery || (m_filters && m_filters->matchesTexts()); }

    const ItemLibrary* m_library = nullptr;
    bool m_nothing = false;
    std::uint32_t m_hidden = 0;
    std::vector<bool> m_members;
    std::vector<bool> m_lastImport;
    std::optional<ItemPredicate> m_smartQuery;
    std::optional<ItemPredicate> m_filters;
};

DisplayList::RowTest DisplayList::rowTest(bool hiddenOnly, bool withFilters, bool withScope) const
{
    const ItemLibrary& library = m_session.library();
    RowTest test;
    test.m_library = &library;
    test.m_hidden = hiddenOnly ? ItemFlag::hidden : 0;
    const std::optional<std::int64_t> albumID = withScope ? m_session.activeAlbumID() : std::nullopt;
    if (albumID) {
        const auto& albums = m_session.albums();
        const auto album = std::find_if(albums.begin(), albums.end(), [&](const Album& a) { return a.id == *albumID; });
        if (album != albums.end() && album->isSmart()) {
            // A stored query that cannot be read describes no items.
            const std::optional<Branwick::MediaQuery>& query = album->query;
            if (!query) {
                test.m_nothing = true;
                return test;
            }
            ItemFilters filters;
            filters.advancedQuery = *query;
            test.m_smartQuery.emplace(
                library, filters, AnnotationsByID {}, TermsByID {}, queryContext(m_session, *query));
        } else {
            const auto& membership = m_session.albumMembership();
            const auto members = membership.find(*albumID);
            if (members == membership.end() || members->second.empty()) {
                test.m_nothing = true;
                return test;
            }
            test.m_members = markedRows(library, members->second);
        }
    }
    if (withScope && m_showsLastImportOnly) {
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
    const std::vector<Row>& itemRows = m_session.itemRows();
    rows.reserve(itemRows.size());
    for (Row row : itemRows) {
        if (test.passes(row))
            rows.push_back(row);
    }
    return rows;
}

const std::vector<ItemID>* DisplayList::activeManualOrder() const
{
    if (!m_session.manualSortActive())
        return nullptr;
    const std::optional<std::int64_t> albumID = m_session.activeAlbumID();
    const auto& albums = m_session.albums();
    // A smart album has no manual order.
    if (albumID
        && std::any_of(albums.begin(), albums.end(), [&](const Album& a) { return a.id == *albumID && a.isSmart(); }))
        return nullptr;
    // The order an album borrows from the library or another album resolves there.
    return &m_session.manualOrdering().manualOrder(albumID);
}

namespace {
using PassClock = std::chrono::steady_clock;
constexpr std::size_t rowsPerThread = 1 << 14;
constexpr std::size_t rowsPerCancelCheck = 1 << 14;

// The rows of input that pass, in input order, on up to four threads, each with a copy of the
// test. Stops early (and returns nothing) once request is no longer current.
//
// Input in display order visits the library's columns at random. A large input is therefore
// tested in row order instead, through a mark per row (in input, passes), so the columns are read
// front to back and prefetched; the marks then keep the passing rows in input order.
template <class Test>
std::optional<std::vector<Row>> filterRows(const Test& test, const std::vector<Row>& input, Row rowCount,
    const std::atomic<std::uint64_t>& current, std::uint64_t request)
{
    const std::size_t parts = std::clamp<std::size_t>(
        input.size() / rowsPerThread, 1, std::min<std::size_t>(4, std::max(1u, std::thread::hardware_concurrency())));
    const auto slice = [parts](std::size_t size, std::size_t part) {
        return std::pair(size * part / parts, size * (part + 1) / parts);
    };
    std::vector<std::optional<std::vector<Row>>> results(parts);
    std::function<void(const Test&, std::size_t)> work;

    // Tests of packed columns alone gain nothing from it, nor do few rows of a large library: their
    // own order costs less than the marks.
    const bool inRowOrder = test.isHeavy() && input.size() >= rowsPerThread && input.size() * 16 >= rowCount;
    std::vector<std::uint8_t> marks;
    std::optional<std::barrier<>> phase;
    std::atomic<bool> stopped = false;
    if (!inRowOrder) {
        work = [&](const Test& local, std::size_t part) {
            const auto [first, last] = slice(input.size(), part);
            std::vector<Row> rows;
            rows.reserve(last - first);
            for (std::size_t at = first; at < last; at += rowsPerCancelCheck) {
                if (current.load(std::memory_order_relaxed) != request)
                    return;
                const std::size_t end = std::min(last, at + rowsPerCancelCheck);
                for (std::size_t i = at; i < end; ++i) {
                    if (local.passes(input[i]))
                        rows.push_back(input[i]);
                }
            }
            results[part] = std::move(rows);
        };
    } else {
        enum : std::uint8_t { inInput = 1, passing = 2 };
        marks.assign(rowCount, 0);
        phase.emplace(std::ptrdiff_t(parts));
        work = [&](const Test& local, std::size_t part) {
            const auto [first, last] = slice(input.size(), part);
            for (std::size_t i = first; i < last; ++i)
                marks[input[i]] = inInput;
            phase->arrive_and_wait();
            const auto [low, high] = slice(rowCount, part);
            for (std::size_t at = low; at < high && !stopped.load(std::memory_order_relaxed);
                 at += rowsPerCancelCheck) {
                if (current.load(std::memory_order_relaxed) != request) {
                    stopped = true;
                    break;
                }
                const std::size_t end = std::min<std::size_t>(high, at + rowsPerCancelCheck);
                // Rows a few apart defeat the hardware's prefetch of what they point to (names):
                // ask for a batch's texts before testing it.
                std::array<Row, 32> batch;
                std::size_t count = 0;
                const auto testBatch = [&] {
                    for (std::size_t i = 0; i < count; ++i)
                        local.prefetch(batch[i]);
                    for (std::size_t i = 0; i < count; ++i) {
                        if (local.passes(batch[i]))
                            marks[batch[i]] = passing;
                    }
                    count = 0;
                };
                for (std::size_t row = at; row < end; ++row) {
                    if (marks[row]) {
                        batch[count++] = Row(row);
                        if (count == batch.size())
                            testBatch();
                    }
                }
                testBatch();
            }
            phase->arrive_and_wait();
            if (stopped)
                return;
            std::vector<Row> rows;
            rows.reserve(last - first);
            for (std::size_t i = first; i < last; ++i) {
                if (marks[input[i]] == passing)
                    rows.push_back(input[i]);
            }
            results[part] = std::move(rows);
        };
    }

    std::vector<std::thread> threads;
    for (std::size_t part = 1; part < parts; ++part) {
        threads.emplace_back([&, part] {
            const Test local(test);
            work(local, part);
        });
    }
    work(test, 0);
    for (std::thread& thread : threads)
        thread.join();
    std::size_t total = 0;
    for (const auto& result : results) {
        if (!result)
            return std::nullopt;
        total += result->size();
    }
    if (parts == 1)
        return std::move(results[0]);
    std::vector<Row> rows;
    rows.reserve(total);
    for (const auto& result : results)
        rows.insert(rows.end(), result->begin(), result->end());
    return rows;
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
    RowTest test = rowTest(m_showsHiddenOnly, true);
    if (test.m_nothing) {
        m_passRequest->fetch_add(1);
        m_passRunning = false;
        finishPass({}, false);
        return;
    }
    startPass(std::move(test), m_session.itemRows(), false);
}

void DisplayList::startPass(RowTest test, std::vector<Row> input, bool ordered)
{
    const std::uint64_t request = m_passRequest->fetch_add(1) + 1;
    const bool heavy = test.isHeavy();
    double& nanosPerRow = heavy ? m_heavyNanosPerRow : m_lightNanosPerRow;
    const double predicted = double(input.size()) * nanosPerRow / 1e6;
    const auto measure = [](double& rate, PassClock::time_point start, std::size_t rows) {
        if (rows >= 10000)
            rate = std::chrono::duration<double, std::nano>(PassClock::now() - start).count() / double(rows);
    };
    if (predicted <= m_frameBudget || input.empty()) {
        m_passRunning = false;
        const auto start = PassClock::now();
        std::optional<std::vector<Row>> rows
            = filterRows(test, input, m_session.library().rowCount(), *m_passRequest, request);
        measure(nanosPerRow, start, input.size());
        finishPass(std::move(*rows), ordered);
        return;
    }

    // The library is read under its read lock; a merge that came first makes the pass moot.
    m_passRunning = true;
    struct Result {
        std::optional<std::vector<Row>> rows;
        double nanosPerRow = 0;
    };
    std::shared_ptr<const ItemLibrary> library = m_session.sharedLibrary();
    const std::uint64_t changes = library->changeCount();
    runDetached<Result>(
        this,
        [library, changes, input = std::move(input), test = std::move(test), current = m_passRequest, request] {
            Result result;
            const auto lock = library->lockForReading();
            if (library->changeCount() != changes)
                return result;
            const auto start = PassClock::now();
            result.rows = filterRows(test, input, library->rowCount(), *current, request);
            result.nanosPerRow = std::chrono::duration<double, std::nano>(PassClock::now() - start).count()
                / double(std::max<std::size_t>(1, input.size()));
            return result;
        },
        [this, request, ordered, heavy, library, changes](std::future<Result> future) {
            if (m_passRequest->load() != request)
                return;
            m_passRunning = false;
            Result result = future.get();
            if (!result.rows || library.get() != &m_session.library() || library->changeCount() != changes) {
                // The items changed under the pass without a word: start over.
                rebuild();
                return;
            }
            (heavy ? m_heavyNanosPerRow : m_lightNanosPerRow) = result.nanosPerRow;
            finishPass(std::move(*result.rows), ordered);
        });
}

void DisplayList::finishPass(std::vector<Row> rows, bool ordered)
{
    const ItemLibrary& library = m_session.library();
    if (!ordered) {
        if (m_shuffleOrder)
            rows = orderedByIDs(library, std::move(rows), *m_shuffleOrder);
        else if (const std::vector<ItemID>* order = activeManualOrder())
            rows = orderedByIDs(library, std::move(rows), *order);
    }
    assign(std::move(rows), std::exchange(m_rowsRenamed, false));
    m_shown.assign(library.rowCount(), 0);
    for (Row row : m_rows)
        m_shown[row] = 1;
    m_shownValid = true;
    updateBadges();
    pruneSelection();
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
    startPass(rowTest(m_showsHiddenOnly, true, false), m_rows, true);
}

void DisplayList::applyChange(const ItemChange& change)
{
    if (change.empty())
        return;
    const ItemLibrary& library = m_session.library();
    const std::vector<bool> coloured = colouredTagLists(library);
    const auto badged = [&](const std::vector<Row>& rows) {
        return std::any_of(rows.begin(), rows.end(), [&](Row row) { return hasBadge(row, coloured); });
    };
    // The catalogue's badge flag, kept where the change decides it.
    if (badged(change.inserted) || badged(change.updated))
        m_catalogueHasBadges = true;
    else if (m_catalogueHasBadges.value_or(false) && (!change.updated.empty() || !change.removed.empty()))
        m_catalogueHasBadges.reset();

    if (m_rebuildSuspension > 0) {
        m_rebuildPending = true;
        return;
    }
    const std::size_t changeSize = change.inserted.size() + change.updated.size() + change.removed.size();
    // Past a quarter of the catalogue one pass over everything costs no more.
    const bool large = changeSize > 4096 && changeSize * 4 > m_session.itemRows().size();
    if (!m_shownValid || m_rowsRenamed || m_passRunning || m_shuffleOrder || activeManualOrder() || large) {
        rebuild();
        return;
    }
    m_passRequest->fetch_add(1);

    const RowTest test = rowTest(m_showsHiddenOnly, true);
    const RowsPatch patch = patchSortedRows(
        library, m_rows, m_shown, change, [&](Row row) { return test.passes(row); }, m_session.sortOrder());
    if (!patch.empty()) {
        ++m_generation;
        Q_EMIT changed();
    }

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

std::size_t DisplayList::hiddenMatchCount() const
{
    const std::vector<Row> hidden = scopedRows(true);
    const std::optional<ItemPredicate> predicate = makeFilterPredicate();
    if (!predicate)
        return hidden.size();
    return std::size_t(std::count_if(hidden.begin(), hidden.end(), [&](Row row) { return predicate->matches(row); }));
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
        m_catalogueHasBadges = anyBadge(m_session.library(), m_session.itemRows());
    return *m_catalogueHasBadges;
}

void DisplayList::updateBadges()
{
    const bool badges = catalogueHasBadges() && anyBadge(m_session.library(), m_rows);
    if (badges == m_displayHasBadges)
        return;
    m_displayHasBadges = badges;
    Q_EMIT displayHasBadgesChanged();
}

bool DisplayList::hasBadge(Row row, const std::vector<bool>& colouredLists) const
{
    const ItemLibrary& library = m_session.library();
    return library.labelMasks()[row] != 0 || colouredLists[library.tagListIndexes()[row]];
}

void DisplayList::pruneSelection(const std::vector<Row>& leaving)
{
    const ItemSelection& selection = m_session.selection();
    const std::optional<ItemID> focused = m_session.focusedItemID();
    if (leaving.empty() || (selection.empty() && !focused))
        return;
    ItemSelection kept = selection;
    bool taken = false;
    for (Row row : leaving)
        taken = kept.eraseRow(row) || taken;
    if (taken)
        m_session.replaceSelection(kept);
    const auto& ids = m_session.library().ids();
    if (focused && std::any_of(leaving.begin(), leaving.end(), [&](Row row) { return ids[row] == *focused; }))
        m_session.setFocusedItemID(kept.first());
}

void DisplayList::pruneSelection()
{
    const ItemSelection& selection = m_session.selection();
    const std::optional<ItemID> focused = m_session.focusedItemID();
    if (selection.empty() && !focused)
        return;
    const ItemLibrary& library = m_session.library();
    // Rows of the library whose display flag is set; a row past the flags came after the pass.
    auto shown = [&](Row row) { return row < m_shown.size() && m_shown[row] != 0 && library.isLive(row); };
    ItemSelection kept = selection;
    if (kept.retainRows(shown))
        m_session.replaceSelection(kept);
    if (focused) {
        const Row row = library.rowOf(*focused);
        if (row == noRow || !shown(row))
            m_session.setFocusedItemID(kept.first());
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
