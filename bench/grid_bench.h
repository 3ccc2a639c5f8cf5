#pragma once

// The thumbnail grid over a large catalogue, as a trovella-bench subcommand:
//
//   trovella-bench grid CATALOGUE_DIR
//       Opens the catalogue on a real display when there is one (see scroll_frames.h) and prints the
//       session load alone ("open"), the time from opening to the first fully painted grid with its
//       visible thumbnails ("first grid"), the times from wheel events of three rows to the end of
//       the paint each causes (p50, p95, max), warm and cold, and the times of select-all and of a
//       Shift-click range of 100,000 items, each until the grid has painted it.
//       Make a catalogue with thumbnails with: trovella-bench make-catalogue DIR N --thumbnails

#include <QString>

namespace Trovella::Bench {

int runGrid(const QString& catalogueDir, int argc, char** argv);

} // namespace Trovella::Bench
