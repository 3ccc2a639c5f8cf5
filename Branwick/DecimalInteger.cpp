/*
 * Reads a whole string as one signed 64-bit number, or gives nothing at the first character that
 * does not fit.
 */
#include "DecimalInteger.h"

#include <limits>

namespace Branwick {

std::optional<std::int64_t> parseDecimalInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate negatively so that the minimum value parses too.
    std::int64_t value = 0;
    constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests for overflow before the step: at -922337203685477580 a digit 8 still passes and
        // reaches the minimum, a 9 is refused.
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart.
        if (value == minimum)
            return std::nullopt;
        return -value;
    }
    return value;
}

} // namespace Branwick
