#pragma once

// The inline player of the media viewer: a video surface over a control bar of our own (play and
// pause, the position slider and the time). The surface is painted in the window's own paint pass
// from the player's frames, so what the window draws over it shows. Videos and audio files use the
// same player; moving to another file only replaces the player's source, which then waits paused
// at its start. Playback never starts by itself. The player installs its behaviour into a
// PlaybackController, through which the viewer's Space key and the poster-frame command reach it.
// Its controls never take the keyboard focus: the viewer keeps the keys.
//
// Thread affinity: GUI thread only. Owned by its parent widget; the controller belongs to the
// viewer pane and may outlive the player, whose installed behaviour then does nothing.

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;

namespace Branwick {
class PlaybackController;
}

namespace BranwickUI {

class PlayerVideoSurface;

class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(QWidget* parent = nullptr);
    ~PlayerView() override;

    // Shows this file; the same file again changes nothing (a playing file keeps playing).
    void setSource(const QUrl& url);
    QUrl source() const { return m_url; }
    // Installs this player's behaviour into controller (again, if it is the same one).
    void setController(Branwick::PlaybackController* controller);

    void togglePlayPause();
    bool isPlaying() const;
    // Seconds into the file; none before the file is loaded or for a position that is not finite.
    std::optional<double> currentTime() const;

    QMediaPlayer* player() const { return m_player; }

private:
    void refreshControls();

    QUrl m_url;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    PlayerVideoSurface* m_video = nullptr;
    QToolButton* m_playButton = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_time = nullptr;
    QPointer<Branwick::PlaybackController> m_controller;
    bool m_seeking = false;
};

} // namespace BranwickUI
