/*
 * Turns magnifier input into values that stay in range: percentages snap to a fixed grid, stored
 * settings fall back to a default, and keys become commands. A step is built through one
 * constructor, so stepping and the full list of steps share its clamping and rounding. The
 * settings readers accept a null pointer and keep no state. The geometry at the end works on plain
 * numbers: a diameter is first fitted to the viewer, then centred within it.
 */
#include "Magnifier.h"

#include <QPointF>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace Branwick {

MagnifierStep::MagnifierStep(int percent)
{
    // Clamping first keeps the rounded result between 100 and 800. For example 237 is 5.48
    // increments above 100 and becomes 225, while 238 is 5.52 above and becomes 250.
    const int clamped = std::clamp(percent, minimumPercent, maximumPercent);
    m_percent = minimumPercent + increment * int(std::lround(double(clamped - minimumPercent) / increment));
}

const std::array<MagnifierStep, 29>& MagnifierStep::allSteps()
{
    // Built once on first use, which the language makes thread-safe. The 29 entries are (800 -
    // 100) / 25 + 1, so the array size must follow the limits.
    static const std::array<MagnifierStep, 29> steps = [] {
        std::array<MagnifierStep, 29> all;
        for (std::size_t index = 0; index < all.size(); ++index)
            all[index] = MagnifierStep(minimumPercent + increment * int(index));
        return all;
    }();
    return steps;
}

QString MagnifierStep::title() const
{
    return QString::number(m_percent) + QStringLiteral(" %");
}

MagnifierStep MagnifierStep::stepped(int increments) const
{
    // The sum is taken in long long and clamped before narrowing, so a huge increment count cannot
    // overflow int. From 200, ten steps down give -50, then 0 here, then 100 in the constructor.
    return MagnifierStep(int(std::clamp<long long>(m_percent + 25LL * increments, 0, 100000)));
}

QString rawValue(MagnifierStyle style)
{
    return style == MagnifierStyle::palette ? QStringLiteral("palette") : QStringLiteral("glass");
}

std::optional<MagnifierStyle> magnifierStyleFromRaw(const QString& raw)
{
    if (raw == QLatin1String("glass"))
        return MagnifierStyle::glass;
    if (raw == QLatin1String("palette"))
        return MagnifierStyle::palette;
    return std::nullopt;
}

QString title(MagnifierStyle style)
{
    return style == MagnifierStyle::palette ? QStringLiteral("Palette") : QStringLiteral("Glass");
}

MagnifierStyle resolved(MagnifierStyle style, bool alternate)
{
    if (!alternate)
        return style;
    return style == MagnifierStyle::glass ? MagnifierStyle::palette : MagnifierStyle::glass;
}

MagnifierStyle preferredMagnifierStyle(const QSettings* settings)
{
    if (settings && settings->value(magnifierStyleKey).toString() == QLatin1String("palette"))
        return MagnifierStyle::palette;
    return MagnifierStyle::glass;
}

std::optional<MagnifierCoverage> magnifierCoverageFromRaw(long long raw)
{
    for (MagnifierCoverage coverage : allMagnifierCoverages) {
        if (static_cast<long long>(coverage) == raw)
            return coverage;
    }
    return std::nullopt;
}

double scale(MagnifierCoverage coverage)
{
    return static_cast<int>(coverage) / 100.0;
}

QString title(MagnifierCoverage coverage)
{
    switch (coverage) {
    case MagnifierCoverage::standard:
        return QStringLiteral("Standard");
    case MagnifierCoverage::medium:
        return QStringLiteral("Medium");
    case MagnifierCoverage::large:
        return QStringLiteral("Large");
    case MagnifierCoverage::extraLarge:
        return QStringLiteral("Extra Large");
    case MagnifierCoverage::huge:
        return QStringLiteral("Huge");
    }
    return {};
}

QString help(MagnifierCoverage coverage)
{
    // Standard has scale 1 and gives 70 and 140; huge has 3.57, and 249.9 and 499.8 round to 250
    // and 500.
    const double s = scale(coverage);
    return QString::number(std::lround(70 * s)) + QStringLiteral(" pt at 100 %, showing ")
        + QString::number(std::lround(140 * s)) + QStringLiteral(" pixels");
}

MagnifierCoverage storedMagnifierCoverage(const QSettings* settings)
{
    if (!settings)
        return MagnifierCoverage::standard;
    bool ok = false;
    const long long raw = settings->value(magnifierCoverageKey).toLongLong(&ok);
    // A missing or non-numeric value counts as 0, which matches no coverage and so ends as
    // standard.
    return magnifierCoverageFromRaw(ok ? raw : 0).value_or(MagnifierCoverage::standard);
}

bool MagnifierPaletteDefaults::showsPixelColour(const QSettings* settings)
{
    // An absent key must be caught here, since an empty variant reads as false while the default
    // is true.
    if (!settings || !settings->contains(showsPixelColourKey))
        return showsPixelColourDefault;
    return settings->value(showsPixelColourKey).toBool();
}

std::optional<MagnifierKey> MagnifierKeyBinding::commandForKeypadKey(int qtKey)
{
    if (qtKey == Qt::Key_Plus)
        return MagnifierKey::increase;
    if (qtKey == Qt::Key_Minus)
        return MagnifierKey::decrease;
    return std::nullopt;
}

std::optional<MagnifierKey> MagnifierKeyBinding::commandForCharacters(const QSet<QString>& characters)
{
    // Increase is tested first, so it wins when a set holds both signs.
    if (characters.contains(QStringLiteral("+")) || characters.contains(QStringLiteral("=")))
        return MagnifierKey::increase;
    if (characters.contains(QStringLiteral("-")) || characters.contains(QStringLiteral("_")))
        return MagnifierKey::decrease;
    return std::nullopt;
}

double MagnifierGeometry::sourcePixels(int percent, double diameter, double displayScale, double scaleFactor)
{
    // At 200 %, 140 points on a display of scale 2 with a half-size bitmap show 140 * 2 / 2 * 0.5
    // = 70 pixels. The lower bounds prevent division by zero.
    const double value
        = diameter * std::max(1.0, displayScale) / std::max(0.01, percent / 100.0) * std::max(0.0001, scaleFactor);
    return std::isnan(value) ? 1.0 : std::max(1.0, value);
}

double MagnifierGeometry::fittedDiameter(double diameter, QSizeF viewer)
{
    const double cap = 0.9 * std::min(viewer.width(), viewer.height());
    // An empty viewer gives no positive cap and leaves the diameter alone.
    return cap > 0 && cap < diameter ? cap : diameter;
}

QPointF MagnifierGeometry::glassCentre(QPointF pointer, double diameter, QSizeF viewer)
{
    const auto axis = [diameter](double position, double length) {
        // Also keeps the clamp's bounds in order. With diameter 100 and length 300, position 20
        // moves to 50.
        if (length < diameter)
            return length / 2;
        return std::clamp(position, diameter / 2, length - diameter / 2);
    };
    return { axis(pointer.x(), viewer.width()), axis(pointer.y(), viewer.height()) };
}

} // namespace Branwick
