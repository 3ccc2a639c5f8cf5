#pragma once

// Tells the folder watcher whether anything changed in a source's folders since its last look,
// through inotify: one watch per folder of each watched source, set up off the main thread, its
// events read on the main thread. Where the monitor cannot tell, it answers "changed", so the
// source is scanned as plain polling would: a kernel without inotify, a network volume (changes
// made by other machines raise no events), a source with more folders than the watches left in
// the system's limit (each such fallback is logged once), a new folder whose watches are still
// being added, and a lost event queue.
//
// Thread affinity: GUI thread only; folder walks run on the thread pool and add their watches there.
// Owner: the folder watcher.

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

class QSocketNotifier;

namespace Trovella {

class FolderChangeMonitor : public QObject {
    Q_OBJECT

public:
    // Half of the system's limit of inotify watches, leaving the rest to other programs.
    static long defaultBudget();

    // All sources together watch at most budget folders.
    explicit FolderChangeMonitor(long budget = defaultBudget(), QObject* parent = nullptr);
    ~FolderChangeMonitor() override;

    // Whether the kernel offers inotify to this process.
    bool available() const { return m_fd >= 0; }
    // Watches the folder of each of these sources (source id → folder path), dropping the others.
    void follow(const std::map<std::int64_t, QString>& folders);
    // False only when the source is watched and nothing changed under its folder since markSeen.
    bool changedSince(std::int64_t rootID) const;
    // A look at the source begins: changes from now on count as after it.
    void markSeen(std::int64_t rootID);
    long watchCount() const;
    // Whether the source's folders are all watched.
    bool isWatching(std::int64_t rootID) const;
    // Whether the monitor gave up on the source's folders (more than the budget left), so every
    // look at it is a scan.
    bool isPolling(std::int64_t rootID) const;

    // The file system types whose changes inotify does not see (network and FUSE volumes).
    static bool isNetworkFileSystem(const QString& path);

private:
    struct Source;
    void readEvents();
    void watchSource(std::int64_t rootID, const QString& folder);
    void unwatchSource(std::int64_t rootID);
    void markAllChanged();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    long m_budget = 0;
    std::map<std::int64_t, std::shared_ptr<Source>> m_sources;
    std::map<int, std::set<std::int64_t>> m_sourcesOfWatch; // watch descriptor → sources
};

} // namespace Trovella
