#pragma once

// How the compare window arranges its panes: two columns, one row, or one column. A value type with
// its stored name (the "compareLayout" preference), its title and symbol for the layout picker, and
// the rule that turns a number of panes into columns and rows. Any thread.

#include <QString>

#include <array>
#include <optional>

namespace Branwick {

enum class CompareLayout { grid, landscape, portrait };

// The picker's segments, in order.
inline constexpr std::array<CompareLayout, 3> allCompareLayouts { CompareLayout::grid, CompareLayout::landscape,
    CompareLayout::portrait };

namespace CompareLayouts {

// The preference that stores the user's choice as a raw value.
inline const QString storageKey = QStringLiteral("compareLayout");

// "grid", "landscape", "portrait".
QString rawValue(CompareLayout layout);
// Only the three raw texts, exactly; anything else gives none.
std::optional<CompareLayout> fromRawValue(const QString& raw);
// "Grid", "Landscape", "Portrait".
QString title(CompareLayout layout);
// The symbol's name: "square.grid.2x2", "rectangle.split.3x1", "rectangle.split.1x2".
QString systemImage(CompareLayout layout);

// At least 1: below two panes every layout is one cell; the grid has two columns, the landscape row
// one per pane, the portrait column one.
int columns(CompareLayout layout, int panes);
// At least 1: the panes (at least one) over the columns, rounded up.
int rows(CompareLayout layout, int panes);

} // namespace CompareLayouts

} // namespace Branwick
