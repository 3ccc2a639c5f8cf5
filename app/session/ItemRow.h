#pragma once

// A row of the item library: a stable position of one item while the library lives.

#include <cstddef>
#include <cstdint>
#include <set>

namespace Trovella {

using ItemID = std::int64_t;
using Row = std::uint32_t;
inline constexpr Row noRow = 0xFFFFFFFFu;
using ItemIDSet = std::set<ItemID>;

// The capacity a list of rows is made with: imports grow the session's and the display's lists
// batch by batch, and outgrowing a list of a million rows copies it into fresh memory on the main
// thread. Room that is never written costs no memory.
inline std::size_t rowListCapacity(std::size_t rows)
{
    return rows + rows / 8 + 4096;
}

} // namespace Trovella
