#pragma once

// The payload of album tiles dragged in the tile grid, coded as JSON {"ids": [...],
// "sourceCatalogue": "UUID"}. A drop from another session's catalogue is ignored by the receiver.

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace Trovella {

struct AlbumIDsTransfer {
    std::vector<std::int64_t> ids;
    QUuid sourceCatalogue;

    QByteArray toJSON() const;
    // Both keys required; other keys ignored.
    static std::optional<AlbumIDsTransfer> fromJSON(const QByteArray& json);

    bool operator==(const AlbumIDsTransfer&) const = default;
};

// Type names used on the clipboard and in drag and drop.
namespace PasteboardType {
    inline constexpr const char* sidebarEntry = "fr.korrin.trovella.sidebar-entry";
    inline constexpr const char* albumIDs = "fr.korrin.trovella.album-ids";
}

} // namespace Trovella
