#pragma once

// Strict decimal parsing used by the stored settings: an optional "+" or "-", then ASCII digits
// only, no blanks, within the 64-bit range.

#include <QString>

#include <cstdint>
#include <optional>

namespace Branwick {

std::optional<std::int64_t> parseDecimalInteger(const QString& text);

} // namespace Branwick
