#pragma once

// The list view over a large catalogue, as a trovella-bench subcommand:
//
//   trovella-bench list CATALOGUE_DIR
//       Opens the catalogue on a real display when there is one (see scroll_frames.h) and prints the
//       session load alone ("open"), the time from opening to the first painted list with its
//       visible thumbnails ("first list"), the times from wheel events of three rows to the end of
//       the paint each causes (p50, p95, max), warm and cold,
//       and, for header clicks on a few columns, how long the click held the main thread and when
//       the list showed the new order. Opening may write to the catalogue: point it at a copy.

#include <QString>

namespace Trovella::Bench {

int runList(const QString& catalogueDir, int argc, char** argv);

} // namespace Trovella::Bench
