#pragma once

// Import batches arriving in a catalogue window over a large catalogue, as a trovella-bench
// subcommand:
//
//   trovella-bench ingest [CATALOGUE_DIR] [--existing N] [--items M] [--batch B]
//       Opens the catalogue in CATALOGUE_DIR (a synthetic one of N items, default 1,000,000, made
//       first when the folder holds none; a temporary one without CATALOGUE_DIR) in a whole
//       catalogue window: grid, list, status bar, toolbar and menus, on the X display when DISPLAY is
//       set (xcb), offscreen otherwise, and says which. Then M new synthetic items (default 20,000)
//       arrive in batches of B (default 64) as an import's stored batches do: each is posted to the
//       event loop, which turns between batches. The grid is in front for the first half, the list
//       for the second. Prints, per view and overall, the stall of each batch (from its arrival on
//       the main thread to the end of the window repaint it causes: p50, p95, max), the longest
//       single event the main thread handled meanwhile and what it was, and checks that the window
//       ends with every item displayed and counted. Afterwards, select-all to the end of its
//       repaint, once with each view in front.

#include <QString>

namespace Trovella::Bench {

int runIngest(const QString& catalogueDir, long existing, long count, long batchSize, int argc, char** argv);

} // namespace Trovella::Bench
