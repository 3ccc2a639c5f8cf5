#pragma once

// The thumbnail size of the open catalogue and the work that renews thumbnails: choosing a tier,
// regenerating every thumbnail at the tier's size, and rebuilding chosen thumbnails at the stored
// size. Finished thumbnails reach the store in batches, so a stopped or partly failed run keeps
// what it finished; the stored size ("thumb_max_px") changes only when every original that holds
// a picture was rendered again: files that cannot be read hold it at the old size, files that were
// read and show nothing (audio without cover art) do not. thumbnailGeneration grows at the end of
// each such run, so views reload.
//
// Thread affinity: GUI thread only. Rendering runs on a job thread of its own whose progress comes
// back without waiting for the main thread; closing the catalogue abandons a run, and nothing of
// it touches the next catalogue.
// Owner: the session (one per session), constructed with it.

#include "ItemChanges.h"
#include "ItemRow.h"
#include "SessionState.h"
#include "ThumbnailTier.h"

#include "app/model/ItemAnnotations.h"
#include "app/model/MediaItem.h"

#include "Branwick/ThumbnailRegenerator.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace Trovella {

class Asker;
class ItemLibrary;
class JobQueue;
class JobTask;
class Sorting;
class SourceAccess;

class ThumbnailMaintenance : public QObject {
    Q_OBJECT
public:
    // The undoable write of poster times (none clears them) under an action name: the annotation
    // edits', as the annotations are theirs.
    using PosterTimeWriter
        = std::function<void(const std::set<ItemID>& ids, std::optional<double> seconds, const QString& actionName)>;
    // What the work reads and changes: a regeneration waits for no queued job and lets the next
    // one start when it ends; a rebuild renders in the sort order.
    struct Parts {
        SessionState& state;
        ItemChanges& changes;
        JobQueue& queue;
        SourceAccess& access;
        Sorting& sorting;
    };
    // tier: the size chosen before a catalogue says its own. render: none decodes the originals.
    ThumbnailMaintenance(Parts parts, ThumbnailTier tier, Asker* asker, PosterTimeWriter writePosterTime,
        Branwick::ThumbnailRegenerator::Renderer render = {});
    ~ThumbnailMaintenance() override;

    std::uint64_t thumbnailGeneration() const { return m_thumbnailGeneration; }
    void bumpThumbnailGeneration();
    const std::optional<ImportProgress>& regenerationProgress() const { return m_regenerationProgress; }

    // --- Size ---
    // The Thumbnail Size menu's tier (thumbnailTierChanged), and the size the stored thumbnails
    // have, as the open catalogue records them.
    ThumbnailTier thumbnailTier() const { return m_thumbnailTier; }
    void setThumbnailTier(ThumbnailTier tier);
    int storedThumbnailPixel() const { return m_storedThumbnailPixel; }
    void setStoredThumbnailPixel(int pixels) { m_storedThumbnailPixel = pixels; }
    // A tier of the Thumbnail Size menu. A larger tier than the stored thumbnails of a catalogue
    // with items asks first and regenerates; otherwise only the tier (and, for an empty catalogue,
    // the stored size) is recorded.
    void selectThumbnailTier(ThumbnailTier tier);
    // The menu's regenerate item: renders every thumbnail at the tier's size after asking.
    void regenerateThumbnails();
    // True when the user chose "Regenerate".
    bool confirmRegeneration(std::size_t itemCount, ThumbnailTier tier);
    // Starts the background regeneration at the tier's size. Checks neither the lock nor other jobs.
    void startThumbnailRegeneration();
    // The stop button of the regeneration progress: finished batches are kept.
    void stopRegeneration();

    // What a regeneration renders, one entry per item of the rows whose original can be read, in
    // their order. Items of sources the snapshot does not know get no entry and are not counted;
    // items flagged missing or whose file is gone get none either and are counted in missingCount.
    // Any thread: the library is read under its read lock, a slice at a time.
    static std::vector<Branwick::ThumbnailRegenerator::Entry> makeRegenerationEntries(const ItemLibrary& library,
        std::span<const Row> rows, const std::map<std::int64_t, QString>& access,
        const std::map<std::int64_t, QString>& rootPaths, const std::map<ItemID, double>& posterTimes,
        std::int64_t* missingCount = nullptr);
    static std::map<ItemID, double> posterTimes(const std::map<ItemID, ItemAnnotations>& annotations);

    // --- Rebuild ---
    bool canRebuildThumbnails() const;
    // Renders these items' thumbnails again at the stored size.
    void rebuildThumbnails(const std::set<ItemID>& ids);
    // The focused item when it is a video that is not missing.
    std::optional<MediaItem> posterFrameTarget() const;
    std::set<ItemID> itemsWithPosterTime(const std::set<ItemID>& ids) const;
    // Stores the frame a video's thumbnail shows (one undo step) and rebuilds that thumbnail; while
    // other thumbnail work runs only the time is stored. Nothing on a locked catalogue or an
    // unknown id.
    void setPosterFrame(double seconds, ItemID id);
    // Clears the poster times of those ids that have one (one undo step) and rebuilds their
    // thumbnails at the default frame.
    void resetPosterFrame(const std::set<ItemID>& ids);

    // The catalogue closes or is replaced: running work is abandoned and the flags cleared.
    void cancelForClose();

Q_SIGNALS:
    void thumbnailGenerationChanged();
    void regenerationProgressChanged();
    void thumbnailTierChanged();
    // A regeneration ended: the catalogue's file has another size.
    void catalogueFileChanged();

private:
    void setRegenerationProgress(const std::optional<ImportProgress>& progress);
    void regenerationEnded(std::shared_ptr<JobTask> task, std::exception_ptr error,
        const Branwick::ThumbnailRegenerator::Outcome& outcome, std::size_t entryCount, std::int64_t missingCount,
        int pixels, const void* store);
    void rebuildEnded(std::shared_ptr<JobTask> task, std::exception_ptr error, std::int64_t stored,
        std::vector<ItemID> ids, int pixels);
    // The rebuild with these poster times in place of the stored ones.
    void rebuild(const std::set<ItemID>& ids, const std::map<ItemID, std::optional<double>>& posterTimeOverrides);
    // Runs work on the session's thumbnail reader and then continues here, without waiting.
    void afterReader(std::function<void(Branwick::ThumbnailProvider&)> work, std::function<void()> then);

    SessionState& m_state;
    ItemChanges& m_changes;
    JobQueue& m_queue;
    SourceAccess& m_access;
    Sorting& m_sorting;
    Asker* m_asker;
    ThumbnailTier m_thumbnailTier;
    int m_storedThumbnailPixel = 256;
    std::uint64_t m_thumbnailGeneration = 0;
    std::optional<ImportProgress> m_regenerationProgress;
    std::shared_ptr<JobTask> m_regenerationTask;
    std::shared_ptr<JobTask> m_rebuildTask;
    Branwick::ThumbnailRegenerator::Renderer m_render;
    PosterTimeWriter m_writePosterTime;
};

} // namespace Trovella
