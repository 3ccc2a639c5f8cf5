#pragma once

// The info pane, the metadata index and the backfills at scale, as a trovella-bench subcommand:
//
//   trovella-bench info [--items N] [--keep DIR]
//       Writes a synthetic catalogue of N items (default 1,000,000) that have thumbnails and GPS
//       metadata but no sample colours and no coordinates, opens it in a session with an info pane
//       on screen, and prints:
//       - the backfills that start with the opening: the time until both are idle, the longest
//         event-loop turn meanwhile and the peak memory;
//       - the metadata index: its load time and the memory it adds;
//       - a selection of N/2 items: the time until the pane shows its figures and the longest turn;
//       - the focus stepping through 100 items with the pane showing: the time per step until the
//         pane shows the item (median, worst) and the longest turn.
//       --keep DIR writes the catalogue there and reuses it (a reused one was backfilled already).

#include <QString>

namespace Trovella::Bench {

int runInfo(const QString& keepDir, long count, int argc, char** argv);

} // namespace Trovella::Bench
