#pragma once

// A media file found by a folder or file scan, before import: what the file system reports about
// it. A plain value.

#include "Date.h"
#include "FinderTag.h"
#include "MediaKind.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Branwick {

struct ScannedFile {
    QString url; // absolute path of the file, as the scan produced it
    QString relativePath; // "/"-separated, NFC; empty from a single-file scan
    QString name; // NFC
    MediaKind kind = MediaKind::image;
    std::optional<QString> contentTypeIdentifier;
    bool isRAW = false;
    std::optional<std::int64_t> fileSize;
    std::optional<Date> createdAt;
    std::optional<Date> modifiedAt;
    std::vector<FinderTag> tags;

    bool operator==(const ScannedFile&) const = default;
};

} // namespace Branwick
