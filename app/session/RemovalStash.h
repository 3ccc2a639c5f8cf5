#pragma once

// The large parts of removed items, kept out of memory until no undo can restore them: each item's
// metadata text, thumbnail and feature print, copied inside SQLite from the catalogue into a file
// of its own in the temporary folder, before the catalogue's rows are deleted. The copy and the
// reads attach the file to the store's connection for the length of one call, so no thumbnail
// passes through memory but those a restore writes back, a slice at a time.
//
// Thread affinity: fill and read run on the store's executor (they use its connection); the stash
// itself may be held and dropped anywhere. Owner: shared by the payloads of one removal; the last
// one deletes the file.

#include "ItemRow.h"

#include "app/model/CatalogueStore.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Trovella {

class RemovalStash {
public:
    struct Blobs {
        std::optional<QString> metadata;
        std::optional<ThumbnailRecord> thumbnail; // only with width, height and bytes all stored
        std::optional<FeaturePrintRecord> featurePrint; // only with all four columns stored
        bool operator==(const Blobs&) const = default;
    };

    // A new, empty stash file; none when the temporary folder takes none.
    static std::shared_ptr<RemovalStash> create();
    ~RemovalStash();
    RemovalStash(const RemovalStash&) = delete;
    RemovalStash& operator=(const RemovalStash&) = delete;

    const QString& path() const { return m_path; }
    // Copies the metadata, thumbnail and feature print rows of the ids from the catalogue. Throws
    // SQLiteError; the stash then holds nothing of them.
    void fill(CatalogueStore& store, const std::vector<ItemID>& ids);
    // What the stash holds of the ids (an id it holds nothing of is left out). Throws SQLiteError.
    std::map<ItemID, Blobs> read(CatalogueStore& store, const std::vector<ItemID>& ids);

private:
    explicit RemovalStash(QString path);
    QString m_path;
};

} // namespace Trovella
