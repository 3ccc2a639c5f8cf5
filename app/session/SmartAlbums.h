#pragma once

// The members of the smart albums, kept per album as bits by library row, and the member counts
// shown for every album. Evaluating a rule over a million items is the expensive part, so the
// sets are updated selectively: an item change re-tests only the changed items, an annotation
// change only the albums whose rules read annotations, the metadata index only those that read
// metadata, a change of manual membership only those that test it; a new library (a load)
// evaluates every album afresh.
//
// Work is queued per album (rows to re-test, or a full walk) and done in one pass: here when it is
// small, else on the thread pool under the library's read lock, one pass at a time, results
// applied in the order the passes ran. An album with queued work has no current set meanwhile:
// readers evaluate it themselves (the display list) or keep its last count.
//
// Thread affinity: GUI thread only; passes off the main thread work on compiled copies of the rules
// and the library's read lock. Owner: the catalogue session.

#include "AlbumTree.h"
#include "ItemChangeKind.h"
#include "ItemRow.h"
#include "ItemSelection.h"

#include "Branwick/MediaQuery.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Trovella {

struct ItemChange;
class ItemLibrary;
class ItemPredicate;

class SmartAlbums : public QObject {
    Q_OBJECT

public:
    struct Sources {
        std::function<std::shared_ptr<const ItemLibrary>()> library;
        // The rule as a predicate over the current library, with the session's rule context.
        std::function<ItemPredicate(const Branwick::MediaQuery&)> compile;
    };

    SmartAlbums(AlbumTree& tree, Sources sources, QObject* parent = nullptr);
    ~SmartAlbums() override;

    // The album's current members, or null while it is not cached or has work queued.
    const ItemSelection* members(std::int64_t albumID) const;

    // Queues the re-evaluation the trigger calls for, then works it off. changedRows are rows of
    // the current library; albumIDs, when given, name albums to walk in full (uncached albums are
    // always walked); annotationOnly and metadataOnly narrow the albums to those whose rules read
    // that data. With neither ids nor flags: every album, in full unless rows are given.
    void updateSmartMembership(std::vector<Row> changedRows = {},
        const std::optional<std::set<std::int64_t>>& albumIDs = std::nullopt, bool annotationOnly = false,
        bool metadataOnly = false);
    // The session's items changed; change, when given, names the rows.
    void itemsDidChange(ItemChangeKind kind, const ItemChange* change);
    // Manual membership changed: albums whose rules test it are walked again (unless suppressed).
    void albumMembershipDidChange();
    // A load assigns memberships with the hook off.
    void setSuppressMembershipRefresh(bool suppress) { m_suppress = suppress; }
    // Sets each album's count where it differs: a manual album's members, a smart album's set
    // (an album without one keeps its count until its pass ends).
    void refreshAlbumItemCounts();

    // A pass runs or work is queued.
    bool isUpdating() const { return m_running || !m_pending.empty(); }
    // Rule tests a pass may make on this thread before it goes to the pool.
    static constexpr std::size_t inlineLimit = 40000;
    // The album's members as a full walk finds them now, without caching.
    ItemSelection evaluate(const Album& album) const;

Q_SIGNALS:
    // Sets of these albums changed (after counts were refreshed).
    void membersChanged(const std::set<std::int64_t>& albumIDs);

private:
    // Rows changed together, shared by every album that re-tests them.
    using RowBatch = std::shared_ptr<const std::vector<Row>>;
    struct Work {
        bool full = false;
        std::vector<RowBatch> batches;
    };
    struct Job;
    void queue(std::int64_t albumID, bool full, const RowBatch& rows);
    void dropUnknownEntries();
    void workOff();
    void apply(Job& job);

    AlbumTree& m_tree;
    Sources m_sources;
    std::map<std::int64_t, ItemSelection> m_cache;
    std::map<std::int64_t, Work> m_pending;
    bool m_running = false;
    bool m_suppress = false;
    // Moves with every new library, so a pass over an older one is dropped.
    std::uint64_t m_epoch = 0;
    // Moves with each change to cached sets outside a pass's results (rows removed), so a pass's
    // own copies of the sets it re-tested are taken only when nothing else changed them.
    std::uint64_t m_setChanges = 0;
};

} // namespace Trovella
