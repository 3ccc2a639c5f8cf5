#pragma once

// The colour labels, star ratings and quarter-turn rotations users give items, and the names and
// colours of a catalogue's nine labels.
//
// An edit works out the old and the new value of only the items whose value changes, sets the new
// values in the item library's packed columns at once (one edit of those rows announced, so the
// window shows it before anything is stored), writes them to the store in the background as one
// transaction, and registers one undo group whose handler runs the same write with the values
// swapped, which registers the redo. The values are held by id, not by row, and translated through
// the restored ids each time a write runs, so undo and redo reach items that were removed and
// brought back meanwhile. A store write that fails is reported and the window goes back to what
// the store holds.
//
// Entry operations refuse silently on no target, a number out of range or a locked catalogue; the
// writes and their undo handlers do not look at the lock.
//
// Thread affinity: GUI thread only; store writes run on the store's executor, thumbnail evictions
// on the thumbnail reader's. Owner: the catalogue session.

#include "ItemEditContext.h"
#include "ItemSelection.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/LargeBlock.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Trovella {

class LabelEdits : public QObject {
    Q_OBJECT

public:
    // An item's labels as a mask: bit n stands for label n (1 … 9).

    explicit LabelEdits(ItemEditContext context, QObject* parent = nullptr);

    // --- Label definitions (not undoable) ---
    // Gives label number label (1 … 9) the name, trimmed of white space (empty allowed), and the
    // palette colour, and stores the nine definitions in the catalogue's info. Nothing for a number
    // or index out of range, or while locked. A failed write is dropped: the catalogue keeps what
    // it had, which the next opening shows.
    void setLabelDefinition(int label, const QString& name, int paletteIndex);

    // --- Entry operations, on the live items of the targets ---
    // Adds the label to the targets that lack it, or, when every target has it, removes it from all;
    // label 0 clears every label. Nothing for a number outside 0 … 9.
    void toggleLabel(const ItemSelection& targets, int label);
    void toggleLabel(const ItemIDSet& targets, int label);
    void clearLabels(const ItemSelection& targets);
    void clearLabels(const ItemIDSet& targets);
    // Sets the rating (0 … 5, 0 unrated); choosing the rating every target has clears it.
    void setRating(int rating, const ItemSelection& targets);
    void setRating(int rating, const ItemIDSet& targets);
    // Turns the targets that are not GIF images by quarter turns, positive clockwise; nothing for a
    // multiple of four.
    void rotate(const ItemSelection& targets, int quarterTurns);
    void rotate(const ItemIDSet& targets, int quarterTurns);
    // The command targets (the selection, else the focused item) that can be rotated; kept until
    // the selection, the items or the focus change.
    const ItemSelection& rotationTargets();
    // Whether rotationTargets() holds anything, found without making it (what a menu asks after
    // every selection change).
    bool hasRotationTargets();

    // Whether the item of a type identifier cannot be rotated (a GIF image).
    static bool isUnrotatableType(const QString& typeIdentifier);

private:
    enum class Column { labels, ratings, rotations };
    // One edit of a column, shared by the undo handler and the store write: per item its id, the
    // new and the old value, and its row in the library the edit was made on (rows stay valid for
    // a library's lifetime, so undo and redo need no lookup while it lives).
    // Kept by the undo stack: the lists are mapped apart from the heap of the window's thread,
    // which records kept one after another would otherwise grow at every edit.
    template <class T> using Kept = std::vector<T, Branwick::SmallPageAllocator<T>>;
    template <class Value> struct Record {
        Column column = Column::labels;
        Kept<ItemID> ids;
        Kept<Value> now;
        Kept<Value> before;
        Kept<Row> rows;
        std::weak_ptr<const ItemLibrary> library;
    };
    // The record of the rows whose value next(old) differs from old, its lists reserved for every
    // row: the undo stack keeps each record, so each is fresh memory, filled once rather than grown.
    template <class Value, class Values, class Next>
    std::shared_ptr<Record<Value>> recordOf(
        Column column, const std::vector<Row>& rows, const Values& values, Next next) const;
    // rowsChecked: the record's rows were just found live in the current library.
    template <class Value>
    void write(std::shared_ptr<const Record<Value>> record, bool backwards, const QString& actionName,
        bool rowsChecked = false);
    // The targets bound to the current library.
    ItemSelection current(const ItemSelection& targets) const;
    ItemSelection current(const ItemIDSet& targets) const;
    // Live rows of the targets, ascending.
    std::vector<Row> liveRows(const ItemSelection& targets) const;
    void storeFinished(std::future<void>& result, const QString& what);
    void thumbnailsRotated(const std::vector<ItemID>& ids);

    ItemEditContext m_context;
    bool rotationTargetsAreCurrent() const;
    struct RotationTargets {
        std::uint64_t selection = 0;
        std::uint64_t items = 0;
        std::optional<ItemID> focused;
        const ItemLibrary* library = nullptr;
        ItemSelection ids;
    };
    std::optional<RotationTargets> m_rotationTargets;
};

} // namespace Trovella
