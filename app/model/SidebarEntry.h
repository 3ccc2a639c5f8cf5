#pragma once

// The entries of the albums sidebar tree. Plain values.

#include "Album.h"
#include "AlbumFolder.h"
#include "SidebarEntryID.h"

#include <variant>

namespace Trovella {

struct SidebarEntry {
    std::variant<AlbumFolder, Album> payload;

    SidebarEntryID id() const;
    bool operator==(const SidebarEntry&) const = default;
};

} // namespace Trovella
