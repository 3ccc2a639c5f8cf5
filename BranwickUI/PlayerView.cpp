/*
 * Plays one media file at a time, with a painted video surface above a bar of play button,
 * position slider and time. The button and an installed controller both go through
 * togglePlayPause. The player's signals drive refreshControls, which copies its state into the
 * controls, while the slider's user actions go the other way as seeks. A flag held during a drag
 * keeps these two directions apart.
 */
#include "PlayerView.h"

#include "SlideshowPlayers.h"
#include "SymbolIcons.h"

#include "Branwick/MediaFormat.h"
#include "Branwick/PlaybackController.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace BranwickUI {

namespace {

// Takes milliseconds, treats negative values as zero, and falls back to 0:00 when the formatter
// returns nothing.
QString clock(qint64 milliseconds)
{
    return Branwick::MediaFormat::duration(double(std::max<qint64>(0, milliseconds)) / 1000.0)
        .value_or(QStringLiteral("0:00"));
}

} // namespace

// The window paints the player's frames itself, fitted and centred on black: a video widget's
// native window would cover what the window draws over the video (the drop highlight) and take the
// drops and the keys meant for the window.
class PlayerVideoSurface : public QWidget {
public:
    explicit PlayerVideoSurface(QWidget* parent)
        : QWidget(parent)
        , m_layer(new SlideshowVideoLayerView(this))
    {
        setObjectName(QStringLiteral("videoSurface"));
        // Promises Qt that each paint covers the whole widget, so no background is erased first.
        // The black fill in paintEvent keeps that promise and must stay.
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(m_layer, &SlideshowVideoLayerView::frameChanged, this, qOverload<>(&QWidget::update));
    }

    // Shows the frames of player from the next one on; the last file's picture goes.
    void follow(QMediaPlayer* player)
    {
        // Detaching first matters because setSource follows the same player again, and the picture
        // of the last file has to go then too.
        m_layer->setPlayer(nullptr);
        m_layer->setPlayer(player);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        const QSizeF frame = m_layer->frameSize();
        if (frame.isEmpty())
            return;
        // A frame of 1920 × 1080 in a surface of 800 × 600 becomes 800 × 450 and starts 75 from
        // the top, with black above and below.
        const QSizeF fitted = frame.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted);
        m_layer->paint(painter, target);
    }

private:
    SlideshowVideoLayerView* m_layer; // this surface's child
};

PlayerView::PlayerView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("player"));
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(this);
    m_player->setAudioOutput(m_audio);
    m_video = new PlayerVideoSurface(this);
    m_video->follow(m_player);

    m_playButton = new QToolButton(this);
    m_playButton->setObjectName(QStringLiteral("playPause"));
    m_playButton->setAutoRaise(true);
    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setObjectName(QStringLiteral("position"));
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("time"));

    // Clicked, the controls leave the keys with the viewer, which plays, pauses and steps with them.
    for (QWidget* control : { static_cast<QWidget*>(m_playButton), static_cast<QWidget*>(m_position) })
        control->setFocusPolicy(Qt::NoFocus);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 4);
    bar->addWidget(m_playButton);
    bar->addWidget(m_position, 1);
    bar->addWidget(m_time);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_video, 1);
    layout->addLayout(bar);

    connect(m_playButton, &QToolButton::clicked, this, &PlayerView::togglePlayPause);
    // During a drag the player runs on and keeps reporting positions; the flag stops
    // refreshControls from pulling the handle away. The seek comes once, on release.
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_seeking = true; });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_seeking = false;
        m_player->setPosition(m_position->value());
    });
    // Covers steps and page clicks, which involve no drag. The signal comes before value()
    // changes, hence sliderPosition(). Moves by dragging are left to the release handler, and
    // since setValue doesn't trigger this signal, playback progress causes no seeks.
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            m_player->setPosition(m_position->sliderPosition());
    });
    // A loaded file waits paused rather than stopped, so that the player delivers the frame it
    // starts at and the surface shows the picture, not black, before anything is played.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia && m_player->playbackState() == QMediaPlayer::StoppedState)
            m_player->pause();
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, &PlayerView::refreshControls);
    connect(m_player, &QMediaPlayer::durationChanged, this, &PlayerView::refreshControls);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &PlayerView::refreshControls);
    refreshControls();
}

// The child widgets and the player are deleted only after this body, the player before the surface
// because it was created first. Detaching here means the surface no longer follows a player that
// is about to go.
PlayerView::~PlayerView()
{
    m_player->pause();
    m_video->follow(nullptr);
}

void PlayerView::setSource(const QUrl& url)
{
    // Setting the same address again changes nothing, so the current position and playback are
    // kept.
    if (url == m_url)
        return;
    m_url = url;
    m_player->pause();
    m_player->setSource(url);
    // Follows again after the source changed, so that the surface starts from the new file's
    // frames.
    m_video->follow(m_player);
    refreshControls();
}

void PlayerView::setController(Branwick::PlaybackController* controller)
{
    m_controller = controller;
    if (!controller)
        return;
    // The callbacks stay with the controller and may be called after this view is gone. The
    // guarded pointer then makes the toggle do nothing and the time come back empty.
    QPointer<PlayerView> self(this);
    controller->install(
        [self] {
            if (self)
                self->togglePlayPause();
        },
        [self]() -> std::optional<double> { return self ? self->currentTime() : std::nullopt; });
}

void PlayerView::togglePlayPause()
{
    // Waiting to play counts as not playing: asking again plays.
    if (m_player->playbackState() == QMediaPlayer::PlayingState && m_player->mediaStatus() != QMediaPlayer::StalledMedia
        && m_player->mediaStatus() != QMediaPlayer::LoadingMedia)
        m_player->pause();
    else
        m_player->play();
}

bool PlayerView::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

// Gives the position in seconds, so 1500 ms becomes 1.5. There is no value while no file is
// loaded, while one is loading or when it is invalid, which lets callers tell this from a file
// standing at 0.
std::optional<double> PlayerView::currentTime() const
{
    switch (m_player->mediaStatus()) {
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::InvalidMedia:
        return std::nullopt;
    default:
        break;
    }
    const double seconds = double(m_player->position()) / 1000.0;
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

void PlayerView::refreshControls()
{
    const bool playing = isPlaying();
    // The property remembers which icon is set, so the frequent position updates don't build it
    // anew. It is unset at first and so differs from both true and false, which makes the first
    // call set the icon.
    if (m_playButton->property("playing") != QVariant(playing)) {
        m_playButton->setProperty("playing", playing);
        m_playButton->setIcon(symbolIcon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    }
    m_playButton->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_playButton->setAccessibleName(m_playButton->toolTip());
    const qint64 duration = m_player->duration();
    // The slider counts milliseconds in an int, so longer media is capped at 2147483647, a little
    // under 25 days. The range is set before the value because the slider clamps a value to its
    // current range.
    m_position->setRange(0, int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
    if (!m_seeking)
        m_position->setValue(int(std::min<qint64>(m_player->position(), std::numeric_limits<int>::max())));
    m_time->setText(clock(m_player->position()) + QStringLiteral(" / ") + clock(duration));
}

} // namespace BranwickUI
