/*
 * Answers each question about a layout with a switch over its cases. The way back from a stored
 * name runs rawValue over the known layouts, so both directions share one set of texts, and rows
 * divides by what columns returns.
 */
#include "CompareLayout.h"

#include <cmath>

namespace Branwick::CompareLayouts {

QString rawValue(CompareLayout layout)
{
    switch (layout) {
    case CompareLayout::grid:
        return QStringLiteral("grid");
    case CompareLayout::landscape:
        return QStringLiteral("landscape");
    case CompareLayout::portrait:
        return QStringLiteral("portrait");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<CompareLayout> fromRawValue(const QString& raw)
{
    for (CompareLayout layout : allCompareLayouts) {
        if (rawValue(layout) == raw)
            return layout;
    }
    return std::nullopt;
}

QString title(CompareLayout layout)
{
    switch (layout) {
    case CompareLayout::grid:
        return QStringLiteral("Grid");
    case CompareLayout::landscape:
        return QStringLiteral("Landscape");
    case CompareLayout::portrait:
        return QStringLiteral("Portrait");
    }
    return {};
}

QString systemImage(CompareLayout layout)
{
    switch (layout) {
    case CompareLayout::grid:
        return QStringLiteral("square.grid.2x2");
    case CompareLayout::landscape:
        return QStringLiteral("rectangle.split.3x1");
    case CompareLayout::portrait:
        return QStringLiteral("rectangle.split.1x2");
    }
    return {};
}

int columns(CompareLayout layout, int panes)
{
    // Zero and negative counts end here too, so the divisor in rows is at least 1.
    if (panes < 2)
        return 1;
    switch (layout) {
    case CompareLayout::grid:
        return 2;
    case CompareLayout::landscape:
        return panes;
    case CompareLayout::portrait:
        return 1;
    }
    return 1;
}

int rows(CompareLayout layout, int panes)
{
    const int cells = panes >= 2 ? panes : 1;
    // Divided as doubles, since an integer division would drop the part to round up: three panes
    // in the grid give 1.5, so 2 rows.
    return int(std::ceil(double(cells) / double(columns(layout, panes))));
}

} // namespace Branwick::CompareLayouts
