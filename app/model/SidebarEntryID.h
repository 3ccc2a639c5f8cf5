#pragma once

// Identities of the albums sidebar tree's entries and of the outline's rows. Plain values, light
// enough for any header.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Trovella {

// A folder and an album with the same number are different entries.
struct SidebarEntryID {
    enum class Kind { folder, album };
    Kind kind = Kind::folder;
    std::int64_t id = 0;

    static SidebarEntryID folder(std::int64_t id) { return { Kind::folder, id }; }
    static SidebarEntryID album(std::int64_t id) { return { Kind::album, id }; }
    bool operator==(const SidebarEntryID&) const = default;
    // Folders first, then by id.
    bool operator<(const SidebarEntryID& other) const { return kind != other.kind ? kind < other.kind : id < other.id; }
};

size_t qHash(const SidebarEntryID& entry, size_t seed = 0);

// The rows of the albums outline: the fixed "all albums" row, folders and albums.
struct OutlineItem {
    enum class Kind { allAlbums, folder, album };
    Kind kind = Kind::allAlbums;
    std::int64_t id = 0; // unused for allAlbums

    bool operator==(const OutlineItem&) const = default;
};

} // namespace Trovella

template <> struct std::hash<Trovella::SidebarEntryID> {
    size_t operator()(const Trovella::SidebarEntryID& entry) const noexcept { return Trovella::qHash(entry); }
};
