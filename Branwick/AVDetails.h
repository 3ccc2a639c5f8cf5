#pragma once

// What a video or audio file holds beyond what the catalogue stores: its tracks (kind, codec,
// picture size, frame rate, data rate, language) and its chapters. Read again whenever asked; never
// written anywhere.
//
// Plain values; AVDetailsLoader::load blocks (call it off the main thread), the texts are pure.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Branwick {

struct AVTrackDetail {
    std::int32_t id = 0;
    QString mediaType; // "Video", "Audio", "Subtitle", "Text", "Closed Caption", "Timecode", "Metadata" or the raw kind
    std::optional<QString> codec; // four-character code ("avc1", "mp4a"), else the codec's short name
    std::optional<QString> dimensions; // video only: "1920 × 1080"
    std::optional<float> frameRate; // video only, above 0
    std::optional<float> dataRateBitsPerSecond; // above 0
    std::optional<QString> languageCode; // none for "und"
    bool operator==(const AVTrackDetail&) const = default;
};

struct AVChapter {
    int id = 0; // position in the list, from 0
    QString title; // "Chapter 1", … when the file names none
    double start = 0; // seconds
    bool operator==(const AVChapter&) const = default;
};

struct AVDetails {
    std::vector<AVTrackDetail> tracks;
    std::vector<AVChapter> chapters;
    bool operator==(const AVDetails&) const = default;
};

namespace AVDetailsLoader {

// Empty for a missing or unreadable file; a track FFmpeg cannot describe is left out. Cover art
// is not a track.
AVDetails load(const QString& path);

// "2.5 Mbps" from a million bits per second on, else "128 kbps".
std::optional<QString> dataRateText(std::optional<float> bitsPerSecond);
// "25 fps", "29.97 fps".
std::optional<QString> frameRateText(std::optional<float> framesPerSecond);
// "9:05", "1:02:05"; whole seconds, halves rounded up. None when absent, not finite or negative.
std::optional<QString> timeText(std::optional<double> seconds);

} // namespace AVDetailsLoader

} // namespace Branwick
