#pragma once

// A video or audio file opened with FFmpeg: its duration, the displayed size of its first video
// track, a frame at a given time (upright, small) and its cover art. Opening reads the headers only;
// a frame is decoded on request. Only the demuxers of media containers may open a file (no
// playlists or other files referring to further files), and every call has a time budget, so a
// hostile file can neither reach elsewhere nor hang a worker.
//
// One thread at a time; owned by whoever opened it. Never throws. Internal to Branwick.

#include "RgbaImage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct AVFormatContext;

namespace Branwick {

class MovieFile {
public:
    // Absent when the file is not a regular file or FFmpeg cannot read its headers.
    static std::unique_ptr<MovieFile> open(const QString& path);
    // The same for bytes in memory (fuzzing).
    static std::unique_ptr<MovieFile> fromBytes(QByteArray bytes);
    ~MovieFile();

    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Length in seconds, finite and not negative; absent when the file does not tell.
    std::optional<double> duration() const;

    // Whether the file has a video track (cover art does not count).
    bool hasVideoTrack() const;

    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    // The first video track's size with its pixel aspect and display matrix applied (a quarter
    // turn exchanges width and height), each side made positive and rounded toward zero. Absent
    // without a video track or when the size is not usable.
    std::optional<PixelSize> displaySize() const;

    // The first video track's frame at `seconds` from the start, turned by the display matrix and
    // scaled to fit maxPixel x maxPixel (never enlarged). Exact: the frame shown at that time;
    // otherwise the first frame at or after the key frame before that time, which is much cheaper.
    std::optional<RgbaImage> frame(double seconds, bool exact, int maxPixel);

    // The encoded bytes (usually JPEG or PNG) of the first attached picture; absent without one.
    std::optional<QByteArray> artwork() const;

    // The opened container, for readers of its streams and chapters; owned by this object.
    const AVFormatContext* formatContext() const;

    // Frames larger than this are not decoded.
    static constexpr std::int64_t maxFramePixels = std::int64_t(1) << 28;

    struct Private;

private:
    explicit MovieFile(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace Branwick
