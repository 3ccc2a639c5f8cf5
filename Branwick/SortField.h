#pragma once

// The sort keys of the browser, with the raw texts stored in the catalogue.

#include <QString>

#include <array>
#include <optional>

namespace Branwick {

enum class SortField { name, kind, size, captureDate, modifiedDate, duration, label, rating, path };

inline constexpr std::array<SortField, 9> allSortFields { SortField::name, SortField::kind, SortField::size,
    SortField::captureDate, SortField::modifiedDate, SortField::duration, SortField::label, SortField::rating,
    SortField::path };

QString rawValue(SortField field);
constexpr bool isLabelOrRating(SortField field)
{
    return field == SortField::label || field == SortField::rating;
}
// Only the nine raw texts, exactly.
std::optional<SortField> sortFieldFromRaw(const QString& raw);

} // namespace Branwick
