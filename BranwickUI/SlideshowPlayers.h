#pragma once

// The slideshow's players on Qt Multimedia: the soundtrack (a playlist played round and round,
// the user volume times a duck factor times a fade factor, short ramps between levels and a
// fade-out at the end) and the player of one video slide, shown by SlideshowVideoLayerView. A file
// that cannot be played ends its part instead of stalling: a video reports its end, the soundtrack
// moves on to its next file (and gives up once every file of the playlist has failed in a row).
// What a player reports reaches the show from the event loop, never from inside the player's own
// call, so the show may drop a player in answer to it.
//
// Thread affinity: main thread only. Each playback owns its QMediaPlayer; the playbacks are owned
// by the slideshow model (a video's by its slide), and a soundtrack that is stopping keeps itself
// alive until its fade-out has ended. SlideshowVideoLayerView only observes the player it shows and
// owns the video sink it hands that player.

#include "Branwick/SlideshowClock.h"
#include "Branwick/SlideshowPlayback.h"
#include "VideoFramePicture.h"

#include <QMediaPlayer>
#include <QPointer>
#include <QStringList>
#include <QVideoFrame>

#include <functional>
#include <memory>
#include <optional>

class QAudioOutput;
class QPainter;
class QVideoSink;

namespace BranwickUI {

class AVSlideshowSoundtrackPlayback : public Branwick::SlideshowSoundtrackPlayback,
                                      public std::enable_shared_from_this<AVSlideshowSoundtrackPlayback> {
public:
    AVSlideshowSoundtrackPlayback(QStringList paths, std::function<void()> releaseAccess,
        Branwick::SlideshowClock& clock = Branwick::SlideshowClock::system());
    ~AVSlideshowSoundtrackPlayback() override;

    void start() override;
    void pause() override;
    void resume() override;
    void setVolume(double volume) override;
    void setDucked(bool ducked) override;
    void stop(double fadeOutSeconds) override;

    // The level the player gets: user volume × duck factor × fade factor.
    double combinedLevel() const { return m_userVolume * m_duckFactor * m_fadeFactor; }
    double playerLevel() const;
    int playlistIndex() const { return m_playlistIndex; }
    bool isStopped() const { return m_stopped; }
    QMediaPlayer* player() const { return m_player.get(); }
    // What the player reports at an item's end, or when it cannot play it.
    void itemEnded();
    void itemFailed();

private:
    void loadCurrentItem();
    void advancePlaylist();
    void applyVolume(double seconds);
    void setPlayerLevel(double level);
    void cancelRamp();

    const QStringList m_paths;
    std::function<void()> m_releaseAccess;
    Branwick::SlideshowClock& m_clock;
    std::unique_ptr<QMediaPlayer> m_player;
    QAudioOutput* m_output = nullptr; // the player's child
    int m_playlistIndex = 0;
    int m_failuresInARow = 0;
    bool m_stopped = false;
    double m_userVolume = 1.0;
    double m_duckFactor = 1.0;
    double m_fadeFactor = 1.0;
    std::optional<Branwick::SlideshowClock::Handle> m_rampTimer;
    std::uint64_t m_rampGeneration = 0;
};

class AVSlideshowVideoPlayback : public Branwick::SlideshowVideoPlayback {
public:
    explicit AVSlideshowVideoPlayback(const QString& path);
    ~AVSlideshowVideoPlayback() override;
    QObject* player() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void setVolume(double volume) override;
    double volume() const;

private:
    void clipEnded();

    std::unique_ptr<QMediaPlayer> m_player;
    QAudioOutput* m_output = nullptr; // the player's child
    bool m_stopped = false;
    bool m_endReported = false;
};

// The picture of a video slide: the frames of the slide's player, which the stage paints in its
// own paint pass, so that the fade, the rating flash and the HUD draw over them (a video widget's
// native window would cover them). It keeps the last frame while the player pauses or after its
// end, and takes over the frame a player last showed elsewhere, so a clip going out in a crossfade
// or push keeps its picture. It never owns the player: the slide does; it forgets a player that has
// gone with its slide and unhooks itself from the one it shows when it goes.
class SlideshowVideoLayerView : public QObject {
    Q_OBJECT
public:
    explicit SlideshowVideoLayerView(QObject* parent = nullptr);
    ~SlideshowVideoLayerView() override;
    // Another player drops the frame shown; the same one again changes nothing, unless another view
    // has taken its frames since.
    void setPlayer(QMediaPlayer* player);
    QMediaPlayer* player() const { return m_player; }
    bool hasFrame() const { return m_frame.isValid(); }
    // The frame's size as shown, rotation applied; empty without a frame.
    QSizeF frameSize() const;
    // Paints the latest frame onto target (of frameSize()'s proportions) at the painter's opacity.
    void paint(QPainter& painter, const QRectF& target);

Q_SIGNALS:
    void frameChanged();

private:
    void detach();
    void takeFrame(const QVideoFrame& frame);

    QVideoSink* m_sink = nullptr; // this view's child
    QPointer<QMediaPlayer> m_player; // null once the player is gone
    QVideoFrame m_frame;
    VideoFramePicture m_picture; // m_frame converted, once it is painted
    bool m_pictureCurrent = false;
    VideoFrameConverter m_converter;
};

// Registers these players as the ones every slideshow uses; called once from main().
void registerSlideshowPlayers();

} // namespace BranwickUI
