#pragma once

// Texts the program shows for item values, in the user's locale. Any thread; never fail.

#include "Calendar.h"
#include "Date.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace Branwick::MediaFormat {

// File-style byte count: decimal units, zero spelled out ("Zero KB", "512 bytes", "2.4 MB").
std::optional<QString> fileSize(std::optional<std::int64_t> bytes);

// "4000 × 3000" in plain digits; none when either side is unknown.
std::optional<QString> dimensions(std::optional<std::int64_t> width, std::optional<std::int64_t> height);

// "1:02:03" from an hour on, else "4:05"; rounded to whole seconds, halves away from zero. The form
// follows the unrounded value, so 3599.6 reads "60:00". None when absent, not finite or negative.
std::optional<QString> duration(std::optional<double> seconds);

// "1/250 s" below a second (the reciprocal rounded, halves away from zero), else "2 s", "1.5 s".
// None when absent, zero, negative or not a number.
std::optional<QString> exposure(std::optional<double> seconds, const QLocale& locale = QLocale());
// "ƒ/2.8", "ƒ/8".
std::optional<QString> aperture(std::optional<double> fNumber, const QLocale& locale = QLocale());
// "50 mm", "4.2 mm".
std::optional<QString> focalLength(std::optional<double> millimetres, const QLocale& locale = QLocale());
// "ISO 400".
std::optional<QString> iso(std::optional<std::int64_t> speed);
// Latitude and longitude with five decimals, joined by "; " where the decimal separator is a
// comma and ", " otherwise. None when either is missing.
std::optional<QString> coordinates(
    std::optional<double> latitude, std::optional<double> longitude, const QLocale& locale = QLocale());

// The date with an abbreviated date and a shortened time ("Jan 5, 2024 3:04 PM" in English), in the
// zone of the offset (seconds east of GMT) when it makes one, else in the local zone. None without a
// date or for one outside the years 1 to 9999.
std::optional<QString> date(std::optional<Date> date, std::optional<std::int64_t> offsetSeconds);
// The same in the user's time zone.
std::optional<QString> localDate(std::optional<Date> date);

// The label of a date facet value ("2024", "2024-05", "2024-05-17"): the year, the month's full
// name with the year, or the full date; the value itself when no date can be formed from it.
QString dateTermLabel(const QString& value, const QLocale& locale, const Calendar& calendar);
// The label of a node of the date tree: the year at depth 0, the month's full name at depth 1,
// the day number below.
QString dateTermMonthLabel(const QString& key, int depth, const QLocale& locale, const Calendar& calendar);

} // namespace Branwick::MediaFormat
