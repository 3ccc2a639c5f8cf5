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
//
//   trovella-bench slideshow-video FOLDER
//       Writes a 1920 × 1080 clip at 30 frames per second into FOLDER when it has none and plays it
//       as a slideshow's only slide on a 1920 × 1080 stage. For each painted frame: the main
//       thread's processor time of the stage's paint (the frame turned into a picture and drawn),
//       beside the same frame through QVideoFrame::toImage() and a scaled draw; and the main
//       thread's processor time over the whole clip per frame shown, against a 30 fps budget.

#include <QString>

namespace Trovella::Bench {

int runSlideshow(const QString& folder, int slides, int argc, char** argv);
int runSlideshowVideo(const QString& folder, int argc, char** argv);

} // namespace Trovella::Bench
