#pragma once

// Albums as the store loads them: manual albums (membership rows) and smart albums (a stored rule
// query). Plain values compared on every field.

#include "Branwick/MediaQuery.h"
#include "Branwick/SortField.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace Trovella {

// An album's remembered sort.
struct StoredSort {
    Branwick::SortField field = Branwick::SortField::name;
    bool ascending = true;
    bool manual = false; // the album shows its manual order instead of the sort

    bool operator==(const StoredSort&) const = default;
};

struct Album {
    std::int64_t id = 0;
    QString name;
    int count = 0; // membership rows when loaded; 0 for a smart album
    std::optional<std::int64_t> folderID;
    std::optional<QString> queryJSON; // a smart album's rule query as stored
    std::optional<QString> manualSourceRaw; // ManualOrderSource text form
    std::optional<std::int64_t> coverItemID;
    std::optional<StoredSort> sort;
    std::optional<Branwick::MediaQuery> query; // queryJSON read; absent when it does not read

    bool isSmart() const { return queryJSON.has_value(); }
    // Reads queryJSON into query (absent for a manual album or a text that does not read).
    void decodeQuery();
    bool operator==(const Album&) const = default;
};

size_t qHash(const StoredSort& sort, size_t seed = 0);
size_t qHash(const Album& album, size_t seed = 0);

} // namespace Trovella
