#pragma once

// Turns a folder or a list of files into stored catalogue items, and decides what a rescan has to
// do. A namespace without state.
//
// importFolder and importFiles run on the caller's background thread and block until done; they
// process files on their own workers (defaultWorkerCount() at once), talk to the store only
// through its executor (so its writes land one at a time, in order; the calls go on processing
// while an upsert is written), and hand stored items to onBatch on the main thread
// (the thread of the QCoreApplication; directly when called there or when there is none), waiting
// for it too, so batches arrive in order and never overlap. Requires: when called off the main
// thread, the main thread keeps its event loop running until the call returns.
// The rescan decisions are pure functions; any thread.

#include "ImportOptions.h"
#include "ImportResult.h"
#include "KnownFile.h"
#include "MovedFile.h"
#include "RescanPlan.h"

#include "app/model/ImportCriteria.h"
#include "app/model/ImportRoot.h"
#include "app/model/MediaItem.h"

#include "Branwick/FolderScanner.h"
#include "Branwick/ScannedFile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace Trovella {

class CatalogueStore;

namespace ImportPipeline {

// The items just stored, the files processed so far and the job's total. Runs on the main
// thread; must not throw.
using BatchCallback
    = std::function<void(const std::vector<MediaItem>& items, std::int64_t processed, std::int64_t total)>;

// The items just stored and the files processed so far in this call. Runs on the main thread;
// must not throw.
using ProgressCallback = std::function<void(const std::vector<MediaItem>& items, std::int64_t processed)>;

// Upserts wait for this many items at most.
inline constexpr std::size_t batchLimit = 64;

// Adds (or refreshes) the folder as a source, scans it under the criteria (none: the source's
// stored ones; given ones are stored on the source), leaves out tombstoned files and the
// folders of excludedPaths (other sources inside this one: links resolved, no trailing "/"),
// and stores the rest in batches. onBatch first gets an empty batch announcing the total.
// Throws SQLiteError from addRoot, setRootCriteria, loadRemovedPaths or an upsert, and
// Branwick::CancellationError; batches stored before either stay stored and were delivered.
ImportResult importFolder(const QString& folderPath, CatalogueStore& store,
    const std::optional<ImportCriteria>& criteria, const QSet<QString>& excludedPaths, const BatchCallback& onBatch,
    const ImportOptions& options = {});

// Imports offered files one by one: each goes under the deepest source containing it, or
// under a new source of its own (the file's path, links resolved, empty relative path; a hard link
// is a file of its own). Offered files forget their tombstones. Paths that are no readable media
// file, files the criteria reject, and names that denote a file already offered (the same path
// again, or a link outside every source to a file offered too) are left out and not counted.
// Stored in batches like the folder import's (new sources of their own in the same transactions);
// onBatch follows each upsert. Throws SQLiteError from addRoot or an upsert, and
// Branwick::CancellationError; batches stored before either stay stored and were delivered.
ImportResult importFiles(const QStringList& filePaths, CatalogueStore& store,
    const std::optional<ImportCriteria>& criteria, const BatchCallback& onBatch, const ImportOptions& options = {});

// Processes the files of one source on `workers` threads (0: defaultWorkerCount()) and upserts
// them in batches of at most batchLimit, or whatever waited options.flushInterval, under rootID
// at their scanned relative paths; onBatch follows each upsert. Returns the number of items
// stored. The folder import runs it; so does a rescan, for the files its plan lists.
// Throws SQLiteError from an upsert, and Branwick::CancellationError.
std::int64_t processFiles(std::int64_t rootID, const std::vector<Branwick::ScannedFile>& files, int maxPixel,
    CatalogueStore& store, int workers, const ProgressCallback& onBatch, const ImportOptions& options = {});

// max(2, usable processors − 2).
int defaultWorkerCount();

// A file's path with the symbolic links of its folders resolved, its own name kept, in NFC: the
// form of tombstones. The name is not resolved, so that a link and the file it points to, which are
// two items, never share a tombstone: forgetting one never drops the other.
QString resolvedPath(const QString& path);

// The deepest source whose folder contains filePath (resolved, NFC), with the path relative
// to it; of sources with the same folder, the earlier in the list. A source that is the file
// itself does not contain it. None when no source does.
std::optional<std::pair<ImportRoot, QString>> rootAndRelativePath(
    const QString& filePath, const std::vector<ImportRoot>& roots);

// Compares a scan of one source with its known files (keyed by relative path). New files
// whose resolved path is in tombstonedPaths are only counted.
RescanPlan makeRescanPlan(const std::vector<Branwick::ScannedFile>& scanned, const QHash<QString, KnownFile>& known,
    const QSet<QString>& tombstonedPaths);
// The same over a walk of the source, keeping only the files the plan holds.
RescanPlan makeRescanPlan(Branwick::FolderScanner::FolderWalk& walk, const QHash<QString, KnownFile>& known,
    const QSet<QString>& tombstonedPaths);

// Vanished files (keyed by old relative path) matched to candidates by file name, size and
// date; only one-to-one matches count. Order carries no meaning.
std::vector<MovedFile> detectMovedFiles(
    const QHash<QString, KnownFile>& vanished, const std::vector<Branwick::ScannedFile>& candidates);
// The same, naming each vanished file by its catalogue item's name (the whole old path when
// itemsByPath has no item there).
std::vector<MovedFile> detectMovedFilesByItemName(const QHash<QString, KnownFile>& vanished,
    const std::vector<Branwick::ScannedFile>& candidates, const QHash<QString, MediaItem>& itemsByPath);

// Drops from the plan's new files those the criteria reject, except exempt paths. Changed
// files are never dropped.
void applyCriteria(const ImportCriteria& criteria, RescanPlan& plan, const QSet<QString>& exemptPaths);

} // namespace ImportPipeline

} // namespace Trovella
