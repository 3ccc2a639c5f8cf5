// Feeds arbitrary bytes to the image property readers (exiv2's parsers behind our key mapping, the
// libvips header with its ICC description, LibRaw's header parser for raw files), then to the
// capture date, coordinates and the cleaning and writing of the metadata text. The parsers are not
// instrumented, so a custom mutator also hands over well-formed JPEG, TIFF and PNG files whose Exif,
// GPS and IPTC tags are taken from the input, which raw mutation then damages.

#include "Branwick/ImageSource.h"
#include "Branwick/MediaFileProcessor.h"

#include "FuzzMutation.h"
#include "MediaFixtures.h"

#include <QByteArray>

#include <exiv2/exiv2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

using namespace Branwick;

namespace {

// Tags our mapping treats specially, and a few it passes through.
constexpr std::array tagKeys {
    "Exif.Image.Orientation",
    "Exif.Image.Make",
    "Exif.Image.XResolution",
    "Exif.Image.ResolutionUnit",
    "Exif.Image.ExposureTime",
    "Exif.Image.WhitePoint",
    "Exif.Photo.DateTimeOriginal",
    "Exif.Photo.0x9011",
    "Exif.Photo.ExposureTime",
    "Exif.Photo.ISOSpeedRatings",
    "Exif.Photo.ExifVersion",
    "Exif.Photo.FlashpixVersion",
    "Exif.Photo.ComponentsConfiguration",
    "Exif.Photo.UserComment",
    "Exif.Photo.SceneType",
    "Exif.Photo.LensSpecification",
    "Exif.Photo.SubjectArea",
    "Exif.Photo.MakerNote",
    "Exif.GPSInfo.GPSVersionID",
    "Exif.GPSInfo.GPSLatitudeRef",
    "Exif.GPSInfo.GPSLatitude",
    "Exif.GPSInfo.GPSLongitude",
    "Exif.GPSInfo.GPSTimeStamp",
    "Exif.GPSInfo.GPSProcessingMethod",
    "Iptc.Application2.Keywords",
    "Iptc.Application2.City",
    "Iptc.Application2.Caption",
};

const std::array<QByteArray, 3>& baseImages()
{
    static const std::array<QByteArray, 3> images {
        MediaFixtures::image("jpg", 8, 6, MediaFixtures::red, MediaFixtures::blue),
        MediaFixtures::image("tif", 8, 6, MediaFixtures::red, MediaFixtures::blue),
        MediaFixtures::image("png", 8, 6, MediaFixtures::red, MediaFixtures::blue),
    };
    return images;
}

// One of the base images with tags whose keys and value texts come from the input: a key index
// byte, a value length byte, then the value's text.
QByteArray wellFormed(const uint8_t* data, size_t size, std::minstd_rand& random)
{
    const QByteArray& base = baseImages()[random() % baseImages().size()];
    try {
        auto image
            = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(base.constData()), long(base.size()));
        image->readMetadata();
        Exiv2::ExifData exif;
        Exiv2::IptcData iptc;
        size_t at = 0;
        while (at + 2 <= size) {
            const std::string key = tagKeys[data[at] % tagKeys.size()];
            const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
            const std::string value(reinterpret_cast<const char*>(data + at + 2), length);
            at += 2 + length;
            try {
                if (key.rfind("Iptc.", 0) == 0) {
                    auto text = Exiv2::Value::create(Exiv2::string);
                    text->read(value);
                    iptc.add(Exiv2::IptcKey(key), text.get());
                } else if (key == "Exif.Photo.0x9011") {
                    auto text = Exiv2::Value::create(Exiv2::asciiString);
                    text->read(value);
                    exif.add(Exiv2::ExifKey(key), text.get());
                } else {
                    exif[key] = value;
                }
            } catch (const std::exception&) {
                // a value text the tag's type does not take
            }
        }
        image->setExifData(exif);
        image->setIptcData(iptc);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf written = io.read(long(io.size()));
        return QByteArray(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
    } catch (const std::exception&) {
        return base;
    }
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (random() % 4 != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    return handOver(wellFormed(data, size, random), data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const bool isRAW : { false, true }) {
        const std::unique_ptr<ImageSource> source = ImageSource::fromBytes(bytes, isRAW);
        if (!source)
            continue;
        // JPEGs are decoded, shrunk and colour-converted by our own code: make their thumbnails too.
        if (!isRAW && bytes.startsWith("\xff\xd8"))
            source->thumbnail(false, 64);
        const std::optional<nlohmann::json> properties = source->properties();
        if (!properties)
            continue;
        if (const auto exif = properties->find("{Exif}"); exif != properties->end())
            MediaFileProcessor::captureDate(*exif);
        MediaFileProcessor::coordinates(*properties);
        if (const std::optional<nlohmann::json> cleaned = MediaFileProcessor::sanitizeMetadata(*properties))
            MediaFileProcessor::metadataText(*cleaned);
    }
    return 0;
}
