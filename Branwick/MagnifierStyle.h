#pragma once

// How the media view's magnifier shows the pixels under the pointer: a glass that follows the
// pointer, or a palette (a floating panel with the colour values and coordinates). The preferred
// style is the preference "magnifierStyle", kept as the raw text. A plain value; any thread.

#include <QString>

#include <array>
#include <optional>

namespace Branwick {

enum class MagnifierStyle { glass, palette };

inline constexpr std::array<MagnifierStyle, 2> allMagnifierStyles { MagnifierStyle::glass, MagnifierStyle::palette };

inline constexpr const char* magnifierStyleKey = "magnifierStyle";

// "glass", "palette".
QString rawValue(MagnifierStyle style);
// Only the two raw texts, exactly.
std::optional<MagnifierStyle> magnifierStyleFromRaw(const QString& raw);
// "Glass", "Palette".
QString title(MagnifierStyle style);

} // namespace Branwick
