#pragma once

// The media viewer's loading, as a trovella-bench subcommand:
//
//   trovella-bench viewer FOLDER [--rounds N]
//       Writes its corpus into FOLDER when it has none (a 24 MP and a 50 MP JPEG, and 40 further
//       24 MP JPEGs for stepping). For the 24 MP and the 50 MP file: the time from a change of the
//       viewer's focus to the end of the first paint of the fitted image, cold (nothing cached) and
//       warm (decoded before), against decoding the same file to the same size with libvips alone
//       in this process. Then the histogram and clipping mask of a 2048-pixel analysis buffer, and a
//       run stepping through the 40 files at 30 steps a second: the peak memory it adds and the
//       longest turn of the event loop. Runs on the display in DISPLAY (xcb) when there is one, else
//       offscreen, and says which.

#include <QDir>
#include <QString>
#include <QStringList>

#include <utility>

namespace Trovella::Bench {

int runViewer(const QString& folder, int rounds, int argc, char** argv);

// A camera-like JPEG (gradients and noise, quality 90), as costly to decode as a photo.
void writeCameraJpeg(const QString& path, int width, int height);
// libvips alone: the file decoded to the viewer's size limit into memory, on this thread; its size.
std::pair<int, int> vipsViewerDecode(const QString& path);
// The 24 MP files the viewer steps through, step-00.jpg …, written into folder when missing.
QStringList steppingFiles(const QDir& folder, int count);
// Reads the files whole, so both sides of a benchmark find them in the page cache.
void warmPageCache(const QStringList& paths);

} // namespace Trovella::Bench
