/*
 * Finds an insertion position in two passes over the ordered frames: the first picks the row
 * nearest to y, the second the place within that row by x. slotTarget turns the resulting index
 * back into an item's id, and digitForKeyCode is a separate mapping for number row keys.
 */
#include "GridInsertionSlot.h"

#include <cmath>
#include <limits>

namespace BranwickUI {

std::optional<GridInsertionSlot> gridInsertionSlot(const OrderedFrames& frames, double x, double y)
{
    if (frames.empty())
        return std::nullopt;
    double best = std::numeric_limits<double>::max();
    double rowY = frames.front().second.top();
    for (const auto& [id, frame] : frames) {
        double distance = 0;
        if (frame.top() > y)
            distance = frame.top() - y;
        else if (y > frame.bottom())
            distance = y - frame.bottom();
        // A frame that spans y has distance 0; the strict comparison keeps the earlier frame on a
        // tie.
        if (distance < best) {
            best = distance;
            rowY = frame.top();
        }
    }
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QRectF& frame = frames[i].second;
        if (!(std::abs(frame.top() - rowY) < 0.5))
            continue;
        // With frames 100 wide at 0 and 110, x = 60 passes the first middle at 50 and stops at the
        // second, giving index 1 and a bar from 104 to 108.
        if (frame.center().x() > x)
            return GridInsertionSlot { i, QRectF(frame.left() - 6, frame.top(), 4, frame.height()) };
        last = i;
    }
    if (!last)
        return std::nullopt; // only when y is NaN: no frame is nearest
    const QRectF& frame = frames[*last].second;
    return GridInsertionSlot { *last + 1, QRectF(frame.right() + 2, frame.top(), 4, frame.height()) };
}

std::optional<std::int64_t> slotTarget(const OrderedFrames& frames, const std::optional<GridInsertionSlot>& slot)
{
    if (!slot || slot->index >= frames.size())
        return std::nullopt;
    return frames[slot->index].first;
}

std::optional<int> digitForKeyCode(std::uint32_t xkbKeyCode)
{
    // XKB key codes 10 … 19 are the number row's keys 1 … 9 and 0 (evdev 2 … 11, plus 8).
    if (xkbKeyCode < 10 || xkbKeyCode > 19)
        return std::nullopt;
    // Code 10 gives 1, 18 gives 9 and 19 gives 0.
    return xkbKeyCode == 19 ? 0 : int(xkbKeyCode) - 9;
}

} // namespace BranwickUI
