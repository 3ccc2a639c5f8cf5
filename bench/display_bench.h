#pragma once

// The display list at scale, as a trovella-bench subcommand:
//
//   trovella-bench display [--items N] [--keep DIR]
//       Writes a synthetic catalogue of N items (default 1,000,000; names, kinds, dates, sizes, tags,
//       keywords), opens it in a session sorted by capture date and times display rebuilds with no
//       filter, a text search, kind + rating filters and a 10-rule query, against the same
//       selections as SQL over the same rows in a SQLite file indexed for them. Prints one line per
//       case, "CASE: ours X ms, sql Y ms, speedup Z", then the time of one more letter typed into
//       the search. --keep DIR writes the catalogue and the SQL file there and reuses them.

#include <QString>

namespace Trovella::Bench {

int runDisplay(const QString& keepDir, long count);

} // namespace Trovella::Bench
