#pragma once

// An image file, or image bytes, opened for its properties and its thumbnail: exiv2 reads the
// metadata, libvips (or BitmapDecoding, for the formats it reads) the header (size, bands, colour
// model, ICC profile) and LibRaw the size of raw files. Opening reads headers only; no pixels are decoded until
// thumbnail().
//
// One thread at a time; owned by whoever opened it (MediaFileProcessor opens one per file).
// Never throws.

#include "ThumbnailPayload.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace Branwick {

class ImageSource {
public:
    // The file at an absolute path; absent when it is not a regular file or no reader recognises
    // it. Raw files are sized by LibRaw instead of libvips. Pixels are read by the one decoder the
    // file's first bytes call for; the content type only tells Targa files, which have no signature.
    static std::unique_ptr<ImageSource> open(
        const QString& path, bool isRAW, const std::optional<QString>& contentTypeIdentifier = std::nullopt);
    // The same for bytes in memory (fuzzing reads them this way).
    static std::unique_ptr<ImageSource> fromBytes(QByteArray bytes, bool isRAW = false);
    ~ImageSource();

    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // The properties of the first image under the keys items.metadata stores: "PixelWidth",
    // "PixelHeight", "Orientation", "Depth", "ColorModel", "HasAlpha", "DPIWidth", "DPIHeight",
    // "ProfileName" and the groups "{TIFF}", "{Exif}", "{GPS}", "{IPTC}". Uncleaned. Absent when
    // none could be read.
    std::optional<nlohmann::json> properties() const;

    // The upright thumbnail, at most maxPixel on its longer side (see MediaFileProcessor::makeThumbnail).
    std::optional<ThumbnailPayload> thumbnail(bool isRAW, int maxPixel) const;

    // Whether an embedded preview whose longer side is previewLongerSide is good enough for a
    // thumbnail of maxPixel: at least three quarters of it (192 for 256).
    static bool previewIsLargeEnough(std::int64_t previewLongerSide, int maxPixel);

    struct Private;

private:
    // Reads the metadata and the header of a file or buffer; none when neither can be read.
    static std::unique_ptr<ImageSource> openWith(std::unique_ptr<Private> d, bool isRAW);
    explicit ImageSource(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace Branwick
