#pragma once

// Albums at scale, as a trovella-bench subcommand:
//
//   trovella-bench albums [--items N] [--keep DIR]
//       Writes a synthetic catalogue of N items (default 1,000,000) with 2,000 albums in 100 folders,
//       50 of them smart (rules on rating, kind, name, label and membership of a large album, in
//       turn), two manual albums of 200,000 items each and 100 items in every other manual
//       album, opens it in a session with the thumbnail grid and the albums outline on screen, and
//       prints:
//       - adding 100,000 selected items to an album: the longest event-loop turn (the stall) until
//         everything settled, the time until the store held them, and the same for taking them out
//         again and putting them back (album edits have no undo; the reverse edit is its measure);
//       - switching between the two large albums, up to the painted grid, against a display rebuild
//         of the same album's rows up to the same paint (the median of 25 pairs taken in turn, ratio);
//       - the outline's update and repaint after a rename, at 1,000 to 8,000 albums (the time per
//         album shows whether the work grows with the albums or faster);
//       - the smart albums after 50,000 items changed their rating: the stall and the time until
//         every set is current, against evaluating all 50 smart albums afresh.
//       --keep DIR writes the catalogue there and reuses it. The platform used is printed (Xvfb with
//       xcb where DISPLAY is set, else offscreen).

#include <QString>

namespace Trovella::Bench {

int runAlbums(const QString& keepDir, long count, int argc, char** argv);

} // namespace Trovella::Bench
