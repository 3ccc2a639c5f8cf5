#pragma once

// The feature prints, as a trovella-bench subcommand:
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
//   trovella-bench hashing FOLDER [--workers N] [--rounds R]
//       Content hashes of every file under FOLDER on as many workers as a scan uses, in turn with
//       sha256sum in as many processes over the same files (warm page cache); checks that both give
//       the same hashes and prints the times and the ratio of the throughputs.

#include <QString>

#include <string>
#include <vector>

namespace Trovella::Bench {

int runPrints(const QString& folder, double threshold);
int runSimilarCommand(const std::vector<std::string>& args);

} // namespace Trovella::Bench
