#pragma once

// The import criteria sheet's form as a plain value: what each control holds, how the form becomes
// criteria and how criteria fill the form. Kept apart from the widgets so the conversions are
// tested alone. Any thread.

#include "app/model/ImportCriteria.h"

#include "Branwick/Date.h"
#include "Branwick/MediaKind.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>

namespace Trovella {

enum class SizeUnit { kilobytes, megabytes };
// "KB", "MB".
QString title(SizeUnit unit);
std::int64_t bytesPerUnit(SizeUnit unit);

struct ImportCriteriaForm {
    QString nameContains;
    bool limitKinds = false;
    std::set<Branwick::MediaKind> kinds { Branwick::MediaKind::image, Branwick::MediaKind::video,
        Branwick::MediaKind::audio };
    bool limitSize = false;
    std::int64_t minSizeValue = 1;
    SizeUnit sizeUnit = SizeUnit::megabytes;
    bool limitDate = false;
    Branwick::Date modifiedAfter;
    bool includeSubfolders = true;

    // The form of a new sheet: everything off, 1 MB, the date 30 days before now.
    static ImportCriteriaForm initial(Branwick::Date now);

    // The form as criteria; none when the minimum size does not fit in a 64-bit byte count (the
    // form is refused rather than saved with another size). The name is kept as typed; a negative
    // size counts as 0.
    std::optional<ImportCriteria> built() const;
    // The form from criteria: an empty kind set turns the limit on and keeps the kinds shown; a
    // size shows in MB when it is a whole number of them, else in KB (1 below 1 KB).
    void fill(const ImportCriteria& criteria);

    bool operator==(const ImportCriteriaForm&) const = default;
};

// The bytes of value units; none when they do not fit.
std::optional<std::int64_t> minimumBytes(std::int64_t value, SizeUnit unit);

} // namespace Trovella
