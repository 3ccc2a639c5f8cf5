#pragma once

// The JSON export, as a trovella-bench subcommand:
//
//   trovella-bench export CATALOGUE_DIR OUT.json [--thumbnails]
//       Opens the catalogue as a window does, plans the whole library and runs the same export
//       plan, run and writer as the Export Information sheet. Prints items per second, MB per
//       second, the peak resident memory and the longest main-thread stall, then the time of
//       `sqlite3 -json` dumping the items table of the same catalogue, and checks that both hold
//       the same number of items.

#include <QString>

namespace Trovella::Bench {

int runExport(const QString& catalogueDir, const QString& output, bool thumbnails);

} // namespace Trovella::Bench
