/*
 * Converts between the doubles that rule values hold and the text an editor shows. A file-size
 * value stores bytes; the unit is only a factor, divided out by fileSizeText and multiplied in by
 * fileSizeFromText, so the caller keeps the unit and must pass the same one both ways. Input that
 * cannot be read gives nullopt, while a value that is no number is shown as 0 bytes.
 */
#include "RuleValueText.h"

#include "DecimalInteger.h"
#include "DoubleText.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace Branwick {

QString ruleNumberText(double value)
{
    const double rounded = std::round(value); // halves away from zero
    // NaN fails the equality and infinities fail the bound, so the cast only sees whole numbers a
    // long long holds exactly.
    if (value == rounded && std::fabs(value) < 1e15)
        return QString::number(static_cast<long long>(rounded));
    return doubleText(value);
}

std::optional<double> parseRuleNumber(const QString& text)
{
    // strtod_l skips leading white space by itself, so it is refused here; a trailing blank is
    // caught by the end check below.
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    // "2,5" reads as 2.5 and "1,234" as 1.234, not as a thousand. "1,234.5" becomes "1.234.5",
    // where parsing stops at the second point, and is refused.
    QString normalized = text;
    normalized.replace(QLatin1Char(','), QLatin1Char('.'));
    const QByteArray bytes = normalized.toUtf8();
    // The application runs under the user's locale, whose decimal separator may be a comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parsePeriodCount(const QString& text)
{
    const std::optional<std::int64_t> count = parseDecimalInteger(text);
    if (!count || *count <= 0)
        return std::nullopt;
    return count;
}

QString rawValue(FileSizeUnit unit)
{
    switch (unit) {
    case FileSizeUnit::bytes:
        return QStringLiteral("bytes");
    case FileSizeUnit::kilobytes:
        return QStringLiteral("kilobytes");
    case FileSizeUnit::megabytes:
        return QStringLiteral("megabytes");
    }
    return QString();
}

std::optional<FileSizeUnit> fileSizeUnitFromRaw(QStringView raw)
{
    for (FileSizeUnit unit : allFileSizeUnits) {
        if (raw == rawValue(unit))
            return unit;
    }
    return std::nullopt;
}

QString shortTitle(FileSizeUnit unit)
{
    switch (unit) {
    case FileSizeUnit::bytes:
        return QStringLiteral("bytes");
    case FileSizeUnit::kilobytes:
        return QStringLiteral("KB");
    case FileSizeUnit::megabytes:
        return QStringLiteral("MB");
    }
    return QString();
}

double multiplier(FileSizeUnit unit)
{
    switch (unit) {
    case FileSizeUnit::bytes:
        return 1;
    case FileSizeUnit::kilobytes:
        return 1000;
    case FileSizeUnit::megabytes:
        return 1000000;
    }
    return 1;
}

namespace {
double bytesOf(const QueryValue& value)
{
    const double* number = value.asNumber();
    return number ? *number : 0;
}
} // namespace

FileSizeUnit initialFileSizeUnit(const QueryValue& value)
{
    const double bytes = bytesOf(value);
    if (bytes >= 1000000)
        return FileSizeUnit::megabytes;
    if (bytes >= 1000)
        return FileSizeUnit::kilobytes;
    return FileSizeUnit::bytes;
}

QString fileSizeText(const QueryValue& value, FileSizeUnit unit)
{
    return ruleNumberText(bytesOf(value) / multiplier(unit));
}

std::optional<QueryValue> fileSizeFromText(const QString& text, FileSizeUnit unit)
{
    const std::optional<double> number = parseRuleNumber(text);
    if (!number)
        return std::nullopt;
    // A finite number can still overflow here: 1e305 in megabytes would be 1e311 bytes.
    const double bytes = *number * multiplier(unit);
    if (!std::isfinite(bytes))
        return std::nullopt;
    return QueryValue::number(bytes);
}

std::optional<QueryValue> fileSizeInNewUnit(const QueryValue& value, FileSizeUnit from, FileSizeUnit to)
{
    // Dividing first recovers the number on screen: 1500 bytes shown as 1.5 KB become 1.5 MB,
    // 1500000 bytes.
    const double bytes = bytesOf(value) / multiplier(from) * multiplier(to);
    if (!std::isfinite(bytes))
        return std::nullopt;
    return QueryValue::number(bytes);
}

} // namespace Branwick
