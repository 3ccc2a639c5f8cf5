#pragma once

// Removal from the catalogue at scale, its undo and its redo, as a trovella-bench subcommand:
//
//   trovella-bench remove [CATALOGUE_DIR] [--items N] [--fraction F]
//       Opens the catalogue in CATALOGUE_DIR (a synthetic one of N items with thumbnails, default
//       1,000,000, made first when the folder holds none; a temporary one without CATALOGUE_DIR) in a
//       whole catalogue window (xcb when DISPLAY is set, offscreen otherwise, and says which), selects
//       every other item (F of them, default 0.5) and removes them with the menu command, then undoes
//       and redoes. For each step it prints the main thread's stall from the command's arrival to the
//       end of the window repaint it causes, the longest event the main thread handled until the
//       step's work ended, the time to that end (for the removal: a ready undo payload), the memory
//       the process took above the open catalogue, and the store transactions committed. Then, as the
//       baseline, the same rows are deleted and the same tombstones written directly through the
//       store, in one transaction each, and the ratio of the removal's store time to it is printed;
//       both sides are checked to leave the catalogue with the same rows and tombstones.

#include <QString>

namespace Trovella::Bench {

int runRemove(const QString& catalogueDir, long count, double fraction, int argc, char** argv);

} // namespace Trovella::Bench
