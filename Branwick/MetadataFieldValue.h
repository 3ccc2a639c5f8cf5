#pragma once

// One value of an item's flattened metadata: a number, a text, a Boolean or a list of texts. A
// plain value; the metadata of one item is a map from key ("GPS.Latitude", "Annotation.Keywords")
// to such values.

#include <QHash>
#include <QString>
#include <QStringList>

#include <variant>

namespace Branwick {

struct MetadataFieldValue {
    std::variant<double, QString, bool, QStringList> value;

    bool operator==(const MetadataFieldValue&) const = default;
};

using MetadataValues = QHash<QString, MetadataFieldValue>;

} // namespace Branwick
