/*
 * Runs a slideshow as a state machine driven by clock timers, image loads and the end of videos.
 * step() picks the next index and effect, showCurrentEntry() makes the slide, and the effect's
 * last stage arms the next advance, so the cycle continues. Work that finishes late is recognised
 * by generation counters: one for loads, one for transitions. Timer and player callbacks also hold
 * a weak reference to m_alive, which expires with the model. State that observers read changes
 * through assign() or is followed by changed().
 */
#include "SlideshowModel.h"

#include "ViewerImageLoader.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <stop_token>

namespace Branwick {

namespace {

double easeInOut(double t)
{
    // Quadratic ease: 0.25 gives 0.125, 0.75 gives 0.875, and both halves meet at 0.5.
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

} // namespace

template <class T> void SlideshowModel::assign(T& field, const T& value)
{
    // An equal value emits nothing, so repeated writes cost observers no redraw. The signal
    // follows the write, so a slot reads the new value.
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

// Cleans the settings before use: a duration that is not finite becomes 3 seconds and a short one
// is raised to 1, while a volume that is not finite becomes 0. The start index is clamped, so 9 in
// a list of 5 becomes 4, and an empty list gives 0. The hooks get working defaults here and can be
// replaced before start().
SlideshowModel::SlideshowModel(
    std::vector<Entry> entries, int startIndex, Settings settings, QSettings* preferences, SlideshowClock& clock)
    : m_clock(clock)
    , m_entries(std::move(entries))
    , m_duration(std::max(1.0, std::isfinite(settings.duration) ? settings.duration : 3.0))
    , m_transition(settings.transition)
    , m_volume(std::isfinite(settings.volume) ? std::clamp(settings.volume, 0.0, 1.0) : 0.0)
    , m_loops(settings.loops)
    , m_interactive(settings.interactive)
    , m_speedMultiplier(settings.transitionSpeedMultiplier)
    , m_index(std::max(0, std::min(int(m_entries.size()) - 1, startIndex)))
{
    onFinished = [] {};
    // The default answers with no value, which rate() takes as a refusal.
    onRate = [](std::int64_t, int) { return std::optional<int>(); };
    refusalFeedback = [] {};
    persistDuration = [preferences](double seconds) {
        if (preferences)
            preferences->setValue(QStringLiteral("slideshowDuration"), seconds);
    };
    persistTransition = [preferences](SlideshowTransitionSetting setting) {
        if (preferences)
            preferences->setValue(QStringLiteral("slideshowTransition"), rawValue(setting));
    };
    persistVolume = [preferences](double volume) {
        if (preferences)
            preferences->setValue(QStringLiteral("slideshowVolume"), volume);
    };
    pickRandomTransition = [] { return resolveRandomly(SlideshowTransitionSetting::random); };
    makeVideoPlayback = [](const QString& path) {
        const VideoPlaybackMaker& maker = SlideshowPlayerMakers::video();
        return maker ? maker(path) : nullptr;
    };
    makeSoundtrackPlayback = [](const QStringList& paths) {
        const SoundtrackPlaybackMaker& maker = SlideshowPlayerMakers::soundtrack();
        return maker ? maker(paths, [] {}) : nullptr;
    };
    loadImage = [this](const Entry& entry, QObject* context, std::function<void(ViewerImageRef)> done) {
        ViewerImageLoader::shared().load(
            entry.path, entry.rotation, std::stop_token(), context, std::move(done), decodePixelSize);
    };
}

SlideshowModel::~SlideshowModel()
{
    *m_alive = false;
    // The clock is held by reference and can outlive the model, so timers that captured this are
    // withdrawn here.
    cancel(m_advanceTask);
    cancel(m_flashTask);
    cancel(m_loadWaitTask);
    for (SlideshowClock::Handle handle : m_transitionTimers)
        m_clock.cancel(handle);
}

void SlideshowModel::cancel(std::optional<SlideshowClock::Handle>& handle)
{
    if (handle)
        m_clock.cancel(*handle);
    handle.reset();
}

void SlideshowModel::setHUDPinned(bool pinned)
{
    assign(m_hudPinned, pinned);
}

void SlideshowModel::start()
{
    if (!soundtrackPaths.isEmpty() && makeSoundtrackPlayback) {
        m_soundtrack = makeSoundtrackPlayback(soundtrackPaths);
        if (m_soundtrack) {
            m_soundtrack->setVolume(m_volume);
            m_soundtrack->start();
        }
    }
    // The slide comes before the timer, because scheduleAdvanceIfTimed() looks at the current
    // slide to see whether a player will drive the advance.
    showCurrentEntry(true);
    scheduleAdvanceIfTimed();
    updateDucking();
}

void SlideshowModel::stop()
{
    // Set first, so that an image arriving late or a video ending from here on no longer moves the
    // show.
    m_stopped = true;
    cancel(m_advanceTask);
    cancel(m_flashTask);
    ++m_loadGeneration; // drops a load still running
    m_loadPending = false;
    m_loadWaiter = nullptr;
    cancel(m_loadWaitTask);
    assign(m_ratingFlash, std::optional<RatingFlash>());
    endTransition();
    if (m_current && m_current->playback)
        m_current->playback->stop();
    if (m_soundtrack) {
        m_soundtrack->stop(1.0);
        m_soundtrack.reset();
    }
    // The owner is told last, when timers, transition and players have been wound down.
    if (onFinished)
        onFinished();
}

// Pausing cancels the advance timer instead of freezing it, so a picture paused after 2 of its 3
// seconds gets a full 3 seconds on resuming. A running transition is not paused; it finishes, and
// its last stage arms no timer while the show is paused.
void SlideshowModel::togglePlayPause()
{
    assign(m_isPlaying, !m_isPlaying);
    SlideshowVideoPlayback* video = m_current && m_current->playback ? m_current->playback.get() : nullptr;
    if (m_isPlaying) {
        if (video)
            video->play();
        if (m_soundtrack)
            m_soundtrack->resume();
        scheduleAdvanceIfTimed();
    } else {
        if (video)
            video->pause();
        if (m_soundtrack)
            m_soundtrack->pause();
        cancel(m_advanceTask);
    }
    updateDucking();
}

// Moves by delta and settles what happens past either end. With 5 entries, one step on from index
// 4 goes to 0 when looping, stays at 4 with holdAtEnd, and otherwise stops the show. An overshoot
// wraps to the first entry whatever its size. Stepping back from 0 goes to 4 when looping and
// stays at 0 otherwise.
void SlideshowModel::step(int delta, bool holdAtEnd)
{
    const int count = int(m_entries.size());
    if (count == 0)
        return;
    int target = m_index + delta;
    if (target >= count) {
        if (m_loops) {
            target = 0;
        } else if (holdAtEnd) {
            target = count - 1;
        } else {
            stop();
            return;
        }
    }
    if (target < 0)
        target = m_loops ? count - 1 : 0;

    // An unchanged target, as in a looping list of one, gets no effect but is still shown afresh
    // and has its timer restarted.
    SlideshowTransition transition = SlideshowTransition::none;
    if (target != m_index) {
        transition = m_transition == SlideshowTransitionSetting::random && pickRandomTransition
            ? pickRandomTransition()
            : fixedTransition(m_transition);
    }
    // The old effect has to end before the new one starts: this raises the transition generation,
    // which the new effect's timers then capture.
    endTransition();
    cancel(m_advanceTask);
    // Follows the sign of delta, not the indexes, so wrapping from the last entry to the first
    // still counts as forward.
    assign(m_transitionDirection, delta < 0 ? -1 : 1);
    switch (transition) {
    case SlideshowTransition::crossfade:
    case SlideshowTransition::push:
        startLayeredTransition(transition, target);
        break;
    case SlideshowTransition::fadeThroughBlack:
        startFadeThroughBlack(target);
        break;
    case SlideshowTransition::none:
        assign(m_index, target);
        showCurrentEntry(true);
        scheduleAdvanceIfTimed();
        break;
    }
}

void SlideshowModel::scheduleAdvance()
{
    // At most one advance may be pending; a second would skip a slide.
    cancel(m_advanceTask);
    std::weak_ptr<bool> alive = m_alive;
    m_advanceTask = m_clock.schedule(m_duration, [this, alive] {
        if (alive.expired())
            return;
        m_advanceTask.reset();
        step(1, false);
    });
}

void SlideshowModel::scheduleAdvanceIfTimed()
{
    if (!m_isPlaying || m_interactive || m_entries.empty() || m_stopped)
        return;
    // A video slide advances at its end; one without a player has none and goes on a timer.
    const bool video = m_entries[std::size_t(m_index)].kind == MediaKind::video;
    // The entry is compared because m_current can still be the previous slide while a picture
    // loads, and that slide's player says nothing about this one.
    const bool hasPlayer = m_current && m_current->entry == m_entries[std::size_t(m_index)] && m_current->playback;
    if (!video || !hasPlayer)
        scheduleAdvance();
}

// Makes the slide for m_index. A video slide is set before this returns, while a picture leaves
// the previous slide in place until its load delivers. Transitions pass autoplay false and start
// the player themselves once the new slide is to be seen.
void SlideshowModel::showCurrentEntry(bool autoplay)
{
    const Entry entry = m_entries[std::size_t(m_index)];
    // Outdates a load still running for an earlier entry, so its picture cannot replace this
    // slide.
    ++m_loadGeneration;
    m_loadPending = false;
    if (entry.kind == MediaKind::video) {
        std::shared_ptr<SlideshowVideoPlayback> playback = makeVideoPlayback ? makeVideoPlayback(entry.path) : nullptr;
        if (playback) {
            std::weak_ptr<bool> alive = m_alive;
            // A plain pointer, used only for comparison. Capturing the shared pointer in the
            // player's own callback would make a cycle and keep the player alive.
            const SlideshowVideoPlayback* key = playback.get();
            playback->onEnded = [this, alive, key] {
                if (!alive.expired())
                    videoDidEnd(key);
            };
            playback->setVolume(m_volume);
        }
        setCurrentSlide(Slide { entry, nullptr, playback });
        if (playback && autoplay && m_isPlaying)
            playback->play();
        return;
    }
    loadImageSlide(entry);
}

void SlideshowModel::loadImageSlide(const Entry& entry)
{
    if (!loadImage)
        return;
    const std::uint64_t generation = m_loadGeneration;
    // Set before the call, so a loader that answers at once leaves it false and awaitSlideLoad()
    // goes straight on.
    m_loadPending = true;
    std::weak_ptr<bool> alive = m_alive;
    loadImage(entry, this, [this, alive, generation, entry](ViewerImageRef image) {
        // The alive test has to come first, since the other two read members.
        if (alive.expired() || generation != m_loadGeneration || m_stopped)
            return;
        m_loadPending = false;
        setCurrentSlide(Slide { entry, std::move(image), nullptr });
        // Moved out and its timeout cancelled before it is called, so the waiting transition
        // continues only once.
        if (m_loadWaiter) {
            auto waiter = std::move(m_loadWaiter);
            m_loadWaiter = nullptr;
            cancel(m_loadWaitTask);
            waiter();
        }
        // Warms the loader's cache for the next picture.
        const int count = int(m_entries.size());
        if (count >= 2) {
            // The index wraps, so on the last of 5 entries the first one is fetched.
            const Entry& next = m_entries[std::size_t((m_index + 1) % count)];
            if (next.kind == MediaKind::image && loadImage)
                loadImage(next, this, [](ViewerImageRef) {});
        }
    });
}

void SlideshowModel::setCurrentSlide(Slide slide)
{
    // Stops the replaced player unless the new slide shares it or the outgoing layer still holds
    // it; dropOutgoing() deals with that one.
    if (m_current && m_current->playback && m_current->playback != slide.playback
        && !(m_outgoing && m_outgoing->playback == m_current->playback))
        m_current->playback->stop();
    m_current = std::move(slide);
    Q_EMIT changed();
    updateDucking();
}

void SlideshowModel::updateDucking()
{
    // Depends on both the slide and the play state, so it is called after a change of either.
    if (m_soundtrack)
        m_soundtrack->setDucked(m_current && m_current->playback && m_isPlaying);
}

void SlideshowModel::videoDidEnd(const SlideshowVideoPlayback* playback)
{
    // An end reported by a player that has since been replaced must not advance the show.
    if (!m_current || m_current->playback.get() != playback)
        return;
    if (m_isPlaying && !m_interactive && !m_stopped)
        step(1, false);
}

void SlideshowModel::dropOutgoing()
{
    if (!m_outgoing)
        return;
    if (m_outgoing->playback && !(m_current && m_current->playback == m_outgoing->playback))
        m_outgoing->playback->stop();
    m_outgoing.reset();
    Q_EMIT changed();
}

// Cuts any effect short and leaves the state as if it had finished: no outgoing layer, progress 1,
// no black overlay. Raising the generation also disarms closures that are not in the timer list.
void SlideshowModel::endTransition()
{
    ++m_transitionGeneration;
    for (SlideshowClock::Handle handle : m_transitionTimers)
        m_clock.cancel(handle);
    m_transitionTimers.clear();
    if (m_loadWaiter) {
        m_loadWaiter = nullptr;
        cancel(m_loadWaitTask);
    }
    dropOutgoing();
    assign(m_activeTransition, SlideshowTransition::none);
    assign(m_transitionProgress, 1.0);
    assign(m_fadeOverlayOpacity, 0.0);
}

// Schedules a stage of the current effect that endTransition() can revoke. Handles of timers that
// have fired stay in the list until then; cancelling them does nothing, as the clocks do not reuse
// handles.
void SlideshowModel::afterTransitionDelay(double seconds, std::function<void()> then)
{
    const std::uint64_t generation = m_transitionGeneration;
    std::weak_ptr<bool> alive = m_alive;
    m_transitionTimers.push_back(m_clock.schedule(seconds, [this, alive, generation, then = std::move(then)] {
        if (alive.expired() || generation != m_transitionGeneration)
            return;
        then();
    }));
}

// Moves a field to its target in frames, each computed from the time elapsed, so late frames skip
// ahead instead of stretching the effect. From 0 to 1 over 0.5 s, the frame at 0.125 s has t =
// 0.25 and writes 0.25, or 0.125 when eased. Zero seconds reaches the target in the first frame,
// which still runs from a timer and not inside this call.
void SlideshowModel::animate(double* value, double target, double seconds, bool eased, std::function<void()> then)
{
    const double from = *value;
    const double startTime = m_clock.now();
    // The closure refers to itself weakly, since a strong reference would be a cycle that is never
    // freed.
    auto frame = std::make_shared<std::function<void()>>();
    *frame = [this, value, from, target, seconds, eased, startTime, then, weakFrame = std::weak_ptr(frame)] {
        const double t = seconds > 0 ? std::clamp((m_clock.now() - startTime) / seconds, 0.0, 1.0) : 1.0;
        // The last frame writes the target itself, so no rounding error remains.
        assign(*value, t >= 1 ? target : from + (target - from) * (eased ? easeInOut(t) : t));
        if (t >= 1) {
            if (then)
                then();
            return;
        }
        if (auto next = weakFrame.lock())
            afterTransitionDelay(frameSeconds, [next] { (*next)(); });
    };
    // Each pending frame holds the closure; it goes with the last one.
    afterTransitionDelay(0, [frame] { (*frame)(); });
}

// Continues a transition when the new slide is ready, or after loadWait if the picture is slow.
// Videos and finished loads continue at once. The timeout gives up only the waiting: the load goes
// on and its picture is still shown when it arrives.
void SlideshowModel::awaitSlideLoad(std::function<void()> then)
{
    if (!m_loadPending) {
        then();
        return;
    }
    const std::uint64_t generation = m_transitionGeneration;
    std::weak_ptr<bool> alive = m_alive;
    m_loadWaiter = [this, generation, then] {
        if (generation == m_transitionGeneration)
            then();
    };
    cancel(m_loadWaitTask);
    m_loadWaitTask = m_clock.schedule(loadWait, [this, alive] {
        if (alive.expired())
            return;
        m_loadWaitTask.reset();
        if (auto waiter = std::move(m_loadWaiter)) {
            m_loadWaiter = nullptr;
            waiter();
        }
    });
}

// Darkens the screen, swaps the slide behind the overlay, then lifts it. The index changes only at
// the swap, not when the effect starts.
void SlideshowModel::startFadeThroughBlack(int target)
{
    const EffectiveTransitionTimings timings(m_speedMultiplier);
    animate(&m_fadeOverlayOpacity, 1.0, timings.fadeIn, false, {});
    // Runs from the start of the effect, alongside the fade, not after it. The count is in
    // milliseconds, so 350 would give 0.35 s.
    afterTransitionDelay(double(timings.fadeHold.count()) / 1000, [this, target, timings] {
        assign(m_index, target);
        showCurrentEntry(false);
        awaitSlideLoad([this, timings] {
            animate(&m_fadeOverlayOpacity, 0.0, timings.fadeOut, false, {});
            if (m_isPlaying && m_current && m_current->playback)
                m_current->playback->play();
            scheduleAdvanceIfTimed();
        });
    });
}

// Shows the old slide as an outgoing layer while the new one comes in. Progress stays at 0 until
// awaitSlideLoad() lets it run.
void SlideshowModel::startLayeredTransition(SlideshowTransition transition, int target)
{
    const EffectiveTransitionTimings timings(m_speedMultiplier);
    // Has to be copied before showCurrentEntry() replaces m_current.
    m_outgoing = m_current;
    if (m_outgoing && m_outgoing->playback)
        m_outgoing->playback->stop();
    Q_EMIT changed();
    assign(m_activeTransition, transition);
    assign(m_transitionProgress, 0.0);
    assign(m_index, target);
    showCurrentEntry(false);
    awaitSlideLoad([this, timings] {
        animate(&m_transitionProgress, 1.0, timings.layered, true, {});
        if (m_isPlaying && m_current && m_current->playback)
            m_current->playback->play();
        afterTransitionDelay(double(timings.layeredHold.count()) / 1000, [this] {
            dropOutgoing();
            assign(m_activeTransition, SlideshowTransition::none);
            // Armed only once the effect is over, so its time is not taken from the slide's
            // duration.
            scheduleAdvanceIfTimed();
        });
    });
}

void SlideshowModel::rate(int rating)
{
    if (rating < 0 || rating > 5 || m_entries.empty())
        return;
    // Rates the slide on screen, which can lag behind m_index while a picture loads.
    const std::int64_t id = m_current ? m_current->entry.id : m_entries[std::size_t(m_index)].id;
    const std::optional<int> stored = onRate ? onRate(id, rating) : std::nullopt;
    if (!stored) {
        if (refusalFeedback)
            refusalFeedback();
        return;
    }
    // The number goes into the flash with the rating, so giving the same rating twice still
    // produces a different value.
    ++m_flashGeneration;
    assign(m_ratingFlash, std::optional<RatingFlash>(RatingFlash { *stored, m_flashGeneration }));
    // Otherwise the earlier flash's timer would clear this one too soon.
    cancel(m_flashTask);
    std::weak_ptr<bool> alive = m_alive;
    m_flashTask = m_clock.schedule(flashSeconds, [this, alive] {
        if (alive.expired())
            return;
        m_flashTask.reset();
        assign(m_ratingFlash, std::optional<RatingFlash>());
    });
}

// Clamps to 1 to 60 seconds, so 0.2 becomes 1 and 90 becomes 60; a value that is not finite is
// ignored.
void SlideshowModel::setDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    seconds = std::clamp(seconds, 1.0, 60.0);
    if (seconds == m_duration)
        return;
    assign(m_duration, seconds);
    if (persistDuration)
        persistDuration(seconds);
    // The picture on screen starts over with the full new duration. A slide with a player is left
    // to end by itself.
    if (m_isPlaying && !m_interactive && !m_stopped && (!m_current || !m_current->playback))
        scheduleAdvance();
}

// A running effect keeps its course; the new setting counts from the next step.
void SlideshowModel::setTransition(SlideshowTransitionSetting setting)
{
    if (setting == m_transition)
        return;
    assign(m_transition, setting);
    if (persistTransition)
        persistTransition(setting);
}

void SlideshowModel::setVolume(double volume)
{
    // A value that is not finite mutes, where setDuration() would ignore it.
    const double value = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    assign(m_volume, value);
    if (persistVolume)
        persistVolume(value);
    if (m_current && m_current->playback)
        m_current->playback->setVolume(value);
    // The outgoing layer can still hold a player, so it follows too. Players made later take
    // m_volume in showCurrentEntry().
    if (m_outgoing && m_outgoing->playback)
        m_outgoing->playback->setVolume(value);
    if (m_soundtrack)
        m_soundtrack->setVolume(value);
}

// Returned by reference so that a maker can be assigned to it. It is empty until then, and videos
// get no player and advance on the timer. The model reads it for each video, so it may be set
// after the model is built.
VideoPlaybackMaker& SlideshowPlayerMakers::video()
{
    static VideoPlaybackMaker maker;
    return maker;
}

// Works the same way; while it is empty the show runs without a soundtrack.
SoundtrackPlaybackMaker& SlideshowPlayerMakers::soundtrack()
{
    static SoundtrackPlaybackMaker maker;
    return maker;
}

} // namespace Branwick
