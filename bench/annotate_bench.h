#pragma once

// Labels, ratings, rotations and keyword renames at scale, as a trovella-bench subcommand:
//
//   trovella-bench annotate [--items N] [--keep DIR]
//       Writes a synthetic catalogue of N items (default 1,000,000) with a keyword on every item and
//       "Paris" on one in twenty, opens it in a session with the grid shown, and times, each with its
//       undo and redo: a label key pressed with half the items selected, a rating set on the same
//       selection, a rotation of 10,000 items and the rename of "Paris" (one in twenty items). Per
//       step it prints the main-thread stall from the event to the end of the repaint, the longest
//       turn of the event loop while the store works, the store's time against one plain SQLite
//       transaction writing the same rows with prepared statements (checked to leave the same rows),
//       and the number of transactions the store committed. --keep DIR writes the catalogue there and
//       reuses it.

#include <QString>

namespace Trovella::Bench {

int runAnnotate(const QString& keepDir, long count, int argc, char** argv);

} // namespace Trovella::Bench
