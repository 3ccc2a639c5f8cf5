#pragma once

// The space a catalogue package takes on disk (the media files' total is one of the session's
// counts). Stateless; any thread.

#include <QString>

#include <cstdint>

namespace Trovella {

// Bytes of the regular files below path, hidden ones included; symbolic links and folders add
// nothing, links are not followed. 0 for a folder that does not exist or cannot be read.
std::int64_t directorySize(const QString& path);

} // namespace Trovella
