#pragma once

// Find Duplicates and Find Similar Images as the window runs them, as a trovella-bench subcommand:
//
//   trovella-bench duplicates FOLDER [--files N] [--megapixels MP] [--catalogue PACKAGE]
//   trovella-bench similar FOLDER [--files N] [--megapixels MP] [--catalogue PACKAGE]
//       Imports FOLDER into a scratch catalogue through a catalogue session's job queue, queues the
//       scan as the Find menu does and waits for its job to end, then prints the groups the review
//       holds, one a line, the files' full paths separated by tabs, then the timings on lines
//       starting with "#": the import, the scan, and the same scan repeated over the unchanged
//       catalogue, with the number of the tree's files it opened (it finds every hash or print
//       stored, so it must open none). The duplicate scan is timed in turn with `jdupes -r` over the
//       same tree. When FOLDER does not exist, a tree is written there first: N camera JPEGs (120 of
//       12 MP by default), some tagged turned a quarter either way, with byte copies and copies
//       whose Exif alone differs. --catalogue keeps the catalogue at PACKAGE; when it exists
//       already, the process only opens it and scans once, to be timed whole against `jdupes -r`.

//   trovella-bench review [--groups N] [--items M] [--selected]
//       A catalogue of M items (at least 2 × N), N pairs of them with equal content hashes, opened in
//       a window: a duplicate scan of the library (or, with --selected, of every item selected)
//       finds every hash stored. Prints the main thread's longest event from the command until the
//       scan's thread runs, its time from the results to the end of the paint that shows the review
//       with the longest event meanwhile, and every event over 8 ms.

#include <QString>

namespace Trovella::Bench {

int runWindowScan(const QString& folder, bool similar, const QString& keptPackage, int argc, char** argv);
int runReviewStall(long groups, long items, bool selected, int argc, char** argv);

} // namespace Trovella::Bench
