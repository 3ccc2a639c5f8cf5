/*
 * Turns a JSON text of image metadata into typed details. Parsing picks the TIFF, Exif and GPS
 * groups out of the root object, then reads each field through small helpers that yield nothing
 * when a key is absent or its value has the wrong type. One bad field therefore costs only that
 * field; the whole result is empty only when the text is not a JSON object.
 */
#include "MetadataDetails.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace Branwick {

namespace {
// The result points into the given object and is valid only as long as that lives. Anything but an
// object has no members, which lets the callers skip that check.
const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<QString> textAt(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    const std::string& utf8 = value->get_ref<const std::string&>();
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).trimmed();
    // Text of nothing but white space counts as absent.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<double> numberOf(const nlohmann::json* value)
{
    if (!value)
        return std::nullopt;
    // Booleans are accepted as 1 and 0. Text is not converted, so "5.6" in quotes yields nothing.
    if (value->is_boolean())
        return value->get<bool>() ? 1.0 : 0.0;
    if (!value->is_number())
        return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<double> numberAt(const nlohmann::json& object, const char* key)
{
    return numberOf(member(object, key));
}

// Drops the fraction; values beyond the 64-bit range stop at its ends.
std::optional<std::int64_t> integerOf(std::optional<double> number)
{
    if (!number)
        return std::nullopt;
    const double truncated = std::trunc(*number);
    // The limit is 2 to the power of 63, one more than the largest 64-bit integer, so equality
    // must stop here too: casting a double out of range is undefined. Within range 5.9 becomes 5
    // and -5.9 becomes -5.
    if (truncated >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (truncated <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(truncated);
}

std::optional<double> signedCoordinate(
    const nlohmann::json& gps, const char* key, const char* refKey, const char* negative)
{
    std::optional<double> value = numberAt(gps, key);
    // The textAt check guarantees a string before get_ref, which throws on another type. A
    // latitude of 33.5 with "S" becomes -33.5; without a reference the sign stays as stored.
    if (value && textAt(gps, refKey) && member(gps, refKey)->get_ref<const std::string&>() == negative)
        value = -*value;
    return value;
}
} // namespace

std::optional<MetadataDetails> MetadataDetails::parse(const QString& json)
{
    const QByteArray utf8 = json.toUtf8();
    // With exceptions turned off, malformed text gives a discarded value, which fails the object
    // test below.
    const nlohmann::json root = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    MetadataDetails details;
    // Stands in for a missing group, so that the reads below need no null checks.
    static const nlohmann::json none;
    const nlohmann::json* tiff = member(root, "{TIFF}");
    const nlohmann::json* exif = member(root, "{Exif}");
    const nlohmann::json* gps = member(root, "{GPS}");
    const nlohmann::json& tiffGroup = tiff ? *tiff : none;
    const nlohmann::json& exifGroup = exif ? *exif : none;
    const nlohmann::json& gpsGroup = gps ? *gps : none;

    details.cameraMake = textAt(tiffGroup, "Make");
    details.cameraModel = textAt(tiffGroup, "Model");
    details.lensModel = textAt(exifGroup, "LensModel");
    details.fNumber = numberAt(exifGroup, "FNumber");
    details.exposureSeconds = numberAt(exifGroup, "ExposureTime");
    // The speed is stored as a list, of which the first entry is used; an empty list or a bare
    // number is passed over.
    if (const nlohmann::json* speeds = member(exifGroup, "ISOSpeedRatings");
        speeds && speeds->is_array() && !speeds->empty())
        details.iso = integerOf(numberOf(&speeds->front()));
    details.focalLengthMM = numberAt(exifGroup, "FocalLength");
    // The lowest bit of the Exif flash value tells whether it fired: 25 is odd and gives true, 16
    // gives false.
    if (const std::optional<std::int64_t> flash = integerOf(numberAt(exifGroup, "Flash")))
        details.flashFired = (*flash & 1) != 0;
    details.latitude = signedCoordinate(gpsGroup, "Latitude", "LatitudeRef", "S");
    details.longitude = signedCoordinate(gpsGroup, "Longitude", "LongitudeRef", "W");
    details.colorModel = textAt(root, "ColorModel");
    details.depth = integerOf(numberAt(root, "Depth"));
    details.dpiWidth = integerOf(numberAt(root, "DPIWidth"));
    details.duration = numberAt(root, "Duration");
    return details;
}

bool MetadataDetails::hasCameraDetails() const
{
    // Tests presence, not size, so an exposure of 0 counts. Flash, position and the image's own
    // properties do not.
    return cameraMake || cameraModel || lensModel || fNumber || exposureSeconds || iso || focalLengthMM;
}

} // namespace Branwick
