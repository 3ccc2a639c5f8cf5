#pragma once

// Identities and entries of the albums sidebar tree. Plain values.

#include "Album.h"
#include "AlbumFolder.h"

#include <cstdint>
#include <variant>

namespace Trovella {

// A folder and an album with the same number are different entries.
struct SidebarEntryID {
    enum class Kind { folder, album };
    Kind kind = Kind::folder;
    std::int64_t id = 0;

    static SidebarEntryID folder(std::int64_t id) { return { Kind::folder, id }; }
    static SidebarEntryID album(std::int64_t id) { return { Kind::album, id }; }
    bool operator==(const SidebarEntryID&) const = default;
};

size_t qHash(const SidebarEntryID& entry, size_t seed = 0);

struct SidebarEntry {
    std::variant<AlbumFolder, Album> payload;

    SidebarEntryID id() const;
    bool operator==(const SidebarEntry&) const = default;
};

// The rows of the albums outline: the fixed "all albums" row, folders and albums.
struct OutlineItem {
    enum class Kind { allAlbums, folder, album };
    Kind kind = Kind::allAlbums;
    std::int64_t id = 0; // unused for allAlbums

    bool operator==(const OutlineItem&) const = default;
};

} // namespace Trovella

template <>
struct std::hash<Trovella::SidebarEntryID> {
    size_t operator()(const Trovella::SidebarEntryID& entry) const noexcept { return Trovella::qHash(entry); }
};
