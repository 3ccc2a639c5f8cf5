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

//   trovella-bench review [--groups N] [--items M] [--selected]
//       A catalogue of M items (at least 2 × N), N pairs of them with equal content hashes, opened in
//       a window: a duplicate scan of the library (or, with --selected, of every item selected)
//       finds every hash stored. Prints the main thread's longest event from the command until the
//       scan's thread runs, its time from the results to the end of the paint that shows the review
//       with the longest event meanwhile, and every event over 8 ms.

#include <QString>

namespace Trovella::Bench {

int runWindowScan(const QString& folder, bool similar, int argc, char** argv);
int runReviewStall(long groups, long items, bool selected, int argc, char** argv);

} // namespace Trovella::Bench
