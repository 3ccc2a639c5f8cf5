#pragma once

// How the rule editor shows and reads the numbers of rules: plain numbers, period counts and file
// sizes in a chosen unit (decimal multipliers: 1 KB is 1000 bytes). Texts never depend on the
// locale. Plain functions; any thread.

#include "MediaQuery.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace Branwick {

// A whole number below 10^15 in magnitude as decimal digits ("3", "-12"); any other number in the
// shortest text that reads back as the same double ("2.5", "1e+20").
QString ruleNumberText(double value);

// Typed text as a number: every "," read as the decimal point, then the whole text in C notation
// with no blanks around it. None for text that is no number, and for one that is not finite
// ("inf", "nan", or too large for a double), which no rule could be saved with.
std::optional<double> parseRuleNumber(const QString& text);

// A period count: an optional sign and decimal digits within 64 bits, above 0; none otherwise.
std::optional<std::int64_t> parsePeriodCount(const QString& text);

enum class FileSizeUnit { bytes, kilobytes, megabytes };

inline constexpr std::array<FileSizeUnit, 3> allFileSizeUnits { FileSizeUnit::bytes, FileSizeUnit::kilobytes,
    FileSizeUnit::megabytes };

// "bytes", "kilobytes", "megabytes".
QString rawValue(FileSizeUnit unit);
std::optional<FileSizeUnit> fileSizeUnitFromRaw(QStringView raw);
// "bytes", "KB", "MB".
QString shortTitle(FileSizeUnit unit);
// 1, 1000, 1000000.
double multiplier(FileSizeUnit unit);

// The unit a file-size editor opens in: megabytes from 1000000 bytes, kilobytes from 1000, else
// (and for a value that is no number) bytes.
FileSizeUnit initialFileSizeUnit(const QueryValue& value);
// The byte count of the value (0 when it is no number) in the unit, as ruleNumberText writes it.
QString fileSizeText(const QueryValue& value, FileSizeUnit unit);
// The typed text in the unit as a byte count; none when it does not read as a number or the
// bytes are not finite.
std::optional<QueryValue> fileSizeFromText(const QString& text, FileSizeUnit unit);
// The value after switching the unit: the number shown stays, so the byte count changes (5 MB
// becomes 5 KB). None when the result would not be finite.
std::optional<QueryValue> fileSizeInNewUnit(const QueryValue& value, FileSizeUnit from, FileSizeUnit to);

} // namespace Branwick
