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
//   trovella-bench prints [FOLDER] [--threshold T]
//       Prints every image in FOLDER whose name is "<family>.<picture>__<variant>.<ext>": files of
//       one picture are copies of it (resized, recompressed, brightened, converted, cropped,
//       shifted); pictures of one family are versions of one design and count neither way; the
//       rest are unrelated. Reports the time per image, pairwise precision and recall at the
//       threshold (default 0.3), the largest distance between copies, the smallest between
//       unrelated pictures and how many unrelated pairs lie within the 0.8 cutoff. Without FOLDER,
//       or when it does not exist yet, the set is first made there (or in a scratch folder) from
//       the pictures of the gnome-backgrounds and desktop-base packages.
//
//   trovella-bench pairs [--prints N] [--method exact|indexed|both]
//       Compares N synthetic prints all against all on the scan's threads, exactly and through the
//       index, and reports the times, the peak memory and the index's recall against the exact pass.
//
//   trovella-bench hashing FOLDER [--workers N]
//       Content hashes of every file under FOLDER on as many workers as a scan uses.

#include <QString>

#include <string>
#include <vector>

namespace Trovella::Bench {

int runPrints(const QString& folder, double threshold);
int runScan(const QString& folder, bool similar);
int runSimilarCommand(const std::vector<std::string>& args);

} // namespace Trovella::Bench
