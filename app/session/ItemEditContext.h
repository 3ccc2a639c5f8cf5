#pragma once

// What the edits of labels, ratings, rotations, annotations and terms use of the session, handed
// to them when the session makes them: reads of its current state, the in-place changes of its
// item columns and annotation maps, and the seams of its store, thumbnails, undo and failure
// report. Each function reads the session at the time of the call, so a reload or another catalogue
// is followed without the parts knowing.
//
// Thread affinity: GUI thread only, like the session the functions close over.

#include "ItemRow.h"
#include "SearchTexts.h"

#include "app/model/LabelDefinition.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Branwick {
class ThumbnailProvider;
}

namespace Trovella {

class CatalogueStore;
class DisplayList;
class ItemLibrary;
class ItemSelection;
class RestoredIDs;
class UndoManager;
struct ItemChange;

struct ItemEditContext {
    // --- Reads ---
    std::function<std::shared_ptr<const ItemLibrary>()> library;
    std::function<bool()> isLocked;
    // None while the window holds no catalogue store: edits then change memory only.
    std::function<std::shared_ptr<CatalogueStore>()> store;
    std::function<std::shared_ptr<Branwick::ThumbnailProvider>()> thumbnails;
    std::function<const ItemSelection&()> selection;
    std::function<std::optional<ItemID>()> focusedItemID;
    std::function<std::uint64_t()> selectionGeneration;
    std::function<std::uint64_t()> itemsGeneration;
    std::function<const std::vector<LabelDefinition>&()> labelDefinitions;
    std::function<const AnnotationsByID&()> annotations;
    std::function<const TermsByID&()> terms;

    // --- Changes ---
    // Runs edit on the library and announces the rows it reports as one edit of the items; rows
    // holds every live row the edit may change, so the kept counts follow it.
    std::function<void(std::span<const Row> rows, const std::function<ItemChange(ItemLibrary&)>& edit)> editItemColumns;
    // Run edit on the map in place (or on a copy while background work holds a snapshot of it),
    // then announce that it changed.
    std::function<void(const std::function<void(AnnotationsByID&)>& edit)> editAnnotations;
    std::function<void(const std::function<void(TermsByID&)>& edit)> editTerms;
    std::function<void(std::vector<LabelDefinition> definitions)> setLabelDefinitions;
    // Stored thumbnails may look different now (a rotation): views read them again.
    std::function<void()> thumbnailsChanged;

    // --- Seams ---
    UndoManager* undo = nullptr;
    RestoredIDs* restoredIDs = nullptr;
    DisplayList* display = nullptr;
    // A store write failed: the message is reported and the window goes back to what the store holds.
    std::function<void(const QString& message)> writeFailed;
};

} // namespace Trovella
