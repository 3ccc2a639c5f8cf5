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
// Thread affinity: GUI thread only. Owner: the catalogue session. It reads the shared state's items
// and prunes its selection and focus; it reads the albums, the smart albums' members, the metadata
// index and the counts it is given, and through its sources the parts made after it (the album in
// view, the sort and the manual orders, the organize panel's facets).

#include "DisplayBudgets.h"
#include "ItemChangeKind.h"
#include "ItemFilters.h"
#include "ItemRow.h"
#include "ItemSorting.h"

#include <QObject>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QSettings;

namespace Trovella {

class AlbumTree;
class CatalogueCounts;
class ItemLibrary;
class MetadataIndex;
class SessionState;
class SmartAlbums;

class DisplayList : public QObject {
    Q_OBJECT

public:
    // What the list reads of the parts made after it, which change the display through it.
    struct Sources {
        // The album in view; none for the library.
        std::function<std::optional<std::int64_t>()> activeAlbumID;
        // The sort order of the item rows.
        std::function<const SortOrder&()> sortOrder;
        // The manual order of the scope in view while the manual sort is on; null otherwise.
        std::function<const std::vector<ItemID>*()> manualOrder;
        // The sources of the organize panel's facets.
        std::function<FacetSources()> facetSources;
    };
    // The parts made before it, which it reads.
    struct Parts {
        SessionState& state;
        AlbumTree& albums;
        SmartAlbums& smartAlbums;
        MetadataIndex& metadata;
        CatalogueCounts& counts;
    };
    // preferences (none in sessions made without them) keep the subfolder flag of the folder filter.
    DisplayList(
        Parts parts, Sources sources, QSettings* preferences, DisplayBudgets budgets, QObject* parent = nullptr);

    const std::vector<Row>& rows() const { return m_rows; }
    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    std::uint64_t generation() const { return m_generation; }
    // The position of the item in rows(), or none when it is not displayed.
    std::optional<std::size_t> indexOf(ItemID id) const;
    // The same for a library row; O(1) once the position table is built.
    std::optional<std::size_t> indexOfRow(Row row) const;
    // Whether the row is displayed: O(1) from the marks kept with the rows, else from the positions.
    bool showsRow(Row row) const;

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
    void setFacetFilter(std::set<Branwick::FacetTerm> terms);
    void setFolderFilter(std::set<Branwick::FolderTerm> folders);
    // Also kept in the preferences; rebuilds only while folders are filtered.
    void setFolderFilterIncludesSubfolders(bool includes);
    void setAdvancedQuery(std::optional<Branwick::MediaQuery> query);
    // Every filter back to empty, in one rebuild (the subfolder flag stays).
    void clearFilters();
    // Shows the files whose coloured tags are exactly those of the item; nothing happens for an
    // unknown item or one without coloured tags.
    void filterByColorTags(ItemID id);
    // The predicate of the current filters over the session's library; none when no filter is
    // active. Requires: the session's library is not changed while it is used.
    std::optional<ItemPredicate> makeFilterPredicate() const;
    // The predicate of any filters over the session's library, with the session's rule context,
    // single-file sources and facet sources (the organize panel's when none are given).
    ItemPredicate predicateFor(const ItemFilters& filters, const FacetSources* facets = nullptr) const;
    // The rows of the scope with the hidden and last-import restrictions, in item order.
    std::vector<Row> scopedRows() const;
    // The same rows from a pass for another thread, which holds the session's library and copies of
    // what the scope reads (the item rows, the album's members), so the main thread makes no pass
    // over the rows. Requires: run under the library's read lock.
    std::function<std::vector<Row>()> scopedRowsPass() const;
    // The folded terms and annotations of the session's current maps, built on the first search
    // and kept until the maps are replaced; none before.
    std::shared_ptr<const SearchTexts> searchTexts() const;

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
    // Recomputes rows() from the session, or only notes that it is due while a batch runs. A pass
    // predicted to take longer than the frame budget runs on other threads and its result is
    // applied later, unless a newer rebuild or change supersedes it first (the older pass then
    // stops early and its result is dropped); rows() keeps the previous result meanwhile.
    void rebuild();
    // A rebuild runs in the background.
    bool isRebuilding() const { return m_passRunning; }
    // Threads a rebuild or narrowing pass runs on: its structures make more unnecessary.
    static constexpr int passThreads = 1;
    // Runs body as one rebuild batch: rebuilds asked for inside it run once, when the outermost
    // batch ends (also when body throws).
    void withRebuildsSuspended(const std::function<void()>& body);
    bool isRebuildSuspended() const { return m_rebuildSuspension > 0; }
    // The session's items were assigned: drops what that kind of change makes stale, then rebuilds,
    // or, when the rows that changed are known, brings the display in line with applyChange.
    void itemsDidChange(ItemChangeKind kind, const ItemChange* change = nullptr);
    // The library merged or removed these rows and the session's item rows already hold the new
    // ones at their places in the sort order: the display takes in, drops or keeps exactly those
    // rows, with the same result as a rebuild, in O(change log N) comparisons. Falls back to a
    // rebuild where the display does not follow the sort order (shuffle, manual order) or the
    // change is a large part of the catalogue; inside a rebuild batch it only notes the rebuild.
    void applyChange(const ItemChange& change);
    // The library is about to remove the rows marked in gone (the session's large removal): the
    // rows that stay are picked out here, on any thread while the display and the library stay as
    // they are, so the removal's announcement only swaps them in. Nothing is kept where the
    // announcement would rebuild.
    void prepareRemoval(const RowBits& gone);
    // A removal of many rows is coming (a redo): the memory its prepared flags take is made on the
    // pool now, where the removal would grow the heap of this thread for them.
    void prepareRemovalSpace();
    // The next rows name other items at equal row numbers (a new library): announce them even if equal.
    void markRowsRenamed() { m_rowsRenamed = true; }
    // The album gained the items at rows: shown in place while the album is in view, or a rebuild
    // where a rule (a smart album in view, an advanced query) may test album membership.
    void membershipDidGrow(std::int64_t albumID, std::vector<Row> rows);

    // Whether the rows shown depend on the metadata index: a rule of the search, the smart album in
    // view, or a device facet may read it. Otherwise the index's arrival changes nothing shown.
    bool readsMetadata() const;
    // The metadata index arrived: a rebuild where what is shown reads it (at a million items a
    // pass over every row is no small thing to do for nothing).
    void metadataDidLoad();

    // The hidden items of the scope that the filters would show (not cached).
    std::size_t hiddenMatchCount() const;
    // The items of the scope (the library, an album's members, a smart album's matches) and the
    // hidden ones among them, with no restriction or filter applied (not cached).
    struct ScopeCounts {
        std::size_t items = 0;
        std::size_t hidden = 0;
        bool operator==(const ScopeCounts&) const = default;
    };
    ScopeCounts scopeCounts() const;

    // Some displayed item carries a label or a coloured Finder tag.
    bool displayHasBadges() const { return m_displayHasBadges; }
    // Some item of the catalogue does (cached until the items change).
    bool catalogueHasBadges() const;

Q_SIGNALS:
    void changed();
    // A rebuild or a change of items was applied, whether or not the rows differ.
    void rebuilt();
    void filtersChanged();
    void scopeRestrictionsChanged(); // showsHiddenOnly, showsLastImportOnly, lastImportIDs
    void shuffleOrderChanged();
    void displayHasBadgesChanged();

private:
    class RowTest;
    // A new catalogue: no filters, last-import restriction or shuffle carry over to it.
    void resetForNewCatalogue();
    template <class T> void assignFilter(T& field, T value);
    void assign(std::vector<Row> rows, bool itemsReplaced);
    // Whether a row belongs to the scope (with the hidden flag hiddenOnly, narrowed to the last
    // import while that restriction is on and withLastImport holds, unless withScope is false) and,
    // with filters, passes them too.
    RowTest rowTest(bool hiddenOnly, bool withFilters, bool withScope = true, bool withLastImport = true) const;
    // Filters input with test, here or in the background; finishPass takes the result. input is
    // in display order already when ordered; began is when making the test started.
    void startPass(
        RowTest test, const std::vector<Row>& input, bool ordered, std::chrono::steady_clock::time_point began);
    void finishPass(std::vector<Row> rows, bool ordered);
    // Has the pool make the memory of a pass's input copy for a list of this many rows, unless
    // there is one: the first pass sent to the pool then copies into memory already faulted in.
    void prepareSpareInput(std::size_t rows);
    // The same for the list a pass on this thread fills, while the last list's memory is too small
    // for a pass over this many rows (the first pass after an opening had none).
    void prepareSpareRows(std::size_t rows);
    // The same for the copy of the shown flags a large removal prepares, while the spare one is too
    // small for this many library rows.
    void prepareSpareShown(std::size_t rows);
    // applyChange past the catalogue's badge flag, also for changes of the scope's rows alone.
    void followChange(const ItemChange& change);
    // A change that only removed rows: they leave the display in place, in any order.
    struct PreparedRemoval;
    void dropRemoved(const std::vector<Row>& removed, std::optional<PreparedRemoval> prepared);
    // The filters only narrowed the search text: filters the shown rows instead of every row.
    void narrow();
    // The search or a term facet needs folded texts or names that are too many to fold on this
    // thread: builds them in the background, with a rebuild to follow, and returns true.
    bool awaitSearchTexts();
    // Whether a predicate of the filters reads the folded terms and annotations.
    static bool readsSearchTexts(const ItemFilters& filters);
    // Built here when missing.
    std::shared_ptr<const SearchTexts> searchTextsNow() const;
    // The rows of the scope in item order.
    std::vector<Row> scopedRows(bool hiddenOnly) const;
    // The scope is a smart album (its query narrows the items).
    bool activeSmartQuery() const;
    // The manual order the display follows, or none.
    const std::vector<ItemID>* activeManualOrder() const;
    void updateBadges();
    bool hasBadge(Row row, const std::vector<bool>& colouredLists) const;
    void pruneSelection();
    void pruneSelection(const std::vector<Row>& leaving);
    // What rule queries are evaluated with, for the albums and metadata the query reads.
    Branwick::QueryContext queryContext(const Branwick::MediaQuery& query) const;

    SessionState& m_state;
    AlbumTree& m_albums;
    SmartAlbums& m_smartAlbums;
    MetadataIndex& m_metadata;
    CatalogueCounts& m_counts;
    const Sources m_sources;
    QSettings* const m_preferences;
    std::vector<Row> m_rows;
    std::vector<Row> m_spareRows; // the last list's memory, empty, for the next one to fill
    // The rows left by a removal about to be announced, for the display of this generation and the
    // library change the removal makes.
    struct PreparedRemoval {
        std::vector<Row> rows;
        std::vector<std::uint8_t> shown; // m_shown without the removed rows
        std::uint64_t generation = 0;
        std::uint64_t libraryChange = 0;
    };
    std::optional<PreparedRemoval> m_preparedRemoval;
    // The input the last pass on the pool read, back for the next one to copy into.
    std::shared_ptr<std::vector<Row>> m_spareInput;
    bool m_spareInputPreparing = false;
    bool m_spareRowsPreparing = false;
    // By library row: 1 when the row is in m_rows; kept with m_rows while m_shownValid.
    std::vector<std::uint8_t> m_shown;
    // The flags the last removal replaced, their pages written, for the next one to copy into.
    std::vector<std::uint8_t> m_spareShown;
    bool m_spareShownPreparing = false;
    bool m_shownValid = false;
    std::uint64_t m_generation = 0;
    bool m_rowsRenamed = false;
    ItemFilters m_filters;
    bool m_showsHiddenOnly = false;
    bool m_showsLastImportOnly = false;
    std::optional<ItemIDSet> m_lastImportIDs;
    std::optional<std::vector<ItemID>> m_shuffleOrder;
    int m_rebuildSuspension = 0;
    bool m_rebuildPending = false;
    // Every rebuild, narrowing or change takes a new number; a background pass whose number is
    // no longer current stops and is dropped.
    std::shared_ptr<std::atomic<std::uint64_t>> m_passRequest = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool m_passRunning = false;
    // Folded terms and annotations, for the maps they were built from (held weakly: a map nobody
    // else holds is edited in place, and the texts are dropped when it changes).
    mutable std::shared_ptr<const SearchTexts> m_searchTexts;
    mutable std::weak_ptr<const TermsByID> m_searchTextsTerms;
    mutable std::weak_ptr<const AnnotationsByID> m_searchTextsAnnotations;
    bool m_searchTextsLoading = false;
    bool m_rebuildAfterSearchTexts = false;
    bool m_foldSearchTextsHere = false; // the background build failed for these maps
    const DisplayBudgets m_budgets;
    // Measured cost of a pass per row, by PassCost: the packed columns alone, a scan of the
    // folded names, the folded names of fewer rows read one by one, texts or rules matched row by
    // row.
    enum class PassCost { light, names, namesByRow, heavy };
    std::array<double, 4> m_nanosPerRow { 4.0, 12.0, 30.0, 40.0 };
    bool m_displayHasBadges = false;
    mutable std::optional<bool> m_catalogueHasBadges;
    // Display position + 1 by library row, 0 when not displayed; built on demand per generation.
    mutable Column<std::uint32_t> m_positionByRow; // huge pages: rebuilt whole after each change
    mutable std::uint64_t m_positionGeneration = 0;
    mutable bool m_positionsBuilt = false;
};

// What a change did to a display list that follows the sort order.
struct RowsPatch {
    std::vector<Row> leaving;
    std::vector<Row> entering;
    bool empty() const { return leaving.empty() && entering.empty(); }
};
// Brings rows (rows of the library in the sort order, each marked 1 in shown by row) in line with
// a change of the library: removed rows and updated rows that no longer pass leave, inserted and
// updated rows that pass and are not shown enter at their places in the order. Rows that stay keep
// their places. Requires: rows is sorted by order (ties by ascending id) and shown marks them.
RowsPatch patchSortedRows(const ItemLibrary& library, std::vector<Row>& rows, std::vector<std::uint8_t>& shown,
    const ItemChange& change, const std::function<bool(Row)>& passes, const SortOrder& order);

// The same for rows in a manual order (orderedByIDs of rows in the sort order): an entering row goes
// in front of the first displayed item that follows it in order, or after the last one before it.
// None, with rows and shown as they were, when an entering row's id is not in order or its
// neighbours there lie too far to find in a short walk: the caller rebuilds.
std::optional<RowsPatch> patchManualRows(const ItemLibrary& library, std::vector<Row>& rows,
    std::vector<std::uint8_t>& shown, const ItemChange& change, const std::function<bool(Row)>& passes,
    const std::vector<ItemID>& order);

// The rows ordered by a list of ids: rows whose id is in order come first, in the order's sequence
// (a repeated id counts at its first place); the others follow in their previous relative order.
std::vector<Row> orderedByIDs(
    const ItemLibrary& library, std::vector<Row> rows, const std::vector<std::int64_t>& order);

} // namespace Trovella
