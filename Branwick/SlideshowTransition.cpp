/*
 * Maps the transition enums to their stored strings and titles, and turns a setting and a speed
 * into what a show runs. The rawValue() functions are the one source of the stored strings: the
 * FromRaw functions search them for a match, so the two directions cannot drift apart. A setting
 * becomes a transition through resolve(), which draws only for random, and a speed becomes
 * durations through multiplier() and EffectiveTransitionTimings.
 */
#include "SlideshowTransition.h"

#include <QRandomGenerator>

namespace Branwick {

QString rawValue(SlideshowTransition transition)
{
    switch (transition) {
    case SlideshowTransition::none:
        return QStringLiteral("none");
    case SlideshowTransition::fadeThroughBlack:
        // The stored string is shorter than the enumerator's name; changing it would make stored
        // choices unreadable.
        return QStringLiteral("fade");
    case SlideshowTransition::crossfade:
        return QStringLiteral("crossfade");
    case SlideshowTransition::push:
        return QStringLiteral("push");
    }
    return {};
}

QString rawValue(SlideshowTransitionSetting setting)
{
    // Tested first because fixedTransition() turns random into fadeThroughBlack, which would be
    // stored as "fade".
    if (setting == SlideshowTransitionSetting::random)
        return QStringLiteral("random");
    return rawValue(fixedTransition(setting));
}

QString rawValue(SlideshowTransitionSpeed speed)
{
    switch (speed) {
    case SlideshowTransitionSpeed::slow:
        return QStringLiteral("slow");
    case SlideshowTransitionSpeed::normal:
        return QStringLiteral("normal");
    case SlideshowTransitionSpeed::fast:
        return QStringLiteral("fast");
    }
    return {};
}

std::optional<SlideshowTransition> transitionFromRaw(const QString& raw)
{
    // "random" finds no match here, since it is a setting and not a transition. The comparison is
    // case-sensitive.
    for (SlideshowTransition t : { SlideshowTransition::none, SlideshowTransition::fadeThroughBlack,
             SlideshowTransition::crossfade, SlideshowTransition::push }) {
        if (rawValue(t) == raw)
            return t;
    }
    return std::nullopt;
}

std::optional<SlideshowTransitionSetting> transitionSettingFromRaw(const QString& raw)
{
    // A setting missing from allTransitionSettings could be stored but not read back.
    for (SlideshowTransitionSetting s : allTransitionSettings) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

std::optional<SlideshowTransitionSpeed> transitionSpeedFromRaw(const QString& raw)
{
    for (SlideshowTransitionSpeed s : allTransitionSpeeds) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

QString title(SlideshowTransitionSetting setting)
{
    switch (setting) {
    case SlideshowTransitionSetting::none:
        return QStringLiteral("None");
    case SlideshowTransitionSetting::fadeThroughBlack:
        return QStringLiteral("Fade Through Black");
    case SlideshowTransitionSetting::crossfade:
        return QStringLiteral("Crossfade");
    case SlideshowTransitionSetting::push:
        return QStringLiteral("Push");
    case SlideshowTransitionSetting::random:
        return QStringLiteral("Random");
    }
    return {};
}

QString title(SlideshowTransitionSpeed speed)
{
    switch (speed) {
    case SlideshowTransitionSpeed::slow:
        return QStringLiteral("Slow");
    case SlideshowTransitionSpeed::normal:
        return QStringLiteral("Normal");
    case SlideshowTransitionSpeed::fast:
        return QStringLiteral("Fast");
    }
    return {};
}

// Scales durations, not rates, so slow is the largest: the layered 0.35 s becomes 0.56 s at slow
// and 0.21 s at fast.
double multiplier(SlideshowTransitionSpeed speed)
{
    switch (speed) {
    case SlideshowTransitionSpeed::slow:
        return 1.6;
    case SlideshowTransitionSpeed::normal:
        return 1.0;
    case SlideshowTransitionSpeed::fast:
        return 0.6;
    }
    return 1.0;
}

SlideshowTransition fixedTransition(SlideshowTransitionSetting setting)
{
    switch (setting) {
    case SlideshowTransitionSetting::none:
        return SlideshowTransition::none;
    case SlideshowTransitionSetting::crossfade:
        return SlideshowTransition::crossfade;
    case SlideshowTransitionSetting::push:
        return SlideshowTransition::push;
    case SlideshowTransitionSetting::fadeThroughBlack:
    case SlideshowTransitionSetting::random:
        break;
    }
    return SlideshowTransition::fadeThroughBlack;
}

SlideshowTransition resolve(SlideshowTransitionSetting setting, const std::function<int(int count)>& pick)
{
    if (setting != SlideshowTransitionSetting::random)
        return fixedTransition(setting);
    // The order is part of the contract with pick: 0 is fade through black, 1 crossfade, 2 push.
    static constexpr std::array<SlideshowTransition, 3> drawn { SlideshowTransition::fadeThroughBlack,
        SlideshowTransition::crossfade, SlideshowTransition::push };
    const int index = pick(int(drawn.size()));
    // An index out of range, such as -1 or 3, falls back to fade through black instead of reading
    // past the array.
    return drawn[std::size_t(index >= 0 && index < int(drawn.size()) ? index : 0)];
}

SlideshowTransition resolveRandomly(SlideshowTransitionSetting setting)
{
    // bounded(count) gives 0 to count - 1, so the fallback in resolve() is not reached from here.
    return resolve(setting, [](int count) { return int(QRandomGenerator::global()->bounded(count)); });
}

// Each hold is slightly longer than the animation it goes with: at multiplier 1, 240 ms against a
// fade-in of 220 ms, and 360 ms against 350 ms. Both scale together, so the order holds at every
// speed. The cast drops fractions of a millisecond: 0.99 gives 237.6, kept as 237.
EffectiveTransitionTimings::EffectiveTransitionTimings(double m)
    : fadeIn(0.22 * m)
    , fadeHold(std::chrono::milliseconds(static_cast<long long>(240 * m)))
    , fadeOut(0.28 * m)
    , layered(0.35 * m)
    , layeredHold(std::chrono::milliseconds(static_cast<long long>(360 * m)))
{
}

} // namespace Branwick
