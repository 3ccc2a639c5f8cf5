#include "SmartAlbums.h"

#include "BackgroundTask.h"
#include "ItemFilters.h"
#include "ItemLibrary.h"

#include <algorithm>

namespace Trovella {

namespace {

// Sets each re-tested row's verdict in members, in two sweeps rather than a bit at a time; whether
// the set changed.
bool applySmartVerdicts(ItemSelection& members, const std::vector<std::pair<Row, bool>>& verdicts)
{
    const std::size_t rowCount = members.library() ? members.library()->rowCount() : 0;
    std::vector<Row> entering;
    std::vector<Row> leaving;
    bool any = false;
    for (const auto& [row, matches] : verdicts) {
        if (!matches)
            leaving.push_back(row);
        else if (row < rowCount)
            entering.push_back(row);
        else
            any = members.insertRow(row) || any; // past the set's library: grown one at a time
    }
    const std::size_t before = members.size();
    members.insertRows(entering);
    return members.eraseRows(leaving) || members.size() != before || any;
}

} // namespace

// One pass: the albums it evaluates, with their rules compiled on the main thread.
struct SmartAlbums::Job {
    struct Entry {
        std::int64_t albumID = 0;
        bool full = false;
        std::vector<RowBatch> batches;
        std::optional<ItemPredicate> predicate; // none: the rule does not read, no members
        // The members when the pass was made, which re-tested rows are compared with.
        ItemSelection before;
        // Results: the whole set of a full walk, or the verdict of each re-tested row that differs
        // from before (an edit of 50,000 items changes few albums' members) and before with them
        // applied, made here so that the window only swaps it in while its set is still before.
        ItemSelection members;
        std::vector<std::pair<Row, bool>> verdicts;
    };
    std::shared_ptr<const ItemLibrary> library;
    std::uint64_t epoch = 0;
    std::uint64_t changes = 0;
    std::uint64_t setChanges = 0; // the window's count of its changes to cached sets, when made
    bool stale = false; // the library changed before the pass could read it
    // Off the window's thread: the re-tested sets are made here too (on it, the verdicts are
    // applied to the sets in place, which copies none).
    bool makesSets = false;
    std::vector<Entry> entries;

    std::size_t tests() const
    {
        std::size_t total = 0;
        for (const Entry& entry : entries) {
            if (entry.full) {
                total += library->rowCount();
                continue;
            }
            for (const RowBatch& batch : entry.batches)
                total += batch->size();
        }
        return total;
    }

    void run()
    {
        const ItemLibrary& items = *library;
        const auto& flags = items.flags();
        const Row count = items.rowCount();
        for (Entry& entry : entries) {
            const auto live = [&](Row row) { return row < count && (flags[row] & ItemFlag::live) != 0; };
            if (entry.full) {
                entry.members = ItemSelection(library);
                if (!entry.predicate)
                    continue;
                for (Row row = 0; row < count; ++row) {
                    if (live(row) && entry.predicate->matches(row))
                        entry.members.insertRow(row);
                }
            } else {
                for (const RowBatch& batch : entry.batches) {
                    for (Row row : *batch) {
                        const bool matches = live(row) && entry.predicate && entry.predicate->matches(row);
                        if (matches != entry.before.containsRow(row))
                            entry.verdicts.emplace_back(row, matches);
                    }
                }
                if (makesSets && !entry.verdicts.empty()) {
                    entry.members = std::move(entry.before);
                    applySmartVerdicts(entry.members, entry.verdicts);
                }
                entry.before = ItemSelection();
            }
        }
    }
};

SmartAlbums::SmartAlbums(AlbumTree& tree, Sources sources, QObject* parent)
    : QObject(parent)
    , m_tree(tree)
    , m_sources(std::move(sources))
{
}

SmartAlbums::~SmartAlbums() = default;

const ItemSelection* SmartAlbums::members(std::int64_t albumID) const
{
    if (m_pending.contains(albumID))
        return nullptr;
    const auto found = m_cache.find(albumID);
    return found == m_cache.end() ? nullptr : &found->second;
}

ItemSelection SmartAlbums::evaluate(const Album& album) const
{
    Job job;
    job.library = m_sources.library();
    Job::Entry entry;
    entry.albumID = album.id;
    entry.full = true;
    if (album.query)
        entry.predicate.emplace(m_sources.compile(*album.query));
    job.entries.push_back(std::move(entry));
    job.run();
    return std::move(job.entries.front().members);
}

void SmartAlbums::queue(std::int64_t albumID, bool full, const RowBatch& rows)
{
    Work& work = m_pending[albumID];
    if (work.full)
        return;
    if (full || !m_cache.contains(albumID)) {
        work.full = true;
        work.batches.clear();
        return;
    }
    if (rows && !rows->empty())
        work.batches.push_back(rows);
}

void SmartAlbums::updateSmartMembership(std::vector<Row> changedRows,
    const std::optional<std::set<std::int64_t>>& albumIDs, bool annotationOnly, bool metadataOnly)
{
    bool any = false;
    const bool rowsGiven = !changedRows.empty();
    const bool fromScratch = !albumIDs && !annotationOnly && !metadataOnly && !rowsGiven;
    // Taken over, not copied: a fresh list of 50,000 rows costs the main thread its page faults.
    const RowBatch batch = rowsGiven ? std::make_shared<const std::vector<Row>>(std::move(changedRows)) : nullptr;
    for (const Album& album : m_tree.albums()) {
        if (!album.isSmart())
            continue;
        any = true;
        const bool uncached = !m_cache.contains(album.id);
        bool target = false;
        if (albumIDs)
            target = albumIDs->contains(album.id) || uncached;
        else if (annotationOnly)
            target = !album.query || album.query->usesAnnotationFields() || uncached;
        else if (metadataOnly)
            target = !album.query || album.query->usesMetadata() || uncached;
        else
            target = true;
        if (!target)
            continue;
        // Named albums and those whose rules changed data of their kind are walked again, unless
        // only rows changed: then those rows are re-tested.
        const bool incremental = rowsGiven && !uncached && album.query && !fromScratch;
        queue(album.id, !incremental, batch);
    }
    if (!any) {
        m_cache.clear();
        m_pending.clear();
    }
    dropUnknownEntries();
    workOff();
}

void SmartAlbums::dropUnknownEntries()
{
    std::set<std::int64_t> smart;
    for (const Album& album : m_tree.albums()) {
        if (album.isSmart())
            smart.insert(album.id);
    }
    std::erase_if(m_cache, [&](const auto& entry) { return !smart.contains(entry.first); });
    std::erase_if(m_pending, [&](const auto& entry) { return !smart.contains(entry.first); });
}

void SmartAlbums::itemsDidChange(ItemChangeKind kind, const ItemChange* change)
{
    switch (kind) {
    case ItemChangeKind::permuted:
        return;
    case ItemChangeKind::replaced:
        // Rows of the old library mean nothing in the new one.
        ++m_epoch;
        m_cache.clear();
        m_pending.clear();
        updateSmartMembership();
        return;
    case ItemChangeKind::removed:
        if (change) {
            ++m_setChanges;
            for (auto& [id, members] : m_cache) {
                for (Row row : change->removed)
                    members.eraseRow(row);
            }
            refreshAlbumItemCounts();
            return;
        }
        break;
    case ItemChangeKind::edited:
    case ItemChangeKind::inserted:
        if (change) {
            std::vector<Row> rows = change->updated;
            rows.insert(rows.end(), change->inserted.begin(), change->inserted.end());
            if (!change->removed.empty())
                ++m_setChanges;
            for (auto& [id, members] : m_cache) {
                for (Row row : change->removed)
                    members.eraseRow(row);
            }
            if (!rows.empty())
                updateSmartMembership(std::move(rows));
            else
                refreshAlbumItemCounts();
            return;
        }
        break;
    }
    // A change whose rows are unknown.
    updateSmartMembership();
}

void SmartAlbums::albumMembershipDidChange()
{
    if (m_suppress)
        return;
    std::set<std::int64_t> ids;
    for (const Album& album : m_tree.albums()) {
        if (album.isSmart() && (!album.query || album.query->usesAlbumMembership()))
            ids.insert(album.id);
    }
    updateSmartMembership({}, ids);
}

void SmartAlbums::refreshAlbumItemCounts()
{
    const auto& membership = m_tree.albumMembership();
    std::vector<std::pair<std::int64_t, int>> counts;
    // Albums mostly come in the order of their ids, as the maps hold them: the entry after the last
    // one found is tried first, which spares a search of thousands of albums at every pass.
    auto nextMembers = membership.begin();
    auto nextCached = m_cache.cbegin();
    const auto findAfter = [](const auto& map, auto& next, std::int64_t id) {
        auto found = next != map.end() && next->first == id ? next : map.find(id);
        if (found != map.end())
            next = std::next(found);
        return found;
    };
    for (const Album& album : m_tree.albums()) {
        int count = album.count;
        if (!album.isSmart()) {
            const auto found = findAfter(membership, nextMembers, album.id);
            count = found == membership.end() ? 0 : int(found->second.size());
        } else if (const auto cached = findAfter(m_cache, nextCached, album.id); cached != m_cache.end()) {
            count = int(cached->second.size());
        }
        if (count != album.count)
            counts.emplace_back(album.id, count);
    }
    m_tree.assignAlbumCounts(counts);
}

void SmartAlbums::workOff()
{
    if (m_running)
        return;
    if (m_pending.empty()) {
        refreshAlbumItemCounts();
        return;
    }
    auto job = std::make_shared<Job>();
    job->library = m_sources.library();
    job->epoch = m_epoch;
    job->changes = job->library->changeCount();
    job->setChanges = m_setChanges;
    for (auto& [id, work] : std::exchange(m_pending, {})) {
        const Album* album = m_tree.album(id);
        if (!album || !album->isSmart())
            continue;
        Job::Entry entry;
        entry.albumID = id;
        entry.full = work.full;
        entry.batches = std::move(work.batches);
        if (album->query)
            entry.predicate.emplace(m_sources.compile(*album->query));
        if (const auto cached = m_cache.find(id); !entry.full && cached != m_cache.end())
            entry.before = cached->second;
        job->entries.push_back(std::move(entry));
    }
    if (job->tests() <= inlineLimit) {
        job->run();
        apply(*job);
        workOff();
        return;
    }
    m_running = true;
    job->makesSets = true;
    runDetached<bool>(
        this,
        [job] {
            const auto lock = job->library->lockForReading();
            // A merge before the lock: the rules were bound to tables the library has outgrown.
            if (job->library->changeCount() != job->changes) {
                job->stale = true;
                return false;
            }
            job->run();
            return true;
        },
        [this, job](std::future<bool>) {
            m_running = false;
            apply(*job);
            workOff();
        });
}

void SmartAlbums::apply(Job& job)
{
    if (job.epoch != m_epoch)
        return;
    // Unless a set was changed meanwhile, each re-tested one is what the pass made of it.
    const bool setsAsPassed = job.setChanges == m_setChanges;
    std::set<std::int64_t> changed;
    for (Job::Entry& entry : job.entries) {
        // Let go of the pass's view of the members first, so changing them copies nothing.
        entry.before = ItemSelection();
        const Album* album = m_tree.album(entry.albumID);
        if (!album || !album->isSmart())
            continue;
        if (job.stale) {
            if (entry.full)
                queue(entry.albumID, true, nullptr);
            for (const RowBatch& batch : entry.batches)
                queue(entry.albumID, false, batch);
            continue;
        }
        if (entry.full) {
            const auto found = m_cache.find(entry.albumID);
            if (found == m_cache.end() || !(found->second == entry.members)) {
                m_cache.insert_or_assign(entry.albumID, std::move(entry.members));
                changed.insert(entry.albumID);
            }
            continue;
        }
        const auto found = m_cache.find(entry.albumID);
        if (found == m_cache.end()) {
            queue(entry.albumID, true, nullptr);
            continue;
        }
        if (entry.verdicts.empty())
            continue;
        if (setsAsPassed && job.makesSets) {
            found->second = std::move(entry.members);
            changed.insert(entry.albumID);
        } else if (applySmartVerdicts(found->second, entry.verdicts)) {
            changed.insert(entry.albumID);
        }
    }
    refreshAlbumItemCounts();
    if (!changed.empty())
        Q_EMIT membersChanged(changed);
}

} // namespace Trovella
