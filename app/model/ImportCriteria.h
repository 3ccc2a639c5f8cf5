#pragma once

// The import rules of a source or of one import run. A plain value, stored as JSON text in
// roots.criteria and in the preference "lastImportCriteria".

#include "Branwick/Date.h"
#include "Branwick/MediaKind.h"
#include "Branwick/ScannedFile.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>

namespace Trovella {

struct ImportCriteria {
    std::optional<QString> nameContains; // absent or empty: no name rule
    std::optional<std::set<Branwick::MediaKind>> kinds; // absent: every kind; empty: nothing
    std::optional<std::int64_t> minFileSize;
    std::optional<Branwick::Date> modifiedAfter;
    bool includeSubfolders = true;

    // Restricts nothing: no name rule, no kinds, no size, no date, subfolders included.
    bool isUnrestricted() const;
    // One line for people; none when unrestricted.
    std::optional<QString> summary() const;

    // Whether an import takes the file: the subfolder, name, kind, size and date rules in that
    // order. An unknown size or date fails a size or date rule; a size or date equal to the bound
    // passes.
    bool admits(const Branwick::ScannedFile& file) const;

    // Compact JSON, keys in field order, absent fields left out, dates as seconds since 2001.
    QString toJSON() const;
    // None for absent, unreadable or unrestricted text; never throws.
    static std::optional<ImportCriteria> fromJSON(const std::optional<QString>& text);
    // The decoded record even when unrestricted; none when unreadable.
    static std::optional<ImportCriteria> decode(const QByteArray& json);

    // Fragments compare by canonical equivalence.
    bool operator==(const ImportCriteria& other) const;
};

size_t qHash(const ImportCriteria& criteria, size_t seed = 0);

} // namespace Trovella
