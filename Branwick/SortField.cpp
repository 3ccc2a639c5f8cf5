/*
 * Maps each sort key to its stored text and back; the way back walks allSortFields and compares
 * against rawValue, so each text is spelled in one place.
 */
#include "SortField.h"

namespace Branwick {

QString rawValue(SortField field)
{
    switch (field) {
    case SortField::name:
        return QStringLiteral("name");
    case SortField::kind:
        return QStringLiteral("kind");
    case SortField::size:
        return QStringLiteral("size");
    case SortField::captureDate:
        return QStringLiteral("captureDate");
    case SortField::modifiedDate:
        return QStringLiteral("modifiedDate");
    case SortField::duration:
        return QStringLiteral("duration");
    case SortField::label:
        return QStringLiteral("label");
    case SortField::rating:
        return QStringLiteral("rating");
    case SortField::path:
        return QStringLiteral("path");
    }
    return {};
}

std::optional<SortField> sortFieldFromRaw(const QString& raw)
{
    // A key missing from allSortFields would still be written by rawValue but never read back.
    for (SortField field : allSortFields) {
        if (rawValue(field) == raw)
            return field;
    }
    return std::nullopt;
}

} // namespace Branwick
