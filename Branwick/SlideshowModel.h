#pragma once

// A running slideshow: the slides in show order, the position, playing or paused, the timed
// advance, the transition in progress (its overlay opacity and progress animated here, so views
// only map the current values), the rating flash, the soundtrack and the current video's player.
// Rating, storing changed settings, drawing a random transition, making players and loading
// pictures go through replaceable callbacks, so the model knows nothing of the catalogue.
//
// Every timed step runs on the given clock and follows one rule: new work of a kind cancels and
// replaces the old, and a late timer checks the generation it was started for.
// Thread affinity: main thread only. Owner: the full-screen presenter or the session's in-window
// show; it owns its slides (and their players) and its soundtrack. stop() ends it; it is never
// restarted.

#include "MediaKind.h"
#include "SlideshowClock.h"
#include "SlideshowPlayback.h"
#include "SlideshowTransition.h"
#include "ViewerImage.h"
#include "ViewerImageLoader.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace Branwick {

class SlideshowModel : public QObject {
    Q_OBJECT
public:
    struct Entry {
        std::int64_t id = 0;
        QString path; // the item's file
        int rotation = 0;
        MediaKind kind = MediaKind::image;
        bool operator==(const Entry&) const = default;
    };
    struct Slide {
        Entry entry;
        ViewerImageRef image; // an image slide's picture; null when loading failed
        std::shared_ptr<SlideshowVideoPlayback> playback; // a video slide's player
        bool operator==(const Slide&) const = default;
    };
    struct RatingFlash {
        int value = 0;
        std::uint64_t generation = 0;
        bool operator==(const RatingFlash&) const = default;
    };
    struct Settings {
        double duration = 3.0;
        SlideshowTransitionSetting transition = SlideshowTransitionSetting::fadeThroughBlack;
        double volume = 1.0;
        bool loops = true;
        bool interactive = false;
        double transitionSpeedMultiplier = 1.0;
    };
    // Loads the entry's picture and calls done with it (null when it failed); the result of a
    // cancelled load is dropped by the model.
    using ImageLoader
        = std::function<void(const Entry& entry, QObject* context, std::function<void(ViewerImageRef)> done)>;

    // Requires: entries not empty. The duration is raised to at least 1 second (not capped), the
    // volume clamped to 0–1, the start index to the last entry. preferences (may be null) is where
    // the default persistence callbacks write.
    SlideshowModel(std::vector<Entry> entries, int startIndex, Settings settings, QSettings* preferences = nullptr,
        SlideshowClock& clock = SlideshowClock::system());
    ~SlideshowModel() override;

    // --- Observed state (changed() after each real change) ---
    const std::vector<Entry>& entries() const { return m_entries; }
    double duration() const { return m_duration; }
    SlideshowTransitionSetting transition() const { return m_transition; }
    double volume() const { return m_volume; }
    bool hudPinned() const { return m_hudPinned; }
    void setHUDPinned(bool pinned);
    bool loops() const { return m_loops; }
    bool interactive() const { return m_interactive; }
    double transitionSpeedMultiplier() const { return m_speedMultiplier; }
    int index() const { return m_index; }
    bool isPlaying() const { return m_isPlaying; }
    const std::optional<Slide>& current() const { return m_current; }
    const std::optional<Slide>& outgoing() const { return m_outgoing; }
    SlideshowTransition activeTransition() const { return m_activeTransition; }
    double transitionProgress() const { return m_transitionProgress; }
    int transitionDirection() const { return m_transitionDirection; }
    double fadeOverlayOpacity() const { return m_fadeOverlayOpacity; }
    const std::optional<RatingFlash>& ratingFlash() const { return m_ratingFlash; }
    bool isStopped() const { return m_stopped; }

    // --- Callbacks (replaceable after creation) ---
    std::function<void()> onFinished;
    std::function<std::optional<int>(std::int64_t id, int rating)> onRate;
    std::function<void()> refusalFeedback;
    std::function<void(double)> persistDuration;
    std::function<void(SlideshowTransitionSetting)> persistTransition;
    std::function<void(double)> persistVolume;
    std::function<SlideshowTransition()> pickRandomTransition;
    std::function<std::shared_ptr<SlideshowVideoPlayback>(const QString& path)> makeVideoPlayback;
    QStringList soundtrackPaths;
    std::function<std::shared_ptr<SlideshowSoundtrackPlayback>(const QStringList& paths)> makeSoundtrackPlayback;
    ImageLoader loadImage;
    // The longer side, in pixels, that the default loader decodes pictures to: the screen's, so no
    // slide is decoded larger than it is shown. The largest a viewer decodes until a window says.
    int decodePixelSize = ViewerImageLoader::maxPixelSize;

    SlideshowSoundtrackPlayback* soundtrack() const { return m_soundtrack.get(); }
    SlideshowClock& clock() const { return m_clock; }

    // --- Operations ---
    void start();
    // Ends the show: cancels every timer, snaps any transition to its end, stops the players (the
    // soundtrack fades out over a second) and calls onFinished. May run more than once.
    void stop();
    void togglePlayPause();
    // delta −1 or +1; holdAtEnd keeps the last slide instead of ending a show without loop.
    void step(int delta, bool holdAtEnd);
    // 0 to 5; others are ignored.
    void rate(int rating);
    // Clamped to 1–60 seconds; stored when it changes.
    void setDuration(double seconds);
    void setTransition(SlideshowTransitionSetting setting);
    // Clamped to 0–1; always stored and passed to the players.
    void setVolume(double volume);

    static constexpr double loadWait = 1.0; // a transition waits this long for the next picture
    static constexpr double flashSeconds = 0.9;
    static constexpr double frameSeconds = 1.0 / 60;

Q_SIGNALS:
    void changed();

private:
    template <class T> void assign(T& field, const T& value);
    void showCurrentEntry(bool autoplay);
    void loadImageSlide(const Entry& entry);
    void setCurrentSlide(Slide slide);
    void updateDucking();
    void videoDidEnd(const SlideshowVideoPlayback* playback);
    void scheduleAdvance();
    void scheduleAdvanceIfTimed();
    void endTransition();
    // Stops the outgoing slide's video (unless it is also on stage) and drops the slide.
    void dropOutgoing();
    void startFadeThroughBlack(int target);
    void startLayeredTransition(SlideshowTransition transition, int target);
    // Calls then when the picture being loaded has arrived or after loadWait, whichever is first.
    void awaitSlideLoad(std::function<void()> then);
    // Moves a value to target over seconds (ease-in-out when eased), on the clock's frames; then
    // runs after the last frame. Belongs to the running transition.
    void animate(double* value, double target, double seconds, bool eased, std::function<void()> then);
    void afterTransitionDelay(double seconds, std::function<void()> then);
    void cancel(std::optional<SlideshowClock::Handle>& handle);

    SlideshowClock& m_clock;
    const std::vector<Entry> m_entries;
    double m_duration;
    SlideshowTransitionSetting m_transition;
    double m_volume;
    bool m_hudPinned = false;
    const bool m_loops;
    const bool m_interactive;
    const double m_speedMultiplier;
    int m_index = 0;
    bool m_isPlaying = true;
    std::optional<Slide> m_current;
    std::optional<Slide> m_outgoing;
    SlideshowTransition m_activeTransition = SlideshowTransition::none;
    double m_transitionProgress = 1;
    int m_transitionDirection = 1;
    double m_fadeOverlayOpacity = 0;
    std::optional<RatingFlash> m_ratingFlash;
    bool m_stopped = false;

    std::shared_ptr<SlideshowSoundtrackPlayback> m_soundtrack;
    std::optional<SlideshowClock::Handle> m_advanceTask;
    std::optional<SlideshowClock::Handle> m_flashTask;
    std::optional<SlideshowClock::Handle> m_loadWaitTask;
    std::vector<SlideshowClock::Handle> m_transitionTimers;
    std::uint64_t m_transitionGeneration = 0;
    std::uint64_t m_loadGeneration = 0;
    bool m_loadPending = false;
    std::function<void()> m_loadWaiter;
    std::uint64_t m_flashGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Branwick
