#pragma once

// The vocabulary of every zoomable image display: the zoom modes with their menu titles and the
// presets of the zoom menus, and the formulas that turn a mode into a magnification, clamp it and map
// it to and from a logarithmic slider. Magnifications are points per image pixel.
// Values and pure functions; any thread.

#include <QString>

#include <array>
#include <optional>

namespace Branwick {

class ZoomMode {
public:
    enum class Kind { percent, free, fit, fitWidth, fitHeight };

    // A fixed percentage of actual pixels: factor 1 is 100 %.
    static ZoomMode percent(double factor) { return ZoomMode(Kind::percent, factor); }
    static ZoomMode free() { return ZoomMode(Kind::free, 0); }
    static ZoomMode fit() { return ZoomMode(Kind::fit, 0); }
    static ZoomMode fitWidth() { return ZoomMode(Kind::fitWidth, 0); }
    static ZoomMode fitHeight() { return ZoomMode(Kind::fitHeight, 0); }

    Kind kind() const { return m_kind; }
    // The factor of a percent mode; 0 for the others.
    double factor() const { return m_factor; }

    // "percent-1.0", "free", "fit", "fitWidth", "fitHeight": keys menu rows.
    QString id() const;
    // "100%", "Free", "Fit in Window", "Fit Width", "Fit Height".
    QString title() const;

    // The same kind, and for percent the same factor (a NaN factor equals nothing).
    bool operator==(const ZoomMode& other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::percent || m_factor == other.m_factor);
    }

    // What every zoom preset menu offers, in order: fit, fit width, fit height, 100 %, 200 %, 400 %.
    static const std::array<ZoomMode, 6>& presets();

private:
    ZoomMode(Kind kind, double factor)
        : m_kind(kind)
        , m_factor(factor)
    {
    }
    Kind m_kind;
    double m_factor;
};

namespace ZoomMath {

inline constexpr double minimumMagnification = 0.02;
inline constexpr double maximumMagnification = 40;

// Limited to 0.02 ... 40. A NaN, which no comparison limits, gives the minimum, so nothing
// downstream ever turns a NaN into an integer.
double clamp(double magnification);

struct Size {
    double width = 0;
    double height = 0;
};

// The magnification a mode asks for, or none for free (the display keeps its own). The fit rules
// cap at actualMagnification unless upscaling is allowed; while the image or the visible area
// (strictly above 1 point) is not known they give actualMagnification unclamped.
std::optional<double> magnificationForMode(
    const ZoomMode& mode, bool allowsUpscaling, Size image, Size visible, double actualMagnification);

// The fit rule's magnification, unclamped: what the displays publish as their fit magnification.
double fitMagnification(bool allowsUpscaling, Size image, Size visible, double actualMagnification);

// Free and more than 5 % past the fit: the arrows pan instead of stepping to the next item.
bool isZoomedPastFit(const ZoomMode& mode, double magnification, double fitMagnification);

// Logarithmic slider from lower (position 0) to upper (position 1); 0 while lower is unknown or
// not below upper.
double sliderPosition(double magnification, double lower, double upper);
// The inverse; lower while the range is unusable. Positions outside 0 ... 1 map to the ends.
double magnificationForSliderPosition(double position, double lower, double upper);

} // namespace ZoomMath

} // namespace Branwick
