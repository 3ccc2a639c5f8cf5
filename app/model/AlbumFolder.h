#pragma once

// A folder of albums and folders in the sidebar. A plain value.

#include <QString>

#include <cstdint>
#include <optional>

namespace Trovella {

struct AlbumFolder {
    std::int64_t id = 0;
    QString name;
    bool collapsed = false;
    std::optional<std::int64_t> parentID; // absent at the top level

    bool operator==(const AlbumFolder&) const = default;
};

size_t qHash(const AlbumFolder& folder, size_t seed = 0);

} // namespace Trovella
