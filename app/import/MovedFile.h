#pragma once

// A catalogued file that vanished from its path, matched to a file found elsewhere in the source.
// A plain value.

#include "Branwick/ScannedFile.h"

#include <QString>

namespace Trovella::ImportPipeline {

struct MovedFile {
    QString oldRelativePath;
    Branwick::ScannedFile file;

    bool operator==(const MovedFile&) const = default;
};

} // namespace Trovella::ImportPipeline
