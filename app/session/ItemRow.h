#pragma once

// A row of the item library: a stable position of one item while the library lives.

#include <cstdint>
#include <set>

namespace Trovella {

using ItemID = std::int64_t;
using Row = std::uint32_t;
inline constexpr Row noRow = 0xFFFFFFFFu;
using ItemIDSet = std::set<ItemID>;

} // namespace Trovella
