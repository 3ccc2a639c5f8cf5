#pragma once

// One source folder (or single file) of the catalogue. A plain value compared on every field.

#include "ImportCriteria.h"
#include "WatchInterval.h"

#include "Branwick/Date.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace Trovella {

struct ImportRoot {
    std::int64_t id = 0;
    QString path; // canonical form
    std::optional<QByteArray> bookmark;
    Branwick::Date addedAt;
    WatchInterval watchInterval = WatchInterval::never;
    bool autoImportsNewFiles = false;
    std::optional<ImportCriteria> criteria;

    bool operator==(const ImportRoot&) const = default;
};

size_t qHash(const ImportRoot& root, size_t seed = 0);

} // namespace Trovella
