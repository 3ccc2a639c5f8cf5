#pragma once

// How the arrow keys walk the copies of a review: Left and Right through every copy of the groups
// shown, one after the other, Up and Down from group to group at the same position (or the last
// copy of a shorter group). Nothing wraps; with nothing focused, Right starts at the first copy,
// Left at the last, Up and Down at the first copy of the first group. Pure functions.

#include "app/session/ItemRow.h"

#include <optional>
#include <vector>

namespace Trovella::ReviewNavigation {

// The copy to go to, or none when there is no copy to go to.
std::optional<ItemID> stepCopy(const std::vector<std::vector<ItemID>>& groups, std::optional<ItemID> focused, int step);
std::optional<ItemID> stepGroup(
    const std::vector<std::vector<ItemID>>& groups, std::optional<ItemID> focused, int step);
// The first group, in order, holding the copy; none when no group does.
std::optional<std::size_t> groupHolding(const std::vector<std::vector<ItemID>>& groups, ItemID id);

} // namespace Trovella::ReviewNavigation
