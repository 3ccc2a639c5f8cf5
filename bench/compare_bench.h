#pragma once

// The compare window, as a trovella-bench subcommand:
//
//   trovella-bench compare FOLDER [--rounds N] [--events N]
//       Writes four 24 MP JPEGs into FOLDER when they are not there. Opening: the time from showing
//       the compare content on the four files (nothing cached) to the end of the paint of four
//       fitted panes, against decoding the same four files with libvips in four threads at once,
//       both to the viewer's size limit; the sizes must agree. Then, with Scroll Lock on, zooms and
//       pans of one pane: the time from each to the end of the repaint of all four panes, which
//       must show the leader's zoom in the same turn. Runs on the display in DISPLAY (xcb) when
//       there is one, else offscreen, and says which.

#include <QString>

namespace Trovella::Bench {

int runCompare(const QString& folder, int rounds, int events, int argc, char** argv);

} // namespace Trovella::Bench
