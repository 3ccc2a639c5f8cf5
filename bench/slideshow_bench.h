#pragma once

// The slideshow's pace, as a trovella-bench subcommand:
//
//   trovella-bench slideshow FOLDER [--slides N]
//       Writes 24 MP camera-like JPEGs into FOLDER when it has none (the viewer benchmark's
//       stepping files), then plays them on a 1920 × 1080 stage at the shortest time per slide (one
//       second), with no transition and with a crossfade. For each advance: the time from the moment
//       the slide was due to the end of the first paint that shows it, and the longest turn of the
//       event loop during the run. Runs on the display in DISPLAY (xcb) when there is one, else
//       offscreen, and says which.

#include <QString>

namespace Trovella::Bench {

int runSlideshow(const QString& folder, int slides, int argc, char** argv);

} // namespace Trovella::Bench
