#pragma once

// The rows of the item library that the window shows, in display order, with a generation that
// grows with every change, and what decides them: the scope (library or album), the hidden and
// last-import restrictions, the filters, then a shuffle or the manual order on top of the sort
// order of the session's items (the rebuild never sorts). Views and parts that read positions
// hold rows or ids, never items.
//
// A rebuild is one pass over the session's item rows that reads packed columns; it also brings
// the badge flag, the selection and the focused item into line. Callers changing several things
// at once wrap them in withRebuildsSuspended, so one rebuild follows.
//
// Thread affinity: GUI thread only. Owner: the catalogue session, whose items, albums, sort and
// selection it reads and whose selection and focus it prunes.

#include "ItemFilters.h"
#include "ItemRow.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace Trovella {

class CatalogueSession;
class ItemLibrary;

// What an assignment of the session's items changed; it decides which caches go stale.
enum class ItemChangeKind { edited, inserted, removed, permuted, replaced };

class DisplayList : public QObject {
    Q_OBJECT

public:
    explicit DisplayList(CatalogueSession& session, QObject* parent = nullptr);

    const std::vector<Row>& rows() const { return m_rows; }
    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    std::uint64_t generation() const { return m_generation; }
    // The position of the item in rows(), or none when it is not displayed.
    std::optional<std::size_t> indexOf(ItemID id) const;

    // --- Filters: assigning the current value does nothing; another value rebuilds ---
    const ItemFilters& filters() const { return m_filters; }
    bool hasActiveFilters() const { return m_filters.hasActiveFilters(); }
    void setSearchText(const QString& text);
    void setTagNameFilter(std::set<QString> names);
    void setIncludeUntagged(bool include);
    void setKindFilter(std::set<Branwick::MediaKind> kinds);
    void setOrientationFilter(std::set<Branwick::MediaOrientation> orientations);
    void setExactColorTagFilter(std::optional<QSet<Branwick::FinderTag>> tags);
    void setLabelFilter(std::set<int> labels);
    void setRequiresAnyLabel(bool required);
    void setRatingFilter(std::set<int> ratings);
    void setRequiresAnyRating(bool required);
    void setAdvancedQuery(std::optional<Branwick::MediaQuery> query);
    // Every filter back to empty, in one rebuild.
    void clearFilters();
    // Shows the files whose coloured tags are exactly those of the item; nothing happens for an
    // unknown item or one without coloured tags.
    void filterByColorTags(ItemID id);
    // The predicate of the current filters over the session's library; none when no filter is
    // active. Requires: the session's library is not changed while it is used.
    std::optional<ItemPredicate> makeFilterPredicate() const;

    // --- Scope restrictions ---
    bool showsHiddenOnly() const { return m_showsHiddenOnly; }
    void setShowsHiddenOnly(bool shows);
    bool showsLastImportOnly() const { return m_showsLastImportOnly; }
    void setShowsLastImportOnly(bool shows);
    // Ids added by the last import that added any; none before the first.
    const std::optional<ItemIDSet>& lastImportIDs() const { return m_lastImportIDs; }
    void setLastImportIDs(std::optional<ItemIDSet> ids);
    // Set while the display is shuffled: the display order then follows it.
    const std::optional<std::vector<ItemID>>& shuffleOrder() const { return m_shuffleOrder; }
    void setShuffleOrder(std::optional<std::vector<ItemID>> order);

    // --- Rebuilding ---
    // A rebuild batch for as long as it lives (withRebuildsSuspended for code that cannot be a body).
    class RebuildBatch {
    public:
        explicit RebuildBatch(DisplayList& list);
        ~RebuildBatch();
        RebuildBatch(const RebuildBatch&) = delete;
        RebuildBatch& operator=(const RebuildBatch&) = delete;

    private:
        DisplayList& m_list;
    };
    // Recomputes rows() from the session, or only notes that it is due while a batch runs.
    void rebuild();
    // Runs body as one rebuild batch: rebuilds asked for inside it run once, when the outermost
    // batch ends (also when body throws).
    void withRebuildsSuspended(const std::function<void()>& body);
    bool isRebuildSuspended() const { return m_rebuildSuspension > 0; }
    // The session's items were assigned: drops what that kind of change makes stale, then rebuilds.
    void itemsDidChange(ItemChangeKind kind);
    // The next rows name other items at equal row numbers (a new library): announce them even if equal.
    void markRowsRenamed() { m_rowsRenamed = true; }

    // The hidden items of the scope that the filters would show (not cached).
    std::size_t hiddenMatchCount() const;

    // Some displayed item carries a label or a coloured Finder tag.
    bool displayHasBadges() const { return m_displayHasBadges; }
    // Some item of the catalogue does (cached until the items change).
    bool catalogueHasBadges() const;

Q_SIGNALS:
    void changed();
    void filtersChanged();
    void scopeRestrictionsChanged(); // showsHiddenOnly, showsLastImportOnly, lastImportIDs
    void shuffleOrderChanged();
    void displayHasBadgesChanged();

private:
    template <class T> void assignFilter(T& field, T value);
    void assign(std::vector<Row> rows, bool itemsReplaced);
    // The rows of the scope in item order whose hidden flag is hiddenOnly, narrowed to the last
    // import while that restriction is on.
    std::vector<Row> scopedRows(bool hiddenOnly) const;
    void updateBadges();
    void pruneSelection();

    CatalogueSession& m_session;
    std::vector<Row> m_rows;
    std::uint64_t m_generation = 0;
    bool m_rowsRenamed = false;
    ItemFilters m_filters;
    bool m_showsHiddenOnly = false;
    bool m_showsLastImportOnly = false;
    std::optional<ItemIDSet> m_lastImportIDs;
    std::optional<std::vector<ItemID>> m_shuffleOrder;
    int m_rebuildSuspension = 0;
    bool m_rebuildPending = false;
    bool m_displayHasBadges = false;
    mutable std::optional<bool> m_catalogueHasBadges;
    // Display position + 1 by library row, 0 when not displayed; built on demand per generation.
    mutable std::vector<std::uint32_t> m_positionByRow;
    mutable std::uint64_t m_positionGeneration = 0;
    mutable bool m_positionsBuilt = false;
};

// The rows ordered by a list of ids: rows whose id is in order come first, in the order's sequence
// (a repeated id counts at its first place); the others follow in their previous relative order.
std::vector<Row> orderedByIDs(
    const ItemLibrary& library, std::vector<Row> rows, const std::vector<std::int64_t>& order);

} // namespace Trovella
