// The video and audio paths, cover art, and the thumbnail-only rendering used by regeneration.

#include "MediaFileProcessor.h"

#include "ContentType.h"
#include "ImageSource.h"
#include "MovieFile.h"
#include "ThumbnailEncoding.h"

#include <algorithm>
#include <cmath>

namespace Branwick::MediaFileProcessor {

using nlohmann::json;

namespace {

// Gives nothing when the movie yields no frame, so a caller can try another position. Only
// thumbnail() asks for an exact frame; processVideo takes an inexact one.
std::optional<ThumbnailPayload> posterFrame(MovieFile& movie, double seconds, bool exact, int maxPixel)
{
    const std::optional<RgbaImage> frame = movie.frame(seconds, exact, maxPixel);
    if (!frame)
        return std::nullopt;
    return encodeJPEG(*frame);
}

std::optional<ThumbnailPayload> artworkOf(const MovieFile& movie, int maxPixel)
{
    // A zero or negative size limit returns before the artwork is read or decoded.
    if (maxPixel <= 0)
        return std::nullopt;
    const std::optional<QByteArray> artwork = movie.artwork();
    if (!artwork)
        return std::nullopt;
    // Held in a local so that the image outlives the encode call, which receives only the pointer.
    VipsRef thumbnail = ThumbnailEncoding::thumbnailOfBytes(*artwork, maxPixel);
    if (!thumbnail)
        return std::nullopt;
    return ThumbnailEncoding::encode(thumbnail.get());
}

} // namespace

// A tenth of the way in, held between 0 and 1 second: a 4 s clip gives 0.4, a 60 s clip gives 1.
double defaultPosterTime(double duration)
{
    // NaN would pass through both min and max unchanged and reach the frame request as a position,
    // so it counts as 0 here, as does infinity.
    const double seconds = std::isfinite(duration) ? duration : 0;
    return std::min(std::max(0.1 * seconds, 0.0), 1.0);
}

// Fills the item in place. A file that does not open leaves it untouched, and exceptions pass to
// the caller, unlike in thumbnail().
void processVideo(const ScannedFile& file, PendingItem& item, int maxPixel)
{
    const std::unique_ptr<MovieFile> movie = MovieFile::open(file.url);
    if (!movie)
        return;
    item.duration = movie->duration();
    if (const std::optional<MovieFile::PixelSize> size = movie->displaySize()) {
        item.pixelWidth = size->width;
        item.pixelHeight = size->height;
    }
    // Only known values get a key. With none known the text is "{}", while a duration that is not
    // finite makes metadataText refuse the whole object, dimensions included.
    json metadata = json::object();
    if (item.duration)
        metadata["Duration"] = *item.duration;
    if (item.pixelWidth)
        metadata["PixelWidth"] = *item.pixelWidth;
    if (item.pixelHeight)
        metadata["PixelHeight"] = *item.pixelHeight;
    item.metadataJSON = metadataText(metadata);
    // A movie holding only sound has no frame to show; the attempt is cheap and finds none.
    item.thumbnail = posterFrame(*movie, defaultPosterTime(item.duration.value_or(0)), false, maxPixel);
}

void processAudio(const ScannedFile& file, PendingItem& item, int maxPixel)
{
    const std::unique_ptr<MovieFile> audio = MovieFile::open(file.url);
    if (!audio)
        return;
    item.duration = audio->duration();
    json metadata = json::object();
    if (item.duration)
        metadata["Duration"] = *item.duration;
    item.metadataJSON = metadataText(metadata);
    item.thumbnail = artworkOf(*audio, maxPixel);
}

// Turns exceptions into an empty result, which processAudio does not do although both take the
// picture from artworkOf.
std::optional<ThumbnailPayload> artworkThumbnail(const QString& path, int maxPixel)
{
    try {
        const std::unique_ptr<MovieFile> audio = MovieFile::open(path);
        if (!audio)
            return std::nullopt;
        return artworkOf(*audio, maxPixel);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ThumbnailPayload> thumbnail(const QString& path, MediaKind kind,
    const std::optional<QString>& contentTypeIdentifier, int maxPixel, std::optional<double> posterTime)
{
    try {
        switch (kind) {
        case MediaKind::image: {
            std::optional<ContentType> type;
            if (contentTypeIdentifier)
                type = ContentType::fromIdentifier(*contentTypeIdentifier);
            // Without an identifier, or with one that yields no type, the image is opened and
            // rendered as not RAW.
            const bool isRAW = type && type->conformsTo(ContentType::Conformance::rawImage);
            const std::unique_ptr<ImageSource> source = ImageSource::open(path, isRAW, contentTypeIdentifier);
            if (!source)
                return std::nullopt;
            return makeThumbnail(*source, isRAW, maxPixel);
        }
        case MediaKind::video: {
            const std::unique_ptr<MovieFile> movie = MovieFile::open(path);
            if (!movie)
                return std::nullopt;
            const double duration = movie->duration().value_or(0);
            // A missing, negative or non-finite poster time goes straight to the default position
            // below.
            if (posterTime && std::isfinite(*posterTime) && *posterTime >= 0) {
                // A stored time past the end is pulled back: 12 s in a 10 s movie asks for 10.
                // With an unknown duration, counted as 0, there is no end to hold it to.
                const double at = duration > 0 ? std::min(duration, *posterTime) : *posterTime;
                // A failed exact frame is not final; control falls through to the inexact default
                // frame.
                if (std::optional<ThumbnailPayload> exact = posterFrame(*movie, at, true, maxPixel))
                    return exact;
            }
            return posterFrame(*movie, defaultPosterTime(duration), false, maxPixel);
        }
        case MediaKind::audio:
            return artworkThumbnail(path, maxPixel);
        }
    } catch (const std::exception&) {
        // as for any other failure: no thumbnail
    }
    // Reached after a caught exception, or for a kind value outside the enumeration.
    return std::nullopt;
}

} // namespace Branwick::MediaFileProcessor
