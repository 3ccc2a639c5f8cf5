#pragma once

// Removal from the catalogue, its undo and its redo. A removal takes the items out of every
// in-memory structure of the session at once (the window shows it on the spot) and registers the
// undo step "Remove from Catalogue"; a chain of background steps then keeps what an undo needs
// (the items' records in a compact library of their own, and their metadata, thumbnails and
// feature prints in a stash file, so that half a million thumbnails never sit in memory), deletes
// the rows, drops their thumbnails from the reader's cache and records each file's path as a
// tombstone, so imports, rescans and folder watching leave the file alone.
//
// Undo writes the items back (as a rule under new ids, which the session's restored ids map old to
// new for the older undo steps: this part records there, the label and annotation edits read it), with their album
// memberships, manual positions, annotations and terms, forgets the tombstones of the items it restored, and reloads;
// redo removes them again under their new ids. Each step waits for the step before it, so undo and redo can alternate
// at any pace.
//
// Thread affinity: GUI thread only; the records are copied on the thread pool under the library's
// read lock, the database work runs on the store's queue. A step that comes back to a session whose
// catalogue was closed or replaced leaves that session alone. Owner: the catalogue session, which
// gives it the shared state, the item changes and the parts whose orders, members and display it
// changes.

#include "AlbumMembers.h"
#include "ItemRow.h"
#include "ManualPositions.h"
#include "RowBits.h"
#include "SearchTexts.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Trovella {

class AlbumTree;
class DisplayList;
class ItemChanges;
class ManualOrdering;
class MetadataIndex;
class RestoredIDs;
class SessionState;
class Sorting;
class UndoManager;
class CatalogueStore;
class ItemLibrary;
class ItemSelection;
class RemovalStash;
class SourceAccess;
struct MediaItem;

// The path recorded for one removed item's file (links resolved, NFC), with the item's place.
struct Tombstone {
    std::int64_t rootID = 0;
    QString relativePath;
    QString path;
    bool operator==(const Tombstone&) const = default;
};

// Everything the undo of one removal needs.
struct RemovalPayload {
    // The removed items as they stood, in the order of their library rows: rows 0 … n-1.
    std::shared_ptr<const ItemLibrary> items;
    // Their metadata, thumbnails and feature prints; none when the stash could not be made.
    std::shared_ptr<RemovalStash> stash;
    std::vector<Tombstone> tombstones;
    // album id → the removed ids that were its members (albums that held none are absent)
    MembersByAlbum membership;
    ManualPositionSnapshot positions;
    AnnotationsByID annotations;
    TermsByID terms;

    std::size_t size() const;
    MediaItem item(std::size_t index) const;
};

class ItemRemoval : public QObject {
    Q_OBJECT

public:
    struct Parts {
        SessionState& state;
        ItemChanges& items;
        UndoManager& undo;
        RestoredIDs& restoredIDs;
        DisplayList& display;
        AlbumTree& albums;
        Sorting& sorting;
        ManualOrdering& manualOrdering;
        MetadataIndex& metadata;
        SourceAccess& access;
    };

    explicit ItemRemoval(Parts parts, QObject* parent = nullptr);
    ~ItemRemoval() override;

    // Removes the items from the catalogue (their files stay) as one undoable step. Nothing for no
    // ids, while locked, without a store, or when none of the ids is an item.
    void removeFromCatalogue(const ItemSelection& targets);
    void removeFromCatalogue(const ItemIDSet& ids);

    // The id an item has now, following the session's restored ids.
    ItemID resolveRestoredID(ItemID id) const;
    // Removals, restores or redos whose background work has not ended.
    int runningSteps() const { return m_runningSteps; }

    // The action name of the undo and redo steps.
    static QString actionName() { return QStringLiteral("Remove from Catalogue"); }

protected:
    bool event(QEvent* event) override;

private:
    void postBehindRepaint(std::function<void()> call);
    template <class T> struct Pending;
    struct RestoreResult;
    struct Restore;
    struct RestoredChunk;
    struct RestoreWrites;
    struct TakenMaps;
    using PayloadRef = std::shared_ptr<const RemovalPayload>;
    using PayloadTask = std::shared_ptr<Pending<PayloadRef>>;
    using RestoreTask = std::shared_ptr<Pending<std::shared_ptr<const RestoreResult>>>;
    using TakenTask = std::shared_ptr<Pending<std::shared_ptr<TakenMaps>>>;

    // The in-memory part shared by a removal and a redo: orders, items, memberships at once; what
    // the items held in the annotation and term maps leaves them off the main thread, and comes
    // back for the payload.
    // rows: the rows to take out, live and ascending; left holding the rows taken out.
    // marked, when given, holds the rows as bits of the library's rows.
    TakenTask takeOut(std::vector<Row>& rows, std::optional<RowBits> marked, RemovalPayload& maps);
    // Takes the live rows out (see takeOut) and deletes them (see snapshotAndDeleteItems); the
    // payload goes to task.
    void removeRows(
        std::vector<Row> rows, std::optional<RowBits> marked, std::shared_ptr<CatalogueStore> store, PayloadTask task);
    // Copies the removed rows, stashes what is large, deletes the rows and writes the tombstones.
    void snapshotAndDeleteItems(std::shared_ptr<const std::vector<Row>> rows, std::shared_ptr<CatalogueStore> store,
        RemovalPayload maps, TakenTask taken, PayloadTask task);
    void registerUndo(PayloadTask task);
    void registerRedo(RestoreTask task);
    void undoRemoval(PayloadTask task);
    void redoRemoval(RestoreTask task);
    void restoreNextChunk(const std::shared_ptr<Restore>& restore);
    // Merges the restored records from index from on, a piece per event, then writes the next chunk.
    // Each piece is posted behind the repaint already asked for, so one frame shows one piece.
    void mergeRestored(
        const std::shared_ptr<Restore>& restore, std::shared_ptr<std::vector<MediaItem>> items, std::size_t from);
    void finishRestore(const std::shared_ptr<Restore>& restore);
    // Off the main thread: what the restore writes after the records. Requires: the payload and
    // the id map no longer change.
    static RestoreWrites restoreWritesOf(const RemovalPayload& payload, const std::map<ItemID, ItemID>& mapping);
    // Back in memory: the manual positions, what of the writes went through, the restored ids.
    void applyRestored(const Restore& restore, const RestoreWrites& writes);
    void restoreManualPositions(const ManualPositionSnapshot& positions, const std::map<ItemID, ItemID>& mapping);
    void failRemoval(std::exception_ptr error);
    void stepEnded();

    const Parts m_parts;
    int m_runningSteps = 0;
};

} // namespace Trovella
