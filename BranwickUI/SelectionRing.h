#pragma once

// The ring that marks a selected grid cell or tile: a rounded rectangle stroked 3 points wide
// inside the cell's edge, in the accent colour while the window is active and in a muted grey
// while it is not. It is drawn over the cell and takes no room, so selecting changes no layout.
//
// Thread affinity: GUI thread only (reads palettes).

#include <QColor>
#include <QRectF>

class QPainter;
class QPalette;

namespace BranwickUI::SelectionRing {

inline constexpr qreal lineWidth = 3;

// The ring's colour: the palette's highlight while the window is active, else a grey between the
// window's background and its text.
QColor color(const QPalette& palette, bool appearsActive);

// Strokes the ring inside rect, its corners rounded by cornerRadius; draws nothing when the cell
// is not selected.
void paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, bool isSelected, bool appearsActive,
    const QPalette& palette);

} // namespace BranwickUI::SelectionRing
