#include "DisplayList.h"

#include "CatalogueSession.h"
#include "ItemLibrary.h"
#include "ManualOrdering.h"

#include "Branwick/PathForm.h"
#include "Branwick/QueryJSON.h"

#include <algorithm>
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
    Branwick::QueryContext context;
    if (query.usesAlbumMembership()) {
        for (const auto& [albumID, members] : session.albumMembership()) {
            QSet<std::int64_t>& set = context.albumMembership[albumID];
            set.reserve(qsizetype(members.size()));
            for (ItemID id : members)
                set.insert(id);
        }
    }
    return context;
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
    const ItemLibrary& library = m_session.library();
    const Row row = library.rowOf(id);
    if (row == noRow)
        return std::nullopt;
    if (!m_positionsBuilt || m_positionGeneration != m_generation || m_positionByRow.size() != library.rowCount()) {
        m_positionByRow.assign(library.rowCount(), 0);
        for (std::size_t position = 0; position < m_rows.size(); ++position) {
            if (m_rows[position] < m_positionByRow.size())
                m_positionByRow[m_rows[position]] = std::uint32_t(position + 1);
        }
        m_positionGeneration = m_generation;
        m_positionsBuilt = true;
    }
    const std::uint32_t position = m_positionByRow[row];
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
    m_filters.searchText = text;
    Q_EMIT filtersChanged();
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

void DisplayList::setAdvancedQuery(std::optional<Branwick::MediaQuery> query)
{
    assignFilter(m_filters.advancedQuery, std::move(query));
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
    Branwick::QueryContext context;
    if (m_filters.advancedQuery)
        context = queryContext(m_session, *m_filters.advancedQuery);
    return std::optional<ItemPredicate>(std::in_place, m_session.library(), m_filters, m_session.annotationsByID(),
        m_session.termsByID(), std::move(context));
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

std::vector<Row> DisplayList::scopedRows(bool hiddenOnly) const
{
    const ItemLibrary& library = m_session.library();
    const std::vector<Row>& itemRows = m_session.itemRows();

    std::vector<bool> scope;
    std::optional<ItemPredicate> smartQuery;
    if (const std::optional<std::int64_t> albumID = m_session.activeAlbumID()) {
        const auto& albums = m_session.albums();
        const auto album = std::find_if(albums.begin(), albums.end(), [&](const Album& a) { return a.id == *albumID; });
        if (album != albums.end() && album->isSmart()) {
            // A stored query that cannot be read describes no items.
            const std::optional<Branwick::MediaQuery> query = Branwick::QueryJSON::tryRead(album->queryJSON->toUtf8());
            if (!query)
                return {};
            ItemFilters filters;
            filters.advancedQuery = *query;
            smartQuery.emplace(library, filters, AnnotationsByID {}, TermsByID {}, queryContext(m_session, *query));
        } else {
            const auto& membership = m_session.albumMembership();
            const auto members = membership.find(*albumID);
            if (members == membership.end())
                return {};
            scope = markedRows(library, members->second);
        }
    }
    std::vector<bool> lastImport;
    if (m_showsLastImportOnly) {
        if (!m_lastImportIDs || m_lastImportIDs->empty())
            return {};
        lastImport = markedRows(library, *m_lastImportIDs);
    }

    const Column<std::uint32_t>& flags = library.flags();
    const std::uint32_t hidden = hiddenOnly ? ItemFlag::hidden : 0;
    std::vector<Row> rows;
    rows.reserve(itemRows.size());
    for (Row row : itemRows) {
        if ((flags[row] & ItemFlag::hidden) != hidden)
            continue;
        if (!scope.empty() && !scope[row])
            continue;
        if (!lastImport.empty() && !lastImport[row])
            continue;
        if (smartQuery && !smartQuery->matches(row))
            continue;
        rows.push_back(row);
    }
    return rows;
}

void DisplayList::rebuild()
{
    if (m_rebuildSuspension > 0) {
        m_rebuildPending = true;
        return;
    }
    std::vector<Row> rows = scopedRows(m_showsHiddenOnly);
    if (const std::optional<ItemPredicate> predicate = makeFilterPredicate())
        std::erase_if(rows, [&](Row row) { return !predicate->matches(row); });

    const ItemLibrary& library = m_session.library();
    if (m_shuffleOrder) {
        rows = orderedByIDs(library, std::move(rows), *m_shuffleOrder);
    } else if (m_session.manualSortActive()) {
        const std::optional<std::int64_t> albumID = m_session.activeAlbumID();
        const auto& albums = m_session.albums();
        const bool smart = albumID && std::any_of(albums.begin(), albums.end(), [&](const Album& a) {
            return a.id == *albumID && a.isSmart();
        });
        // The order an album borrows from the library or another album resolves there.
        if (!smart)
            rows = orderedByIDs(library, std::move(rows), m_session.manualOrdering().manualOrder(albumID));
    }
    assign(std::move(rows), std::exchange(m_rowsRenamed, false));
    updateBadges();
    pruneSelection();
}

std::size_t DisplayList::hiddenMatchCount() const
{
    const std::vector<Row> hidden = scopedRows(true);
    const std::optional<ItemPredicate> predicate = makeFilterPredicate();
    if (!predicate)
        return hidden.size();
    return std::size_t(std::count_if(hidden.begin(), hidden.end(), [&](Row row) { return predicate->matches(row); }));
}

void DisplayList::itemsDidChange(ItemChangeKind kind)
{
    if (kind != ItemChangeKind::permuted)
        m_catalogueHasBadges.reset();
    rebuild();
}

namespace {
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

void DisplayList::pruneSelection()
{
    const ItemIDSet& selection = m_session.selection();
    const std::optional<ItemID> focused = m_session.focusedItemID();
    if (selection.empty() && !focused)
        return;
    const ItemLibrary& library = m_session.library();
    // Every item displayed: presence is membership of the library, no index needed.
    const bool showsAll = m_rows.size() == library.size();
    auto present = [&](ItemID id) { return showsAll ? library.contains(id) : indexOf(id).has_value(); };
    ItemIDSet kept;
    for (ItemID id : selection) {
        if (present(id))
            kept.insert(id);
    }
    if (kept.size() != selection.size())
        m_session.setSelection(kept);
    if (focused && !present(*focused))
        m_session.setFocusedItemID(kept.empty() ? std::nullopt : std::optional<ItemID>(*kept.begin()));
}

// --- Ordering ---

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
