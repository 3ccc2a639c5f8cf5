#pragma once

// An item's stored metadata (the JSON object of items.metadata) as keyed values: a top-level
// value keeps its key, a value inside a group such as "{GPS}" is keyed by the group's name
// without its braces, a dot and its own key ("GPS.Latitude"). Numbers, texts, Booleans and lists
// of texts are kept (a list's numbers become texts); deeper structures are left out.
//
// Pure functions; any thread. Damaged text gives no values, never an error.

#include "MetadataFieldValue.h"

#include <QString>

#include <cstdint>
#include <map>

namespace Branwick::AdvancedMetadata {

MetadataValues flatten(const QString& json);
std::map<std::int64_t, MetadataValues> flattenAll(const std::map<std::int64_t, QString>& jsonByItem);

} // namespace Branwick::AdvancedMetadata
