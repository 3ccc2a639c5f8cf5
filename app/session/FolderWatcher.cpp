/*
 * Looks into the watched source folders at intervals and either reports the number of new files or
 * queues their import. restartFolderWatching starts a Loop, whose ticks run through
 * checkWatchedRoots: it picks the sources that are due, reads the removed paths from the store,
 * and checkNext then takes the sources one after the other, each compared on a pool thread by
 * lookIntoSource and settled by publish. Whatever way a tick ends, it goes through endTick, whose
 * callback sets the alarm for the next. Since any callback may arrive after a stop, a catalogue
 * change or the watcher's end, each tests for these before it goes on.
 */
#include "FolderWatcher.h"

#include "BackgroundTask.h"
#include "FolderChangeMonitor.h"
#include "ImportJobs.h"
#include "ItemLibrary.h"
#include "JobQueue.h"
#include "SessionClock.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "SourceAccess.h"

#include "app/import/ImportPipeline.h"

#include "Branwick/FolderScanner.h"

#include <QFileInfo>
#include <QPointer>

namespace Trovella {

namespace {

// The interval's raw value is its length in seconds.
int seconds(WatchInterval interval)
{
    return rawValue(interval);
}

// What looking into one source's folder found.
struct SourceLook {
    // Only scanned leads to a published result. For the others checkNext moves on without noting a
    // check time, so such a source is due again at the next tick.
    enum class Outcome { noItems, singleFile, notAFolder, scanned };
    Outcome outcome = Outcome::noItems;
    std::vector<Branwick::ScannedFile> newFiles;
};

// The source's catalogued items and its folder, compared off the main thread.
SourceLook lookIntoSource(const ItemLibrary& library, const std::vector<Row>& rows, std::int64_t rootID,
    const QString& folder, const QSet<QString>& nested, const QSet<QString>& tombstones,
    const std::optional<ImportCriteria>& criteria, bool scan, const std::vector<Branwick::ScannedFile>& seenNewFiles)
{
    SourceLook look;
    QSet<QString> known;
    bool single = false;
    // One pass over the rows gathers the known paths of this source and notes whether it holds a
    // loose file.
    readRowsInSlices(
        library, rows,
        [&](Row row) {
            if (library.rootIDs()[row] != rootID)
                return;
            if (library.flags()[row] & ItemFlag::looseFile)
                single = true;
            known.insert(library.relativePath(row));
        },
        [] { return true; });
    // A source without catalogued items is left alone; otherwise every file in its folder would
    // count as new.
    if (known.isEmpty())
        return look;
    if (single) {
        look.outcome = SourceLook::Outcome::singleFile;
        return look;
    }
    // Asked before the scan, so that a folder that is missing is not mistaken for one without new
    // files.
    if (!QFileInfo(folder).isDir()) {
        look.outcome = SourceLook::Outcome::notAFolder;
        return look;
    }
    look.outcome = SourceLook::Outcome::scanned;
    // Without a scan the files of the last look are handed on unchanged, so the caller treats both
    // cases alike.
    look.newFiles = scan ? FolderWatcher::newFilesPassingCriteria(
                        Branwick::FolderScanner::scan(folder, true, nested), known, tombstones, criteria)
                         : seenNewFiles;
    return look;
}

} // namespace

// Held by the watcher and by the callbacks of its ticks. stop() lets go of it, but the callbacks
// still see cancelled through their own pointer, and so a loop started later is not confused with
// this one.
struct FolderWatcher::Loop {
    int interval = 0;
    bool cancelled = false;
    std::unique_ptr<SessionClock::Alarm> alarm;
};

// What one round of checks carries from callback to callback. store is the one it began with, to
// notice a change of catalogue; next is the index in due of the source to take next.
struct FolderWatcher::Tick {
    std::shared_ptr<Loop> loop;
    std::shared_ptr<CatalogueStore> store;
    std::vector<std::int64_t> due;
    std::size_t next = 0;
    QSet<QString> tombstones;
    // Whether this tick was added to m_ticksRunning, so that endTick takes back only what was
    // counted.
    bool counted = false;
    std::vector<std::function<void()>> done;
};

// The change monitor has both a unique_ptr and a Qt parent. The member goes first at destruction
// and then leaves its parent's list of children, so it is deleted once.
FolderWatcher::FolderWatcher(SessionState& state, JobQueue& jobs, SourceAccess& access, ImportJobs& imports,
    SessionClock& clock, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_jobs(jobs)
    , m_access(access)
    , m_imports(imports)
    , m_clock(clock)
    , m_changes(std::make_unique<FolderChangeMonitor>(FolderChangeMonitor::defaultBudget(), this))
{
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

std::optional<int> FolderWatcher::loopInterval() const
{
    if (!m_loop)
        return std::nullopt;
    return m_loop->interval;
}

std::map<std::int64_t, WatchInterval> FolderWatcher::intervals() const
{
    std::map<std::int64_t, WatchInterval> all;
    for (const auto& [id, root] : m_state.rootsByID())
        all.emplace(id, root.watchInterval);
    return all;
}

// The loop runs at this pace for all sources: with intervals of 300 and 60 seconds it rings every
// 60, and rootsDueForWatchCheck holds the slower source back until its own time has come. None
// when no source is watched.
std::optional<int> FolderWatcher::shortestWatchInterval(const std::map<std::int64_t, WatchInterval>& intervals)
{
    std::optional<int> shortest;
    for (const auto& [id, interval] : intervals) {
        if (interval == WatchInterval::never)
            continue;
        if (!shortest || seconds(interval) < *shortest)
            shortest = seconds(interval);
    }
    return shortest;
}

std::vector<std::int64_t> FolderWatcher::rootsDueForWatchCheck(Branwick::Date now,
    const std::map<std::int64_t, Branwick::Date>& lastCheck, const std::map<std::int64_t, WatchInterval>& intervals)
{
    std::vector<std::int64_t> due;
    for (const auto& [id, interval] : intervals) {
        if (interval == WatchInterval::never)
            continue;
        const auto last = lastCheck.find(id);
        // A source never checked is due at once. With a last check at 1000 and an interval of 300
        // seconds, 1299 is too early and 1300 is due.
        if (last == lastCheck.end() || now.secondsSince1970 - last->second.secondsSince1970 >= seconds(interval))
            due.push_back(id);
    }
    return due; // the map walks the ids in ascending order
}

// Keeps the scan's order. Known files are matched by path relative to the source, removed ones by
// resolved full path, so the two sets are not interchangeable.
std::vector<Branwick::ScannedFile> FolderWatcher::newFilesPassingCriteria(
    const std::vector<Branwick::ScannedFile>& scanned, const QSet<QString>& knownPaths, const QSet<QString>& tombstones,
    const std::optional<ImportCriteria>& criteria)
{
    std::vector<Branwick::ScannedFile> kept;
    for (const Branwick::ScannedFile& file : scanned) {
        if (knownPaths.contains(file.relativePath))
            continue;
        // The path is resolved only when there are removed paths to compare it with.
        if (!tombstones.isEmpty() && tombstones.contains(ImportPipeline::resolvedPath(file.url)))
            continue;
        if (criteria && !criteria->admits(file))
            continue;
        kept.push_back(file);
    }
    return kept;
}

// --- The loop ---

void FolderWatcher::stop()
{
    if (!m_loop)
        return;
    // Set before the pointer is dropped: a tick still in progress holds the Loop itself and learns
    // from this flag that it must not set another alarm.
    m_loop->cancelled = true;
    m_loop->alarm.reset();
    m_loop.reset();
}

// To be called whenever sources or intervals change: it replaces the running loop, and the first
// tick starts at once instead of after one interval. Check times are kept, so a source looked at a
// moment ago is not due again because of it.
void FolderWatcher::restartFolderWatching()
{
    stop();
    const std::map<std::int64_t, WatchInterval> all = intervals();
    // The change monitor follows the watched sources.
    std::map<std::int64_t, QString> watched;
    for (const auto& [id, interval] : all) {
        if (interval == WatchInterval::never)
            continue;
        // A source without a reachable folder is not followed; checkNext skips it as well.
        if (const std::optional<QString> folder = m_access.folderURL(id))
            watched.emplace(id, *folder);
    }
    // Comes before the early return, so that the monitor gives back its watches when the last
    // watched source is gone.
    m_changes->follow(watched);
    const std::optional<int> shortest = shortestWatchInterval(all);
    if (!shortest)
        return;
    m_loop = std::make_shared<Loop>();
    m_loop->interval = *shortest;
    startTick(m_loop);
}

void FolderWatcher::startTick(const std::shared_ptr<Loop>& loop)
{
    if (loop->cancelled)
        return;
    QPointer<FolderWatcher> self(this);
    // The alarm is set only when the tick has ended, so ticks of one loop do not overlap; a tick
    // that takes 20 seconds at an interval of 60 puts the next one 80 seconds after its start.
    checkWatchedRoots([self, loop] {
        if (!self || loop->cancelled)
            return;
        loop->alarm = self->m_clock.after(std::chrono::seconds(loop->interval), [self, loop] {
            // Queued: the tick replaces the alarm that is ringing now.
            if (self && !loop->cancelled)
                QMetaObject::invokeMethod(
                    self,
                    [self, loop] {
                        if (self && !loop->cancelled)
                            self->startTick(loop);
                    },
                    Qt::QueuedConnection);
        });
    });
}

// Unlike resetForNewCatalogue this keeps the check times and last results, and drops only the
// counts shown.
void FolderWatcher::catalogueReloaded()
{
    if (!m_newFileCounts.empty()) {
        m_newFileCounts.clear();
        Q_EMIT newFileCountsChanged();
    }
    restartFolderWatching();
}

void FolderWatcher::resetForNewCatalogue()
{
    // The loop is stopped before the state is cleared. Ids may mean other sources in the next
    // catalogue, so nothing stored by id may survive.
    stop();
    m_changes->follow({});
    m_lastWatchCheck.clear();
    m_autoImportAttempted.clear();
    m_seen.clear();
    if (!m_newFileCounts.empty()) {
        m_newFileCounts.clear();
        Q_EMIT newFileCountsChanged();
    }
}

// m_autoImportAttempted is keyed by path and not by source, so it stays as it is.
void FolderWatcher::forgetSource(std::int64_t rootID)
{
    removeCount(rootID);
    m_lastWatchCheck.erase(rootID);
    m_seen.erase(rootID);
}

void FolderWatcher::removeCount(std::int64_t rootID)
{
    setCount(rootID, std::nullopt);
}

// No count removes the entry. The signal goes out only when the map really changes; setting the
// same number again is silent.
void FolderWatcher::setCount(std::int64_t rootID, std::optional<int> count)
{
    const auto found = m_newFileCounts.find(rootID);
    if (!count) {
        if (found == m_newFileCounts.end())
            return;
        m_newFileCounts.erase(found);
    } else {
        if (found != m_newFileCounts.end() && found->second == *count)
            return;
        m_newFileCounts[rootID] = *count;
    }
    Q_EMIT newFileCountsChanged();
}

// --- A tick ---

void FolderWatcher::checkWatchedRoots(std::function<void()> done)
{
    // done goes into the tick first, so the early exits below call it too and the loop gets its
    // next alarm even when nothing was checked.
    auto tick = std::make_shared<Tick>();
    tick->done.push_back(std::move(done));
    tick->loop = m_loop;
    tick->store = m_state.store();
    // While the catalogue is locked or a job runs, the whole round is skipped. No check time is
    // noted, so the sources stay due.
    if (!tick->store || m_state.isLocked() || m_jobs.hasRunningJob()) {
        endTick(tick);
        return;
    }
    tick->due = rootsDueForWatchCheck(m_clock.now(), m_lastWatchCheck, intervals());
    if (tick->due.empty()) {
        endTick(tick);
        return;
    }
    ++m_ticksRunning;
    tick->counted = true;
    QPointer<FolderWatcher> self(this);
    tick->store->post([](CatalogueStore& s) { return s.loadRemovedPaths(); }, this,
        [self, tick](std::future<QSet<QString>> read) {
            if (!self)
                return;
            try {
                tick->tombstones = read.get();
            } catch (...) {
                self->endTick(tick); // tried again at the next tick
                return;
            }
            // Another catalogue was opened during the read: these removed paths and due ids belong
            // to the old one.
            if (self->m_state.store() != tick->store) {
                self->endTick(tick);
                return;
            }
            self->checkNext(tick);
        });
}

// A tick started outside a loop has no Loop and cannot be cancelled that way; the store and the
// source are checked in either case.
bool FolderWatcher::tickGoesOn(const std::shared_ptr<Tick>& tick, std::int64_t rootID) const
{
    const bool stopped = tick->loop ? tick->loop->cancelled : false;
    return !stopped && m_state.store() == tick->store && m_state.rootsByID().contains(rootID);
}

// Starts at most one look and returns; its completion calls this again, so sources are handled one
// by one. Sources that are gone, offline or without a folder are passed over in the loop, and the
// tick ends when none are left.
void FolderWatcher::checkNext(const std::shared_ptr<Tick>& tick)
{
    while (tick->next < tick->due.size()) {
        const std::int64_t rootID = tick->due[tick->next++];
        const auto root = m_state.rootsByID().find(rootID);
        if (root == m_state.rootsByID().end())
            continue;
        if (m_access.offlineRootIDs().contains(rootID))
            continue;
        const std::optional<QString> folder = m_access.folderURL(rootID);
        if (!folder)
            continue;
        // Read before the look starts. If the catalogue changes meanwhile, the result is stored
        // under the old number and the next check scans again.
        const std::uint64_t generation = m_state.itemsGeneration();
        const auto seen = m_seen.find(rootID);
        // Nothing moved in the folder and nothing changed in the catalogue: the last result stands.
        const bool scan = seen == m_seen.end() || seen->second.itemsGeneration != generation
            || seen->second.criteria != root->second.criteria || m_changes->changedSince(rootID);
        // After changedSince, which needs the old flag, and before the scan starts: a file that
        // arrives during the scan raises the flag again and is found at the next check, even if
        // this scan missed it.
        m_changes->markSeen(rootID);
        const QSet<QString> nested = m_access.nestedRootPaths(*folder, rootID);
        QPointer<FolderWatcher> self(this);
        runDetached<SourceLook>(
            this,
            [library = m_state.sharedLibrary(), rows = m_state.itemRows(), rootID, folder = *folder, nested,
                tombstones = tick->tombstones, criteria = root->second.criteria, scan,
                seenFiles = seen == m_seen.end() ? std::vector<Branwick::ScannedFile>() : seen->second.newFiles] {
                return lookIntoSource(*library, rows, rootID, folder, nested, tombstones, criteria, scan, seenFiles);
            },
            [self, tick, rootID, generation, criteria = root->second.criteria](std::future<SourceLook> looked) {
                if (!self)
                    return;
                const SourceLook look = looked.get();
                if (look.outcome != SourceLook::Outcome::scanned) {
                    self->checkNext(tick);
                    return;
                }
                if (!self->tickGoesOn(tick, rootID)) {
                    self->endTick(tick);
                    return;
                }
                // The interval counts from the end of the look, not its start.
                self->m_lastWatchCheck[rootID] = self->m_clock.now();
                // Stored together with the generation and criteria it was made for; checkNext
                // reuses the files only while both still match.
                self->m_seen[rootID] = Seen { generation, criteria, look.newFiles };
                self->publish(tick, rootID, look.newFiles);
            });
        return;
    }
    endTick(tick);
}

// Settles one source: an automatic import if the source asks for it, otherwise the count of new
// files. Each path ends in exactly one of checkNext and endTick; without that the tick would never
// finish and no further alarm would be set.
void FolderWatcher::publish(
    const std::shared_ptr<Tick>& tick, std::int64_t rootID, const std::vector<Branwick::ScannedFile>& files)
{
    const auto root = m_state.rootsByID().find(rootID);
    if (root != m_state.rootsByID().end() && root->second.autoImportsNewFiles) {
        QStringList candidates;
        for (const Branwick::ScannedFile& file : files) {
            const QString path = ImportPipeline::resolvedPath(file.url);
            // A file whose import was tried but which still is not in the catalogue turns up as
            // new at each check. Remembering the path keeps it from being queued again every time.
            if (!m_autoImportAttempted.contains(path))
                candidates.append(path);
        }
        if (candidates.isEmpty()) {
            removeCount(rootID);
            checkNext(tick);
            return;
        }
        if (importNewFiles(rootID, false)) {
            // Noted only once the import is queued. When importNewFiles declines, the files stay
            // candidates and are shown as a count below.
            for (const QString& path : candidates)
                m_autoImportAttempted.insert(path);
            removeCount(rootID);
            qCInfo(sessionLog, "[watch] auto-importing %ld file(s) under root %lld", long(candidates.size()),
                static_cast<long long>(rootID));
            endTick(tick); // the other due sources wait for a later tick
            return;
        }
    }
    const int count = int(files.size());
    if (count > 0) {
        const auto found = m_newFileCounts.find(rootID);
        // setCount makes the same comparison for the signal; here it keeps the log from repeating
        // an unchanged number.
        if (found == m_newFileCounts.end() || found->second != count) {
            setCount(rootID, count);
            qCInfo(sessionLog, "[watch] %ld new file(s) under root %lld", long(count), static_cast<long long>(rootID));
        }
    } else {
        removeCount(rootID);
    }
    checkNext(tick);
}

void FolderWatcher::endTick(const std::shared_ptr<Tick>& tick)
{
    // Both exchanges leave the tick empty, so ending it a second time would neither lower the
    // counter again nor call done twice.
    if (std::exchange(tick->counted, false))
        --m_ticksRunning;
    for (auto& done : std::exchange(tick->done, {})) {
        if (done)
            done();
    }
}

bool FolderWatcher::importNewFiles(std::int64_t rootID, bool intoActiveAlbum)
{
    // False means nothing was queued; publish relies on this to fall back to the count.
    if (m_state.isLocked() || m_state.isRegenerating() || !m_state.rootsByID().contains(rootID))
        return false;
    const std::optional<QString> folder = m_access.folderURL(rootID);
    // Only a folder that is there is queued; anything else would be dropped by the queue.
    if (!folder || !QFileInfo(*folder).isDir())
        return false;
    // The whole folder is queued, not the files the last look found.
    m_imports.enqueueImport({ *folder }, std::nullopt, std::nullopt, std::nullopt, intoActiveAlbum);
    return true;
}

} // namespace Trovella
