#pragma once

// Find Duplicates and Find Similar Images as the window runs them, as a trovella-bench subcommand:
//
//   trovella-bench duplicates FOLDER
//   trovella-bench similar FOLDER
//       Imports FOLDER into a scratch catalogue through a catalogue session's job queue, queues the
//       scan as the Find menu does and waits for its job to end, then prints the groups the review
//       holds, one a line, the files' full paths separated by tabs, then the timings on lines
//       starting with "#": the import, the scan, and the same scan repeated over the unchanged
//       catalogue (which finds every hash or print stored and reads no file).

//   trovella-bench review [--groups N]
//       A catalogue of N pairs of items with equal content hashes, opened in a window: a duplicate
//       scan finds every hash stored, and the figure is the main thread's time from its results to
//       the end of the paint that shows the review.

#include <QString>

namespace Trovella::Bench {

int runWindowScan(const QString& folder, bool similar, int argc, char** argv);
int runReviewStall(long groups, int argc, char** argv);

} // namespace Trovella::Bench
