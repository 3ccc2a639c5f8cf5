#pragma once

// One items row as the catalogue stores it, read in place: texts are UTF-8 views into the
// statement's current row and valid only during the call that receives them. Plain value.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Trovella {

struct ItemRowView {
    std::int64_t id = 0;
    std::int64_t rootID = 0;
    std::string_view relativePath;
    std::string_view name;
    std::int64_t kind = 0; // raw, unchecked
    std::optional<std::string_view> contentTypeIdentifier;
    std::optional<std::int64_t> fileSize;
    std::optional<double> createdAt;
    std::optional<double> modifiedAt;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<double> duration;
    std::optional<double> captureDate;
    bool isMissing = false;
    std::int64_t rotation = 0;
    std::optional<std::string_view> tagsJSON;
    bool isHidden = false;
    std::optional<std::string_view> contentHash;
    std::optional<std::string_view> pixelHash;
    std::optional<std::int64_t> sampleColor;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<std::int64_t> captureOffset;
    // Place in the catalogue's manual order, when it has one.
    std::optional<std::int64_t> manualPosition;
};

} // namespace Trovella
