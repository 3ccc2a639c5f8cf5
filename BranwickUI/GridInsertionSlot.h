#pragma once

// Where a dragged or placed group of items would go in a grid of item frames: between which two
// items a point falls, and where the insertion bar is drawn. The general test walks frames in
// display order (any layout); a uniform grid answers the same question arithmetically
// (GridLayout::insertionSlot in the app), and the two must agree.
//
// Plain values and pure functions; any thread.

#include <QRectF>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace BranwickUI {

struct GridInsertionSlot {
    // The position in the ordered frames before which the items go; the frame count for the end.
    std::size_t index = 0;
    // The bar, 4 points wide and as tall as the frame that gives the slot, in content coordinates.
    QRectF indicator;
    bool operator==(const GridInsertionSlot&) const = default;
};

using OrderedFrames = std::vector<std::pair<std::int64_t, QRectF>>;

// The slot for a content point: the nearest row (the earliest among equally near ones, frames
// whose tops differ by less than 0.5 points sharing a row), then the first member of the row whose
// middle lies right of x, else after the row's last member. None only when frames is empty.
std::optional<GridInsertionSlot> gridInsertionSlot(const OrderedFrames& frames, double x, double y);

// The item a slot names as the target (the moved items go in front of it); none for the end.
std::optional<std::int64_t> slotTarget(const OrderedFrames& frames, const std::optional<GridInsertionSlot>& slot);

// The digit of a key of the main keyboard's number row, by physical position (the XKB key code
// that QKeyEvent::nativeScanCode() gives on X11 and Wayland), whatever the layout and modifiers.
std::optional<int> digitForKeyCode(std::uint32_t xkbKeyCode);

} // namespace BranwickUI
