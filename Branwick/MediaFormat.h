#pragma once

// Texts the program shows for item values, in the user's locale. Any thread; never fail.

#include <QString>

#include <cstdint>
#include <optional>

namespace Branwick::MediaFormat {

// File-style byte count: decimal units, zero spelled out ("Zero KB", "512 bytes", "2.4 MB").
std::optional<QString> fileSize(std::optional<std::int64_t> bytes);

} // namespace Branwick::MediaFormat
