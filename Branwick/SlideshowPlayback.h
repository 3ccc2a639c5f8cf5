#pragma once

// What a running slideshow asks of its players: the soundtrack (a looping playlist with a user
// volume, ducking under videos and a fade-out) and the player of one video slide. The user
// interface makes the real ones and registers their makers once per process; a show made where
// none is registered plays no music and shows video slides as pictureless slides.
// Thread affinity: main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Branwick {

class SlideshowSoundtrackPlayback {
public:
    virtual ~SlideshowSoundtrackPlayback() = default;
    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setDucked(bool ducked) = 0;
    // Fades out over the duration, then stops for good.
    virtual void stop(double fadeOutSeconds) = 0;
};

class SlideshowVideoPlayback {
public:
    virtual ~SlideshowVideoPlayback() = default;
    // Called on the main thread when the clip has played to its end, or could not be played.
    std::function<void()> onEnded;
    // The media player the stage shows; none when there is nothing to show.
    virtual QObject* player() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Pauses and stops reporting the end; the player is not used again.
    virtual void stop() = 0;
    virtual void setVolume(double volume) = 0;
};

using VideoPlaybackMaker = std::function<std::shared_ptr<SlideshowVideoPlayback>(const QString& path)>;
// The release callback is called once, when the soundtrack's fade-out has finished.
using SoundtrackPlaybackMaker = std::function<std::shared_ptr<SlideshowSoundtrackPlayback>(
    const QStringList& paths, std::function<void()> releaseAccess)>;

// The makers a show uses unless it is given others; set once by the application's main().
struct SlideshowPlayerMakers {
    static VideoPlaybackMaker& video();
    static SoundtrackPlaybackMaker& soundtrack();
};

} // namespace Branwick
