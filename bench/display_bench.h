#pragma once

// The display list at scale, as a trovella-bench subcommand:
//
//   trovella-bench display [--items N] [--keep DIR]
//       Writes a synthetic catalogue of N items (default 1,000,000; see make-catalogue), opens it in
//       a session sorted by capture date and times display rebuilds (no filter, a text search, kind
//       and rating, a keyword facet, a 10-rule query) against the same selections in SQL over a
//       copy of the same rows: per case a covering index in the sort order, an FTS5 trigram table
//       for the text, statements prepared once, a warm cache, and as many connections (each over
//       its own range of the sort key) as the display's pass used threads. Both sides must give the
//       same ids in the same order; the benchmark fails when they differ. Then one more letter
//       typed into the search, and the hidden items the filters match (the status bar's count).
//       --keep DIR writes the catalogue and the SQL file there and reuses them.

#include <QString>

namespace Trovella::Bench {

int runDisplay(const QString& keepDir, long count);

} // namespace Trovella::Bench
