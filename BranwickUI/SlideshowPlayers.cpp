/*
 * Plays a slideshow's music and clips through QMediaPlayer and turns the clips' frames into
 * pictures a widget can paint. registerSlideshowPlayers installs the two factories that make the
 * playbacks. The soundtrack walks its playlist on end and failure reports, while volume changes
 * run as chains of clock callbacks that move the output level; stop replaces such a chain with a
 * final fade. A clip's player sends frames to the sink of the view it is attached to, which keeps
 * the newest and converts it when painting.
 */
#include "SlideshowPlayers.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPainter>
#include <QUrl>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

namespace BranwickUI {

namespace {

constexpr double rampStep = 0.03;

int stepsFor(double seconds)
{
    // Rounds down, and at least one step keeps the callers' division by the count defined: 1
    // second gives 33 steps, 0 seconds gives 1. Callers spread the whole time over the count, so
    // rounding does not shorten a ramp.
    return std::max(1, int(seconds / rampStep));
}

} // namespace

// --- Soundtrack ---

AVSlideshowSoundtrackPlayback::AVSlideshowSoundtrackPlayback(
    QStringList paths, std::function<void()> releaseAccess, Branwick::SlideshowClock& clock)
    : m_paths(std::move(paths))
    , m_releaseAccess(std::move(releaseAccess))
    , m_clock(clock)
    , m_player(std::make_unique<QMediaPlayer>())
    , m_output(new QAudioOutput(m_player.get()))
{
    m_player->setAudioOutput(m_output);
    // Queued: the next file is loaded after the player has finished reporting the last one.
    QObject::connect(
        m_player.get(), &QMediaPlayer::mediaStatusChanged, m_player.get(),
        [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                itemEnded();
            else if (status == QMediaPlayer::InvalidMedia)
                itemFailed();
        },
        Qt::QueuedConnection);
    QObject::connect(
        m_player.get(), &QMediaPlayer::errorOccurred, m_player.get(),
        [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError)
                itemFailed();
        },
        Qt::QueuedConnection);
}

AVSlideshowSoundtrackPlayback::~AVSlideshowSoundtrackPlayback()
{
    // A scheduled ramp step and both report handlers capture this, so the step is cancelled and
    // the handlers are cut off before the player is stopped.
    cancelRamp();
    m_player->disconnect();
    m_player->stop();
}

double AVSlideshowSoundtrackPlayback::playerLevel() const
{
    return m_output->volume();
}

void AVSlideshowSoundtrackPlayback::setPlayerLevel(double level)
{
    m_output->setVolume(float(level));
}

void AVSlideshowSoundtrackPlayback::start()
{
    if (m_paths.isEmpty() || m_stopped)
        return;
    loadCurrentItem();
    setPlayerLevel(combinedLevel());
    m_player->play();
}

void AVSlideshowSoundtrackPlayback::loadCurrentItem()
{
    // The list must not be empty, since the remainder by zero is undefined; both callers check.
    m_player->setSource(QUrl::fromLocalFile(m_paths[m_playlistIndex % m_paths.size()]));
}

void AVSlideshowSoundtrackPlayback::itemEnded()
{
    m_failuresInARow = 0;
    advancePlaylist();
}

// With three files, the first and second report in a row move on and the third returns; an item
// that plays to its end sets the count back to 0.
void AVSlideshowSoundtrackPlayback::itemFailed()
{
    // A playlist whose every file fails stays silent rather than trying them for ever.
    if (++m_failuresInARow >= m_paths.size())
        return;
    advancePlaylist();
}

void AVSlideshowSoundtrackPlayback::advancePlaylist()
{
    if (m_stopped || m_paths.isEmpty())
        return;
    m_playlistIndex = (m_playlistIndex + 1) % int(m_paths.size());
    loadCurrentItem();
    m_player->play();
}

void AVSlideshowSoundtrackPlayback::pause()
{
    m_player->pause();
}

void AVSlideshowSoundtrackPlayback::resume()
{
    if (!m_stopped)
        m_player->play();
}

void AVSlideshowSoundtrackPlayback::setVolume(double volume)
{
    // clamp would let NaN through, so a value that is not finite becomes silence.
    m_userVolume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    applyVolume(0.15);
}

void AVSlideshowSoundtrackPlayback::setDucked(bool ducked)
{
    const double factor = ducked ? 0.2 : 1.0;
    if (factor == m_duckFactor)
        return;
    m_duckFactor = factor;
    applyVolume(0.3);
}

void AVSlideshowSoundtrackPlayback::cancelRamp()
{
    // Cancelling stops the pending callback; the new generation also makes a step from an older
    // volume ramp return without touching the level.
    ++m_rampGeneration;
    if (m_rampTimer)
        m_clock.cancel(*m_rampTimer);
    m_rampTimer.reset();
}

void AVSlideshowSoundtrackPlayback::applyVolume(double seconds)
{
    if (m_stopped)
        return;
    cancelRamp();
    const double target = combinedLevel();
    // Starting from the level the output has now lets a new ramp take over a half-finished one
    // without a jump. Ducking from 1.0 to 0.2 takes 10 steps of 0.08, the first to 0.92.
    const double start = playerLevel();
    const int steps = stepsFor(seconds);
    const std::uint64_t generation = m_rampGeneration;
    // The function knows itself only weakly and the scheduled callback owns it; a strong reference
    // to itself would be a cycle that is never freed.
    auto step = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<AVSlideshowSoundtrackPlayback> weak = weak_from_this();
    *step = [this, weak, generation, target, start, steps, seconds, weakStep = std::weak_ptr(step)](int i) {
        auto self = weak.lock();
        // self is tested first because the members read after it exist only while the object does.
        if (!self || generation != m_rampGeneration || m_stopped)
            return;
        setPlayerLevel(start + (target - start) * i / steps);
        if (i < steps) {
            if (auto next = weakStep.lock())
                m_rampTimer = m_clock.schedule(seconds / steps, [next, i] { (*next)(i + 1); });
        }
    };
    m_rampTimer = m_clock.schedule(seconds / steps, [step] { (*step)(1); });
}

void AVSlideshowSoundtrackPlayback::stop(double fadeOutSeconds)
{
    if (m_stopped)
        return;
    cancelRamp();
    // From here on resume, advancePlaylist and applyVolume do nothing, so the fade alone moves the
    // level and no further file starts. The object must be owned by a shared_ptr, or
    // shared_from_this throws.
    m_stopped = true;
    const int steps = stepsFor(fadeOutSeconds);
    const double from = m_fadeFactor;
    // The fade holds the player, so the owner may let go at once.
    std::shared_ptr<AVSlideshowSoundtrackPlayback> keep = shared_from_this();
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [this, keep, from, steps, fadeOutSeconds, weakStep = std::weak_ptr(step)](int i) {
        // Over 0.3 seconds from 1.0 the factor goes 0.9, 0.8 and so on to 0. A user volume set
        // meanwhile still counts, as the product is formed anew at each step.
        m_fadeFactor = from * double(steps - i) / steps;
        setPlayerLevel(combinedLevel());
        if (i < steps) {
            if (auto next = weakStep.lock())
                m_rampTimer = m_clock.schedule(fadeOutSeconds / steps, [next, i] { (*next)(i + 1); });
            return;
        }
        m_rampTimer.reset();
        m_player->pause();
        // Moved out and cleared before the call, so the member no longer holds the callback while
        // it runs.
        if (auto release = std::move(m_releaseAccess)) {
            m_releaseAccess = nullptr;
            release();
        }
    };
    m_rampTimer = m_clock.schedule(fadeOutSeconds / steps, [step] { (*step)(1); });
}

// --- Video ---

AVSlideshowVideoPlayback::AVSlideshowVideoPlayback(const QString& path)
    : m_player(std::make_unique<QMediaPlayer>())
    , m_output(new QAudioOutput(m_player.get()))
{
    m_player->setAudioOutput(m_output);
    m_player->setSource(QUrl::fromLocalFile(path));
    // The player stops on the last frame by itself; a clip it cannot play ends its slide. Queued:
    // the show answers an end by dropping this slide and its player, which must not happen inside
    // the player's own call.
    QObject::connect(
        m_player.get(), &QMediaPlayer::mediaStatusChanged, m_player.get(),
        [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                clipEnded();
        },
        Qt::QueuedConnection);
    QObject::connect(
        m_player.get(), &QMediaPlayer::errorOccurred, m_player.get(),
        [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError)
                clipEnded();
        },
        Qt::QueuedConnection);
}

AVSlideshowVideoPlayback::~AVSlideshowVideoPlayback()
{
    m_player->disconnect();
    m_player->stop();
}

void AVSlideshowVideoPlayback::clipEnded()
{
    // A clip ends once: an unplayable one reports both its status and its error.
    if (m_stopped || m_endReported)
        return;
    // Set before the callback, which may drop the slide and this object with it; no member may be
    // used after that call.
    m_endReported = true;
    if (onEnded)
        onEnded();
}

QObject* AVSlideshowVideoPlayback::player() const
{
    return m_player.get();
}

void AVSlideshowVideoPlayback::play()
{
    if (!m_stopped)
        m_player->play();
}

void AVSlideshowVideoPlayback::pause()
{
    m_player->pause();
}

void AVSlideshowVideoPlayback::stop()
{
    // Final: play and clipEnded do nothing from now on. Pausing the player instead of stopping it
    // leaves its last frame in the sink for a slide still on its way out.
    m_stopped = true;
    onEnded = nullptr;
    m_player->pause();
}

void AVSlideshowVideoPlayback::setVolume(double volume)
{
    m_output->setVolume(float(std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0));
}

double AVSlideshowVideoPlayback::volume() const
{
    return m_output->volume();
}

// --- View ---

SlideshowVideoLayerView::SlideshowVideoLayerView(QObject* parent)
    : QObject(parent)
    , m_sink(new QVideoSink(this))
{
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &SlideshowVideoLayerView::takeFrame);
}

SlideshowVideoLayerView::~SlideshowVideoLayerView()
{
    // The sink reports an empty frame as it goes; nobody is left to take it.
    m_sink->disconnect(this);
    // A player that outlives the stage must not keep handing frames to a sink that is gone.
    detach();
}

void SlideshowVideoLayerView::detach()
{
    // Another view may have put its own sink on the player since, and that one must stay.
    if (m_player && m_player->videoSink() == m_sink)
        m_player->setVideoSink(nullptr);
    m_player = nullptr;
}

void SlideshowVideoLayerView::setPlayer(QMediaPlayer* player)
{
    // m_player reads null once its player is destroyed, so a null argument then counts as the same
    // player and m_frame is left alone. The same player under a foreign sink goes on below and is
    // taken back with its frame.
    if (player == m_player) {
        if (!player || player->videoSink() == m_sink)
            return;
    } else {
        detach();
        m_player = player;
        m_frame = QVideoFrame();
        m_pictureCurrent = false;
        Q_EMIT frameChanged();
    }
    if (!m_player)
        return;
    // A paused player sends no frame to a new sink: keep the one it showed last.
    if (QVideoSink* previous = m_player->videoSink())
        takeFrame(previous->videoFrame());
    m_player->setVideoSink(m_sink);
}

void SlideshowVideoLayerView::takeFrame(const QVideoFrame& frame)
{
    // The player sends an empty frame when it stops or changes sinks; the last picture stays.
    if (!frame.isValid())
        return;
    m_frame = frame;
    m_pictureCurrent = false;
    Q_EMIT frameChanged();
}

QSizeF SlideshowVideoLayerView::frameSize() const
{
    if (!m_frame.isValid())
        return {};
    const QSizeF size = m_frame.size();
    const auto angle = m_frame.rotationAngle();
    // A 1920 by 1080 frame rotated by 90 degrees is shown as 1080 by 1920.
    return angle == QVideoFrame::Rotation90 || angle == QVideoFrame::Rotation270 ? size.transposed() : size;
}

void SlideshowVideoLayerView::paint(QPainter& painter, const QRectF& target)
{
    if (!m_frame.isValid() || target.isEmpty())
        return;
    // Converted when painted, once per frame: frames the screen never shows cost nothing.
    if (!m_pictureCurrent) {
        m_picture = m_converter.picture(m_frame);
        m_pictureCurrent = true;
    }
    if (m_picture.image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Passing true adds to the painter's transform instead of replacing it; the transform places
    // the image on target, which is why it is drawn at the origin.
    painter.setTransform(m_picture.transformOnto(target), true);
    painter.drawImage(QPointF(0, 0), m_picture.image);
    painter.restore();
}

void registerSlideshowPlayers()
{
    // The playbacks are made later, on demand, and as shared pointers, which the soundtrack's
    // ramps and fade rely on.
    Branwick::SlideshowPlayerMakers::video()
        = [](const QString& path) { return std::make_shared<AVSlideshowVideoPlayback>(path); };
    Branwick::SlideshowPlayerMakers::soundtrack() = [](const QStringList& paths, std::function<void()> release) {
        return std::make_shared<AVSlideshowSoundtrackPlayback>(paths, std::move(release));
    };
}

} // namespace BranwickUI
