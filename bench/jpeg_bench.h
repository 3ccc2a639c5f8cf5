#pragma once

// The eighth-size JPEG decode of the thumbnail path against libjpeg's own, as a trovella-bench
// subcommand:
//
//   trovella-bench jpeg-eighth FOLDER [--rounds N]
//       Reads every .jpg of FOLDER into memory, then decodes each at an eighth of its size from
//       its DC coefficients (what an import of large photos does) and with libjpeg's scaled decode
//       (through libvips' loader, as vipsthumbnail decodes), in turn, one at a time. Prints the
//       time per file of both, their ratio, and how many files gave other pixels.

#include <QString>

namespace Trovella::Bench {

int runJpegEighth(const QString& folder, int rounds);

} // namespace Trovella::Bench
