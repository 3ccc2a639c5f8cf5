/*
 * Turns sizes, exposure data, durations, dates and date facet keys into display text. The
 * optional-returning functions first turn away input they cannot show, then format the rest,
 * mostly through small helpers that round and drop needless zeros. Both public date functions end
 * in dateInZone, which relies on a date pattern cached per thread. The two facet label functions
 * split their key into numbers and hand back the key itself when those do not suffice.
 */
#include "MediaFormat.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace Branwick::MediaFormat {

namespace {
QString trimmedNumber(double value, int decimals)
{
    const QLocale locale;
    QString text = locale.toString(value, 'f', decimals);
    // Zeros may go only after a decimal point; otherwise a whole 100 would shrink to "1".
    if (decimals > 0) {
        const QString point = locale.decimalPoint();
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(point))
                text.chop(point.size());
        }
    }
    return text;
}
} // namespace

std::optional<QString> fileSize(std::optional<std::int64_t> bytes)
{
    if (!bytes)
        return std::nullopt;
    const std::int64_t count = *bytes;
    if (count == 0)
        return QStringLiteral("Zero KB");
    // Units are chosen by absolute value, so negative counts scale alike and keep their sign.
    const double magnitude = std::fabs(double(count));
    if (magnitude < 1000)
        return QLocale().toString(qlonglong(count))
            + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units { { { "KB", 0 }, { "MB", 1 }, { "GB", 2 }, { "TB", 2 }, { "PB", 2 },
        { "EB", 2 } } };
    double value = double(count) / 1000;
    size_t unit = 0;
    // Compares the value as it will be rounded for display, not the raw one: 999,999 bytes is
    // 999.999 KB, which rounds to 1000, so it moves on and reads "1 MB". The size check stops at
    // the last unit.
    while (unit + 1 < units.size()
        && std::fabs(std::round(value * std::pow(10, units[unit].decimals)) / std::pow(10, units[unit].decimals))
            >= 1000) {
        value /= 1000;
        ++unit;
    }
    return trimmedNumber(value, units[unit].decimals) + QLatin1Char(' ') + QLatin1String(units[unit].name);
}

namespace {
// Exposure, aperture and focal length: at most one decimal, none for whole numbers, grouped as the
// locale groups.
QString number(double value, const QLocale& locale)
{
    // Rounding comes first, so 4.04 turns into "4.0" and then "4", while 2.8 keeps its decimal.
    QString text = locale.toString(value, 'f', 1);
    const QString zero = locale.decimalPoint() + locale.zeroDigit();
    if (text.endsWith(zero))
        text.chop(zero.size());
    return text;
}
} // namespace

std::optional<QString> exposure(std::optional<double> seconds, const QLocale& locale)
{
    // NaN needs its own test, since comparing it with 0 is false and would let it through.
    if (!seconds || std::isnan(*seconds) || *seconds <= 0)
        return std::nullopt;
    if (*seconds < 1) {
        // Exposures too short for a 64-bit reciprocal show the largest one.
        const double reciprocal = std::round(1 / *seconds);
        // Converting a double beyond the 64-bit range is undefined, and a tiny exposure can even
        // give an infinite reciprocal, so the limit is tested before the cast. 0.004 s gives 250.
        const auto denominator
            = reciprocal >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(reciprocal);
        return QStringLiteral("1/%1 s").arg(denominator);
    }
    return number(*seconds, locale) + QStringLiteral(" s");
}

std::optional<QString> aperture(std::optional<double> fNumber, const QLocale& locale)
{
    if (!fNumber)
        return std::nullopt;
    return QStringLiteral("\u0192/") + number(*fNumber, locale);
}

std::optional<QString> focalLength(std::optional<double> millimetres, const QLocale& locale)
{
    if (!millimetres)
        return std::nullopt;
    return number(*millimetres, locale) + QStringLiteral(" mm");
}

std::optional<QString> iso(std::optional<std::int64_t> speed)
{
    if (!speed)
        return std::nullopt;
    return QStringLiteral("ISO %1").arg(*speed);
}

std::optional<QString> coordinates(
    std::optional<double> latitude, std::optional<double> longitude, const QLocale& locale)
{
    if (!latitude || !longitude)
        return std::nullopt;
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // With a decimal comma, a comma between the two numbers would blur where one ends: "52,52000;
    // 13,40500".
    const QString separator
        = locale.decimalPoint() == QStringLiteral(",") ? QStringLiteral("; ") : QStringLiteral(", ");
    return plain.toString(*latitude, 'f', 5) + separator + plain.toString(*longitude, 'f', 5);
}

std::optional<QString> dimensions(std::optional<std::int64_t> width, std::optional<std::int64_t> height)
{
    if (!width || !height)
        return std::nullopt;
    return QString::number(*width) + QStringLiteral(" \u00D7 ") + QString::number(*height);
}

std::optional<QString> duration(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return std::nullopt;
    // Beyond any real recording; keeps the conversion below defined.
    constexpr double longest = 1e12;
    // Rounded once to whole seconds, and all fields are cut from this total so that they agree:
    // 3723 gives 1, 02 and 03.
    const auto total = static_cast<std::int64_t>(std::round(std::min(*seconds, longest)));
    const QString secondsText = QStringLiteral("%1").arg(total % 60, 2, 10, QLatin1Char('0'));
    if (*seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(total / 3600)
            .arg(total % 3600 / 60, 2, 10, QLatin1Char('0'))
            .arg(secondsText);
    // Minutes are not wrapped: just under the hour rounds up to "60:00".
    return QStringLiteral("%1:%2").arg(total / 60).arg(secondsText);
}

namespace {
// The locale's long date without the weekday and with the month's short name: the abbreviated
// date style, which Qt's formats lack.
QString abbreviatedDateFormat(const QLocale& locale)
{
    // One format per thread, for the locale used last. Being thread-local, it needs no lock, and
    // it is rebuilt when the locale name changes.
    thread_local QString cachedName;
    thread_local QString cachedFormat;
    if (cachedFormat.isEmpty() || cachedName != locale.name()) {
        QString format = locale.dateFormat(QLocale::LongFormat);
        // Three or four d's mean a weekday name, while one or two mean the day number and must
        // stay. "dddd, MMMM d, yyyy" ends up as "MMM d, yyyy".
        static const QRegularExpression leadingWeekday(QStringLiteral("d{3,4}[,.]?\\s*"));
        static const QRegularExpression trailingWeekday(QStringLiteral("[,.]?\\s*d{3,4}"));
        format.remove(leadingWeekday);
        format.remove(trailingWeekday);
        format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        cachedName = locale.name();
        cachedFormat = format.trimmed();
    }
    return cachedFormat;
}

std::optional<QString> dateInZone(std::optional<Date> date, const std::optional<QTimeZone>& zone)
{
    // Must precede the conversion to milliseconds, which assumes a bounded value.
    if (!date || !Date::inRange(date->secondsSince1970))
        return std::nullopt;
    // Floor rounds towards the earlier millisecond on both sides of 1970, where a plain cast would
    // round earlier times up.
    const auto milliseconds = qint64(std::floor(date->secondsSince1970 * 1000));
    const QDateTime when
        = zone ? QDateTime::fromMSecsSinceEpoch(milliseconds, *zone) : QDateTime::fromMSecsSinceEpoch(milliseconds);
    const QLocale locale;
    return locale.toString(when.date(), abbreviatedDateFormat(locale)) + QLatin1Char(' ')
        + locale.toString(when.time(), QLocale::ShortFormat);
}
} // namespace

std::optional<QString> date(std::optional<Date> date, std::optional<std::int64_t> offsetSeconds)
{
    // When no zone can be made from the offset, dateInZone gets none and uses local time.
    return dateInZone(date, offsetSeconds ? Calendar::fixedOffsetZone(*offsetSeconds) : std::nullopt);
}

std::optional<QString> localDate(std::optional<Date> date)
{
    return dateInZone(date, std::nullopt);
}

namespace {
// The numeric components of a "-"-separated value; others are skipped.
std::vector<int> numericComponents(const QString& value)
{
    std::vector<int> numbers;
    for (QStringView part : QStringView(value).split(u'-')) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (ok)
            numbers.push_back(number);
    }
    return numbers;
}

std::optional<QDate> dateOf(int year, int month, int day, const Calendar& calendar)
{
    const QDate date(year, month, day, calendar.system);
    // Catches combinations the calendar lacks, such as 30 February.
    if (!date.isValid())
        return std::nullopt;
    return date;
}
} // namespace

QString dateTermLabel(const QString& value, const QLocale& locale, const Calendar& calendar)
{
    const std::vector<int> numbers = numericComponents(value);
    if (numbers.empty())
        return value;
    if (numbers.size() == 1)
        return QString::number(numbers[0]);
    // A key with only year and month borrows day 1, just to form a date; the label leaves the day
    // out.
    const std::optional<QDate> date = dateOf(numbers[0], numbers[1], numbers.size() >= 3 ? numbers[2] : 1, calendar);
    if (!date)
        return value;
    if (numbers.size() == 2)
        return locale.toString(*date, QStringLiteral("MMMM yyyy"), calendar.system);
    return locale.toString(*date, QStringLiteral("d MMMM yyyy"), calendar.system);
}

// Each depth needs one more component than its number; a shorter key is returned unchanged. At
// depth 2, "2024-05-07" reads "7".
QString dateTermMonthLabel(const QString& key, int depth, const QLocale& locale, const Calendar& calendar)
{
    const std::vector<int> numbers = numericComponents(key);
    if (depth <= 0)
        return numbers.empty() ? key : QString::number(numbers[0]);
    if (depth == 1) {
        if (numbers.size() < 2)
            return key;
        const std::optional<QDate> date = dateOf(numbers[0], numbers[1], 1, calendar);
        return date ? locale.toString(*date, QStringLiteral("MMMM"), calendar.system) : key;
    }
    return numbers.size() < 3 ? key : QString::number(numbers[2]);
}

} // namespace Branwick::MediaFormat
