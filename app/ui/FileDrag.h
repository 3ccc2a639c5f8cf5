#pragma once

// Runs a drag of catalogued files out of the window. The files are offered to be copied, or linked
// where the platform can, never moved: a file manager that honours Shift must not take a catalogued
// original away from where the catalogue finds it.
//
// Thread affinity: GUI thread only.

#include <Qt>

class QDrag;

namespace Trovella {

inline constexpr Qt::DropActions fileDragActions = Qt::CopyAction | Qt::LinkAction;

// Runs the drag (its mime data set by the caller) until it ends; returns the action taken.
Qt::DropAction execFileDrag(QDrag& drag);

} // namespace Trovella
