#pragma once

// Opening a large catalogue, as trovella-bench subcommands:
//
//   trovella-bench make-catalogue CATALOGUE_DIR N
//       Writes a synthetic catalogue of N items (varied names, kinds, dates, sizes, tags, labels,
//       ratings, keywords on every fifth item, an event and a city on every fiftieth, three albums)
//       through the store's own schema and operations; --thumbnails gives each a stored thumbnail.
//   trovella-bench open CATALOGUE_DIR
//       Opens the catalogue as a window does (session load, items, sort by the stored sort) and
//       prints the time to a usable session, the floor (the same tables stepped row by row, each
//       column read once, nothing kept) with as many connections as the opening reads the items
//       with and with one, the ratios and the resident bytes per item above the empty process.

#include <QString>

namespace Trovella::Bench {

int runMakeCatalogue(const QString& catalogueDir, long count, bool thumbnails = false);
int runOpen(const QString& catalogueDir);

} // namespace Trovella::Bench
