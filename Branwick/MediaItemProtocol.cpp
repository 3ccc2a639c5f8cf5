/*
 * Joins size and modification time into one text; -1 keeps an unknown size distinct from an empty
 * file.
 */
#include "MediaItemProtocol.h"

#include "DoubleText.h"

namespace Branwick::Items {

QString fileStamp(std::optional<std::int64_t> fileSize, std::optional<Date> modifiedAt)
{
    return QString::number(fileSize.value_or(-1)) + u'-'
        + doubleText(modifiedAt ? modifiedAt->secondsSinceReferenceDate() : 0.0);
}

} // namespace Branwick::Items
