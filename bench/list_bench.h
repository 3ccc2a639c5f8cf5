#pragma once

// The list view over a large catalogue, as a trovella-bench subcommand:
//
//   trovella-bench list CATALOGUE_DIR
//       Opens the catalogue offscreen and prints the session load alone ("open"), the time from
//       opening to the first painted list with its visible thumbnails ("first list"), the paint
//       times of frames while scrolling through the whole list at a steady speed (p50, p95, max),
//       and, for header clicks on a few columns, how long the click held the main thread and when
//       the list showed the new order. Opening may write to the catalogue: point it at a copy.

#include <QString>

namespace Trovella::Bench {

int runList(const QString& catalogueDir, int argc, char** argv);

} // namespace Trovella::Bench
