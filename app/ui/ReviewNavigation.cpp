/*
 * Works out which copy the focus goes to next, from the groups' ids in their order and with no
 * state of its own. A step past either end stays at that end, and a focus that isn't found counts
 * as none.
 */
#include "ReviewNavigation.h"

#include <algorithm>

namespace Trovella::ReviewNavigation {

std::optional<ItemID> stepCopy(const std::vector<std::vector<ItemID>>& groups, std::optional<ItemID> focused, int step)
{
    // One flat list lets a step cross groups: from B in {A, B}, {C}, a step of 1 gives C.
    std::vector<ItemID> order;
    for (const auto& group : groups)
        order.insert(order.end(), group.begin(), group.end());
    if (order.empty())
        return std::nullopt;
    const auto found = focused ? std::find(order.begin(), order.end(), *focused) : order.end();
    // Without a focus, a forward step enters at the front, another at the back.
    if (found == order.end())
        return step > 0 ? order.front() : order.back();
    const std::ptrdiff_t index
        = std::clamp<std::ptrdiff_t>(found - order.begin() + step, 0, std::ptrdiff_t(order.size()) - 1);
    return order[std::size_t(index)];
}

std::optional<ItemID> stepGroup(const std::vector<std::vector<ItemID>>& groups, std::optional<ItemID> focused, int step)
{
    // Empty groups are left out, so a step doesn't land on one.
    std::vector<const std::vector<ItemID>*> shown;
    for (const auto& group : groups) {
        if (!group.empty())
            shown.push_back(&group);
    }
    if (shown.empty())
        return std::nullopt;
    for (std::size_t g = 0; focused && g < shown.size(); ++g) {
        const auto found = std::find(shown[g]->begin(), shown[g]->end(), *focused);
        if (found == shown[g]->end())
            continue;
        const std::size_t position = std::size_t(found - shown[g]->begin());
        const std::size_t target
            = std::size_t(std::clamp<std::ptrdiff_t>(std::ptrdiff_t(g) + step, 0, std::ptrdiff_t(shown.size()) - 1));
        const std::vector<ItemID>& to = *shown[target];
        // Keeps the place in the group where it can: third of three goes to second of two.
        return to[std::min(position, to.size() - 1)];
    }
    return shown.front()->front();
}

// The index counts empty groups too, unlike stepGroup's.
std::optional<std::size_t> groupHolding(const std::vector<std::vector<ItemID>>& groups, ItemID id)
{
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (std::find(groups[g].begin(), groups[g].end(), id) != groups[g].end())
            return g;
    }
    return std::nullopt;
}

} // namespace Trovella::ReviewNavigation
