#pragma once

// A rescan of every source of a large catalogue, as a trovella-bench subcommand:
//
//   trovella-bench rescan CATALOGUE_DIR
//       Opens the catalogue (one made by `trovella-bench import FOLDER CATALOGUE_DIR --no-media`
//       holds real files to compare), rescans every source as the window's rescan job does, and
//       prints the time to its summary, the longest turn of the event loop meanwhile (what the
//       window would freeze for) and the memory the rescan added.
//   trovella-bench regenerate CATALOGUE_DIR
//       The same for a regeneration of every thumbnail at the catalogue's size.

#include <QString>

namespace Trovella::Bench {

int runRescan(const QString& catalogueDir, bool regenerate, int argc, char** argv);

} // namespace Trovella::Bench
