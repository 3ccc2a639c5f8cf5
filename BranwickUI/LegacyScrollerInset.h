#pragma once

// The room a vertical scroll bar takes beside content: views that line up with a scroll area's
// content without being inside it (the window's status bar under the grid) keep it free at their
// trailing edge. None where the style overlays its scroll bars on the content.
//
// Thread affinity: GUI thread only (reads the style).

class QStyle;
class QWidget;

namespace BranwickUI::LegacyScrollerInset {

// The width of a vertical scroll bar of the style, or 0 when its scroll bars overlay the content.
int legacyScrollerWidth(const QStyle* style, const QWidget* widget = nullptr);

} // namespace BranwickUI::LegacyScrollerInset
