#pragma once

// What a catalogued file is. Raw values are stored in items.kind, in import criteria JSON and in
// rule queries.

#include <QString>

#include <array>
#include <optional>

namespace Branwick {

enum class MediaKind : int { image = 0, video = 1, audio = 2 };

inline constexpr std::array<MediaKind, 3> allMediaKinds { MediaKind::image, MediaKind::video, MediaKind::audio };

inline constexpr int rawValue(MediaKind kind)
{
    return static_cast<int>(kind);
}

// Only 0, 1 and 2 make a kind.
inline constexpr std::optional<MediaKind> mediaKindFromRaw(long long raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<MediaKind>(raw);
}

// "Images", "Videos", "Audio": menus and filters that list the kinds.
QString title(MediaKind kind);
// "Image", "Video", "Audio": one item's kind.
QString singularTitle(MediaKind kind);
// The name of the kind's symbol image: "photo", "film", "waveform".
QString symbolName(MediaKind kind);

} // namespace Branwick
