/*
 * Turns zoom modes into keys, titles and magnifications, and maps magnifications to and from a
 * logarithmic slider. The fit rules share fitted() for the upscaling cap, but only
 * magnificationForMode() also applies clamp(), so the published fit value can lie outside the
 * allowed range. Invalid sizes and ranges give a fallback value instead of an error.
 */
#include "ZoomMath.h"

#include "DoubleText.h"

#include <algorithm>
#include <cmath>

namespace Branwick {

QString ZoomMode::id() const
{
    switch (m_kind) {
    case Kind::percent:
        return QStringLiteral("percent-") + doubleText(m_factor);
    case Kind::free:
        return QStringLiteral("free");
    case Kind::fit:
        return QStringLiteral("fit");
    case Kind::fitWidth:
        return QStringLiteral("fitWidth");
    case Kind::fitHeight:
        return QStringLiteral("fitHeight");
    }
    return {};
}

QString ZoomMode::title() const
{
    switch (m_kind) {
    case Kind::percent: {
        const double percent = std::round(m_factor * 100); // halves away from zero
        // Converting NaN or infinity to an integer is undefined, so these are printed as text
        // before the cast. A finite factor of 0.125 rounds from 12.5 to "13%".
        if (!std::isfinite(percent))
            return doubleText(percent) + QLatin1Char('%');
        return QString::number(static_cast<long long>(percent)) + QLatin1Char('%');
    }
    case Kind::free:
        return QStringLiteral("Free");
    case Kind::fit:
        return QStringLiteral("Fit in Window");
    case Kind::fitWidth:
        return QStringLiteral("Fit Width");
    case Kind::fitHeight:
        return QStringLiteral("Fit Height");
    }
    return {};
}

const std::array<ZoomMode, 6>& ZoomMode::presets()
{
    static const std::array<ZoomMode, 6> modes { fit(), fitWidth(), fitHeight(), percent(1.0), percent(2.0),
        percent(4.0) };
    return modes;
}

namespace ZoomMath {

double clamp(double magnification)
{
    if (std::isnan(magnification))
        return minimumMagnification;
    return std::min(std::max(magnification, minimumMagnification), maximumMagnification);
}

namespace {

// Without upscaling, a 100-pixel image in a 400-point view stays at actual size, although its
// ratio is 4.
double fitted(double ratio, bool allowsUpscaling, double actual)
{
    return allowsUpscaling ? ratio : std::min(ratio, actual);
}

} // namespace

std::optional<double> magnificationForMode(
    const ZoomMode& mode, bool allowsUpscaling, Size image, Size visible, double actual)
{
    switch (mode.kind()) {
    case ZoomMode::Kind::free:
        return std::nullopt;
    case ZoomMode::Kind::percent:
        // Percentages are relative to actual pixels: with actual at 0.5, a factor of 2 gives 1.0.
        return clamp(actual * mode.factor());
    case ZoomMode::Kind::fitWidth:
        if (image.width > 0 && visible.width > 1)
            return clamp(fitted(visible.width / image.width, allowsUpscaling, actual));
        return actual;
    case ZoomMode::Kind::fitHeight:
        if (image.height > 0 && visible.height > 1)
            return clamp(fitted(visible.height / image.height, allowsUpscaling, actual));
        return actual;
    case ZoomMode::Kind::fit:
        // The tighter side decides: a 4000 × 3000 image in 1000 × 600 points has ratios 0.25 and
        // 0.2, and 0.2 shows all of it.
        if (image.width > 0 && visible.width > 1 && image.height > 0 && visible.height > 1)
            return clamp(std::min(fitted(visible.width / image.width, allowsUpscaling, actual),
                fitted(visible.height / image.height, allowsUpscaling, actual)));
        return actual;
    }
    return actual;
}

double fitMagnification(bool allowsUpscaling, Size image, Size visible, double actual)
{
    // A 100000-pixel-wide image in a 1000-point view gives 0.01 here if the width is the tighter
    // side, where the fit mode above would stop at 0.02.
    if (image.width > 0 && visible.width > 1 && image.height > 0 && visible.height > 1)
        return fitted(std::min(visible.width / image.width, visible.height / image.height), allowsUpscaling, actual);
    return actual;
}

bool isZoomedPastFit(const ZoomMode& mode, double magnification, double fit)
{
    // With a fit of 0.5 the limit is 0.525. A percent mode never counts, however large the image
    // is shown.
    return mode.kind() == ZoomMode::Kind::free && magnification > fit * 1.05;
}

double sliderPosition(double magnification, double lower, double upper)
{
    if (!(lower > 0) || !(upper > lower))
        return 0;
    const double m = std::isnan(magnification) ? lower : std::min(std::max(magnification, lower), upper);
    // Equal ratios cover equal distances: from 0.25 to 4, a magnification of 1 sits at log 4 / log
    // 16 = 0.5.
    return std::log(m / lower) / std::log(upper / lower);
}

double magnificationForSliderPosition(double position, double lower, double upper)
{
    if (!(lower > 0) || !(upper > lower))
        return lower;
    // The range limits let a NaN through, so it is sent to position 0, which gives lower.
    const double t = std::isnan(position) ? 0 : std::min(std::max(position, 0.0), 1.0);
    // Undoes the logarithm above: position 0.5 between 0.25 and 4 gives 0.25 × 16^0.5 = 1.
    return lower * std::pow(upper / lower, t);
}

} // namespace ZoomMath

} // namespace Branwick
