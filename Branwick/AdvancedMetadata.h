#pragma once

// An item's stored metadata (the JSON object of items.metadata) as keyed values: a top-level
// value keeps its key, a value inside a group such as "{GPS}" is keyed by the group's name
// without its braces, a dot and its own key ("GPS.Latitude"), and one level further down by one
// more dot and key ("IPTC.Contact.City"); deeper structures, nulls and empty arrays are left out.
// Numbers, texts and Booleans are kept as they are; an array of one element is that element, a
// longer one the list of its elements' texts (numbers as "400.0", Booleans as "Yes" and "No").
//
// For people the same JSON becomes titled groups of key and value texts: top-level values under
// "General" (first), each group object under its name without braces, sorted in Finder order.
//
// Pure functions; any thread. Damaged text gives no values, never an error.

#include "MetadataFieldValue.h"
#include "MetadataTable.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace Branwick {

struct AdvancedMetadataEntry {
    QString key;
    QString value;
    bool operator==(const AdvancedMetadataEntry&) const = default;
};

struct AdvancedMetadataGroup {
    QString title;
    std::vector<AdvancedMetadataEntry> entries;
    bool operator==(const AdvancedMetadataGroup&) const = default;
};

} // namespace Branwick

namespace Branwick::AdvancedMetadata {

// Numbers show with at most six decimals and no grouping, Booleans as "Yes" and "No", arrays as
// their elements joined with ", "; objects one level inside a group become "Outer.Inner" lines.
std::vector<AdvancedMetadataGroup> groups(const QString& json, const QLocale& locale = QLocale());

// The "File System" group of the file at path: its type, size on disk, last access, volume,
// owner, permissions, where it came from and its comment, each line only when known. The origin and
// comment come from the property lists other systems store and from the freedesktop attributes
// "user.xdg.origin.url" and "user.xdg.comment". None when the file cannot be reached. Blocking:
// call it off the main thread.
std::optional<AdvancedMetadataGroup> fileSystemGroup(const QString& path);

MetadataValues flatten(const QString& json);
// Items whose metadata gives no values have no entry.
std::map<std::int64_t, MetadataValues> flattenAll(const std::map<std::int64_t, QString>& jsonByItem);

// Flattens texts a batch at a time into one compact table, so a whole catalogue's metadata is
// never held as text at once. The table holds an item exactly when flatten gives it values, and
// those values. One thread at a time.
class Flattener {
public:
    // Adds the items of jsonByItem, which must come after every item added before. Throws what
    // MetadataTable::Builder throws.
    void add(const std::map<std::int64_t, QString>& jsonByItem);
    MetadataTable take() { return m_builder.take(); }

private:
    MetadataTable::Builder m_builder;
};

} // namespace Branwick::AdvancedMetadata
