#pragma once

// The device name of every item whose metadata names one (Branwick::facetDeviceName), as the
// metadata index finds them for the organize panel: each distinct name held once and the items
// in id order, a few bytes per item. A plain value; shared, never copied, once made.

#include "ItemRow.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Trovella {

struct DeviceNames {
    std::vector<QString> names;
    std::vector<ItemID> ids; // rising
    std::vector<std::uint32_t> nameIndexes; // by the place of the id: its name's index in names
    bool empty() const { return ids.empty(); }
    bool operator==(const DeviceNames&) const = default;
};

} // namespace Trovella
