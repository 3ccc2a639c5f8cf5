#pragma once

// Renders the thumbnails of many catalogued items again, at a new size or because the user asked,
// and writes them back through a ThumbnailUpdating sink in batches of 32.
//
// A namespace without state. regenerate() runs on the calling thread (a background task, never the
// main thread) and fans the renderings out over workerCount() threads of its own; the progress
// handler runs on the calling thread too. Only the calling thread touches the counters, the pending batch
// and the sink, and it looks at the stop token once per finished rendering.

#include "MediaKind.h"
#include "ThumbnailPayload.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace Branwick {

class ThumbnailUpdating;

namespace ThumbnailRegenerator {

// One item to render again.
struct Entry {
    std::int64_t id = 0; // the item's row, written back with the thumbnail
    QString path; // the media file
    MediaKind kind = MediaKind::image;
    std::optional<QString> contentTypeIdentifier; // as stored; tells camera raw images
    std::optional<double> posterTime; // seconds; a video's chosen poster frame
    bool operator==(const Entry&) const = default;
};

// (processed count, total count); processed counts failed renderings too.
using ProgressHandler = std::function<void(std::int64_t processed, std::int64_t total)>;
// Renders one entry at maxPixel; none when the file cannot be rendered. Called on the workers.
using Renderer = std::function<std::optional<ThumbnailPayload>(const Entry& entry, int maxPixel)>;

inline constexpr std::size_t batchSize = 32;
inline constexpr std::int64_t progressInterval = 16;

struct Options {
    std::stop_token cancel;
    // MediaFileProcessor::thumbnail when empty; tests put a fake here.
    Renderer render;
};

// max(2, activeCores - 2).
int workerCount(int activeCores);
// The processors this process may run on.
int activeCoreCount();

struct Outcome {
    // Thumbnails handed to the sink.
    std::int64_t updated = 0;
    // Entries that gave no thumbnail although their file could be read: there is no picture in it
    // to render (audio without cover art, a movie without a picture track, an image that does not
    // decode). The rest of the failed entries are files that could not be read.
    std::int64_t withoutPicture = 0;
    bool operator==(const Outcome&) const = default;
};

// Renders every entry at maxPixel (the longest side, handed unchanged to the renderer) and hands
// the thumbnails to sink, batch by batch as they fill, the rest at the end. Progress is reported
// every 16 processed entries, after each written batch and once at the end.
// Throws CancellationError when options.cancel is requested (checked after each rendering; the
// pending batch is dropped, written batches stay), or whatever the sink throws.
Outcome regenerate(const std::vector<Entry>& entries, int maxPixel, ThumbnailUpdating& sink,
    const ProgressHandler& progress, const Options& options = {});

} // namespace ThumbnailRegenerator

} // namespace Branwick
