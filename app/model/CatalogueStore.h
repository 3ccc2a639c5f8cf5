#pragma once

// The one owner of a catalogue's read-write database connection and of every statement run on it:
// schema and migrations, sources and items, albums and folders, per-item data, tombstones, the
// checkpoint and the info table of per-catalogue settings.
//
// Thread affinity: the store owns a serial executor and every operation runs there, one at a time,
// in the order callers reach it. Reach the operations through submit() (a future, for tests and
// background work) or post() (fire and forget, or with a callback delivered to a QObject's thread).
// Calling an operation from another thread throws SQLiteError code 21.
// Owner: the catalogue session (one store per open catalogue). Destruction runs the work already
// queued, then closes the connection; it is safe on any thread, the executor's own included (when
// the last reference was held by the store's own work).
//
// Failures are SQLiteError: statement errors as the access layer reports them, and the store's own
// (code -1) with the operation's name as context.

#include "Album.h"
#include "AlbumFolder.h"
#include "FolderIdentities.h"
#include "ImportCriteria.h"
#include "ImportRoot.h"
#include "ItemAnnotations.h"
#include "MediaItem.h"
#include "SidebarEntry.h"
#include "WatchInterval.h"

#include "Branwick/Date.h"
#include "Branwick/FinderTag.h"
#include "Branwick/PendingItem.h"
#include "Branwick/SQLiteDatabase.h"
#include "Branwick/SerialExecutor.h"
#include "Branwick/ThumbnailPayload.h"
#include "Branwick/ThumbnailUpdating.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace Trovella {

using ItemID = std::int64_t;
// A number per item (a rating, a rotation), in any order.
using ItemNumbers = std::vector<std::pair<ItemID, int>>;

struct ThumbnailRecord {
    int width = 0;
    int height = 0;
    QByteArray jpeg;
    bool operator==(const ThumbnailRecord&) const = default;
};

struct ByteTotals {
    std::int64_t thumbnailBytes = 0;
    std::int64_t metadataLength = 0; // characters, as SQLite counts text
    bool operator==(const ByteTotals&) const = default;
};

struct FeaturePrintRecord {
    ItemID itemID = 0;
    QString contentHash;
    QByteArray data;
    std::int64_t elementCount = 0;
    QString elementType;
    bool operator==(const FeaturePrintRecord&) const = default;
};

struct PlaceName {
    std::optional<QString> country;
    std::optional<QString> city;
    bool operator==(const PlaceName&) const = default;
};

struct HashUpdate {
    ItemID itemID = 0;
    std::optional<QString> contentHash;
    std::optional<QString> pixelHash;
};

// A file offered on its own, to store under a known source (rootID) or, without one, under a source
// of its own: the file at ownSourcePath, added (or found again) with bookmark.
struct OfferedItem {
    Branwick::PendingItem item;
    std::optional<std::int64_t> rootID;
    QString ownSourcePath;
    std::optional<QByteArray> bookmark;
};

struct CoordinateFill {
    ItemID itemID = 0;
    double latitude = 0;
    double longitude = 0;
};

class CatalogueStore : public Branwick::ThumbnailUpdating {
public:
    // The schema version this build reads and writes.
    static constexpr int schemaVersion = 24;
    // Pages of write-ahead log after which the store's connection, the one every write goes
    // through, copies the log into the database (64 MiB of 4 KiB pages).
    static constexpr int writerCheckpointPages = 16384;

    // Opens or creates the database at databasePath (creating its folders), applies the connection
    // settings, migrates to the current schema and seeds "created_at" and "thumb_max_px".
    // Throws SQLiteError, or for a folder that cannot be made SQLiteError code -1 context "open".
    // A catalogue whose schema version this build does not know (a newer one, or a negative one) is
    // refused rather than touched.
    static std::unique_ptr<CatalogueStore> open(const QString& databasePath, int thumbMaxPx = 256);
    // The same for the database of a catalogue that exists already, which is never created: a
    // missing file (SQLiteError -1 "open", "… is not a catalogue") and an empty one ("… is
    // damaged") are refused and left as they are.
    static std::unique_ptr<CatalogueStore> openExisting(const QString& databasePath);
    ~CatalogueStore() override;

    CatalogueStore(const CatalogueStore&) = delete;
    CatalogueStore& operator=(const CatalogueStore&) = delete;

    const QString& databasePath() const { return m_databasePath; }

    // Runs work(store) on the executor.
    template <class Work> auto submit(Work&& work) -> std::future<std::invoke_result_t<Work, CatalogueStore&>>;
    // Fire and forget; a failure is dropped. Use submit() where a failure must reach someone.
    void post(std::function<void(CatalogueStore&)> work);
    // Runs work(store) on the executor and hands the ready future to callback on context's thread.
    // The callback is called and destroyed there only, so it may hold the store. Nothing is delivered
    // once context is gone.
    template <class Work, class Callback> void post(Work&& work, QObject* context, Callback&& callback);

    // --- Everything below runs on the executor only. ---

    // The connection, for callers that run a store operation's statements inside their own
    // transaction (for example deleteAlbum).
    Branwick::SQLiteDatabase& database();
    // Closes the connection; every later operation fails with "database is closed".
    void close();

    // Info table
    std::optional<QString> infoValue(const QString& key);
    std::map<QString, QString> infoValues(const std::vector<QString>& keys);
    int thumbMaxPx();
    void setInfo(const QString& key, const QString& value);

    // Sources
    ImportRoot addRoot(const QString& path, const std::optional<QByteArray>& bookmark);
    QString matchingRootPath(const QString& canonicalPath);
    bool relinkRoot(std::int64_t rootID, const QString& newPath, const std::optional<QByteArray>& bookmark);
    void setRootBookmark(std::int64_t rootID, const std::optional<QByteArray>& bookmark);
    bool relocateItem(
        ItemID itemID, const QString& relativePath, const QString& name, std::optional<std::int64_t> rootID);
    void removeRoot(std::int64_t rootID);
    std::vector<ImportRoot> loadRoots();
    void setWatchInterval(std::int64_t rootID, WatchInterval interval);
    void setWatchAutoImport(std::int64_t rootID, bool enabled);
    void setRootCriteria(std::int64_t rootID, const std::optional<ImportCriteria>& criteria);

    // Items
    std::vector<MediaItem> upsertItems(const std::vector<Branwick::PendingItem>& pending, std::int64_t rootID);
    // Offered files and the sources of their own, in one transaction; the stored items in order.
    std::vector<MediaItem> upsertOfferedItems(const std::vector<OfferedItem>& offered);
    std::vector<MediaItem> loadItems();
    void deleteItems(const std::vector<ItemID>& ids);
    void setHidden(const std::vector<ItemID>& ids, bool hidden);
    void setMissing(const std::vector<ItemID>& ids, bool missing);
    void setRotations(const ItemNumbers& rotations);
    void setTags(const std::vector<std::pair<ItemID, std::vector<Branwick::FinderTag>>>& tags);
    void fillSampleColors(const std::vector<std::pair<ItemID, std::int64_t>>& colors);
    std::vector<ItemID> itemsMissingSampleColor();
    std::vector<std::pair<ItemID, QString>> itemsNeedingCoordinates();
    // The same for the ids in (after, through]: a walk in id ranges holds the queue briefly per
    // range and never holds every metadata text at once.
    std::vector<std::pair<ItemID, QString>> itemsNeedingCoordinates(ItemID after, ItemID through);
    // The largest item id; 0 for a catalogue without items.
    ItemID largestItemID();
    void fillCoordinates(const std::vector<CoordinateFill>& coordinates);

    // Thumbnails, metadata and sizes
    std::optional<QByteArray> thumbnailJPEG(ItemID id);
    std::map<ItemID, QByteArray> thumbnailJPEGs(const std::vector<ItemID>& ids);
    std::optional<ThumbnailRecord> thumbnailRecord(ItemID id);
    std::optional<QString> metadataJSON(ItemID id);
    // The same for many ids with one statement, appended to into in the order of ids; when a read
    // throws, into holds the ids read before it.
    void thumbnailRecords(const std::vector<ItemID>& ids, std::vector<std::optional<ThumbnailRecord>>& into);
    void metadataJSON(const std::vector<ItemID>& ids, std::vector<std::optional<QString>>& into);
    std::map<ItemID, QString> allMetadataJSON();
    // The same for the ids in (after, through].
    std::map<ItemID, QString> allMetadataJSON(ItemID after, ItemID through);
    ByteTotals byteTotals(const std::optional<std::vector<ItemID>>& ids);
    // Writes regenerated thumbnails; items deleted meanwhile are skipped.
    void updateThumbnails(const std::vector<std::pair<ItemID, Branwick::ThumbnailPayload>>& thumbnails);
    // The regenerator's side: runs updateThumbnails on the executor and waits. Any thread but the executor's.
    void storeThumbnails(const Batch& thumbnails) override;

    // Albums
    std::int64_t nextAlbumID();
    Album createAlbum(const QString& name);
    Album createSmartAlbum(const QString& name, const QString& queryJSON);
    void renameAlbum(std::int64_t albumID, const QString& name);
    void setAlbumQuery(std::int64_t albumID, const QString& queryJSON);
    // Requires: the caller runs it inside one transaction.
    void deleteAlbum(std::int64_t albumID);
    std::vector<Album> loadAlbums();
    void setAlbumManualSource(std::int64_t albumID, const std::optional<QString>& source);
    void setAlbumSort(std::int64_t albumID, const std::optional<StoredSort>& sort);
    void setAlbumCover(std::int64_t albumID, std::optional<ItemID> itemID);

    // Folders and the sidebar tree
    AlbumFolder createFolder(const QString& name, std::optional<std::int64_t> parentID);
    void renameFolder(std::int64_t folderID, const QString& name);
    // Requires: the caller runs it inside one transaction.
    void deleteFolder(std::int64_t folderID);
    void setFolderCollapsed(std::int64_t folderID, bool collapsed);
    std::vector<AlbumFolder> loadFolders();
    void moveAlbumToFolder(std::int64_t albumID, std::optional<std::int64_t> folderID);
    // False, and nothing changes, when the move would put a folder inside itself or its descendants.
    bool moveFolderToParent(std::int64_t folderID, std::optional<std::int64_t> parentID);
    void reorderSiblings(std::optional<std::int64_t> parentID, const std::vector<SidebarEntryID>& entries);
    std::vector<SidebarEntryID> folderChildren(std::optional<std::int64_t> folderID);
    std::optional<std::int64_t> nextPositionInFolder(std::optional<std::int64_t> folderID);

    // Membership and manual orders
    void addItemsToAlbum(const std::vector<ItemID>& itemIDs, std::int64_t albumID);
    void removeItemsFromAlbum(const std::vector<ItemID>& itemIDs, std::int64_t albumID);
    std::set<ItemID> albumItemIDs(std::int64_t albumID);
    std::vector<ItemID> loadManualOrder();
    void setManualOrder(const std::vector<ItemID>& ids);
    std::vector<ItemID> loadAlbumManualOrder(std::int64_t albumID);
    void setAlbumManualOrder(std::int64_t albumID, const std::vector<ItemID>& ids);

    // Labels, ratings, annotations, terms. Each write is one transaction (nothing for an empty
    // input) that replaces what the items had; items the catalogue no longer holds are skipped, so
    // an edit naming a removed item still writes the others.
    // Bit n of a mask stands for label n.
    void setLabelMasks(const std::vector<std::pair<ItemID, std::uint16_t>>& masks);
    void setLabels(const std::map<ItemID, std::set<int>>& labels);
    std::map<ItemID, std::set<int>> loadLabels();
    // A rating below 1 leaves the item unrated.
    void setRatings(const ItemNumbers& ratings);
    std::map<ItemID, int> loadRatings();
    // An empty value deletes the item's row.
    void setAnnotations(const std::map<ItemID, ItemAnnotations>& annotations);
    void clearPosterTimes(const std::vector<ItemID>& ids);
    std::map<ItemID, ItemAnnotations> loadAnnotations();
    // The same from a connection of the caller's own (a reload reads them beside the items).
    static std::map<ItemID, ItemAnnotations> readAnnotations(Branwick::SQLiteDatabase& db);
    static std::map<ItemID, std::map<QString, std::set<QString>>> readTerms(Branwick::SQLiteDatabase& db);
    // Each stored term value as (item, raw field, value), in ascending item order, without a map
    // of them all (the session holds them flat). Throws SQLiteError.
    static void forEachTerm(Branwick::SQLiteDatabase& db,
        const std::function<void(ItemID id, const QString& field, const QString& value)>& visit);
    // The item's values of the field (a TermField raw value) become the set; an empty set removes them.
    void setTerms(const QString& field, const std::map<ItemID, std::set<QString>>& terms);
    // The annotations and the term sets of each field together, in one transaction.
    void setAnnotationsAndTerms(const std::map<ItemID, ItemAnnotations>& annotations,
        const std::vector<std::pair<QString, std::map<ItemID, std::set<QString>>>>& terms);
    std::map<ItemID, std::map<QString, std::set<QString>>> loadTerms();

    // Hashes and feature prints
    void setHashes(const std::vector<HashUpdate>& hashes);
    void setContentHashes(const std::vector<std::pair<ItemID, std::optional<QString>>>& hashes);
    void saveFeaturePrints(const std::vector<FeaturePrintRecord>& prints);
    std::map<ItemID, QString> loadPrintContentHashes();
    // Only prints whose content hash still matches their item's.
    std::vector<std::pair<ItemID, QByteArray>> loadFeaturePrints();
    std::optional<FeaturePrintRecord> featurePrint(ItemID id);

    // Places
    std::map<QString, PlaceName> loadPlaceCells();
    void savePlaceCell(const QString& cell, const std::optional<QString>& country, const std::optional<QString>& city);

    // Tombstones
    void addRemovedFiles(const std::vector<QString>& paths);
    void forgetRemovedFiles(const std::vector<QString>& paths);
    QSet<QString> loadRemovedPaths();

    // Folds the write-ahead log into the file and truncates it; fails while another connection reads.
    void checkpoint();

    // --- Schema (used by open; public for tests of old files) ---
    static void migrate(Branwick::SQLiteDatabase& database);
    static void applyMigrations(int startStep, Branwick::SQLiteDatabase& database);
    static void normalizeStoredPaths(Branwick::SQLiteDatabase& database);
    static bool columnExists(Branwick::SQLiteDatabase& database, const QString& table, const QString& column);
    static void backfillCaptureOffsets(Branwick::SQLiteDatabase& database);
    static std::int64_t storedSchemaVersion(Branwick::SQLiteDatabase& database);

private:
    explicit CatalogueStore(QString databasePath);
    void initialize(int thumbMaxPx, Branwick::SQLiteDatabase::Creation creation);
    void requireExecutor(const char* operation) const;

    QString m_databasePath;
    std::shared_ptr<Branwick::SQLiteDatabase> m_database;
    FolderIdentities m_folderIdentities; // of the sources, for matchingRootPath
    // Declared last: destroyed first, so queued work finishes while the connection still exists.
    std::unique_ptr<Branwick::SerialExecutor> m_executor;
};

template <class Work>
auto CatalogueStore::submit(Work&& work) -> std::future<std::invoke_result_t<Work, CatalogueStore&>>
{
    return m_executor->submit([this, work = std::forward<Work>(work)]() mutable { return work(*this); });
}

template <class Work, class Callback> void CatalogueStore::post(Work&& work, QObject* context, Callback&& callback)
{
    m_executor->post([this, work = std::forward<Work>(work)]() mutable { return work(*this); }, context,
        std::forward<Callback>(callback));
}

} // namespace Trovella
