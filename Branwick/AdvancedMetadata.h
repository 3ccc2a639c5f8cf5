#pragma once

// An item's stored metadata (the JSON object of items.metadata) as keyed values: a top-level
// value keeps its key, a value inside a group such as "{GPS}" is keyed by the group's name
// without its braces, a dot and its own key ("GPS.Latitude"), and one level further down by one
// more dot and key ("IPTC.Contact.City"); deeper structures, nulls and empty arrays are left out.
// Numbers, texts and Booleans are kept as they are; an array of one element is that element, a
// longer one the list of its elements' texts (numbers as "400.0", Booleans as "Yes" and "No").
//
// Pure functions; any thread. Damaged text gives no values, never an error.

#include "MetadataFieldValue.h"

#include <QString>

#include <cstdint>
#include <map>

namespace Branwick::AdvancedMetadata {

MetadataValues flatten(const QString& json);
// Items whose metadata gives no values have no entry.
std::map<std::int64_t, MetadataValues> flattenAll(const std::map<std::int64_t, QString>& jsonByItem);

} // namespace Branwick::AdvancedMetadata
