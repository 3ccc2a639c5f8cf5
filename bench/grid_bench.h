#pragma once

// The thumbnail grid over a large catalogue, as a trovella-bench subcommand:
//
//   trovella-bench grid CATALOGUE_DIR
//       Opens the catalogue offscreen and prints the session load alone ("open"), the time from
//       opening to the first fully painted grid with its visible thumbnails ("first grid"), the
//       paint times of frames while scrolling through the whole catalogue at a steady speed
//       (p50, p95, max; wall clock, then the main thread's processor time alone), and the times of
//       select-all and of a Shift-click range of 100,000 items, each until the grid has painted it.
//       Make a catalogue with thumbnails with: trovella-bench make-catalogue DIR N --thumbnails

#include <QString>

namespace Trovella::Bench {

int runGrid(const QString& catalogueDir, int argc, char** argv);

} // namespace Trovella::Bench
