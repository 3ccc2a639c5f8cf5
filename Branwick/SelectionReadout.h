#pragma once

// The texts of the selection read-out bar and the narrow view of a session it reads, so that the
// bar can be built and tested against any object that answers it. The session side implements
// SelectionReadoutSession; the bar (BranwickUI) calls the text builders below. Any thread for the
// text builders; a session is read on its own thread.

#include <QString>

#include <cstdint>
#include <optional>

namespace Branwick {

// What the bar shows of the focused item.
struct SelectionReadoutItem {
    QString name;
    std::optional<std::int64_t> pixelWidth; // before the user's rotation
    std::optional<std::int64_t> pixelHeight;
    int rotation = 0; // quarter turns clockwise
    std::optional<double> duration; // seconds
    std::optional<std::int64_t> fileSize; // bytes
    bool operator==(const SelectionReadoutItem&) const = default;
};

// Everything the bar reads. Only counts and one item: the bar is redrawn on every selection or
// focus change and never walks the item lists. The owner tells the bar when any answer changes.
class SelectionReadoutSession {
public:
    virtual ~SelectionReadoutSession() = default;
    // True when some source's volume is not reachable.
    virtual bool hasOfflineSources() const = 0;
    // How many items the display list shows.
    virtual std::int64_t displayItemCount() const = 0;
    // How many items the catalogue holds.
    virtual std::int64_t itemCount() const = 0;
    // How many items are selected.
    virtual std::int64_t selectionCount() const = 0;
    virtual std::optional<SelectionReadoutItem> focusedItem() const = 0;
    // How many sources are offline.
    virtual std::int64_t offlineRootCount() const = 0;
    // How many items are on those sources (kept by the session, not counted on each call).
    virtual std::int64_t offlineItemCount() const = 0;
};

namespace SelectionReadout {

// "No items" for an empty catalogue; otherwise "1,234 items" when everything is shown or
// "3 of 10", then "2 selected" when anything is, then the focused name unless exactly one
// item is selected, joined by " · ". Counts use the locale's digit grouping.
QString countText(
    std::int64_t displayed, std::int64_t total, std::int64_t selected, const std::optional<QString>& focusedName);

// "" with no offline source; otherwise "2 sources offline" (plain count) and, when items are
// on them, " · 1,500 items".
QString offlineText(std::int64_t sources, std::int64_t items);

// The focused item's displayed pixel size, duration and file size, those present joined by
// " · "; none without a focused item or when none of the three is known.
std::optional<QString> focusedItemDetail(const std::optional<SelectionReadoutItem>& item);

// The same for the session's focused item.
std::optional<QString> focusedItemDetail(const SelectionReadoutSession& session);

} // namespace SelectionReadout

} // namespace Branwick
