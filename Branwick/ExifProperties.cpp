/*
 * Turns Exif and IPTC metadata held by Exiv2 into the JSON groups "{TIFF}", "{Exif}", "{GPS}" and
 * "{IPTC}" of a caller's properties object. Constant tables decide which tags are kept, under
 * which key and in which Shape; a tag with no entry is dropped. Each Exif datum goes from
 * addExifGroups through findTag to put, which has convert build the JSON value from the number and
 * text helpers. A value that cannot be converted costs only itself, not its group. The orientation
 * and resolution readers bypass the tables and search the main image directory directly. No state
 * is kept between calls.
 */
#include "ExifProperties.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

namespace Branwick::ExifProperties {

namespace {

using nlohmann::json;

// Longer arrays are cut here already: the stored metadata keeps at most 64 elements of any array,
// and a hostile file must not make us build millions of JSON values first.
constexpr long maxElements = 64;

// Tells convert how to read a value, since the stored type alone does not settle the form. A
// single ISOSpeedRatings value of 400 must come out as [400], while ISOSpeed, left automatic,
// comes out as 400.
enum class Shape {
    automatic, // one number, or an array when the tag holds several
    array, // always an array, even with one element
    version, // four ASCII digits "0232" written as [2, 3, 2]
    bytes, // an undefined block read as an array of small integers
    byte, // an undefined block of one byte read as a number
    text, // a comment-like undefined block read as text
    degrees, // degrees, minutes, seconds read as decimal degrees
    time, // hours, minutes, seconds read as "HH:mm:ss" text
};

// A tag number has a meaning only within its directory, so the datum's group picks the table
// before the number is looked up.
struct TagKey {
    std::uint16_t tag;
    const char* key;
    Shape shape = Shape::automatic;
};

// Tags of the main image directory that go to "{TIFF}".
constexpr std::array tiffTags {
    TagKey { 0x0103, "Compression" },
    TagKey { 0x0106, "PhotometricInterpretation" },
    TagKey { 0x010d, "DocumentName" },
    TagKey { 0x010e, "ImageDescription" },
    TagKey { 0x010f, "Make" },
    TagKey { 0x0110, "Model" },
    TagKey { 0x0112, "Orientation" },
    TagKey { 0x011a, "XResolution" },
    TagKey { 0x011b, "YResolution" },
    TagKey { 0x0128, "ResolutionUnit" },
    TagKey { 0x0131, "Software" },
    TagKey { 0x0132, "DateTime" },
    TagKey { 0x013b, "Artist" },
    TagKey { 0x013c, "HostComputer" },
    TagKey { 0x013e, "WhitePoint", Shape::array },
    TagKey { 0x013f, "PrimaryChromaticities", Shape::array },
    TagKey { 0x0142, "TileWidth" },
    TagKey { 0x0143, "TileLength" },
    TagKey { 0x8298, "Copyright" },
};

// Tags of the Exif directory that go to "{Exif}". Raw formats may carry some of them in the main
// directory instead; they are looked up here too.
constexpr std::array exifTags {
    TagKey { 0x829a, "ExposureTime" },
    TagKey { 0x829d, "FNumber" },
    TagKey { 0x8822, "ExposureProgram" },
    TagKey { 0x8824, "SpectralSensitivity" },
    TagKey { 0x8827, "ISOSpeedRatings", Shape::array },
    TagKey { 0x8830, "SensitivityType" },
    TagKey { 0x8831, "StandardOutputSensitivity" },
    TagKey { 0x8832, "RecommendedExposureIndex" },
    TagKey { 0x8833, "ISOSpeed" },
    TagKey { 0x8834, "ISOSpeedLatitudeyyy" },
    TagKey { 0x8835, "ISOSpeedLatitudezzz" },
    TagKey { 0x9000, "ExifVersion", Shape::version },
    TagKey { 0x9003, "DateTimeOriginal" },
    TagKey { 0x9004, "DateTimeDigitized" },
    TagKey { 0x9010, "OffsetTime" },
    TagKey { 0x9011, "OffsetTimeOriginal" },
    TagKey { 0x9012, "OffsetTimeDigitized" },
    TagKey { 0x9101, "ComponentsConfiguration", Shape::bytes },
    TagKey { 0x9102, "CompressedBitsPerPixel" },
    TagKey { 0x9201, "ShutterSpeedValue" },
    TagKey { 0x9202, "ApertureValue" },
    TagKey { 0x9203, "BrightnessValue" },
    TagKey { 0x9204, "ExposureBiasValue" },
    TagKey { 0x9205, "MaxApertureValue" },
    TagKey { 0x9206, "SubjectDistance" },
    TagKey { 0x9207, "MeteringMode" },
    TagKey { 0x9208, "LightSource" },
    TagKey { 0x9209, "Flash" },
    TagKey { 0x920a, "FocalLength" },
    TagKey { 0x9214, "SubjectArea", Shape::array },
    TagKey { 0x9286, "UserComment", Shape::text },
    TagKey { 0x9290, "SubsecTime" },
    TagKey { 0x9291, "SubsecTimeOriginal" },
    TagKey { 0x9292, "SubsecTimeDigitized" },
    TagKey { 0xa000, "FlashPixVersion", Shape::version },
    TagKey { 0xa001, "ColorSpace" },
    TagKey { 0xa002, "PixelXDimension" },
    TagKey { 0xa003, "PixelYDimension" },
    TagKey { 0xa004, "RelatedSoundFile" },
    TagKey { 0xa20b, "FlashEnergy" },
    TagKey { 0xa20e, "FocalPlaneXResolution" },
    TagKey { 0xa20f, "FocalPlaneYResolution" },
    TagKey { 0xa210, "FocalPlaneResolutionUnit" },
    TagKey { 0xa214, "SubjectLocation", Shape::array },
    TagKey { 0xa215, "ExposureIndex" },
    TagKey { 0xa217, "SensingMethod" },
    TagKey { 0xa300, "FileSource", Shape::byte },
    TagKey { 0xa301, "SceneType", Shape::byte },
    TagKey { 0xa401, "CustomRendered" },
    TagKey { 0xa402, "ExposureMode" },
    TagKey { 0xa403, "WhiteBalance" },
    TagKey { 0xa404, "DigitalZoomRatio" },
    TagKey { 0xa405, "FocalLenIn35mmFilm" },
    TagKey { 0xa406, "SceneCaptureType" },
    TagKey { 0xa407, "GainControl" },
    TagKey { 0xa408, "Contrast" },
    TagKey { 0xa409, "Saturation" },
    TagKey { 0xa40a, "Sharpness" },
    TagKey { 0xa40c, "SubjectDistRange" },
    TagKey { 0xa420, "ImageUniqueID" },
    TagKey { 0xa430, "CameraOwnerName" },
    TagKey { 0xa431, "BodySerialNumber" },
    TagKey { 0xa432, "LensSpecification", Shape::array },
    TagKey { 0xa433, "LensMake" },
    TagKey { 0xa434, "LensModel" },
    TagKey { 0xa435, "LensSerialNumber" },
    TagKey { 0xa460, "CompositeImage" },
    TagKey { 0xa500, "Gamma" },
};

// The degrees entries carry no hemisphere: 33 degrees 30 minutes south is stored as 33.5, and the
// sign has to be taken from the matching Ref key. GPSVersion is an array and not a version because
// it holds four plain byte values, not ASCII digits.
constexpr std::array gpsTags {
    TagKey { 0x0000, "GPSVersion", Shape::array },
    TagKey { 0x0001, "LatitudeRef" },
    TagKey { 0x0002, "Latitude", Shape::degrees },
    TagKey { 0x0003, "LongitudeRef" },
    TagKey { 0x0004, "Longitude", Shape::degrees },
    TagKey { 0x0005, "AltitudeRef" },
    TagKey { 0x0006, "Altitude" },
    TagKey { 0x0007, "TimeStamp", Shape::time },
    TagKey { 0x0008, "Satellites" },
    TagKey { 0x0009, "Status" },
    TagKey { 0x000a, "MeasureMode" },
    TagKey { 0x000b, "DOP" },
    TagKey { 0x000c, "SpeedRef" },
    TagKey { 0x000d, "Speed" },
    TagKey { 0x000e, "TrackRef" },
    TagKey { 0x000f, "Track" },
    TagKey { 0x0010, "ImgDirectionRef" },
    TagKey { 0x0011, "ImgDirection" },
    TagKey { 0x0012, "MapDatum" },
    TagKey { 0x0013, "DestLatitudeRef" },
    TagKey { 0x0014, "DestLatitude", Shape::degrees },
    TagKey { 0x0015, "DestLongitudeRef" },
    TagKey { 0x0016, "DestLongitude", Shape::degrees },
    TagKey { 0x0017, "DestBearingRef" },
    TagKey { 0x0018, "DestBearing" },
    TagKey { 0x0019, "DestDistanceRef" },
    TagKey { 0x001a, "DestDistance" },
    TagKey { 0x001b, "ProcessingMethod", Shape::text },
    TagKey { 0x001c, "AreaInformation", Shape::text },
    TagKey { 0x001d, "DateStamp" },
    TagKey { 0x001e, "Differental" }, // sic: the key the stored metadata has always used
    TagKey { 0x001f, "HPositioningError" },
};

// A repeatable dataset becomes an array even when it occurs once. For the others a later
// occurrence replaces the earlier one.
struct DatasetKey {
    std::uint16_t dataset;
    const char* key;
    bool repeatable = false;
};

// Application record (2) datasets.
constexpr std::array iptcDatasets {
    DatasetKey { 5, "ObjectName" },
    DatasetKey { 7, "EditStatus" },
    DatasetKey { 10, "Urgency" },
    DatasetKey { 15, "Category" },
    DatasetKey { 20, "SupplementalCategory", true },
    DatasetKey { 22, "FixtureIdentifier" },
    DatasetKey { 25, "Keywords", true },
    DatasetKey { 26, "ContentLocationCode", true },
    DatasetKey { 27, "ContentLocationName", true },
    DatasetKey { 30, "ReleaseDate" },
    DatasetKey { 35, "ReleaseTime" },
    DatasetKey { 37, "ExpirationDate" },
    DatasetKey { 38, "ExpirationTime" },
    DatasetKey { 40, "SpecialInstructions" },
    DatasetKey { 42, "ActionAdvised" },
    DatasetKey { 45, "ReferenceService", true },
    DatasetKey { 47, "ReferenceDate", true },
    DatasetKey { 50, "ReferenceNumber", true },
    DatasetKey { 55, "DateCreated" },
    DatasetKey { 60, "TimeCreated" },
    DatasetKey { 62, "DigitalCreationDate" },
    DatasetKey { 63, "DigitalCreationTime" },
    DatasetKey { 65, "OriginatingProgram" },
    DatasetKey { 70, "ProgramVersion" },
    DatasetKey { 75, "ObjectCycle" },
    DatasetKey { 80, "By-line", true },
    DatasetKey { 85, "By-lineTitle", true },
    DatasetKey { 90, "City" },
    DatasetKey { 92, "Sub-location" },
    DatasetKey { 95, "Province/State" },
    DatasetKey { 100, "Country/PrimaryLocationCode" },
    DatasetKey { 101, "Country/PrimaryLocationName" },
    DatasetKey { 103, "OriginalTransmissionReference" },
    DatasetKey { 105, "Headline" },
    DatasetKey { 110, "Credit" },
    DatasetKey { 115, "Source" },
    DatasetKey { 116, "CopyrightNotice" },
    DatasetKey { 118, "Contact", true },
    DatasetKey { 120, "Caption/Abstract" },
    DatasetKey { 122, "Writer/Editor", true },
    DatasetKey { 130, "ImageType" },
    DatasetKey { 131, "ImageOrientation" },
    DatasetKey { 135, "LanguageIdentifier" },
};

// Searches linearly and returns a pointer into the table itself, or null. The table must therefore
// outlive the result, as the constant tables above do; a temporary one would leave it dangling.
template <class Table> const auto* findTag(const Table& table, std::uint16_t tag)
{
    const auto found = std::find_if(table.begin(), table.end(), [tag](const auto& entry) { return entry.tag == tag; });
    return found == table.end() ? nullptr : &*found;
}

// A strict check: cut-off sequences, stray continuation bytes, overlong forms, surrogates and code
// points above 0x10ffff all fail, and empty text passes. Being lenient here would only move the
// failure, because nlohmann::json by default throws when it serialises a string that is not valid
// UTF-8.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            codePoint = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            codePoint = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // Must come before the continuation bytes are read, so that a sequence cut off by the end
        // of the text is refused instead of read past the end.
        if (i + std::size_t(length) > text.size())
            return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        // Two-byte forms need no overlong test, because the lead bytes 0xc0 and 0xc1 that would
        // start one were refused above. For three bytes, e0 80 af decodes to 0x2f, which is below
        // 0x800 and fails.
        const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += std::size_t(length);
    }
    return true;
}

// Metadata text is meant to be ASCII or UTF-8; older writers put Latin-1 bytes there. Stored text
// must be valid UTF-8, so anything else is read as Latin-1.
std::string utf8Text(std::string_view bytes)
{
    // The choice is made for the text as a whole: one invalid byte makes all of it Latin-1,
    // including sequences that would have been valid UTF-8 by themselves.
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string text;
    // Each Latin-1 byte becomes at most two UTF-8 bytes, so the loop does not reallocate.
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            // Splits the eight bits into the top two and the lower six: e9 becomes c3 a9.
            text.push_back(char(0xc0 | (byte >> 6)));
            text.push_back(char(0x80 | (byte & 0x3f)));
        }
    }
    return text;
}

// ASCII values end at their first NUL; some writers pad with several.
std::string asciiText(const Exiv2::Value& value)
{
    std::string text = value.toString();
    // The cut comes before the encoding check, so stray bytes after the NUL cannot make valid
    // UTF-8 text be taken for Latin-1.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return utf8Text(text);
}

// One element as a JSON number; a fraction with a zero denominator gives NaN, which the cleaning of
// the stored metadata drops.
std::optional<json> numberAt(const Exiv2::Value& value, long n)
{
    // The index must be below value.count(). The rational and floating-point branches use at(),
    // which throws std::out_of_range otherwise, so callers either bound n or catch.
    switch (value.typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::tiffIfd:
    // Accepted here although isNumeric refuses it: Shape::bytes goes straight to numbers and needs
    // the elements of an undefined block.
    case Exiv2::undefined:
        return json(static_cast<std::int64_t>(value.toLong(n)));
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
        return json(static_cast<std::int64_t>(value.toLong(n)));
    case Exiv2::unsignedRational:
        if (const auto* rational = dynamic_cast<const Exiv2::URationalValue*>(&value)) {
            const Exiv2::URational r = rational->value_.at(std::size_t(n));
            // The cast makes this a floating-point division; with integers an exposure of 1/200
            // would give 0 instead of 0.005.
            return json(r.second == 0 ? std::numeric_limits<double>::quiet_NaN() : double(r.first) / r.second);
        }
        return std::nullopt;
    case Exiv2::signedRational:
        if (const auto* rational = dynamic_cast<const Exiv2::RationalValue*>(&value)) {
            const Exiv2::Rational r = rational->value_.at(std::size_t(n));
            return json(r.second == 0 ? std::numeric_limits<double>::quiet_NaN() : double(r.first) / r.second);
        }
        return std::nullopt;
    case Exiv2::tiffFloat:
        if (const auto* floats = dynamic_cast<const Exiv2::FloatValue*>(&value))
            return json(double(floats->value_.at(std::size_t(n))));
        return std::nullopt;
    case Exiv2::tiffDouble:
        if (const auto* doubles = dynamic_cast<const Exiv2::DoubleValue*>(&value))
            return json(doubles->value_.at(std::size_t(n)));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// NaN for an element that is missing or not a number.
double doubleAt(const Exiv2::Value& value, long n)
{
    if (n >= value.count())
        return std::numeric_limits<double>::quiet_NaN();
    const std::optional<json> number = numberAt(value, n);
    if (!number)
        return std::numeric_limits<double>::quiet_NaN();
    // The JSON value may hold an integer or a fraction; get converts both, so a resolution stored
    // as a short works as well as a rational.
    return number->get<double>();
}

// Leaves out undefined on purpose for its callers: an opaque block under an automatic or array tag
// is dropped rather than turned into a list of byte values. A tag whose block should be read that
// way says so with Shape::bytes or Shape::byte.
bool isNumeric(Exiv2::TypeId type)
{
    switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::unsignedRational:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::signedRational:
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
    case Exiv2::tiffIfd:
        return true;
    default:
        return false;
    }
}

// Gives nothing for an empty value, a bare number for a single element unless alwaysArray is set,
// and otherwise an array of at most maxElements. An element with a zero denominator stays in the
// array as NaN at this stage, so those after it keep their positions.
std::optional<json> numbers(const Exiv2::Value& value, bool alwaysArray)
{
    const long count = std::min(value.count(), maxElements);
    if (count <= 0)
        return std::nullopt;
    if (count == 1 && !alwaysArray)
        return numberAt(value, 0);
    json array = json::array();
    for (long n = 0; n < count; ++n) {
        if (std::optional<json> number = numberAt(value, n))
            array.push_back(std::move(*number));
    }
    return array;
}

// Reads one value in the form its tag's Shape asks for. An empty result means the stored type or
// content does not suit that shape, and put then leaves the key out. Exiv2 calls in here can
// throw, so a caller needs a catch, as put has.
std::optional<json> convert(const Exiv2::Value& value, Shape shape)
{
    const Exiv2::TypeId type = value.typeId();
    switch (shape) {
    case Shape::version: {
        // "0232" is version 2.3.2, "0100" is 1.0: the first two digits are the major number, a
        // final 0 is left out.
        std::string text;
        // Each element is taken as a character code. At most four are read, so anything after the
        // fourth is ignored, and a shorter block fails the size test below.
        for (long n = 0; n < value.count() && n < 4; ++n)
            text.push_back(char(value.toLong(n)));
        if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // The major number uses both leading digits, so "1012" would give [10, 1, 2] and "0100"
        // gives [1, 0].
        json version = json::array({ (text[0] - '0') * 10 + (text[1] - '0'), text[2] - '0' });
        if (text[3] != '0')
            version.push_back(text[3] - '0');
        return version;
    }
    case Shape::bytes:
        return numbers(value, true);
    case Shape::byte:
        // Guards the read of element 0. In a longer block the bytes after the first are ignored.
        if (value.count() < 1)
            return std::nullopt;
        return json(static_cast<std::int64_t>(value.toLong(0)));
    case Shape::text:
        // An Exif user comment starts with eight bytes naming its character code. comment()
        // returns the text without them, which the raw value would not.
        if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&value)) {
            std::string text = comment->comment();
            if (const auto nul = text.find('\0'); nul != std::string::npos)
                text.resize(nul);
            return utf8Text(text);
        }
        // Some writers store these tags as plain ASCII, which has no character code to strip.
        if (type == Exiv2::asciiString)
            return asciiText(value);
        return std::nullopt;
    case Shape::degrees: {
        if (!isNumeric(type))
            return std::nullopt;
        double degrees = 0;
        // 48, 51, 30 gives 48 + 51/60 + 30/3600, about 48.8583. Fewer parts are accepted, so a
        // single 48.5 stays 48.5, and parts beyond the third are ignored. A zero denominator in
        // any part used makes the whole sum NaN.
        constexpr std::array<double, 3> scale { 1, 60, 3600 };
        for (long n = 0; n < std::min(value.count(), 3L); ++n)
            degrees += doubleAt(value, n) / scale[std::size_t(n)];
        return value.count() > 0 ? std::optional<json>(degrees) : std::nullopt;
    }
    case Shape::time: {
        if (!isNumeric(type) || value.count() < 3)
            return std::nullopt;
        const double hours = doubleAt(value, 0);
        const double minutes = doubleAt(value, 1);
        const double seconds = doubleAt(value, 2);
        // These tests must precede the casts to int, which are undefined for NaN and for values
        // outside the int range. They also keep the text well inside its buffer. The limits bound
        // the width rather than check the clock, so a leap second of 60 passes.
        if (!std::isfinite(hours) || !std::isfinite(minutes) || !std::isfinite(seconds) || hours < 0 || hours > 99
            || minutes < 0 || minutes > 99 || seconds < 0 || seconds >= 100)
            return std::nullopt;
        char text[32];
        // Whole seconds are written without decimals: 9, 5, 7 gives "09:05:07". With 7.5 seconds
        // the result is "09:05:07.50", where the width of 5 counts the point and both decimals and
        // so keeps the leading zero.
        if (seconds == std::floor(seconds))
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(hours), int(minutes), int(seconds));
        else
            std::snprintf(text, sizeof text, "%02d:%02d:%05.2f", int(hours), int(minutes), seconds);
        return json(text);
    }
    case Shape::array:
    case Shape::automatic:
        // Text stays text even for an array tag; between these two shapes the only difference is
        // how a single number is written.
        if (type == Exiv2::asciiString || type == Exiv2::string)
            return asciiText(value);
        if (type == Exiv2::comment) {
            if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&value))
                return utf8Text(comment->comment());
            return std::nullopt;
        }
        if (isNumeric(type))
            return numbers(value, shape == Shape::array);
        return std::nullopt;
    }
    return std::nullopt;
}

// Converts one datum and stores it under key. Without overwrite, a value already present wins and
// no conversion is tried. With it, the group is touched only after the conversion has succeeded,
// so a later value that fails leaves an earlier good one in place.
void put(json& group, const char* key, const Exiv2::Exifdatum& datum, Shape shape, bool overwrite)
{
    if (!overwrite && group.contains(key))
        return;
    try {
        if (std::optional<json> converted = convert(datum.value(), shape))
            group[key] = std::move(*converted);
    } catch (const std::exception&) {
        // A value exiv2 cannot convert (an odd charset in a comment, an element out of range)
        // is left out; the rest of the group stays.
    }
}

// Returns the first match, or null; the pointer refers into exif and is valid only while that
// container is unchanged. "Image" is Exiv2's name for the main directory. The thumbnail has a
// group of its own, so its orientation and resolution are not mistaken for those of the picture.
const Exiv2::Exifdatum* findImageTag(const Exiv2::ExifData& exif, std::uint16_t tag)
{
    for (const Exiv2::Exifdatum& datum : exif) {
        if (datum.tag() == tag && datum.groupName() == "Image")
            return &datum;
    }
    return nullptr;
}

} // namespace

// Properties must be a JSON object or null, since indexing any other kind by key throws. Each
// group is built apart and moved in at the end, replacing a group of the same name that is already
// there. A group that received no values is not added, so a reader has to expect the key to be
// absent.
void addExifGroups(const Exiv2::ExifData& exif, nlohmann::json& properties)
{
    json tiff = json::object();
    json exifGroup = json::object();
    json gps = json::object();
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::string group = datum.groupName();
        const std::uint16_t tag = datum.tag();
        // Groups other than the three tested here, such as maker notes and the thumbnail
        // directory, are passed over.
        if (group == "Image") {
            if (const TagKey* entry = findTag(tiffTags, tag))
                put(tiff, entry->key, datum, entry->shape, true);
            else if (const TagKey* exifEntry = findTag(exifTags, tag))
                put(exifGroup, exifEntry->key, datum, exifEntry->shape, false);
        } else if (group == "Photo") {
            // The Exif directory has priority whatever the order of the data. Its value overwrites
            // one taken earlier from the main directory, and a main directory value that comes
            // later finds the key taken. If the value here cannot be converted, the main
            // directory's one stands.
            if (const TagKey* entry = findTag(exifTags, tag))
                put(exifGroup, entry->key, datum, entry->shape, true);
        } else if (group == "GPSInfo") {
            if (const TagKey* entry = findTag(gpsTags, tag))
                put(gps, entry->key, datum, entry->shape, true);
        }
    }
    if (!tiff.empty())
        properties["{TIFF}"] = std::move(tiff);
    if (!exifGroup.empty())
        properties["{Exif}"] = std::move(exifGroup);
    if (!gps.empty())
        properties["{GPS}"] = std::move(gps);
}

// Follows the same rules for properties as addExifGroups, but all values are text: numbers and
// dates stay in the form Exiv2 prints them.
void addIptcGroup(const Exiv2::IptcData& iptc, nlohmann::json& properties)
{
    json group = json::object();
    for (const Exiv2::Iptcdatum& datum : iptc) {
        // Dataset numbers repeat between records, so without this test dataset 5 of the envelope
        // record would be stored as ObjectName.
        if (datum.record() != 2)
            continue;
        const std::uint16_t dataset = datum.tag();
        const auto entry = std::find_if(iptcDatasets.begin(), iptcDatasets.end(),
            [dataset](const DatasetKey& key) { return key.dataset == dataset; });
        if (entry == iptcDatasets.end())
            continue;
        std::string text;
        try {
            // Converted before the group is indexed, because indexing creates the key and a
            // failure afterwards would leave a null under it.
            text = utf8Text(datum.toString());
        } catch (const std::exception&) {
            continue;
        }
        if (!entry->repeatable) {
            group[entry->key] = std::move(text);
            continue;
        }
        // A new key starts as null and is made an array at its first value. Keywords "sea" and
        // "sky" give ["sea", "sky"] in file order; once the list holds maxElements, later ones are
        // dropped.
        json& list = group[entry->key];
        if (!list.is_array())
            list = json::array();
        if (list.size() < std::size_t(maxElements))
            list.push_back(std::move(text));
    }
    if (!group.empty())
        properties["{IPTC}"] = std::move(group);
}

// Returns the number as stored, without limiting it to the 1 to 8 that Exif defines, so a caller
// has to expect other values. A missing or empty tag, or one of a type that is not numeric, gives
// nothing.
std::optional<long> orientation(const Exiv2::ExifData& exif)
{
    const Exiv2::Exifdatum* datum = findImageTag(exif, 0x0112);
    if (!datum || datum->count() < 1 || !isNumeric(datum->typeId()))
        return std::nullopt;
    try {
        return datum->value().toLong(0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Needs both resolutions; one alone gives nothing, as it would leave the other axis to guesswork.
// The pair is horizontal first, and both numbers are finite and above zero.
std::optional<std::pair<double, double>> dotsPerInch(const Exiv2::ExifData& exif)
{
    const Exiv2::Exifdatum* x = findImageTag(exif, 0x011a);
    const Exiv2::Exifdatum* y = findImageTag(exif, 0x011b);
    if (!x || !y)
        return std::nullopt;
    try {
        const double xResolution = doubleAt(x->value(), 0);
        const double yResolution = doubleAt(y->value(), 0);
        // A resolution that is empty, not a number or has a zero denominator arrives as NaN and
        // ends here, so callers can divide by the result.
        if (!std::isfinite(xResolution) || !std::isfinite(yResolution) || xResolution <= 0 || yResolution <= 0)
            return std::nullopt;
        const Exiv2::Exifdatum* unit = findImageTag(exif, 0x0128);
        // 2 is inches (the default), 3 centimetres; 1 means no absolute unit, read as inches as
        // everybody does.
        const double factor = unit && unit->count() > 0 && unit->value().toLong(0) == 3 ? 2.54 : 1.0;
        // An inch is 2.54 centimetres, so 100 dots per centimetre become 254 dots per inch.
        return std::pair { xResolution * factor, yResolution * factor };
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Branwick::ExifProperties
