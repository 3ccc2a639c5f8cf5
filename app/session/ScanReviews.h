#pragma once

// Find Duplicates and Find Similar Images in the window: the scope a scan covers (taken from what
// the window shows when the command is chosen), the two scans as jobs of the session's queue, and
// the review state they leave (groups, kept pairs, scope, unchecked counts) with its regrouping
// after every change of the items, its clearing, and the targets of the two preview windows.
// Only one review shows at a time.
//
// Ids held here (a scope's, the kept pairs', a preview's) are translated through the session's
// restored ids on every regrouping, so a copy that an undone removal brings back under a new id
// takes its place in the review again.
//
// Thread affinity: GUI thread only. The scans build their work lists, hash, print and compare on
// a job thread of their own, reach the store through its executor and report progress back to
// this thread. The scope's items are read from the shared library and grouped on the thread pool;
// only the groups come back, and only while they are the latest asked for. Owner: the catalogue
// session.

#include "ItemRow.h"
#include "JobQueue.h"
#include "QueuedImport.h"

#include "app/model/MediaItem.h"
#include "app/scan/ScanEntries.h"
#include "app/scan/SimilarityScanner.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace Trovella {

class AlbumNavigation;
class Asker;
class DisplayList;
class ItemChanges;
class RestoredIDs;
class SessionState;
class SlideshowLaunch;
class SourceAccess;
class ItemLibrary;
class RestoredIDs;
struct Question;
enum class ItemChangeKind;

enum class ScanKind { duplicates, similarImages };

using DuplicateGroup = ScanEntries::DuplicateGroup;
using SimilarGroup = SimilarityScanner::SimilarGroup;
using SimilarityEdge = SimilarityScanner::SimilarityEdge;

// What a preview window shows: one copy of one group.
struct PreviewTarget {
    std::int64_t groupID = 0;
    ItemID currentID = 0;
    std::vector<ItemID> memberIDs; // the group's members when the target was last set
    bool operator==(const PreviewTarget&) const = default;
};

// A preview window as the session holds it. The window layer makes it; closing it from the
// session orders it out without running its closed action (the session forgets it itself).
class PreviewWindowHandle {
public:
    virtual ~PreviewWindowHandle() = default;
    virtual void bringToFront() = 0;
    virtual void close() = 0;
};

class ScanReviews : public QObject, public JobRunner {
    Q_OBJECT
public:
    // What the scans and reviews read and drive. A scan that stored what it found reads the items
    // again through changes; a review shown ends an in-window slideshow.
    struct Parts {
        SessionState& state;
        ItemChanges& changes;
        JobQueue& queue;
        const RestoredIDs& restoredIDs;
        const DisplayList& display;
        const AlbumNavigation& navigation;
        SlideshowLaunch& slideshow;
        const SourceAccess& access;
    };
    // Registers itself with the queue as the runner of both scans; asker shows the alert a scan
    // ends with (none: not shown). The similarity threshold starts as preferences hold it and is
    // kept there (none: the default, not kept).
    ScanReviews(Parts parts, Asker* asker, QSettings* preferences, QObject* parent = nullptr);
    ~ScanReviews() override;

    // --- Scope ---
    // The selection of two or more items, else the shown view when an album, a filter, the
    // hidden-only or the last-import view narrows it, else the whole library.
    ScanScope currentScanScope() const;
    // The scope's items in item-list order; ids no longer present are ignored.
    std::vector<MediaItem> itemsInScope(const ScanScope& scope) const;
    // Find Duplicates… / Find Similar Images…: queues a job over the current scope. Nothing while
    // the catalogue is locked.
    void queueScan(ScanKind kind);

    // --- Running ---
    // The queue's turn for a scan: runs it over its scope in the next turn.
    bool takeJob(const QueuedImport& job) override;

    // --- Duplicates review ---
    const std::optional<std::vector<DuplicateGroup>>& duplicateGroups() const { return m_duplicateGroups; }
    std::int64_t duplicateScanExcludedCount() const { return m_duplicateExcluded; }
    const ScanScope& duplicateScanScope() const { return m_duplicateScope; }
    // Regroups on the thread pool; the groups of the latest call are shown, unless the review was
    // cleared or replaced meanwhile.
    void refreshDuplicateGroups();
    void clearDuplicateResults();
    static Question noDuplicatesQuestion(std::int64_t excluded, const std::optional<QString>& label);

    // --- Similar-images review ---
    const std::optional<std::vector<SimilarGroup>>& similarGroups() const { return m_similarGroups; }
    std::int64_t similarScanExcludedCount() const { return m_similarExcluded; }
    bool similarEdgesTruncated() const { return m_similarTruncated; }
    const ScanScope& similarScanScope() const { return m_similarScope; }
    double similarityThreshold() const;
    // Stores and persists the value (equal values too) and regroups the kept pairs.
    void setSimilarityThreshold(double threshold);
    // Regroups on the thread pool, as refreshDuplicateGroups() does.
    void regroupSimilar();
    // Sets aside the pairs that touch these items (they come back if the items do).
    void pruneSimilarEdges(const ItemIDSet& ids);
    void clearSimilarResults();
    static Question noSimilarImagesQuestion(std::int64_t excluded, const std::optional<QString>& label);

    bool reviewShown() const { return m_duplicateGroups || m_similarGroups; }

    // --- Previews ---
    using PreviewWindowFactory
        = std::function<std::unique_ptr<PreviewWindowHandle>(ScanKind kind, std::function<void()> onClosed)>;
    // Set by the window; without it a preview keeps its target and shows nothing.
    void setPreviewWindowFactory(PreviewWindowFactory factory) { m_previewFactory = std::move(factory); }
    const std::optional<PreviewTarget>& previewTarget(ScanKind kind) const;
    void openPreview(ScanKind kind, std::int64_t groupID, ItemID itemID);
    void stepPreview(ScanKind kind, int offset);
    void reconcilePreview(ScanKind kind);
    void closePreview(ScanKind kind);
    // A review's groups as (id, members), in order; empty while it is not shown.
    std::vector<std::pair<std::int64_t, std::vector<ItemID>>> groupsOf(ScanKind kind) const;
    // The first group, in order, holding the copy; none when no group does.
    std::optional<std::int64_t> groupHolding(ScanKind kind, ItemID id) const;
    // The members of the live group a target names; empty without one.
    std::vector<ItemID> previewMembers(ScanKind kind) const;

    // --- Session hooks ---
    // Every change of the items: inserted, removed or replaced ones regroup both reviews.
    void itemsDidChange(ItemChangeKind kind, const std::vector<ItemID>& removedIDs);
    // The window turns to another catalogue.
    void resetForNewCatalogue();

Q_SIGNALS:
    void duplicateResultsChanged(); // groups, scope, excluded count
    void similarResultsChanged(); // groups, scope, excluded count, truncation
    void previewTargetChanged(ScanKind kind);
    void similarityThresholdChanged();

private:
    // The alert to show once the job's state is reset; none when the scan found something, failed
    // or was stopped.
    using ScanFinished = std::function<void(std::optional<Question> alert)>;
    void runScan(ScanKind kind, const ScanScope& scope, std::shared_ptr<JobTask> task, ScanFinished finished);
    // The job's state is reset and the queue hears of its end.
    void endScanJob();

    struct Preview {
        std::optional<PreviewTarget> target;
        std::unique_ptr<PreviewWindowHandle> window;
    };
    struct ScopeSource;
    using SharedEdges = std::shared_ptr<const std::vector<SimilarityEdge>>;
    // What a scan's thread returns: the unchecked count, and whether it stored anything.
    struct ScanPass {
        std::int64_t excluded = 0;
        bool stored = false;
    };

    Preview& preview(ScanKind kind) { return kind == ScanKind::duplicates ? m_duplicatePreview : m_similarPreview; }
    const Preview& preview(ScanKind kind) const
    {
        return kind == ScanKind::duplicates ? m_duplicatePreview : m_similarPreview;
    }
    void setTarget(ScanKind kind, std::optional<PreviewTarget> target);
    void selectAndFocus(ItemID id);
    void forgetPreview(ScanKind kind);

    // The end of a scan's thread: a failure or a stop ends the job; otherwise the catalogue is
    // reloaded, unless the thread stored nothing, and then runs with what the thread returned.
    std::function<void(std::future<ScanPass>)> reloadThen(ScanKind kind, std::shared_ptr<JobTask> task,
        ScanFinished finished, std::function<void(std::int64_t excluded)> then);
    void runDuplicateScan(const ScanScope& scope, std::shared_ptr<JobTask> task, ScanFinished finished);
    void runSimilarScan(const ScanScope& scope, std::shared_ptr<JobTask> task, ScanFinished finished);
    void compareSimilar(
        const ScanScope& scope, std::int64_t excluded, std::shared_ptr<JobTask> task, ScanFinished finished);
    // What the pool needs to read a scope's items: made in O(1) on this thread.
    ScopeSource scopeSource(const ScanScope& scope) const;
    // The scope's items as the library holds them now, in row order. Any thread.
    static std::vector<MediaItem> readScopeItems(const ScopeSource& source);
    // A scan's results are grouped on the pool, again if the items changed meanwhile, and then shown.
    // Items that keep changing (a backfill) get a few tries; then the grouping is shown and made
    // again as the review's own regrouping, which does not wait for the items to stand still.
    void finishDuplicateScan(const ScanScope& scope, std::int64_t excluded, std::shared_ptr<JobTask> task,
        ScanFinished finished, int attempt = 0);
    void showDuplicateResults(
        const ScanScope& scope, std::int64_t excluded, std::vector<DuplicateGroup> groups, ScanFinished finished);
    void finishSimilarScan(const ScanScope& scope, std::int64_t excluded, SharedEdges edges, bool truncated,
        std::shared_ptr<JobTask> task, ScanFinished finished, int attempt = 0);
    void showSimilarResults(const ScanScope& scope, std::int64_t excluded, SharedEdges edges, bool truncated,
        std::vector<SimilarGroup> groups, ScanFinished finished);
    void scanFailed(ScanKind kind, std::exception_ptr error, ScanFinished finished);
    void enterReview(ScanKind kind);
    void setDuplicateGroups(std::optional<std::vector<DuplicateGroup>> groups);
    void setSimilarGroups(std::optional<std::vector<SimilarGroup>> groups);
    // The kept pairs with their ends as the items are known now, set-aside pairs included. Any thread.
    static std::vector<SimilarityEdge> currentEdges(const std::vector<SimilarityEdge>& kept,
        const std::vector<SimilarityEdge>& setAside, const RestoredIDs* restored);
    static SharedEdges noEdges();

    Parts m_parts;
    SessionState& m_state;
    JobQueue& m_queue;
    Asker* m_asker;
    QSettings* m_preferences;
    double m_similarityThreshold = 0.3;
    // Grow with every regrouping asked for and every change of a review: a grouping that comes
    // back from the pool is shown only while its generation is the latest.
    std::uint64_t m_duplicateGeneration = 0;
    std::uint64_t m_similarGeneration = 0;
    std::optional<std::vector<DuplicateGroup>> m_duplicateGroups;
    std::int64_t m_duplicateExcluded = 0;
    ScanScope m_duplicateScope;
    std::optional<std::vector<SimilarGroup>> m_similarGroups;
    // Shared with the regroupings on the pool, so replaced, never changed.
    SharedEdges m_similarEdges;
    SharedEdges m_setAsideEdges;
    std::int64_t m_similarExcluded = 0;
    bool m_similarTruncated = false;
    ScanScope m_similarScope;
    Preview m_duplicatePreview;
    Preview m_similarPreview;
    PreviewWindowFactory m_previewFactory;
};

} // namespace Trovella
