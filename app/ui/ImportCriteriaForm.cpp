/*
 * Converts between the sheet's form and ImportCriteria. built() leaves out a criterion whose
 * switch is off, and fill() sets each switch by whether the criteria hold a value. fill() leaves
 * the control values of absent limits as they were, so it is meant to run on a form that already
 * has sensible ones, such as that of initial().
 */
#include "ImportCriteriaForm.h"

#include <algorithm>
#include <limits>

namespace Trovella {

QString title(SizeUnit unit)
{
    return unit == SizeUnit::kilobytes ? QStringLiteral("KB") : QStringLiteral("MB");
}

std::int64_t bytesPerUnit(SizeUnit unit)
{
    return unit == SizeUnit::kilobytes ? 1024 : 1048576;
}

std::optional<std::int64_t> minimumBytes(std::int64_t value, SizeUnit unit)
{
    const std::int64_t counted = std::max<std::int64_t>(value, 0);
    // Dividing the limit avoids an overflow in the test itself. In kilobytes 9007199254740991
    // still fits and 9007199254740992 does not.
    if (counted > std::numeric_limits<std::int64_t>::max() / bytesPerUnit(unit))
        return std::nullopt;
    return counted * bytesPerUnit(unit);
}

ImportCriteriaForm ImportCriteriaForm::initial(Branwick::Date now)
{
    ImportCriteriaForm form;
    // 30 days of 86400 seconds each.
    form.modifiedAfter = Branwick::Date { now.secondsSince1970 - 2592000 };
    return form;
}

std::optional<ImportCriteria> ImportCriteriaForm::built() const
{
    ImportCriteria criteria;
    if (!nameContains.isEmpty())
        criteria.nameContains = nameContains;
    // A limit with no kind ticked is passed on as an empty set, which is not the same as no limit.
    if (limitKinds)
        criteria.kinds = kinds;
    if (limitSize) {
        const std::optional<std::int64_t> bytes = minimumBytes(minSizeValue, sizeUnit);
        if (!bytes)
            return std::nullopt;
        criteria.minFileSize = bytes;
    }
    if (limitDate)
        criteria.modifiedAfter = modifiedAfter;
    criteria.includeSubfolders = includeSubfolders;
    return criteria;
}

void ImportCriteriaForm::fill(const ImportCriteria& criteria)
{
    nameContains = criteria.nameContains.value_or(QString());
    limitKinds = criteria.kinds.has_value();
    if (criteria.kinds && !criteria.kinds->empty())
        kinds = *criteria.kinds;
    limitSize = criteria.minFileSize.has_value();
    if (criteria.minFileSize) {
        const std::int64_t bytes = *criteria.minFileSize;
        constexpr std::int64_t megabyte = 1048576;
        // 3145728 bytes show as 3 MB, while 1572864 bytes are no whole number of megabytes and
        // show as 1536 KB.
        if (bytes >= megabyte && bytes % megabyte == 0) {
            minSizeValue = bytes / megabyte;
            sizeUnit = SizeUnit::megabytes;
        } else {
            minSizeValue = bytes < 1024 ? 1 : bytes / 1024;
            sizeUnit = SizeUnit::kilobytes;
        }
    }
    limitDate = criteria.modifiedAfter.has_value();
    if (criteria.modifiedAfter)
        modifiedAfter = *criteria.modifiedAfter;
    includeSubfolders = criteria.includeSubfolders;
}

} // namespace Trovella
