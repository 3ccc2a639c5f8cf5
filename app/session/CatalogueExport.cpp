/*
 * Exports the catalogue, or the part of it now selected or shown, to a file on a job thread while
 * the window stays usable. prepareExport fixes the item ids and publishes a plan once the store
 * has added up its stored sizes; chooseExportFile turns that plan into a destination, and
 * startExport copies what the job needs into a Run shared by both threads. Run::execute then
 * reads, encodes and writes in overlapping batches, sending progress back through queued calls.
 * Stops and store changes reach the job as atomic flags, and finishExport clears the session's
 * exporting state on the main thread.
 */
#include "CatalogueExport.h"

#include "AlbumNavigation.h"
#include "AlbumTree.h"
#include "CatalogueExportWriter.h"
#include "DisplayList.h"
#include "ErrorDescription.h"
#include "ItemLibrary.h"
#include "JobThread.h"
#include "SearchTexts.h"
#include "SessionLog.h"

#include "Branwick/SQLiteError.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace Trovella {

namespace {

// Items read from the store in one trip to its executor; bounds memory to two batches of records,
// the one being made and the one being written (fewer with thumbnails, most of a record then).
constexpr std::size_t readBatch = 8192;
constexpr std::size_t thumbnailReadBatch = 256;
// Threads that make a batch's records; the machine's cores, at most eight.
const std::size_t encodeSlices = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);

// What the store gives for one item, at the same index as its id in the batch. The thumbnail stays
// empty when the export leaves thumbnails out.
struct ItemReads {
    std::optional<QString> metadata;
    std::optional<ThumbnailRecord> thumbnail;
};

// A failed read carried back as a value beside the rows, so that collect can log the item
// concerned and throw on the job thread.
struct ReadFailure {
    std::size_t index = 0; // within the batch
    bool thumbnail = false;
    QString description; // for the log
    QString plainDescription; // for the user
};

} // namespace

// The description is a fragment without capital or full stop, because finishExport sets it between
// "Couldn't export: " and ". Nothing was written". For catalogueChanged the detail reaches what()
// but not the description.
ExportError::ExportError(Kind kind, const QString& detail)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
    , m_description(kind == Kind::readFailed
              ? QStringLiteral("the catalogue couldn't be read \u2014 ") + detail
              : QStringLiteral("the catalogue was closed or reopened while the export was running"))
{
}

// One export, owned jointly by CatalogueExport and the job's closures, so it outlives the part if
// the window closes first. startExport fills the fields before the job starts; after that the two
// threads share only the flags and the receiver as changing state, and the rest is read without a
// lock.
struct CatalogueExport::Run {
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> catalogueChanged { false };
    // Nulled by the part's destruction; guards every hand-over to the main thread.
    std::mutex receiverLock;
    CatalogueExport* receiver = nullptr;

    QString destination;
    ExportPlan plan;
    ExportHeader header;
    bool includesThumbnails = false;
    // Names and paths copied from the session at the start, so the encoder threads never touch
    // GUI-thread objects for them.
    ExportContext context;
    // The items as they stood when the run started: edits made in the window meanwhile do not
    // reach the file, not even half of one.
    std::shared_ptr<const ItemLibrary::Snapshot> library;
    std::shared_ptr<const AnnotationsByID> annotations;
    std::shared_ptr<const TermsByID> terms;
    // Compared with the session's store on every storeChanged; a different one ends the run.
    std::shared_ptr<CatalogueStore> store;

    struct Outcome {
        std::int64_t written = 0;
        std::optional<QString> error; // none: success or a stop
    };

    bool stopping() const { return stopRequested.load() || catalogueChanged.load(); }

    // Called on the job thread. The lock is held until the call is queued, so the part can't be
    // destroyed between the null check and the post.
    void report(int processed, int total)
    {
        std::lock_guard lock(receiverLock);
        if (!receiver)
            return;
        CatalogueExport* part = receiver;
        QMetaObject::invokeMethod(
            part,
            [part, run = this, processed, total] {
                // The call may arrive after its run was finished, when m_run is empty or another
                // run; the progress of a finished export must not reappear. The pointer is
                // compared here, not followed.
                if (part->m_run.get() == run)
                    part->setProgress(ImportProgress { processed, total });
            },
            Qt::QueuedConnection);
    }

    using ReadResult = std::pair<std::vector<ItemReads>, std::optional<ReadFailure>>;

    // Reads a batch's metadata and thumbnails on the store's executor, one statement per column;
    // the work owns its ids, so a run that ends early leaves nothing dangling behind it.
    std::future<ReadResult> submitRead(std::vector<ItemID> ids)
    {
        // Copied to a local so that the closure doesn't capture this Run, which may be gone by the
        // time the store gets to the work.
        const bool thumbnails = includesThumbnails;
        auto readColumns = [ids = std::move(ids), thumbnails](CatalogueStore& s) {
            std::vector<ItemReads> result(ids.size());
            std::optional<ReadFailure> failure;
            std::vector<std::optional<QString>> metadata;
            std::vector<std::optional<ThumbnailRecord>> thumbnailRecords;
            try {
                s.metadataJSON(ids, metadata);
            } catch (const Branwick::SQLiteError& e) {
                // The number of entries filled before the throw is taken as the failed item's
                // index. collect looks it up in ids, so metadataJSON has to append in the order of
                // the ids and leave the vector shorter than them when it throws.
                failure = ReadFailure { metadata.size(), false, e.description(),
                    plainErrorDescription(std::current_exception()) };
            }
            if (!failure && thumbnails) {
                try {
                    s.thumbnailRecords(ids, thumbnailRecords);
                } catch (const Branwick::SQLiteError& e) {
                    failure = ReadFailure { thumbnailRecords.size(), true, e.description(),
                        plainErrorDescription(std::current_exception()) };
                }
            }
            for (std::size_t i = 0; i < metadata.size(); ++i)
                result[i].metadata = std::move(metadata[i]);
            for (std::size_t i = 0; i < thumbnailRecords.size(); ++i)
                result[i].thumbnail = std::move(thumbnailRecords[i]);
            return ReadResult { std::move(result), std::move(failure) };
        };
        return store->submit(std::move(readColumns));
    }

    std::vector<ItemReads> collect(std::future<ReadResult>& pending, const std::vector<ItemID>& ids, std::size_t offset)
    {
        auto [reads, failure] = pending.get();
        if (failure) {
            // A read that fails after the store was replaced is put down to that change, not
            // reported as an unreadable catalogue.
            if (catalogueChanged.load())
                throw ExportError(ExportError::Kind::catalogueChanged);
            const ItemID id = ids[failure->index];
            const auto position = qlonglong(offset + failure->index);
            if (failure->thumbnail)
                qCWarning(sessionLog, "[export] thumbnail read failed for item %lld at index %lld: %s", qlonglong(id),
                    position, qUtf8Printable(failure->description));
            else
                qCWarning(sessionLog, "[export] metadata read failed for item %lld at index %lld: %s", qlonglong(id),
                    position, qUtf8Printable(failure->description));
            throw ExportError(ExportError::Kind::readFailed, failure->plainDescription);
        }
        // A structured binding isn't moved implicitly on return; without std::move the whole batch
        // would be copied.
        return std::move(reads);
    }

    // One batch of the plan: the items still in the catalogue, and their reads under way.
    struct Batch {
        std::size_t start = 0;
        std::size_t end = 0;
        // Runs parallel to items and to the reads: index i means the same item in all three. It
        // can be shorter than end - start, which counts places in the plan.
        std::vector<ItemID> ids;
        std::vector<MediaItem> items;
        std::future<ReadResult> reads;
    };

    Batch startBatch(std::size_t start, std::size_t batchSize)
    {
        Batch batch;
        batch.start = start;
        // The last batch is cut to the plan: 10,000 items in batches of 8192 give 0 to 8192, then
        // 8192 to 10,000.
        batch.end = std::min(plan.itemIDs.size(), start + batchSize);
        // Items that left the catalogue since the plan are neither read nor written.
        batch.items
            = library->items(std::span<const ItemID>(plan.itemIDs).subspan(start, batch.end - start), &batch.ids);
        // Passed as a copy, since the batch still needs its ids for annotations, terms and the
        // log.
        batch.reads = submitRead(batch.ids);
        return batch;
    }

    Outcome execute()
    {
        // Declared outside the try so the handler can abort it. The future of the write lives
        // inside, and a future from std::async waits when destroyed, so no write is still running
        // when abort is called.
        std::optional<CatalogueExportWriter> writer;
        try {
            writer.emplace(destination, header);
            // Three stages overlap: the store reads the next batch, the encoders make this batch's
            // records in slices side by side, and the file takes the previous batch's.
            std::future<void> writing;
            const int total = int(plan.itemIDs.size());
            const std::size_t batchSize = includesThumbnails ? thumbnailReadBatch : readBatch;
            std::optional<Batch> next;
            if (!plan.itemIDs.empty())
                next = startBatch(0, batchSize);
            while (next) {
                // Stop is tested before the change of catalogue, so a run with both flags set ends
                // quietly, without an error message.
                if (stopRequested.load())
                    throw Branwick::CancellationError();
                if (catalogueChanged.load())
                    throw ExportError(ExportError::Kind::catalogueChanged);
                Batch batch = std::move(*next);
                next.reset();
                // The next read starts before this batch's is awaited, so the store works while
                // the records are made. One batch ahead is the limit, which bounds memory.
                if (batch.end < plan.itemIDs.size())
                    next = startBatch(batch.end, batchSize);
                const std::vector<ItemReads> reads = collect(batch.reads, batch.ids, batch.start);
                const std::size_t count = batch.ids.size();
                // A slice for every 256 items or part of them: 700 items ask for (700 + 255) / 256
                // = 3, fewer if encodeSlices is lower. An empty batch still gets 1, which keeps
                // the divisions below valid. A thumbnail batch has at most 256 items, so this
                // thread makes it alone.
                const std::size_t slices = std::clamp<std::size_t>((count + 255) / 256, 1, encodeSlices);
                auto chunks = std::make_shared<std::vector<std::string>>(slices);
                auto encode = [&](std::size_t slice) {
                    std::string& chunk = (*chunks)[slice];
                    // Neighbouring slices share a bound, so no item is skipped or made twice: 700
                    // items in 3 slices give 0 to 233, 233 to 466 and 466 to 700. batchSizes must
                    // use the same formula.
                    for (std::size_t i = count * slice / slices; i < count * (slice + 1) / slices; ++i) {
                        if (stopRequested.load())
                            return;
                        const auto annotation = annotations->find(batch.ids[i]);
                        CatalogueExportWriter::appendItem(chunk,
                            makeExportedItem(batch.items[i],
                                annotation == annotations->end() ? nullptr : &annotation->second,
                                terms->of(batch.ids[i]), context, reads[i].metadata, reads[i].thumbnail));
                    }
                };
                // Declared after everything encode refers to, so that if a slice throws, these
                // futures are destroyed first and wait for their threads before the batch and its
                // reads go.
                std::vector<std::future<void>> running;
                for (std::size_t slice = 1; slice < slices; ++slice)
                    running.push_back(std::async(std::launch::async, encode, slice));
                encode(0);
                for (std::future<void>& slice : running)
                    slice.get();
                // A stopped slice returns early with a short chunk, while batchSizes would still
                // count it as full. This check keeps such a chunk from the writer.
                if (stopRequested.load())
                    throw Branwick::CancellationError();
                // Waits for the previous batch: the writer is used by one thread at a time and
                // records stay in plan order. An error from that write is thrown here.
                if (writing.valid())
                    writing.get();
                // The chunks are shared with the writing thread because it runs on after this pass
                // of the loop has ended.
                writing = std::async(std::launch::async, [&writer, chunks, sizes = batchSizes(*chunks, count)] {
                    for (std::size_t slice = 0; slice < chunks->size(); ++slice)
                        writer->writeEncodedRecords((*chunks)[slice], std::int64_t(sizes[slice]));
                });
                // Counts places in the plan whose records are made, including items that have left
                // the catalogue, so the last batch reaches the total.
                report(int(batch.end), total);
            }
            if (writing.valid())
                writing.get();
            // Checked once more because the store may have been replaced during the last batch;
            // the file is then aborted instead of finished.
            if (catalogueChanged.load())
                throw ExportError(ExportError::Kind::catalogueChanged);
            writer->finish();
            return { writer->itemsWritten(), std::nullopt };
        } catch (...) {
            // Empty when opening the destination itself threw.
            if (writer)
                writer->abort();
            const std::exception_ptr error = std::current_exception();
            // A stop gives zero items and no error, which finishExport passes over in silence.
            if (isCancellation(error))
                return {};
            try {
                std::rethrow_exception(error);
            } catch (const ExportError& e) {
                return { 0, e.description() };
            } catch (...) {
                qCWarning(sessionLog).noquote() << "[export] write failed:" << describeError(error);
                return { 0, plainErrorDescription(error) };
            }
        }
    }

    // How many records each slice of a batch holds.
    static std::vector<std::size_t> batchSizes(const std::vector<std::string>& chunks, std::size_t count)
    {
        // The differences of the bounds used by encode, which add up to count: 700 in 3 slices
        // gives 233, 233 and 234.
        const std::size_t slices = chunks.size();
        std::vector<std::size_t> sizes(slices);
        for (std::size_t slice = 0; slice < slices; ++slice)
            sizes[slice] = count * (slice + 1) / slices - count * slice / slices;
        return sizes;
    }
};

CatalogueExport::CatalogueExport(Parts parts, CatalogueName catalogueName, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_catalogueName(std::move(catalogueName))
{
    connect(&m_parts.state, &SessionState::storeChanged, this, [this] {
        // Makes the answer to a size query still under way out of date, so no plan appears with
        // ids from the earlier store.
        ++m_planGeneration;
        if (m_run && m_parts.state.store() != m_run->store)
            m_run->catalogueChanged = true;
    });
}

// Doesn't wait for the job. Under the lock, a report in progress finishes queuing first, and later
// ones find no receiver; Qt drops calls still queued for a destroyed object.
CatalogueExport::~CatalogueExport()
{
    if (m_run) {
        std::lock_guard lock(m_run->receiverLock);
        m_run->receiver = nullptr;
        m_run->stopRequested = true;
    }
}

QString CatalogueExport::applicationVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("?") : version;
}

void CatalogueExport::setExportPlan(const std::optional<ExportPlan>& plan)
{
    if (m_plan == plan)
        return;
    m_plan = plan;
    Q_EMIT exportPlanChanged();
}

void CatalogueExport::setProgress(const std::optional<ImportProgress>& progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT exportProgressChanged();
}

// Chooses what to export: two or more selected items, else the narrowed view, else a scope without
// ids, which stands for the whole library. A single selected item doesn't narrow the export. Ids
// follow the order of itemRows, not that of the display.
CatalogueExport::Scope CatalogueExport::currentScope() const
{
    const ItemLibrary& library = m_parts.state.library();
    const ItemSelection& selection = m_parts.state.selection();
    const std::vector<Row>& itemRows = m_parts.state.itemRows();
    auto idsOfRows = [&](auto&& included) {
        std::vector<ItemID> ids;
        for (Row row : itemRows) {
            if (included(row))
                ids.push_back(library.ids()[row]);
        }
        return ids;
    };
    Scope scope;
    if (selection.size() >= 2) {
        scope.itemIDs = idsOfRows([&](Row row) { return selection.containsRow(row); });
        scope.label = QStringLiteral("in the selection (%1 items)").arg(selection.size());
        return scope;
    }
    const DisplayList& display = m_parts.display;
    const std::optional<std::int64_t> albumID = m_parts.navigation.activeAlbumID();
    if (!albumID && !display.hasActiveFilters() && !display.showsHiddenOnly() && !display.showsLastImportOnly())
        return scope;
    // A flag per library row makes the membership test below constant time, instead of a search of
    // the displayed rows for every item.
    std::vector<bool> shown(library.rowCount(), false);
    for (Row row : display.rows())
        shown[row] = true;
    scope.itemIDs = idsOfRows([&](Row row) { return shown[row]; });
    for (const Album& album : m_parts.albums.albums()) {
        if (albumID && album.id == *albumID)
            scope.label = QStringLiteral("in \u201C%1\u201D").arg(album.name);
    }
    // Reached without an active album, or when its id isn't among the albums.
    if (!scope.label)
        scope.label = QStringLiteral("in the current view (%1 items)").arg(display.rows().size());
    return scope;
}

void CatalogueExport::prepareExport()
{
    const std::shared_ptr<CatalogueStore> store = m_parts.state.store();
    if (!store || m_parts.state.isExporting())
        return;
    Scope scope = currentScope();
    std::vector<ItemID> ids;
    if (scope.itemIDs) {
        ids = std::move(*scope.itemIDs);
    } else {
        const ItemLibrary& library = m_parts.state.library();
        ids.reserve(m_parts.state.itemRows().size());
        for (Row row : m_parts.state.itemRows())
            ids.push_back(library.ids()[row]);
    }
    if (ids.empty()) {
        m_parts.state.reportError(QStringLiteral("There is nothing to export."));
        return;
    }
    ExportPlan plan;
    plan.scope
        = scope.label ? QStringLiteral("Exporting ") + *scope.label : QStringLiteral("Exporting the whole library");
    // Shared by the query and its callback to avoid a second copy of the ids; the callback moves
    // them out once the query is done.
    auto shared = std::make_shared<std::vector<ItemID>>(std::move(ids));
    const std::uint64_t generation = ++m_planGeneration;
    store->post([shared](CatalogueStore& s) { return s.byteTotals(*shared); }, this,
        [this, shared, plan, generation, store](std::future<ByteTotals> result) mutable {
            ByteTotals totals;
            try {
                totals = result.get();
            } catch (...) {
                // The sheet then shows the estimate without the stored sizes.
            }
            // Drops the answer if a newer prepareExport or a store change raised the generation
            // meanwhile, or if an export has begun.
            if (generation != m_planGeneration || m_parts.state.store() != store || m_parts.state.isExporting())
                return;
            plan.itemIDs = std::move(*shared);
            plan.thumbnailBytes = totals.thumbnailBytes;
            plan.metadataBytes = totals.metadataLength;
            setExportPlan(plan);
        });
}

void CatalogueExport::chooseExportFile(const ExportPlan& plan, bool includesThumbnails)
{
    std::optional<QString> destination;
    if (m_chooser)
        destination = m_chooser(m_catalogueName() + QStringLiteral(".json"), plan.scope);
    // No chooser, a cancelled dialog and an empty path all withdraw the plan.
    if (!destination || destination->isEmpty()) {
        setExportPlan(std::nullopt);
        return;
    }
    startExport(*destination, plan, includesThumbnails);
}

// Returns false, changing nothing, without a store or while an export is under way. True means the
// job was started; how it ends comes through finishExport.
bool CatalogueExport::startExport(const QString& destination, const ExportPlan& plan, bool includesThumbnails)
{
    if (!m_parts.state.store() || m_parts.state.isExporting() || m_run)
        return false;
    m_parts.state.setExporting(true);
    setProgress(ImportProgress { 0, int(plan.itemIDs.size()) });
    m_parts.state.reportError(std::nullopt);

    auto run = std::make_shared<Run>();
    run->receiver = this;
    run->destination = destination;
    run->plan = plan;
    run->includesThumbnails = includesThumbnails;
    run->header.applicationVersion = applicationVersion();
    run->header.exportedAt = Branwick::Date::now();
    run->header.catalogue = m_catalogueName();
    run->header.scope = plan.scope;
    run->header.itemCount = std::int64_t(plan.itemIDs.size());
    run->header.includesThumbnails = includesThumbnails;
    for (const LabelDefinition& definition : m_parts.state.labelDefinitions())
        run->context.labelNames.push_back(definition.name);
    for (const auto& [id, root] : m_parts.state.rootsByID())
        run->context.sourcePaths.emplace(id, root.path);
    for (const Album& album : m_parts.albums.albums())
        run->context.albumNames.emplace(album.id, album.name);
    run->context.albumMembership = m_parts.albums.albumMembership();
    // Taken together on the GUI thread, so library, annotations and terms belong to the same
    // moment.
    run->library = ItemLibrary::snapshot(m_parts.state.sharedLibrary());
    run->annotations = m_parts.state.sharedAnnotationsByID();
    run->terms = m_parts.state.sharedTermsByID();
    run->store = m_parts.state.store();
    m_run = run;

    runOnJobThread<Run::Outcome>(
        this, [run] { return run->execute(); },
        [this, run](std::future<Run::Outcome> outcome) {
            if (m_run != run)
                return;
            const Run::Outcome result = outcome.get();
            finishExport(result.written, result.error);
        });
    return true;
}

// Only asks: the job sees the flag at its next item or batch. m_run stays set until finishExport,
// so a new export is refused until then.
void CatalogueExport::stop()
{
    if (m_run)
        m_run->stopRequested = true;
}

void CatalogueExport::finishExport(std::int64_t written, const std::optional<QString>& error)
{
    // Released first, so progress calls still queued no longer match and can't bring back the
    // progress cleared below.
    m_run.reset();
    m_parts.state.setExporting(false);
    setProgress(std::nullopt);
    setExportPlan(std::nullopt);
    if (error) {
        m_parts.state.reportError(
            QStringLiteral("Couldn't export: ") + *error + QStringLiteral(". Nothing was written \u2014 try again."));
    } else if (written > 0) {
        qCInfo(sessionLog, "[export] wrote %lld item(s)", qlonglong(written));
    }
}

} // namespace Trovella
