/*
 * Formats a double by taking the shortest round-trip digits and the decimal exponent from
 * std::to_chars, then laying them out itself in plain or exponential form. NaN, infinity and zero
 * are settled first, so the digit code sees a finite positive number.
 */
#include "DoubleText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Branwick {

int writeDoubleText(double value, char (&buffer)[doubleTextCapacity])
{
    char* out = buffer;
    // Comes before the sign test, so a NaN is written without a sign.
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return 3;
    }
    if (std::signbit(value)) {
        *out++ = '-';
        value = -value;
    }
    if (std::isinf(value)) {
        std::memcpy(out, "inf", 3);
        return int(out - buffer) + 3;
    }
    // The sign is already out, so negative zero gives "-0.0".
    if (value == 0) {
        std::memcpy(out, "0.0", 3);
        return int(out - buffer) + 3;
    }

    // The shortest round-trip digits and their exponent, from the scientific form "d.ddde±xx".
    char scientific[doubleTextCapacity];
    const char* end
        = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    // The shortest form of a double has at most 17 digits.
    char digits[20];
    int digitCount = 0;
    const char* at = scientific;
    for (; at < end && *at != 'e'; ++at) {
        if (*at != '.')
            digits[digitCount++] = *at;
    }
    int exponent = 0; // value = d.ddd × 10^exponent
    // std::from_chars refuses a leading plus but accepts a minus, so just the plus is skipped.
    std::from_chars(at + 1 + (at[1] == '+'), end, exponent);
    while (digitCount > 1 && digits[digitCount - 1] == '0')
        --digitCount;

    // 0.0001 has exponent -4 and stays plain; 0.00001 has -5 and becomes "1e-05".
    if (exponent + 1 < -3 || value > 0x1.0p53) {
        *out++ = digits[0];
        if (digitCount > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, size_t(digitCount - 1));
            out += digitCount - 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            *out++ = '0';
        out = std::to_chars(out, buffer + doubleTextCapacity, magnitude).ptr;
        return int(out - buffer);
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        // 0.0012 has digits "12" and exponent -3, so two zeros go between the point and the
        // digits.
        for (int zero = 1; zero < -exponent; ++zero)
            *out++ = '0';
        std::memcpy(out, digits, size_t(digitCount));
        out += digitCount;
        return int(out - buffer);
    }
    // At most 16 integer digits here (value ≤ 2^53).
    const int integerDigits = exponent + 1;
    // 1500 has digits "15" and exponent 3: four integer digits, the missing two filled with zeros,
    // then ".0".
    for (int index = 0; index < integerDigits; ++index)
        *out++ = index < digitCount ? digits[index] : '0';
    *out++ = '.';
    if (digitCount > integerDigits) {
        std::memcpy(out, digits + integerDigits, size_t(digitCount - integerDigits));
        out += digitCount - integerDigits;
    } else {
        *out++ = '0';
    }
    return int(out - buffer);
}

QString doubleText(double value)
{
    char buffer[doubleTextCapacity];
    const int length = writeDoubleText(value, buffer);
    return QString::fromLatin1(buffer, length);
}

} // namespace Branwick
