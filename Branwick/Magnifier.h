#pragma once

// The magnifier's values: its steps (100 % to 800 % of the file's pixels in steps of 25), its two
// styles, the glass sizes offered in the settings, the palette's pixel-colour switch, the keys that
// drive it, and the geometry of the glass. Values and pure functions; any thread (the preference
// readers take the settings they read).

#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

class QSettings;

namespace Branwick {

class MagnifierStep {
public:
    static constexpr int minimumPercent = 100;
    static constexpr int maximumPercent = 800;
    static constexpr int increment = 25;
    static constexpr double diameterPerPercent = 0.7;

    // Clamped to 100 ... 800 and snapped to the nearest 25 (halves away from zero).
    explicit MagnifierStep(int percent = 200);

    static MagnifierStep defaultStep() { return MagnifierStep(200); }
    static MagnifierStep minimum() { return MagnifierStep(minimumPercent); }
    static MagnifierStep maximum() { return MagnifierStep(maximumPercent); }
    // 100, 125 ... 800.
    static const std::array<MagnifierStep, 29>& allSteps();

    int percent() const { return m_percent; }
    double magnification() const { return m_percent / 100.0; }
    // "200 %".
    QString title() const;
    // Points across for a coverage scale: scale * percent * 0.7.
    double glassDiameter(double coverageScale) const { return coverageScale * m_percent * diameterPerPercent; }
    MagnifierStep stepped(int increments) const;

    auto operator<=>(const MagnifierStep&) const = default;

private:
    int m_percent;
};

enum class MagnifierStyle { glass, palette };
inline constexpr std::array<MagnifierStyle, 2> allMagnifierStyles { MagnifierStyle::glass, MagnifierStyle::palette };
QString rawValue(MagnifierStyle style);
std::optional<MagnifierStyle> magnifierStyleFromRaw(const QString& raw);
QString title(MagnifierStyle style);
// The other style when alternate is set.
MagnifierStyle resolved(MagnifierStyle style, bool alternate);
// The preferred style stored under "magnifierStyle": only "palette" selects the palette.
MagnifierStyle preferredMagnifierStyle(const QSettings* settings);
inline const QString magnifierStyleKey = QStringLiteral("magnifierStyle");

enum class MagnifierCoverage { standard = 100, medium = 150, large = 200, extraLarge = 300, huge = 357 };
inline constexpr std::array<MagnifierCoverage, 5> allMagnifierCoverages { MagnifierCoverage::standard,
    MagnifierCoverage::medium, MagnifierCoverage::large, MagnifierCoverage::extraLarge, MagnifierCoverage::huge };
inline constexpr int rawValue(MagnifierCoverage coverage)
{
    return static_cast<int>(coverage);
}
std::optional<MagnifierCoverage> magnifierCoverageFromRaw(long long raw);
double scale(MagnifierCoverage coverage);
QString title(MagnifierCoverage coverage);
// "70 pt at 100 %, showing 140 pixels".
QString help(MagnifierCoverage coverage);
// "magnifierCoverage" when it holds one of the five raw values, else standard.
MagnifierCoverage storedMagnifierCoverage(const QSettings* settings);
inline const QString magnifierCoverageKey = QStringLiteral("magnifierCoverage");

namespace MagnifierPaletteDefaults {
inline const QString showsPixelColourKey = QStringLiteral("magnifierPixelColour");
inline constexpr bool showsPixelColourDefault = true;
bool showsPixelColour(const QSettings* settings);
} // namespace MagnifierPaletteDefaults

enum class MagnifierKey { toggle, toggleAlternate, increase, decrease, dismiss };

namespace MagnifierKeyBinding {
// Keypad plus and minus.
std::optional<MagnifierKey> commandForKeypadKey(int qtKey);
// The texts a key produced (with and without its modifiers): "+" or "=" increase, "-" or "_" decrease.
std::optional<MagnifierKey> commandForCharacters(const QSet<QString>& characters);
} // namespace MagnifierKeyBinding

namespace MagnifierGeometry {
// Pixels of the shown bitmap that a glass of diameter points shows at percent on a display of
// displayScale, for a bitmap of scaleFactor pixels per file pixel.
double sourcePixels(int percent, double diameter, double displayScale, double scaleFactor);
// At most 90 % of the viewer's smaller side (when that is positive).
double fittedDiameter(double diameter, QSizeF viewer);
// The glass centre: on the pointer, pushed inside the viewer (the middle on an axis shorter than it).
QPointF glassCentre(QPointF pointer, double diameter, QSizeF viewer);
} // namespace MagnifierGeometry

} // namespace Branwick
