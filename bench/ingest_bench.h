#pragma once

// Merging import batches into a large open catalogue, as a trovella-bench subcommand:
//
//   trovella-bench ingest [CATALOGUE_DIR] [--existing N] [--items M] [--batch B]
//       Opens the catalogue in CATALOGUE_DIR (a synthetic one of N items, default 1,000,000, made
//       first when the folder holds none; a temporary one without CATALOGUE_DIR), then hands M new
//       synthetic items (default 20,000) to the session's batch ingest in batches of B (default 64),
//       as an import's stored batches arrive on the main thread, and prints the total and the
//       longest main-thread time of one batch, display list included (goal: under 16 ms).

#include <QString>

namespace Trovella::Bench {

int runIngest(const QString& catalogueDir, long existing, long count, long batchSize);

} // namespace Trovella::Bench
