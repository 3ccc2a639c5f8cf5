#pragma once

// The thin bar under a grid cell's thumbnail: the coloured Finder tags as dots on the left, the
// item's labels as a row of overlapping colour dots (the label badge) on the right. Every cell shows
// it while some displayed item has a label or a coloured tag, so the cells keep one height.
//
// Thread affinity: GUI thread only (it paints).

#include "app/model/LabelDefinition.h"

#include "Branwick/FinderTag.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

namespace Trovella::CellBadgeStrip {

inline constexpr double height = 14;
inline constexpr double margin = 6;
inline constexpr double labelDot = 9;
inline constexpr double labelOverlap = 3;
inline constexpr double tagDot = 8;
inline constexpr double tagSpacing = 3;

// Label numbers of a mask (bit n: label n) in ascending order.
std::vector<int> sortedLabels(std::uint16_t labels);
// The colour of a label: its definition's palette colour, else the neutral colour.
QColor colorForLabel(int label, const std::vector<LabelDefinition>& definitions, const QColor& neutral);
// The names of the labels that have a definition, ascending, joined with ", ".
QString labelHelpText(std::uint16_t labels, const std::vector<LabelDefinition>& definitions);

// Where the parts of the strip lie: the tag dots (empty when no tag has a colour) and the badge.
struct Layout {
    QRectF tags;
    QRectF labels;
};
Layout layout(const QRectF& strip, const std::vector<Branwick::FinderTag>& tags, std::uint16_t labels);

// Paints the strip's background and dots into strip (height() high, as wide as the cell).
void paint(QPainter& painter, const QRectF& strip, const std::vector<Branwick::FinderTag>& tags, std::uint16_t labels,
    const std::vector<LabelDefinition>& definitions, bool dark, const QColor& foreground);
// The badge's label dots alone, in ascending order from the left edge of area, centred vertically.
void paintLabelBadge(QPainter& painter, const QRectF& area, std::uint16_t labels,
    const std::vector<LabelDefinition>& definitions, const QColor& neutral);
// The tooltip at a point of the strip: the tag names over the tag dots, the label names over the
// badge, else empty.
QString toolTip(const QRectF& strip, const QPointF& point, const std::vector<Branwick::FinderTag>& tags,
    std::uint16_t labels, const std::vector<LabelDefinition>& definitions);

} // namespace Trovella::CellBadgeStrip
