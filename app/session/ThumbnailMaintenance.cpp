/*
 * Re-renders a catalogue's stored thumbnails from the original files, either all of them at a new
 * size (regeneration) or chosen ones at the current size (rebuild). Both build entries on the
 * basis of library rows, render them on a job thread, and come back to an "ended" method that
 * reports the result, refreshes the thumbnail reader and only then clears the busy flags. Those
 * flags in m_state keep the two kinds of run and imports apart. Each run owns a JobTask:
 * cancelling it still goes through the ended method, while abandoning it makes the callbacks
 * return without touching state.
 */
#include "ThumbnailMaintenance.h"

#include "Asker.h"
#include "BackgroundTask.h"
#include "ErrorDescription.h"
#include "ItemLibrary.h"
#include "ItemSorting.h"
#include "JobQueue.h"
#include "JobThread.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "Sorting.h"

#include "Branwick/CancellationError.h"
#include "Branwick/SQLiteError.h"
#include "Branwick/ThumbnailProvider.h"
#include "SourceAccess.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace Trovella {

using Branwick::ThumbnailRegenerator::Entry;

namespace {

// The item at row as a regeneration renders it; none when its source is unknown.
std::optional<Entry> regenerationEntry(const ItemLibrary& library, Row row,
    const std::map<std::int64_t, QString>& access, const std::map<std::int64_t, QString>& rootPaths,
    const std::map<ItemID, double>& posterTimes)
{
    // Access and root paths are passed in as snapshots, so this can run away from the main thread.
    auto path = SourceAccess::resolveItemURL(library, row, access, rootPaths);
    if (!path)
        return std::nullopt;
    Entry entry;
    entry.id = library.ids()[row];
    entry.path = std::move(*path);
    // A kind value this code does not know is rendered as an image instead of dropping the item.
    entry.kind = Branwick::mediaKindFromRaw(library.kinds()[row]).value_or(Branwick::MediaKind::image);
    if (library.flags()[row] & ItemFlag::hasTypeIdentifier)
        entry.contentTypeIdentifier = library.typeIdentifier(library.typeIndexes()[row]);
    // Without an entry in the map the poster time stays unset, and the choice of frame is left to
    // the renderer.
    if (auto time = posterTimes.find(entry.id); time != posterTimes.end())
        entry.posterTime = time->second;
    return entry;
}

// What a job thread hands back. An exception travels as a value, so the ended methods can tell a
// cancellation from a failure; outcome keeps its defaults when error is set.
struct Rendering {
    std::exception_ptr error;
    Branwick::ThumbnailRegenerator::Outcome outcome;
};

// The originals to render, and how many were left out because their file is gone.
struct Entries {
    std::vector<Entry> entries;
    std::int64_t missing = 0;
};

} // namespace

ThumbnailMaintenance::ThumbnailMaintenance(Parts parts, ThumbnailTier tier, Asker* asker,
    PosterTimeWriter writePosterTime, Branwick::ThumbnailRegenerator::Renderer render)
    : QObject(nullptr)
    , m_state(parts.state)
    , m_changes(parts.changes)
    , m_queue(parts.queue)
    , m_access(parts.access)
    , m_sorting(parts.sorting)
    , m_asker(asker)
    , m_thumbnailTier(tier)
    , m_render(std::move(render))
    , m_writePosterTime(std::move(writePosterTime))
{
}

void ThumbnailMaintenance::setThumbnailTier(ThumbnailTier tier)
{
    // Setting the same tier again emits nothing.
    if (m_thumbnailTier == tier)
        return;
    m_thumbnailTier = tier;
    Q_EMIT thumbnailTierChanged();
}

ThumbnailMaintenance::~ThumbnailMaintenance()
{
    // Quietly: the views that would hear a change may be going too.
    if (m_regenerationTask)
        m_regenerationTask->abandon();
    if (m_rebuildTask)
        m_rebuildTask->abandon();
}

// Call this after the reader has dropped its old images: a view that reads again on this signal
// would otherwise get the cached ones.
void ThumbnailMaintenance::bumpThumbnailGeneration()
{
    ++m_thumbnailGeneration;
    Q_EMIT thumbnailGenerationChanged();
}

void ThumbnailMaintenance::setRegenerationProgress(const std::optional<ImportProgress>& progress)
{
    if (m_regenerationProgress == progress)
        return;
    m_regenerationProgress = progress;
    Q_EMIT regenerationProgressChanged();
}

// Runs work on the reader's own queue, waits for it off this thread, then calls then. It is called
// even if work throws, so callers can rely on it to clear their busy flags. Without a reader it
// runs at once, before this method returns.
void ThumbnailMaintenance::afterReader(
    std::function<void(Branwick::ThumbnailProvider&)> work, std::function<void()> then)
{
    const std::shared_ptr<Branwick::ThumbnailProvider> reader = m_state.thumbnails();
    if (!reader) {
        then();
        return;
    }
    // A std::future can only be moved; sharing it lets the waiting lambda be copied.
    auto future = std::make_shared<std::future<void>>(reader->submit(std::move(work)));
    runDetached<bool>(
        this,
        [future] {
            try {
                // get() rethrows what work threw on the reader, which is why the wait sits in a
                // try block.
                future->get();
            } catch (...) {
                // A reader that cannot drop its cache keeps serving old images; nothing to report.
            }
            return true;
        },
        [then](std::future<bool>) { then(); });
}

// --- Size ---

void ThumbnailMaintenance::selectThumbnailTier(ThumbnailTier tier)
{
    if (tier == m_thumbnailTier || m_state.isImporting() || m_state.isRegenerating()
        || m_state.isRebuildingThumbnails())
        return;
    // The new tier is shown before the question is asked, and the old one is put back if the
    // answer is no.
    const ThumbnailTier old = m_thumbnailTier;
    setThumbnailTier(tier);
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (!store)
        return;
    const bool hasItems = !m_state.library().empty();
    bool regenerate = false;
    // Only a tier larger than the stored pixels needs the originals. A smaller one just records
    // the choice, and the stored thumbnails stay as they are.
    if (hasItems && isLarger(tier, m_storedThumbnailPixel)) {
        if (m_state.isLocked() || !confirmRegeneration(m_state.itemCount(), tier)) {
            setThumbnailTier(old);
            return;
        }
        regenerate = true;
    }
    bool writesStoredSize = false;
    // An empty catalogue has no thumbnails at the old size, so its stored size can follow the tier
    // at once. With items present, the stored size changes only when a regeneration ends well.
    if (!regenerate && !m_state.isLocked() && !hasItems) {
        setStoredThumbnailPixel(pixelSize(tier));
        writesStoredSize = true;
    }
    const QString text = QString::number(pixelSize(tier));
    // Each write on its own: a failure is dropped and does not keep the other from running.
    store->post([text](CatalogueStore& s) { s.setInfo(QStringLiteral("thumb_tier"), text); });
    if (writesStoredSize)
        store->post([text](CatalogueStore& s) { s.setInfo(QStringLiteral("thumb_max_px"), text); });
    // Started after the tier has been set, because the regeneration takes its pixel size from
    // m_thumbnailTier.
    if (regenerate)
        startThumbnailRegeneration();
}

void ThumbnailMaintenance::regenerateThumbnails()
{
    // Nothing to do when the stored size already matches the tier. After a run that left
    // unreadable files the two still differ, so this method can be used to try again.
    if (m_state.isLocked() || !m_state.store() || m_state.library().empty() || m_state.isImporting()
        || m_state.isRegenerating() || m_state.isRebuildingThumbnails()
        || m_storedThumbnailPixel == pixelSize(m_thumbnailTier))
        return;
    if (confirmRegeneration(m_state.itemCount(), m_thumbnailTier))
        startThumbnailRegeneration();
}

bool ThumbnailMaintenance::confirmRegeneration(std::size_t itemCount, ThumbnailTier tier)
{
    // With nobody to ask, the answer is no: reading every original again is not started
    // unconfirmed.
    if (!m_asker)
        return false;
    const Question question {
        QStringLiteral("Regenerate %1 thumbnails at %2 (%3 px)?").arg(itemCount).arg(title(tier)).arg(pixelSize(tier)),
        QStringLiteral("All original files will be read again to rebuild the thumbnails. You can keep using the "
                       "catalogue while it runs."),
        { QStringLiteral("Regenerate"), QStringLiteral("Cancel") }
    };
    // ask() gives the index of the chosen button; 0 is "Regenerate", so the order of the two
    // labels above matters.
    return m_asker->ask(question) == 0;
}

std::map<ItemID, double> ThumbnailMaintenance::posterTimes(const std::map<ItemID, ItemAnnotations>& annotations)
{
    // Items without a chosen time are left out, so a lookup that finds nothing means the default
    // frame.
    std::map<ItemID, double> times;
    for (const auto& [id, annotation] : annotations) {
        if (annotation.posterTime)
            times.emplace(id, *annotation.posterTime);
    }
    return times;
}

std::vector<Entry> ThumbnailMaintenance::makeRegenerationEntries(const ItemLibrary& library, std::span<const Row> rows,
    const std::map<std::int64_t, QString>& access, const std::map<std::int64_t, QString>& rootPaths,
    const std::map<ItemID, double>& posterTimes, std::int64_t* missingCount)
{
    // Splits the rows into entries to render and a count of missing originals. A row whose source
    // is unknown goes into neither. The first callback copies what the library holds for a row;
    // the second looks at the disk for a whole slice and empties it for the next one.
    std::vector<Entry> entries;
    std::int64_t missing = 0;
    std::vector<std::pair<Entry, bool>> slice; // with the item's missing flag
    readRowsInSlices(
        library, rows,
        [&](Row row) {
            if (auto entry = regenerationEntry(library, row, access, rootPaths, posterTimes))
                slice.emplace_back(std::move(*entry), (library.flags()[row] & ItemFlag::missing) != 0);
        },
        [&] {
            for (auto& [entry, isMissing] : slice) {
                // An original that is known gone cannot be rendered; counting it as a failure would
                // keep the catalogue at its old size for as long as the file stays missing.
                if (isMissing || !QFileInfo::exists(entry.path))
                    ++missing;
                else
                    entries.push_back(std::move(entry));
            }
            slice.clear();
            return true;
        });
    if (missingCount)
        *missingCount = missing;
    return entries;
}

// Works in three steps: entries are built in the background, rendered on a job thread, and
// regenerationEnded() finishes the run. Everything the background steps need is captured by value
// here, so later changes to the library, the annotations or the tier do not reach a run under way.
void ThumbnailMaintenance::startThumbnailRegeneration()
{
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    // A task that is still set means a run has not finished, including its last step on the
    // reader.
    if (!store || m_state.library().empty() || m_regenerationTask)
        return;
    // Set before any background work starts, so the checks in the other methods refuse a second
    // run as soon as this method returns.
    m_state.setRegenerating(true);
    setRegenerationProgress(ImportProgress { 0, int(m_state.itemCount()) });
    const auto [access, rootPaths] = m_access.rootAccessSnapshot();
    const std::map<ItemID, double> times = posterTimes(m_state.annotationsByID());
    // Fixed for the whole run: this same number is rendered, reported and written as the stored
    // size.
    const int pixels = pixelSize(m_thumbnailTier);
    auto task = std::make_shared<JobTask>();
    m_regenerationTask = task;
    const Branwick::ThumbnailRegenerator::Renderer render = m_render;

    QPointer<ThumbnailMaintenance> self(this);
    runDetached<std::shared_ptr<Entries>>(
        this,
        // The items are read where the files are looked at, off the main thread.
        [library = m_state.sharedLibrary(), rows = m_state.itemRows(), access = access, rootPaths = rootPaths, times] {
            auto made = std::make_shared<Entries>();
            made->entries = makeRegenerationEntries(*library, rows, access, rootPaths, times, &made->missing);
            return made;
        },
        [self, task, store, pixels, render](std::future<std::shared_ptr<Entries>> made) {
            // Only an abandoned run stops here. A cancelled one goes on to the job thread with its
            // token already stopped, so that it still ends in regenerationEnded() and the busy
            // flags are cleared.
            if (!self || task->isAbandoned())
                return;
            const std::shared_ptr<Entries> entries = made.get();
            // Progress comes back without the renderer waiting for this thread.
            auto progress = [self, task](std::int64_t processed, std::int64_t total) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, task, processed, total] {
                        // A queued report may arrive after the run has ended or another has begun.
                        // Comparing the tasks keeps it from bringing back a progress that was
                        // already cleared, or from overwriting the newer run's.
                        if (self && !task->isAbandoned() && self->m_regenerationTask == task)
                            self->setRegenerationProgress(ImportProgress { int(processed), int(total) });
                    },
                    Qt::QueuedConnection);
            };
            Branwick::ThumbnailRegenerator::Options options;
            options.cancel = task->token();
            options.render = render;
            runOnJobThread<Rendering>(
                self.data(),
                [entries, pixels, store, progress, options] {
                    Rendering rendering;
                    try {
                        // The same store that was current at the start is used throughout; the
                        // captured pointer keeps it alive even if the window moves to another
                        // catalogue.
                        rendering.outcome = Branwick::ThumbnailRegenerator::regenerate(
                            entries->entries, pixels, *store, progress, options);
                    } catch (...) {
                        rendering.error = std::current_exception();
                    }
                    return rendering;
                },
                [self, task, entries, pixels, store](std::future<Rendering> done) {
                    if (!self)
                        return;
                    const Rendering rendering = done.get();
                    // The number of entries goes along because the outcome tells what was stored
                    // and what had no picture, but not how many items were tried.
                    self->regenerationEnded(task, rendering.error, rendering.outcome, entries->entries.size(),
                        entries->missing, pixels, store.get());
                });
        });
}

// Decides whether the catalogue may call itself the new size, tells the user what was left behind,
// and releases the busy state. The store is passed as a bare address because it is only compared,
// never used.
void ThumbnailMaintenance::regenerationEnded(std::shared_ptr<JobTask> task, std::exception_ptr error,
    const Branwick::ThumbnailRegenerator::Outcome& outcome, std::size_t entryCount, std::int64_t missingCount,
    int pixels, const void* store)
{
    // Abandoned by a closing catalogue: the flags were reset then, and the window may show another
    // catalogue by now.
    if (task->isAbandoned())
        return;
    if (!error) {
        const std::int64_t stored = outcome.updated;
        qCInfo(sessionLog, "[session] regenerated %ld thumbnails at %ldpx", long(stored), long(pixels));
        // A file that was read and holds no picture (a song without cover art, a damaged image)
        // has no thumbnail at any size: it does not hold the catalogue at the old one.
        if (outcome.withoutPicture > 0)
            qCInfo(sessionLog, "[session] regeneration read %ld files without a picture", long(outcome.withoutPicture));
        // Whatever was neither stored nor found to be without a picture could not be read. Of 100
        // entries with 90 updated and 4 without a picture, 6 are unreadable and the old size
        // stays; with 95 and 5 none are left and the new size is recorded.
        const std::int64_t unreadable = std::int64_t(entryCount) - stored - outcome.withoutPicture;
        // Read before setStoredThumbnailPixel() replaces it, since the messages below name the old
        // size.
        const int old = m_storedThumbnailPixel;
        if (unreadable <= 0) {
            // The size belongs to the catalogue that was rendered; if another store is current by
            // now, nothing is recorded or reported.
            if (m_state.store().get() == store) {
                setStoredThumbnailPixel(pixels);
                m_state.store()->post([text = QString::number(pixels)](
                                          CatalogueStore& s) { s.setInfo(QStringLiteral("thumb_max_px"), text); });
                if (missingCount > 0) {
                    qCInfo(sessionLog, "[session] regeneration left %ld missing originals at %dpx", long(missingCount),
                        old);
                    m_state.reportError(
                        QStringLiteral("%1 thumbnails of missing files keep their %2 px size \u2014 their originals "
                                       "couldn't be found. The other thumbnails are now %3 px.")
                            .arg(missingCount)
                            .arg(old)
                            .arg(pixels));
                }
            }
        } else {
            // The stored size is deliberately not raised here: while it differs from the tier's,
            // regenerateThumbnails() does not turn the user away.
            m_state.reportError(
                QStringLiteral("%1 thumbnails couldn't be regenerated \u2014 their originals couldn't be read. The "
                               "catalogue keeps its %2 px thumbnails for them; Regenerate Thumbnails at %3 px will "
                               "try again.")
                    .arg(unreadable)
                    .arg(old)
                    .arg(pixels));
        }
    } else if (isCancellation(error)) {
        // No message for the user, but the steps below still run, because the batches already
        // stored have changed thumbnails.
        qCInfo(sessionLog, "[session] regeneration cancelled \u2014 completed batches kept");
    } else {
        qCCritical(sessionLog).noquote() << "[session] regeneration failed:" << describeError(error);
        const QString description = plainErrorDescription(error);
        m_state.reportError(QStringLiteral("Thumbnail regeneration failed: ") + description);
    }
    QPointer<ThumbnailMaintenance> self(this);
    // Done after success, failure and cancellation alike, since each may have stored some
    // thumbnails. The busy flags are cleared only in the callback, so no new run can start while
    // the reader is still being refreshed.
    afterReader([](Branwick::ThumbnailProvider& reader) { reader.reloadSettings(); },
        [self, task] {
            if (!self || task->isAbandoned())
                return;
            // The reader has finished its reload by now, so views that react to the new generation
            // read fresh images.
            self->bumpThumbnailGeneration();
            self->m_state.setRegenerating(false);
            self->setRegenerationProgress(std::nullopt);
            // Lets startThumbnailRegeneration() pass its check again. It comes before runNext(),
            // so the queue goes on in an idle state.
            self->m_regenerationTask.reset();
            Q_EMIT self->catalogueFileChanged();
            // Imports wait while thumbnails change size; they go on now.
            self->m_queue.runNext();
        });
}

void ThumbnailMaintenance::stopRegeneration()
{
    // Cancels without letting go of the task: regenerationEnded() still has to run for it and
    // resets the pointer itself.
    if (m_regenerationTask)
        m_regenerationTask->cancel();
}

// --- Rebuild ---

bool ThumbnailMaintenance::canRebuildThumbnails() const
{
    // Rebuilding writes to the store, so it needs an open, unlocked catalogue with no import or
    // other thumbnail run in progress.
    return m_state.store() && !m_state.isImporting() && !m_state.isRegenerating() && !m_state.isRebuildingThumbnails()
        && !m_state.isLocked();
}

void ThumbnailMaintenance::rebuildThumbnails(const std::set<ItemID>& ids)
{
    // No overrides: each item is rendered with the poster time in its annotations.
    rebuild(ids, {});
}

// Renders the given items again at the stored size. In the overrides, a time replaces the
// annotated one, an empty value removes it, and an item not listed keeps what its annotations say.
void ThumbnailMaintenance::rebuild(
    const std::set<ItemID>& ids, const std::map<ItemID, std::optional<double>>& posterTimeOverrides)
{
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (!canRebuildThumbnails() || !store || ids.empty())
        return;
    // In catalogue order; ids no longer in the catalogue drop out.
    const ItemLibrary& library = m_state.library();
    std::vector<Row> rows;
    // In a catalogue of 10,000 items, up to 624 ids take this path (624 times 16 is 9,984); from
    // 625 on, the walk over all rows is used.
    if (ids.size() * 16 < m_state.itemCount()) {
        // A few items (a poster frame, a context menu's choice) are sorted on their own rather than
        // found in a walk over every row.
        for (ItemID id : ids) {
            if (const Row row = library.rowOf(id); row != noRow)
                rows.push_back(row);
        }
        rows = sortRows(library, std::move(rows), m_sorting.sortOrder());
    } else {
        // The walk follows itemRows(), so the rows found need no sorting afterwards.
        const ItemSelection wanted(m_state.sharedLibrary(), ids);
        for (Row row : m_state.itemRows()) {
            if (wanted.containsRow(row))
                rows.push_back(row);
        }
    }
    const auto [access, rootPaths] = m_access.rootAccessSnapshot();
    std::map<ItemID, double> times = posterTimes(m_state.annotationsByID());
    // Applied over the annotations, because the write that goes with an override may not have
    // arrived there yet.
    for (const auto& [id, time] : posterTimeOverrides) {
        if (time)
            times[id] = *time;
        else
            times.erase(id);
    }
    // Unlike a regeneration, a rebuild tries every item: an unreadable original keeps its thumbnail.
    std::vector<Entry> entries;
    for (Row row : rows) {
        if (auto entry = regenerationEntry(library, row, access, rootPaths, times))
            entries.push_back(std::move(*entry));
    }
    // Returns before the busy flag is set, since no ended method would run to clear it.
    if (entries.empty())
        return;
    // The stored size, not the chosen tier: the two can differ after a declined or incomplete
    // regeneration, and rebuilt items should match their neighbours.
    const int pixels = m_storedThumbnailPixel;
    m_state.setRebuildingThumbnails(true);
    auto task = std::make_shared<JobTask>();
    m_rebuildTask = task;
    // Collected before entries is moved into the job below; rebuildEnded() needs the ids to evict
    // them from the reader.
    std::vector<ItemID> entryIDs;
    for (const Entry& entry : entries)
        entryIDs.push_back(entry.id);
    Branwick::ThumbnailRegenerator::Options options;
    options.cancel = task->token();
    options.render = m_render;
    QPointer<ThumbnailMaintenance> self(this);
    runOnJobThread<Rendering>(
        this,
        [entries = std::move(entries), pixels, store, options] {
            Rendering rendering;
            try {
                // The empty argument is the progress callback: a rebuild shows no progress.
                rendering.outcome = Branwick::ThumbnailRegenerator::regenerate(entries, pixels, *store, {}, options);
            } catch (...) {
                rendering.error = std::current_exception();
            }
            return rendering;
        },
        [self, task, entryIDs, pixels](std::future<Rendering> done) {
            // The owner may be destroyed while the job runs, so self is checked before anything is
            // touched.
            if (!self)
                return;
            const Rendering rendering = done.get();
            self->rebuildEnded(task, rendering.error, rendering.outcome.updated, entryIDs, pixels);
        });
}

// Reports a failure, then refreshes the reader, the views and the library in that order. This
// happens after a cancelled or failed run too, because part of the thumbnails may have been
// stored.
void ThumbnailMaintenance::rebuildEnded(
    std::shared_ptr<JobTask> task, std::exception_ptr error, std::int64_t stored, std::vector<ItemID> ids, int pixels)
{
    // Closing or replacing the catalogue abandons the rebuild: no alert, and the reader, the
    // generation and the reload all belong to whatever the window shows now.
    if (task->isAbandoned())
        return;
    if (!error) {
        qCInfo(sessionLog, "[session] rebuilt %ld thumbnails at %ldpx", long(stored), long(pixels));
    } else if (isCancellation(error)) {
        qCInfo(sessionLog, "[session] rebuild cancelled");
    } else {
        qCCritical(sessionLog).noquote() << "[session] rebuild failed:" << describeError(error);
        const QString description = plainErrorDescription(error);
        m_state.reportError(QStringLiteral("Rebuilding thumbnails failed: ") + description);
    }
    QPointer<ThumbnailMaintenance> self(this);
    // The size has not changed, so only the rebuilt items are dropped from the cache and the other
    // images stay usable.
    afterReader(
        [ids](Branwick::ThumbnailProvider& reader) {
            for (ItemID id : ids)
                reader.evict(id);
        },
        [self, task] {
            if (!self || task->isAbandoned())
                return;
            self->bumpThumbnailGeneration();
            // The busy flag stays up until the reload has reported back, so no further run starts
            // on rows about to be replaced. The reload's error is ignored here, and the flag is
            // cleared either way.
            self->m_changes.reloadFromStore([self, task](std::exception_ptr) {
                if (!self || task->isAbandoned())
                    return;
                self->m_state.setRebuildingThumbnails(false);
                self->m_rebuildTask.reset();
            });
        });
}

// The focused item, if a poster frame can be chosen for it: it must be a video whose original is
// not marked missing.
std::optional<MediaItem> ThumbnailMaintenance::posterFrameTarget() const
{
    const std::optional<ItemID> focused = m_state.focusedItemID();
    if (!focused)
        return std::nullopt;
    const std::optional<MediaItem> item = m_state.library().item(*focused);
    if (!item || item->kind != Branwick::MediaKind::video || item->isMissing)
        return std::nullopt;
    return item;
}

std::set<ItemID> ThumbnailMaintenance::itemsWithPosterTime(const std::set<ItemID>& ids) const
{
    std::set<ItemID> with;
    const auto& annotations = m_state.annotationsByID();
    for (ItemID id : ids) {
        // An item can have annotations without a poster time, so finding its entry is not enough.
        if (auto found = annotations.find(id); found != annotations.end() && found->second.posterTime)
            with.insert(id);
    }
    return with;
}

void ThumbnailMaintenance::setPosterFrame(double seconds, ItemID id)
{
    if (m_state.isLocked() || !m_state.library().contains(id))
        return;
    // Written before the rebuild is started; the time is passed on below as well.
    m_writePosterTime({ id }, seconds, QStringLiteral("Set Poster Frame"));
    // The new time goes with the entry whether or not the write has reached the annotations yet.
    rebuild({ id }, { { id, seconds } });
}

void ThumbnailMaintenance::resetPosterFrame(const std::set<ItemID>& ids)
{
    // Items that never had a poster time already show their default frame, so they are neither
    // written nor rendered again.
    const std::set<ItemID> kept = itemsWithPosterTime(ids);
    if (kept.empty() || m_state.isLocked())
        return;
    m_writePosterTime(kept, std::nullopt, QStringLiteral("Reset Poster Frame"));
    // An empty value for each id makes rebuild() erase the old time, which may still be in the
    // annotations at this point.
    std::map<ItemID, std::optional<double>> cleared;
    for (ItemID id : kept)
        cleared.emplace(id, std::nullopt);
    rebuild(kept, cleared);
}

void ThumbnailMaintenance::cancelForClose()
{
    // The pointers are emptied here because the ended methods return early for an abandoned task
    // and would never reset them. Left set, m_regenerationTask would keep the next catalogue from
    // starting a regeneration.
    if (auto task = std::exchange(m_regenerationTask, nullptr))
        task->abandon();
    if (auto task = std::exchange(m_rebuildTask, nullptr))
        task->abandon();
    setRegenerationProgress(std::nullopt);
}

} // namespace Trovella
