#pragma once

// Where a popup opens beside the control that opened it: below it when the screen has room there,
// else above it, and in any case moved inside the screen's available area, so that a control near
// a screen edge (the clipping legend at the bottom of the viewer, a field low in the sidebar)
// never opens a popup off the screen.
//
// Pure placement rules and helpers that apply them to widgets (GUI thread only).

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace BranwickUI::PopupPlacement {

enum class Alignment { centred, leading };

// A rectangle moved inside available; where it is larger, its top-left corner stays inside.
QPoint inside(QRect popup, QRect available);

// The top-left corner of a popup of this size beside an anchor rectangle, both in screen
// coordinates, gap points away from it: below, or above where only above has room; centred on the
// anchor or on its left edge; then inside available.
QPoint position(QSize popup, QRect anchor, QRect available, int gap = 4, Alignment alignment = Alignment::centred);

// Moves popup, sized already, beside anchor on the anchor's screen.
void place(QWidget* popup, const QWidget* anchor, int gap = 4, Alignment alignment = Alignment::centred);
// Moves popup, sized and placed already, inside the available area of the screen it is on.
void keepInside(QWidget* popup);

} // namespace BranwickUI::PopupPlacement
