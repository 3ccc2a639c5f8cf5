#pragma once

// The feature prints, as a trovella-bench subcommand:
//
//   trovella-bench duplicates FOLDER
//   trovella-bench similar FOLDER
//       Import FOLDER into a scratch catalogue, then run the scan's steps over every item (work
//       lists, hashing or prints, reload, grouping) and print the groups found, one a line, the
//       files' full paths separated by tabs, then the timings on lines starting with "#". The scan
//       runs twice; the second run finds everything stored and hashes or prints nothing.
//
//   trovella-bench prints FOLDER [--threshold T]
//       Prints every image in FOLDER whose name is "<picture>__<variant>.<ext>": files of one
//       picture are copies of it (resized, recompressed, brightened, converted, cropped, shifted),
//       files of different pictures are unrelated. Reports the time per image, pairwise precision
//       and recall at the threshold (default 0.3), the largest distance between copies, the
//       smallest between unrelated pictures and how many unrelated pairs lie within the 0.8 cutoff.

#include <QString>

namespace Trovella::Bench {

int runPrints(const QString& folder, double threshold);
int runScan(const QString& folder, bool similar);

} // namespace Trovella::Bench
