#pragma once

// Folder watching: every minute or every five minutes the session looks into the folders of the
// watched sources for media files the catalogue does not hold yet and that the source's import
// criteria admit, publishes their number per source (the sources panel's badge), and queues the
// import of the source's folder itself where the source asks for automatic import (once per file
// and opened catalogue).
//
// One loop per session, at the shortest interval in use: a tick at once, then a pause of that
// interval after each tick. A tick checks the sources whose own interval has passed since their
// last check, one after another; the folder scan and the filtering run off the main thread, and a
// tick whose catalogue was closed or replaced, or whose loop was stopped, publishes nothing more.
// Where the kernel can tell (inotify, local file systems), a source whose folders saw no change
// since its last completed check, while the catalogue's items stayed the same, keeps its count
// without a new scan; network volumes, sources with more folders than the watches left, and a
// kernel without inotify are scanned on every due tick, as the pause gives them.
//
// Thread affinity: GUI thread only. Owner: the catalogue session; destroying it stops the loop
// and drops whatever a running tick would still deliver.

#include "ItemRow.h"

#include "app/model/ImportCriteria.h"
#include "app/model/WatchInterval.h"

#include "Branwick/Date.h"
#include "Branwick/ScannedFile.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Trovella {

class FolderChangeMonitor;
class ImportJobs;
class JobQueue;
class SessionClock;
class SessionState;
class SourceAccess;

class FolderWatcher : public QObject {
    Q_OBJECT

public:
    // The checks wait while a job runs in the queue; automatic imports are queued through the imports.
    FolderWatcher(SessionState& state, JobQueue& jobs, SourceAccess& access, ImportJobs& imports, SessionClock& clock,
        QObject* parent = nullptr);
    ~FolderWatcher() override;

    // New files found by each source's last check; a source has an entry only while it is above 0.
    const std::map<std::int64_t, int>& newFileCounts() const { return m_newFileCounts; }
    // When each source's last completed scan ended; a source without an entry is due at once.
    const std::map<std::int64_t, Branwick::Date>& lastWatchCheck() const { return m_lastWatchCheck; }
    // The paths (links resolved, NFC) of every file whose automatic import has been queued.
    const QSet<QString>& autoImportAttempted() const { return m_autoImportAttempted; }
    // The pause of the running loop in seconds; none while no loop runs.
    std::optional<int> loopInterval() const;
    bool isTickRunning() const { return m_ticksRunning > 0; }

    // Stops the running loop and starts one at the shortest interval in use, when any source is watched.
    void restartFolderWatching();
    // Stops the loop; a running tick publishes nothing more.
    void stop();
    // The catalogue was read again from its store: the counts go and watching starts over.
    void catalogueReloaded();
    // The window turns to another catalogue: the loop stops and every record of this one goes.
    void resetForNewCatalogue();
    // Drops the source's count and its last check, so the next tick looks at it again.
    void forgetSource(std::int64_t rootID);
    void removeCount(std::int64_t rootID);

    // One tick; done runs when it has ended (also when it did nothing).
    void checkWatchedRoots(std::function<void()> done = {});

    // Hands the source's folder to the import queue (the whole folder: the import skips what is
    // known and tombstoned) and returns true; false, queueing nothing, while the catalogue is locked
    // or thumbnails are regenerated, for an unknown source, and when its folder is not there.
    bool importNewFiles(std::int64_t rootID, bool intoActiveAlbum);

    // --- The rules, as pure functions ---
    // The shortest interval in seconds among the watched sources; none when none is watched.
    static std::optional<int> shortestWatchInterval(const std::map<std::int64_t, WatchInterval>& intervals);
    // The watched sources due at now, ascending: never checked, or at least their interval ago.
    static std::vector<std::int64_t> rootsDueForWatchCheck(Branwick::Date now,
        const std::map<std::int64_t, Branwick::Date>& lastCheck,
        const std::map<std::int64_t, WatchInterval>& intervals);
    // The scanned files that are new (their relative path not known, their path not tombstoned)
    // and that the criteria admit, in scan order.
    static std::vector<Branwick::ScannedFile> newFilesPassingCriteria(const std::vector<Branwick::ScannedFile>& scanned,
        const QSet<QString>& knownPaths, const QSet<QString>& tombstones,
        const std::optional<ImportCriteria>& criteria);

Q_SIGNALS:
    void newFileCountsChanged();

private:
    struct Loop;
    struct Tick;

    void startTick(const std::shared_ptr<Loop>& loop);
    void checkNext(const std::shared_ptr<Tick>& tick);
    void publish(
        const std::shared_ptr<Tick>& tick, std::int64_t rootID, const std::vector<Branwick::ScannedFile>& files);
    void endTick(const std::shared_ptr<Tick>& tick);
    bool tickGoesOn(const std::shared_ptr<Tick>& tick, std::int64_t rootID) const;
    void setCount(std::int64_t rootID, std::optional<int> count);
    std::map<std::int64_t, WatchInterval> intervals() const;

    SessionState& m_state;
    JobQueue& m_jobs;
    SourceAccess& m_access;
    ImportJobs& m_imports;
    SessionClock& m_clock;
    std::map<std::int64_t, int> m_newFileCounts;
    std::map<std::int64_t, Branwick::Date> m_lastWatchCheck;
    QSet<QString> m_autoImportAttempted;
    std::shared_ptr<Loop> m_loop;
    int m_ticksRunning = 0; // an old loop's tick may still end after a restart
    // What each source's last completed scan saw: the items' generation and its result.
    struct Seen {
        std::uint64_t itemsGeneration = 0;
        std::optional<ImportCriteria> criteria;
        std::vector<Branwick::ScannedFile> newFiles;
    };
    std::map<std::int64_t, Seen> m_seen;
    std::unique_ptr<FolderChangeMonitor> m_changes;
};

} // namespace Trovella
