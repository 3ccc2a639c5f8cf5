#pragma once

// The colours of the small dots that stand for Finder tags and labels in the list, the search
// field's tokens, the grid and the menus. Thread affinity: the colours on any thread; dotIcon on the main
// thread (it paints a pixmap).

#include <QColor>
#include <QIcon>

#include <cstdint>
#include <optional>

namespace Trovella {

// 1 gray, 2 green, 3 purple, 4 blue, 5 yellow, 6 red, 7 orange; none for any other index.
std::optional<QColor> finderTagColor(std::int64_t colorIndex);
// The label palette's colour at the index; none outside the palette.
std::optional<QColor> labelColor(int paletteIndex);
// A filled circle of the given diameter, centred in a 12 × 12 icon.
QIcon dotIcon(const QColor& color, qreal diameter);
// A filled 12 × 12 circle with a white check mark.
QIcon checkedDotIcon(const QColor& color);
// A filled five-pointed star in a 12 × 12 icon.
QIcon starIcon(const QColor& color);
// The picture as an icon whose dimmed form keeps its colours, faded: the style's grey version
// would make a yellow star the grey of an empty one, and every label colour the same.
QIcon colourIcon(const QPixmap& pixmap);

} // namespace Trovella
