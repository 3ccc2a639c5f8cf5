#pragma once

// How one slide gives way to the next: the transition that runs, the stored choice (which may be
// "random"), the speed with its multiplier, and the durations a speed gives. Raw values are the
// strings stored in the preferences; an unknown string gives no value.
// Plain values and pure functions; any thread.

#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace Branwick {

enum class SlideshowTransition { none, fadeThroughBlack, crossfade, push };

enum class SlideshowTransitionSetting { none, fadeThroughBlack, crossfade, push, random };

enum class SlideshowTransitionSpeed { slow, normal, fast };

inline constexpr std::array<SlideshowTransitionSetting, 5> allTransitionSettings { SlideshowTransitionSetting::none,
    SlideshowTransitionSetting::fadeThroughBlack, SlideshowTransitionSetting::crossfade,
    SlideshowTransitionSetting::push, SlideshowTransitionSetting::random };
inline constexpr std::array<SlideshowTransitionSpeed, 3> allTransitionSpeeds { SlideshowTransitionSpeed::slow,
    SlideshowTransitionSpeed::normal, SlideshowTransitionSpeed::fast };

QString rawValue(SlideshowTransition transition);
QString rawValue(SlideshowTransitionSetting setting);
QString rawValue(SlideshowTransitionSpeed speed);
std::optional<SlideshowTransition> transitionFromRaw(const QString& raw);
std::optional<SlideshowTransitionSetting> transitionSettingFromRaw(const QString& raw);
std::optional<SlideshowTransitionSpeed> transitionSpeedFromRaw(const QString& raw);

QString title(SlideshowTransitionSetting setting);
QString title(SlideshowTransitionSpeed speed);
double multiplier(SlideshowTransitionSpeed speed);

// The transition a setting stands for without drawing; random stands for fade through black.
SlideshowTransition fixedTransition(SlideshowTransitionSetting setting);
// random draws fade through black, crossfade or push (never none): pick(3) gives the index drawn.
SlideshowTransition resolve(SlideshowTransitionSetting setting, const std::function<int(int count)>& pick);
// resolve with the system's random generator.
SlideshowTransition resolveRandomly(SlideshowTransitionSetting setting);

struct EffectiveTransitionTimings {
    double fadeIn = 0; // seconds
    std::chrono::milliseconds fadeHold { 0 };
    double fadeOut = 0;
    double layered = 0;
    std::chrono::milliseconds layeredHold { 0 };

    explicit EffectiveTransitionTimings(double multiplier);
    bool operator==(const EffectiveTransitionTimings&) const = default;
};

} // namespace Branwick
