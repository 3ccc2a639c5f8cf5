#pragma once

// The camera, location and picture facts of an item's stored metadata (the JSON of
// items.metadata), as the item info view shows them. Parsed on demand, never stored.
//
// A plain value; parse() is pure and runs on any thread.

#include <QString>

#include <cstdint>
#include <optional>

namespace Branwick {

struct MetadataDetails {
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> lensModel;
    std::optional<double> fNumber;
    std::optional<double> exposureSeconds;
    std::optional<std::int64_t> iso;
    std::optional<double> focalLengthMM;
    std::optional<bool> flashFired;
    std::optional<double> latitude; // north positive
    std::optional<double> longitude; // east positive
    std::optional<QString> colorModel;
    std::optional<std::int64_t> depth;
    std::optional<std::int64_t> dpiWidth;
    std::optional<double> duration;

    // None for text that is not JSON or whose top level is not an object. A key that is missing or
    // of another type only leaves its field absent: texts are never read as numbers, numbers never
    // as texts.
    static std::optional<MetadataDetails> parse(const QString& json);

    // Whether the photo section has something to show (flash alone does not count).
    bool hasCameraDetails() const;
    bool hasLocation() const { return latitude && longitude; }

    bool operator==(const MetadataDetails&) const = default;
};

} // namespace Branwick
