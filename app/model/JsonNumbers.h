#pragma once

// Reading numbers out of JSON that came from a catalogue or a preference, which is untrusted: a
// number the target type cannot hold is refused, never converted (converting an out-of-range
// double to an integer is undefined behaviour, and 1e300 would read as some arbitrary id or size).

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>

namespace Trovella::JsonNumbers {

// The integer within [min, max] that value holds, or none for anything else: not a number, out of
// range, a fraction. Whole doubles such as 1048576.0 count only when acceptWholeDoubles is set.
inline std::optional<std::int64_t> integerIn(
    const nlohmann::json& value, std::int64_t min, std::int64_t max, bool acceptWholeDoubles = false)
{
    std::int64_t result = 0;
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(INT64_MAX))
            return std::nullopt;
        result = std::int64_t(unsignedValue);
    } else if (value.is_number_integer()) {
        result = value.get<std::int64_t>();
    } else if (acceptWholeDoubles && value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is exactly representable; every double below it and at or above -2^63 converts.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0) || number != std::trunc(number))
            return std::nullopt;
        result = std::int64_t(number);
    } else {
        return std::nullopt;
    }
    if (result < min || result > max)
        return std::nullopt;
    return result;
}

} // namespace Trovella::JsonNumbers
