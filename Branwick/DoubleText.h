#pragma once

// The standard text of a 64-bit floating-point number: the fewest digits that read back as the
// same number, a whole number keeping one fractional zero ("24.0"), exponential form below 1e-4
// and above 2^53 ("1e-05", "1.5e+16"), "nan", "inf" and "-inf". Item file stamps and metadata
// numbers compared as text use it, so it never depends on the locale. Any thread.

#include <QString>

namespace Branwick {

// Room for the longest text the writer below produces.
inline constexpr int doubleTextCapacity = 32;

// Writes the text into buffer (ASCII, no terminating zero) and returns its length.
int writeDoubleText(double value, char (&buffer)[doubleTextCapacity]);
QString doubleText(double value);

} // namespace Branwick
