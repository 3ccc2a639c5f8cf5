#pragma once

// The eighth-size JPEG decode of the thumbnail path against libjpeg's own, as a trovella-bench
// subcommand:
//
//   trovella-bench jpeg-eighth FOLDER [--rounds N]
//       Reads every JPEG of FOLDER into memory, then decodes each at an eighth of its size as the
//       thumbnail path does (from the DC coefficients where it takes the file; a file it declines
//       costs the attempt and the libjpeg decode that follows) and with libjpeg's scaled decode
//       called directly, in turn, one at a time. Prints the time per file of both, their ratio, the
//       same for the declined files alone, and how many files gave other pixels.

#include <QString>

namespace Trovella::Bench {

int runJpegEighth(const QString& folder, int rounds);

} // namespace Trovella::Bench
