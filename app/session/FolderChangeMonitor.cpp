/*
 * Keeps a "changed" flag per source and a table from inotify watch descriptor to the sources that
 * use it. follow() compares the wanted folders with the present sources and calls unwatchSource
 * and watchSource for the differences; watchSource has a pool thread add the watches, and its
 * completion enters them in the table or turns the source to polling. From then on readEvents
 * drains the descriptor, looks up each event's sources and raises their flags, while changedSince
 * reads a flag and markSeen lowers it. The tables are touched on the GUI thread alone; a running
 * walk shares just the descriptor and the source's stopped flag with it.
 */
#include "FolderChangeMonitor.h"

#include "BackgroundTask.h"
#include "CatalogueSession.h"

#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace Trovella {

namespace {

// IN_CLOSE_WRITE stands in for IN_MODIFY, so a long copy raises its event when the writer closes
// the file and not at every write. The last three are not events but conditions on the watch:
// directories only, no following of a link, and no events for files already unlinked but still
// open.
constexpr std::uint32_t eventMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// What a walk hands back to the GUI thread. With overBudget set, watches holds just the part added
// before the walk gave up.
struct Walk {
    std::vector<std::pair<int, QString>> watches; // descriptor, folder
    bool overBudget = false;
};

// Adds a watch on folder and every folder below it (hidden ones and links left out), at most
// allowance of them; over that, or when the system refuses for want of watches, the walk gives up
// and says so (the watches it added stay for the caller to take back).
Walk addWatches(int fd, const QString& folder, long allowance, const std::atomic<bool>& stopped)
{
    Walk walk;
    auto add = [&](const QString& path) {
        // Checked before the watch is added, so an allowance of 0 gives up on the first folder
        // without asking the system.
        if (long(walk.watches.size()) >= allowance) {
            walk.overBudget = true;
            return false;
        }
        // inotify returns the descriptor it already has when the same folder is watched twice on
        // one fd. Two sources with one inside the other therefore share descriptors, which is why
        // the monitor keeps a set of sources for each.
        const int wd = inotify_add_watch(fd, QFile::encodeName(path).constData(), eventMask);
        if (wd < 0) {
            if (errno == ENOSPC) {
                walk.overBudget = true;
                return false;
            }
            return true; // a folder gone or unreadable meanwhile
        }
        walk.watches.emplace_back(wd, path);
        return true;
    };
    // The iterator yields only what lies below folder, so folder itself is added first.
    if (!add(folder))
        return walk;
    QDirIterator folders(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    // A stopped walk returns a partial list without setting overBudget. That is no problem for the
    // caller: stopped is set only when the source has been dropped or the monitor is going away,
    // and the list is then not taken over.
    while (folders.hasNext() && !stopped) {
        if (!add(folders.next()))
            break;
    }
    return walk;
}

} // namespace

// State of one source, held by shared_ptr because a walk on the pool reads stopped after the
// source may have left m_sources. Only stopped is atomic; the other fields belong to the GUI
// thread.
struct FolderChangeMonitor::Source {
    QString folder;
    enum class State { pending, watching, polling } state = State::pending;
    // Starts true so that the first look at a source is a scan.
    bool changed = true;
    bool rewalk = false; // a walk runs and a folder came in meanwhile
    std::vector<int> watches;
    std::atomic<bool> stopped { false };
};

// Half of what the system allows this user: other programs watch folders too.
long FolderChangeMonitor::defaultBudget()
{
    // A limit of 65536 gives a budget of 32768. When the file cannot be read or holds no positive
    // number, the fixed value at the end is used.
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (limit.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const long value = limit.readAll().trimmed().toLong(&ok);
        if (ok && value > 0)
            return value / 2;
    }
    return 4096;
}

FolderChangeMonitor::FolderChangeMonitor(long budget, QObject* parent)
    : QObject(parent)
    , m_budget(budget)
{
    // Non-blocking, because readEvents reads until nothing is left and would otherwise hang the
    // GUI thread on the last read.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(sessionLog, "[watch] inotify is not available; watched folders are scanned at every check");
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderChangeMonitor::readEvents);
}

FolderChangeMonitor::~FolderChangeMonitor()
{
    // Lets walks still running on the pool end at their next folder instead of going through the
    // rest of the tree.
    for (auto& [id, source] : m_sources)
        source->stopped = true;
    // Closing the descriptor takes every watch with it; a walk still running adds to nothing.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderChangeMonitor::isNetworkFileSystem(const QString& path)
{
    struct statfs info;
    // A path that cannot be examined counts as local, so watchSource goes on to walk it.
    if (statfs(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969: // NFS
    case 0x517B: // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE
    case 0x5346414F: // AFS
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x73757245: // Coda
    case 0x47504653: // GPFS
        return true;
    default:
        return false;
    }
}

long FolderChangeMonitor::watchCount() const
{
    return long(m_sourcesOfWatch.size());
}

bool FolderChangeMonitor::isWatching(std::int64_t rootID) const
{
    const auto source = m_sources.find(rootID);
    return source != m_sources.end() && source->second->state == Source::State::watching;
}

bool FolderChangeMonitor::isPolling(std::int64_t rootID) const
{
    const auto source = m_sources.find(rootID);
    return source != m_sources.end() && source->second->state == Source::State::polling;
}

bool FolderChangeMonitor::changedSince(std::int64_t rootID) const
{
    const auto source = m_sources.find(rootID);
    // An unknown, pending or polling source has no complete set of watches, so its flag proves
    // nothing and the answer is "changed".
    if (source == m_sources.end() || source->second->state != Source::State::watching)
        return true;
    return source->second->changed;
}

// Does nothing unless the source is watched: a pending source must keep its flag until its watches
// stand and one scan has been made after that.
void FolderChangeMonitor::markSeen(std::int64_t rootID)
{
    const auto source = m_sources.find(rootID);
    if (source != m_sources.end() && source->second->state == Source::State::watching && !source->second->rewalk)
        source->second->changed = false;
}

void FolderChangeMonitor::follow(const std::map<std::int64_t, QString>& folders)
{
    // Collected first, since unwatchSource erases from m_sources and would break the loop over it.
    // A source whose folder path differs counts as gone here and is added again with the new path
    // by the second loop.
    std::vector<std::int64_t> gone;
    for (const auto& [id, source] : m_sources) {
        const auto wanted = folders.find(id);
        if (wanted == folders.end() || wanted->second != source->folder)
            gone.push_back(id);
    }
    for (std::int64_t id : gone)
        unwatchSource(id);
    for (const auto& [id, folder] : folders) {
        if (!m_sources.contains(id))
            watchSource(id, folder);
    }
}

void FolderChangeMonitor::unwatchSource(std::int64_t rootID)
{
    const auto found = m_sources.find(rootID);
    if (found == m_sources.end())
        return;
    // This copy keeps the Source alive past the erase, for the loop over its watches below.
    const std::shared_ptr<Source> source = found->second;
    source->stopped = true;
    m_sources.erase(found);
    for (int wd : source->watches) {
        auto users = m_sourcesOfWatch.find(wd);
        // The entry may be gone already: readEvents drops it when the kernel reports that the
        // watch has ended.
        if (users == m_sourcesOfWatch.end())
            continue;
        users->second.erase(rootID);
        // The watch goes back to the system with its last user. If descriptor 7 serves sources 1
        // and 2, unwatching 1 leaves {2} and the watch stays; unwatching 2 then removes it.
        if (users->second.empty()) {
            m_sourcesOfWatch.erase(users);
            inotify_rm_watch(m_fd, wd);
        }
    }
}

// Registers the source at once as pending, so changedSince answers "changed" while the walk runs,
// and settles its state when the walk returns. Without inotify or on a network volume it becomes
// polling straight away and no walk starts.
void FolderChangeMonitor::watchSource(std::int64_t rootID, const QString& folder)
{
    auto source = std::make_shared<Source>();
    source->folder = folder;
    m_sources[rootID] = source;
    if (m_fd < 0) {
        source->state = Source::State::polling;
        return;
    }
    if (isNetworkFileSystem(folder)) {
        qCInfo(sessionLog, "[watch] root %lld is on a network volume; its folder is scanned at every check",
            static_cast<long long>(rootID));
        source->state = Source::State::polling;
        return;
    }
    // With a budget of 4096 and 4000 folders watched, this walk may add 96. The lower bound of 0
    // covers a count already over the budget.
    const long allowance = std::max(0L, m_budget - watchCount());
    QPointer<FolderChangeMonitor> self(this);
    runDetached<Walk>(
        this, [fd = m_fd, folder, allowance, source] { return addWatches(fd, folder, allowance, source->stopped); },
        [self, rootID, source, allowance](std::future<Walk> walked) {
            Walk walk = walked.get();
            if (!self)
                return;
            const auto current = self->m_sources.find(rootID);
            // Comparing the pointer and not just the id matters: the source may have been dropped
            // and followed again during the walk, and the new Source under the same id has a walk
            // of its own.
            const bool wanted = current != self->m_sources.end() && current->second == source;
            if (!wanted || walk.overBudget) {
                // Watches no source uses go back to the system.
                for (const auto& [wd, path] : walk.watches) {
                    if (!self->m_sourcesOfWatch.contains(wd))
                        inotify_rm_watch(self->m_fd, wd);
                }
                if (wanted) {
                    qCInfo(sessionLog,
                        "[watch] root %lld has more folders than the %ld inotify watches left; its folder is "
                        "scanned at every check",
                        static_cast<long long>(rootID), allowance);
                    source->state = Source::State::polling;
                }
                return;
            }
            for (const auto& [wd, path] : walk.watches) {
                // Only now can events reach the source, since readEvents skips descriptors that
                // are not in this table.
                self->m_sourcesOfWatch[wd].insert(rootID);
                source->watches.push_back(wd);
            }
            source->state = Source::State::watching;
            source->changed = true; // what happened before the watches stood is not known
            if (std::exchange(source->rewalk, false)) {
                const QString folder = source->folder;
                self->unwatchSource(rootID);
                self->watchSource(rootID, folder);
            }
        });
}

void FolderChangeMonitor::markAllChanged()
{
    for (auto& [id, source] : m_sources)
        source->changed = true;
}

// Drains the queue, raises the flags, and only then rebuilds the watches of sources that gained a
// folder.
void FolderChangeMonitor::readEvents()
{
    // Room for 16 events with the longest possible name. The alignment is needed because the bytes
    // are read in place as inotify_event.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    // A set, so that a whole tree copied in, with many new folders reported, costs each source one
    // new walk per drain. The walks wait until the loop is over because unwatchSource changes the
    // table the loop is reading.
    std::set<std::int64_t> refresh;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // An event is followed by len bytes of name, padding included, so the next one starts
            // after both.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // Must come before the lookup: an overflow event carries descriptor -1 and belongs to
            // no watch. Events were lost, so every source counts as changed.
            if (event->mask & IN_Q_OVERFLOW) {
                markAllChanged();
                continue;
            }
            const auto users = m_sourcesOfWatch.find(event->wd);
            if (users == m_sourcesOfWatch.end())
                continue;
            for (std::int64_t id : users->second) {
                if (const auto source = m_sources.find(id); source != m_sources.end()) {
                    source->second->changed = true;
                    // A folder that came in brings folders of its own: they are watched anew.
                    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)))
                        refresh.insert(id);
                }
            }
            // The kernel has already removed this watch (its folder was deleted or unmounted), so
            // the entry is dropped without inotify_rm_watch. It comes after the loop over users,
            // which this erase invalidates.
            if (event->mask & IN_IGNORED)
                m_sourcesOfWatch.erase(users);
        }
    }
    for (std::int64_t id : refresh) {
        const auto found = m_sources.find(id);
        if (found == m_sources.end())
            continue;
        const std::shared_ptr<Source> source = found->second;
        if (source->state == Source::State::pending) {
            source->rewalk = true;
            continue;
        }
        if (source->state != Source::State::watching)
            continue;
        // Copied before unwatchSource drops the source from m_sources. The new Source starts as
        // pending and changed, so the next look scans.
        const QString folder = source->folder;
        unwatchSource(id);
        watchSource(id, folder);
    }
}

} // namespace Trovella
