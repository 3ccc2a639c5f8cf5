#pragma once

// The two byte counts that describe a catalogue: the space its package takes on disk and the total
// size of the media files it lists. Stateless; any thread.

#include "app/model/MediaItem.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Trovella {

// Bytes of the regular files below path, hidden ones included; symbolic links and folders add
// nothing, links are not followed. 0 for a folder that does not exist or cannot be read.
std::int64_t directorySize(const QString& path);

// The sum of the items' file sizes, an item without a size counting 0.
std::int64_t totalItemBytes(const std::vector<MediaItem>& items);

} // namespace Trovella
