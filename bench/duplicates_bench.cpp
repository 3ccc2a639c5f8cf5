/*
 * Measures duplicate and similarity scans in a real catalogue session, and the pause when a large
 * duplicate review appears. The scan benchmark imports a folder, scans it once for the real work
 * and then repeats the scan, which must find nothing left to read; for duplicates it alternates
 * with jdupes and compares both times and sets. The review benchmark gives a synthetic catalogue
 * ready-made content hashes, so the scan has only to group, and times the way from the arriving
 * results to the painted review. Both queue work on the session and turn the event loop until it
 * is done, so they must run on the application's thread. They return an exit code, and setup
 * failures may be thrown instead.
 */
#include "duplicates_bench.h"

#include "open_bench.h"
#include "scroll_frames.h"
#include "window_bench_support.h"

#include "app/model/CatalogueStore.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/JobThread.h"
#include "app/session/ScanReviews.h"
#include "app/ui/DuplicatesReviewView.h"
#include "app/ui/MainPane.h"

#include "app/scan/ScanEntries.h"
#include "app/scan/SimilarityScanner.h"
#include "app/session/SourceAccess.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>

#include <sys/inotify.h>
#include <unistd.h>

namespace Trovella::Bench {

namespace {

// Sleeps between events: processEvents with a time limit spins, and its processor time would be
// taken from the scan's workers and counted in the scan's time.
void waitForJobs(CatalogueSession& session)
{
    // The pending list is checked as well, because a job that has just been queued, or one waiting
    // behind another, is not yet running.
    turnUntil(
        [&] {
            return !session.isImporting() && !session.jobQueue().hasRunningJob()
                && session.jobQueue().pending().empty();
        },
        std::numeric_limits<double>::infinity());
}

// Seconds from queueing the scan until the session has no work left, so the queue's own delays and
// the delivery of the results are included.
double timedScan(CatalogueSession& session, ScanKind kind)
{
    QElapsedTimer timer;
    timer.start();
    session.scanReviews().queueScan(kind);
    waitForJobs(session);
    return double(timer.nsecsElapsed()) / 1e9;
}

using FileSets = std::set<std::set<QString>>;

// Counts the opens of files in a tree by anyone, libraries included, from the kernel's
// notifications on each of its folders. Not thread-safe; the caller's thread.
class TreeOpenCounter {
public:
    // An inotify watch covers one folder and not those below it, so each folder gets its own.
    // Folders created later are not watched. Non-blocking mode lets take() stop when the queue is
    // empty instead of waiting, and close-on-exec keeps the descriptor out of the jdupes process.
    explicit TreeOpenCounter(const QString& root)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd < 0)
            throw std::runtime_error("inotify is not available");
        watch(root);
        QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext())
            watch(folders.next());
    }
    ~TreeOpenCounter() { close(m_fd); }
    // The object owns the descriptor, and a copy would close it twice.
    TreeOpenCounter(const TreeOpenCounter&) = delete;
    TreeOpenCounter& operator=(const TreeOpenCounter&) = delete;

    // The files opened since the last call; folders listed do not count.
    long take()
    {
        long opened = 0;
        // Aligned for the event structure, since the bytes are read in place through a pointer to
        // it.
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t length; (length = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The kernel has dropped events, so any count from here on could be too low, and a
                // false zero would pass as success.
                if (event->mask & IN_Q_OVERFLOW)
                    throw std::runtime_error("too many opens to count");
                if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR))
                    ++opened;
                // Events vary in length: a fixed header of 16 bytes, then len bytes of name with
                // padding. An event with len 16 is followed by the next one 32 bytes on.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opened;
    }

private:
    void watch(const QString& folder)
    {
        if (inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN) < 0)
            throw std::runtime_error("cannot watch " + folder.toStdString());
    }

    int m_fd;
};

// Repeated scans, each paired with a jdupes run when there is a reference. Medians are taken over
// these.
constexpr int rounds = 5;

// The files the scan would hash or print now: what a repeated scan must find empty.
std::size_t pendingWork(CatalogueSession& session, bool similar)
{
    // Builds the same kind of work list for the scope a scan would take now, and returns its
    // length without reading the files' content for hashing or printing.
    const std::vector<MediaItem> items = session.scanReviews().itemsInScope(session.scanReviews().currentScanScope());
    const auto [access, roots] = session.sourceAccess().rootAccessSnapshot();
    const auto resolve = [&](const MediaItem& item) { return SourceAccess::resolveItemURL(item, access, roots); };
    if (!similar)
        return ScanEntries::makeDuplicateEntries(items, resolve).entries.size();
    // Prints are kept in the store and not in the items, so they are fetched first; get() blocks
    // until the store has answered.
    const auto stored
        = session.store()->submit([](CatalogueStore& s) { return SimilarityScanner::currentPrintHashes(s); }).get();
    return ScanEntries::makeSimilarityEntries(items, stored, resolve).entries.size();
}

// Sets of byte-identical files as `jdupes -r` reports them (blank lines between sets), with the
// seconds from its start to its exit; none when it cannot run.
std::optional<std::pair<FileSets, double>> runJdupes(const QString& folder)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("jdupes"), { QStringLiteral("-r"), QStringLiteral("-q"), folder });
    // Waits without a time limit. It also fails when the program could not be started, so a
    // machine without jdupes ends here. The exit code is not looked at, only whether the process
    // ended normally.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    // Read before the output is parsed, so the time covers the process alone.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    FileSets sets;
    std::set<QString> current;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) {
            // A blank line closes a set. The output "a, b, blank, c, d" with a line break at its
            // end gives {a, b} and {c, d}: splitting after the last break yields one more empty
            // piece, which closes the final set. Blank lines in a row add nothing, as a set needs
            // two paths.
            if (current.size() > 1)
                sets.insert(current);
            current.clear();
        } else {
            current.insert(QString::fromUtf8(line));
        }
    }
    return std::pair { std::move(sets), seconds };
}

} // namespace

// With a package kept from an earlier run it does one scan and checks that no file was read;
// otherwise it imports, scans, repeats and compares. Returns 2 when the folder is not one, 1 on a
// failure, a reread or differing sets, else 0.
int runWindowScan(const QString& folder, bool similar, const QString& keptPackage, int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    if (!QFileInfo(folder).isDir()) {
        std::fprintf(stderr, "not a folder: %s\n", qUtf8Printable(folder));
        return 2;
    }
    // Declared before the session, so the session is destroyed before the folder is deleted.
    QTemporaryDir scratch;
    // Must be asked before the catalogue is created below, after which the package exists either
    // way.
    const bool keptBefore = !keptPackage.isEmpty() && QFileInfo::exists(keptPackage);
    const QString package = keptPackage.isEmpty() ? scratch.filePath(QStringLiteral("Scan.trovella"))
                                                  : QFileInfo(keptPackage).absoluteFilePath();
    // Creates the catalogue only. The returned store is dropped at the end of the statement,
    // before the session opens the same package.
    if (!keptBefore)
        CatalogueStore::open(package + QStringLiteral("/catalog.sqlite"));
    CatalogueSession session(SessionServices {});
    if (!CatalogueSession::reserveCatalogueForOpening(package))
        return 1;
    bool opened = false;
    session.openCatalogue(package, false, [&] { opened = true; });
    // The flag says only that the callback has run; whether there is a catalogue is seen from the
    // store just after.
    turnUntil([&] { return opened; }, std::numeric_limits<double>::infinity());
    if (!session.store()) {
        std::fprintf(stderr, "the scratch catalogue did not open\n");
        return 1;
    }

    const ScanKind kind = similar ? ScanKind::similarImages : ScanKind::duplicates;
    // Absolute, so that jdupes prints absolute paths, which can be compared with the resolved
    // paths of the items.
    const QString root = QFileInfo(folder).absoluteFilePath();
    if (keptBefore) {
        // The catalogue a run before made, opened in a process of its own: one scan, which a timer
        // outside compares with the reference's whole process.
        TreeOpenCounter opens(root);
        const double seconds = timedScan(session, kind);
        const long opened = opens.take();
        const std::size_t pending = pendingWork(session, similar);
        std::printf("# %zu items; scan of the kept catalogue %.4f s; %zu files left to %s; %ld opens of the tree's "
                    "files\n",
            session.itemCount(), seconds, pending, similar ? "print" : "hash", opened);
        if (session.lastErrorMessage()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(*session.lastErrorMessage()));
            return 1;
        }
        // Both must be zero: pending tells what a further scan would read, opens what this one
        // did.
        return pending == 0 && opened == 0 ? 0 : 1;
    }

    QElapsedTimer timer;
    timer.start();
    session.importJobs().enqueueImport(
        { QFileInfo(folder).absoluteFilePath() }, std::nullopt, std::nullopt, std::nullopt, false);
    waitForJobs(session);
    const double importSeconds = double(timer.nsecsElapsed()) / 1e9;

    const double scanSeconds = timedScan(session, kind);
    // Nothing changed since: every hash or print is stored, so the scan must find no file to read.
    const std::size_t pending = pendingWork(session, similar);
    // Taken in turn with the reference, so that a drift of the machine's speed touches both alike.
    std::vector<double> repeats, references, ratios;
    FileSets referenceSets;
    // False from the start for similar images, where jdupes is no reference. After one failed run
    // it turns false and jdupes is not tried again.
    bool referenceRan = !similar;
    // Created after the first scan, whose reads are expected and must not be counted.
    TreeOpenCounter opens(root);
    long reopened = 0;
    for (int round = 0; round < rounds; ++round) {
        // Throws away the opens since the last round, above all those of jdupes, which reads the
        // same tree.
        opens.take();
        repeats.push_back(timedScan(session, kind));
        // Taken before jdupes starts, so that only the scan's opens are added.
        reopened += opens.take();
        if (!referenceRan)
            continue;
        std::optional<std::pair<FileSets, double>> reference = runJdupes(root);
        if (!reference) {
            referenceRan = false;
            continue;
        }
        referenceSets = std::move(reference->first);
        references.push_back(reference->second);
        ratios.push_back(repeats.back() / reference->second);
    }
    if (session.lastErrorMessage()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*session.lastErrorMessage()));
        return 1;
    }

    const ScanReviews& reviews = session.scanReviews();
    std::vector<std::vector<ItemID>> groups;
    if (similar && reviews.similarGroups()) {
        for (const SimilarGroup& group : *reviews.similarGroups())
            groups.push_back(group.itemIDs);
    } else if (!similar && reviews.duplicateGroups()) {
        for (const DuplicateGroup& group : *reviews.duplicateGroups())
            groups.push_back(group.itemIDs);
    }
    const auto [access, roots] = session.sourceAccess().rootAccessSnapshot();
    FileSets identicalFiles;
    for (const auto& group : groups) {
        QStringList paths;
        // The comparison goes by content hash and not by group: items without a stored hash are
        // printed with their group but left out of the sets.
        std::map<QString, std::set<QString>> byContent;
        for (ItemID id : group) {
            const std::optional<MediaItem> item = session.library().item(id);
            const QString path
                = item ? SourceAccess::resolveItemURL(*item, access, roots).value_or(QString()) : QString();
            paths.append(path);
            if (item && item->contentHash)
                byContent[*item->contentHash].insert(path);
        }
        for (auto& [hash, files] : byContent) {
            // One path alone is no duplicate. Two items that resolve to the same path fall
            // together in the set and are left out likewise.
            if (files.size() > 1)
                identicalFiles.insert(std::move(files));
        }
        std::printf("%s\n", qUtf8Printable(paths.join(QLatin1Char('\t'))));
    }
    const double repeatSeconds = median(repeats);
    std::printf("# %zu items imported, %zu groups\n", session.itemCount(), groups.size());
    std::printf("# import %.3f s\n", importSeconds);
    std::printf("# scan %.3f s\n", scanSeconds);
    std::printf("# repeated scan %.4f s (median of %d; %zu files left to %s; %ld opens of the tree's files in all "
                "%d)\n",
        repeatSeconds, rounds, pending, similar ? "print" : "hash", reopened, rounds);
    // Said, and the run fails, after the reference's figures.
    const bool rereads = pending != 0 || reopened != 0;
    if (rereads)
        std::fprintf(stderr, "a repeated scan of an unchanged catalogue reads files\n");
    if (similar)
        return rereads ? 1 : 0;

    // A missing reference is no failure; only a reread decides the exit code then.
    if (!referenceRan) {
        std::printf("# jdupes did not run: no reference\n");
        return rereads ? 1 : 0;
    }
    if (referenceSets != identicalFiles) {
        std::fprintf(stderr, "the byte-identical files differ: %zu sets here, %zu from jdupes\n", identicalFiles.size(),
            referenceSets.size());
        return 1;
    }
    std::printf("# jdupes -r %.4f s (median of %d, the whole process); both find the same %zu sets of "
                "byte-identical files\n",
        median(references), rounds, identicalFiles.size());
    // Each ratio belongs to one round, and the median is taken over those, so it need not equal
    // the quotient of the two medians printed above.
    std::printf("# repeated scan / jdupes -r: %.3f (median of the paired ratios)\n", median(ratios));
    return rereads ? 1 : 0;
}

int runReviewStall(long groups, long items, bool selected, int argc, char** argv)
{
    if (groups <= 0)
        throw std::invalid_argument("the group count must be positive");
    // Each group needs two items: 1,000 groups raise a request for 500 items to 2,000.
    items = std::max(items, 2 * groups);
    QTemporaryDir temporary;
    const QString package = temporary.filePath(QStringLiteral("Review.trovella"));
    runMakeCatalogue(package, items, true);
    {
        // The first 2 × groups items pair up by content hash, the others have hashes of their own: the
        // scan finds every hash stored and only groups.
        auto store = CatalogueStore::open(package + QStringLiteral("/catalog.sqlite"));
        store
            ->submit([&](CatalogueStore& s) {
                std::vector<std::pair<ItemID, std::optional<QString>>> hashes;
                for (const MediaItem& item : s.loadItems()) {
                    // With 3 groups, items 1 and 2 get the value 1, items 3 and 4 get 2, items 5
                    // and 6 get 3. Item 7 gets 3 + 7 = 10, and later items go on from there, so
                    // they meet neither a pair nor each other.
                    const std::int64_t value = item.id <= 2 * groups ? (item.id + 1) / 2 : groups + item.id;
                    hashes.emplace_back(item.id, QString::number(value).rightJustified(64, QLatin1Char('0')));
                }
                s.setContentHashes(hashes);
            })
            .get();
    }

    // Has to come before the application is constructed, because Qt picks its platform plugin
    // then.
    chooseDisplayPlatform();
    TimedApplication application(argc, argv);
    BenchWindow bench(temporary.filePath(QStringLiteral("preferences.ini")), package);
    CatalogueWindow* window = bench.window();
    CatalogueSession& session = window->session();
    if (selected) {
        session.selectAll();
        turnUntil([&] { return session.selection().size() == session.itemCount(); }, 60000);
    }
    turnFor(500);

    // From the scan's results reaching the main thread to the end of the paint showing the review:
    // from the start of the event that delivers them, since the review rebuilds in slots connected
    // before this one.
    std::optional<Clock::time_point> arrival;
    double processorAtArrival = 0;
    long paintsBefore = 0;
    application.noteProcessorAtEventStart();
    QObject::connect(&session.scanReviews(), &ScanReviews::duplicateResultsChanged, &application, [&] {
        // Only the first delivery counts; a later signal must not move the start of the
        // measurement.
        if (arrival)
            return;
        arrival = application.eventStart();
        processorAtArrival = application.eventStartProcessor();
        // The number of paints so far, so that the wait below ends on a paint that came after the
        // results and not on an earlier one.
        paintsBefore = application.paints();
    });
    // Discards the longest event of opening the window and selecting, so that the next reading
    // covers the start of the scan alone.
    application.takeLongest();
    application.logEventsAbove(8.0);
    // The start: the command, and the turns until the scan's own thread runs.
    const auto asked = Clock::now();
    session.scanReviews().queueScan(ScanKind::duplicates);
    const double command = millisecondsSince(asked);
    // Arrival is accepted too, since a short scan may have started and ended between two checks
    // and its thread would not be seen.
    if (!turnUntil([&] { return runningJobThreads() > 0 || arrival; }, 600000))
        throw std::runtime_error("the scan did not start");
    // Taking it also starts the record anew, so the later reading covers the time from here to the
    // painted review.
    const EventTime startLongest = application.takeLongest();
    if (!turnUntil([&] { return arrival && application.paints() > paintsBefore; }, 600000))
        throw std::runtime_error("the review was not painted");
    const double repaint = std::chrono::duration<double, std::milli>(application.lastPaintEnd() - *arrival).count();
    const double processor = application.lastPaintProcessor() - processorAtArrival;
    const EventTime longest = application.takeLongest();
    const DuplicatesReviewView* review = window->mainPane()->duplicatesReview();
    const std::size_t shown
        = session.scanReviews().duplicateGroups() ? session.scanReviews().duplicateGroups()->size() : 0;
    // The figures count only when the review is the pane in front and its scan found exactly the
    // groups built into the hashes.
    if (!review || window->mainPane()->currentPane() != review || shown != std::size_t(groups))
        throw std::runtime_error("the review does not show every group");
    std::printf("display: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("# %zu items, scope: %s\n", session.itemCount(), selected ? "every item selected" : "the library");
    std::printf("# start: the command %.1f ms; longest event until the scan's thread runs %s\n", command,
        qPrintable(describe(startLongest)));
    std::printf("# %zu duplicate groups: results to the review painted %.1f ms (main thread processor %.1f ms; goal: "
                "under 16 ms); %zu copy cells made; longest event since the scan's thread ran %s\n",
        shown, repaint, processor, review->cells().size(), qPrintable(describe(longest)));
    for (const auto& [began, event] : application.takeLogged())
        std::printf("#   event over 8 ms at %.0f ms after the command: %s\n",
            std::chrono::duration<double, std::milli>(began - asked).count(), qPrintable(describe(event)));
    return 0;
}

} // namespace Trovella::Bench
