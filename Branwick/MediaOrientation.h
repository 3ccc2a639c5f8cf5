#pragma once

// The shape of an item as displayed: taller, wider or as tall as wide. Coded as its raw text in
// rule queries and filters.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace Branwick {

enum class MediaOrientation { portrait, landscape, square };

inline constexpr std::array<MediaOrientation, 3> allMediaOrientations { MediaOrientation::portrait,
    MediaOrientation::landscape, MediaOrientation::square };

// "portrait", "landscape", "square".
QString rawValue(MediaOrientation orientation);
// Only the three raw texts, exactly (letter case included).
std::optional<MediaOrientation> mediaOrientationFromRaw(QStringView raw);
// "Portrait", "Landscape", "Square".
QString title(MediaOrientation orientation);

} // namespace Branwick
