#pragma once

// What the item info view reads on demand for the one item it shows: the metadata digest for its
// photo and location sections, the full metadata listing for its Advanced section, and the tracks
// and chapters of a video or audio file. Nothing is written and no error is reported: a missing
// store, a failed read or an unreadable file only leaves sections out.
//
// Thread affinity: call on the GUI thread; the stored metadata is read and parsed on the store's
// thread, and results arrive on context's thread, never once context is gone. Callers that move on to another item drop
// late results by their own generation.

#include "ItemRow.h"

#include "Branwick/AVDetails.h"
#include "Branwick/AdvancedMetadata.h"
#include "Branwick/MetadataDetails.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Trovella {

class CatalogueStore;

namespace ItemInfoLoading {

// The digest of the item's stored metadata; none without a store, text or readable JSON.
void metadataDetails(const std::shared_ptr<CatalogueStore>& store, ItemID id, QObject* context,
    std::function<void(std::optional<Branwick::MetadataDetails>)> done);

// The "File System" group of the file at filePath first (none for a missing item: pass no
// path), then the groups of the stored metadata in the user's locale.
void advancedMetadata(const std::shared_ptr<CatalogueStore>& store, ItemID id, const std::optional<QString>& filePath,
    QObject* context, std::function<void(std::vector<Branwick::AdvancedMetadataGroup>)> done);

// The tracks and chapters of the file, read on the thread pool.
void avDetails(const QString& filePath, QObject* context, std::function<void(Branwick::AVDetails)> done);

} // namespace ItemInfoLoading

} // namespace Trovella
