#pragma once

// Turns the Exif, GPS and IPTC data that exiv2 read from a file into the property groups the
// catalogue stores in items.metadata, under the group names and keys the rest of the program reads:
// "{TIFF}" (the main image directory), "{Exif}", "{GPS}" (coordinates as unsigned decimal degrees
// with their reference letters) and "{IPTC}". Values become JSON numbers, strings and arrays; tags
// without a key of ours (maker notes, thumbnails, interoperability data) are left out.
// Pure functions; any thread. Internal to Branwick.

#include <nlohmann/json.hpp>

#include <optional>

namespace Exiv2 {
class ExifData;
class IptcData;
} // namespace Exiv2

namespace Branwick::ExifProperties {

// Adds the non-empty groups among "{TIFF}", "{Exif}" and "{GPS}" to properties.
void addExifGroups(const Exiv2::ExifData& exif, nlohmann::json& properties);
// Adds "{IPTC}" to properties when the file has application records we know.
void addIptcGroup(const Exiv2::IptcData& iptc, nlohmann::json& properties);

// The orientation tag of the main image, 1 to 8 in valid files, as stored.
std::optional<long> orientation(const Exiv2::ExifData& exif);
// Horizontal and vertical resolution of the main image in dots per inch, from its resolution tags.
std::optional<std::pair<double, double>> dotsPerInch(const Exiv2::ExifData& exif);

} // namespace Branwick::ExifProperties
