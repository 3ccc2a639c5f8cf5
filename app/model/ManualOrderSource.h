#pragma once

// Where an album's manual order is borrowed from: the library's order or another album's.
// Stored as "library" or "album:<id>" in albums.manual_source.

#include <QString>

#include <cstdint>
#include <optional>

namespace Trovella {

struct ManualOrderSource {
    enum class Kind { album, library };
    Kind kind = Kind::library;
    std::int64_t albumID = 0; // only for album

    static ManualOrderSource library() { return { Kind::library, 0 }; }
    static ManualOrderSource album(std::int64_t id) { return { Kind::album, id }; }

    QString storedValue() const;
    // Exactly "library", or "album:" and a strict decimal id; anything else is none.
    static std::optional<ManualOrderSource> fromStoredValue(const std::optional<QString>& text);

    bool operator==(const ManualOrderSource&) const = default;
};

} // namespace Trovella
